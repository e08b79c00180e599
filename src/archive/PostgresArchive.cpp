#include "archive/PostgresSampleTable.h"
#include "archive/PostgresUrl.h"
#include "archive/SqlArchive.h"

#include <QRegularExpression>

namespace {

const TSqlDialect Postgres{
    QStringLiteral("BEGIN"),
    // One schema change at a time among all programs writing to the database; the number is the
    // archive's own.
    QStringLiteral("SELECT pg_advisory_xact_lock(7302198117)"),
    QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = ?"),
    QString(),
};

// Every statement of the archive reads along the key of serial number and time: where one heater's
// span is a large part of the table, the server's planner would scan every other heater's samples
// with it, so that a read of one heater grows with the fleet. JIT compiling costs these statements
// more than it could ever save them, and a notice (the writer's table of incoming rows that is
// there already) is no news for the journal.
const QString SessionSettings = QStringLiteral("-c enable_seqscan=off -c jit=off -c client_min_messages=warning -c statement_timeout=%1");

// A server that does not answer holds the program up no longer than this at connection, and a
// statement that waits for another program's lock no longer than the statement timeout. A server
// that has stopped answering altogether cannot end a statement itself: after a little longer than
// its own timeout the statement is ended here.
constexpr int ConnectTimeoutSeconds = 3;
constexpr int StatementTimeoutMs = 5000;
constexpr std::chrono::milliseconds StalledAfter{StatementTimeoutMs + 2000};

// A connection parameter's value as libpq reads it: in quotes, with quotes and backslashes escaped.
QString QuotedValue(const QString &Value)
{
    QString escaped = Value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// The URL's query as libpq's connection parameters (sslmode=require and the like), after the
// archive's own settings, which the URL may set otherwise. Qt's driver takes them separated by
// ";", which a value therefore cannot hold.
QString ConnectOptions(const TPostgresUrl &Url)
{
    static const QRegularExpression name(QStringLiteral("^[a-z_]+$"));
    QStringList options{QStringLiteral("connect_timeout=%1").arg(ConnectTimeoutSeconds),
                        QStringLiteral("options=%1").arg(QuotedValue(SessionSettings.arg(StatementTimeoutMs)))};
    for (const auto &[key, value] : Url.Parameters) {
        if (!name.match(key).hasMatch())
            throw EArchiveReason(QStringLiteral("the URL's parameter \"%1\" is none of PostgreSQL's").arg(key));
        if (value.contains(QLatin1Char(';')))
            throw EArchiveReason(QStringLiteral("the URL's parameter %1 holds a \";\", which cannot be passed on").arg(key));
        if (key == QLatin1String("options") && !value.isEmpty())
            options[1] = QStringLiteral("options=%1").arg(QuotedValue(SessionSettings.arg(StatementTimeoutMs) + QLatin1Char(' ') + value));
        else
            options.append(key + QLatin1Char('=') + QuotedValue(value));
    }
    return options.join(QLatin1Char(';'));
}

void SetUp(QSqlDatabase Database, const TPostgresUrl &Url)
{
    if (Url.Database.isEmpty())
        throw EArchiveReason(QStringLiteral("the URL names no database: postgresql://user@host:port/database"));
    Database.setDatabaseName(Url.Database);
    Database.setHostName(Url.Host);
    Database.setPort(Url.Port);
    Database.setUserName(Url.User);
    Database.setPassword(Url.Password);
    Database.setConnectOptions(ConnectOptions(Url));
}

int ConnectionSocket(const QSqlDatabase &Database)
{
    PGconn *const handle = PostgresHandle(Database);
    if (handle == nullptr)
        throw EArchiveReason(QStringLiteral("Qt's PostgreSQL driver gives no connection handle"));
    const int socket = PQsocket(handle);
    if (socket < 0)
        throw EArchiveReason(QStringLiteral("the connection has no socket"));
    return socket;
}

}

std::unique_ptr<TArchive> OpenPostgresArchive(const QString &Location, TArchiveUse Use, std::shared_ptr<const TArchiveCancel> Cancel)
{
    const QString name = ArchiveName(Location);
    return ArchiveStep(QStringLiteral("open"), name, [&]() -> std::unique_ptr<TArchive> {
        const TPostgresUrl url = ParsePostgresUrl(Location);
        // A connection being made cannot be ended: none is begun once the program ends.
        if (Cancel && Cancel->Cancelled())
            throw EArchiveReason(CancelledReason());
        auto connection = std::make_unique<TSqlConnection>(QStringLiteral("QPSQL"), name, PostgresSecrets(url));
        SetUp(connection->Database(), url);
        connection->Open();
        connection->Watch(
            ConnectionSocket(connection->Database()), StalledAfter,
            [](const QSqlDatabase &Database) {
                PGconn *const handle = PostgresHandle(Database);
                return handle == nullptr || PQstatus(handle) == CONNECTION_BAD;
            },
            std::move(Cancel));
        if (Use == TArchiveUse::Write)
            UpgradeSchema(*connection, Postgres);
        else
            RequireCurrentSchema(*connection, Postgres);
        auto table = PostgresSampleTable(*connection);
        connection->Settled();
        return std::make_unique<TSqlArchive>(std::move(connection), std::move(table), name, Postgres);
    });
}
