// The window with an archive: what it learns is kept per heater, and comes back at connection.

#include "WindowFixture.h"

#include "archive/Archive.h"
#include "support/SecretSpellings.h"
#include "support/StoredHistory.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <qcustomplot.h>

#include <algorithm>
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
    for (int poll = 0; poll < 61; ++poll) {
        heatersim_status status;
        heatersim_get_status(&status);
        status.clock += 60;   // a reading a minute
        heatersim_set_status(&status);
        w->RefreshCurrentData();
    }
    ASSERT_EQ(w->FHistoryData.Count(), downloaded + 61);
    SettleArchive(*w);
    // The reading taken at connection is one of them.
    EXPECT_EQ(OpenArchive(ArchiveFile())->Samples(QStringLiteral("1709-0634"), 0, 1e6).Count(), 60);
    w->close();
    SettleArchive(*w);
    EXPECT_EQ(OpenArchive(ArchiveFile())->Samples(QStringLiteral("1709-0634"), 0, 1e6).Count(), 62);
}

// An archive that cannot be used is said once, naming the file; the window works on without it.
TEST_F(ArchiveWindowTest, ArchiveThatCannotBeOpenedIsSaidAndTheWindowWorksOn)
{
    QFile text(ArchiveFile());
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a database, just a note\n");
    text.close();
    Store(HourlyBefore(April7 + 0.5, 8));
    auto w = Connected();
    ASSERT_EQ(Dialogs->Warnings.size(), 1);
    EXPECT_TRUE(Dialogs->Warnings.first().startsWith(QStringLiteral("The archive cannot be used")));
    EXPECT_TRUE(Dialogs->Warnings.first().contains(ArchiveFile())) << Dialogs->Warnings.first().toStdString();
    EXPECT_EQ(w->FHistoryData.Count(), 8);
    EXPECT_EQ(w->lblArchive->text(), QStringLiteral("Archive: not in use"));
    QFile after(ArchiveFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("not a database, just a note\n"));
}

// However the archive's secret is written, the box and the log name the archive without it, and
// the about panel says no more than that there is none in use.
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
