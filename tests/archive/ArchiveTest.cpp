// The archive's behaviour, the same on SQLite and on a PostgreSQL server of the tests' own.

#include "ArchiveTesting.h"
#include "PostgresServer.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <functional>
#include <limits>
#include <ostream>
#include <thread>

namespace {

enum class TBackend { Sqlite, Postgres };

void PrintTo(TBackend Backend, std::ostream *Out)
{
    *Out << (Backend == TBackend::Sqlite ? "SQLite" : "PostgreSQL");
}

const QString Heater = QStringLiteral("1709-0634");
// 2017-03-01 00:00:00, wall clock.
constexpr qint64 March2017 = 1488326400;

class ArchiveTest : public ::testing::TestWithParam<TBackend> {
protected:
    void SetUp() override { FLocation = FreshLocation(); }
    // A new archive's place: another file of the folder, or another database on the server.
    QString FreshLocation()
    {
        return GetParam() == TBackend::Sqlite
                   ? QDir(FFolder.path()).filePath(QStringLiteral("Archive%1.sqlite").arg(FCreated++))
                   : NewPostgresDatabase();
    }
    std::unique_ptr<TArchive> Open() const { return OpenArchive(FLocation); }

    QTemporaryDir FFolder;
    int FCreated = 0;
    QString FLocation;
};

QByteArray FileBytes(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + Path.toStdString());
    return file.readAll();
}

void ExpectSameSamples(const std::vector<THistoryData> &Actual, const std::vector<THistoryData> &Expected)
{
    ASSERT_EQ(Actual.size(), Expected.size());
    for (std::size_t i = 0; i < Actual.size(); ++i)
        EXPECT_TRUE(SameSample(Actual[i], Expected[i])) << "sample " << i << "\n  read:   " << Describe(Actual[i])
                                                          << "\n  stored: " << Describe(Expected[i]);
}

// Samples whose fields a text or single-precision round trip would change.
std::vector<THistoryData> AwkwardSamples()
{
    std::vector<THistoryData> samples = MinuteSamples(March2017, 50);
    THistoryData extreme = NumberedSample(March2017 + 86400);
    extreme.U1 = FLT_MAX;
    extreme.U2 = FLT_MIN;
    extreme.U3 = std::numeric_limits<float>::denorm_min();
    extreme.I1 = -FLT_MAX;
    extreme.I2 = 0.1f;
    extreme.I3 = 1.0f / 3.0f;
    extreme.PWM1 = std::numeric_limits<std::int32_t>::min();
    extreme.PWM2 = std::numeric_limits<std::int32_t>::max();
    extreme.Energy = LargestEnergyWh;
    extreme.TW = -273.15f;
    extreme.P1 = 16777217.0f;
    // A date-time off the whole second, computed as a CSV import would.
    extreme.DT = 42795.123456789012;
    samples.push_back(extreme);
    return samples;
}

TEST_P(ArchiveTest, EveryFieldReadsBackAsStoredAfterReopening)
{
    const std::vector<THistoryData> samples = AwkwardSamples();
    Open()->Store(Heater, samples);
    const auto archive = Open();
    ExpectSameSamples(AllSamples(*archive, Heater), samples);
}

// Whichever way a sample comes, the archive takes it only as a heater's: dated from 2016 on, with
// an energy that the heater's counter of the day reads.
TEST_P(ArchiveTest, OnlyAHeatersSamplesAreStored)
{
    std::vector<THistoryData> offered = MinuteSamples(March2017, 7);
    offered[1].Energy = -1;                     // a 16-bit count above 32767 read as signed
    offered[2].Energy = LargestEnergyWh + 1;
    offered[3] = NumberedSample(March2017 - 2 * 366 * 86400LL);   // 2015
    offered[4].Energy = 0;
    offered[5].Energy = LargestEnergyWh;
    const auto archive = Open();
    EXPECT_EQ(archive->Store(Heater, offered), 4U);
    ExpectSameSamples(AllSamples(*archive, Heater), {offered[0], offered[4], offered[5], offered[6]});
}

