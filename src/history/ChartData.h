#pragma once

// What the history chart draws, kept beside the history list: the line series in key order, the
// day bars, and for any visible range the few points per pixel column that draw each line as all
// of its points would. The window hands these vectors to its chart series as they are.

#include "core/DateTime.h"
#include "core/LocaleFormats.h"
#include "history/HistoryData.h"
#include "i18n/Language.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// The chart's bottom axis counts seconds since 1970-01-01 00:00 UTC. A date-time's wall-clock
// fields are taken as UTC, so an axis whose labels are drawn in UTC shows the local wall-clock
// time of the samples, and no local time is skipped or doubled at a daylight-saving change.
// A day bar covers 95 % of its day, in chart keys (seconds).
constexpr double DayBarWidth = 0.95 * 86400.0;

double ChartKey(TDateTime Value);
TDateTime ChartKeyToDateTime(double Key);

// One series: point N is at X = Keys[N], Y = Values[N].
struct TChartSeries {
    std::vector<double> Keys;
    std::vector<double> Values;
};

// The line series, in the chart's order.
enum class TChartLine { Energy, P1, P2, P3, TW, PWM1, PWM2, PWM3, U1, U2, U3 };
constexpr std::size_t ChartLineCount = 11;

struct TKeyRange {
    double Lower = 0;
    double Upper = 0;
};

// The points that draw one line over a visible range, and the least and greatest of its values
// inside the range (none when no point lies inside).
struct TReducedLine {
    TChartSeries Points;
    bool HasValues = false;
    double Min = 0;
    double Max = 0;
};

// The least and the greatest of each of a table's columns over any run of its rows, read from
// summaries of blocks of 32 rows, of 32 such blocks, and so on: a run of a million rows costs a
// few hundred reads. Row(i) gives row i's values, one per column.
template <std::size_t Columns>
class TRangeExtremes {
public:
    using TValues = std::array<float, Columns>;
    using TSpans = std::array<std::pair<float, float>, Columns>;

    // Brings the summaries up to Count rows whose rows from From on changed, came or went; they
    // keep room for Room rows.
    template <class TRow>
    void Update(std::size_t Count, std::size_t Room, std::size_t From, TRow Row);
    // The least and greatest of each column over the rows [First, End) of the table the summaries
    // were brought up to; First < End.
    template <class TRow>
    TSpans Of(std::size_t First, std::size_t End, TRow Row) const;

private:
    static constexpr std::size_t Fanout = 32;
    static std::size_t Blocks(std::size_t Entries) { return (Entries + Fanout - 1) / Fanout; }
    static void Widen(TSpans &Spans, const TValues &By);
    static void Widen(TSpans &Spans, const TSpans &By);
    // The spans of entry I of a level: level 0 is the rows, each further level sums up blocks of
    // the level below.
    template <class TRow>
    TSpans Entry(std::size_t Level, std::size_t I, TRow &Row) const;
    // Spans widened by the entries [From, To) of a level.
    template <class TRow>
    void Take(TSpans &Spans, std::size_t Level, std::size_t From, std::size_t To, TRow &Row) const;
    // The summaries of level 1 on.
    std::vector<std::vector<TSpans>> FLevels;
};

class TChartModel {
public:
    // String powers above MaxStringPower are drawn at MaxStringPower.
    explicit TChartModel(float MaxStringPower);

    // Brings the model up to the list: folds in what was appended since the last call; after one
    // sort in between, folds it in again from the first sample the sort moved; else starts
    // again. Only samples from 2016 on are charted. The model reads the samples' values from
    // the list: each call below that takes History takes the list of the last Sync.
    void Sync(const THistoryList &History);

    std::size_t Count() const { return FKeys.size(); }
    // The keys of the oldest and newest charted samples; Count() must not be 0.
    double FirstKey() const { return FKeys.front(); }
    double LastKey() const { return FKeys.back(); }

    // Every point of a line in key order: what a chart given all of them draws.
    TChartSeries Points(const THistoryList &History, TChartLine Line) const;

