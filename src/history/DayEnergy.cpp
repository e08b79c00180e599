#include "history/DayEnergy.h"

#include <utility>

void TDayEnergyCounter::Add(std::int64_t Wh)
{
    if (!FStarted) {
        FStarted = true;
        FRun = FConfirmed = Wh;
        return;
    }
    // A reading below the run that this one also stays below was a restart: the run before ends,
    // and the new one starts at the held reading, against which this one counts.
    if (const std::optional<std::int64_t> held = std::exchange(FLowerHeld, std::nullopt); held && Wh < FRun) {
        FEnded += FRun;
        FRun = FConfirmed = *held;
    }
    AddToRun(Wh);
}

void TDayEnergyCounter::AddToRun(std::int64_t Wh)
{
    if (Wh >= FRun) {
        FConfirmed = FRun;
        FRun = Wh;
    } else if (Wh >= FConfirmed) {
        // Back in line below the newest reading: that was a jump up, and is dropped.
        FRun = Wh;
    } else {
        FLowerHeld = Wh;
    }
}