TEST_P(ArchiveTest, ASampleSeenTwiceIsStoredOnceAsFirstStored)
{
    const auto archive = Open();
    std::vector<THistoryData> first = MinuteSamples(March2017, 10);
    // Within one call: the sixth sample again, with other values, and the first at the end.
    std::vector<THistoryData> withRepeats = first;
    withRepeats.insert(withRepeats.begin() + 6, NumberedSample(March2017 + 5 * 60, 1));
    withRepeats.push_back(NumberedSample(March2017, 2));
    EXPECT_EQ(archive->Store(Heater, withRepeats), 10U);
    // Across calls: all of them again, with other values.
    EXPECT_EQ(archive->Store(Heater, MinuteSamples(March2017, 10, 3)), 0U);
    ExpectSameSamples(AllSamples(*archive, Heater), first);
}

// The same instant read from a CSV file is dated through its calendar fields, which may differ
// from the heater's date-time in the last bits: it is the same time stamp all the same.
TEST_P(ArchiveTest, TheSameInstantDatedAnotherWayIsTheSameTimeStamp)
{
    const auto archive = Open();
    const std::vector<THistoryData> fromHeater = MinuteSamples(March2017, 600);
    archive->Store(Heater, fromHeater);
    std::vector<THistoryData> fromCsv = MinuteSamples(March2017, 600, 1);
    int differing = 0;
    for (THistoryData &sample : fromCsv) {
        const TDateTime heaterDT = sample.DT;
        sample.DT = DateTimeFromQt(DateTimeToQt(sample.DT));
        differing += sample.DT != heaterDT;
    }
    ASSERT_GT(differing, 0) << "the two ways agree on every instant here";
    archive->Store(Heater, fromCsv);
    ExpectSameSamples(AllSamples(*archive, Heater), fromHeater);
}

TEST_P(ArchiveTest, TwoReadOutsOfAMemoryThatMovedOnGiveTheirUnionOnce)
{
    const auto archive = Open();
    // The second read-out no longer has the oldest 400 samples, and has 600 newer ones.
    const std::vector<THistoryData> all = MinuteSamples(March2017, 2000);
    const std::vector<THistoryData> first(all.begin(), all.begin() + 1400);
    const std::vector<THistoryData> second(all.begin() + 400, all.end());
    EXPECT_EQ(archive->Store(Heater, first), 1400U);
    // The heater delivers newest first; the archive sorts. Only the new ones count.
    EXPECT_EQ(archive->Store(Heater, std::vector<THistoryData>(second.rbegin(), second.rend())), 600U);
    ExpectSameSamples(AllSamples(*archive, Heater), all);
}

