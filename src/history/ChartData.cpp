#include "history/ChartData.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>

namespace {

constexpr TDateTime UnixEpochDay = 25569.0;     // 1970-01-01
constexpr TDateTime FirstChartedDay = 42370.0;  // 2016-01-01: older time stamps are not drawn
constexpr double SecondsPerDay = 86400.0;
constexpr double NowMargin = 300.0;             // seconds either side of the present moment
constexpr double LastMillisecond = 0.001;       // seconds
// A column holding more points than this is drawn from its first, least, greatest and last.
constexpr std::size_t PointsKeptWhole = 4;
// More samples appended at once than this are taken by starting again, in one sort, rather than
// each to its place.
constexpr int FoldedOneByOne = 1000;
// About a reading a second, as the status poll takes them.
constexpr std::size_t LiveReadingsOfADay = 86400;

// Midnight of the date-time's day. Before day zero the fraction is still the time of day, so
// the whole-day part is the integer part, not the floor.
TDateTime MidnightOf(TDateTime Value)
{
    return std::trunc(Value);
}

// Whether the year of the time stamp is 2016 or later. The date is worked out only in the day
// before 2016-01-01, where rounding to the millisecond can still carry into the new year.
bool IsCharted(TDateTime Value)
{
    if (Value >= FirstChartedDay)
        return true;
    if (Value >= FirstChartedDay - 1)
        return YearOf(Value) >= 2016;
    return false;
}

// The first sample that the chart draws of samples in time order.
std::span<const THistoryData>::iterator FirstCharted(std::span<const THistoryData> InOrder)
{
    return std::partition_point(InOrder.begin(), InOrder.end(), [](const THistoryData &Sample) { return !IsCharted(Sample.DT); });
}

void Add(TChartSeries &Series, double Key, double Value)
{
    Series.Keys.push_back(Key);
    Series.Values.push_back(Value);
}

std::array<float, ChartLineCount> LineValues(const THistoryData &Sample, float Ceiling)
{
    return {static_cast<float>(Sample.Energy),
            std::min(Sample.P1, Ceiling),
            std::min(Sample.P2, Ceiling),
            std::min(Sample.P3, Ceiling),
            Sample.TW,
            static_cast<float>(Sample.PWM1),
            static_cast<float>(Sample.PWM2),
            static_cast<float>(Sample.PWM3),
            Sample.U1,
            Sample.U2,
            Sample.U3};
}

TKeyRange DayRange(TDateTime FirstDay, TDateTime EndDay, double EndMargin)
{
    return {ChartKey(FirstDay), ChartKey(EndDay) - EndMargin};
}

}   // namespace

double ChartKey(TDateTime Value)
{
    return (Value - UnixEpochDay) * SecondsPerDay;
}

TDateTime ChartKeyToDateTime(double Key)
{
    return Key / SecondsPerDay + UnixEpochDay;
}

TChartModel::TChartModel(float MaxStringPower) : FCeiling(MaxStringPower) {}

void TChartModel::Changed(std::size_t Index)
{
    FSummarisedFrom = std::min(FSummarisedFrom, Index);
    FReducedFrom = std::min(FReducedFrom, Index);
}

void TChartModel::Sync(const THistoryList &History)
{
    Follow(History);
    FExtremes.Update(FKeys.size(), FKeys.capacity(), FSummarisedFrom, [&](std::size_t Index) { return Row(History, Index); });
    FSummarisedFrom = FKeys.size();
}

