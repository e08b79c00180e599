#include "archive/SqlConnection.h"

#include <QSqlError>

#include <sys/socket.h>

#include <utility>

EArchiveReason SqlReason(const QSqlError &Error)
{
    const QString text = Error.databaseText().isEmpty() ? Error.text() : Error.databaseText();
    // One line for the log: libpq breaks its messages over several.
    return EArchiveReason(text.simplified());
}

QString CancelledReason()
{
    return QStringLiteral("the program ended before the database answered");
}

TStallWatch::TStallWatch(int Socket, std::chrono::milliseconds Bound, std::shared_ptr<const TArchiveCancel> Cancel)
    : FSocket(Socket), FBound(Bound), FCancel(std::move(Cancel)), FThread([this] { Run(); })
{
}

TStallWatch::~TStallWatch()
{
    {
        const std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FWake.notify_one();
    FThread.join();
}

void TStallWatch::Begin()
{
    FDeadline = (std::chrono::steady_clock::now() + FBound).time_since_epoch().count();
}

void TStallWatch::End()
{
    FDeadline = 0;
}

// Looks a few times a second: a statement's start costs one store, not a wake-up of this thread.
void TStallWatch::Run()
{
    constexpr std::chrono::milliseconds Look{100};
    std::unique_lock lock(FMutex);
    while (!FWake.wait_for(lock, Look, [this] { return FStopping; })) {
        const auto deadline = FDeadline.load();
        if (deadline != 0 && (std::chrono::steady_clock::now().time_since_epoch().count() > deadline || Cancelled())) {
            FFired = true;
            FDeadline = 0;
            ::shutdown(FSocket, SHUT_RDWR);
        }
    }
}

// The object's address names the connection: unique while it lives, and no counter shared by all.
TSqlConnection::TSqlConnection(const QString &Driver, const QString &Archive, const QStringList &Secrets)
    : FMessageSource(Archive, Secrets), FDriver(Driver), FName(QStringLiteral("helvane-archive-%1").arg(reinterpret_cast<quintptr>(this), 0, 16))
{
    QSqlDatabase::addDatabase(Driver, FName);
}

TSqlConnection::~TSqlConnection()
{
    // The watch ends first: once the connection is closed its socket's number may be another's.
    FWatch.reset();
    QSqlDatabase::database(FName, false).close();
    QSqlDatabase::removeDatabase(FName);
}

QSqlDatabase TSqlConnection::Database() const
{
    return QSqlDatabase::database(FName, false);
}

void TSqlConnection::Open() const
{
    QSqlDatabase database = Database();
    if (!database.isValid())
        throw EArchiveReason(QStringLiteral("the Qt SQL driver %1 is not installed").arg(FDriver));
    if (!database.open())
        throw SqlReason(database.lastError());
}

QSqlQuery TSqlConnection::Prepare(const QString &Statement) const
{
    Begin();
    QSqlQuery query(Database());
    if (!query.prepare(Statement))
        throw Reason(query.lastError());
    return query;
}

QSqlQuery TSqlConnection::Exec(const QString &Statement) const
{
    Begin();
    QSqlQuery query(Database());
    query.setForwardOnly(true);
    if (!query.exec(Statement))
        throw Reason(query.lastError());
    return query;
}

void TSqlConnection::Exec(QSqlQuery &Query) const
{
    Begin();
    if (!Query.exec())
        throw Reason(Query.lastError());
}

void TSqlConnection::CheckRowsRead(const QSqlQuery &Query) const
{
    if (Query.lastError().isValid())
        throw Reason(Query.lastError());
}

void TSqlConnection::Watch(int Socket, std::chrono::milliseconds Bound, TLost Lost, std::shared_ptr<const TArchiveCancel> Cancel)
{
    FWatch = std::make_unique<TStallWatch>(Socket, Bound, std::move(Cancel));
    FLost = std::move(Lost);
}

void TSqlConnection::LetGoIfLost() const
{
    if (FLost && FLost(Database()))
        LetGo();
}

void TSqlConnection::EndServerSession() const
{
    if (FLost)
        LetGo();
}

void TSqlConnection::LetGo() const
{
    FLost = nullptr;
    // The watch ends first: once the connection is closed its socket's number may be another's.
    FWatch.reset();
    QSqlDatabase::database(FName, false).close();
    QSqlDatabase::removeDatabase(FName);
}

void TSqlConnection::Settled() const
{
    if (FWatch)
        FWatch->End();
}

void TSqlConnection::Begin() const
{
    if (FWatch)
        FWatch->Begin();
}

EArchiveReason TSqlConnection::Reason(const EArchiveReason &Own) const
{
    const EArchiveReason reason = FWatch && FWatch->Fired() && FWatch->Cancelled() ? EArchiveReason(CancelledReason())
                                  : FWatch && FWatch->Fired()
                                      ? EArchiveReason(QStringLiteral("the database server did not answer within %1 s")
                                                           .arg(FWatch->Bound().count() / 1000))
                                      : Own;
    LetGoIfLost();
    return reason;
}

TWriteTransaction::TWriteTransaction(const TSqlConnection &Connection, const QString &Begin) : FConnection(Connection)
{
    FConnection.Exec(Begin);
}

TWriteTransaction::~TWriteTransaction()
{
    // The database may have ended the transaction itself (a full disk): then this fails, harmlessly.
    // A connection let go has no transaction left.
    if (FOpen && FConnection.Database().isOpen())
        QSqlQuery(FConnection.Database()).exec(QStringLiteral("ROLLBACK"));
}

void TWriteTransaction::Commit()
{
    FConnection.Exec(QStringLiteral("COMMIT"));
    FOpen = false;
}
