#pragma once

// The archive kept on a thread of its own, for a caller that must never wait for the database
// (the window): stores, erasures and reads are queued and done there in order, and a try of the
// failing archive is made there when it is due. Results and the keeper's states are handed to
// callbacks on that thread.

#include "archive/ArchiveKeeper.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TArchiveWorker {
public:
    using TLoaded = std::function<void(THistoryList Samples)>;
    using TRead = std::function<void(TArchive &Archive)>;
    // With the reason the read could not be made: the archive fails, or failed in the read.
    using TReadFailed = std::function<void(const QString &Failure)>;
    // With the reason the erasure failed, empty when it succeeded.
    using TErased = std::function<void(const QString &Failure)>;

    // Opens the archive on the new thread. Changed hears the state after that first try, and
    // each change after it.
    TArchiveWorker(const QString &Location, TArchiveKeeper::TOpen Open, TArchiveKeeper::TChanged Changed);
    // Does what is queued, tries once more to store what waits, then ends the thread.
    ~TArchiveWorker();
    TArchiveWorker(const TArchiveWorker &) = delete;
    TArchiveWorker &operator=(const TArchiveWorker &) = delete;

    void Store(QString Serial, std::vector<THistoryData> Samples);
    // Reads with the archive on its thread, after what was queued before; Failed hears why when
    // the archive fails or the read raises.
    void Read(TRead Read, TReadFailed Failed);
    // The heater's samples with From <= DT <= To, oldest first; none while the archive fails.
    void Load(QString Serial, TDateTime From, TDateTime To, TLoaded Loaded);
    // Erases the heater's samples, with those of it still waiting to be stored.
    void Erase(QString Serial, TErased Erased);
    // Returns once everything queued before has been done.
    void Wait();
    // ArchiveName of the location.
    QString Location() const { return FLocation; }

private:
    using TJob = std::function<void(TArchiveKeeper &)>;
    void Queue(TJob Job);
    void Run(const TArchiveKeeper::TOpen &Open, const TArchiveKeeper::TChanged &Changed);

    const QString FLocation;
    std::mutex FMutex;
    std::condition_variable FWake;   // a job came, or the end
    std::condition_variable FIdle;   // nothing left to do
    std::deque<TJob> FJobs;
    bool FBusy = true;   // from the first try to open on
    bool FStopping = false;
    std::thread FThread;
};
