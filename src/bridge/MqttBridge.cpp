#include "bridge/MqttBridge.h"

#include "bridge/BridgeCommands.h"
#include "bridge/StatusJson.h"
#include "bridge/TlsFiles.h"
#include "protocol/Commands.h"
#include "settings/SettingValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QMetaObject>
#include <QSysInfo>

#include <algorithm>
#include <utility>

namespace {

const QByteArray Online = QByteArrayLiteral("online");
const QByteArray Offline = QByteArrayLiteral("offline");

}

std::optional<std::int32_t> TSerialConfirmation::Report(std::int32_t SN)
{
    if (!PlausibleSerialNumber(SN)) {
        FLast.reset();
        return std::nullopt;
    }
    const bool repeated = FLast == SN;
    FLast = SN;
    return repeated ? std::optional(SN) : std::nullopt;
}

TMqttBridge::TMqttBridge(TBridgeOptions Options, TFHid &Hid, QTextStream &Log)
    : FOptions(std::move(Options)), FHid(Hid), FMonitor(Hid), FLog(Log), FArchive(FOptions.ArchiveLocation, BridgeStateFolder(), Log),
      FHarvest(Hid, FArchive, std::max(1, FOptions.PollIntervalMs / 4), Log),
      FServed(QDir(BridgeStateFolder()).filePath(QStringLiteral("bridged-heaters"))),
      FPublication(std::chrono::milliseconds(FOptions.PublishIntervalMs))
{
    FTimer.setInterval(FOptions.PollIntervalMs);
    QObject::connect(&FTimer, &QTimer::timeout, &FContext, [this] { Poll(); });
    FPaceTimer.setSingleShot(true);
    QObject::connect(&FPaceTimer, &QTimer::timeout, &FContext, [this] { SendDue(); });
}

TMqttBridge::~TMqttBridge() = default;

// The broker is connected to at once, heater or not, so that a wrong address, login or
// certificate shows before a heater is plugged in. A heater there at start counts from its
// second report: two polls come first, so that a bridge refused by the heater's lock never
// reaches the broker, and the last will names the heater's bridge from the start.
void TMqttBridge::Start()
{
    // TLS files that cannot work end the bridge before it looks for a heater.
    CheckTlsFiles(FOptions.Tls);
    Poll();
    if (!HeaterKnown() && FFailure.isEmpty())
        Poll();
    if (!FFailure.isEmpty())
        return;
    Connect();
    FTimer.start();
}

// The last will marks this heater's bridge offline: a bridge speaks for its own heater alone, so
// that another bridge's end never takes this one's heater with it.
void TMqttBridge::Connect()
{
    const int number = ++FClientNumber;
    std::optional<TMqttMessage> will;
    if (HeaterKnown())
        will = TMqttMessage{FTopics.Bridge, Offline};
    FClient = std::make_unique<TMqttClient>(
        FOptions.Broker, FOptions.Login, FOptions.Tls,
        QStringLiteral("helvane-%1-%2").arg(QSysInfo::machineHostName()).arg(QCoreApplication::applicationPid()),
        will, &FContext,
        [this, number](bool Connected, const QString &Reason) {
            if (number == FClientNumber)
                ConnectionChanged(Connected, Reason);
        },
        [this, number](const TMqttMessage &Message) {
            if (number == FClientNumber)
                MessageArrived(Message);
        });
}

