// The window with an archive: what it learns is kept per heater, and comes back at connection.

#include "WindowFixture.h"

#include "archive/Archive.h"
#include "archive/ArchiveJournal.h"
#include "support/ArchiveLock.h"
#include "support/SecretSpellings.h"
#include "support/StoredHistory.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <qcustomplot.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

namespace {

const char *const HeaterPath = "/dev/hidraw-heater0";

// Hourly records back from a time, newest first as the heater keeps them.
std::vector<TRecord> HourlyBefore(TDateTime Newest, int Count)
{
    std::vector<TRecord> records;
    for (int i = 0; i < Count; ++i)
        records.push_back(Record(Newest - i / 24.0, 50, 100 + i));
    return records;
}

std::vector<TDateTime> Times(const THistoryList &History)
{
    std::vector<TDateTime> times;
    for (const THistoryData &sample : History)
        times.push_back(sample.DT);
    return times;
}

// A live reading a minute after the one before.
void NextMinutesReading(TFormMain &Window)
{
    heatersim_status status;
    heatersim_get_status(&status);
    status.clock += 60;
    heatersim_set_status(&status);
    Window.RefreshCurrentData();
}

}

class ArchiveWindowTest : public WindowTest {
protected:
    std::unique_ptr<TFormMain> Connected(const QStringList &Arguments = {QStringLiteral("mondrel")})
    {
        heatersim_plug_heater(HeaterPath, L"V1.10");
        auto w = ShownWindow(Arguments);
        w->timRefreshCurrentData->stop();
        return w;
    }

    QString ArchiveFile() const { return QDir(DataDir.path()).filePath(QStringLiteral("Archive.sqlite")); }
};

// The heater's memory moved on between two connections: the second window holds both read-outs,
// each time stamp once, sorted, in the chart and the export; its time axis starts at the list's
// first sample, and "Load more Data" still says when the heater has nothing older.
TEST_F(ArchiveWindowTest, ConnectionHoldsTheArchivedAndTheDownloadedSamplesOnce)
{
    Now = QDateTime(QDate(2017, 4, 20), QTime(12, 0));
    Store(HourlyBefore(April7 + 0.5, 100));
    Connected().reset();

    Store(HourlyBefore(April7 + 10.5, 100));   // ten days on: the first read-out's samples are gone
    auto w = Connected();
    const std::vector<TDateTime> times = Times(w->FHistoryData);
    EXPECT_EQ(times.size(), 200U);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(std::set<TDateTime>(times.begin(), times.end()).size(), times.size());
    EXPECT_DOUBLE_EQ(times.front(), April7 + 0.5 - 99 / 24.0);
    EXPECT_EQ(w->FChart->Count(), 200U);
    EXPECT_DOUBLE_EQ(w->chartHistory->xAxis->range().lower, ChartKey(std::trunc(April7 + 0.5 - 99 / 24.0)));

    Dialogs->SavePath = QDir(DataDir.path()).filePath(QStringLiteral("export.csv"));
    w->btnExportHistory->click();
    QFile csv(Dialogs->SavePath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count("\r\n"), 2 + 200);

    w->btnLoadMoreData->click();
    EXPECT_EQ(Dialogs->Informations, QStringList{QStringLiteral("The heater holds no older data.")});
    EXPECT_EQ(w->FHistoryData.Count(), 200);

}

// A heater plugged in again finds its list as it left it: the samples the archive gained
// meanwhile before and after that list join it, and what the heater delivers again is held once.
TEST_F(ArchiveWindowTest, HeaterPluggedInAgainKeepsItsListAndGainsWhatTheArchiveGot)
{
    const QString key = QStringLiteral("1709-0634");
    Now = QDateTime(QDate(2017, 4, 20), QTime(12, 0));
    Store(HourlyBefore(April7 + 10.5, 100));
    auto w = Connected();
    ASSERT_EQ(w->FHistoryData.Count(), 100);

    heatersim_unplug(HeaterPath);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->pnlNotConnected->isHidden(); }, 10000));
    EXPECT_EQ(w->FHistoryData.Count(), 0);
    std::vector<THistoryData> gained(5);
    for (std::size_t i = 0; i < gained.size(); ++i)
        gained[i].DT = i < 3 ? April7 - 1 - i / 24.0 : April7 + 11 + i / 24.0;
    OpenArchive(ArchiveFile())->Store(key, gained);

    heatersim_plug_heater(HeaterPath, L"V1.10");
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->pnlNotConnected->isHidden() && w->timRefreshCurrentData->isActive(); }, 10000));
    SettleArchive(*w);
    // With the reading taken at the first connection, archived at the removal.
    const std::vector<TDateTime> times = Times(w->FHistoryData);
    EXPECT_EQ(times.size(), 106U);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(std::set<TDateTime>(times.begin(), times.end()).size(), times.size());
    EXPECT_DOUBLE_EQ(times.front(), April7 - 1 - 2 / 24.0);
    EXPECT_EQ(w->FChart->Count(), 106U);
}

