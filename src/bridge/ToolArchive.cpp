/*
 * Drives a TArchiveWorker from its owning thread. Work goes to the worker, and the worker's state
 * changes, log lines and counts are posted back through FContext. FState, FChanges and FLog are
 * updated on the owner's thread. Without a Location no worker exists, and each call answers at
 * once.
 */
#include "bridge/ToolArchive.h"

#include "archive/ArchiveJournal.h"

#include <QCoreApplication>

TToolArchive::TToolArchive(const QString &Location, const QString &JournalFolder, QTextStream &Log) : FLog(Log)
{
    if (Location.isEmpty()) {
        FState = QStringLiteral("none");
        return;
    }
    // These callbacks capture this and post to FContext. FContext is declared before FWorker, so
    // it is destroyed after the worker ends.
    FWorker = std::make_unique<TArchiveWorker>(
        Location, ArchiveJournalFile(Location, JournalFolder),
        [Location](std::shared_ptr<const TArchiveCancel> Cancel) { return OpenArchive(Location, std::move(Cancel)); },
        [this](const QString &State) { OnThisThread([this, State] { Changed(State); }); },
        [this](const QString &Line) { OnThisThread([this, Line] { FLog << "helvane-cli: " << Line << Qt::endl; }); });
}

TToolArchive::~TToolArchive() = default;

void TToolArchive::Store(const QString &Key, std::span<const THistoryData> Samples)
{
    if (FWorker && !Samples.empty())
        FWorker->Store(Key, std::vector<THistoryData>(Samples.begin(), Samples.end()));
}

void TToolArchive::Read(std::function<void(TArchive &Archive)> Read, std::function<void(const QString &Failure)> Failed)
{
    if (!FWorker) {
        Failed(QStringLiteral("no archive is used"));
        return;
    }
    FWorker->Read(std::move(Read), std::move(Failed));
}

void TToolArchive::CountWaiting(std::function<void(std::size_t Waiting)> Counted)
{
    if (!FWorker) {
        Counted(0);
        return;
    }
    FWorker->CountWaiting([this, Counted = std::move(Counted)](std::size_t Waiting) { OnThisThread([Counted, Waiting] { Counted(Waiting); }); });
}

// What the archive's thread said before its end is said before what the end says.
bool TToolArchive::Finish()
{
    if (!FWorker)
        return true;
    const QString ending = FWorker->End();
    // This runs the queued OnThisThread calls now instead of waiting for the event loop to turn.
    QCoreApplication::sendPostedEvents(&FContext, QEvent::MetaCall);
    if (ending.isEmpty())
        return true;
    FLog << "helvane-cli: " << ending << Qt::endl;
    return false;
}

void TToolArchive::OnThisThread(std::function<void()> Call)
{
    QMetaObject::invokeMethod(&FContext, std::move(Call), Qt::QueuedConnection);
}

// An archive that works from the start is not worth a line; every later change is.
void TToolArchive::Changed(const QString &State)
{
    const bool first = FState.isEmpty();
    FState = State;
    FChanges.append(State);
    // A first state of "ok" still goes into FChanges.
    if (!first || State != QStringLiteral("ok"))
        FLog << "helvane-cli: archive " << State << Qt::endl;
}