// A report whose serial number is not trusted yet is no reading of a heater: the one in use is
// offline until its reports are whole again.
void TMqttBridge::Poll()
{
    FHarvest.SayWhenArchived();
    const THeaterPoll poll = FMonitor.Poll();
    Say(PresenceMessage(poll));
    Say(FRefusals.Due(TBridgeClock::now()));
    std::optional<std::int32_t> serial;
    if (poll.Reading)
        serial = FSerials.Report(poll.Reading->SN);
    else
        FSerials.Missed();
    if (poll.Presence == THeaterPresence::Silent)
        ++FDiagnostics.FailedPolls;
    if (serial) {
        const QString serialId = SerialNumberId(*serial);
        if (serialId != FHeater.SerialId) {
            if (!Lock(serialId))
                return;
            UseHeater(serialId, poll.Device.SerialNumber);
            SeedEnergy(serialId, HeaterDay(poll.Reading->Sample.DT));
        }
        FDevice = poll.Device;
        FReportedSetpoint = poll.Reading->Tsoll;
        const QDateTime now = QDateTime::currentDateTime();
        FDiagnostics.LastReading = now;
        FDiagnostics.ClockOffset = ClockOffsetSeconds(poll.Reading->Sample.DT, now);
        const std::optional<QByteArray> state = FPublication.Next(*poll.Reading, TStatePublication::TClock::now());
        if (!FOnline) {
            FOnline = true;
            PublishAvailability();
        }
        if (state) {
            PublishState(*state);
            KeepEnergy();
        }
        PublishDiagnostics(state.has_value() || poll.Changed);
        FHarvest.Step(poll.Device, *serial);
        return;
    }
    FDevice.reset();
    FReportedSetpoint.reset();
    if (poll.Presence != THeaterPresence::Answering)
        FHarvest.Lost();
    const bool wentAway = FOnline;
    if (FOnline) {
        FOnline = false;
        PublishAvailability();
    }
    PublishDiagnostics(wentAway);
}

// With the state, when the heater comes or goes or the archive's state changes, and otherwise
// when something changed but not more often than the state may go out. Each state the archive
// went through goes out, also one that came and went between two polls; without the broker, the
// state at the next connection is what counts.
void TMqttBridge::PublishDiagnostics(bool Now)
{
    const QStringList archiveStates = FArchive.TakeChanges();
    if (!FConnected || !HeaterKnown())
        return;
    const TBridgeClock::time_point now = TBridgeClock::now();
    const auto payload = [this] { return QJsonDocument(DiagnosticsJson(FDiagnostics)).toJson(QJsonDocument::Compact); };
    const auto send = [&](const QByteArray &Diagnostics) {
        FClient->Publish({FTopics.Diagnostics, Diagnostics}, 0);
        FPublishedDiagnostics = Diagnostics;
        FDiagnosticsAt = now;
    };
    for (qsizetype passed = 0; passed + 1 < archiveStates.size(); ++passed) {
        FDiagnostics.Archive = archiveStates[passed];
        send(payload());
    }
    FDiagnostics.Archive = FArchive.State();
    const QByteArray diagnostics = payload();
    if (Now || !archiveStates.isEmpty()
        || (diagnostics != FPublishedDiagnostics && now - FDiagnosticsAt >= std::chrono::milliseconds(FOptions.PublishIntervalMs)))
        send(diagnostics);
}

// A new client for the will of the heater now in use; the one before says goodbye.
void TMqttBridge::Reconnect()
{
    if (!FClient)
        return;
    FReconnecting = FConnected;
    FConnected = false;
    Connect();
}

void TMqttBridge::Stop()
{
    FTimer.stop();
    FOnline = false;
    PublishAvailability();
    if (FConnected && HeaterKnown())
        FClient->Publish({FTopics.Bridge, Offline}, 1);
    ++FClientNumber;
    FClient.reset();
    FConnected = false;
    FLock.reset();
}

// Two bridges on one heater would both execute every command: the second one ends.
bool TMqttBridge::Lock(const QString &SerialId)
{
    try {
        FLock = std::make_unique<THeaterLock>(HeaterLockFolder(), SerialId);
        return true;
    } catch (const EHeaterLocked &Error) {
        Fail(QString::fromUtf8(Error.what()));
        return false;
    }
}

void TMqttBridge::Fail(const QString &Message)
{
    FTimer.stop();
    FFailure = Message;
    QCoreApplication::exit(1);
}

// The heater that answers now. One with another serial number has topics of its own: the one
// before is marked offline, and so is this bridge as its bridge.
void TMqttBridge::UseHeater(const QString &SerialId, const QString &Firmware)
{
    if (HeaterKnown()) {
        FOnline = false;
        PublishAvailability();
        if (FConnected) {
            FClient->Publish({FTopics.Bridge, Offline}, 1);
            if (!FOptions.ReadOnly)
                FClient->Unsubscribe(FTopics.Commands + QLatin1Char('+'));
        }
    }
    FOnline = true;
    FHeater = {SerialId, Firmware};
    FTopics = BridgeTopics(FOptions.Prefix, SerialId);
    try {
        FServed.Add(SerialId);
    } catch (const std::runtime_error &Error) {
        Say(QString::fromUtf8(Error.what()));
    }
    FPublication.Reset();
    FKeptEnergy.reset();
    FPace.Clear();
    Reconnect();
}