void TChartModel::Follow(const THistoryList &History)
{
    const bool sortedOnce = History.PreviousGeneration() == FGeneration && History.Generation() != FGeneration
                            && (History.Unchanged() >= FSynced || History.Unchanged() < History.Count());
    if (sortedOnce) {
        // The sort left the list in key order: what it moved goes in again at the end.
        FGeneration = History.Generation();
        if (History.Unchanged() < FSynced)
            Rewind(History, History.Unchanged());
        const std::size_t kept = FKeys.size();
        for (int index = FSynced; index < History.Count(); ++index)
            Fold(History, index, true);
        FSynced = History.Count();
        // The list's order is to the millisecond: samples within one are put in key order as a
        // start does.
        if (!std::is_sorted(FKeys.begin() + static_cast<std::ptrdiff_t>(kept > 0 ? kept - 1 : 0), FKeys.end()))
            SortByKey();
        return;
    }
    const bool appended = History.Generation() == FGeneration && History.Count() >= FSynced;
    if (!appended || History.Count() - FSynced > FoldedOneByOne) {
        Restart(History);
        return;
    }
    for (int index = FSynced; index < History.Count(); ++index)
        Fold(History, index, false);
    FSynced = History.Count();
}

// The samples before Index are in time order, each in an earlier millisecond than every one
// after it: their points are the first ones, one for each charted sample, and the day of the
// sample before Index is the day being tracked.
void TChartModel::Rewind(const THistoryList &History, int Index)
{
    const std::span<const THistoryData> before = History.Samples().first(static_cast<std::size_t>(Index));
    const auto kept = before.end() - FirstCharted(before);
    Changed(static_cast<std::size_t>(kept));
    FKeys.resize(static_cast<std::size_t>(kept));
    FAt.resize(static_cast<std::size_t>(kept));
    FTrackedDay = FirstChartedDay;
    FLastEnergy = 0;
    if (Index > 0) {
        const THistoryData &last = before.back();
        FLastDT = last.DT;
        // As the folding of the samples before left it.
        if (IsCharted(last.DT)) {
            if (last.DT - FTrackedDay >= 1.0)
                FTrackedDay = MidnightOf(last.DT);
            FLastEnergy = last.Energy;
        }
    }
    const double tracked = ChartKey(FTrackedDay);
    while (!FClosedBars.Keys.empty() && FClosedBars.Keys.back() >= tracked) {
        FClosedBars.Keys.pop_back();
        FClosedBars.Values.pop_back();
    }
    FSynced = Index;
}

// The list is taken in whole: appended in list order, then put in key order at once if it was
// not in it (a download cut short by an error leaves the list unsorted).
void TChartModel::Restart(const THistoryList &History)
{
    FGeneration = History.Generation();
    FSynced = 0;
    Changed(0);
    FKeys.clear();
    FAt.clear();
    FClosedBars = TChartSeries{};
    FTrackedDay = FirstChartedDay;
    FLastEnergy = 0;
    // With room for a day of live readings: the first would otherwise copy the keys, and hold
    // them twice for that moment.
    const std::size_t room = static_cast<std::size_t>(History.Count()) + LiveReadingsOfADay;
    FKeys.reserve(room);
    FAt.reserve(room);
    for (int index = 0; index < History.Count(); ++index)
        Fold(History, index, true);
    FSynced = History.Count();
    if (!std::is_sorted(FKeys.begin(), FKeys.end()))
        SortByKey();
}

void TChartModel::SortByKey()
{
    Changed(0);
    std::vector<std::size_t> order(FKeys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [this](std::size_t L, std::size_t R) { return FKeys[L] < FKeys[R]; });
    const auto permuted = [&order](const auto &Values) {
        std::remove_cvref_t<decltype(Values)> result;
        result.reserve(Values.size());
        for (std::size_t index : order)
            result.push_back(Values[index]);
        return result;
    };
    FKeys = permuted(FKeys);
    FAt = permuted(FAt);
}

void TChartModel::Fold(const THistoryList &History, int Index, bool AtEnd)
{
    const THistoryData &sample = History.Items(Index);
    FLastDT = sample.DT;
    if (!IsCharted(sample.DT))
        return;
    Insert(History, Index, AtEnd);
    // A new day closes the tracked one with the energy of its last sample.
    if (sample.DT - FTrackedDay >= 1.0) {
        if (FLastEnergy > 0)
            Add(FClosedBars, ChartKey(FTrackedDay), FLastEnergy);
        FTrackedDay = MidnightOf(sample.DT);
    }
    FLastEnergy = sample.Energy;
}

