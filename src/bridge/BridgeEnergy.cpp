#include "bridge/BridgeEnergy.h"

#include "archive/Archive.h"
#include "bridge/ServedHeaters.h"
#include "history/EnergyReport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <stdexcept>

namespace {

// An hour of readings at the bridge's pace: an archive that answers later than that costs the
// oldest of them.
constexpr std::size_t MostWaiting = 3600;

// More energy than a heater makes in a thousand years: a record beyond it is no record of ours.
constexpr double MostLifetimeWh = 1e12;

}

std::int64_t HeaterDay(TDateTime At)
{
    return SplitDateTime(At).Day;
}

void TBridgeEnergy::Seed(const std::optional<TEnergyRecord> &Record)
{
    FSeeded = true;
    FDay.reset();
    FCounter = {};
    FEarlierWh = 0;
    if (Record) {
        FDay = Record->Day;
        FCounter = Record->Counter ? TDayEnergyCounter(*Record->Counter) : TDayEnergyCounter();
        FEarlierWh = Record->EarlierWh;
    }
    for (const TEnergyReading &reading : std::exchange(FWaiting, {}))
        Take(reading);
}

void TBridgeEnergy::Add(TDateTime At, std::int64_t Wh)
{
    if (FSeeded) {
        Take({At, Wh});
        return;
    }
    if (FWaiting.size() == MostWaiting)
        FWaiting.erase(FWaiting.begin());
    FWaiting.push_back({At, Wh});
}

// The heater's next date starts a counter of its own, and the day before adds to the energy of
// all days; so does a clock set back, so that this energy never falls.
void TBridgeEnergy::Take(const TEnergyReading &Reading)
{
    const std::int64_t day = HeaterDay(Reading.At);
    if (FDay != day) {
        FEarlierWh += FCounter.DayWh();
        FCounter = {};
        FDay = day;
    }
    FCounter.Add(Reading.At, Reading.Wh);
}

std::optional<std::int64_t> TBridgeEnergy::TodayWh() const
{
    if (!FSeeded || !FCounter.State())
        return std::nullopt;
    return FCounter.Reading();
}

std::optional<std::int64_t> TBridgeEnergy::LifetimeWh() const
{
    if (!FSeeded || !FCounter.State())
        return std::nullopt;
    return FEarlierWh + FCounter.DayWh();
}

std::optional<TEnergyRecord> TBridgeEnergy::Record() const
{
    if (!FSeeded || !FDay)
        return std::nullopt;
    return TEnergyRecord{*FDay, FCounter.State(), FEarlierWh};
}

// Today's counter goes on with the readings to come; every other day is over, as the report has it.
TEnergyRecord ArchivedEnergyRecord(const THistoryList &Sorted, std::int64_t Day)
{
    TDayEnergyCounter today;
    for (const THistoryData &sample : Sorted) {
        if (HeaterDay(sample.DT) == Day)
            today.Add(sample.DT, sample.Energy);
    }
    return {Day, today.State(), MakeEnergyReport(Sorted).TotalWh - today.DayWh()};
}

QByteArray EnergyRecordJson(const TEnergyRecord &Record)
{
    QJsonObject json{{QStringLiteral("day"), static_cast<qint64>(Record.Day)},
                     {QStringLiteral("earlier_wh"), static_cast<qint64>(Record.EarlierWh)}};
    if (Record.Counter) {
        json.insert(QStringLiteral("ended_wh"), static_cast<qint64>(Record.Counter->EndedWh));
        json.insert(QStringLiteral("run_time"), Record.Counter->Run.At);
        json.insert(QStringLiteral("run_wh"), static_cast<qint64>(Record.Counter->Run.Wh));
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

namespace {

// A whole number within 0 and Most, or none.
std::optional<std::int64_t> Whole(const QJsonObject &Json, const QString &Key, double Most)
{
    const QJsonValue value = Json.value(Key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number < 0 || number > Most || number != std::floor(number))
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::optional<TEnergyRecord> ParseEnergyRecord(const QByteArray &Text)
{
    const QJsonObject json = QJsonDocument::fromJson(Text).object();
    const std::optional<std::int64_t> day = Whole(json, QStringLiteral("day"), LastArchiveTime);
    const std::optional<std::int64_t> earlier = Whole(json, QStringLiteral("earlier_wh"), MostLifetimeWh);
    if (!day || !earlier)
        return std::nullopt;
    TEnergyRecord record{*day, std::nullopt, *earlier};
    if (!json.contains(QStringLiteral("run_wh")))
        return record;
    const std::optional<std::int64_t> ended = Whole(json, QStringLiteral("ended_wh"), MostLifetimeWh);
    const std::optional<std::int64_t> run = Whole(json, QStringLiteral("run_wh"), LargestEnergyWh);
    const QJsonValue runTime = json.value(QStringLiteral("run_time"));
    if (!ended || !run || !runTime.isDouble() || HeaterDay(runTime.toDouble()) != *day)
        return std::nullopt;
    record.Counter = TDayEnergyState{*ended, {runTime.toDouble(), *run}};
    return record;
}

}

QString EnergyRecordFile(const QString &SerialId)
{
    return QDir(BridgeStateFolder()).filePath(QStringLiteral("energy-%1.json").arg(SerialId));
}

std::optional<TEnergyRecord> ReadEnergyRecord(const QString &File)
{
    QFile file(File);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseEnergyRecord(file.read(4096));
}

void WriteEnergyRecord(const QString &File, const TEnergyRecord &Record)
{
    QSaveFile file(File);
    if (file.open(QIODevice::WriteOnly) && file.write(EnergyRecordJson(Record)) >= 0 && file.commit())
        return;
    throw std::runtime_error(QStringLiteral("Cannot keep the heater's energy in %1: %2").arg(File, file.errorString()).toStdString());
}