// Archived samples merge off the window's thread from a copy of its list: what comes meanwhile,
// a live reading appended or a read-out that sorts the list, is kept, and every time stamp the
// archive or the list holds is there once, sorted, charted. (A heater's read-outs that overlap
// within one connection are its own duplicates, which stay: none here.)
TEST_F(ArchiveWindowTest, SamplesThatComeWhileArchivedOnesMergeAreKept)
{
    const QString key = QStringLiteral("1709-0634");
    const QString removed = QStringLiteral("\\\\?\\USB#VID_1FC9&PID_8156#/sys/devices/usb1/1-2");
    const struct {
        const char *Name;
        bool ReadOut;
    } cases[] = {{"a live reading", false}, {"a read-out of a heater that moved on", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        heatersim_reset();
        QFile::remove(ArchiveFile());
        Now = QDateTime(QDate(2017, 4, 20), QTime(12, 0));
        Store(HourlyBefore(April7 + 10.5, 100));
        auto w = Connected();
        w->DeviceRemoved(w->FHid.get(), removed);
        ASSERT_TRUE(w->FMyHidDev.DevicePath.isEmpty());
        // Runs of the archive before and after the list the heater left.
        std::vector<THistoryData> gained(6);
        for (std::size_t i = 0; i < gained.size(); ++i)
            gained[i].DT = i < 3 ? April7 - 1 - i / 24.0 : April7 + 11 + i / 24.0;
        OpenArchive(ArchiveFile())->Store(key, gained);

        w->ConnectDevice();
        w->timRefreshCurrentData->stop();
        w->WaitForArchive();
        ASSERT_TRUE(w->TakingArchivedSamples());
        const int before = w->FHistoryData.Count();
        std::optional<TDateTime> live;
        // Queued behind the runs read: taken once the first merge has begun from its copy.
        QMetaObject::invokeMethod(
            w.get(),
            [&] {
                EXPECT_TRUE(w->TakingArchivedSamples());
                EXPECT_EQ(w->FHistoryData.Count(), before);   // nothing merged yet
                if (c.ReadOut) {
                    // Its newest days, the archive's last three samples among them.
                    Store(HourlyBefore(April7 + 11 + 88 / 24.0, 100));
                    w->btnGetData->click();
                } else {
                    NextMinutesReading(*w);
                    live = w->FHistoryData.Items(w->FHistoryData.Count() - 1).DT;
                }
            },
            Qt::QueuedConnection);
        SettleArchive(*w);

        // The live reading waits for its batch to be archived.
        std::set<TDateTime> expected;
        for (const THistoryData &sample : OpenArchive(ArchiveFile())->Samples(key, FirstArchiveTime, LastArchiveTime))
            expected.insert(sample.DT);
        if (live)
            expected.insert(*live);
        EXPECT_TRUE(expected.contains(April7 + 11 + 5 / 24.0));
        EXPECT_TRUE(expected.contains(April7 - 1 - 2 / 24.0));
        const std::vector<TDateTime> times = Times(w->FHistoryData);
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
        EXPECT_EQ(std::set<TDateTime>(times.begin(), times.end()), expected);
        EXPECT_EQ(times.size(), expected.size());
        EXPECT_EQ(w->FChart->Count(), times.size());
    }
}

// Clearing asks what becomes of the heater's archived samples: No (the default) erases nothing,
// "Heater only" leaves the archive's copy to come back at the next connection, "Heater and
// archive" erases that copy too, and only this heater's.
TEST_F(ArchiveWindowTest, ClearingAsksWhetherTheArchivedCopyGoesToo)
{
    const QString key = QStringLiteral("1709-0634");
    std::vector<THistoryData> other(1);
    other[0].DT = April7;
    OpenArchive(ArchiveFile())->Store(QStringLiteral("1801-0001"), other);
    Store(HourlyBefore(April7 + 0.5, 100));
    auto w = Connected();
    const auto archived = [&] { return OpenArchive(ArchiveFile())->Samples(key, 0, 1e6).Count(); };
    ASSERT_EQ(archived(), 100);

    w->btnClearHistory->click();   // No
    ASSERT_EQ(Dialogs->Choices.size(), 1);
    EXPECT_TRUE(Dialogs->Choices.first().contains(key));
    EXPECT_EQ(Dialogs->ChoiceAnswers.first(),
              (QStringList{QStringLiteral("Heater only"), QStringLiteral("Heater and archive"), QStringLiteral("No")}));
    EXPECT_EQ(heatersim_history_count(), 100);
    EXPECT_EQ(w->FHistoryData.Count(), 100);

    Dialogs->Chosen = 0;
    w->btnClearHistory->click();
    SettleArchive(*w);
    EXPECT_EQ(heatersim_history_count(), 0);
    EXPECT_EQ(w->FHistoryData.Count(), 0);
    EXPECT_EQ(archived(), 100);
    w.reset();
    w = Connected();
    EXPECT_EQ(w->FHistoryData.Count(), 100);   // back from the archive

    Dialogs->Chosen = 1;
    w->btnClearHistory->click();
    SettleArchive(*w);
    EXPECT_EQ(archived(), 0);
    EXPECT_EQ(OpenArchive(ArchiveFile())->Serials(), QStringList{QStringLiteral("1801-0001")});
    w.reset();
    w = Connected();
    EXPECT_EQ(w->FHistoryData.Count(), 0);
}

// Live readings of the extended modes are archived in batches, the last one when the window closes.
TEST_F(ArchiveWindowTest, LiveReadingsAreArchivedInBatchesAndOnClose)
{
    auto w = Connected();
    const int downloaded = w->FHistoryData.Count();
    for (int poll = 0; poll < 61; ++poll)
        NextMinutesReading(*w);
    ASSERT_EQ(w->FHistoryData.Count(), downloaded + 61);
    SettleArchive(*w);
    // The reading taken at connection is one of them.
    EXPECT_EQ(OpenArchive(ArchiveFile())->Samples(QStringLiteral("1709-0634"), 0, 1e6).Count(), 60);
    w->close();
    SettleArchive(*w);
    EXPECT_EQ(OpenArchive(ArchiveFile())->Samples(QStringLiteral("1709-0634"), 0, 1e6).Count(), 62);
}

// An archive that cannot be used is said once, in the window's language, as failing and tried
// again, naming the file; the window works on without it, and the file stays as it is.
TEST_F(ArchiveWindowTest, ArchiveThatCannotBeOpenedIsSaidAndTheWindowWorksOn)
{
    const struct {
        const char *Language;
        const char *Box;
        const char *Label;
    } cases[] = {
        {"en", "The archive is failing and is being tried again. Samples wait until it stores them;",
         "Archive: %1\nIt is failing and is being tried again; samples wait until it stores them."},
        {"de", "Das Archiv versagt und wird erneut versucht. Messwerte warten, bis es sie speichert;",
         "Archiv: %1\nEs versagt und wird erneut versucht; Messwerte warten, bis es sie speichert."},
    };
    QFile text(ArchiveFile());
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a database, just a note\n");
    text.close();
    Store(HourlyBefore(April7 + 0.5, 8));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Language);
        LanguageId = QString::fromLatin1(c.Language);
        Dialogs->Warnings.clear();
        auto w = Connected();
        ASSERT_EQ(Dialogs->Warnings.size(), 1);
        EXPECT_TRUE(Dialogs->Warnings.first().startsWith(QString::fromUtf8(c.Box))) << Dialogs->Warnings.first().toStdString();
        EXPECT_TRUE(Dialogs->Warnings.first().contains(ArchiveFile())) << Dialogs->Warnings.first().toStdString();
        EXPECT_EQ(w->FHistoryData.Count(), 8);
        EXPECT_EQ(w->lblArchive->text(), QString::fromUtf8(c.Label).arg(QDir::toNativeSeparators(ArchiveFile())));
    }
    QFile after(ArchiveFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("not a database, just a note\n"));
}

