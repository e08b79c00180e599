#pragma once

// The archive on a Qt SQL connection: the same tables and statements on SQLite and PostgreSQL.

#include "archive/Archive.h"
#include "archive/ArchiveSchema.h"
#include "archive/SampleTable.h"
#include "archive/SqlConnection.h"

#include <QScopeGuard>

#include <memory>

class TSqlArchive : public TArchive {
public:
    // Takes a connection whose schema is this program's, and its samples table.
    TSqlArchive(std::unique_ptr<TSqlConnection> Connection, std::unique_ptr<TSampleTable> Table, QString Location,
                TSqlDialect Dialect);
    ~TSqlArchive() override;
    TSqlArchive(const TSqlArchive &) = delete;
    TSqlArchive &operator=(const TSqlArchive &) = delete;
    std::size_t Store(const QString &Serial, std::span<const THistoryData> Samples) override;
    THistoryList Samples(const QString &Serial, TDateTime From, TDateTime To) override;
    THistoryList EnergySamples(const QString &Serial, TDateTime From, TDateTime To) override;
    std::optional<TSampleSpan> SampleSpan(const QString &Serial) override;
    QStringList Serials() override;
    void Erase(const QString &Serial) override;
    QString Location() const override { return FLocation; }

private:
    // Runs one of the archive's calls; after it, nothing is waited for on the connection.
    template <typename TStep>
    auto Step(const QString &Action, TStep Body) -> decltype(Body())
    {
        const auto settled = qScopeGuard([this] { FConnection->Settled(); });
        return ArchiveStep(Action, FLocation, Body);
    }

    // The connection outlives the statements prepared on it.
    std::unique_ptr<TSqlConnection> FConnection;
    std::unique_ptr<TSampleTable> FTable;
    QString FLocation;
    TSqlDialect FDialect;
};

enum class TArchiveUse { Read, Write };

// An SQLite file in WAL mode, created when missing in a folder that exists.
std::unique_ptr<TArchive> OpenSqliteArchive(const QString &FileName, TArchiveUse Use);
// A PostgreSQL database named by a postgresql:// or postgres:// URL; its query's parameters go to
// libpq as they stand. Once Cancel (when given) is cancelled, its calls fail at once.
std::unique_ptr<TArchive> OpenPostgresArchive(const QString &Url, TArchiveUse Use, std::shared_ptr<const TArchiveCancel> Cancel);
