// Samples kept while the archive fails, and stored once it works again: a lock that another
// program holds for a while, a folder that is not there yet.

#include "ArchiveTesting.h"
#include "PostgresServer.h"

#include "archive/ArchiveJournal.h"
#include "archive/ArchiveKeeper.h"
#include "archive/ArchiveWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using TClock = TArchiveKeeper::TClock;

const QString Heater = QStringLiteral("1709-0634");
const QString Other = QStringLiteral("1801-0001");
constexpr qint64 March2017 = 1488326400;

struct TKeeperRun {
    explicit TKeeperRun(const QString &File)
        : Keeper(File, [File] { return OpenArchive(File); }, [this](const QString &State) { States.append(State); }, Start)
    {
    }
    TClock::time_point Start{};
    QStringList States;
    TArchiveKeeper Keeper;
};

TArchiveWorker::TOpen OpenerOf(const QString &Location)
{
    return [Location](std::shared_ptr<const TArchiveCancel> Cancel) { return OpenArchive(Location, std::move(Cancel)); };
}

// What the worker's thread says, read on the test's.
class TSaid {
public:
    std::function<void(const QString &)> Hear()
    {
        return [this](const QString &Line) {
            const std::lock_guard guard(FMutex);
            FLines.append(Line);
        };
    }
    QStringList Lines() const
    {
        const std::lock_guard guard(FMutex);
        return FLines;
    }

private:
    mutable std::mutex FMutex;
    QStringList FLines;
};

// Another program's write transaction, held until the object goes.
class TWriteLock {
public:
    explicit TWriteLock(const QString &File) : FConnection(File)
    {
        FConnection.Query(QStringLiteral("BEGIN IMMEDIATE"));
        FConnection.Query(QStringLiteral("UPDATE schema_version SET version = version"));
    }
    ~TWriteLock() { FConnection.Query(QStringLiteral("ROLLBACK")); }

private:
    TPlainConnection FConnection;
};

}

// Locked at the start and again later: nothing is lost, each batch is stored once the lock is
// gone, and the state says so each time it changes.
TEST(ArchiveKeeperTest, SamplesThatALockKeptOutAreStoredWhenItIsGone)
{
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("Archive.sqlite"));
    OpenArchive(file);
    const TClock::time_point start{};
    std::optional<TWriteLock> lock(file);
    TKeeperRun run(file);
    ASSERT_EQ(run.States.size(), 1);
    EXPECT_TRUE(run.States[0].startsWith(QStringLiteral("failing: Cannot open the archive ") + file)) << run.States[0].toStdString();
    EXPECT_TRUE(run.States[0].contains(QStringLiteral("database is locked")));
    EXPECT_EQ(run.Keeper.Archive(), nullptr);

    run.Keeper.Store(Heater, MinuteSamples(March2017, 30), start);
    run.Keeper.Store(Other, MinuteSamples(March2017, 5), start + 500ms);
    run.Keeper.Store(Heater, MinuteSamples(March2017 + 1800, 30), start + 900ms);
    EXPECT_EQ(run.Keeper.Waiting(), 65u);
    EXPECT_EQ(run.Keeper.NextTry(), start + 1s);
    lock.reset();
    run.Keeper.Retry(start + 999ms);   // not yet due
    EXPECT_EQ(run.Keeper.Waiting(), 65u);
    run.Keeper.Retry(start + 1s);
    EXPECT_EQ(run.Keeper.Waiting(), 0u);
    EXPECT_EQ(run.Keeper.State(), QStringLiteral("ok"));
    ASSERT_NE(run.Keeper.Archive(), nullptr);
    EXPECT_EQ(AllSamples(*run.Keeper.Archive(), Heater).size(), 60u);
    EXPECT_EQ(AllSamples(*run.Keeper.Archive(), Other).size(), 5u);

    // Locked while open: the store fails, the samples wait, the archive is opened anew.
    lock.emplace(file);
    run.Keeper.Store(Heater, MinuteSamples(March2017 + 3600, 10), start + 10s);
    EXPECT_EQ(run.Keeper.Waiting(), 10u);
    EXPECT_FALSE(run.Keeper.Working());
    lock.reset();
    run.Keeper.Store(Heater, MinuteSamples(March2017 + 4200, 10), start + 11s);
    EXPECT_EQ(run.Keeper.Waiting(), 0u);
    EXPECT_EQ(AllSamples(*OpenArchive(file), Heater).size(), 80u);
    ASSERT_EQ(run.States.size(), 4);
    EXPECT_EQ(run.States[1], QStringLiteral("ok"));
    EXPECT_TRUE(run.States[2].startsWith(QStringLiteral("failing: Cannot store samples in the archive "))) << run.States[2].toStdString();
    EXPECT_EQ(run.States[3], QStringLiteral("ok"));
}

