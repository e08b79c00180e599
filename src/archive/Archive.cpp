/*
 * Turns an archive location into an open archive: a PostgreSQL URL goes to the PostgreSQL back
 * end, any other URL is refused, and anything else opens as an SQLite file. Opening for writing
 * and for reading differ only in the use passed on, and reading gets no cancel token.
 */
#include "archive/Archive.h"

#include "archive/PostgresUrl.h"
#include "archive/SqlArchive.h"
#include "settings/SettingValues.h"

#include <QDir>

#include <utility>

namespace {

std::unique_ptr<TArchive> Open(const QString &Location, TArchiveUse Use, std::shared_ptr<const TArchiveCancel> Cancel)
{
    // Checked before IsArchiveUrl, since a PostgreSQL URL is a URL too and would otherwise be
    // refused.
    if (IsPostgresUrl(Location))
        return OpenPostgresArchive(Location, Use, std::move(Cancel));
    // Taken as a file's name, the URL would be said whole, password and all.
    if (IsArchiveUrl(Location))
        throw EArchiveError(QStringLiteral("Cannot open the archive %1: a URL names a PostgreSQL database as "
                                           "postgresql:// or postgres://")
                                .arg(ArchiveName(Location))
                                .toStdString());
    return OpenSqliteArchive(Location, Use);
}

}

std::unique_ptr<TArchive> OpenArchive(const QString &Location, std::shared_ptr<const TArchiveCancel> Cancel)
{
    return Open(Location, TArchiveUse::Write, std::move(Cancel));
}

std::unique_ptr<TArchive> OpenArchiveForReading(const QString &Location)
{
    return Open(Location, TArchiveUse::Read, nullptr);
}

QString ArchiveLocation(const QString &DataDirectory)
{
    const QString named = qEnvironmentVariable("HELVANE_ARCHIVE");
    // An empty variable counts as unset.
    return named.isEmpty() ? QDir(DataDirectory).filePath(QStringLiteral("Archive.sqlite")) : named;
}

QString ArchiveKey(std::int32_t SN)
{
    if (!PlausibleSerialNumber(SN))
        return QStringLiteral("unset");
    // For example, 23150042 gives 2315 and 42, padded to "2315-0042".
    return QStringLiteral("%1-%2").arg(SN / 10000, 4, 10, QLatin1Char('0')).arg(SN % 10000, 4, 10, QLatin1Char('0'));
}
