#pragma once

// The energy the bridge publishes for Home Assistant's statistics, which take every fall of a
// total_increasing sensor as a new cycle of the meter and count the new value on top: the day's
// counter by the day's rule (TDayEnergyCounter), and the heater's energy of all days, which only
// grows. Both go on across the bridge's restarts from what it kept (its record of the heater in
// the state folder) or, without a record, from the archive; until one of them answers, the
// bridge vouches for no energy.

#include "history/DayEnergy.h"
#include "history/HistoryData.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct TEnergyRecord {
    std::int64_t Day = 0;         // the heater's date of the counter (whole days of its clock)
    std::optional<TDayEnergyState> Counter;   // none before the day's first reading
    std::int64_t EarlierWh = 0;   // the energy of the heater's other days

    bool operator==(const TEnergyRecord &) const = default;
};

// The heater's date of a time stamp of its clock.
std::int64_t HeaterDay(TDateTime At);

class TBridgeEnergy {
public:
    // Until then readings wait; none: nothing is known before the readings.
    void Seed(const std::optional<TEnergyRecord> &Record);
    bool Seeded() const { return FSeeded; }
    void Add(TDateTime At, std::int64_t Wh);
    // The day's counter as Home Assistant may take it; none before the seed and the first reading.
    std::optional<std::int64_t> TodayWh() const;
    // The energy of all days; none as TodayWh.
    std::optional<std::int64_t> LifetimeWh() const;
    // What goes on after a restart; none as TodayWh.
    std::optional<TEnergyRecord> Record() const;

private:
    void Take(const TEnergyReading &Reading);

    bool FSeeded = false;
    std::optional<std::int64_t> FDay;
    TDayEnergyCounter FCounter;
    std::int64_t FEarlierWh = 0;
    std::vector<TEnergyReading> FWaiting;   // the readings before the seed
};

// The record of a heater's samples (sorted by time) for its date Day: the day's counter over the
// samples of that day, and the energy of every other day.
TEnergyRecord ArchivedEnergyRecord(const THistoryList &Sorted, std::int64_t Day);

// Where the bridge keeps its record of the heater SerialId: in its state folder.
QString EnergyRecordFile(const QString &SerialId);
// The record kept in File as JSON; none when there is none or it is damaged.
std::optional<TEnergyRecord> ReadEnergyRecord(const QString &File);
// Replaces the record in File at once; throws std::runtime_error when it cannot be written.
void WriteEnergyRecord(const QString &File, const TEnergyRecord &Record);
QByteArray EnergyRecordJson(const TEnergyRecord &Record);
