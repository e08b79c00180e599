#include "archive/SqlMessages.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace {

struct TSource {
    const TSqlMessageSource *Owner;
    QString Archive;
    QStringList Secrets;
};

// The archives whose connections live on this thread, the latest last.
thread_local std::vector<TSource> Sources;

std::atomic<QtMessageHandler> HandlerBefore{nullptr};

// Qt names the classes of its SQL module and drivers so: QSqlQuery, QSqlDatabasePrivate,
// QPSQLDriver, QPSQLResult, QSQLiteDriver.
bool NamesSqlClass(const QString &Message)
{
    return Message.startsWith(QLatin1String("QSql")) || Message.startsWith(QLatin1String("QPSQL"))
        || Message.startsWith(QLatin1String("QSQLite"), Qt::CaseInsensitive);
}

// The PostgreSQL driver's own texts, which name no class.
bool DriverText(const QString &Message)
{
    return Message.trimmed().isEmpty() || Message.startsWith(QLatin1String("Unable to "))
        || Message.startsWith(QLatin1String("Could not ")) || Message.startsWith(QLatin1String("This version of PostgreSQL"));
}

void RouteMessage(QtMsgType Type, const QMessageLogContext &Context, const QString &Message)
{
    const TSource *source = Sources.empty() ? nullptr : &Sources.back();
    const std::optional<QString> line = SqlMessageLine(Message, source ? source->Archive : QString(), source ? source->Secrets : QStringList());
    const QtMessageHandler before = HandlerBefore.load();
    // Only while the handler is being installed, at the program's start.
    if (before == nullptr)
        return;
    if (!line)
        before(Type, Context, Message);
    else if (!line->isEmpty())
        before(Type, Context, *line);
}

}

std::optional<QString> SqlMessageLine(const QString &Message, const QString &Archive, const QStringList &Secrets)
{
    if (!NamesSqlClass(Message) && (Archive.isEmpty() || !DriverText(Message)))
        return std::nullopt;
    QString text = Message;
    for (const QString &secret : Secrets) {
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("********"));
    }
    text = text.simplified();
    if (text.isEmpty())
        return QString();
    return Archive.isEmpty() ? QStringLiteral("Qt's SQL driver: %1").arg(text)
                             : QStringLiteral("Archive %1 (Qt's SQL driver): %2").arg(Archive, text);
}

// Installed again over another handler, it passes the messages on to that one.
void InstallSqlMessageHandler()
{
    const QtMessageHandler before = qInstallMessageHandler(RouteMessage);
    if (before != RouteMessage)
        HandlerBefore = before;
}

TSqlMessageSource::TSqlMessageSource(QString Archive, QStringList Secrets)
{
    Sources.push_back({this, std::move(Archive), std::move(Secrets)});
}

TSqlMessageSource::~TSqlMessageSource()
{
    std::erase_if(Sources, [this](const TSource &Source) { return Source.Owner == this; });
}
