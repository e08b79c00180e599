/*
 * Keeps the silence clock: each reply resets the empty-read count and may raise the learned
 * latency, from which the silence's length, what is left of it and each read's wait follow.
 */
#include "exchange/Silence.h"

#include <algorithm>

void TSilenceWatch::Heard(TClock::time_point Now)
{
    FLatency = std::max(FLatency.value_or(TClock::duration::zero()), Now - FLastHeard);
    FLastHeard = Now;
    FEmptyReads = 0;
    FHeardAny = true;
}

TSilenceWatch::TClock::duration TSilenceWatch::Length() const
{
    if (!FLatency)
        return FUnheard;
    // With a 100 ms latency, min(500, 1100) gives 500 ms; with 400 ms, min(2000, 1400) gives 1400
    // ms.
    return std::min<TClock::duration>(*FLatency * LatencyMultiple, *FLatency + Lasting);
}

bool TSilenceWatch::Silent(TClock::time_point Now) const
{
    return FEmptyReads >= EmptyReads && Lasted(Now);
}

int TSilenceWatch::RemainingMs(TClock::time_point Now) const
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(Length() - (Now - FLastHeard));
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

int TSilenceWatch::ReadWaitMs(TClock::time_point Now) const
{
    if (FEmptyReads == 0)
        return 0;
    const int readsLeft = std::max(EmptyReads - FEmptyReads, 1);
    // Rounded up: 10 ms left over 3 reads gives 4 ms each.
    return (RemainingMs(Now) + readsLeft - 1) / readsLeft;
}
