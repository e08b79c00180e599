#pragma once

// The heater's counter of the day's energy, read in time order within one day. It only grows,
// but a heater that restarts begins again from 0 in the middle of a day. A lower reading that
// the next reading does not confirm is a glitch and is ignored, wherever in the day it stands;
// a lower reading confirmed by the next is a restart, and the day's energy is the sum of each
// run's last value. A reading that is none of the counter's (PlausibleEnergy) is not taken at all.

#include <cstdint>
#include <optional>

class TDayEnergyCounter {
public:
    void Add(std::int64_t Wh);
    // What the counter stands at in its present run; a lower reading held back is not in it.
    std::int64_t Reading() const { return FRun; }
    // The day's energy so far: the last reading of every run a restart ended, plus the present run's.
    std::int64_t DayWh() const { return FEnded + FRun; }

private:
    std::int64_t FEnded = 0;
    std::int64_t FRun = 0;
    bool FStarted = false;
    std::optional<std::int64_t> FLowerHeld;   // a reading below the run, waiting for the next
};