TEST_P(ArchiveTest, SamplesAreThoseOfTheHeaterWithinTheLimits)
{
    const auto archive = Open();
    const std::vector<THistoryData> mine = MinuteSamples(March2017, 10);
    archive->Store(Heater, mine);
    // Another heater with samples at the same time stamps and around them.
    archive->Store(QStringLiteral("1512-0001"), MinuteSamples(March2017 - 3600, 200, 1));
    const auto at = [&](int Minute) { return NumberedSample(March2017 + 60LL * Minute).DT; };
    const struct {
        const char *Name;
        TDateTime From, To;
        int First, Count;
    } cases[] = {
        {"everything", 0, 1e6, 0, 10},
        {"limits on samples, both kept", at(2), at(5), 2, 4},
        {"limits between samples", at(2) + 1e-6, at(5) - 1e-6, 3, 2},
        {"one instant", at(7), at(7), 7, 1},
        {"before all", 0, at(-1), 0, 0},
        {"after all", at(10), 1e6, 0, 0},
        {"reversed", at(5), at(2), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const THistoryList got = archive->Samples(Heater, c.From, c.To);
        ExpectSameSamples({got.begin(), got.end()}, {mine.begin() + c.First, mine.begin() + c.First + c.Count});
        // The energy report's read: the same samples, their time stamps and energies alone.
        std::vector<THistoryData> energies;
        for (auto sample = mine.begin() + c.First; sample != mine.begin() + c.First + c.Count; ++sample) {
            energies.emplace_back();
            energies.back().DT = sample->DT;
            energies.back().Energy = sample->Energy;
        }
        const THistoryList gotEnergies = archive->EnergySamples(Heater, c.From, c.To);
        ExpectSameSamples({gotEnergies.begin(), gotEnergies.end()}, energies);
    }
    EXPECT_EQ(archive->Samples(QStringLiteral("1709-0635"), 0, 1e6).Count(), 0);
    EXPECT_EQ(archive->EnergySamples(QStringLiteral("1709-0635"), 0, 1e6).Count(), 0);
}

TEST_P(ArchiveTest, SerialsAreTheHeatersWithSamplesSorted)
{
    const auto archive = Open();
    EXPECT_EQ(archive->Serials(), QStringList());
    for (const char *serial : {"unset", "1709-0634", "1512-0001", "1709-0634"})
        archive->Store(QString::fromLatin1(serial), MinuteSamples(March2017, 3));
    archive->Store(QStringLiteral("2001-0001"), {});
    EXPECT_EQ(archive->Serials(), (QStringList{QStringLiteral("1512-0001"), QStringLiteral("1709-0634"), QStringLiteral("unset")}));
}

// The oldest and the newest time stamp of one heater, as stored, whatever the order of storing.
TEST_P(ArchiveTest, SampleSpanIsTheHeatersOldestAndNewestSample)
{
    const auto archive = Open();
    const QString heater = QStringLiteral("1709-0634");
    EXPECT_FALSE(archive->SampleSpan(heater).has_value());
    const std::vector<THistoryData> later = MinuteSamples(March2017 + 86400, 5);
    const std::vector<THistoryData> earlier = MinuteSamples(March2017 - 400 * 86400, 3);
    archive->Store(heater, later);
    archive->Store(heater, earlier);
    archive->Store(QStringLiteral("1512-0001"), MinuteSamples(March2017 - 900 * 86400, 2));
    archive->Store(QStringLiteral("unset"), MinuteSamples(March2017 + 900 * 86400, 2));
    const std::optional<TSampleSpan> span = archive->SampleSpan(heater);
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->First, earlier.front().DT);
    EXPECT_EQ(span->Last, later.back().DT);
    EXPECT_FALSE(archive->SampleSpan(QStringLiteral("1709-0635")).has_value());
}

