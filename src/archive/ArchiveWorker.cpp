#include "archive/ArchiveWorker.h"

#include <utility>

TArchiveWorker::TArchiveWorker(const QString &Location, TArchiveKeeper::TOpen Open, TArchiveKeeper::TChanged Changed)
    : FLocation(ArchiveName(Location)),
      FThread([this, Open = std::move(Open), Changed = std::move(Changed)] { Run(Open, Changed); })
{
}

TArchiveWorker::~TArchiveWorker()
{
    {
        const std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FWake.notify_one();
    FThread.join();
}

void TArchiveWorker::Store(QString Serial, std::vector<THistoryData> Samples)
{
    Queue([Serial = std::move(Serial), Samples = std::move(Samples)](TArchiveKeeper &Keeper) {
        Keeper.Store(Serial, Samples, TArchiveKeeper::TClock::now());
    });
}

void TArchiveWorker::Read(TRead Read, TReadFailed Failed)
{
    Queue([Read = std::move(Read), Failed = std::move(Failed)](TArchiveKeeper &Keeper) {
        TArchive *archive = Keeper.Archive();
        if (!archive) {
            Failed(Keeper.State().mid(TArchiveKeeper::FailingPrefix().size()));
            return;
        }
        try {
            Read(*archive);
        } catch (const std::exception &Error) {
            Keeper.Failed(Error, TArchiveKeeper::TClock::now());
            Failed(QString::fromUtf8(Error.what()));
        }
    });
}

void TArchiveWorker::Load(QString Serial, TDateTime From, TDateTime To, TLoaded Loaded)
{
    Read([Serial = std::move(Serial), From, To, Loaded](TArchive &Archive) { Loaded(Archive.Samples(Serial, From, To)); },
         [Loaded](const QString &) { Loaded(THistoryList()); });
}

void TArchiveWorker::Erase(QString Serial, TErased Erased)
{
    Queue([Serial = std::move(Serial), Erased = std::move(Erased)](TArchiveKeeper &Keeper) {
        try {
            Keeper.Erase(Serial, TArchiveKeeper::TClock::now());
        } catch (const std::exception &Error) {
            Erased(QString::fromUtf8(Error.what()));
            return;
        }
        Erased(QString());
    });
}

void TArchiveWorker::Wait()
{
    std::unique_lock lock(FMutex);
    FIdle.wait(lock, [this] { return FJobs.empty() && !FBusy; });
}

void TArchiveWorker::Queue(TJob Job)
{
    {
        const std::lock_guard lock(FMutex);
        FJobs.push_back(std::move(Job));
    }
    FWake.notify_one();
}

void TArchiveWorker::Run(const TArchiveKeeper::TOpen &Open, const TArchiveKeeper::TChanged &Changed)
{
    bool said = false;
    TArchiveKeeper keeper(FLocation, Open,
                          [&](const QString &State) {
                              said = true;
                              Changed(State);
                          },
                          TArchiveKeeper::TClock::now());
    if (!said)
        Changed(keeper.State());
    std::unique_lock lock(FMutex);
    for (;;) {
        if (FJobs.empty()) {
            if (FStopping) {
                // The program ends: what waits has its last try now, due or not.
                lock.unlock();
                if (keeper.Waiting() > 0)
                    keeper.Retry(keeper.NextTry());
                return;
            }
            FBusy = false;
            FIdle.notify_all();
            // A failing archive is tried again when due, whether or not anything else comes.
            if (keeper.Working() && keeper.Waiting() == 0)
                FWake.wait(lock);
            else
                FWake.wait_until(lock, keeper.NextTry());
            FBusy = true;
            lock.unlock();
            keeper.Retry(TArchiveKeeper::TClock::now());
            lock.lock();
            continue;
        }
        TJob job = std::move(FJobs.front());
        FJobs.pop_front();
        FBusy = true;
        lock.unlock();
        job(keeper);
        lock.lock();
    }
}
