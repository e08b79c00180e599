/*
 * Wraps the heater's HID device so a command-line tool or bridge can read it, command it and
 * download its history, and turns every failure into a message a user can act on. THeaterLink
 * opens the device for each exchange and closes it through a scope guard. Any exception is
 * rethrown as an unplugged or a silent heater, depending on whether the device path still
 * enumerates. THeaterMonitor keeps the device across polls: it searches while none is held and
 * drops it once its path vanishes. Settle marks a poll as changed only when its presence or path
 * differs from the last poll, and PresenceMessage stays empty otherwise. THistoryTally counts the
 * history blocks, so that NoSamplesMessage can explain an empty download.
 */
#include "bridge/HeaterLink.h"

#include "bridge/StatusJson.h"
#include "i18n/Language.h"
#include "protocol/Commands.h"
#include "protocol/Encodings.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <algorithm>

namespace {

QString English(const char *Key)
{
    return TranslateText(TLanguage::English, QString::fromLatin1(Key));
}

void LetEventsThrough()
{
    QCoreApplication::processEvents();
}

}

QString NoHeaterMessage(bool Refused)
{
    if (!Refused)
        return English("sMsgNoHeater");
    return English("sMsgHeaterRefused")
           + QStringLiteral("\nhelvane installs it in lib/udev/rules.d below its prefix (the package: /usr/lib/udev/rules.d); "
                            "once it is there, unplug the heater and plug it in again. A service that is no user at the "
                            "seat reaches the heater as a member of the group plugdev.");
}

QString SilentHeaterMessage(const QString &Detail)
{
    return QStringLiteral("The heater stopped answering (%1): unplug it and plug it in again.").arg(Detail);
}

void THistoryTally::Add(const THistoryBlock &Block)
{
    ++Blocks;
    BadRecords += Block.BadRecords;
    // Every record the block held in full has a log line; those with a good checksum and no
    // sample were too old.
    OldRecords += static_cast<int>(Block.LogLines.size() - Block.BadRecords - static_cast<qsizetype>(Block.Samples.size()));
}

QString NoSamplesMessage(const THistoryTally &Tally)
{
    // A heater that has nothing stored says so by answering no block request; one that answered
    // nothing at all may only be too slow.
    if (Tally.Blocks == 0)
        return Tally.Answered ? QStringLiteral("no valid samples: the heater sent no stored history")
                              : QStringLiteral("no valid samples: the heater answered none of the requests for its history");
    // Blocks came, but none held a bad or old record, so no record in them was complete.
    if (Tally.BadRecords == 0 && Tally.OldRecords == 0)
        return QStringLiteral("no valid samples: the heater's replies held no whole record");
    const auto records = [](int Count) { return Count == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(Count); };
    QStringList reasons;
    if (Tally.BadRecords > 0)
        reasons << records(Tally.BadRecords) + QStringLiteral(" with a bad checksum");
    if (Tally.OldRecords > 0)
        reasons << records(Tally.OldRecords) + QStringLiteral(" dated before 2016 (empty)");
    return QStringLiteral("no valid samples: ") + reasons.join(QStringLiteral(", "));
}

QString UnpluggedHeaterMessage(const QString &Detail)
{
    return QStringLiteral("The heater was unplugged during the exchange (%1).").arg(Detail);
}

QString ShortCommandMessage(int Written)
{
    return QStringLiteral("The heater took only %1 of the command's %2 bytes: it was not set.").arg(Written).arg(OutputReportSize);
}

// Only this constructor sets FYield; the other leaves it empty, so the exchanges it runs let no
// events through.
THeaterLink::THeaterLink(TFHid &Hid) : FHid(Hid), FYield(LetEventsThrough)
{
    const THeaterSearch search = FindHeater(Hid);
    if (!search.Heater)
        throw std::runtime_error(NoHeaterMessage(search.Refused).toStdString());
    FDevice = *search.Heater;
}

THeaterLink::THeaterLink(TFHid &Hid, TFHidDevice Device) : FHid(Hid), FDevice(std::move(Device)) {}

template <class F>
auto THeaterLink::Exchange(F &&Work)
{
    try {
        FHid.Open(FDevice.DevicePath);
        // The guard closes the device on return and during unwinding, so the device is already
        // closed when the catch below enumerates devices.
        const auto close = qScopeGuard([this] { FHid.Close(); });
        return Work();
    } catch (const std::exception &Error) {
        const QString detail = QString::fromUtf8(Error.what());
        // A heater pulled out makes the exchange fail as a silent one does; telling the user to
        // replug it would be wrong then.
        if (!StillPlugged())
            throw std::runtime_error(UnpluggedHeaterMessage(detail).toStdString());
        throw std::runtime_error(SilentHeaterMessage(detail).toStdString());
    }
}