// What the heater's energy goes on from: what this bridge published of it before, else its
// samples in the archive; with neither, its readings alone. The archive's answer is worked out
// where the archive is read and handed over to the bridge's thread.
void TMqttBridge::SeedEnergy(const QString &SerialId, std::int64_t Day)
{
    const int seed = ++FEnergySeed;
    if (const std::optional<TEnergyRecord> record = ReadEnergyRecord(EnergyRecordFile(SerialId))) {
        FPublication.SeedEnergy(record);
        return;
    }
    if (!FArchive.Open()) {
        FPublication.SeedEnergy(std::nullopt);
        return;
    }
    const auto hand = [this, seed](std::optional<TEnergyRecord> Record, QString Failure) {
        QMetaObject::invokeMethod(
            &FContext,
            [this, seed, Record = std::move(Record), Failure = std::move(Failure)] {
                if (seed != FEnergySeed)
                    return;
                if (!Failure.isEmpty())
                    Say(QStringLiteral("The heater's energy counts from its readings alone: the archive could not be read (%1).").arg(Failure));
                FPublication.SeedEnergy(Record);
            },
            Qt::QueuedConnection);
    };
    FArchive.Read(
        [SerialId, Day, hand](TArchive &Archive) {
            hand(ArchivedEnergyRecord(Archive.EnergySamples(SerialId, FirstArchiveTime, LastArchiveTime), Day), {});
        },
        [hand](const QString &Failure) { hand(std::nullopt, Failure); });
}

// With every state published: a restarted bridge goes on from what Home Assistant has seen.
void TMqttBridge::KeepEnergy()
{
    const std::optional<TEnergyRecord> record = FPublication.EnergyRecord();
    if (!record || record == FKeptEnergy)
        return;
    try {
        WriteEnergyRecord(EnergyRecordFile(FHeater.SerialId), *record);
        FKeptEnergy = record;
        FEnergyUnkept = false;
    } catch (const std::runtime_error &Error) {
        if (!std::exchange(FEnergyUnkept, true))
            Say(QString::fromUtf8(Error.what()));
    }
}

// The heater's commands, bridge, discovery and availability, at its first reading or a new
// connection. The commands are subscribed to first: once the heater shows available, a command
// sent to it is taken.
void TMqttBridge::AnnounceHeater()
{
    if (!FOptions.ReadOnly)
        FClient->Subscribe(FTopics.Commands + QLatin1Char('+'));
    FClient->Publish({FTopics.Bridge, Online}, 1);
    PublishDiscovery();
    PublishAvailability();
    if (FPublication.Latest())
        PublishState(*FPublication.Latest());
    PublishDiagnostics(true);
}

// Retained messages may be gone with a restarted broker: everything is published again.
void TMqttBridge::ConnectionChanged(bool Connected, const QString &Reason)
{
    const bool wasConnected = FConnected;
    FConnected = Connected;
    const QString broker = QStringLiteral("%1:%2").arg(FOptions.Broker.Host).arg(FOptions.Broker.Port);
    if (!Connected) {
        // Said once, not at every retry.
        if (wasConnected || !FBrokerMissed)
            Say(wasConnected ? QStringLiteral("The MQTT broker %1 went away (%2); reconnecting.").arg(broker, Reason)
                             : QStringLiteral("No connection to the MQTT broker %1 (%2); retrying.").arg(broker, Reason));
        FBrokerMissed = true;
        return;
    }
    if (wasConnected)
        return;
    FBrokerMissed = false;
    if (!FReconnecting)
        Say(QStringLiteral("Connected to the MQTT broker %1.").arg(broker));
    FReconnecting = false;
    if (!FOptions.ReadOnly)
        FClient->Subscribe(DiscoveryStatusTopic());
    MarkServedOffline();
    if (HeaterKnown())
        AnnounceHeater();
}

