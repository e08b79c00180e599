/*
 * Stores and reads a heater's samples through SQLite's own C interface, beneath the Qt connection
 * it is given. The constructor takes the raw sqlite3 handle out of the Qt driver and prepares four
 * statements once; they are kept for the table's life and finalized by TStatement. Insert binds
 * rows in batches of RowsPerInsert and then one at a time for the rest. Read and ReadEnergy share
 * Rows, which binds the serial and the time range, steps through the results and resets the
 * statement for its next use. The parameter order of InsertStatement must match Bind, and the
 * columns of the select statements must match SampleAt and the energy reader.
 */
#include "archive/SampleTable.h"

#include <QSqlDriver>

#include <sqlite3.h>

namespace {

// Rows per statement: fewer runs of SQLite's statement machine.
constexpr int RowsPerInsert = 50;

// The deleter of TStatement, so that a prepared statement is finalized when its owner goes, also
// when a later Prepare in the constructor throws.
struct TFinalize {
    void operator()(sqlite3_stmt *Statement) const { sqlite3_finalize(Statement); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TFinalize>;

// Builds a sample from the current result row, giving SampleOfColumns one reader for real columns
// and one for whole ones, each by column index.
THistoryData SampleAt(sqlite3_stmt *Select)
{
    return SampleOfColumns([&](int Column) { return sqlite3_column_double(Select, Column); },
                           [&](int Column) { return sqlite3_column_int(Select, Column); });
}

class TSqliteSampleTable : public TSampleTable {
public:
    // Members are initialized in declaration order, and FDatabase is declared before the
    // statements, so Prepare already sees the handle.
    explicit TSqliteSampleTable(const TSqlConnection &Connection)
        : FDatabase(Handle(Connection)), FInsertRows(Prepare(InsertStatement(RowsPerInsert))),
          FInsert(Prepare(InsertStatement(1))), FSelect(Prepare(SelectStatement())),
          FSelectEnergy(Prepare(EnergySelectStatement()))
    {
    }

    // With 120 rows: two batches of 50 (rows 0 to 99) go through FInsertRows, then the 20 rows
    // left go one by one through FInsert, and the new-row counts of all 22 steps are summed.
    std::size_t Insert(const QString &Serial, std::span<const TKeyedSample> Rows) override
    {
        // Converted once for every step, and bound with SQLITE_STATIC, so this array must live
        // until the last step is done.
        const QByteArray serial = Serial.toUtf8();
        std::size_t added = 0;
        std::size_t next = 0;
        for (; next + RowsPerInsert <= Rows.size(); next += RowsPerInsert)
            added += Step(FInsertRows.get(), serial, Rows.subspan(next, RowsPerInsert));
        for (; next < Rows.size(); ++next)
            added += Step(FInsert.get(), serial, Rows.subspan(next, 1));
        return added;
    }

    // Every column of each sample in the range, through SampleAt.
    THistoryList Read(const QString &Serial, qint64 From, qint64 To) override
    {
        return Rows(FSelect.get(), Serial, From, To, SampleAt);
    }

    // Only the time (column 0) and the energy (column 1) are read; the other fields of each sample
    // keep their defaults.
    THistoryList ReadEnergy(const QString &Serial, qint64 From, qint64 To) override
    {
        return Rows(FSelectEnergy.get(), Serial, From, To, [](sqlite3_stmt *Select) {
            THistoryData s;
            s.DT = sqlite3_column_double(Select, 0);
            s.Energy = sqlite3_column_int(Select, 1);
            return s;
        });
    }

private:
    // The list grows as the rows come: counting them first would read every row twice, and the
    // archive keeps no cheaper count of a heater's rows.
    template <class TSampleOfRow>
    THistoryList Rows(sqlite3_stmt *Select, const QString &Serial, qint64 From, qint64 To, TSampleOfRow SampleOfRow) const
    {
        const QByteArray serial = Serial.toUtf8();
        // SQLITE_STATIC: SQLite does not copy the text, which stays valid because serial lives
        // until the statement is reset below.
        sqlite3_bind_text(Select, 1, serial.constData(), static_cast<int>(serial.size()), SQLITE_STATIC);
        sqlite3_bind_int64(Select, 2, From);
        sqlite3_bind_int64(Select, 3, To);
        std::vector<THistoryData> samples;
        int stepped;
        while ((stepped = sqlite3_step(Select)) == SQLITE_ROW)
            samples.push_back(SampleOfRow(Select));
        // The message is taken while it still describes the failed step, before the reset, and is
        // thrown only when the stepping ended with anything other than SQLITE_DONE.
        const EArchiveReason failure = Failure();
        // Reset on both paths, so that the persistent statement can be bound and run again by the
        // next read.
        sqlite3_reset(Select);
        if (stepped != SQLITE_DONE)
            throw failure;
        return THistoryList(std::move(samples));
    }

    // The Qt driver hands its connection's handle over as a QVariant; its type name is checked
    // before the cast, so a handle of any other driver is refused with an archive error.
    static sqlite3 *Handle(const TSqlConnection &Connection)
    {
        const QVariant handle = Connection.Database().driver()->handle();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
            throw EArchiveReason(QStringLiteral("the Qt SQL driver gives no SQLite handle"));
        return *static_cast<sqlite3 *const *>(handle.constData());
    }

    TStatement Prepare(const QString &Statement) const
    {
        const QByteArray statement = Statement.toUtf8();
        sqlite3_stmt *prepared = nullptr;
        // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement is kept and reused many times.
        if (sqlite3_prepare_v3(FDatabase, statement.constData(), static_cast<int>(statement.size()), SQLITE_PREPARE_PERSISTENT,
                               &prepared, nullptr) != SQLITE_OK)
            throw Failure();
        return TStatement(prepared);
    }

    // Returns the rows that were new.
    std::size_t Step(sqlite3_stmt *Statement, const QByteArray &Serial, std::span<const TKeyedSample> Rows) const
    {
        // The position runs on across all rows: a batch of 50 rows binds 50 times 19 parameters in
        // one statement.
        int pos = 1;
        for (const TKeyedSample &row : Rows)
            Bind(Statement, pos, Serial, row);
        if (sqlite3_step(Statement) != SQLITE_DONE) {
            const EArchiveReason failure = Failure();
            sqlite3_reset(Statement);
            throw failure;
        }
        sqlite3_reset(Statement);
        // sqlite3_changes counts the rows changed by the last completed insert, which the reset
        // before it leaves as it was.
        return static_cast<std::size_t>(sqlite3_changes(FDatabase));
    }

    EArchiveReason Failure() const { return EArchiveReason(QString::fromUtf8(sqlite3_errmsg(FDatabase))); }

    // Binds 19 parameters per row in a fixed order: serial, key, time, the three voltages and
    // three currents, the three PWMs, TW, TB, Energy, Err, the three powers.
    static void Bind(sqlite3_stmt *Statement, int &pos, const QByteArray &Serial, const TKeyedSample &Row)
    {
        const THistoryData &s = *Row.Sample;
        const auto real = [&](double Value) { sqlite3_bind_double(Statement, pos++, Value); };
        const auto whole = [&](std::int32_t Value) { sqlite3_bind_int(Statement, pos++, Value); };
        sqlite3_bind_text(Statement, pos++, Serial.constData(), static_cast<int>(Serial.size()), SQLITE_STATIC);
        sqlite3_bind_int64(Statement, pos++, Row.Key);
        real(s.DT);
        for (const float value : {s.U1, s.U2, s.U3, s.I1, s.I2, s.I3})
            real(value);
        for (const std::int32_t value : {s.PWM1, s.PWM2, s.PWM3})
            whole(value);
        real(s.TW);
        real(s.TB);
        whole(s.Energy);
        whole(s.Err);
        for (const float value : {s.P1, s.P2, s.P3})
            real(value);
    }

    // The Qt connection's handle, not owned here: the connection must outlive this table.
    sqlite3 *FDatabase;
    TStatement FInsertRows;   // a whole batch of rows in one statement
    TStatement FInsert;       // the rows past the last whole batch
    TStatement FSelect;
    TStatement FSelectEnergy;
};

}

std::unique_ptr<TSampleTable> SqliteSampleTable(const TSqlConnection &Connection)
{
    return std::make_unique<TSqliteSampleTable>(Connection);
}