// Live samples come in key order but for the odd one dated back (a clock set back): that one
// goes to its place.
void TChartModel::Insert(const THistoryList &History, int Index, bool AtEnd)
{
    const double key = ChartKey(History.Items(Index).DT);
    const auto at = AtEnd ? FKeys.end() - FKeys.begin()
                          : std::upper_bound(FKeys.begin(), FKeys.end(), key) - FKeys.begin();
    Changed(static_cast<std::size_t>(at));
    FKeys.insert(FKeys.begin() + at, key);
    FAt.insert(FAt.begin() + at, static_cast<std::uint32_t>(Index));
}

TChartModel::TValues TChartModel::Row(const THistoryList &History, std::size_t Index) const
{
    return LineValues(History.Samples()[FAt[Index]], FCeiling);
}

TChartSeries TChartModel::Points(const THistoryList &History, TChartLine Line) const
{
    TChartSeries points{FKeys, {}};
    points.Values.reserve(FKeys.size());
    for (std::size_t i = 0; i < FKeys.size(); ++i)
        points.Values.push_back(Row(History, i)[static_cast<std::size_t>(Line)]);
    return points;
}

void TChartModel::Reduce(const THistoryList &History, TKeyRange Range, int Width)
{
    // The samples are read where the list holds them now.
    Sync(History);
    TReduction &r = FReduction;
    const bool sameView = r.Width == Width && r.Range.Lower == Range.Lower && r.Range.Upper == Range.Upper;
    const double span = Range.Upper - Range.Lower;
    // Columns before the one that reaches the first changed sample stay as they are; a change
    // at or before the range's first sample may move where the range begins.
    const auto kept = static_cast<std::size_t>(
        std::partition_point(r.Starts.begin(), r.Starts.end(), [&](std::size_t Start) { return Start < FReducedFrom; })
        - r.Starts.begin());
    const bool keeps = sameView && span > 0 && Width > 0 && FReducedFrom > r.Begin;
    FReducedFrom = FKeys.size();
    if (!keeps) {
        r.Range = Range;
        r.Width = Width;
        r.Begin = static_cast<std::size_t>(std::lower_bound(FKeys.begin(), FKeys.end(), Range.Lower) - FKeys.begin());
        r.Starts.clear();
        r.FirstPoint.clear();
        r.Keys.clear();
        for (std::vector<float> &values : r.Values)
            values.clear();
        r.Extremes.clear();
        ReduceColumns(History, r.Begin);
        return;
    }
    // The column before the first start at or after the change reaches it, or its sample may
    // join it: it is worked out again, or from the range's end when the change lies beyond.
    const std::size_t column = kept - 1;
    const std::size_t from = r.Starts[column];
    const std::size_t point = r.FirstPoint[column];
    r.Starts.resize(column);
    r.FirstPoint.resize(column);
    r.Keys.resize(point);
    for (std::vector<float> &values : r.Values)
        values.resize(point);
    r.Extremes.resize(column);
    ReduceColumns(History, from);
}

