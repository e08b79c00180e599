#include "archive/PostgresSampleTable.h"

#include <QSqlDriver>

#include <charconv>
#include <memory>

namespace {

using TResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The rows a Store brings, on their way into samples; each session has its own.
const QByteArray MakeIncoming =
    "CREATE TEMPORARY TABLE IF NOT EXISTS incoming (LIKE samples INCLUDING DEFAULTS) ON COMMIT DELETE ROWS";
// Made when first used: SampleColumns may not be made yet while the program's statics are.
QByteArray CopyInto(const char *Table)
{
    return "COPY " + QByteArray(Table) + " (" + SampleColumns.toLatin1() + ") FROM STDIN";
}

// In the order of the key that every writer keeps.
QByteArray TakeIncoming()
{
    return "INSERT INTO samples (" + SampleColumns.toLatin1() + ") SELECT " + SampleColumns.toLatin1() +
           " FROM incoming ORDER BY time_ms ON CONFLICT DO NOTHING";
}

// PostgreSQL's code for a row whose key the table holds already.
const QByteArray UniqueViolation = "23505";
// What a COPY sends at a time.
constexpr qsizetype CopyChunkBytes = 1 << 20;

THistoryData SampleAt(const QSqlQuery &Query)
{
    return SampleOfColumns([&](int Column) { return Query.value(Column).toDouble(); },
                           [&](int Column) { return Query.value(Column).toInt(); });
}

// libpq's reason, on one line.
EArchiveReason PqReason(PGconn *Connection)
{
    return EArchiveReason(QString::fromUtf8(PQerrorMessage(Connection)).simplified());
}

TResult Expect(PGconn *Connection, PGresult *Result, ExecStatusType Status)
{
    TResult result(Result, &PQclear);
    if (PQresultStatus(Result) != Status)
        throw PqReason(Connection);
    return result;
}

void Exec(PGconn *Connection, const char *Statement)
{
    Expect(Connection, PQexec(Connection, Statement), PGRES_COMMAND_OK);
}

template <class TNumber>
void AppendNumber(QByteArray &Text, TNumber Value)
{
    char digits[32];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, Value);
    Text.append(digits, end.ptr - digits);
}

// A value of COPY's text form: a backslash, a tab or a line break would be taken as its syntax.
void AppendText(QByteArray &Text, const QByteArray &Value)
{
    for (const char c : Value) {
        switch (c) {
        case '\\': Text.append("\\\\"); break;
        case '\t': Text.append("\\t"); break;
        case '\n': Text.append("\\n"); break;
        case '\r': Text.append("\\r"); break;
        default: Text.append(c);
        }
    }
}

// A row of COPY's text form, its columns in SampleColumns' order. The shortest text that reads
// back as the same double keeps every value bit for bit.
void AppendRow(QByteArray &Text, const QByteArray &Serial, const TKeyedSample &Row)
{
    const THistoryData &s = *Row.Sample;
    AppendText(Text, Serial);
    const auto column = [&](auto Value) {
        Text.append('\t');
        AppendNumber(Text, Value);
    };
    column(Row.Key);
    column(static_cast<double>(s.DT));
    for (const float value : {s.U1, s.U2, s.U3, s.I1, s.I2, s.I3})
        column(static_cast<double>(value));
    for (const std::int32_t value : {s.PWM1, s.PWM2, s.PWM3})
        column(value);
    column(static_cast<double>(s.TW));
    column(static_cast<double>(s.TB));
    column(s.Energy);
    column(s.Err);
    for (const float value : {s.P1, s.P2, s.P3})
        column(static_cast<double>(value));
    Text.append('\n');
}

class TPostgresSampleTable : public TSampleTable {
public:
    explicit TPostgresSampleTable(const TSqlConnection &Connection)
        : FConnection(Connection), FCopySamples(CopyInto("samples")), FCopyIncoming(CopyInto("incoming")), FTake(TakeIncoming()),
          FSelect(Connection.Prepare(SelectStatement())), FSelectEnergy(Connection.Prepare(EnergySelectStatement()))
    {
        FSelect.setForwardOnly(true);
        FSelectEnergy.setForwardOnly(true);
    }

