#include "history/HistoryData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr TDateTime April7 = 42832.0;

// Samples every day back from April 7 (noon), at the given water temperatures, oldest first.
THistoryList Days(const std::vector<float> &Temperatures)
{
    THistoryList list;
    const int count = static_cast<int>(Temperatures.size());
    for (int day = 0; day < count; ++day) {
        THistoryData sample;
        sample.DT = April7 + 0.5 - (count - 1 - day);
        sample.TW = Temperatures[static_cast<std::size_t>(day)];
        list.Add(sample);
    }
    return list;
}

}

TEST(HistoryData, ListSortsByTimeAndCountsItsGenerations)
{
    THistoryList list;
    for (const TDateTime dt : {3.0, 1.0, 2.0}) {
        THistoryData sample;
        sample.DT = dt;
        list.Add(sample);
    }
    const int appended = list.Generation();
    list.Sort();
    EXPECT_EQ(list.Items(0).DT, 1.0);
    EXPECT_EQ(list.Items(2).DT, 3.0);
    EXPECT_GT(list.Generation(), appended);
    const int sorted = list.Generation();
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_GT(list.Generation(), sorted);
}

// The list's span is found from the ends of what a sort put in order and from whatever was
// added since, older, newer or in between: as a look at every sample finds it.
TEST(HistoryData, OldestAndNewestCoverSamplesAddedAfterTheSort)
{
    const auto sample = [](TDateTime DT) {
        THistoryData s;
        s.DT = DT;
        return s;
    };
    const struct {
        std::vector<TDateTime> Sorted;
        std::vector<TDateTime> Added;
    } cases[] = {{{}, {5.0, 2.0, 9.0}},          {{1.0, 2.0, 3.0}, {}},
                 {{1.0, 2.0, 3.0}, {0.5}},      {{1.0, 2.0, 3.0}, {7.0, 2.5}},
                 {{1.0, 2.0, 3.0}, {2.5, 0.25, 4.0}}, {{-1.0, 25569.0}, {25568.5}}};
    for (const auto &c : cases) {
        THistoryList list;
        for (const TDateTime dt : c.Sorted)
            list.Add(sample(dt));
        if (!c.Sorted.empty())
            list.SortMerged();
        for (const TDateTime dt : c.Added)
            list.AddArchived(std::vector{sample(dt)});
        std::vector<TDateTime> all = c.Sorted;
        all.insert(all.end(), c.Added.begin(), c.Added.end());
        const auto [oldest, newest] = std::minmax_element(all.begin(), all.end());
        EXPECT_EQ(list.OldestAndNewest(), std::make_pair(*oldest, *newest)) << all.size() << " " << *oldest;
    }
}

// An archived sample that the heater delivers again is kept once, as the heater has it, also where
// the two time stamps differ below a millisecond; samples the heater delivered twice (a clock that
// stands still) stay twice, as does an archived sample the heater did not deliver again.
TEST(HistoryData, SortMergedDropsOnlyArchivedSamplesTheHeaterDeliveredAgain)
{
    THistoryList list;
    const struct {
        TDateTime DT;
        int Energy;
        bool Archived;
    } samples[] = {
        {April7 + 0.5, 1, true},  {April7, 2, true},     {std::nextafter(April7 + 0.5, 1e9), 3, false},
        {April7 + 0.2 / 86400000, 4, false}, {April7 + 1.0 / 86400, 5, false}, {April7 + 1.0 / 86400, 6, false},
        {April7 + 0.7, 7, true},
    };
    for (const auto &s : samples) {
        THistoryData sample;
        sample.DT = s.DT;
        sample.Energy = s.Energy;
        if (s.Archived)
            list.AddArchived({&sample, 1});
        else
            list.Add(sample);
    }
    list.SortMerged();
    std::vector<int> kept;
    for (const THistoryData &sample : list)
        kept.push_back(sample.Energy);
    EXPECT_EQ(kept, (std::vector<int>{4, 5, 6, 3, 7}));
    list.SortMerged();   // the survivors keep what they were: nothing more goes
    EXPECT_EQ(list.Count(), 5);
}

