// The tool and the archive: history archives what it downloads, archive export and import, the
// energy report.

#include "support/CliRun.h"

#include "archive/Archive.h"
#include "history/HistoryCsv.h"
#include "support/ExampleStatus.h"
#include "support/PermissionOverride.h"
#include "support/SecretSpellings.h"
#include "support/StoredHistory.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <set>

#include <sys/stat.h>

namespace {

const char *const HeaterPath = "/dev/hidraw-heater0";
constexpr TDateTime March1 = 42795.0;   // 2017-03-01

// Records every two hours back from a time, newest first, the energy rising through each day.
std::vector<TRecord> EveryTwoHoursBefore(TDateTime Newest, int Count)
{
    std::vector<TRecord> records;
    for (int i = 0; i < Count; ++i) {
        const TDateTime dt = Newest - i / 12.0;
        records.push_back(Record(dt, 50, static_cast<int>(std::lround((dt - std::floor(dt)) * 2400))));
    }
    return records;
}

class ArchiveCliTest : public ::testing::Test {
protected:
    void SetUp() override { heatersim_reset(); }

    TCliRun Run(const QStringList &Arguments) { return RunCliWith(Arguments, Now, TLocaleFormats(), false, ArchivePath()); }

    QString ArchivePath() const { return Dir.filePath(QStringLiteral("Archive.sqlite")); }
    QString Csv(const char *Name) const { return Dir.filePath(QString::fromLatin1(Name)); }

    void PlugHeater(std::int32_t SerialNumber = 17090634)
    {
        heatersim_plug_heater(HeaterPath, L"V1.10");
        heatersim_status status = ExampleStatus();
        status.serial_number = SerialNumber;
        heatersim_set_status(&status);
    }

    QTemporaryDir Dir;
    QDateTime Now{QDate(2017, 4, 30), QTime(10, 0)};
};

}

