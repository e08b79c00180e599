#include "history/HistoryData.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <utility>

bool PlausibleEnergy(std::int64_t Wh)
{
    return Wh >= 0 && Wh <= LargestEnergyWh;
}

bool PlausibleSample(const THistoryData &Sample)
{
    return YearOf(Sample.DT) >= FirstSampleYear && PlausibleEnergy(Sample.Energy);
}

int CompareHistoryData(const THistoryData &L, const THistoryData &R)
{
    if (L.DT < R.DT)
        return -1;
    if (L.DT > R.DT)
        return 1;
    return 0;
}

void THistoryList::Add(const THistoryData &Sample)
{
    MakeRoom(1);
    FItems.push_back(Sample);
    FArchived.push_back(false);
}

void THistoryList::Clear()
{
    FItems.clear();
    FArchived.clear();
    FOrdered = 0;
    NextGeneration(0);
}

void THistoryList::Sort()
{
    Rearrange(false);
}

void THistoryList::SortMerged()
{
    Rearrange(true);
}

int THistoryList::NewGeneration()
{
    static std::atomic<int> generations{0};
    return ++generations;
}

void THistoryList::NextGeneration(std::size_t Unchanged)
{
    FPreviousGeneration = FGeneration;
    FGeneration = NewGeneration();
    FUnchanged = Unchanged;
}

namespace {

long long MsKey(const THistoryData &Sample)
{
    const TDayAndTime split = SplitDateTime(Sample.DT);
    return split.Day * 86400000LL + split.MSecs;
}

}

// The samples the last sort put in order are looked at only at their ends, the first and the
// last: a list of years with a few live readings appended costs those few.
std::pair<TDateTime, TDateTime> THistoryList::OldestAndNewest() const
{
    const std::size_t ordered = std::min(FOrdered, FItems.size());
    const auto earlier = [](const THistoryData &L, const THistoryData &R) { return MsKey(L) < MsKey(R); };
    const auto [oldest, newest] =
        std::minmax_element(FItems.begin() + static_cast<std::ptrdiff_t>(ordered > 0 ? ordered - 1 : 0), FItems.end(), earlier);
    return {std::min(FItems.front(), *oldest, earlier).DT, newest->DT};
}

// The samples in time order from an earlier sort stay where they are up to the first place a
// sample added since goes: a list of years that gained a read-out is moved at its end alone, and
// only the samples added since are copied.
void THistoryList::Rearrange(bool Merge)
{
    const std::size_t ordered = Merge && !FOrderedMerged ? 0 : std::min(FOrdered, FItems.size());
    // Each time stamp is worked out once: the comparisons of a sort would do it many times over.
    // The order of equal time stamps is the order the samples were added in.
    std::vector<std::pair<long long, std::size_t>> order;
    order.reserve(FItems.size() - ordered);
    for (std::size_t i = ordered; i < FItems.size(); ++i)
        order.emplace_back(MsKey(FItems[i]), i);
    std::sort(order.begin(), order.end());
    std::vector<THistoryData> added;
    std::vector<bool> addedArchived;
    added.reserve(order.size());
    addedArchived.reserve(order.size());
    for (const auto &[key, index] : order) {
        added.push_back(FItems[index]);
        addedArchived.push_back(FArchived[index]);
    }
    FItems.resize(ordered);
    FArchived.resize(ordered);
    const std::size_t start = MergeFromBack(added, addedArchived, false);
    if (Merge)
        DropRedelivered(start);
    FOrdered = FItems.size();
    FOrderedMerged = Merge;
    NextGeneration(start);
}

THistoryList THistoryList::MergedWithArchived(THistoryList List, THistoryList Run)
{
    const int generation = List.Generation();
    List.SortMerged();
    // The list's samples before the run's first stay at the start, where its sort left them.
    std::size_t kept = List.FUnchanged;
    if (!Run.FItems.empty()) {
        const long long first = MsKey(Run.FItems.front());
        kept = std::min(kept, static_cast<std::size_t>(std::partition_point(List.FItems.begin(), List.FItems.end(),
                                                                            [first](const THistoryData &Sample) {
                                                                                return MsKey(Sample) <= first;
                                                                            })
                                                       - List.FItems.begin()));
    }
    Run.TakeAsArchived();
    // The run's samples go after the list's of the same millisecond, as if added after them.
    const std::size_t start = Run.MergeFromBack(List.FItems, List.FArchived, true);
    Run.DropRedelivered(start);
    Run.FOrdered = Run.FItems.size();
    Run.FOrderedMerged = true;
    Run.FPreviousGeneration = generation;
    Run.FGeneration = NewGeneration();
    Run.FUnchanged = kept;
    return Run;
}