// The columns from the sample From on, to the end of the range.
void TChartModel::ReduceColumns(const THistoryList &History, std::size_t From)
{
    TReduction &r = FReduction;
    r.End = std::max(static_cast<std::size_t>(std::upper_bound(FKeys.begin(), FKeys.end(), r.Range.Upper) - FKeys.begin()), r.Begin);
    const double span = r.Range.Upper - r.Range.Lower;
    if (!(span > 0) || r.Width <= 0) {
        if (r.End > From)
            ReduceColumn(History, From, r.End);
    } else {
        // The same sum as the chart's own key-to-pixel mapping, so that the columns are its pixels.
        const auto column = [&](double Key) { return std::floor((Key - r.Range.Lower) / span * r.Width); };
        for (std::size_t start = From; start < r.End;) {
            const double current = column(FKeys[start]);
            // Galloping from the column's start: its end lies near, where the keys are at hand.
            std::size_t step = 1;
            while (start + step < r.End && column(FKeys[start + step]) <= current)
                step *= 2;
            const auto from = FKeys.begin() + static_cast<std::ptrdiff_t>(start + step / 2);
            const auto to = FKeys.begin() + static_cast<std::ptrdiff_t>(std::min(start + step, r.End));
            const auto next = static_cast<std::size_t>(
                std::partition_point(from, to, [&](double Key) { return column(Key) <= current; }) - FKeys.begin());
            ReduceColumn(History, start, next);
            start = next;
        }
    }
    r.Starts.push_back(r.End);
    r.FirstPoint.push_back(r.Keys.size());
    const auto point = [&](std::size_t Index) { return TPoint{FKeys[Index], Row(History, Index)}; };
    r.Before = r.Begin > 0 && r.Begin <= FKeys.size() ? std::optional(point(r.Begin - 1)) : std::nullopt;
    r.After = r.End < FKeys.size() ? std::optional(point(r.End)) : std::nullopt;
}

void TChartModel::ReduceColumn(const THistoryList &History, std::size_t First, std::size_t End)
{
    TReduction &r = FReduction;
    r.Starts.push_back(First);
    r.FirstPoint.push_back(r.Keys.size());
    const auto row = [&](std::size_t Index) { return Row(History, Index); };
    const TSpans extremes = FExtremes.Of(First, End, row);
    r.Extremes.push_back(extremes);
    if (End - First <= PointsKeptWhole) {
        for (std::size_t i = First; i < End; ++i) {
            r.Keys.push_back(FKeys[i]);
            const TValues values = row(i);
            for (std::size_t line = 0; line < ChartLineCount; ++line)
                r.Values[line].push_back(values[line]);
        }
        return;
    }
    // Within one pixel column the chart draws the same: the line comes in at the first value,
    // spans the least to the greatest and leaves at the last.
    const double from = FKeys[First];
    const double to = FKeys[End - 1];
    r.Keys.insert(r.Keys.end(), {from, from + (to - from) / 3, from + 2 * (to - from) / 3, to});
    const TValues first = row(First);
    const TValues last = row(End - 1);
    for (std::size_t line = 0; line < ChartLineCount; ++line)
        r.Values[line].insert(r.Values[line].end(), {first[line], extremes[line].first, extremes[line].second, last[line]});
}

TReducedLine TChartModel::Reduced(TChartLine Line) const
{
    const TReduction &r = FReduction;
    const auto line = static_cast<std::size_t>(Line);
    const std::vector<float> &points = r.Values[line];
    TReducedLine reduced;
    TChartSeries &series = reduced.Points;
    series.Keys.reserve(r.Keys.size() + 2);
    series.Values.reserve(r.Keys.size() + 2);
    if (r.Before)
        Add(series, r.Before->Key, r.Before->Values[line]);
    series.Keys.insert(series.Keys.end(), r.Keys.begin(), r.Keys.end());
    series.Values.insert(series.Values.end(), points.begin(), points.end());
    if (r.After)
        Add(series, r.After->Key, r.After->Values[line]);
    for (const TSpans &column : r.Extremes) {
        reduced.Min = reduced.HasValues ? std::min<double>(reduced.Min, column[line].first) : column[line].first;
        reduced.Max = reduced.HasValues ? std::max<double>(reduced.Max, column[line].second) : column[line].second;
        reduced.HasValues = true;
    }
    return reduced;
}

TChartSeries TChartModel::Bars() const
{
    TChartSeries bars = FClosedBars;
    if (FSynced > 0)
        Add(bars, ChartKey(MidnightOf(FLastDT)), FLastEnergy);
    return bars;
}

