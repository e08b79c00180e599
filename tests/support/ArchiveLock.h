#pragma once

// Another program's write transaction on an SQLite archive, held until the object goes: a lock
// the archive's own connections wait for in vain.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <gtest/gtest.h>

class TArchiveLock {
public:
    explicit TArchiveLock(const QString &File)
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        database.setDatabaseName(File);
        EXPECT_TRUE(database.open());
        EXPECT_TRUE(QSqlQuery(database).exec(QStringLiteral("BEGIN IMMEDIATE")));
        EXPECT_TRUE(QSqlQuery(database).exec(QStringLiteral("UPDATE schema_version SET version = version")));
    }
    ~TArchiveLock()
    {
        {
            QSqlDatabase database = QSqlDatabase::database(Name);
            QSqlQuery(database).exec(QStringLiteral("ROLLBACK"));
            database.close();
        }
        QSqlDatabase::removeDatabase(Name);
    }
    TArchiveLock(const TArchiveLock &) = delete;
    TArchiveLock &operator=(const TArchiveLock &) = delete;

private:
    const QString Name = QStringLiteral("test-archive-lock");
};