    // Brings the model up to the list, and the lines' reduction up to a range drawn Width pixels
    // wide, where column c holds the keys whose pixel, (Key - Lower) / (Upper - Lower) * Width,
    // rounds down to c. Only the columns from the first sample that changed since the last call
    // are worked out again, while the range and the width stay: a live reading touches the last
    // column or two.
    void Reduce(const THistoryList &History, TKeyRange Range, int Width);
    // The points that draw the line over the range of the last Reduce as all of its points would:
    // a column's points as they are when it holds four or fewer, else its first, least, greatest
    // and last value; and the nearest point on either side of the range, which the line runs to.
    TReducedLine Reduced(TChartLine Line) const;

    // One bar per day at its midnight with the energy of the day's last sample, in list order:
    // a day that ended at 0 Wh or less gets none; the day of the list's last sample always gets
    // its bar with the energy so far.
    TChartSeries Bars() const;

private:
    using TExtremes = TRangeExtremes<ChartLineCount>;
    using TValues = TExtremes::TValues;
    using TSpans = TExtremes::TSpans;

    // Sync but for the extremes.
    void Follow(const THistoryList &History);
    void Restart(const THistoryList &History);
    // Drops what the samples from Index on made of the model, those before having stayed.
    void Rewind(const THistoryList &History, int Index);
    void SortByKey();
    void Fold(const THistoryList &History, int Index, bool AtEnd);
    void Insert(const THistoryList &History, int Index, bool AtEnd);
    // The charted samples from Index on changed, came or went.
    void Changed(std::size_t Index);
    // The lines' values of the charted sample at Index.
    TValues Row(const THistoryList &History, std::size_t Index) const;
    void ReduceColumns(const THistoryList &History, std::size_t From);
    void ReduceColumn(const THistoryList &History, std::size_t First, std::size_t End);

    float FCeiling;
    int FGeneration = -1;
    int FSynced = 0;
    // The keys of the charted samples in key order, and where each sample is in the list.
    std::vector<double> FKeys;
    std::vector<std::uint32_t> FAt;
    TExtremes FExtremes;
    std::size_t FSummarisedFrom = 0;   // the extremes hold the samples before it
    TChartSeries FClosedBars;
    TDateTime FTrackedDay = 0;
    TDateTime FLastDT = 0;
    std::int32_t FLastEnergy = 0;

    // The lines reduced for a range and width. The columns' points share their keys across the
    // lines: a column's samples decide where its points lie.
    struct TPoint {
        double Key = 0;
        TValues Values{};
    };
    struct TReduction {
        TKeyRange Range;
        int Width = -1;                      // none reduced yet
        std::size_t Begin = 0;               // first sample inside the range
        std::size_t End = 0;                 // one past the last sample inside the range
        std::vector<std::size_t> Starts;     // each column's first sample, then End
        std::vector<std::size_t> FirstPoint; // each column's first point, then the end of the points
        std::vector<double> Keys;
        std::array<std::vector<float>, ChartLineCount> Values;
        std::vector<TSpans> Extremes;        // per column
        std::optional<TPoint> Before;        // the nearest sample on either side of the range
        std::optional<TPoint> After;
    };
    TReduction FReduction;
    std::size_t FReducedFrom = 0;   // the reduction holds the samples before it as they are
};

template <std::size_t Columns>
void TRangeExtremes<Columns>::Widen(TSpans &Spans, const TValues &By)
{
    for (std::size_t c = 0; c < Columns; ++c) {
        Spans[c].first = std::min(Spans[c].first, By[c]);
        Spans[c].second = std::max(Spans[c].second, By[c]);
    }
}

template <std::size_t Columns>
void TRangeExtremes<Columns>::Widen(TSpans &Spans, const TSpans &By)
{
    for (std::size_t c = 0; c < Columns; ++c) {
        Spans[c].first = std::min(Spans[c].first, By[c].first);
        Spans[c].second = std::max(Spans[c].second, By[c].second);
    }
}

template <std::size_t Columns>
template <class TRow>
typename TRangeExtremes<Columns>::TSpans TRangeExtremes<Columns>::Entry(std::size_t Level, std::size_t I, TRow &Row) const
{
    if (Level > 0)
        return FLevels[Level - 1][I];
    const TValues values = Row(I);
    TSpans spans;
    for (std::size_t c = 0; c < Columns; ++c)
        spans[c] = {values[c], values[c]};
    return spans;
}

