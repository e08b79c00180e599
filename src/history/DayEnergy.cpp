#include "history/DayEnergy.h"

#include "history/HistoryData.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Three rods of at most 700 W each.
constexpr double MostPowerW = 3 * 700.0;
// The counter counts whole watt-hours and the clock whole seconds: a reading may run a little
// ahead of its time stamp.
constexpr double AllowanceWh = 50.0;

}

bool EnergyReachable(const TEnergyReading &From, const TEnergyReading &To)
{
    const double hours = std::max(0.0, (To.At - From.At) * 24.0);
    return static_cast<double>(To.Wh - From.Wh) <= MostPowerW * hours + AllowanceWh;
}

void TDayEnergyCounter::Add(TDateTime At, std::int64_t Wh)
{
    if (!PlausibleEnergy(Wh))
        return;
    const TEnergyReading reading{At, Wh};
    if (!FState)
        FState = TDayEnergyState{0, {std::floor(At), 0}};
    TEnergyReading &run = FState->Run;
    if (const std::optional<TEnergyReading> held = std::exchange(FHeld, std::nullopt)) {
        // A lower reading that this one also stays below was a restart: the run before ends, and
        // the new one starts at the held reading.
        if (held->Wh < run.Wh && Wh < run.Wh) {
            FState->EndedWh += run.Wh;
            run = *held;
        }
        // A jump that this one goes on from was the heater's.
        else if (held->Wh > run.Wh && Wh >= held->Wh && EnergyReachable(*held, reading))
            run = *held;
    }
    if (Wh < run.Wh || !EnergyReachable(run, reading))
        FHeld = reading;
    else
        run = reading;
}