// Every schema version this program cannot bring up to its own is refused with a reason, and the
// archive keeps every row as it was.
TEST_P(ArchiveTest, ASchemaVersionThatCannotBeBroughtUpIsRefusedAndLeftAsItIs)
{
    const bool sqlite = GetParam() == TBackend::Sqlite;
    const QString textColumn = sqlite ? QString() : QStringLiteral("ALTER TABLE schema_version ALTER COLUMN version TYPE TEXT");
    const QString realColumn =
        sqlite ? QString() : QStringLiteral("ALTER TABLE schema_version ALTER COLUMN version TYPE DOUBLE PRECISION");
    const struct {
        const char *Name;
        QStringList Statements;
        const char *Reason;
        const char *Versions;   // what schema_version holds afterwards, one row per line
    } cases[] = {
        {"newer", {QStringLiteral("UPDATE schema_version SET version = 2")}, "schema version 2 is newer than this program's 1", "2"},
        {"negative", {QStringLiteral("UPDATE schema_version SET version = -1")}, "schema version -1 is none that helvane writes", "-1"},
        {"the smallest", {QStringLiteral("UPDATE schema_version SET version = -2147483648")},
         "schema version -2147483648 is none", "-2147483648"},
        {"zero", {QStringLiteral("UPDATE schema_version SET version = 0")}, "schema version 0 is none", "0"},
        {"several rows", {QStringLiteral("INSERT INTO schema_version (version) VALUES (1)")}, "several schema versions", "1\n1"},
        {"none", {QStringLiteral("DELETE FROM schema_version")}, "schema version is missing", ""},
        {"text", {textColumn, QStringLiteral("UPDATE schema_version SET version = 'one'")}, "\"one\" is not a whole number", "one"},
        {"a number as text", {textColumn, QStringLiteral("UPDATE schema_version SET version = '1x'")}, "\"1x\" is not a whole number",
         "1x"},
        {"a fraction", {realColumn, QStringLiteral("UPDATE schema_version SET version = 1.5")}, "\"1.5\" is not a whole number", "1.5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FLocation = FreshLocation();
        Open()->Store(Heater, MinuteSamples(March2017, 3));
        for (const QString &statement : c.Statements) {
            if (!statement.isEmpty())
                PlainQuery(FLocation, statement);
        }
        const QByteArray before = sqlite ? FileBytes(FLocation) : QByteArray();
        try {
            Open();
            ADD_FAILURE() << "opened the archive";
        } catch (const EArchiveError &Error) {
            const QString message = QString::fromStdString(Error.what());
            EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot open the archive ") + ArchiveName(FLocation) + QStringLiteral(": ")))
                << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromLatin1(c.Reason))) << message.toStdString();
        }
        if (sqlite) {
            EXPECT_EQ(FileBytes(FLocation), before);
            EXPECT_FALSE(QFile::exists(FLocation + QStringLiteral("-wal")));
        }
        QStringList versions = PlainQuery(FLocation, QStringLiteral("SELECT version FROM schema_version"));
        EXPECT_EQ(versions.join(QLatin1Char('\n')), QString::fromLatin1(c.Versions));
        EXPECT_EQ(PlainQuery(FLocation, QStringLiteral("SELECT count(*) FROM samples")), QStringList{QStringLiteral("3")});
    }
}

// Reading needs no write lock: while another program holds one, the samples stored before read
// back, and the reader writes nothing. An archive not yet made holds no samples, and stays unmade.
TEST_P(ArchiveTest, ReadingWaitsForNoWriterAndWritesNothing)
{
    const bool sqlite = GetParam() == TBackend::Sqlite;
    if (sqlite) {
        try {
            OpenArchiveForReading(FLocation);
            ADD_FAILURE() << "read an archive that was never made";
        } catch (const EArchiveError &Error) {
            EXPECT_NE(std::string(Error.what()).find("holds no samples yet"), std::string::npos) << Error.what();
        }
        EXPECT_FALSE(QFile::exists(FLocation));
    }
    Open()->Store(Heater, MinuteSamples(March2017, 30));
    TPlainConnection writer(FLocation);
    writer.Query(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    writer.Query(QStringLiteral("UPDATE schema_version SET version = version"));
    const QByteArray before = sqlite ? FileBytes(FLocation) : QByteArray();
    const auto reader = OpenArchiveForReading(FLocation);
    EXPECT_EQ(AllSamples(*reader, Heater).size(), 30u);
    EXPECT_EQ(reader->EnergySamples(Heater, FirstArchiveTime, LastArchiveTime).Count(), 30);
    EXPECT_EQ(reader->Serials(), QStringList{Heater});
    if (sqlite) {
        EXPECT_EQ(FileBytes(FLocation), before);
    }
    writer.Query(QStringLiteral("ROLLBACK"));
}

// Two programs archiving overlapping read-outs into one new database at the same time.
TEST_P(ArchiveTest, TwoWritersAtOnceStoreEverySampleOnce)
{
    constexpr int Calls = 20;
    constexpr int PerCall = 300;
    const auto writer = [this](int Variant, std::string &Failure) {
        try {
            const auto archive = Open();
            // Each call overlaps the previous by half; the writers overlap each other by a quarter.
            for (int call = 0; call < Calls; ++call)
                archive->Store(Heater, MinuteSamples(March2017 + 60LL * (call * PerCall / 2 + Variant * PerCall / 4), PerCall, Variant));
        } catch (const std::exception &Error) {
            Failure = Error.what();
        }
    };
    std::string failures[2];
    std::thread first(writer, 0, std::ref(failures[0]));
    std::thread second(writer, 1, std::ref(failures[1]));
    first.join();
    second.join();
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
    const std::vector<THistoryData> stored = AllSamples(*Open(), Heater);
    const int minutes = (Calls - 1) * PerCall / 2 + PerCall / 4 + PerCall;
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(minutes));
    for (int minute = 0; minute < minutes; ++minute)
        EXPECT_EQ(stored[static_cast<std::size_t>(minute)].DT, NumberedSample(March2017 + 60LL * minute).DT) << minute;
}