// Each try that fails waits twice as long as the one before, up to a minute; once it works, the
// next failure waits a second again.
TEST(ArchiveKeeperTest, TriesAgainAfterWaitsThatDoubleUpToAMinute)
{
    QTemporaryDir folder;
    const QString data = QDir(folder.path()).filePath(QStringLiteral("data"));
    const QString file = QDir(data).filePath(QStringLiteral("Archive.sqlite"));
    TKeeperRun run(file);
    run.Keeper.Store(Heater, MinuteSamples(March2017, 3), TClock::time_point{});
    const int waits[] = {1, 2, 4, 8, 16, 32, 60, 60};
    TClock::time_point now{};
    for (const int wait : waits) {
        SCOPED_TRACE(wait);
        EXPECT_EQ(run.Keeper.NextTry() - now, std::chrono::seconds(wait));
        now = run.Keeper.NextTry();
        run.Keeper.Retry(now);
    }
    EXPECT_EQ(run.States.size(), 1) << "a failure said once";
    ASSERT_TRUE(QDir().mkpath(data));
    now = run.Keeper.NextTry();
    run.Keeper.Retry(now);
    EXPECT_EQ(run.Keeper.State(), QStringLiteral("ok"));
    EXPECT_EQ(AllSamples(*OpenArchive(file), Heater).size(), 3u);
    run.Keeper.Failed(std::runtime_error("gone"), now);
    EXPECT_EQ(run.Keeper.State(), QStringLiteral("failing: gone"));
    EXPECT_EQ(run.Keeper.NextTry() - now, 1s);
}

// Erasing a heater's samples while the archive fails drops those of it that wait, says that the
// archive's copy could not be erased, and keeps the other heater's waiting samples.
TEST(ArchiveKeeperTest, ErasingDropsTheHeatersWaitingSamples)
{
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("Archive.sqlite"));
    OpenArchive(file)->Store(Heater, MinuteSamples(March2017 - 86400, 2));
    std::optional<TWriteLock> lock(file);
    TKeeperRun run(file);
    run.Keeper.Store(Heater, MinuteSamples(March2017, 3), run.Start);
    run.Keeper.Store(Other, MinuteSamples(March2017, 4), run.Start);
    EXPECT_THROW(run.Keeper.Erase(Heater, run.Start), EArchiveError);
    EXPECT_EQ(run.Keeper.Waiting(), 4u);
    lock.reset();
    run.Keeper.Retry(run.Keeper.NextTry());
    run.Keeper.Erase(Heater, run.Keeper.NextTry());
    EXPECT_EQ(AllSamples(*OpenArchive(file), Heater).size(), 0u);
    EXPECT_EQ(AllSamples(*OpenArchive(file), Other).size(), 4u);
}

// On its own thread the archive never holds the caller up: a store returns while the opening
// still waits for another program's lock. What the lock kept out is stored once the thread tries
// again on its own, and reads and erasures come after the stores asked before them.
TEST(ArchiveWorkerTest, CallsReturnAtOnceAndWhatALockKeptOutIsStoredLater)
{
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("Archive.sqlite"));
    OpenArchive(file);
    std::optional<TWriteLock> lock(file);
    TSaid states;
    const auto said = [&] { return states.Lines(); };
    TArchiveWorker worker(file, QString(), OpenerOf(file), states.Hear(), [](const QString &) {});
    worker.Store(Heater, MinuteSamples(March2017, 30));
    EXPECT_TRUE(said().isEmpty()) << "the store waited for the opening";
    worker.Wait();
    ASSERT_EQ(said().size(), 1);
    EXPECT_TRUE(said()[0].startsWith(QStringLiteral("failing: "))) << said()[0].toStdString();

    lock.reset();
    for (int i = 0; i < 100 && said().size() < 2; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(said().mid(1), QStringList{QStringLiteral("ok")});
    const auto load = [&] {
        std::promise<int> count;
        worker.Load(Heater, FirstArchiveTime, LastArchiveTime, [&](THistoryList Samples) { count.set_value(Samples.Count()); });
        return count.get_future().get();
    };
    worker.Store(Heater, MinuteSamples(March2017 + 1800, 5));
    EXPECT_EQ(load(), 35);
    std::promise<QString> erased;
    worker.Erase(Heater, [&](const QString &Failure) { erased.set_value(Failure); });
    EXPECT_EQ(erased.get_future().get(), QString());
    EXPECT_EQ(load(), 0);
}

