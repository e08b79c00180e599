#include "history/DayEnergy.h"

#include "history/HistoryData.h"

#include <utility>

void TDayEnergyCounter::Add(std::int64_t Wh)
{
    if (!PlausibleEnergy(Wh))
        return;
    if (!FStarted) {
        FStarted = true;
        FRun = Wh;
        return;
    }
    // A reading below the run that this one also stays below was a restart: the run before ends,
    // and the new one starts at the held reading, against which this one counts as any other.
    if (const std::optional<std::int64_t> held = std::exchange(FLowerHeld, std::nullopt); held && Wh < FRun) {
        FEnded += FRun;
        FRun = *held;
    }
    if (Wh < FRun)
        FLowerHeld = Wh;
    else
        FRun = Wh;
}