TEST_P(ArchiveTest, LocationNamesTheArchiveWithoutItsUserPartNorSecrets)
{
    if (GetParam() == TBackend::Sqlite) {
        EXPECT_EQ(Open()->Location(), FLocation);
        return;
    }
    // The server trusts the tests' user: a password given is not asked for.
    const QString place = QString(FLocation).remove(QStringLiteral("helvane@"));
    const struct {
        QString Named;
        QString Shown;
    } cases[] = {
        {QString(FLocation).replace(QStringLiteral("@"), QStringLiteral(":s3cret@")), place},
        {QString(FLocation).replace(QStringLiteral("postgresql:"), QStringLiteral("postgres:")),
         QString(place).replace(QStringLiteral("postgresql:"), QStringLiteral("postgres:"))},
        {FLocation + QStringLiteral("?sslpassword=s3cret&sslmode=disable"), place + QStringLiteral("?sslmode=disable")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Named.toStdString());
        EXPECT_EQ(OpenArchive(c.Named)->Location(), c.Shown);
    }
}

// A socket folder as libpq writes it, in the host percent-encoded or as a parameter.
TEST(PostgresArchiveTest, OpensThroughTheServersSocketFolder)
{
    const QString url = NewPostgresDatabase();
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(PostgresSocketFolder()));
    const QString tcp = QStringLiteral("helvane@127.0.0.1:");
    const QString forms[] = {QString(url).replace(tcp, QStringLiteral("helvane@%1:").arg(encoded)),
                             QString(url).replace(tcp, QStringLiteral("helvane@:")) + QStringLiteral("?host=") + PostgresSocketFolder()};
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(forms[form].toStdString());
        EXPECT_EQ(OpenArchive(forms[form])->Store(Heater, MinuteSamples(March2017 + 3600 * form, 2)), 2U);
    }
    EXPECT_EQ(AllSamples(*OpenArchive(url), Heater).size(), 4U);
}