// A program that ends before the next try is due still stores what a passing lock kept out.
TEST(ArchiveWorkerTest, WhatWaitsIsTriedOnceMoreAtTheEnd)
{
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("Archive.sqlite"));
    OpenArchive(file);
    {
        std::optional<TWriteLock> lock(file);
        TArchiveWorker worker(file, QString(), OpenerOf(file), [](const QString &) {}, [](const QString &) {});
        worker.Store(Heater, MinuteSamples(March2017, 30));
        worker.Wait();
        lock.reset();
    }
    EXPECT_EQ(OpenArchive(file)->Samples(Heater, FirstArchiveTime, LastArchiveTime).Count(), 30);
}

// A program that ends while its archive is still being opened (the tool's download of a few
// pages) stores what it gave once the opening works, rather than keep it in the journal.
TEST(ArchiveWorkerTest, AnEndDuringTheOpeningStoresWhatCameOnceItWorks)
{
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("Archive.sqlite"));
    const QString journal = file + QStringLiteral(".unstored");
    std::promise<void> openingMayEnd;
    std::shared_future<void> opened = openingMayEnd.get_future().share();
    TArchiveWorker worker(file, journal,
                          [file, opened](std::shared_ptr<const TArchiveCancel> Cancel) {
                              opened.wait();
                              return OpenArchive(file, std::move(Cancel));
                          },
                          [](const QString &) {}, [](const QString &) {});
    worker.Store(Heater, MinuteSamples(March2017, 12));
    std::future<QString> ending = std::async(std::launch::async, [&] { return worker.End(); });
    // The end has begun before the opening is over.
    std::this_thread::sleep_for(200ms);
    openingMayEnd.set_value();
    EXPECT_EQ(ending.get().toStdString(), "");
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_EQ(OpenArchive(file)->Samples(Heater, FirstArchiveTime, LastArchiveTime).Count(), 12);
}

// A program that ends while another holds the archive's lock ends within the bound, and keeps
// what it could not store in the journal; the next start stores it and says so, and the journal
// goes. Stored again (a journal left behind), nothing is stored twice.
TEST(ArchiveWorkerTest, AnEndDuringALockKeepsWhatWaitsInTheJournalAndTheNextStartStoresIt)
{
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("Archive.sqlite"));
    const QString journal = ArchiveJournalFile(file, folder.path());
    OpenArchive(file)->Store(Heater, MinuteSamples(March2017, 5));
    std::optional<TWriteLock> lock(file);
    {
        TArchiveWorker worker(file, journal, OpenerOf(file), [](const QString &) {}, [](const QString &) {});
        worker.Store(Heater, MinuteSamples(March2017, 20));   // the first 5 archived already
        worker.Store(Other, MinuteSamples(March2017, 3));
        const auto start = TClock::now();
        EXPECT_EQ(worker.End(),
                  QStringLiteral("23 samples could not be archived: they are kept in %1 and will be stored at the next start.").arg(journal));
        EXPECT_LT(TClock::now() - start, TArchiveWorker::EndBound + 1500ms);
    }
    const TArchiveJournal kept = ReadArchiveJournal(journal);
    ASSERT_EQ(kept.Batches.size(), 2U);
    EXPECT_EQ(kept.Batches[0].Serial, Heater);
    ASSERT_EQ(kept.Batches[0].Samples.size(), 20U);
    EXPECT_TRUE(SameSample(kept.Batches[0].Samples[19], MinuteSamples(March2017, 20)[19]));
    EXPECT_EQ(kept.Batches[1].Serial, Other);

    lock.reset();
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        TSaid said;
        {
            TArchiveWorker worker(file, journal, OpenerOf(file), [](const QString &) {}, said.Hear());
            worker.Wait();
            EXPECT_EQ(worker.End(), QString());
        }
        EXPECT_EQ(said.Lines(), QStringList{QStringLiteral("23 samples that could not be archived when the program last ended are "
                                                           "stored now, from %1.").arg(journal)});
        EXPECT_FALSE(QFileInfo::exists(journal));
        EXPECT_EQ(AllSamples(*OpenArchive(file), Heater).size(), 20U);
        EXPECT_EQ(AllSamples(*OpenArchive(file), Other).size(), 3U);
        WriteArchiveJournal(journal, kept.Batches);
    }
}