// Once, at the first connection: the heaters this bridge served before and does not see now are
// offline, also where a bridge's end left their "online" behind. A heater whose lock another
// bridge holds is that bridge's to speak for.
void TMqttBridge::MarkServedOffline()
{
    if (std::exchange(FServedMarked, true))
        return;
    for (const QString &serialId : FServed.Serials()) {
        if (serialId == FHeater.SerialId)
            continue;
        try {
            const THeaterLock unserved(HeaterLockFolder(), serialId);
            const TBridgeTopics topics = BridgeTopics(FOptions.Prefix, serialId);
            FClient->Publish({topics.Availability, Offline}, 1);
            FClient->Publish({topics.Bridge, Offline}, 1);
        } catch (const EHeaterLocked &) {
            // Served by another bridge now, or not ours to take back.
        }
    }
}

// Home Assistant says "online" on its status topic whenever it starts: it may have lost the
// configurations (or its user deleted the device), so they go out again.
void TMqttBridge::MessageArrived(const TMqttMessage &Message)
{
    if (Message.Topic == DiscoveryStatusTopic()) {
        if (Message.Payload == Online && HeaterKnown())
            PublishDiscovery();
        return;
    }
    if (!HeaterKnown() || !Message.Topic.startsWith(FTopics.Commands))
        return;
    if (Message.Retained)
        IgnoreRetained(Message.Topic);
    else
        Take(Message.Topic.mid(FTopics.Commands.size()), Message.Payload);
}

// Home Assistant never retains a command: a retained one is a mistake or an intruder's, and
// would override at each start and reconnection what was set at the heater since.
void TMqttBridge::IgnoreRetained(const QString &Topic)
{
    if (FRetainedTold.contains(Topic))
        return;
    FRetainedTold.insert(Topic);
    Say(QStringLiteral("ignored the retained message on %1: commands are never retained (an empty retained message "
                       "there removes it).").arg(Topic));
}

void TMqttBridge::Take(const QString &Name, const QByteArray &Payload)
{
    try {
        FPace.Offer(Name, ParseBridgeCommand(Name, Payload, QDateTime::currentDateTime()));
    } catch (const EBridgeCommand &Error) {
        Say(FRefusals.Refused(QStringLiteral("ignored %1 command '%2': %3").arg(Name, ShownPayload(Payload), QString::fromUtf8(Error.what())),
                              TBridgeClock::now()));
        return;
    }
    SendDue();
}

void TMqttBridge::SendDue()
{
    const TBridgeClock::time_point now = TBridgeClock::now();
    for (const auto &[name, command] : FPace.Due(now))
        Execute(name, command);
    if (const std::optional<TBridgeClock::time_point> next = FPace.NextDue())
        FPaceTimer.start(std::max(std::chrono::ceil<std::chrono::milliseconds>(*next - now), std::chrono::milliseconds(0)));
}

// Between polls: the exchange with the heater is the only one. A setpoint the heater already
// reports is not written again, so that its memory does not wear for nothing.
void TMqttBridge::Execute(const QString &Name, const TBridgeCommand &Command)
{
    if (!FDevice) {
        Say(QStringLiteral("The %1 command did not reach the heater: no heater answers.").arg(Name));
        return;
    }
    if (Command.Command == cmdSetpoint && FReportedSetpoint == Command.Value)
        return;
    try {
        THeaterLink(FHid, *FDevice).Send(Command.Command, Command.Value);
    } catch (const std::exception &Error) {
        Say(QStringLiteral("The %1 command did not reach the heater: %2").arg(Name, QString::fromUtf8(Error.what())));
        return;
    }
    if (Command.Command == cmdSetpoint)
        FReportedSetpoint.reset();
    Say(Command.Done);
    Say(Command.Caution);
    FPublication.Hurry();
}

void TMqttBridge::PublishDiscovery()
{
    const TDiscoveryOptions options{FOptions.DiscoveryPrefix, FOptions.ReadOnly, FPublication.ExpireAfter(), FOptions.FleetUrl};
    for (const TMqttMessage &message : DiscoveryMessages(FTopics, FHeater, options))
        FClient->Publish(message, 1);
}

void TMqttBridge::PublishAvailability()
{
    if (FConnected && HeaterKnown())
        FClient->Publish({FTopics.Availability, FOnline ? Online : Offline}, 1);
}

// QoS 0: a state that cannot go now is not sent later; the latest goes out on reconnection.
void TMqttBridge::PublishState(const QByteArray &State)
{
    if (FConnected)
        FClient->Publish({FTopics.State, State}, 0);
}

void TMqttBridge::Say(const QString &Message)
{
    if (!Message.isEmpty())
        FLog << Message << Qt::endl;
}