// However the archive's secret is written, the box, the log and the about panel name the archive
// without it.
TEST_F(ArchiveWindowTest, NeitherBoxNorLogHoldsTheArchivesSecretInAnySpelling)
{
    Store(HourlyBefore(April7 + 0.5, 8));
    heatersim_plug_heater(HeaterPath, L"V1.10");
    for (const TSecretSpelling &spelling : SecretSpellings()) {
        SCOPED_TRACE(spelling.Location.toStdString());
        Dialogs->Warnings.clear();
        TStartupOptions options = Options({QStringLiteral("mondrel")});
        options.ArchiveLocation = spelling.Location;
        auto w = std::make_unique<TFormMain>(options);
        Show(*w);
        w->timRefreshCurrentData->stop();
        ASSERT_EQ(Dialogs->Warnings.size(), 1);
        EXPECT_TRUE(Dialogs->Warnings.first().contains(QStringLiteral("Cannot open the archive %1: ").arg(ArchiveName(spelling.Location))))
            << Dialogs->Warnings.first().toStdString();
        EXPECT_TRUE(w->memLog->toPlainText().contains(QStringLiteral("Archive: failing: Cannot open the archive")));
        const QString shown = Dialogs->Choices.join(QLatin1Char('\n')) + Dialogs->Confirmations.join(QLatin1Char('\n'))
                              + Dialogs->Informations.join(QLatin1Char('\n')) + Dialogs->Warnings.join(QLatin1Char('\n'))
                              + Dialogs->Errors.join(QLatin1Char('\n')) + w->memLog->toPlainText() + w->lblArchive->text();
        EXPECT_EQ(SecretsIn(shown, spelling), QStringList()) << shown.toStdString();
    }
}

