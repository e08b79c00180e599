#pragma once

// The archive as the tool and the bridge use it, on a thread of its own (TArchiveWorker), so that
// no poll of the heater and no command waits for the database: stores are queued there, samples
// that could not be stored are kept and stored again once it works, and what could not be stored
// by the end is kept in the journal beside the archive, stored at the next start. Its state and
// what it says come back to the thread that made it, each change of state said on the log.

#include "archive/ArchiveWorker.h"

#include <QObject>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>
#include <span>
#include <utility>

class TToolArchive {
public:
    // No archive when Location is empty; one that cannot be opened is said on Log. The samples
    // left unstored at the end are kept in the archive's journal (ArchiveJournalFile), a
    // database's in JournalFolder.
    TToolArchive(const QString &Location, const QString &JournalFolder, QTextStream &Log);
    ~TToolArchive();
    TToolArchive(const TToolArchive &) = delete;
    TToolArchive &operator=(const TToolArchive &) = delete;

    void Store(const QString &Key, std::span<const THistoryData> Samples);
    // Reads with the archive on its thread, after what was queued before; Failed hears why when
    // there is no archive, it fails or the read raises. Both are called on the archive's thread
    // (Failed at once without an archive): callers hand results back to their own.
    void Read(std::function<void(TArchive &Archive)> Read, std::function<void(const QString &Failure)> Failed);
    // Once what was queued before is done, Counted hears on this thread how many samples wait to
    // be stored; at once, with none, without an archive.
    void CountWaiting(std::function<void(std::size_t Waiting)> Counted);
    // Ends the archive's thread within TArchiveWorker's bound: what waits is tried once more, and
    // what is still unstored then is kept in the journal. False when samples are left unstored,
    // which is said, as is everything the archive said before its end.
    bool Finish();
    bool Open() const { return FWorker != nullptr; }
    // As last heard on this thread: "ok", "failing: <reason>", "none" without an archive, or
    // empty until its first try is known.
    QString State() const { return FState; }
    // The states it went through since the last call, each change once, however short; the first
    // state known counts as a change.
    QStringList TakeChanges() { return std::exchange(FChanges, {}); }

private:
    void OnThisThread(std::function<void()> Call);
    void Changed(const QString &State);

    QTextStream &FLog;
    QString FState;
    QStringList FChanges;
    // Where the archive's thread hands its calls; it outlives the thread, which ends first.
    QObject FContext;
    std::unique_ptr<TArchiveWorker> FWorker;
};