QString ChartTitle(const THistoryList &History, TLanguage Language, const TLocaleFormats &Formats)
{
    if (History.Count() == 0)
        return QString();
    const QString ddddd = QStringLiteral("ddddd");
    return TranslateText(Language, QStringLiteral("schartTitle")) + QStringLiteral(": ")
        + FormatDateTime(Formats, ddddd, History.Items(0).DT) + QStringLiteral(" - ")
        + FormatDateTime(Formats, ddddd, History.Items(History.Count() - 1).DT);
}

QString ChartLabelPattern(TKeyRange Range)
{
    const long long span = std::llround(std::fabs(Range.Upper - Range.Lower) * 1000.0);
    if (span / 31557600000LL >= 3)
        return QStringLiteral("yyyy");
    if (span / 2629800000LL >= 2)
        return QStringLiteral("mmm yyyy");
    if (span / 86400000LL >= 2)
        return QStringLiteral("ddddd");
    if (span / 60000LL >= 11)
        return QStringLiteral("hh:nn");
    return QStringLiteral("hh:nn:ss");
}

TKeyRange NowRange(TDateTime Now)
{
    return {ChartKey(Now) - NowMargin, ChartKey(Now) + NowMargin};
}

TKeyRange TodayRange(TDateTime Now)
{
    const TDateTime today = MidnightOf(Now);
    return DayRange(today, today + 1, 0);
}

TKeyRange ThisWeekRange(TDateTime Now)
{
    const TDateTime monday = MidnightOf(Now) - (DateTimeToQt(Now).date().dayOfWeek() - 1);
    return DayRange(monday, monday + 7, LastMillisecond);
}

TKeyRange ThisMonthRange(TDateTime Now)
{
    const QDate date = DateTimeToQt(Now).date();
    const TDateTime first = MidnightOf(Now) - (date.day() - 1);
    return DayRange(first, first + date.daysInMonth(), LastMillisecond);
}

TKeyRange ThisYearRange(TDateTime Now)
{
    const QDate date = DateTimeToQt(Now).date();
    const TDateTime first = MidnightOf(Now) - (date.dayOfYear() - 1);
    return DayRange(first, first + date.daysInYear(), LastMillisecond);
}

std::optional<TDateTime> OldestCharted(std::span<const THistoryData> Samples)
{
    std::optional<TDateTime> oldest;
    for (const THistoryData &sample : Samples) {
        if (IsCharted(sample.DT) && (!oldest || sample.DT < *oldest))
            oldest = sample.DT;
    }
    return oldest;
}

std::optional<TDateTime> OldestChartedInOrder(std::span<const THistoryData> InOrder)
{
    const auto first = FirstCharted(InOrder);
    return first != InOrder.end() ? std::optional(first->DT) : std::nullopt;
}

TKeyRange DownloadedRange(TDateTime Oldest, TDateTime Now)
{
    return {ChartKey(MidnightOf(Oldest)), ChartKey(Now)};
}

TKeyRange PanWithinData(TKeyRange Proposed, TKeyRange Previous, double FirstKey, double LastKey)
{
    const double lowest = std::min(FirstKey, Previous.Lower);
    const double highest = std::max(LastKey, Previous.Upper);
    double shift = 0;
    if (Proposed.Lower < lowest)
        shift = lowest - Proposed.Lower;
    else if (Proposed.Upper > highest)
        shift = highest - Proposed.Upper;
    return {Proposed.Lower + shift, Proposed.Upper + shift};
}

int BarAt(const TChartSeries &Bars, double Key, double Value)
{
    for (std::size_t i = 0; i < Bars.Keys.size(); ++i) {
        const double height = Bars.Values[i];
        const bool across = Key >= Bars.Keys[i] && Key <= Bars.Keys[i] + DayBarWidth;
        const bool up = height >= 0 ? Value >= 0 && Value <= height : Value <= 0 && Value >= height;
        if (across && up)
            return static_cast<int>(i);
    }
    return -1;
}