// An archive that failed at start and works again before the window connects is no box: the
// log holds both changes.
TEST_F(ArchiveWindowTest, ArchiveThatWorksAgainBeforeTheConnectionIsNoBox)
{
    OpenArchive(ArchiveFile());
    heatersim_plug_heater(HeaterPath, L"V1.10");
    std::optional<TArchiveLock> lock(std::in_place, ArchiveFile());
    auto w = MakeWindow({QStringLiteral("mondrel")});
    const auto logged = [&](const QString &Start) {
        return QTest::qWaitFor([&] { return LogLines(*w).filter(QRegularExpression(QLatin1Char('^') + Start)).size() == 1; }, 10000);
    };
    ASSERT_TRUE(logged(QStringLiteral("Archive: failing: ")));
    lock.reset();
    ASSERT_TRUE(logged(QStringLiteral("Archive: ok$")));
    Show(*w);
    EXPECT_TRUE(w->pnlNotConnected->isHidden());
    EXPECT_EQ(Dialogs->Warnings, QStringList());
}

// The window ends while another program holds the archive's lock, closed or torn down without
// its close as at the end of a desktop session: within the bound either way, its live readings,
// the one at connection included, kept in the journal beside the archive. The next start stores
// them and says so in the log, and the journal goes.
TEST_F(ArchiveWindowTest, EndingDuringALockKeepsTheLiveReadingsForTheNextStart)
{
    const QString key = QStringLiteral("1709-0634");
    const QString journal = ArchiveFile() + QStringLiteral(".unstored");
    const auto archived = [&] { return OpenArchive(ArchiveFile())->Samples(key, FirstArchiveTime, LastArchiveTime).Count(); };
    const struct {
        const char *Name;
        std::function<void(TFormMain &)> End;
    } ends[] = {
        {"closed", [](TFormMain &Window) { Window.close(); }},
        {"quit", [](TFormMain &) {
             QTimer::singleShot(0, qApp, &QCoreApplication::quit);
             QCoreApplication::exec();
         }},
    };
    Store(HourlyBefore(April7 + 0.5, 8));
    for (const auto &end : ends) {
        SCOPED_TRACE(end.Name);
        auto w = Connected();
        const int before = archived();
        std::optional<TArchiveLock> lock(std::in_place, ArchiveFile());
        for (int reading = 0; reading < 20; ++reading)
            NextMinutesReading(*w);
        const auto start = std::chrono::steady_clock::now();
        end.End(*w);
        w.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, TArchiveWorker::EndBound + std::chrono::milliseconds(1500));
        const TArchiveJournal kept = ReadArchiveJournal(journal);
        ASSERT_EQ(kept.Batches.size(), 1U);
        EXPECT_EQ(kept.Batches.front().Serial, key);
        EXPECT_EQ(kept.Batches.front().Samples.size(), 21U);

        lock.reset();
        auto next = Connected();
        EXPECT_TRUE(LogLines(*next).contains(QStringLiteral("Archive: 21 samples that could not be archived when the program last "
                                                            "ended are stored now, from %1.")
                                                 .arg(journal)))
            << LogLines(*next).join(QLatin1Char('\n')).toStdString();
        // The reading at connection has the time stamp of a sample archived before.
        EXPECT_EQ(archived(), before + 20);
        EXPECT_FALSE(QFileInfo::exists(journal));
    }
}

// A heater whose serial number is unset is archived apart from every real serial number.
TEST_F(ArchiveWindowTest, HeaterWithoutSerialNumberIsArchivedUnderItsOwnKey)
{
    heatersim_status status = ExampleStatus();
    status.serial_number = 0;
    heatersim_set_status(&status);
    Store(HourlyBefore(April7 + 0.5, 8));
    Connected().reset();
    const auto archive = OpenArchive(ArchiveFile());
    EXPECT_EQ(archive->Serials(), QStringList{ArchiveKey(0)});
    EXPECT_EQ(archive->Samples(ArchiveKey(0), 0, 1e6).Count(), 8);
}
