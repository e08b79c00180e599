/*
 * Queues samples in FWaiting until the archive returned by FOpen takes them. Store and Retry call
 * Attempt only once FNextTry is due. Attempt opens the archive when needed and stores the batches
 * front first; any exception goes to Failed, which drops the archive and lengthens the wait. Each
 * change of state reaches FChanged once.
 */
#include "archive/ArchiveKeeper.h"

#include <algorithm>
#include <utility>

TArchiveKeeper::TArchiveKeeper(const QString &Location, TOpen Open, TChanged Changed, TClock::time_point Now)
    : FLocation(ArchiveName(Location)), FOpen(std::move(Open)), FChanged(std::move(Changed)), FNextTry(Now)
{
    // A try is made even with nothing waiting, so an archive that cannot be opened shows as
    // failing from the start.
    Attempt(Now);
}

void TArchiveKeeper::Store(const QString &Serial, std::span<const THistoryData> Samples, TClock::time_point Now)
{
    if (Samples.empty())
        return;
    Keep(Serial, Samples);
    if (Due(Now))
        Attempt(Now);
}

void TArchiveKeeper::Keep(const QString &Serial, std::span<const THistoryData> Samples)
{
    if (Samples.empty())
        return;
    // Samples of the same heater join the batch before them: one transaction stores them.
    if (!FWaiting.empty() && FWaiting.back().Serial == Serial)
        FWaiting.back().Samples.insert(FWaiting.back().Samples.end(), Samples.begin(), Samples.end());
    else
        FWaiting.push_back({Serial, std::vector<THistoryData>(Samples.begin(), Samples.end())});
}

void TArchiveKeeper::Retry(TClock::time_point Now)
{
    if ((!FArchive || !FWaiting.empty()) && Due(Now))
        Attempt(Now);
}

void TArchiveKeeper::Erase(const QString &Serial, TClock::time_point Now)
{
    // The heater's waiting batches are dropped even when the archive is closed and the erase then
    // raises.
    std::erase_if(FWaiting, [&](const TSampleBatch &Batch) { return Batch.Serial == Serial; });
    if (!FArchive)
        throw EArchiveError(QStringLiteral("Cannot erase samples in the archive %1: it is %2").arg(FLocation, FState).toStdString());
    try {
        FArchive->Erase(Serial);
    } catch (const std::exception &Error) {
        Failed(Error, Now);
        throw;
    }
}

void TArchiveKeeper::Failed(const std::exception &Error, TClock::time_point Now)
{
    FArchive.reset();
    // For example, the wait goes 0, then 1000 ms, 2000, 4000 and so on up to 32000, then 60000
    // rather than 64000.
    FWait = FWait.count() == 0 ? FirstWait : std::min(FWait * 2, LongestWait);
    FNextTry = Now + FWait;
    SetState(FailingPrefix() + QString::fromUtf8(Error.what()));
}

std::size_t SampleCount(const std::vector<TSampleBatch> &Batches)
{
    std::size_t count = 0;
    for (const TSampleBatch &batch : Batches)
        count += batch.Samples.size();
    return count;
}

// Each batch leaves the queue only once stored: a failure half-way keeps it and those after it.
void TArchiveKeeper::Attempt(TClock::time_point Now)
{
    ++FTries;
    try {
        if (!FArchive)
            FArchive = FOpen();
        while (!FWaiting.empty()) {
            FArchive->Store(FWaiting.front().Serial, FWaiting.front().Samples);
            FWaiting.erase(FWaiting.begin());
        }
    } catch (const std::exception &Error) {
        Failed(Error, Now);
        return;
    }
    // After a success the wait is reset, so the next failure starts again at FirstWait.
    FWait = std::chrono::milliseconds(0);
    SetState(OkState());
}

void TArchiveKeeper::SetState(const QString &State)
{
    // An equal state is not reported again, so repeated failures with the same reason call
    // FChanged only once.
    if (State == FState)
        return;
    FState = State;
    if (FChanged)
        FChanged(FState);
}