// An archived run in time order merged into a copy of the list: what SortMerged makes of the
// list with the run added, sample for sample, archived or not, and the list's leading samples
// that stayed are named for the chart. Samples are named by their energy; times are in
// milliseconds after April 7.
TEST(HistoryData, ArchivedRunMergesIntoTheListAsSortingBothWould)
{
    struct TEntry {
        double Ms;
        int Id;
        bool Archived = false;
    };
    const auto sample = [](double Ms, int Id) {
        THistoryData s;
        s.DT = April7 + Ms / 86400000;
        s.Energy = Id;
        return s;
    };
    const struct {
        const char *Name;
        std::vector<TEntry> Sorted;   // the list's samples, sorted
        std::vector<TEntry> Appended; // then appended, unsorted, as live readings are
        std::vector<double> Run;      // the archived run, ids 100 on
        std::vector<int> Merged;
        int Unchanged;
    } cases[] = {
        {"empty list", {}, {}, {1, 2, 3}, {100, 101, 102}, 0},
        {"empty run", {{1, 1}, {2, 2}}, {}, {}, {1, 2}, 2},
        {"both empty", {}, {}, {}, {}, 0},
        {"run older than the list", {{5, 1}, {6, 2}}, {}, {1, 2}, {100, 101, 1, 2}, 0},
        {"run newer than the list", {{1, 1}, {2, 2}}, {}, {5, 6}, {1, 2, 100, 101}, 2},
        {"interleaved", {{2, 1}, {4, 2}}, {}, {1, 3, 5}, {100, 1, 101, 2, 102}, 0},
        {"the heater delivered an archived sample again", {{2, 1}, {3, 2}}, {}, {1, 2, 3, 4}, {100, 1, 2, 103}, 0},
        {"a redelivery below a millisecond apart", {{2.2, 1}}, {}, {1.9, 3}, {1, 101}, 1},
        {"the heater's own duplicates stay twice", {{2, 1}, {2, 2}}, {}, {1, 2}, {100, 1, 2}, 0},
        {"an archived sample in the list stays beside the run's", {{2, 1, true}}, {}, {2}, {1, 100}, 1},
        {"the list's archived sample gives way to its heater's", {{2, 1, true}}, {{2, 2}}, {1}, {100, 2}, 0},
        {"live readings appended out of order", {{2, 1}}, {{7, 2}, {0.5, 3}, {4, 4}}, {1, 4, 6}, {3, 100, 1, 4, 102, 2}, 0},
        {"live readings after the run", {{1, 1}}, {{9, 2}, {8, 3}}, {5}, {1, 100, 3, 2}, 1},
        {"an undated live reading goes first", {{3, 1}}, {{-3e9, 2}}, {1, 3}, {2, 100, 1}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        THistoryList list;
        for (const TEntry &e : c.Sorted) {
            const THistoryData s = sample(e.Ms, e.Id);
            if (e.Archived)
                list.AddArchived({&s, 1});
            else
                list.Add(s);
        }
        list.SortMerged();
        for (const TEntry &e : c.Appended)
            list.Add(sample(e.Ms, e.Id));
        std::vector<THistoryData> run;
        for (std::size_t i = 0; i < c.Run.size(); ++i)
            run.push_back(sample(c.Run[i], 100 + static_cast<int>(i)));

        THistoryList reference = list;
        reference.AddArchived(run);
        reference.SortMerged();
        const THistoryList merged = THistoryList::MergedWithArchived(list, THistoryList(run));

        std::vector<int> ids;
        for (const THistoryData &s : merged)
            ids.push_back(s.Energy);
        EXPECT_EQ(ids, c.Merged);
        std::vector<int> referenceIds;
        for (const THistoryData &s : reference)
            referenceIds.push_back(s.Energy);
        EXPECT_EQ(ids, referenceIds);
        EXPECT_EQ(merged.PreviousGeneration(), list.Generation());
        EXPECT_NE(merged.Generation(), list.Generation());
        EXPECT_EQ(merged.Unchanged(), c.Unchanged);
        // What stays archived gives way to the heater later, as in the reference.
        THistoryList redelivered = merged;
        THistoryList referenceRedelivered = reference;
        for (THistoryList *l : {&redelivered, &referenceRedelivered}) {
            for (const double ms : c.Run)
                l->Add(sample(ms, -1));
            l->SortMerged();
        }
        EXPECT_EQ(redelivered.Count(), referenceRedelivered.Count());
    }
}

// Samples a list gained at its end after it was copied join the merged copy, and the chart's
// rule holds: leading samples unchanged, appended ones after.
TEST(HistoryData, SamplesAppendedSinceTheCopyJoinTheMergedList)
{
    THistoryList list;
    THistoryData s;
    s.DT = April7;
    list.Add(s);
    list.SortMerged();
    const THistoryList copy = list;
    for (const int id : {1, 2}) {
        s.DT = April7 - id;   // older than everything: appended as they came, not sorted in
        s.Energy = id;
        list.Add(s);
    }
    THistoryData archived;
    archived.DT = April7 + 1;
    THistoryList merged = THistoryList::MergedWithArchived(copy, THistoryList(std::vector{archived}));
    merged.AppendFrom(list, copy.Count());
    ASSERT_EQ(merged.Count(), 4);
    EXPECT_EQ(merged.Items(1).DT, April7 + 1);
    EXPECT_EQ(merged.Items(2).Energy, 1);
    EXPECT_EQ(merged.Items(3).Energy, 2);
    merged.SortMerged();
    EXPECT_EQ(merged.Items(0).Energy, 2);
    EXPECT_EQ(merged.Count(), 4);
}

TEST(HistoryData, LegionellaWarningAfterAMonthBelowSixtyDegrees)
{
    std::vector<float> month(32, 50.0f);   // 31 days from the oldest to the newest
    EXPECT_TRUE(LegionellaWarning(Days(month)));

    std::vector<float> hotAtTheEdge = month;
    hotAtTheEdge.front() = 60.0f;   // 31 days before the newest: still tested
    EXPECT_FALSE(LegionellaWarning(Days(hotAtTheEdge)));

    std::vector<float> hotBeyond(33, 50.0f);
    hotBeyond.front() = 65.0f;      // 32 days before: the walk stopped at the sample after it
    EXPECT_TRUE(LegionellaWarning(Days(hotBeyond)));

    EXPECT_FALSE(LegionellaWarning(Days(std::vector<float>(31, 50.0f))));   // exactly 30 days: no check
    EXPECT_FALSE(LegionellaWarning(Days({50.0f})));
    EXPECT_FALSE(LegionellaWarning(THistoryList{}));
}
