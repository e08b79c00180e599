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
// sample added since goes: a list of years that gained a read-out is sorted at its end alone.
void THistoryList::Rearrange(bool DropRedelivered)
{
    const std::size_t ordered = DropRedelivered && !FOrderedMerged ? 0 : std::min(FOrdered, FItems.size());
    // Each time stamp is worked out once: the comparisons of a sort would do it many times over.
    // The order of equal time stamps is the order the samples were added in.
    std::vector<std::pair<long long, std::size_t>> order;
    order.reserve(FItems.size() - ordered);
    for (std::size_t i = ordered; i < FItems.size(); ++i)
        order.emplace_back(MsKey(FItems[i]), i);
    std::size_t start = ordered;
    if (!order.empty()) {
        const long long first = std::min_element(order.begin(), order.end())->first;
        start = static_cast<std::size_t>(
            std::partition_point(FItems.begin(), FItems.begin() + static_cast<std::ptrdiff_t>(ordered),
                                 [first](const THistoryData &Sample) { return MsKey(Sample) < first; })
            - FItems.begin());
        for (std::size_t i = start; i < ordered; ++i)
            order.emplace_back(MsKey(FItems[i]), i);
    }
    std::sort(order.begin(), order.end());
    std::vector<THistoryData> items;
    std::vector<bool> archived;
    items.reserve(order.size());
    archived.reserve(order.size());
    for (std::size_t first = 0; first < order.size();) {
        std::size_t last = first;
        bool delivered = false;   // the heater delivered this millisecond
        for (; last < order.size() && order[last].first == order[first].first; ++last)
            delivered = delivered || !FArchived[order[last].second];
        for (std::size_t i = first; i < last; ++i) {
            const std::size_t index = order[i].second;
            if (DropRedelivered && delivered && FArchived[index])
                continue;
            items.push_back(FItems[index]);
            archived.push_back(FArchived[index]);
        }
        first = last;
    }
    FItems.resize(start);
    FItems.insert(FItems.end(), items.begin(), items.end());
    FArchived.resize(start);
    FArchived.insert(FArchived.end(), archived.begin(), archived.end());
    FOrdered = FItems.size();
    FOrderedMerged = DropRedelivered;
    NextGeneration(start);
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
