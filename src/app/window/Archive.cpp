// The archive: every sample the window learns is kept there per heater, and the archived samples
// of the connected heater come back into the list, so that the chart and the export reach back
// further than the heater's own memory. The database is used on a thread of its own, so that one
// that is slow to answer never holds up the window; while the archive fails, what could not be
// stored is kept and stored once it works again, at the latest at the next start.

#include "app/FormMain.h"
#include "archive/Archive.h"
#include "archive/ArchiveJournal.h"
#include "history/ChartData.h"

#include <QDir>
#include <QLabel>
#include <QTextStream>

#include <functional>
#include <memory>
#include <utility>

namespace {

// Live readings are archived in batches, so that a poll every second costs no disk flush each.
constexpr std::size_t LiveBatch = 60;
// One millisecond, the archive's resolution, in days.
constexpr TDateTime OneMs = 1.0 / 86400000.0;

}

bool TFormMain::ArchiveWorks() const
{
    return FArchive && FArchiveState == QStringLiteral("ok");
}

// An archive that fails is in use all the same: its samples wait for it.
void TFormMain::ShowArchivePlace()
{
    if (!FArchive) {
        lblArchive->setText(Translate(QStringLiteral("slblNoArchive")));
        return;
    }
    const QString place = QDir::toNativeSeparators(FArchive->Location());
    lblArchive->setText(Translate(ArchiveWorks() ? QStringLiteral("slblArchive") : QStringLiteral("slblArchiveFailing")).arg(place));
}

// Without a place named there is none. The archive is opened on its own thread; what it says
// comes back to the window's.
void TFormMain::OpenSampleArchive()
{
    if (FOptions.ArchiveLocation.isEmpty())
        return;
    const QString location = FOptions.ArchiveLocation;
    const auto onWindowThread = [this](std::function<void()> Call) {
        QMetaObject::invokeMethod(this, std::move(Call), Qt::QueuedConnection);
    };
    FArchive = std::make_unique<TArchiveWorker>(
        location, ArchiveJournalFile(location, FOptions.DataDirectory),
        [location](std::shared_ptr<const TArchiveCancel> Cancel) { return OpenArchive(location, std::move(Cancel)); },
        [this, onWindowThread](const QString &State) { onWindowThread([this, State] { ArchiveStateChanged(State); }); },
        [this, onWindowThread](const QString &Line) { onWindowThread([this, Line] { LogLine(QStringLiteral("Archive: ") + Line); }); });
}

// The window ends, closed or not: the archive's end is bounded, and what it could not store is
// kept in its journal. What became of that is said on stderr, the window's log being gone.
void TFormMain::EndSampleArchive()
{
    if (!FArchive)
        return;
    const QString ending = FArchive->End();
    if (!ending.isEmpty())
        QTextStream(stderr) << "helvane: Archive: " << ending << Qt::endl;
    FArchive.reset();
}

// Each change of state goes to the log. An archive that could not be opened at start is said in
// a box once the window is connected, unless it works by then; the window works on and tries it
// again.
void TFormMain::ArchiveStateChanged(const QString &State)
{
    const bool first = FArchiveState.isEmpty();
    FArchiveState = State;
    if (first && State.startsWith(TArchiveKeeper::FailingPrefix())) {
        FArchiveProblem = State.mid(TArchiveKeeper::FailingPrefix().size());
        ShowArchiveProblem();
    }
    if (State == QStringLiteral("ok"))
        FArchiveProblem.clear();
    if (!first || State != QStringLiteral("ok"))
        LogLine(QStringLiteral("Archive: ") + State);
    if (lblArchive)
        ShowArchivePlace();
}

// Once, in the window's language, after the first connection.
void TFormMain::ShowArchiveProblem()
{
    if (FFirstConnectionMade && !FArchiveProblem.isEmpty())
        ShowBox(TBoxKind::Warning, Translate(QStringLiteral("sMsgArchiveFailing")).arg(std::exchange(FArchiveProblem, {})));
}

// The connected heater's samples leave the archive, those waiting to be stored with them.
void TFormMain::EraseArchivedSamples()
{
    FArchivePending.clear();
    FArchive->Erase(FArchiveKey, [this](const QString &Failure) {
        if (!Failure.isEmpty())
            QMetaObject::invokeMethod(this, [this, Failure] { ShowBox(TBoxKind::Error, Failure); }, Qt::QueuedConnection);
    });
}

// Until the heater's serial number is known, its samples wait for it with the live readings.
void TFormMain::ArchiveSamples(const std::vector<THistoryData> &Samples)
{
    if (FArchiveKey.isEmpty()) {
        FArchivePending.insert(FArchivePending.end(), Samples.begin(), Samples.end());
        return;
    }
    if (FArchive && !Samples.empty())
        FArchive->Store(FArchiveKey, Samples);
}

void TFormMain::ArchiveLiveSample(const THistoryData &Sample)
{
    FArchivePending.push_back(Sample);
    if (FArchivePending.size() >= LiveBatch)
        FlushLiveSamples();
}

