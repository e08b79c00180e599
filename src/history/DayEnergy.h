#pragma once

// The heater's counter of the day's energy, read in time order within one day. It only grows,
// but a heater that restarts begins again from 0 in the middle of a day. A reading out of line
// that the next reading does not confirm is a glitch and is ignored, wherever in the day it
// stands: one below the run, or one above what the heater could have made since the last reading
// taken (its three rods at full power for the time between, and a little more). A lower reading
// confirmed by the next (also below the run) is a restart, and the day's energy is the sum of each
// run's last value; a jump up confirmed by the next (in line with it) stands. The day's first
// reading is weighed against 0 at the day's start. A reading that is none of the counter's
// (PlausibleEnergy) is not taken at all.

#include "core/DateTime.h"

#include <cstdint>
#include <optional>

struct TEnergyReading {
    TDateTime At = 0;   // the heater's clock
    std::int64_t Wh = 0;

    bool operator==(const TEnergyReading &) const = default;
};

// Whether the heater can have counted To after From: its rods at full power for the time between,
// and an allowance for the counter's and the clock's rounding. A clock set back allows the
// allowance alone.
bool EnergyReachable(const TEnergyReading &From, const TEnergyReading &To);

// What the counter has taken: enough to go on counting the same day after a restart of its reader.
struct TDayEnergyState {
    std::int64_t EndedWh = 0;   // the last values of the runs a restart ended
    TEnergyReading Run;         // the last reading taken of the present run

    bool operator==(const TDayEnergyState &) const = default;
};

class TDayEnergyCounter {
public:
    TDayEnergyCounter() = default;
    // Goes on from what another counter of the same day had taken.
    explicit TDayEnergyCounter(const TDayEnergyState &State) : FState(State) {}

    void Add(TDateTime At, std::int64_t Wh);
    // What the counter stands at in its present run; a reading held back is not in it.
    std::int64_t Reading() const { return FState ? FState->Run.Wh : 0; }
    // The day's energy so far: the last reading of every run a restart ended, plus the present run's.
    std::int64_t DayWh() const { return FState ? FState->EndedWh + FState->Run.Wh : 0; }
    // Nothing before the first reading taken.
    const std::optional<TDayEnergyState> &State() const { return FState; }

private:
    std::optional<TDayEnergyState> FState;
    std::optional<TEnergyReading> FHeld;   // a reading out of line, waiting for the next
};