template <std::size_t Columns>
template <class TRow>
void TRangeExtremes<Columns>::Take(TSpans &Spans, std::size_t Level, std::size_t From, std::size_t To, TRow &Row) const
{
    for (std::size_t i = From; i < To; ++i) {
        if (Level == 0)
            Widen(Spans, Row(i));
        else
            Widen(Spans, FLevels[Level - 1][i]);
    }
}

template <std::size_t Columns>
template <class TRow>
void TRangeExtremes<Columns>::Update(std::size_t Count, std::size_t Room, std::size_t From, TRow Row)
{
    std::size_t below = Count;   // entries of the level below
    std::size_t level = 1;
    for (; below > Fanout; ++level) {
        if (level > FLevels.size())
            FLevels.emplace_back();
        std::vector<TSpans> &summaries = FLevels[level - 1];
        const std::size_t first = std::min(From / Fanout, summaries.size());
        Room = Blocks(Room);
        summaries.reserve(Room);
        summaries.resize(Blocks(below));
        for (std::size_t block = first; block < summaries.size(); ++block) {
            const std::size_t begin = block * Fanout;
            TSpans spans = Entry(level - 1, begin, Row);
            Take(spans, level - 1, begin + 1, std::min(begin + Fanout, below), Row);
            summaries[block] = spans;
        }
        From = first;
        below = summaries.size();
    }
    FLevels.resize(level - 1);
}

template <std::size_t Columns>
template <class TRow>
typename TRangeExtremes<Columns>::TSpans TRangeExtremes<Columns>::Of(std::size_t First, std::size_t End, TRow Row) const
{
    // The entries at either end up to a block's edge, then whole blocks a level up, and so on
    // while a level holds more than two blocks of the one above.
    TSpans result = Entry(0, First, Row);
    ++First;
    for (std::size_t level = 0;; ++level) {
        if (level == FLevels.size() || End - First < 2 * Fanout) {
            Take(result, level, First, End, Row);
            return result;
        }
        // Runs of two blocks or more only: whole blocks lie between the head and the tail.
        const std::size_t head = (Fanout - First % Fanout) % Fanout;
        const std::size_t tail = End % Fanout;
        Take(result, level, First, First + head, Row);
        Take(result, level, End - tail, End, Row);
        First = (First + head) / Fanout;
        End = (End - tail) / Fanout;
    }
}

// "<title>: <first date> - <last date>" of the whole list; empty for an empty list, where the
// chart keeps its title.
QString ChartTitle(const THistoryList &History, TLanguage Language, const TLocaleFormats &Formats);

// The label pattern of the bottom axis for the span between two keys: "yyyy" from three years
// on, "mmm yyyy" from two months, "ddddd" from two days, "hh:nn" from eleven minutes, else
// "hh:nn:ss".
QString ChartLabelPattern(TKeyRange Range);

// The ranges of the range buttons around the present moment.
TKeyRange NowRange(TDateTime Now);         // five minutes either side
TKeyRange TodayRange(TDateTime Now);       // midnight to midnight
TKeyRange ThisWeekRange(TDateTime Now);    // Monday 00:00 to Sunday 23:59:59.999
TKeyRange ThisMonthRange(TDateTime Now);   // the first 00:00 to the last 23:59:59.999
TKeyRange ThisYearRange(TDateTime Now);    // 1 January 00:00 to 31 December 23:59:59.999
// The time stamp of the oldest of the samples that the chart draws (2016 or later): a live
// reading of a heater whose clock is unset is kept in the list but dated long before.
std::optional<TDateTime> OldestCharted(std::span<const THistoryData> Samples);
// The same of samples in time order, found by halving.
std::optional<TDateTime> OldestChartedInOrder(std::span<const THistoryData> InOrder);
// After a download: from midnight of the oldest sample's day to the present moment.
TKeyRange DownloadedRange(TDateTime Oldest, TDateTime Now);

// A pan that would leave the data is held at its edge: the range moves no further below the
// first key, nor above the last, than it already lay.
TKeyRange PanWithinData(TKeyRange Proposed, TKeyRange Previous, double FirstKey, double LastKey);

// The index of the day bar that covers the point (Key, Value), or -1.
int BarAt(const TChartSeries &Bars, double Key, double Value);
