/*
 * Runs each archive call through Step, which turns an EArchiveReason into an EArchiveError naming
 * the action and location, and afterwards tells the connection it is settled. Writes run inside a
 * TWriteTransaction opened with the dialect's BeginWrite, so a failure before Commit leaves
 * nothing. Reads clamp their time stamps to the archive's range, turn them into keys and leave the
 * rows to the samples table.
 */
#include "archive/SqlArchive.h"

#include <algorithm>

TSqlArchive::TSqlArchive(std::unique_ptr<TSqlConnection> Connection, std::unique_ptr<TSampleTable> Table, QString Location,
                         TSqlDialect Dialect)
    : FConnection(std::move(Connection)), FTable(std::move(Table)), FLocation(std::move(Location)), FDialect(std::move(Dialect))
{
}

TSqlArchive::~TSqlArchive()
{
    // Runs before FTable and FConnection are destroyed, so a server's session ends before the
    // table's prepared statements are freed.
    FConnection->EndServerSession();
}

std::size_t TSqlArchive::Store(const QString &Serial, std::span<const THistoryData> Samples)
{
    // Nothing to write: no transaction is begun and the connection is not touched.
    if (Samples.empty())
        return 0;
    return Step(QStringLiteral("store samples in"), [&] {
        const std::vector<TKeyedSample> rows = InTimeOrder(Samples);
        TWriteTransaction transaction(*FConnection, FDialect.BeginWrite);
        const std::size_t added = FTable->Insert(Serial, rows);
        // If Insert throws, Commit is skipped and the transaction's destructor rolls back before
        // ArchiveStep adds the action and location.
        transaction.Commit();
        return added;
    });
}

void TSqlArchive::Erase(const QString &Serial)
{
    Step(QStringLiteral("erase samples in"), [&] {
        TWriteTransaction transaction(*FConnection, FDialect.BeginWrite);
        QSqlQuery erase = FConnection->Prepare(QStringLiteral("DELETE FROM samples WHERE serial = ?"));
        erase.bindValue(0, Serial);
        FConnection->Exec(erase);
        transaction.Commit();
    });
}

namespace {

qint64 HeldKey(TDateTime DT)
{
    // A time stamp outside the archive's range becomes the key of its nearer end.
    return TimeKey(std::clamp(DT, FirstArchiveTime, LastArchiveTime));
}

}

THistoryList TSqlArchive::Samples(const QString &Serial, TDateTime From, TDateTime To)
{
    return Step(QStringLiteral("read"), [&] { return FTable->Read(Serial, HeldKey(From), HeldKey(To)); });
}

THistoryList TSqlArchive::EnergySamples(const QString &Serial, TDateTime From, TDateTime To)
{
    return Step(QStringLiteral("read"),
                       [&] { return FTable->ReadEnergy(Serial, HeldKey(From), HeldKey(To)); });
}

std::optional<TSampleSpan> TSqlArchive::SampleSpan(const QString &Serial)
{
    return Step(QStringLiteral("read"), [&]() -> std::optional<TSampleSpan> {
        const auto end = [&](const QString &Order) -> std::optional<TDateTime> {
            QSqlQuery query = FConnection->Prepare(
                QStringLiteral("SELECT dt FROM samples WHERE serial = ? ORDER BY time_ms %1 LIMIT 1").arg(Order));
            query.bindValue(0, Serial);
            FConnection->Exec(query);
            // No row means the heater has no samples; CheckRowsRead tells that apart from rows
            // that stopped on a failure.
            const std::optional<TDateTime> dt = query.next() ? std::optional(query.value(0).toDouble()) : std::nullopt;
            FConnection->CheckRowsRead(query);
            return dt;
        };
        const std::optional<TDateTime> first = end(QStringLiteral("ASC"));
        const std::optional<TDateTime> last = end(QStringLiteral("DESC"));
        // Either end missing gives no span.
        if (!first || !last)
            return std::nullopt;
        return TSampleSpan{*first, *last};
    });
}

QStringList TSqlArchive::Serials()
{
    // From one serial number to the next along the samples' key: a look into the tree per
    // heater rather than a pass over all their samples.
    return Step(QStringLiteral("read"), [&] {
        QSqlQuery first = FConnection->Exec(QStringLiteral("SELECT min(serial) FROM samples"));
        // On an empty table min() yields NULL, the loop never runs and the list is empty.
        QVariant serial = first.next() ? first.value(0) : QVariant();
        FConnection->CheckRowsRead(first);
        QSqlQuery next = FConnection->Prepare(QStringLiteral("SELECT serial FROM samples WHERE serial > ? ORDER BY serial LIMIT 1"));
        QStringList serials;
        while (!serial.isNull()) {
            // A damaged key may lead back to a serial number passed before, and round for ever.
            if (serials.contains(serial.toString()))
                throw EArchiveReason(QStringLiteral("it is damaged: its key of serial numbers runs in a circle"));
            serials.append(serial.toString());
            next.bindValue(0, serial);
            FConnection->Exec(next);
            serial = next.next() ? next.value(0) : QVariant();
            FConnection->CheckRowsRead(next);
        }
        // The walk follows the database's own ordering of serials; sorting gives QString's order.
        serials.sort();
        return serials;
    });
}