// Two read-outs of a heater whose memory moved on in between: the archive holds their union, each
// sample once; export needs no heater; the month's report adds the days up exactly.
TEST_F(ArchiveCliTest, HistoryArchivesEachReadOutAndExportGivesTheirUnion)
{
    PlugHeater();
    Store(EveryTwoHoursBefore(April7 + 0.5, 120));   // ten days up to 7 April noon
    ASSERT_EQ(Run({QStringLiteral("history"), QStringLiteral("--csv"), Csv("first.csv")}).Code, ExitDone);
    Store(EveryTwoHoursBefore(April7 + 5.5, 120));   // five days on: the oldest five are gone
    ASSERT_EQ(Run({QStringLiteral("history"), QStringLiteral("--csv"), Csv("second.csv")}).Code, ExitDone);
    heatersim_unplug(HeaterPath);

    const TCliRun exported = Run({QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--csv"), Csv("all.csv")});
    ASSERT_EQ(exported.Code, ExitDone) << exported.Err.toStdString();
    EXPECT_EQ(exported.Out, QStringLiteral("180 samples written to %1\n").arg(Csv("all.csv")));
    QFile all(Csv("all.csv"));
    ASSERT_TRUE(all.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = all.readAll().split('\n');
    EXPECT_EQ(lines.size(), 2 + 180 + 1);
    EXPECT_TRUE(lines[0].contains("\"1709-0634\""));
    std::set<QByteArray> stamps;
    for (qsizetype i = 2; i + 1 < lines.size(); ++i)
        stamps.insert(lines[i].left(lines[i].indexOf(',')));
    EXPECT_EQ(stamps.size(), 180U);

    const TCliRun days = Run({QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--csv"), Csv("days.csv"),
                              QStringLiteral("--from"), QStringLiteral("2017-04-05"), QStringLiteral("--to"), QStringLiteral("2017-04-06")});
    EXPECT_EQ(days.Out, QStringLiteral("24 samples written to %1\n").arg(Csv("days.csv")));

    // Each whole day's last reading is at 22:00, 2200 Wh; the last day ends at noon, 1200 Wh.
    const TCliRun report = Run({QStringLiteral("report"), QStringLiteral("--month"), QStringLiteral("2017-04"), QStringLiteral("--json")});
    ASSERT_EQ(report.Code, ExitDone) << report.Err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(report.Out.toUtf8()).object();
    const QJsonArray daysArray = json.value(QStringLiteral("days")).toArray();
    qint64 sum = 0;
    for (const QJsonValue &day : daysArray)
        sum += day.toObject().value(QStringLiteral("energy_wh")).toInteger();
    EXPECT_EQ(daysArray.size(), 12);   // 1 to 12 April
    EXPECT_EQ(daysArray.first().toObject().value(QStringLiteral("date")).toString(), QStringLiteral("2017-04-01"));
    EXPECT_EQ(daysArray.last().toObject().value(QStringLiteral("energy_wh")).toInteger(), 1200);
    EXPECT_EQ(json.value(QStringLiteral("total_wh")).toInteger(), sum);
    EXPECT_EQ(sum, 11 * 2200 + 1200);   // 31 March is outside the month
}

// A read-out whose energies a 16-bit count above 32767 made negative writes them to its CSV as the
// heater sent them, archives the rest and says how many it did not. A row of an older archive
// with such an energy is still read and exported, and the report sums none of them.
TEST_F(ArchiveCliTest, HistoryArchivesOnlyAHeatersSamplesAndTheReportSumsNoOther)
{
    PlugHeater();
    std::vector<TRecord> records = EveryTwoHoursBefore(April7 + 0.5, 24);   // 5 April 14:00 to 7 April noon
    records[0] = Record(April7 + 0.5, 50, 40000);
    records[1] = Record(April7 + 10 / 24.0, 50, 65535);
    Store(records);
    const TCliRun history = Run({QStringLiteral("history"), QStringLiteral("--csv"), Csv("history.csv")});
    ASSERT_EQ(history.Code, ExitDone) << history.Err.toStdString();
    EXPECT_TRUE(history.Err.contains(
        QStringLiteral("2 samples were not archived: an energy outside 0 to 32767 Wh is none of the heater's counter of the day.\n")))
        << history.Err.toStdString();
    QFile csv(Csv("history.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray written = csv.readAll();
    EXPECT_EQ(written.count('\n'), 2 + 24);
    EXPECT_TRUE(written.contains("\"-25536\"") && written.contains("\"-1\""));
    EXPECT_EQ(OpenArchive(ArchivePath())->Samples(QStringLiteral("1709-0634"), 0, 1e6).Count(), 22);
    {
        // As an older helvane archived it: the 8th's only reading, below 0.
        QSqlDatabase older = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
        older.setDatabaseName(ArchivePath());
        ASSERT_TRUE(older.open());
        QSqlQuery insert(older);
        ASSERT_TRUE(insert.exec(QStringLiteral("INSERT INTO samples VALUES ('1709-0634', 1491652800000, %1, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                                               "50, 0, -385, 0, 0, 0, 0)").arg(April7 + 1.5, 0, 'g', 17)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));
    const TCliRun exported = Run({QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--csv"), Csv("all.csv")});
    EXPECT_EQ(exported.Out, QStringLiteral("23 samples written to %1\n").arg(Csv("all.csv"))) << exported.Err.toStdString();
    const TCliRun report = Run({QStringLiteral("report"), QStringLiteral("--month"), QStringLiteral("2017-04")});
    ASSERT_EQ(report.Code, ExitDone) << report.Err.toStdString();
    // Each whole day's last reading at 22:00; the 7th's at 08:00, the two after it none of the counter's.
    EXPECT_EQ(report.Out, QStringLiteral("2017-04-05  2200 Wh\n2017-04-06  2200 Wh\n2017-04-07  800 Wh\n2017-04-08  0 Wh\nTotal  5200 Wh\n"));
}

// Another program holds the archive's write lock all through a download: the CSV is written, the
// samples that could not be archived are counted and kept in the journal beside the archive, and
// the exit code is 1; once the lock is gone, the next download archives them and the journal goes,
// and the report reads while another program writes.
TEST_F(ArchiveCliTest, HistoryThatCannotArchiveSaysSoAndEndsWithOne)
{
    PlugHeater();
    Store(EveryTwoHoursBefore(April7 + 0.5, 120));
    OpenArchive(ArchivePath());
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(ArchivePath());
        ASSERT_TRUE(holder.open());
        QSqlQuery lock(holder);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        ASSERT_TRUE(lock.exec(QStringLiteral("UPDATE schema_version SET version = version")));
        const TCliRun locked = Run({QStringLiteral("history"), QStringLiteral("--csv"), Csv("locked.csv")});
        EXPECT_EQ(locked.Code, ExitError);
        EXPECT_TRUE(locked.Err.contains(QStringLiteral("helvane-cli: archive failing: Cannot open the archive"))) << locked.Err.toStdString();
        EXPECT_TRUE(locked.Err.contains(QStringLiteral("helvane-cli: 120 samples could not be archived: they are kept in %1.unstored and "
                                                       "will be stored at the next start.").arg(ArchivePath())))
            << locked.Err.toStdString();
        EXPECT_TRUE(QFile::exists(ArchivePath() + QStringLiteral(".unstored")));
        EXPECT_TRUE(QFile::exists(Csv("locked.csv")));
        const TCliRun report = Run({QStringLiteral("report"), QStringLiteral("--month"), QStringLiteral("2017-04")});
        EXPECT_EQ(report.Code, ExitError);
        EXPECT_TRUE(report.Err.contains(QStringLiteral("holds no samples"))) << report.Err.toStdString();
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    const TCliRun free = Run({QStringLiteral("history"), QStringLiteral("--csv"), Csv("free.csv")});
    EXPECT_EQ(free.Code, ExitDone) << free.Err.toStdString();
    EXPECT_TRUE(free.Err.contains(QStringLiteral("helvane-cli: 120 samples that could not be archived when the program last ended are stored now")))
        << free.Err.toStdString();
    EXPECT_FALSE(QFile::exists(ArchivePath() + QStringLiteral(".unstored")));
    EXPECT_EQ(OpenArchive(ArchivePath())->Samples(QStringLiteral("1709-0634"), 0, 1e6).Count(), 120);
}

// CSV files written by the window in another locale, without the PWM columns, come into the
// archive; rows that cannot be read are counted and left out.
TEST_F(ArchiveCliTest, ImportTakesTheWindowsCsvAndCountsBadRows)
{
    THistoryList samples;
    for (int i = 0; i < 5; ++i) {
        THistoryData s;
        s.DT = April7 + i / 24.0;
        s.Energy = 100 * i;
        s.U1 = 31.5f;
        samples.Add(s);
    }
    TLocaleFormats german;
    german.DecimalSeparator = QLatin1Char(',');
    german.DateSeparator = QLatin1Char('.');
    german.ShortDateFormat = QStringLiteral("dd.MM.yyyy");
    QByteArray file = HistoryCsv(samples, 0, 5, false, {April7 + 1, QStringLiteral("1709- 634"), QStringLiteral("V1.10")}, german);
    file += "\"07.04.2017 09:00:00\",\"kaputt\"\r\n";
    QFile csv(Csv("window.csv"));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write(file);
    csv.close();

    const TCliRun import = Run({QStringLiteral("archive"), QStringLiteral("import"), QStringLiteral("--csv"), Csv("window.csv")});
    ASSERT_EQ(import.Code, ExitDone) << import.Err.toStdString();
    EXPECT_EQ(import.Out, QStringLiteral("5 samples of 1709-0634 imported into %1\n").arg(ArchivePath()));
    EXPECT_EQ(import.Err, QStringLiteral("1 rows could not be read and were left out, the first on line 8.\n"));
    const THistoryList archived = OpenArchive(ArchivePath())->Samples(QStringLiteral("1709-0634"), 0, 1e6);
    ASSERT_EQ(archived.Count(), 5);
    EXPECT_FLOAT_EQ(archived.Items(4).U1, 31.5f);
    EXPECT_EQ(archived.Items(4).Energy, 400);

    // Again: nothing twice, and said so.
    const TCliRun again = Run({QStringLiteral("archive"), QStringLiteral("import"), QStringLiteral("--csv"), Csv("window.csv")});
    EXPECT_EQ(again.Code, ExitDone);
    EXPECT_EQ(again.Out, QStringLiteral("0 samples of 1709-0634 imported into %1; 5 were archived already or stood twice in the file\n")
                             .arg(ArchivePath()));
    EXPECT_EQ(OpenArchive(ArchivePath())->Samples(QStringLiteral("1709-0634"), 0, 1e6).Count(), 5);
}

// A file whose dates cannot be told apart stores nothing and ends with 1, until the order is
// named; rows out of a heater's years or energies are counted and left out.
TEST_F(ArchiveCliTest, ImportRefusesDatesItCannotTellApart)
{
    const auto write = [&](const char *Name, const QByteArray &Rows) {
        QFile csv(Csv(Name));
        EXPECT_TRUE(csv.open(QIODevice::WriteOnly));
        csv.write("\"30/04/2017 10:00:00\",\"1709- 634\",\"V1.10\"\r\n"
                  "\"Timestamp\",\"U1 [V]\",\"U2 [V]\",\"U3 [V]\",\"I1 [A]\",\"I2 [A]\",\"I3 [A]\",\"P1 [W]\",\"P2 [W]\","
                  "\"P3 [W]\",\"Energy [Wh]\",\"TW [\xC2\xB0" "C]\",\"TB [\xC2\xB0" "C]\",\"Status\"\r\n" + Rows);
    };
    const auto row = [](const char *Stamp, const char *Energy) {
        return QByteArray("\"") + Stamp + "\",\"1.00\",\"0.00\",\"0.00\",\"0.00\",\"0.00\",\"0.00\",\"0.0\",\"0.0\",\"0.0\",\"" + Energy
               + "\",\"60\",\"30\",\"0\"\r\n";
    };
    write("open.csv", row("3/4/2017 1:00:00 PM", "10") + row("3/5/2017", "20"));
    write("mixed.csv", row("13/04/2017", "10") + row("04/14/2017", "20"));
    write("far.csv", row("13/04/2017", "10") + row("13/04/2019", "20") + row("13/04/9999", "30") + row("14/04/2017", "-5"));
    const auto import = [&](const char *Name, QStringList More = {}) {
        return Run(QStringList{QStringLiteral("archive"), QStringLiteral("import"), QStringLiteral("--csv"), Csv(Name)} + More);
    };
    for (const char *name : {"open.csv", "mixed.csv"}) {
        SCOPED_TRACE(name);
        const TCliRun refused = import(name);
        EXPECT_EQ(refused.Code, ExitError);
        EXPECT_TRUE(refused.Err.contains(QStringLiteral("more than one order"))) << refused.Err.toStdString();
        EXPECT_FALSE(QFile::exists(ArchivePath()));
    }
    const TCliRun named = import("open.csv", {QStringLiteral("--date-order"), QStringLiteral("mdy")});
    ASSERT_EQ(named.Code, ExitDone) << named.Err.toStdString();
    const THistoryList archived = OpenArchive(ArchivePath())->Samples(QStringLiteral("1709-0634"), 0, 1e6);
    ASSERT_EQ(archived.Count(), 2);
    EXPECT_EQ(DateTimeToQt(archived.Items(0).DT), QDateTime(QDate(2017, 3, 4), QTime(13, 0), Qt::UTC));
    EXPECT_EQ(import("open.csv", {QStringLiteral("--date-order"), QStringLiteral("dm")}).Code, ExitUsage);

    const TCliRun far = import("far.csv");
    EXPECT_EQ(far.Code, ExitDone);
    EXPECT_EQ(far.Out, QStringLiteral("1 samples of 1709-0634 imported into %1\n").arg(ArchivePath()));
    EXPECT_EQ(far.Err, QStringLiteral("2 rows were left out as dated after 2018, the first on line 4.\n"
                                      "1 rows were left out for an energy outside 0 to 32767 Wh, which no heater's counter of the "
                                      "day reads, the first on line 6.\n"));
}

// A day-first file whose days reach 21, named month first: the first row that is no date in that
// order refuses the whole file, named by its line; nothing is stored.
TEST_F(ArchiveCliTest, ImportRefusesAFileThatDeniesTheOrderNamed)
{
    THistoryList samples;
    for (int i = 0; i < 2000; ++i) {
        THistoryData s;
        s.DT = March1 + i / 96.0;
        s.Energy = i;
        samples.Add(s);
    }
    TLocaleFormats british;
    british.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    QFile csv(Csv("british.csv"));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write(HistoryCsv(samples, 0, samples.Count(), true, {March1 + 30, QStringLiteral("1709- 634"), QString()}, british));
    csv.close();
    const TCliRun refused = Run({QStringLiteral("archive"), QStringLiteral("import"), QStringLiteral("--csv"), Csv("british.csv"),
                                 QStringLiteral("--date-order"), QStringLiteral("mdy")});
    EXPECT_EQ(refused.Code, ExitError);
    EXPECT_EQ(refused.Out, QString());
    EXPECT_EQ(refused.Err, QStringLiteral("helvane-cli: \"%1\": line 1155: \"13/03/2017\" is no date read month first: month 13, day 3, "
                                          "year 2017; nothing was imported\n")
                               .arg(Csv("british.csv")));
    EXPECT_FALSE(QFile::exists(ArchivePath()));
    const TCliRun taken = Run({QStringLiteral("archive"), QStringLiteral("import"), QStringLiteral("--csv"), Csv("british.csv"),
                               QStringLiteral("--date-order"), QStringLiteral("dmy")});
    EXPECT_EQ(taken.Code, ExitDone) << taken.Err.toStdString();
    EXPECT_EQ(OpenArchive(ArchivePath())->Samples(QStringLiteral("1709-0634"), 0, 1e6).Count(), 2000);
}

// What cannot be read twice from its start, or holds a line longer than any of a history file, is
// refused at once, saying why; so is a path that leads nowhere, for its own reason.
TEST_F(ArchiveCliTest, ImportRefusesWhatItCannotReadTwiceOrHasNoLines)
{
    const QString fifo = Csv("fifo.csv");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile zeros(Csv("zeros.csv"));
    ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
    ASSERT_TRUE(zeros.resize(1 << 24));
    zeros.close();
    ASSERT_TRUE(QFile::link(Csv("loop-b"), Csv("loop-a")));
    ASSERT_TRUE(QFile::link(Csv("loop-a"), Csv("loop-b")));
    const struct {
        QString File;
        QString Says;
    } cases[] = {
        {fifo, QStringLiteral("Cannot read \"%1\": it is a FIFO, not a regular file: the import reads a file twice").arg(fifo)},
        {QStringLiteral("/dev/zero"), QStringLiteral("Cannot read \"/dev/zero\": it is a device, not a regular file: the import reads a file twice")},
        {Dir.path(), QStringLiteral("Cannot read \"%1\": it is a folder, not a regular file").arg(Dir.path())},
        {Csv("zeros.csv"), QStringLiteral("\"%1\": not a history CSV file: its line 1 is longer than 4096 bytes").arg(Csv("zeros.csv"))},
        {Csv("loop-a"), QStringLiteral("Cannot read \"%1\": its symbolic links form a loop\n").arg(Csv("loop-a"))},
        {Csv("none.csv"), QStringLiteral("Cannot read \"%1\": the file does not exist\n").arg(Csv("none.csv"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        const TCliRun run = Run({QStringLiteral("archive"), QStringLiteral("import"), QStringLiteral("--csv"), c.File,
                                 QStringLiteral("--serial"), QStringLiteral("1709-0634")});
        EXPECT_EQ(run.Code, ExitError);
        EXPECT_TRUE(run.Err.contains(c.Says)) << run.Err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(ArchivePath()));
}

TEST_F(ArchiveCliTest, ArchiveCommandsSayWhatIsMissing)
{
    const struct {
        QStringList Arguments;
        int Code;
        const char *Says;
    } cases[] = {
        {{QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--csv"), QStringLiteral("x.csv")}, ExitError, "holds no samples"},
        {{QStringLiteral("archive"), QStringLiteral("sell")}, ExitUsage, "archive takes export or import"},
        {{QStringLiteral("report")}, ExitUsage, "report needs either --month YYYY-MM or --year YYYY."},
        {{QStringLiteral("report"), QStringLiteral("--month"), QStringLiteral("2017-13")}, ExitUsage, "--month must be a date as yyyy-MM"},
        {{QStringLiteral("archive"), QStringLiteral("import"), QStringLiteral("--csv"), QStringLiteral("/no/such.csv")}, ExitError, "Cannot read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Arguments.join(QLatin1Char(' ')).toStdString());
        const TCliRun run = Run(c.Arguments);
        EXPECT_EQ(run.Code, c.Code);
        EXPECT_TRUE(run.Err.contains(QString::fromLatin1(c.Says))) << run.Err.toStdString();
    }
    // Two heaters: the one to take must be named.
    const auto archive = OpenArchive(ArchivePath());
    THistoryData sample;
    sample.DT = April7;
    archive->Store(QStringLiteral("1709-0634"), std::vector<THistoryData>{sample});
    archive->Store(QStringLiteral("1801-0001"), std::vector<THistoryData>{sample});
    const TCliRun several = Run({QStringLiteral("report"), QStringLiteral("--year"), QStringLiteral("2017")});
    EXPECT_EQ(several.Code, ExitUsage);
    EXPECT_TRUE(several.Err.contains(QStringLiteral("several heaters (1709-0634, 1801-0001)"))) << several.Err.toStdString();
    const TCliRun named = Run({QStringLiteral("report"), QStringLiteral("--year"), QStringLiteral("2017"), QStringLiteral("--serial"), QStringLiteral("1801-0001")});
    EXPECT_EQ(named.Code, ExitDone);
}

// However the archive's secret is written, no output of the tool holds it: not the failures of
// history, report and export with the archive from the environment, nor the refusal of one given
// with --archive.
TEST_F(ArchiveCliTest, NoOutputHoldsTheArchivesSecretInAnySpelling)
{
    PlugHeater();
    Store(EveryTwoHoursBefore(April7 + 0.5, 12));
    for (const TSecretSpelling &spelling : SecretSpellings()) {
        SCOPED_TRACE(spelling.Location.toStdString());
        const auto run = [&](const QStringList &Arguments) {
            return RunCliWith(Arguments, Now, TLocaleFormats(), false, spelling.Location);
        };
        const TCliRun history = run({QStringLiteral("history"), QStringLiteral("--csv"), Csv("history.csv")});
        EXPECT_EQ(history.Code, ExitError);
        EXPECT_TRUE(history.Err.contains(QStringLiteral("helvane-cli: archive failing: Cannot open the archive %1: ")
                                             .arg(ArchiveName(spelling.Location))))
            << history.Err.toStdString();
        const TCliRun report = run({QStringLiteral("report"), QStringLiteral("--month"), QStringLiteral("2017-04")});
        const TCliRun exported = run({QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--csv"), Csv("all.csv")});
        const TCliRun refused = run({QStringLiteral("report"), QStringLiteral("--month"), QStringLiteral("2017-04"),
                                     QStringLiteral("--archive"), spelling.Location});
        EXPECT_EQ(refused.Code, ExitUsage);
        EXPECT_TRUE(refused.Err.contains(QStringLiteral("Keep the PostgreSQL password out of the command line"))) << refused.Err.toStdString();
        for (const TCliRun &said : {history, report, exported, refused}) {
            EXPECT_NE(said.Code, ExitDone);
            EXPECT_EQ(SecretsIn(said.Out + said.Err, spelling), QStringList()) << (said.Out + said.Err).toStdString();
        }
    }
}

#ifdef Q_OS_LINUX
// Report and export only read: an archive that this user cannot write (a read-only folder, a
// read-only file, another program's log beside it) is read all the same, and whether it is read or
// refused as damaged, nothing is left beside it. What is no regular file is refused at once.
TEST_F(ArchiveCliTest, ReportAndExportReadWhatTheyCannotWriteAndLeaveNothingBeside)
{
    const QString folder = Dir.filePath(QStringLiteral("archives"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("Archive.sqlite"));
    std::vector<THistoryData> samples(3);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i].DT = April7 + static_cast<double>(i) / 24;
        samples[i].Energy = 100 * static_cast<int>(i + 1);
    }
    OpenArchive(file)->Store(QStringLiteral("1709-0634"), std::span(samples).first(2));
    const auto entries = [&] { return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden); };
    const auto readBoth = [&](const QString &Archive) {
        const TCliRun report = Run({QStringLiteral("report"), QStringLiteral("--year"), QStringLiteral("2017"), QStringLiteral("--archive"), Archive});
        const TCliRun exported = Run({QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--csv"), Csv("out.csv"),
                                      QStringLiteral("--archive"), Archive});
        return std::pair{report, exported};
    };
    const auto setModes = [&](QFile::Permissions Folder, QFile::Permissions File) {
        return QFile::setPermissions(folder, Folder) && QFile::setPermissions(file, File);
    };
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions searchable = readOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    const QFile::Permissions writable = searchable | QFile::WriteOwner;
    const auto restore = qScopeGuard([&] { setModes(writable, readOnly | QFile::WriteOwner); });
    const struct {
        const char *Name;
        QFile::Permissions Folder;
        QFile::Permissions File;
    } places[] = {
        {"a folder and file that can be written", writable, readOnly | QFile::WriteOwner},
        {"a read-only file", writable, readOnly},
        {"a read-only folder and file", searchable, readOnly},
    };
    for (const auto &p : places) {
        SCOPED_TRACE(p.Name);
        ASSERT_TRUE(setModes(p.Folder, p.File));
        const QStringList before = entries();
        const TWithoutPermissionOverride asUser;
        const auto [report, exported] = readBoth(file);
        EXPECT_EQ(report.Code, ExitDone) << report.Err.toStdString();
        EXPECT_TRUE(report.Out.endsWith(QStringLiteral("Total  200 Wh\n"))) << report.Out.toStdString();
        EXPECT_EQ(exported.Out, QStringLiteral("2 samples written to %1\n").arg(Csv("out.csv"))) << exported.Err.toStdString();
        EXPECT_EQ(entries(), before);
    }
    {
        SCOPED_TRACE("a writer's log in a read-only folder");
        ASSERT_TRUE(setModes(writable, readOnly | QFile::WriteOwner));
        const auto writer = OpenArchive(file);
        writer->Store(QStringLiteral("1709-0634"), std::span(samples).last(1));
        ASSERT_TRUE(QFile::exists(file + QStringLiteral("-wal")));
        ASSERT_TRUE(setModes(searchable, readOnly));
        const QStringList before = entries();
        const TWithoutPermissionOverride asUser;
        const auto [report, exported] = readBoth(file);
        EXPECT_TRUE(report.Out.endsWith(QStringLiteral("Total  300 Wh\n"))) << report.Err.toStdString();
        EXPECT_EQ(exported.Out, QStringLiteral("3 samples written to %1\n").arg(Csv("out.csv"))) << exported.Err.toStdString();
        EXPECT_EQ(entries(), before);
    }
    ASSERT_TRUE(setModes(writable, readOnly | QFile::WriteOwner));

    QFile original(file);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    const auto written = [&](const char *Name, const QByteArray &Contents) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(Name));
        QFile damaged(path);
        EXPECT_TRUE(damaged.open(QIODevice::WriteOnly) && damaged.write(Contents) == Contents.size());
        return path;
    };
    const QString fifo = QDir(folder).filePath(QStringLiteral("fifo.sqlite"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString Archive;
        const char *Says;
    } refused[] = {
        {written("cut.sqlite", bytes.left(bytes.size() / 2)), "database disk image is malformed"},
        {written("text.sqlite", QByteArray(20000, 'x')), "file is not a database"},
        {fifo, "it is a FIFO, not a regular file"},
        {folder, "it is a folder, not a regular file"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.Archive.toStdString());
        const QStringList before = entries();
        const auto [report, exported] = readBoth(r.Archive);
        for (const TCliRun &run : {report, exported}) {
            EXPECT_EQ(run.Code, ExitError);
            EXPECT_TRUE(run.Err.contains(QStringLiteral("Cannot open the archive %1: %2").arg(r.Archive, QLatin1String(r.Says))))
                << run.Err.toStdString();
        }
        EXPECT_EQ(entries(), before);
    }
}
#endif
