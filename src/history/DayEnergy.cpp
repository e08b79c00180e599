#include "history/DayEnergy.h"

#include "history/HistoryData.h"

void TDayEnergyCounter::Add(std::int64_t Wh)
{
    if (!PlausibleEnergy(Wh))
        return;
    if (FStarted && Wh < FRun) {
        if (!FLowerHeld) {
            FLowerHeld = true;
            return;
        }
        FEnded += FRun;
    }
    FStarted = true;
    FLowerHeld = false;
    FRun = Wh;
}