bool THeaterLink::StillPlugged()
{
    return std::ranges::any_of(FHid.Enumerate(0, 0), [this](const TFHidDevice &Device) {
        return Device.DevicePath == FDevice.DevicePath;
    });
}

TCurrentData THeaterLink::ReadStatus()
{
    return Exchange([this] { return ReadCurrentData(FHid, CliMaxStringPower); });
}

TCommandExchange THeaterLink::Send(std::uint8_t Command, std::int32_t Value)
{
    TCommandExchange exchange = Exchange([&] { return ExchangeCommand(FHid, Command, Value, FYield); });
    // Thrown outside Exchange, so a short write keeps its own message instead of becoming a
    // silent-heater one.
    if (exchange.Written < OutputReportSize)
        throw std::runtime_error(ShortCommandMessage(exchange.Written).toStdString());
    return exchange;
}

int THeaterLink::DownloadPage(bool Restart, int Blocks, THistoryList &History, THistoryTally &Tally,
                              const std::function<void(int Percent)> &Progress, const std::function<bool()> &Cancelled)
{
    return Exchange([&] {
        // Restart sends 0 and a continuation sends 1; any non-empty reply counts as the heater
        // answering.
        const bool answered = !ExchangeCommand(FHid, cmdHistory, Restart ? 0 : 1, FYield).Reply.empty();
        const THistoryTransfer transfer =
            TransferHistory(FHid, Blocks, answered, FPace, CliMaxStringPower, TLocaleFormats(),
                            {.Yield = FYield,
                             .Cancelled = Cancelled,
                             .Progress = Progress,
                             .Block = [&History, &Tally](const THistoryBlock &Block) {
                                 Tally.Add(Block);
                                 for (const THistoryData &sample : Block.Samples)
                                     History.Add(sample);
                             }});
        // Answered accumulates over pages: once one page was answered, it stays true for the whole
        // download.
        Tally.Answered = Tally.Answered || transfer.Answered;
        return transfer.Blocks;
    });
}

THeaterPoll THeaterMonitor::Poll()
{
    THeaterPoll poll;
    if (!FDevice) {
        const THeaterSearch search = FindHeater(FHid);
        if (!search.Heater) {
            poll.Presence = search.Refused ? THeaterPresence::Refused : THeaterPresence::Absent;
            // Settled even without a heater, so that a change from Answering to Absent is
            // reported.
            return Settle(poll);
        }
        FDevice = search.Heater;
    }
    try {
        FHid.Open(FDevice->DevicePath);
        const auto close = qScopeGuard([this] { FHid.Close(); });
        poll.Reading = ReadCurrentData(FHid, CliMaxStringPower);
        poll.Presence = THeaterPresence::Answering;
        poll.Device = *FDevice;
    } catch (const std::exception &Error) {
        // Enumeration tells an unplugged heater from a silent one. When its path is gone, the poll
        // stays Absent with an empty device, and the next poll searches again.
        const TFHidDevices devices = FHid.Enumerate(0, 0);
        const bool present = std::ranges::any_of(devices, [this](const TFHidDevice &Device) {
            return Device.DevicePath == FDevice->DevicePath;
        });
        if (present) {
            poll.Presence = THeaterPresence::Silent;
            poll.Device = *FDevice;
            poll.Detail = QString::fromUtf8(Error.what());
        } else {
            FDevice.reset();
        }
    }
    return Settle(poll);
}

THeaterPoll THeaterMonitor::Settle(THeaterPoll Poll)
{
    // FPresence starts empty, so the first poll is always Changed. A replug under a new path
    // counts as a change even with the same presence.
    Poll.Changed = Poll.Presence != FPresence || Poll.Device.DevicePath != FPath;
    FPresence = Poll.Presence;
    FPath = Poll.Device.DevicePath;
    return Poll;
}

QString PresenceMessage(const THeaterPoll &Poll)
{
    if (!Poll.Changed)
        return {};
    switch (Poll.Presence) {
    case THeaterPresence::Absent:
        return NoHeaterMessage(false) + QStringLiteral(" Waiting for it.");
    case THeaterPresence::Refused:
        return NoHeaterMessage(true);
    case THeaterPresence::Answering:
        // The serial id comes from the reading; the firmware comes from the USB serial string.
        return QStringLiteral("Heater %1 answers (firmware %2).")
            .arg(Poll.Reading ? SerialNumberId(Poll.Reading->SN) : QString(), Poll.Device.SerialNumber);
    case THeaterPresence::Silent:
        return SilentHeaterMessage(Poll.Detail);
    }
    return {};
}
