#pragma once

// One Qt SQL connection under a name of its own, removed with this object, and the archive's
// statements run on it, each failure raised with the database's reason.

#include "archive/Archive.h"
#include "archive/SqlMessages.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

// Why a step failed, in the database's words or the archive's own; ArchiveStep names the
// operation and the archive around it.
class EArchiveReason : public std::runtime_error {
public:
    explicit EArchiveReason(const QString &Reason) : std::runtime_error(Reason.toStdString()) {}
};

// The database's reason for a failed statement, on one line.
EArchiveReason SqlReason(const QSqlError &Error);
// Why a call failed that the program's end cancelled.
QString CancelledReason();

// Runs Step; a failure in it raises EArchiveError "Cannot <Action> the archive <Location>: <reason>".
template <typename TStep>
auto ArchiveStep(const QString &Action, const QString &Location, TStep Step) -> decltype(Step())
{
    try {
        return Step();
    } catch (const EArchiveReason &Reason) {
        throw EArchiveError(QStringLiteral("Cannot %1 the archive %2: %3")
                                .arg(Action, Location, QString::fromStdString(Reason.what()))
                                .toStdString());
    }
}

// A database server can stop answering and still hold the connection open (a frozen process, a
// machine that hangs): libpq would wait for it for ever. The watch shuts the connection's socket
// down once a statement has run longer than its bound, or runs when Cancel is cancelled, so that
// the call waiting on it fails.
class TStallWatch {
public:
    TStallWatch(int Socket, std::chrono::milliseconds Bound, std::shared_ptr<const TArchiveCancel> Cancel);
    ~TStallWatch();
    TStallWatch(const TStallWatch &) = delete;
    TStallWatch &operator=(const TStallWatch &) = delete;

    // A statement starts now: it has the bound from here.
    void Begin();
    // No statement runs.
    void End();
    // The socket was shut down because the server did not answer in time, or the call was cancelled.
    bool Fired() const { return FFired; }
    bool Cancelled() const { return FCancel && FCancel->Cancelled(); }
    std::chrono::milliseconds Bound() const { return FBound; }

private:
    void Run();

    int FSocket;
    std::chrono::milliseconds FBound;
    std::shared_ptr<const TArchiveCancel> FCancel;
    std::atomic<std::chrono::steady_clock::rep> FDeadline{0};   // 0 while no statement runs
    std::atomic<bool> FFired{false};
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStopping = false;
    std::thread FThread;
};

class TSqlConnection {
public:
    // Whether the open connection has ended for good: the server went away, or the watch shut it.
    using TLost = std::function<bool(const QSqlDatabase &Database)>;

    // Archive (its ArchiveName) and Secrets: what the SQL module's messages about it are said with
    // and without (SqlMessageLine).
    TSqlConnection(const QString &Driver, const QString &Archive, const QStringList &Secrets);
    ~TSqlConnection();
    TSqlConnection(const TSqlConnection &) = delete;
    TSqlConnection &operator=(const TSqlConnection &) = delete;

    QSqlDatabase Database() const;
    // Opens the database as set up on Database().
    void Open() const;
    // A statement prepared for repeated runs.
    QSqlQuery Prepare(const QString &Statement) const;
    // Runs a statement without parameters.
    QSqlQuery Exec(const QString &Statement) const;
    // Runs a prepared statement with the values bound.
    void Exec(QSqlQuery &Query) const;
    // Raises when the rows of a query stopped on a failure rather than at their end.
    void CheckRowsRead(const QSqlQuery &Query) const;
    // Runs calls of the database's own library on the open connection, watched as a statement is;
    // Call raises EArchiveReason with the library's reason, which gives way to the watch's where
    // the watch ended the call.
    template <class TCall>
    auto Direct(TCall Call) const -> decltype(Call())
    {
        Begin();
        try {
            return Call();
        } catch (const EArchiveReason &Own) {
            throw Reason(Own);
        }
    }
    // From now on no statement may run longer than Bound on the open connection's Socket, nor go
    // on once Cancel (when given) is cancelled, and a connection that Lost finds ended is let go.
    void Watch(int Socket, std::chrono::milliseconds Bound, TLost Lost, std::shared_ptr<const TArchiveCancel> Cancel);
    // Lets the connection go when it has ended. Qt's driver would otherwise free each statement
    // prepared on it through the dead connection, in vain, and say so on stderr; the statements
    // ended with the connection anyway. After it no statement runs.
    void LetGoIfLost() const;
    // Ends the session of a watched connection, a server's, at once: its prepared statements end
    // with it, rather than each through a server that may have gone or stopped answering. An
    // SQLite connection, whose statements must end before it, is left as it is.
    void EndServerSession() const;
    // The archive's call is over: until the next statement nothing is waited for.
    void Settled() const;

private:
    void Begin() const;
    void LetGo() const;
    // The database's reason, or the watch's when it ended the statement.
    EArchiveReason Reason(const QSqlError &Error) const { return Reason(SqlReason(Error)); }
    EArchiveReason Reason(const EArchiveReason &Own) const;

    // The first to come and the last to go: Qt's SQL module speaks as the connection is made and removed.
    TSqlMessageSource FMessageSource;
    QString FDriver;
    QString FName;
    // Mutable: a failure in any statement may find the connection lost and let it go.
    mutable std::unique_ptr<TStallWatch> FWatch;
    mutable TLost FLost;
};

// A write transaction, rolled back unless committed: a failure half-way leaves nothing of it.
class TWriteTransaction {
public:
    TWriteTransaction(const TSqlConnection &Connection, const QString &Begin);
    ~TWriteTransaction();
    TWriteTransaction(const TWriteTransaction &) = delete;
    TWriteTransaction &operator=(const TWriteTransaction &) = delete;
    void Commit();

private:
    const TSqlConnection &FConnection;
    bool FOpen = true;
};
