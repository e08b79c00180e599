#include "exchange/HeaterExchange.h"

#include "exchange/Silence.h"
#include "hid/DeviceAccess.h"
#include "hid/DeviceIdentity.h"
#include "protocol/Encodings.h"

#include <algorithm>

namespace {

// How long a command's reply is waited for.
constexpr int ReplyTimeoutMs = 2;
constexpr int MaxBadRecords = 3;
// How long a read-out waits for its first reply from a heater that answered not even the command
// that started it and whose pace is not known yet: one that answers no command may also answer
// its blocks seconds late, and a heater holding two requests no longer holds a write that it
// cannot answer.
constexpr std::chrono::seconds UnansweredFirstWait{5};
// The slice of a longer wait after which events are let through and Cancel is looked at.
constexpr int WaitSliceMs = 10;

using TClock = TSilenceWatch::TClock;

void Call(const std::function<void()> &Handler)
{
    if (Handler)
        Handler();
}

}

THeaterSearch FindHeater(TFHid &Hid)
{
    THeaterSearch search;
    for (const TFHidDevice &device : Hid.Enumerate(0, 0)) {
        if (!IsHeater(device))
            continue;
        if (DeviceAccessDenied(device.DevicePath)) {
            search.Refused = true;
        } else if (!search.Heater) {
            search.Heater = device;
        }
    }
    return search;
}

TCurrentData ReadCurrentData(TFHid &Hid, float MaxStringPower)
{
    return DecodeCurrentData(StatusPayload(Hid.GetFeatureReport(0)), MaxStringPower);
}

TCommandExchange ExchangeCommand(TFHid &Hid, std::uint8_t Command, std::int32_t Value,
                                 const std::function<void()> &Yield)
{
    TCommandExchange exchange;
    exchange.Written = Hid.Write(CommandReport(Command, Value));
    Hid.SetBlockingMode(false);
    Call(Yield);
    exchange.Reply = Hid.Read(ReplyTimeoutMs);
    return exchange;
}

namespace {

bool IsCancelled(const TBlockEvents &Events)
{
    return Events.Cancelled && Events.Cancelled();
}

// Waits for one reply, in slices between which events are let through and Cancel is looked at,
// until the silence has lasted. Returns the reply, or nothing.
TBytes AwaitReply(TFHid &Hid, TSilenceWatch &Silence, const TBlockEvents &Events)
{
    while (!Silence.Lasted(TClock::now()) && !IsCancelled(Events)) {
        TBytes reply = Hid.Read(std::min(Silence.RemainingMs(TClock::now()), WaitSliceMs));
        if (!reply.empty()) {
            Silence.Heard(TClock::now());
            return reply;
        }
        Call(Events.Yield);
    }
    return {};
}

}

int RequestBlocks(TFHid &Hid, int Wanted, TSilenceWatch &Silence, const TBlockEvents &Events,
                  const std::function<bool(const TBytes &Reply, int Res)> &Take,
                  const std::function<bool(const TBytes &Reply)> &CommandReply)
{
    // The heater answers in order: a reply to the command that started the run can only be the
    // first one, and it answers no request.
    bool first = true;
    const auto answersCommand = [&](const TBytes &Reply) {
        const bool command = first && CommandReply && CommandReply(Reply);
        first = false;
        return command;
    };
    int received = 0;
    int unanswered = 0;
    int res = 0;
    bool goOn = true;
    while (goOn && received < Wanted && !Silence.Silent(TClock::now()) && !IsCancelled(Events)) {
        res = Hid.Write(BlockRequest());
        ++unanswered;
        Call(Events.Yield);
        const TBytes reply = Hid.Read(Silence.ReadWaitMs(TClock::now()));
        if (reply.empty()) {
            Silence.Missed();
            continue;
        }
        Silence.Heard(TClock::now());
        if (answersCommand(reply))
            continue;
        --unanswered;
        goOn = Take(reply, res);
        ++received;
    }
    // The heater counts each block it answers with as delivered, and every pass wrote a request:
    // the replies still on their way are read before the device closes, cancelled or not, or the
    // next transfer would begin after blocks that never arrived. A heater silent for as long as
    // its pace allows has none on its way; events go on meanwhile.
    const TBlockEvents owed{.Yield = Events.Yield, .Cancelled = {}};
    while (unanswered > 0) {
        const TBytes reply = AwaitReply(Hid, Silence, owed);
        if (reply.empty())
            break;
        if (answersCommand(reply))
            continue;
        --unanswered;
        Take(reply, res);
    }
    return received;
}

THistoryTransfer TransferHistory(TFHid &Hid, int RequestCount, bool CommandAnswered, THeaterPace &Pace, float MaxStringPower,
                                 const TLocaleFormats &Formats, const THistoryTransferEvents &Events)
{
    Hid.SetBlockingMode(false);
    TSilenceWatch silence(TClock::now(), Pace.Latency, CommandAnswered ? TSilenceWatch::Lasting : UnansweredFirstWait);
    const TBlockEvents blockEvents{.Yield = Events.Yield, .Cancelled = Events.Cancelled};
    int badRecords = 0;
    int received = 0;
    RequestBlocks(Hid, RequestCount, silence, blockEvents, [&](const TBytes &Reply, int Res) {
        if (Events.Progress && received < RequestCount)
            Events.Progress(static_cast<int>(received * 100LL / RequestCount));
        ++received;
        const THistoryBlock block = DecodeHistoryBlock(Reply, Res, MaxStringPower, Formats);
        if (Events.Block)
            Events.Block(block);
        badRecords += block.BadRecords;
        return badRecords <= MaxBadRecords;
    }, CommandAnswered ? std::function<bool(const TBytes &)>() : IsHistoryCommandReply);
    Pace.Latency = silence.Latency();
    return {.Blocks = received, .Answered = CommandAnswered || silence.HeardAny()};
}