    // Samples of a span the archive holds none of yet (an import, a new heater's, live readings)
    // go straight into samples; where it holds one, or another writer stores one meanwhile, they
    // take the longer way through incoming, which leaves out what is there. Rows are in the
    // order of their keys.
    std::size_t Insert(const QString &Serial, std::span<const TKeyedSample> Rows) override
    {
        if (Rows.empty())
            return 0;
        return FConnection.Direct([&] {
            PGconn *const connection = Handle();
            const QByteArray serial = Serial.toUtf8();
            if (!HoldsAny(connection, serial, Rows.front().Key, Rows.back().Key)) {
                Exec(connection, "SAVEPOINT straight");
                if (Copy(connection, FCopySamples, serial, Rows)) {
                    Exec(connection, "RELEASE SAVEPOINT straight");
                    return Rows.size();
                }
                Exec(connection, "ROLLBACK TO SAVEPOINT straight");
                Exec(connection, "RELEASE SAVEPOINT straight");
            }
            Exec(connection, MakeIncoming.constData());
            if (!Copy(connection, FCopyIncoming, serial, Rows))
                throw PqReason(connection);
            const TResult taken = Expect(connection, PQexec(connection, FTake.constData()), PGRES_COMMAND_OK);
            Exec(connection, "TRUNCATE incoming");
            return static_cast<std::size_t>(QByteArray(PQcmdTuples(taken.get())).toULongLong());
        });
    }

    THistoryList Read(const QString &Serial, qint64 From, qint64 To) override
    {
        return Rows(FSelect, Serial, From, To, SampleAt);
    }

    THistoryList ReadEnergy(const QString &Serial, qint64 From, qint64 To) override
    {
        return Rows(FSelectEnergy, Serial, From, To, [](const QSqlQuery &Query) {
            THistoryData s;
            s.DT = Query.value(0).toDouble();
            s.Energy = Query.value(1).toInt();
            return s;
        });
    }

private:
    PGconn *Handle() const
    {
        PGconn *const connection = PostgresHandle(FConnection.Database());
        if (connection == nullptr)
            throw EArchiveReason(QStringLiteral("the connection to the server has ended"));
        return connection;
    }

    // Whether the heater has a sample from the key From to To.
    static bool HoldsAny(PGconn *Connection, const QByteArray &Serial, qint64 From, qint64 To)
    {
        const QByteArray from = QByteArray::number(From);
        const QByteArray to = QByteArray::number(To);
        const char *const values[] = {Serial.constData(), from.constData(), to.constData()};
        const TResult held = Expect(Connection,
                                    PQexecParams(Connection, "SELECT 1 FROM samples WHERE serial = $1 AND time_ms BETWEEN $2 AND $3 LIMIT 1", 3,
                                                 nullptr, values, nullptr, nullptr, 0),
                                    PGRES_TUPLES_OK);
        return PQntuples(held.get()) > 0;
    }

    // False when a row's key is in the table already.
    static bool Copy(PGconn *Connection, const QByteArray &Copy, const QByteArray &Serial, std::span<const TKeyedSample> Rows)
    {
        Expect(Connection, PQexec(Connection, Copy.constData()), PGRES_COPY_IN);
        QByteArray text;
        text.reserve(CopyChunkBytes + 1024);
        const auto send = [&] {
            if (PQputCopyData(Connection, text.constData(), static_cast<int>(text.size())) != 1)
                throw PqReason(Connection);
            text.clear();
        };
        for (const TKeyedSample &row : Rows) {
            AppendRow(text, Serial, row);
            if (text.size() >= CopyChunkBytes)
                send();
        }
        if (!text.isEmpty())
            send();
        if (PQputCopyEnd(Connection, nullptr) != 1)
            throw PqReason(Connection);
        const TResult copied(PQgetResult(Connection), &PQclear);
        // The results after the COPY's own, up to the end, are read whatever it was.
        while (PGresult *more = PQgetResult(Connection))
            PQclear(more);
        if (PQresultStatus(copied.get()) == PGRES_COMMAND_OK)
            return true;
        if (UniqueViolation == PQresultErrorField(copied.get(), PG_DIAG_SQLSTATE))
            return false;
        throw PqReason(Connection);
    }

    template <class TSampleOfRow>
    THistoryList Rows(QSqlQuery &Select, const QString &Serial, qint64 From, qint64 To, TSampleOfRow SampleOfRow)
    {
        Select.bindValue(0, Serial);
        Select.bindValue(1, From);
        Select.bindValue(2, To);
        FConnection.Exec(Select);
        THistoryList samples;
        while (Select.next())
            samples.Add(SampleOfRow(Select));
        FConnection.CheckRowsRead(Select);
        Select.finish();
        return samples;
    }

    const TSqlConnection &FConnection;
    const QByteArray FCopySamples;
    const QByteArray FCopyIncoming;
    const QByteArray FTake;
    QSqlQuery FSelect;
    QSqlQuery FSelectEnergy;
};

}

PGconn *PostgresHandle(const QSqlDatabase &Database)
{
    // The driver names the type as the compiler spells it: PGconn is libpq's name for pg_conn.
    const QVariant handle = Database.isValid() ? Database.driver()->handle() : QVariant();
    if (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0)
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

std::unique_ptr<TSampleTable> PostgresSampleTable(const TSqlConnection &Connection)
{
    return std::make_unique<TPostgresSampleTable>(Connection);
}
