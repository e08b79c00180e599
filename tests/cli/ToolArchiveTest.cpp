// The archive of the tool and the bridge: calls return at once, the archive is used on its own
// thread, and what it says comes back to the caller's thread.

#include "archive/Archive.h"
#include "bridge/ToolArchive.h"
#include "support/ArchiveLock.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr TDateTime April7 = 42832.0;

std::vector<THistoryData> HourlySamples(int Count)
{
    std::vector<THistoryData> samples(static_cast<std::size_t>(Count));
    for (int i = 0; i < Count; ++i) {
        samples[static_cast<std::size_t>(i)].DT = April7 + i / 24.0;
        samples[static_cast<std::size_t>(i)].Energy = 100 * i;
    }
    return samples;
}

}

// Without an archive every call is answered at once, on the caller's thread.
TEST(ToolArchive, WithoutAnArchiveCallsAreAnsweredAtOnce)
{
    QString log;
    QTextStream stream(&log);
    TToolArchive archive(QString(), QString(), stream);
    EXPECT_FALSE(archive.Open());
    EXPECT_EQ(archive.State(), QStringLiteral("none"));
    std::optional<QString> failure;
    archive.Read([](TArchive &) { ADD_FAILURE() << "read without an archive"; }, [&](const QString &Failure) { failure = Failure; });
    EXPECT_EQ(failure, QStringLiteral("no archive is used"));
    std::optional<std::size_t> waiting;
    archive.CountWaiting([&](std::size_t Waiting) { waiting = Waiting; });
    EXPECT_EQ(waiting, 0u);
    EXPECT_TRUE(archive.Finish());
    EXPECT_TRUE(log.isEmpty()) << log.toStdString();
}

// Reads run on the archive's thread after the stores before them; counts and states come back to
// the caller's thread as its events are processed. While another program holds the lock the
// samples wait and the state says so; at the end they are tried once more and stored.
TEST(ToolArchive, ReadsRunOnTheArchivesThreadAndAnswersComeBackToTheCallers)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Archive.sqlite"));
    OpenArchive(file);
    QString log;
    QTextStream stream(&log);
    TToolArchive archive(file, folder.path(), stream);
    const std::vector<THistoryData> samples = HourlySamples(30);
    archive.Store(QStringLiteral("1709-0634"), samples);
    std::atomic<int> read{-1};
    std::atomic<bool> elsewhere{false};
    const std::thread::id caller = std::this_thread::get_id();
    archive.Read(
        [&](TArchive &Archive) {
            elsewhere = std::this_thread::get_id() != caller;
            read = Archive.Samples(QStringLiteral("1709-0634"), FirstArchiveTime, LastArchiveTime).Count();
        },
        [](const QString &Failure) { ADD_FAILURE() << Failure.toStdString(); });
    std::optional<std::size_t> waiting;
    archive.CountWaiting([&](std::size_t Waiting) { waiting = Waiting; });
    EXPECT_FALSE(waiting.has_value()) << "answered before the caller's events were processed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.has_value(); }, 10000));
    EXPECT_EQ(*waiting, 0u);
    EXPECT_EQ(read, 30);
    EXPECT_TRUE(elsewhere);
    EXPECT_EQ(archive.State(), QStringLiteral("ok"));
    EXPECT_EQ(archive.TakeChanges(), QStringList{QStringLiteral("ok")});

    std::optional<TArchiveLock> lock(std::in_place, file);
    archive.Store(QStringLiteral("1801-0001"), samples);
    waiting.reset();
    archive.CountWaiting([&](std::size_t Waiting) { waiting = Waiting; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.has_value(); }, 10000));
    EXPECT_EQ(*waiting, 30u);
    EXPECT_TRUE(archive.State().startsWith(QStringLiteral("failing: Cannot "))) << archive.State().toStdString();
    lock.reset();
    EXPECT_TRUE(archive.Finish());
    EXPECT_EQ(OpenArchive(file)->Samples(QStringLiteral("1801-0001"), FirstArchiveTime, LastArchiveTime).Count(), 30);
    EXPECT_TRUE(log.startsWith(QStringLiteral("helvane-cli: archive failing: "))) << log.toStdString();
}
