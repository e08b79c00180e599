#include "archive/SqlArchive.h"
#include "core/FileErrors.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QThread>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

namespace {

const TSqlDialect Sqlite{
    // Takes the write lock at once: a writer waits for another at the start, never half-way.
    QStringLiteral("BEGIN IMMEDIATE"),
    QString(),
    QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
    // The samples in one tree by their key: no second tree to keep for the primary key.
    QStringLiteral("WITHOUT ROWID"),
};

// How long a write waits for another program's to end before the archive counts as locked;
// short, since the window waits with it.
constexpr int BusyTimeoutMs = 1000;
constexpr int RetryMs = 10;
const char *const SqliteBusy = "5";   // SQLITE_BUSY, as Qt gives SQLite's error codes

// SQLite would report either only as a file it cannot open.
void RequireFolder(const QFileInfo &File)
{
    const QFileInfo folder(File.absolutePath());
    if (!folder.isDir())
        throw EArchiveReason(QStringLiteral("the folder %1 does not exist").arg(folder.filePath()));
    if (!File.exists() && !folder.isWritable())
        throw EArchiveReason(QStringLiteral("it cannot be made in the folder %1, which is read-only").arg(folder.filePath()));
}

// How SQLite is to open a file: its name for the driver and the driver's options.
struct TSqliteOpening {
    QString Name;
    QString Options;
};

bool Writable(const QString &Path)
{
    // As the process's effective rights stand, not its real user's.
    return ::faccessat(AT_FDCWD, QFile::encodeName(Path).constData(), W_OK, AT_EACCESS) == 0;
}

// An archive that is only read is left as it was found, with nothing beside it. Where this
// program may write the file and its folder, it is opened as any other connection, which reads
// alone: the last connection to close takes its write-ahead log and shared memory away, as SQLite
// does. Elsewhere (a read-only mount, another user's file) SQLite's read-only connection would
// need to make those files, or leave them: it opens one only where a writer's log is there to be
// read, and otherwise reads the file as one that nobody changes, which makes nothing.
TSqliteOpening ReadOpening(const QString &Location)
{
    const QFileInfo file(Location);
    if (Writable(Location) && Writable(file.absolutePath()))
        return {Location, QString()};
    if (QFileInfo::exists(Location + QStringLiteral("-wal")))
        return {Location, QStringLiteral(";QSQLITE_OPEN_READONLY")};
    return {QUrl::fromLocalFile(Location).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1"),
            QStringLiteral(";QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI")};
}

// False while another connection holds the lock that the switch takes.
bool SwitchedToWal(const TSqlConnection &Connection)
{
    QSqlQuery mode(Connection.Database());
    if (!mode.exec(QStringLiteral("PRAGMA journal_mode = WAL"))) {
        if (mode.lastError().nativeErrorCode() == QLatin1String(SqliteBusy))
            return false;
        throw SqlReason(mode.lastError());
    }
    if (!mode.next() || mode.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
        throw EArchiveReason(QStringLiteral("it cannot be switched to write-ahead logging"));
    return true;
}

// SQLite does not wait for that lock as it does for others: while another program makes the same
// new archive, the switch is tried again until the busy time is over.
void SwitchToWal(const TSqlConnection &Connection)
{
    QElapsedTimer waited;
    waited.start();
    while (!SwitchedToWal(Connection)) {
        if (waited.elapsed() >= BusyTimeoutMs)
            throw EArchiveReason(QStringLiteral("database is locked"));
        QThread::msleep(RetryMs);
    }
}

}

std::unique_ptr<TArchive> OpenSqliteArchive(const QString &FileName, TArchiveUse Use)
{
    const QFileInfo file(FileName);
    const QString location = file.absoluteFilePath();
    return ArchiveStep(QStringLiteral("open"), location, [&]() -> std::unique_ptr<TArchive> {
        RequireFolder(file);
        // A FIFO or a device would hold SQLite up, or be written over.
        const TFileState state = FileState(location);
        if (state.Kind == TFileKind::Special || state.Kind == TFileKind::Unreachable)
            throw EArchiveReason(state.Reason);
        if (Use == TArchiveUse::Read && state.Kind == TFileKind::Missing)
            throw EArchiveReason(QStringLiteral("it holds no samples yet: ") + state.Reason);
        auto connection = std::make_unique<TSqlConnection>(QStringLiteral("QSQLITE"), location, QStringList());
        {
            QSqlDatabase database = connection->Database();
            const TSqliteOpening opening = Use == TArchiveUse::Read ? ReadOpening(location) : TSqliteOpening{location, QString()};
            database.setDatabaseName(opening.Name);
            database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs) + opening.Options);
        }
        connection->Open();
        if (Use == TArchiveUse::Read) {
            connection->Exec(QStringLiteral("PRAGMA query_only = 1"));
            RequireCurrentSchema(*connection, Sqlite);
            auto table = SqliteSampleTable(*connection);
            return std::make_unique<TSqlArchive>(std::move(connection), std::move(table), location, Sqlite);
        }
        // Each commit is on the disk before Store returns: a pulled plug loses no stored page.
        connection->Exec(QStringLiteral("PRAGMA synchronous = FULL"));
        // Read before anything is written: a newer archive is left untouched.
        SchemaVersion(*connection, Sqlite);
        SwitchToWal(*connection);
        UpgradeSchema(*connection, Sqlite);
        auto table = SqliteSampleTable(*connection);
        return std::make_unique<TSqlArchive>(std::move(connection), std::move(table), location, Sqlite);
    });
}