// Samples of a heater whose serial number never came are kept under the key of an unset one.
void TFormMain::FlushLiveSamples()
{
    std::vector<THistoryData> pending = std::exchange(FArchivePending, {});
    if (FArchive && !pending.empty())
        FArchive->Store(FArchiveKey.isEmpty() ? ArchiveKey(0) : FArchiveKey, std::move(pending));
}

// A heater's samples go under its serial number; what was read under the one before is archived
// under that first.
void TFormMain::UpdateArchiveKey(std::int32_t SerialNumber)
{
    const QString key = ArchiveKey(SerialNumber);
    if (key == FArchiveKey)
        return;
    if (!FArchiveKey.isEmpty())
        FlushLiveSamples();
    FArchiveKey = key;
}

void TFormMain::WaitForArchive()
{
    if (FArchive)
        FArchive->Wait();
}

// A heater removed leaves its list and chart behind: plugged in again, its samples are known
// already and charted.
void TFormMain::KeepRemovedHeatersList()
{
    FRemovedHeater = {FArchiveKey, std::exchange(FHistoryData, THistoryList()),
                      std::exchange(FChart, std::make_unique<TChartModel>(MaxStringPower))};
}

// The connected heater's archived samples join the list, read on the archive's thread. Of the
// heater removed last and plugged in again, the list and chart it left come back at once, each
// sample as if read back from the archive, and only the archive's samples before and after the
// list are read.
void TFormMain::LoadArchivedSamples()
{
    TRemovedHeater removed = std::exchange(FRemovedHeater, {});
    if (!FArchive || FArchiveKey.isEmpty())
        return;
    if (removed.Key != FArchiveKey || removed.History.Count() == 0) {
        LoadArchivedSamples(FirstArchiveTime, LastArchiveTime);
        return;
    }
    FHistoryData = std::move(removed.History);
    FHistoryData.TakeAsArchived();
    FChart = std::move(removed.Chart);
    const auto [oldest, newest] = FHistoryData.OldestAndNewest();
    LoadArchivedSamples(FirstArchiveTime, oldest - OneMs);
    LoadArchivedSamples(newest + OneMs, LastArchiveTime);
}

void TFormMain::LoadArchivedSamples(TDateTime From, TDateTime To)
{
    ++FRunsPending;
    TArchivedRun run{FArchiveKey, FListNumber, From, To, nullptr};
    FArchive->Load(FArchiveKey, From, To, [this, run](THistoryList Samples) mutable {
        run.Samples = std::make_shared<THistoryList>(std::move(Samples));
        QMetaObject::invokeMethod(this, [this, run] { MergeArchivedSamples(run); }, Qt::QueuedConnection);
    });
}

// Into the list they were read for: not into one emptied since, nor into another heater's. A
// copy of the list is merged with them on the archive's thread, and the chart's model made there,
// one run at a time, so that a list of years costs the window no wait.
void TFormMain::MergeArchivedSamples(const TArchivedRun &Run)
{
    if (FClosing || Run.Key != FArchiveKey || Run.List != FListNumber || Run.Samples->Count() == 0) {
        --FRunsPending;
        return;
    }
    if (FHeld > 0) {
        FDeferredEvents.push_back([this, Run] { MergeArchivedSamples(Run); });
        return;
    }
    if (FMerging) {
        FWaitingRuns.push_back(Run);
        return;
    }
    FMerging = true;
    auto copy = std::make_shared<THistoryList>(FHistoryData);
    const int copied = FHistoryData.Count();
    FArchive->Compute([this, Run, copy, copied, ceiling = MaxStringPower] {
        auto merged = std::make_shared<TMergedList>();
        merged->History = THistoryList::MergedWithArchived(std::move(*copy), std::move(*Run.Samples));
        merged->Chart = std::make_unique<TChartModel>(ceiling);
        merged->Chart->Sync(merged->History);
        QMetaObject::invokeMethod(this, [this, Run, copied, merged] { TakeMergedList(Run, copied, merged); }, Qt::QueuedConnection);
    });
}

// The merged copy takes the list's place with what the list gained at its end since it was
// copied. A list sorted since (a read-out ended) is no longer what was copied: its run is read and
// merged again.
void TFormMain::TakeMergedList(const TArchivedRun &Run, int Copied, const std::shared_ptr<TMergedList> &Merged)
{
    if (FHeld > 0 && !FClosing) {
        FDeferredEvents.push_back([this, Run, Copied, Merged] { TakeMergedList(Run, Copied, Merged); });
        return;
    }
    FMerging = false;
    --FRunsPending;
    if (FClosing)
        return;
    if (Run.Key != FArchiveKey || Run.List != FListNumber) {
        // Merged for a list since emptied or another heater's: dropped.
    } else if (FHistoryData.Generation() != Merged->History.PreviousGeneration()) {
        LoadArchivedSamples(Run.From, Run.To);
    } else {
        Merged->History.AppendFrom(FHistoryData, Copied);
        FHistoryData = std::move(Merged->History);
        FChart = std::move(Merged->Chart);
        ShowWholeHistory();
        UpdateHistoryChart();
    }
    if (!FWaitingRuns.empty()) {
        const TArchivedRun next = std::move(FWaitingRuns.front());
        FWaitingRuns.pop_front();
        MergeArchivedSamples(next);
    }
}
