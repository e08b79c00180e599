// What Qt's SQL module says on its own goes to the log as one line naming the archive, without
// its secrets; what says nothing does not go at all.

#include "ArchiveTesting.h"
#include "PostgresServer.h"

#include "archive/Archive.h"
#include "archive/SqlMessages.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

const QString Archive = QStringLiteral("postgresql://127.0.0.1:5432/heaters");

}

TEST(SqlMessagesTest, TheSqlModulesLinesNameTheArchiveOnOneLine)
{
    const struct {
        const char *Message;
        QString Archive;
        QStringList Secrets;
        std::optional<QString> Line;
    } cases[] = {
        // libpq's line end after the driver's text made an empty line of its own.
        {"Unable to free statement: no connection to the server\n", Archive, {},
         QStringLiteral("Archive postgresql://127.0.0.1:5432/heaters (Qt's SQL driver): Unable to free statement: no connection to the server")},
        {"", Archive, {}, QString()},
        {" \n", Archive, {}, QString()},
        {"Could not rollback transaction:\nserver closed the connection unexpectedly\n", Archive, {},
         QStringLiteral("Archive postgresql://127.0.0.1:5432/heaters (Qt's SQL driver): Could not rollback transaction: server closed the "
                        "connection unexpectedly")},
        {"QSqlDatabasePrivate::removeDatabase: connection 'helvane-archive-1' is still in use, all queries will cease to work.", QString(),
         {}, QStringLiteral("Qt's SQL driver: QSqlDatabasePrivate::removeDatabase: connection 'helvane-archive-1' is still in use, all "
                            "queries will cease to work.")},
        {"QPSQLDriver::beginTransaction: Database not open", QStringLiteral("/srv/Archive.sqlite"), {},
         QStringLiteral("Archive /srv/Archive.sqlite (Qt's SQL driver): QPSQLDriver::beginTransaction: Database not open")},
        {"QSQLiteDriver::open: lock failed", QString(), {}, QStringLiteral("Qt's SQL driver: QSQLiteDriver::open: lock failed")},
        // A secret the driver would quote, in a message or around a line end.
        {"Unable to connect: password \"s3cret word\" refused", Archive, {QStringLiteral("s3cret word"), QString()},
         QStringLiteral("Archive postgresql://127.0.0.1:5432/heaters (Qt's SQL driver): Unable to connect: password \"********\" refused")},
        {"Unable to connect: key pass\nphrase", Archive, {QStringLiteral("pass\nphrase")},
         QStringLiteral("Archive postgresql://127.0.0.1:5432/heaters (Qt's SQL driver): Unable to connect: key ********")},
        // Other messages pass as they are: texts of other modules, and the driver's own texts
        // where no archive is known, which other modules may share.
        {"QWidget::setLayout: Attempting to set a layout", Archive, {}, std::nullopt},
        {"Unable to free statement: no connection to the server\n", QString(), {}, std::nullopt},
        {"", QString(), {}, std::nullopt},
        {"libpng warning: iCCP: known incorrect sRGB profile", Archive, {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Message);
        const std::optional<QString> line = SqlMessageLine(QString::fromUtf8(c.Message), c.Archive, c.Secrets);
        ASSERT_EQ(line.has_value(), c.Line.has_value());
        if (line) {
            EXPECT_EQ(line->toStdString(), c.Line->toStdString());
        }
    }
}

// The handler names the archive whose connection lives on the thread that speaks, and only while
// it lives; a PostgreSQL archive's password never goes out, however the driver quotes it.
TEST(SqlMessagesTest, TheHandlerNamesTheArchiveOpenOnTheSpeakingThread)
{
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("Archive.sqlite"));
    const QString url = NewPostgresDatabase().replace(QStringLiteral("helvane@"), QStringLiteral("helvane:s3cret@"));
    const TWarnings warnings;
    InstallSqlMessageHandler();
    {
        const std::unique_ptr<TArchive> archive = OpenArchive(file);
        qWarning("Unable to free statement: %s", "no connection to the server\n");
        std::thread([] { qWarning("Unable to free statement: %s", "elsewhere\n"); }).join();
        {
            const std::unique_ptr<TArchive> server = OpenArchive(url);
            qWarning("Unable to connect: %s", "s3cret\n");
        }
        qWarning("%s", "\n");
    }
    qWarning("Unable to free statement: %s", "after\n");
    EXPECT_EQ(warnings.Messages(),
              (QStringList{QStringLiteral("Archive %1 (Qt's SQL driver): Unable to free statement: no connection to the server").arg(file),
                           QStringLiteral("Unable to free statement: elsewhere\n"),
                           QStringLiteral("Archive %1 (Qt's SQL driver): Unable to connect: ********").arg(ArchiveName(url)),
                           QStringLiteral("Unable to free statement: after\n")}));
}
