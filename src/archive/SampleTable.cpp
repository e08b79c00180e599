/*
 * Derives the samples' keys, their writing order and the samples table's statements. TimeKey turns
 * a time stamp into wall-clock milliseconds from 1970, InTimeOrder keys the plausible samples and
 * sorts them by that key, and the statement builders write "?" placeholders in SampleColumns'
 * order, to be bound in that order.
 */
#include "archive/SampleTable.h"

#include <QStringList>

#include <algorithm>

const QString SampleColumns = QStringLiteral(
    "serial, time_ms, dt, u1, u2, u3, i1, i2, i3, pwm1, pwm2, pwm3, tw, tb, energy, err, p1, p2, p3");

namespace {

constexpr qint64 UnixEpochDay = 25569;
constexpr qint64 MSecsPerWholeDay = 86400000;

}

qint64 TimeKey(TDateTime DT)
{
    const TDayAndTime split = SplitDateTime(DT);
    // Example: one day after UnixEpochDay with MSecs 1000 gives 1 * 86400000 + 1000 = 86401000.
    return (split.Day - UnixEpochDay) * MSecsPerWholeDay + split.MSecs;
}

std::vector<TKeyedSample> InTimeOrder(std::span<const THistoryData> Samples)
{
    std::vector<TKeyedSample> keyed;
    keyed.reserve(Samples.size());
    for (const THistoryData &sample : Samples) {
        if (PlausibleSample(sample))
            keyed.push_back({TimeKey(sample.DT), &sample});
    }
    const auto byKey = [](const TKeyedSample &L, const TKeyedSample &R) { return L.Key < R.Key; };
    // Stable, so among equal keys the sample given first stays in front.
    std::stable_sort(keyed.begin(), keyed.end(), byKey);
    const auto sameKey = [](const TKeyedSample &L, const TKeyedSample &R) { return L.Key == R.Key; };
    // std::unique keeps the first entry of each run of equal keys, so the first given wins.
    keyed.erase(std::unique(keyed.begin(), keyed.end(), sameKey), keyed.end());
    return keyed;
}

QString InsertStatement(int Rows)
{
    const QString row = QLatin1Char('(') + QStringList(SampleColumnCount, QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
    // Rows 2 gives "VALUES (?,...,?),(?,...,?)", each row with 19 "?".
    return QStringLiteral("INSERT INTO samples (%1) VALUES %2 ON CONFLICT DO NOTHING")
        .arg(SampleColumns, QStringList(Rows, row).join(QLatin1Char(',')));
}

namespace {

QString SelectOf(const QString &Columns)
{
    return QStringLiteral("SELECT %1 FROM samples WHERE serial = ? AND time_ms BETWEEN ? AND ? ORDER BY time_ms").arg(Columns);
}

}

QString SelectStatement()
{
    // Serial and time_ms are bound, so they are left out; the rest starts with dt, as
    // SampleOfColumns reads it.
    return SelectOf(QString(SampleColumns).remove(QStringLiteral("serial, time_ms, ")));
}

QString EnergySelectStatement()
{
    return SelectOf(QStringLiteral("dt, energy"));
}
