#include "archive/ArchiveWorker.h"

#include "archive/ArchiveJournal.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

// A journal that cannot be read is set aside, never read again nor overwritten: what it says.
QString SetAside(const QString &Journal, const EArchiveError &Damage)
{
    try {
        return QStringLiteral("%1; it is set aside as %2, and its samples are not stored.")
            .arg(QString::fromUtf8(Damage.what()), SetArchiveJournalAside(Journal));
    } catch (const EArchiveError &Error) {
        return QStringLiteral("%1. %2").arg(QString::fromUtf8(Damage.what()), QString::fromUtf8(Error.what()));
    }
}

}

TArchiveWorker::TArchiveWorker(QString Location, QString Journal, TOpen Open, TArchiveKeeper::TChanged Changed, TTold Told)
    : FLocation(ArchiveName(Location)), FJournal(std::move(Journal)), FTold(std::move(Told)),
      FThread([this, Open = std::move(Open), Changed = std::move(Changed)] {
          Run([this, &Open] { return Open(FCancel); }, Changed);
      })
{
}

TArchiveWorker::~TArchiveWorker()
{
    End();
}

QString TArchiveWorker::End()
{
    if (!FThread.joinable())
        return FEnding;
    std::unique_lock lock(FMutex);
    FStopping = true;
    FWake.notify_one();
    if (!FIdle.wait_for(lock, EndBound, [this] { return FDone; }))
        FCancel->Cancel();
    lock.unlock();
    FThread.join();
    return FEnding;
}

void TArchiveWorker::Store(QString Serial, std::vector<THistoryData> Samples)
{
    Queue([Serial = std::move(Serial), Samples = std::move(Samples)](TArchiveKeeper &Keeper, bool Ending) {
        if (Ending)
            Keeper.Keep(Serial, Samples);
        else
            Keeper.Store(Serial, Samples, TArchiveKeeper::TClock::now());
    });
}

