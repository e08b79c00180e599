/*
 * Keeps the served heaters' serial numbers in a plain text file, one per line. The constructor
 * loads the file once. Add rewrites the whole file with the new serial appended, and only then
 * adds it in memory.
 */
#include "bridge/ServedHeaters.h"

#include "core/DataDirectory.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <stdexcept>

QString BridgeStateFolder()
{
    // An unset or empty STATE_DIRECTORY falls back to the program's default data folder.
    const QString service = qEnvironmentVariable("STATE_DIRECTORY");
    return service.isEmpty() ? DefaultDataDirectory() : service;
}

namespace {

// More than any household or installer's bench has; a file beyond it is no list of ours.
constexpr int MostHeaters = 1000;

}

TServedHeaters::TServedHeaters(QString File) : FFile(std::move(File))
{
    QFile file(FFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    static const QRegularExpression serial(QStringLiteral("^[0-9]{4}-[0-9]{4}$"));
    while (!file.atEnd() && FSerials.size() < MostHeaters) {
        // The 64-byte bound on each read stops one huge line from filling memory. Pieces of an
        // overlong line fail the pattern and are dropped.
        const QString line = QString::fromLatin1(file.readLine(64)).trimmed();
        if (serial.match(line).hasMatch() && !FSerials.contains(line))
            FSerials.append(line);
    }
}

void TServedHeaters::Add(const QString &SerialId)
{
    if (FSerials.contains(SerialId))
        return;
    // QSaveFile replaces the file only on commit, so a failed write leaves the old list whole.
    // FSerials grows only after a successful commit.
    QSaveFile file(FFile);
    if (file.open(QIODevice::WriteOnly)) {
        for (const QString &serial : FSerials + QStringList{SerialId})
            file.write(serial.toLatin1() + '\n');
        if (file.commit()) {
            FSerials.append(SerialId);
            return;
        }
    }
    throw std::runtime_error(QStringLiteral("Cannot keep the list of bridged heaters in %1: %2").arg(FFile, file.errorString()).toStdString());
}