// A journal that cannot be read is set aside as it is and said; the archive works on, and the
// end writes no journal where everything was stored.
TEST(ArchiveWorkerTest, AJournalThatCannotBeReadIsSetAsideAndTheArchiveWorksOn)
{
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("Archive.sqlite"));
    const QString journal = ArchiveJournalFile(file, folder.path());
    WriteArchiveJournal(journal, {{Heater, MinuteSamples(March2017, 4)}});
    const qint64 length = QFileInfo(journal).size() - 20;
    ASSERT_TRUE(QFile::resize(journal, length));
    TSaid said;
    {
        TArchiveWorker worker(file, journal, OpenerOf(file), [](const QString &) {}, said.Hear());
        worker.Store(Heater, MinuteSamples(March2017 + 3600, 2));
        worker.Wait();
        EXPECT_EQ(worker.End(), QString());
    }
    EXPECT_EQ(said.Lines(), QStringList{QStringLiteral("The archive's journal %1 cannot be read: it ends within a line: it was cut short; "
                                                       "it is set aside as %1.damaged, and its samples are not stored.")
                                            .arg(journal)});
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_EQ(QFileInfo(journal + QStringLiteral(".damaged")).size(), length);
    EXPECT_EQ(AllSamples(*OpenArchive(file), Heater).size(), 2U);
}

// A journal that another program wrote while this one ran is kept: along with what this one
// could not store, or as it is where this one stored everything.
TEST(ArchiveWorkerTest, AJournalWrittenMeanwhileByAnotherProgramIsKept)
{
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("Archive.sqlite"));
    const QString journal = ArchiveJournalFile(file, folder.path());
    OpenArchive(file);
    const std::vector<TSampleBatch> others{{Other, MinuteSamples(March2017, 3)}};
    {
        TArchiveWorker worker(file, journal, OpenerOf(file), [](const QString &) {}, [](const QString &) {});
        worker.Wait();
        WriteArchiveJournal(journal, others);
        worker.Store(Heater, MinuteSamples(March2017, 2));
        worker.Wait();
        EXPECT_EQ(worker.End(), QString());
    }
    EXPECT_EQ(ReadArchiveJournal(journal).Batches.size(), 1U);
    QFile::remove(journal);
    {
        TArchiveWorker worker(file, journal, OpenerOf(file), [](const QString &) {}, [](const QString &) {});
        worker.Wait();
        WriteArchiveJournal(journal, others);
        const TWriteLock lock(file);
        worker.Store(Heater, MinuteSamples(March2017 + 600, 2));
        EXPECT_EQ(worker.End(),
                  QStringLiteral("5 samples could not be archived: they are kept in %1 and will be stored at the next start.").arg(journal));
    }
    const TArchiveJournal kept = ReadArchiveJournal(journal);
    ASSERT_EQ(kept.Batches.size(), 2U);
    EXPECT_EQ(kept.Batches[0].Serial, Other);
    EXPECT_EQ(kept.Batches[1].Serial, Heater);
}

// A program that ends while its PostgreSQL server has stopped answering ends within the bound:
// the statement under way is cancelled, and what it was storing is kept in the journal in the
// data folder. Once the server answers again, the next start stores it.
TEST(ArchiveWorkerTest, AnEndWhileTheServerDoesNotAnswerIsBoundedAndKeepsTheSamples)
{
    const QString url = NewPostgresDatabase();
    QTemporaryDir data;
    const QString journal = ArchiveJournalFile(url, data.path());
    {
        TArchiveWorker worker(url, journal, OpenerOf(url), [](const QString &) {}, [](const QString &) {});
        worker.Store(Heater, MinuteSamples(March2017, 10));
        worker.Wait();
        const TFrozenPostgres frozen;
        worker.Store(Heater, MinuteSamples(March2017 + 3600, 5));
        const auto start = TClock::now();
        EXPECT_EQ(worker.End(),
                  QStringLiteral("5 samples could not be archived: they are kept in %1 and will be stored at the next start.").arg(journal));
        EXPECT_LT(TClock::now() - start, TArchiveWorker::EndBound + 1s);
    }
    TSaid said;
    {
        TArchiveWorker worker(url, journal, OpenerOf(url), [](const QString &) {}, said.Hear());
        worker.Wait();
        EXPECT_EQ(worker.End(), QString());
    }
    EXPECT_EQ(said.Lines().size(), 1);
    EXPECT_EQ(AllSamples(*OpenArchive(url), Heater).size(), 15U);
}
