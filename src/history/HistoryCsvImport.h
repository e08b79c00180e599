#pragma once

// Reading back the history CSV files that the window and the command-line tool write, whatever
// the locale they were written in: every short date and long time the locales write, either
// decimal separator, with or without the PWM columns. A file of any size is read in memory that
// does not grow with it.

#include "history/HistoryData.h"

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// Which of a date's numbers comes first, where the file's dates leave it open (3/4/2017).
enum class TDateOrder { DayFirst, MonthFirst, YearFirst };

struct THistoryCsvRules {
    // Samples dated after this year, or before 2016, are no heater's: they are left out.
    int LatestYear = 0;
    // The order the file's dates are read in; none to tell it from the dates themselves.
    std::optional<TDateOrder> Order;
};

// Where a date's year, month and day stand among the numbers of its time stamp; the month at -1
// where the stamp names it.
struct TDatePlaces {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    bool operator==(const TDatePlaces &) const = default;
};

// The rows left out for one reason: how many, and the line of the file the first stands on.
struct TLeftOutRows {
    std::int64_t Rows = 0;
    std::int64_t FirstLine = 0;
    void Add(std::int64_t Line);
};

// What became of a file's rows.
struct THistoryCsvTally {
    std::int64_t Taken = 0;       // read whole, a heater's, handed on
    TLeftOutRows Unreadable;      // not read whole: a field short or garbled, a time stamp that is no date
    TLeftOutRows Early;           // dated before 2016
    TLeftOutRows Late;            // dated after the rules' latest year
    TLeftOutRows Energy;          // an energy that is none of the heater's counter (PlausibleEnergy)
};

// No line of the files the programs write comes near this many bytes.
constexpr std::int64_t LongestHistoryCsvLine = 4096;
// The samples handed on at a time.
constexpr std::size_t HistoryCsvBatch = 20000;

// A history CSV file read in two passes: the first, at construction, reads its heading and settles
// the order of its dates from all rows; the second hands the samples on in batches. The file is
// read from its start each time, so it must be one that can go back to it.
class THistoryCsvReader {
public:
    // Throws std::runtime_error when the text is not such a file at all (no column titles, a line
    // longer than LongestHistoryCsvLine), when it cannot be read, and when its dates cannot be read
    // in one order: written in several, in one that the dates leave open with no order given, or
    // one row's date not a date in the order given (the message names its line).
    THistoryCsvReader(QIODevice &File, THistoryCsvRules Rules);

    // The heading's serial number, as it stands there.
    const QString &SerialNumber() const { return FSerialNumber; }

    // Reads the file again from its start and hands each row that is read whole and a heater's
    // (PlausibleSample, and dated up to the latest year) to Take, in file order, at most
    // HistoryCsvBatch at a time; counts the rest. Throws as the first pass does.
    THistoryCsvTally Read(const std::function<void(std::span<const THistoryData>)> &Take);

private:
    QIODevice &FFile;
    THistoryCsvRules FRules;
    QString FSerialNumber;
    std::optional<TDatePlaces> FOrder;   // the file's date order: none when no row has a date
};