void THistoryList::AppendFrom(const THistoryList &Current, int Index)
{
    const auto from = static_cast<std::ptrdiff_t>(Index);
    MakeRoom(Current.FItems.size() - static_cast<std::size_t>(Index));
    FItems.insert(FItems.end(), Current.FItems.begin() + from, Current.FItems.end());
    FArchived.insert(FArchived.end(), Current.FArchived.begin() + from, Current.FArchived.end());
}

void THistoryList::MakeRoom(std::size_t More)
{
    constexpr std::size_t LeastRoom = 1024;
    const std::size_t needed = FItems.size() + More;
    if (needed > FItems.capacity())
        FItems.reserve(std::max(needed, FItems.size() + std::max(FItems.size() / 8, LeastRoom)));
}

std::size_t THistoryList::MergeFromBack(std::span<const THistoryData> Later, const std::vector<bool> &LaterArchived, bool LaterFirst)
{
    std::size_t held = FItems.size();
    if (Later.empty())
        return held;
    const long long oldest = MsKey(Later.front());
    const auto start = static_cast<std::size_t>(
        std::partition_point(FItems.begin(), FItems.end(), [oldest](const THistoryData &Sample) { return MsKey(Sample) < oldest; })
        - FItems.begin());
    MakeRoom(Later.size());
    FItems.resize(held + Later.size());
    FArchived.resize(held + Later.size());
    std::size_t later = Later.size();
    std::size_t write = FItems.size();
    long long laterKey = MsKey(Later[later - 1]);
    long long heldKey = held > 0 ? MsKey(FItems[held - 1]) : 0;
    // Once Later is placed, the held samples before are where they were.
    while (later > 0) {
        --write;
        if (held > 0 && (heldKey > laterKey || (LaterFirst && heldKey == laterKey))) {
            --held;
            FItems[write] = FItems[held];
            FArchived[write] = FArchived[held];
            if (held > 0)
                heldKey = MsKey(FItems[held - 1]);
        } else {
            --later;
            FItems[write] = Later[later];
            FArchived[write] = LaterArchived[later];
            if (later > 0)
                laterKey = MsKey(Later[later - 1]);
        }
    }
    return start;
}

void THistoryList::DropRedelivered(std::size_t First)
{
    std::size_t write = First;
    for (std::size_t first = First; first < FItems.size();) {
        const long long key = MsKey(FItems[first]);
        std::size_t last = first + 1;
        bool delivered = !FArchived[first];   // the heater delivered this millisecond
        for (; last < FItems.size() && MsKey(FItems[last]) == key; ++last)
            delivered = delivered || !FArchived[last];
        for (std::size_t i = first; i < last; ++i) {
            if (delivered && FArchived[i])
                continue;
            FItems[write] = FItems[i];
            FArchived[write] = FArchived[i];
            ++write;
        }
        first = last;
    }
    FItems.resize(write);
    FArchived.resize(write);
}

namespace {

constexpr float HotEnough = 60.0f;
constexpr long long LongPeriodDays = 30;

long long WholeDaysBetween(TDateTime A, TDateTime B)
{
    return std::llround(std::fabs(A - B) * MSecsPerDay) / 86400000LL;
}

}

bool LegionellaWarning(const THistoryList &History)
{
    if (History.Count() < 2)
        return false;
    const TDateTime newest = History.Items(History.Count() - 1).DT;
    if (WholeDaysBetween(newest, History.Items(0).DT) <= LongPeriodDays)
        return false;
    for (int index = History.Count() - 1; index >= 0; --index) {
        const THistoryData &sample = History.Items(index);
        if (sample.TW >= HotEnough)
            return false;
        if (WholeDaysBetween(newest, sample.DT) > LongPeriodDays)
            break;
    }
    return true;
}