// A connection that the server ends goes without a word from Qt's driver on stderr about the
// statements prepared on it; the next archive opens as before.
TEST(PostgresArchiveTest, AConnectionTheServerEndsGoesQuietly)
{
    const QString url = NewPostgresDatabase();
    const TWarnings warnings;
    {
        const auto archive = OpenArchive(url);
        EXPECT_EQ(archive->Store(Heater, MinuteSamples(March2017, 10)), 10U);
        PlainQuery(url, QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                       "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
        EXPECT_THROW(archive->Store(Heater, MinuteSamples(March2017 + 3600, 10)), EArchiveError);
    }
    {
        const auto archive = OpenArchive(url);
        PlainQuery(url, QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                       "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
    }
    EXPECT_EQ(warnings.Messages().join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_EQ(OpenArchive(url)->Store(Heater, MinuteSamples(March2017 + 3600, 10)), 10U);
}

TEST(PostgresArchiveTest, ADatabaseThatCannotBeReachedIsNamedWithoutItsSecrets)
{
    const struct {
        const char *Url;
        const char *Named;
        const char *Reason;
    } cases[] = {
        // Nothing listens on port 1 of the loopback.
        {"postgresql://heater:s3cret@127.0.0.1:1/heaters", "postgresql://127.0.0.1:1/heaters", "127.0.0.1"},
        {"postgres://heater:s3cret@127.0.0.1:1/heaters", "postgres://127.0.0.1:1/heaters", "127.0.0.1"},
        {"postgresql://heater:s3cret@127.0.0.1:1", "postgresql://127.0.0.1:1", "names no database"},
        {"postgresql://heater:s3cret@127.0.0.1:99999/heaters", "postgresql://127.0.0.1:99999/heaters", "is no number"},
        {"postgresql://heater:s3/cret@127.0.0.1:1/heaters", "postgresql://127.0.0.1:1/heaters", "%40, %2F or %3F"},
        {"postgresql://heater:s3@cret@127.0.0.1:1/heaters", "postgresql://127.0.0.1:1/heaters", "%40, %2F or %3F"},
        {"postgresql://heater@127.0.0.1:1/heaters?password=s3cret&sslmode=disable",
         "postgresql://127.0.0.1:1/heaters?sslmode=disable", "127.0.0.1"},
        {"postgresql://heater@127.0.0.1:1/heaters?sslmode=disable&sslpassword=s3cret",
         "postgresql://127.0.0.1:1/heaters?sslmode=disable", "127.0.0.1"},
        {"postgresql://heater@127.0.0.1:1/heaters?sslmode=require;password=s3cret", "postgresql://127.0.0.1:1/heaters?sslmode=require", "holds a \";\""},
        {"mysql://heater:s3cret@127.0.0.1:1/heaters", "mysql://127.0.0.1:1/heaters", "postgresql:// or postgres://"},
    };
    for (const auto &c : cases) {
        try {
            OpenArchive(QString::fromLatin1(c.Url));
            ADD_FAILURE() << "opened " << c.Url;
        } catch (const EArchiveError &Error) {
            const std::string message = Error.what();
            EXPECT_EQ(message.rfind(std::string("Cannot open the archive ") + c.Named + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.Reason), std::string::npos) << message;
            EXPECT_EQ(message.find("s3"), std::string::npos) << message;
            EXPECT_EQ(message.find("cret"), std::string::npos) << message;
        }
    }
}

// The URL's parameters reach libpq: TLS asked of a server without it fails, a parameter libpq does
// not know is refused, and one it knows is in force.
TEST(PostgresArchiveTest, TheUrlsParametersGoToTheConnection)
{
    const QString url = NewPostgresDatabase();
    const struct {
        const char *Query;
        const char *Refusal;   // none when the archive opens
    } cases[] = {
        {"?sslmode=require", "SSL"},
        {"?sslmode=disable", nullptr},
        {"?no_such_parameter=1", "no_such_parameter"},
        {"?application_name=helvane%20test&connect_timeout=2", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Query);
        try {
            const auto archive = OpenArchive(url + QString::fromLatin1(c.Query));
            EXPECT_EQ(c.Refusal, nullptr) << "opened";
        } catch (const EArchiveError &Error) {
            ASSERT_NE(c.Refusal, nullptr) << Error.what();
            EXPECT_NE(std::string(Error.what()).find(c.Refusal), std::string::npos) << Error.what();
        }
    }
    const auto named = OpenArchive(url + QStringLiteral("?application_name=helvane%20test"));
    EXPECT_EQ(PlainQuery(url, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'helvane test'")),
              QStringList{QStringLiteral("1")});
}

// A heater's samples among those of others, written as bridges write them (all heaters' samples
// of an hour side by side), are read along the key: reading one heater's year scans none of the
// others' samples, however large a part of the table the year is.
TEST(PostgresArchiveTest, AHeatersYearIsReadAlongTheKeyHoweverLargeAPartOfTheTable)
{
    const QString url = NewPostgresDatabase();
    OpenArchive(url);
    constexpr int Heaters = 2;
    constexpr int Hours = 366 * 24;
    PlainQuery(url, QStringLiteral("INSERT INTO samples SELECT '1709-' || lpad(n::text, 4, '0'), t, t / 86400000.0 + 25569, "
                                   "0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 20, (t / 3600000) % 24, 0, 0, 0, 0 "
                                   "FROM generate_series(0, %1) h, generate_series(1, %2) n, "
                                   "LATERAL (SELECT %3::bigint + h * 3600000::bigint AS t) k ORDER BY h, n")
                                .arg(Hours - 1)
                                .arg(Heaters)
                                .arg(March2017 * 1000));
    PlainQuery(url, QStringLiteral("ANALYZE samples"));
    const auto scans = [&] {
        const QStringList row =
            PlainQuery(url, QStringLiteral("SELECT seq_scan || ' ' || coalesce(idx_scan, 0) FROM pg_stat_user_tables WHERE relname = 'samples'"));
        const QStringList counts = row.value(0).split(QLatin1Char(' '));
        return std::pair(counts.value(0).toLongLong(), counts.value(1).toLongLong());
    };
    const auto [seqBefore, indexBefore] = scans();
    {
        const auto archive = OpenArchive(url);
        const THistoryList samples = archive->Samples(QStringLiteral("1709-0002"), 0, 1e6);
        ASSERT_EQ(samples.Count(), Hours);
        EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end(), [](const THistoryData &L, const THistoryData &R) { return L.DT < R.DT; }));
        EXPECT_EQ((samples.end() - 1)->Energy, (Hours - 1) % 24);
    }
    // The server counts a session's scans once the session has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans() != std::pair(seqBefore, indexBefore); }, 10000));
    const auto [seqAfter, indexAfter] = scans();
    EXPECT_EQ(seqAfter, seqBefore);
    EXPECT_GT(indexAfter, indexBefore);
}

// A server that stops answering ends the archive's calls with a failure after a few seconds,
// whether at connection or in a statement on a connection already open; once it answers again
// the archive opens as before.
TEST(PostgresArchiveTest, AServerThatStopsAnsweringEndsEachCallWithinSeconds)
{
    const QString url = NewPostgresDatabase();
    const auto archive = OpenArchive(url);
    const auto failsSoon = [](const char *Call, const std::function<void()> &Run, const char *Reason) {
        SCOPED_TRACE(Call);
        const auto start = std::chrono::steady_clock::now();
        try {
            Run();
            ADD_FAILURE() << "no failure";
        } catch (const EArchiveError &Error) {
            EXPECT_NE(std::string(Error.what()).find(Reason), std::string::npos) << Error.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    };
    {
        const TFrozenPostgres frozen;
        failsSoon("open", [&] { OpenArchive(url); }, "timeout");
        failsSoon("store", [&] { archive->Store(Heater, MinuteSamples(March2017, 10)); }, "did not answer within 7 s");
    }
    const auto again = OpenArchive(url);
    EXPECT_EQ(again->Store(Heater, MinuteSamples(March2017, 10)), 10U);
}

// A port where something accepts connections and never answers holds the opening up for the
// connection timeout alone.
TEST(PostgresArchiveTest, AListenerThatNeverAnswersIsGivenUpSoon)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(OpenArchive(QStringLiteral("postgresql://heater@127.0.0.1:%1/heaters").arg(ntohs(address.sin_port))), EArchiveError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    close(listener);
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         [](const ::testing::TestParamInfo<TBackend> &Info) {
                             return Info.param == TBackend::Sqlite ? "Sqlite" : "Postgres";
                         });

}
