#include "history/DayEnergy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct TCase {
    const char *Name;
    double MinutesApart;   // between two readings, the first at noon
    std::vector<std::int64_t> Readings;
    std::vector<std::int64_t> Published;   // Reading() after each reading
    std::int64_t DayWh;
};

constexpr double Noon = 42832.5;

void Check(const TCase &Case)
{
    SCOPED_TRACE(Case.Name);
    TDayEnergyCounter counter;
    std::vector<std::int64_t> published;
    double at = Noon;
    for (const std::int64_t wh : Case.Readings) {
        counter.Add(at, wh);
        published.push_back(counter.Reading());
        at += Case.MinutesApart / (24 * 60);
    }
    EXPECT_EQ(published, Case.Published);
    EXPECT_EQ(counter.DayWh(), Case.DayWh);
}

}

// One day's readings in order: what the counter stands at after each, and the day's energy. A
// lower reading out of line is a glitch wherever it stands: in the first run or after a restart.
// Two hours apart, no rise of these is beyond the heater.
TEST(DayEnergy, GlitchesAreIgnoredAndConfirmedRestartsAddUp)
{
    const TCase cases[] = {
        {"one sample", 120, {1234}, {1234}, 1234},
        {"growing", 120, {0, 100, 100, 250}, {0, 100, 100, 250}, 250},
        {"a glitch is held back", 120, {3000, 0, 3010}, {3000, 3000, 3010}, 3010},
        {"a glitch at the day's end is not counted", 120, {3000, 20}, {3000, 3000}, 3000},
        {"a confirmed restart", 120, {3000, 0, 500, 2999}, {3000, 3000, 500, 2999}, 5999},
        {"a restart confirmed by an equal reading", 120, {800, 0, 0, 40}, {800, 800, 0, 40}, 840},
        {"two restarts", 120, {100, 10, 20, 5, 7, 9}, {100, 100, 20, 20, 7, 9}, 129},
        {"glitches apart are each held", 120, {500, 1, 600, 2, 700}, {500, 500, 600, 600, 700}, 700},
        {"a lower reading at the end of the first run is not counted", 120, {1000, 3000, 100}, {1000, 3000, 3000}, 3000},
        {"a lower reading at the end of a restarted run is not counted", 120, {1000, 3000, 100, 50}, {1000, 3000, 3000, 100}, 3100},
        {"a glitch in a restarted run is ignored", 120, {1000, 3000, 100, 50, 150}, {1000, 3000, 3000, 100, 150}, 3150},
    };
    for (const TCase &c : cases)
        Check(c);
}

// A rise beyond the heater's three rods at 700 W for the time since the last reading taken (and
// 50 Wh) is a jump: ignored unless the next reading goes on from it.
TEST(DayEnergy, JumpsUpStandOnlyWhenTheNextReadingConfirmsThem)
{
    const TCase cases[] = {
        {"a spike is ignored", 1, {3100, 30000, 3100, 3110}, {3100, 3100, 3100, 3110}, 3110},
        {"a confirmed jump stands", 1, {3100, 30000, 30010}, {3100, 3100, 30010}, 30010},
        {"a jump confirmed by an equal reading", 1, {3100, 30000, 30000}, {3100, 3100, 30000}, 30000},
        {"a spike at the day's last reading", 1, {3100, 3110, 30000}, {3100, 3110, 3110}, 3110},
        {"two spikes in a row", 1, {3100, 30000, 20000, 3110}, {3100, 3100, 3100, 3110}, 3110},
        {"a second spike is no confirmation of the first", 1, {3100, 20000, 30000, 3110}, {3100, 3100, 3100, 3110}, 3110},
        {"spikes apart", 1, {3100, 30000, 3105, 31000, 3110}, {3100, 3100, 3105, 3105, 3110}, 3110},
        {"a spike after a restart", 1, {3000, 0, 10, 20000, 15}, {3000, 3000, 10, 10, 15}, 3015},
        {"a spike and then a restart", 1, {3000, 30000, 20, 25}, {3000, 3000, 3000, 25}, 3025},
        {"a spike then a glitch", 1, {3000, 30000, 20, 3010}, {3000, 3000, 3000, 3010}, 3010},
        {"a jump after a restart", 1, {3000, 0, 10, 2000, 2010}, {3000, 3000, 10, 10, 2010}, 5010},
        // 2100 W for three hours and 50 Wh.
        {"the most the heater makes in three hours", 180, {3000, 9350}, {3000, 9350}, 9350},
        {"a watt-hour more", 180, {3000, 9351}, {3000, 3000}, 3000},
        {"a clock set back allows the allowance alone", -1, {3000, 3050, 3101}, {3000, 3050, 3050}, 3050},
        // 2100 W for the twelve hours since midnight and 50 Wh.
        {"the day's first reading beyond the morning", 1, {25251, 3100}, {0, 3100}, 3100},
        {"the day's first reading at the most", 1, {25250, 25260}, {25250, 25260}, 25260},
        {"the day's first reading confirmed", 1, {30000, 30005}, {0, 30005}, 30005},
    };
    for (const TCase &c : cases)
        Check(c);
}
