#pragma once

// The archive as the tool and the bridge use it: opened when they start; samples that could not
// be stored are kept and stored again once it works, each change of its state said on the log.

#include "archive/ArchiveKeeper.h"

#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>
#include <span>
#include <utility>

class TToolArchive {
public:
    // No archive when Location is empty; one that cannot be opened is said on Log.
    TToolArchive(const QString &Location, QTextStream &Log);
    ~TToolArchive();

    void Store(const QString &Key, std::span<const THistoryData> Samples);
    // Stores what waits, when a try is due.
    void Retry();
    // Tries once more, due or not, to store what waits: false when samples are left unstored,
    // which is said.
    bool Finish();
    // Read with the archive, or Failed with why there is none to read; Read's own EArchiveError
    // goes to Failed too. Read and Failed may run on another thread than the caller's.
    void Read(std::function<void(TArchive &Archive)> Read, std::function<void(const QString &Failure)> Failed);
    bool Open() const { return FKeeper != nullptr; }
    // The samples that wait to be stored.
    std::size_t Waiting() const { return FKeeper ? FKeeper->Waiting() : 0; }
    // "ok", "failing: <reason>", or "none" without an archive.
    QString State() const { return FKeeper ? FKeeper->State() : QStringLiteral("none"); }
    // The states it went through since the last call, each change once, however short.
    QStringList TakeChanges() { return std::exchange(FChanges, {}); }

private:
    QTextStream &FLog;
    QStringList FChanges;
    std::unique_ptr<TArchiveKeeper> FKeeper;
};
