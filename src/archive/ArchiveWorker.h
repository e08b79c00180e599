#pragma once

// The archive kept on a thread of its own, for a caller that must never wait for the database
// (the window): stores, erasures and reads are queued and done there in order, and a try of the
// failing archive is made there when it is due. Results and the keeper's states are handed to
// callbacks on that thread.
//
// Nothing given to it is lost when the program ends while the archive fails: what could not be
// stored by then is kept in the archive's journal, and stored from there at the next start.

#include "archive/ArchiveKeeper.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TArchiveWorker {
public:
    // Opens the archive; its calls fail at once once Cancel is cancelled.
    using TOpen = std::function<std::unique_ptr<TArchive>(std::shared_ptr<const TArchiveCancel> Cancel)>;
    // A line for the log.
    using TTold = std::function<void(const QString &Line)>;
    using TLoaded = std::function<void(THistoryList Samples)>;
    using TRead = std::function<void(TArchive &Archive)>;
    // With the reason the read could not be made: the archive fails, or failed in the read.
    using TReadFailed = std::function<void(const QString &Failure)>;
    // With the reason the erasure failed, empty when it succeeded.
    using TErased = std::function<void(const QString &Failure)>;
    // With the number of samples that wait to be stored.
    using TCounted = std::function<void(std::size_t Waiting)>;

    // How long the end waits for the database before it ends the archive's calls; an SQLite lock
    // may hold it up a second more, a PostgreSQL connection being made its connection timeout.
    static constexpr std::chrono::milliseconds EndBound{1000};

    // Opens the archive on the new thread, and stores what the journal File kept (none without a
    // name). Changed hears the state after that first try, and each change after it; Told hears
    // what became of the journal.
    TArchiveWorker(QString Location, QString Journal, TOpen Open, TArchiveKeeper::TChanged Changed, TTold Told);
    // Ends as End does.
    ~TArchiveWorker();
    TArchiveWorker(const TArchiveWorker &) = delete;
    TArchiveWorker &operator=(const TArchiveWorker &) = delete;

    void Store(QString Serial, std::vector<THistoryData> Samples);
    // Reads with the archive on its thread, after what was queued before; Failed hears why when
    // the archive fails or the read raises.
    void Read(TRead Read, TReadFailed Failed);
    // Work that would hold up the caller's thread, done on the archive's after what was queued
    // before, whether or not the archive works.
    void Compute(std::function<void()> Work);
    // The heater's samples with From <= DT <= To, oldest first; none while the archive fails.
    void Load(QString Serial, TDateTime From, TDateTime To, TLoaded Loaded);
    // Erases the heater's samples, with those of it still waiting to be stored.
    void Erase(QString Serial, TErased Erased);
    // Counted hears how many samples wait to be stored once everything queued before is done.
    void CountWaiting(TCounted Counted);
    // Returns once everything queued before has been done.
    void Wait();
    // Does what is queued, tries once more to store what waits, keeps in the journal what could
    // not be stored, and ends the thread; after EndBound the archive's calls are cancelled. Says
    // what was kept, or could not be, in a line for the log; empty when everything is stored.
    QString End();
    // ArchiveName of the location.
    QString Location() const { return FLocation; }

private:
    // Ending: the program ends, and what is stored waits for the end's one try.
    using TJob = std::function<void(TArchiveKeeper &Keeper, bool Ending)>;
    void Queue(TJob Job);
    void Run(const TArchiveKeeper::TOpen &Open, const TArchiveKeeper::TChanged &Changed);
    void TakeJournal(TArchiveKeeper &Keeper);
    void SayWhenJournalStored(const TArchiveKeeper &Keeper);
    QString KeepInJournal(const TArchiveKeeper &Keeper);

    const QString FLocation;
    const QString FJournal;
    const TTold FTold;
    const std::shared_ptr<TArchiveCancel> FCancel = std::make_shared<TArchiveCancel>();
    std::mutex FMutex;
    std::condition_variable FWake;   // a job came, or the end
    std::condition_variable FIdle;   // nothing left to do, or the thread's work is over
    std::deque<TJob> FJobs;
    bool FBusy = true;   // from the first try to open on
    bool FStopping = false;
    bool FDone = false;
    // Of the journal taken in at start, until its samples are stored.
    QByteArray FJournalSeal;
    std::size_t FJournalSamples = 0;
    QString FEnding;   // what End says
    std::thread FThread;
};