void TArchiveWorker::Read(TRead Read, TReadFailed Failed)
{
    Queue([Read = std::move(Read), Failed = std::move(Failed)](TArchiveKeeper &Keeper, bool) {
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

void TArchiveWorker::Compute(std::function<void()> Work)
{
    Queue([Work = std::move(Work)](TArchiveKeeper &, bool) { Work(); });
}

void TArchiveWorker::Load(QString Serial, TDateTime From, TDateTime To, TLoaded Loaded)
{
    Read([Serial = std::move(Serial), From, To, Loaded](TArchive &Archive) { Loaded(Archive.Samples(Serial, From, To)); },
         [Loaded](const QString &) { Loaded(THistoryList()); });
}

void TArchiveWorker::Erase(QString Serial, TErased Erased)
{
    Queue([Serial = std::move(Serial), Erased = std::move(Erased)](TArchiveKeeper &Keeper, bool) {
        try {
            Keeper.Erase(Serial, TArchiveKeeper::TClock::now());
        } catch (const std::exception &Error) {
            Erased(QString::fromUtf8(Error.what()));
            return;
        }
        Erased(QString());
    });
}

void TArchiveWorker::CountWaiting(TCounted Counted)
{
    Queue([Counted = std::move(Counted)](TArchiveKeeper &Keeper, bool) { Counted(Keeper.Waiting()); });
}

void TArchiveWorker::Wait()
{
    std::unique_lock lock(FMutex);
    FIdle.wait(lock, [this] { return (FJobs.empty() && !FBusy) || FDone; });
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
    TakeJournal(keeper);
    std::unique_lock lock(FMutex);
    // Whether a try failed after the end began: the end waits for no other. One that worked (the
    // opening of a program that ends at once) leaves what was kept after it to the end's try.
    bool failedInEnd = FStopping && !keeper.Working();
    const auto work = [&](const std::function<void()> &Work) {
        const std::size_t tries = keeper.Tries();
        FBusy = true;
        lock.unlock();
        Work();
        SayWhenJournalStored(keeper);
        lock.lock();
        failedInEnd = failedInEnd || (FStopping && keeper.Tries() != tries && !keeper.Working());
    };
    for (;;) {
        if (FJobs.empty()) {
            if (FStopping)
                break;
            FBusy = false;
            FIdle.notify_all();
            // A failing archive is tried again when due, whether or not anything else comes.
            if (keeper.Working() && keeper.Waiting() == 0)
                FWake.wait(lock);
            else
                FWake.wait_until(lock, keeper.NextTry());
            work([&] { keeper.Retry(TArchiveKeeper::TClock::now()); });
            continue;
        }
        TJob job = std::move(FJobs.front());
        FJobs.pop_front();
        work([&, ending = FStopping] { job(keeper, ending); });
    }
    lock.unlock();
    // The program ends: what waits has one more try, due or not, unless the end's time is over.
    if (keeper.Waiting() > 0 && !failedInEnd && !FCancel->Cancelled())
        keeper.Retry(keeper.NextTry());
    SayWhenJournalStored(keeper);
    const QString ending = KeepInJournal(keeper);
    lock.lock();
    FEnding = ending;
    FDone = true;
    FIdle.notify_all();
}

// The samples that an earlier end kept wait before anything else; the journal stays until they
// are stored.
void TArchiveWorker::TakeJournal(TArchiveKeeper &Keeper)
{
    if (FJournal.isEmpty() || !QFileInfo::exists(FJournal))
        return;
    TArchiveJournal journal;
    try {
        journal = ReadArchiveJournal(FJournal);
    } catch (const EArchiveError &Error) {
        FTold(SetAside(FJournal, Error));
        return;
    }
    FJournalSeal = journal.Seal;
    FJournalSamples = SampleCount(journal.Batches);
    for (const TSampleBatch &batch : journal.Batches)
        Keeper.Store(batch.Serial, batch.Samples, TArchiveKeeper::TClock::now());
    SayWhenJournalStored(Keeper);
}

// Once nothing waits, the journal taken in at start is stored: it goes, unless another program
// has written it anew since.
void TArchiveWorker::SayWhenJournalStored(const TArchiveKeeper &Keeper)
{
    if (FJournalSeal.isEmpty() || Keeper.Waiting() > 0)
        return;
    try {
        if (ReadArchiveJournal(FJournal).Seal == FJournalSeal)
            QFile::remove(FJournal);
    } catch (const EArchiveError &) {
        // Gone or changed since: it is no longer the one stored.
    }
    FTold(QStringLiteral("%1 samples that could not be archived when the program last ended are stored now, from %2.")
              .arg(FJournalSamples)
              .arg(FJournal));
    FJournalSeal.clear();
}

// What still waits goes into the journal, together with what another program kept there since
// this one started.
QString TArchiveWorker::KeepInJournal(const TArchiveKeeper &Keeper)
{
    std::vector<TSampleBatch> kept = Keeper.WaitingBatches();
    if (kept.empty())
        return QString();
    if (FJournal.isEmpty())
        return QStringLiteral("%1 samples could not be archived.").arg(SampleCount(kept));
    QString aside;
    if (QFileInfo::exists(FJournal)) {
        try {
            TArchiveJournal found = ReadArchiveJournal(FJournal);
            if (found.Seal != FJournalSeal)
                kept.insert(kept.begin(), std::make_move_iterator(found.Batches.begin()), std::make_move_iterator(found.Batches.end()));
        } catch (const EArchiveError &Error) {
            aside = QLatin1Char(' ') + SetAside(FJournal, Error);
        }
    }
    try {
        const std::size_t count = WriteArchiveJournal(FJournal, kept);
        return QStringLiteral("%1 samples could not be archived: they are kept in %2 and will be stored at the next start.")
                   .arg(count)
                   .arg(FJournal) + aside;
    } catch (const EArchiveError &Error) {
        return QStringLiteral("%1 samples could not be archived, nor kept: %2").arg(SampleCount(kept)).arg(QString::fromUtf8(Error.what())) + aside;
    }
}
