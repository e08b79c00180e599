/*
 * Tests the command-line tool end to end against a simulated USB heater. Each test plugs or
 * unplugs the simulated heater, fills its stored history or bends its replies, and runs the tool
 * in-process with a fixed clock, a comma-decimal locale and a chosen terminal flag. It then checks
 * the exit code, the text on standard output and error, the reports written to the heater and any
 * CSV file. A fresh simulator state for each test keeps one test's plugged heater, failures or
 * stored records out of the next. The last test drives the presence monitor directly, poll by
 * poll.
 */
#include "support/CliRun.h"

#include "bridge/HeaterLink.h"
#include "support/ExampleStatus.h"
#include "support/HeaterKinds.h"
#include "support/PermissionOverride.h"
#include "support/StoredHistory.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <set>

namespace {

// The device path the example heater is plugged at; the unplug tests pull the heater from this
// same path, so the two must match.
const char *const HeaterPath = "/dev/hidraw-heater0";

// Each test gets its own fixture, so every test starts with an empty temporary directory, the
// fixed clock and the comma-decimal locale.
class CliTest : public ::testing::Test {
protected:
    // Clears the simulator before every test, so no heater is plugged and no stored records,
    // latency or write failure carry over from an earlier test.
    void SetUp() override { heatersim_reset(); }

    // Every run sees the same Now and Locale, so timestamps and numbers in the output can be
    // compared as exact strings. OnTerminal decides whether the tool treats its output as a
    // terminal, which is what turns the history progress bar on.
    TCliRun Run(const QStringList &Arguments, bool OnTerminal = false) { return RunCliWith(Arguments, Now, Locale, OnTerminal); }

    // Plugs a heater with firmware text V1.10 and gives it the example status. Tests that bend a
    // single status field start from this status and set it again.
    void PlugExampleHeater()
    {
        heatersim_plug_heater(HeaterPath, L"V1.10");
        const heatersim_status status = ExampleStatus();
        heatersim_set_status(&status);
    }

    // Comma for decimals, dot for thousands and dates. Expected values therefore read like 45,3
    // rather than 45.3, which shows that the locale and not the C default reached the formatter.
    static TLocaleFormats GermanStyle()
    {
        TLocaleFormats formats;
        formats.DecimalSeparator = QLatin1Char(',');
        formats.ThousandSeparator = QLatin1Char('.');
        formats.DateSeparator = QLatin1Char('.');
        formats.ShortDateFormat = QStringLiteral("dd.MM.yyyy");
        return formats;
    }

    // Builds the path inside the fixture's temporary directory, so the history file is deleted
    // together with the directory when the fixture is destroyed.
    QString CsvPath() const { return QDir(Dir.path()).filePath(QStringLiteral("history.csv")); }

    QTemporaryDir Dir;
    // A fixed Now makes set-clock's report and the CSV heading's first field the same on every
    // run.
    QDateTime Now{QDate(2017, 3, 30), QTime(10, 0)};
    TLocaleFormats Locale = GermanStyle();
};

// The one-line status uses the locale's comma: a water temperature shown as 45,3 here appears as
// 45.25 in the JSON test, so the line rounds to one decimal place. The serial number is padded
// with a space rather than a zero.
TEST_F(CliTest, StatusPrintsTheDataLogLineInTheUsersLocale)
{
    PlugExampleHeater();
    const TCliRun run = Run({QStringLiteral("status")});
    EXPECT_EQ(run.Code, ExitDone);
    EXPECT_EQ(run.Out, QStringLiteral("Helvane (1709- 634): 07.04.2017 12:00:00, Tsoll=60°C, Err=0, TW=45,3, TW2=44,0, TB=28,5, "
                                      "U1=31,00, U2=0,00, U3=0,00, I1=10,00, I2=0,00, I3=0,00, PWM1=400, PWM2=0, PWM3=0, "
                                      "P1=310,0, P2=0,0, P3=0,0, E=12345, Uisol=63,8\n"));
    EXPECT_TRUE(run.Err.isEmpty());
}

// JSON keeps full precision and uses a dot in every locale: the same readings show 45.25 and
// 63.75, where the status line shows 45,3 and 63,8. The raw voltage 4000 and current 2000 come out
// as 40.0 V and 20.0 A, so the raw values are in hundredths.
TEST_F(CliTest, StatusJsonCarriesEveryValueInTheUnitItsKeyNames)
{
    PlugExampleHeater();
    heatersim_status status = ExampleStatus();
    status.voltage[1] = 4000;   // 40 V x 20 A: 800 W, held at the technician's ceiling of 700 W
    status.current[1] = 2000;
    // A PWM of -1 is carried through as -1, the value that set-pwm announces as automatic. With it
    // the expected power of string 2 is 0.0 despite 40 V and 20 A.
    status.pwm[1] = -1;
    status.pwm[2] = 1000;
    // Code 221 must map to its text and mark the status as a problem. This checks the lookup and
    // not only the raw number.
    status.state = 221;
    heatersim_set_status(&status);

    const TCliRun run = Run({QStringLiteral("status"), QStringLiteral("--json")});
    ASSERT_EQ(run.Code, ExitDone) << run.Err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(run.Out.toUtf8()).object();
    const QJsonObject expected{
        {"serial_number", "1709-0634"}, {"time", "2017-04-07T12:00:00"}, {"clock", "2017-04-07T12:00:00+02:00"},
        {"status_code", 221}, {"status_text", "Water temperature too high (> 88°C)"}, {"problem", true},
        {"setpoint_c", 60}, {"water_temp_c", 45.25}, {"water_temp_control_c", 44.0}, {"board_temp_c", 28.5},
        {"energy_today_wh", 12345}, {"isolation_v", 63.75}, {"pv_power_w", 310.0},
        {"string1_voltage_v", 31.0}, {"string1_current_a", 10.0}, {"string1_power_w", 310.0}, {"string1_pwm_permille", 400},
        {"string2_voltage_v", 40.0}, {"string2_current_a", 20.0}, {"string2_power_w", 0.0}, {"string2_pwm_permille", -1},
        {"string3_voltage_v", 0.0}, {"string3_current_a", 0.0}, {"string3_power_w", 0.0}, {"string3_pwm_permille", 1000},
    };
    EXPECT_EQ(json, expected) << run.Out.toStdString();

    // With a PWM of 500 the 800 W product of 40 V and 20 A must read as 700. This second run
    // exercises the cap that the first run's PWM of -1 did not reach.
    status.pwm[1] = 500;
    heatersim_set_status(&status);
    const QJsonObject capped = QJsonDocument::fromJson(Run({QStringLiteral("status"), QStringLiteral("--json")}).Out.toUtf8()).object();
    EXPECT_EQ(capped.value(QStringLiteral("string2_power_w")).toDouble(), 700.0);
}

TEST_F(CliTest, SetCommandsWriteTheReportsTheWindowWrites)
{
    struct TCase {
        QStringList Arguments;
        TBytes Report;
        QString Said;
    };
    // Each set command must write exactly one report, the byte sequence given here, and confirm in
    // words. The setpoint cases show that --yes may stand before or after the number, and that 60
    // needs no --yes at all.
    const std::vector<TCase> cases{
        {{"set-clock"}, Sent({0x00, 0x21, 0x58, 0xDC, 0xBB, 0x00}), "Clock set to 30.03.2017 10:00:00\n"},
        {{"set-setpoint", "60"}, Sent({0x00, 0x20, 0x00, 0x00, 0x00, 0x3C}), "Water setpoint set to 60 °C\n"},
        {{"set-setpoint", "75", "--yes"}, Sent({0x00, 0x20, 0x00, 0x00, 0x00, 0x4B}), "Water setpoint set to 75 °C\n"},
        {{"set-setpoint", "--yes", "45"}, Sent({0x00, 0x20, 0x00, 0x00, 0x00, 0x2D}), "Water setpoint set to 45 °C\n"},
        {{"set-pwm", "1", "1000"}, Sent({0x00, 0x31, 0x00, 0x00, 0x03, 0xE8}), "String 1 PWM set to 1000\n"},
        {{"set-pwm", "2", "-1"}, Sent({0x00, 0x32, 0xFF, 0xFF, 0xFF, 0xFF}), "String 2 PWM set to automatic\n"},
        {{"set-pwm", "3", "0"}, Sent({0x00, 0x33, 0x00, 0x00, 0x00, 0x00}), "String 3 PWM set to 0\n"},
    };
    PlugExampleHeater();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Arguments.join(QLatin1Char(' ')).toStdString());
        // Clears the written log for each case, so the check below sees only the report of this
        // command and not those of earlier ones.
        heatersim_clear_written();
        const TCliRun run = Run(c.Arguments);
        EXPECT_EQ(run.Code, ExitDone) << run.Err.toStdString();
        EXPECT_EQ(WrittenReports(), std::vector<TBytes>{c.Report});
        EXPECT_EQ(run.Out, c.Said);
    }
    // Every run must close the device again. A handle left open by one command would show up here
    // once all the cases are done.
    EXPECT_EQ(heatersim_open_handles(), 0);
}

// Bad usage ends with 2 and writes nothing to the heater; a setpoint other than 60 °C says why
// it needs --yes.
TEST_F(CliTest, BadUsageIsRefusedBeforeTheHeaterIsTouched)
{
    // A real file on disk, so that the --password-file case fails only for the missing --username
    // and not for a missing file.
    const QString secret = QDir(Dir.path()).filePath(QStringLiteral("secret"));
    QFile secretFile(secret);
    ASSERT_TRUE(secretFile.open(QIODevice::WriteOnly));
    secretFile.write("s3cret\n");
    secretFile.close();
    struct TCase {
        QStringList Arguments;
        QString Said;
    };
    // Each case names only a part of the message that must appear on standard error. The setpoint
    // cases show the order of the checks: 44 fails the range of 45 to 85 even with --yes, while 50
    // and 61 are in range but are refused without --yes, each with its own warning.
    const std::vector<TCase> cases{
        {{}, "Name a command."},
        {{"bogus"}, "Unknown command \"bogus\"."},
        {{"status", "extra"}, "status takes 0 argument(s)."},
        {{"status", "--bogus"}, "Unknown option 'bogus'."},
        {{"history"}, "history needs --csv FILE."},
        {{"history", "--csv", "x.csv", "--pages", "0"}, "--pages must be a whole number from 1"},
        {{"set-setpoint"}, "set-setpoint takes 1 argument(s)."},
        {{"set-setpoint", "44", "--yes"}, "The setpoint must be a whole number from 45 to 85, not \"44\"."},
        {{"set-setpoint", "warm"}, "not \"warm\""},
        {{"set-setpoint", "50"}, "Water temperatures below 60°C can promote legionella growth"},
        {{"set-setpoint", "61"}, "Water above 60°C can lead to scalding."},
        {{"set-pwm", "4", "0"}, "STRING must be a whole number from 1 to 3"},
        {{"set-pwm", "1", "1001"}, "VALUE must be a whole number from -1 to 1000"},
        {{"set-pwm", "1", "-2"}, "VALUE must be a whole number from -1 to 1000"},
        {{"mqtt"}, "mqtt needs --broker HOST[:PORT]."},
        {{"mqtt", "--broker", "host:0"}, "\"0\" is no port number"},
        {{"mqtt", "--broker", "[::1"}, "is no broker address"},
        {{"mqtt", "--broker", "host", "--password-file", secret}, "--password-file needs --username."},
        {{"mqtt", "--broker", "host", "--prefix", "a/+/b"}, "--prefix must be topic levels"},
        {{"mqtt", "--broker", "host", "--cafile", "ca.crt", "--cert", "client.crt"}, "--cert and --key go together: give both or neither."},
        {{"mqtt", "--broker", "host", "--cafile", "ca.crt", "--key", "client.key"}, "--cert and --key go together: give both or neither."},
        {{"mqtt", "--broker", "host", "--cert", "client.crt", "--key", "client.key"}, "--cert and --key need --cafile."},
        {{"mqtt", "--broker", "host", "--fleet-url", "fleet.example/helvane"}, "The fleet page's address must be http[s]://"},
        {{"mqtt", "--broker", "host", "--archive", "postgresql://heater:s3cret@db/helvane"},
         "Keep the PostgreSQL password out of the command line, where every user sees it"},
        {{"history", "--csv", "x.csv", "--archive", "postgresql://heater:s3cret@db/helvane"}, "Keep the PostgreSQL password out"},
    };
    // The heater is plugged, so every refusal here is caused by the arguments and not by a missing
    // device.
    PlugExampleHeater();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Arguments.join(QLatin1Char(' ')).toStdString());
        const TCliRun run = Run(c.Arguments);
        EXPECT_EQ(run.Code, ExitUsage);
        EXPECT_TRUE(run.Err.contains(c.Said)) << run.Err.toStdString();
        // Every usage error ends with the same pointer to --help, whichever check failed.
        EXPECT_TRUE(run.Err.endsWith(QStringLiteral("Try \"helvane-cli --help\".\n")));
    }
    // Nothing was written to the heater in any case, and the relative x.csv was not created in the
    // working directory either.
    EXPECT_EQ(heatersim_written_count(), 0);
    EXPECT_FALSE(QFile::exists(QStringLiteral("x.csv")));
}

TEST_F(CliTest, EveryCommandHasHelp)
{
    // The general help must list each command on its own line, indented by two spaces, and each
    // command's own help must start with its usage line.
    const TCliRun overview = Run({QStringLiteral("--help")});
    EXPECT_EQ(overview.Code, ExitDone);
    for (const char *command : {"status", "history", "watch", "set-clock", "set-setpoint", "set-pwm", "mqtt"}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(overview.Out.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(command))));
        const TCliRun help = Run({QLatin1String(command), QStringLiteral("--help")});
        EXPECT_EQ(help.Code, ExitDone);
        EXPECT_TRUE(help.Out.startsWith(QStringLiteral("Usage: helvane-cli %1 [options]").arg(QLatin1String(command))))
            << help.Out.toStdString();
    }
    const QString mqttHelp = Run({QStringLiteral("mqtt"), QStringLiteral("--help")}).Out;
    for (const char *option : {"--password-file <F>", "--cafile <FILE>", "--cert <FILE>", "--key <FILE>"})
        EXPECT_TRUE(mqttHelp.contains(QLatin1String(option))) << option;
    // Help never initialises the HID layer: it answers without touching any device.
    EXPECT_EQ(heatersim_init_calls(), 0);
}

TEST_F(CliTest, ErrorsSayWhatTheUserCanDo)
{
    // No heater is plugged yet, so status fails with exit code ExitError and tells the user to
    // connect one.
    const TCliRun none = Run({QStringLiteral("status")});
    EXPECT_EQ(none.Code, ExitError);
    EXPECT_EQ(none.Err, QStringLiteral("helvane-cli: No heater found: connect the heater by USB.\n"));

    PlugExampleHeater();
    // A short status report is treated as a heater that stopped answering. A length of 10 here
    // shows up as 11 bytes in the message, and the advice is to replug.
    heatersim_set_status_length(10);
    const TCliRun silent = Run({QStringLiteral("status")});
    EXPECT_EQ(silent.Code, ExitError);
    EXPECT_EQ(silent.Err, QStringLiteral("helvane-cli: The heater stopped answering (Status report too short: 11 bytes): "
                                         "unplug it and plug it in again.\n"));
    // Restores the full report length, so that the write failure below is the only fault the next
    // run meets.
    heatersim_set_status_length(40);

    // The write failure is reported with the system's text, and nothing reaches standard output,
    // so no success message is printed for a command that failed.
    heatersim_fail_write(L"Broken pipe");
    const TCliRun refusedWrite = Run({QStringLiteral("set-pwm"), QStringLiteral("1"), QStringLiteral("0")});
    EXPECT_EQ(refusedWrite.Code, ExitError);
    EXPECT_TRUE(refusedWrite.Err.contains(QStringLiteral("The heater stopped answering (Broken pipe)")));
    EXPECT_TRUE(refusedWrite.Out.isEmpty());
    EXPECT_EQ(heatersim_open_handles(), 0);
}

// Pulled out while the history is read: the tool says so rather than ask for a replug of a heater
// that is not there.
TEST_F(CliTest, HeaterUnpluggedDuringTheHistorySaysSo)
{
    PlugExampleHeater();
    // Fires at the first point where the tool lets events through: inside the history's start.
    QTimer::singleShot(0, [] { heatersim_unplug(HeaterPath); });
    // The target is inside the temporary directory, so the check below can be sure that no partial
    // file was left behind.
    const TCliRun run = Run({QStringLiteral("history"), QStringLiteral("--csv"), QDir(Dir.path()).filePath(QStringLiteral("cut.csv"))});
    EXPECT_EQ(run.Code, ExitError);
    // This message is told apart from the one for a silent heater: it names the unplug and does
    // not ask for a replug.
    EXPECT_EQ(run.Err, QStringLiteral("helvane-cli: The heater was unplugged during the exchange (Device disconnected).\n"));
    EXPECT_FALSE(QFile::exists(QDir(Dir.path()).filePath(QStringLiteral("cut.csv"))));
    EXPECT_EQ(heatersim_open_handles(), 0);
}

#ifdef Q_OS_LINUX
TEST_F(CliTest, HeaterThisUserMayNotOpenNamesTheUdevRule)
{
    // Plugs a heater whose device file this user cannot open; the returned path must be non-empty
    // for the rest of the test to mean anything.
    ASSERT_FALSE(PlugRefusedHeater(Dir.path()).isEmpty());
    // For as long as this object lives, the permission override that the other tests rely on is
    // off, so opening the device meets the refusal.
    const TWithoutPermissionOverride asUser;

    // The message must name the rule file, the place it goes and the group, so that the user can
    // act on it without looking anything up.
    const TCliRun run = Run({QStringLiteral("status")});
    EXPECT_EQ(run.Code, ExitError);
    EXPECT_TRUE(run.Err.startsWith(QStringLiteral("helvane-cli: A heater is connected, but this user may not open it: "
                                                  "install the udev rule 70-helvane.rules.")));
    EXPECT_TRUE(run.Err.contains(QStringLiteral("/usr/lib/udev/rules.d")));
    EXPECT_TRUE(run.Err.contains(QStringLiteral("plugdev")));
}
#endif

TEST_F(CliTest, HistoryTakesPagesUntilNothingOlderComes)
{
    PlugExampleHeater();
    Store(Hourly(2100));   // 525 blocks: a page of 500 and a part of the next

    // 2100 hourly samples are 525 blocks of four. Without --pages the tool keeps reading pages
    // until an empty one comes, and writes every sample.
    const TCliRun all = Run({QStringLiteral("history"), QStringLiteral("--csv"), CsvPath()});
    ASSERT_EQ(all.Code, ExitDone) << all.Err.toStdString();
    EXPECT_EQ(all.Out, QStringLiteral("2100 samples written to %1\n").arg(CsvPath()));
    // No progress bar where the output is no terminal; 87 days below 60 °C are warned of.
    EXPECT_TRUE(all.Err.startsWith(QStringLiteral("Legionella risk! The water temperature was never above 60")));
    QFile csv(CsvPath());
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_EQ(lines.size(), 2103);   // heading, titles, 2100 samples, nothing after the last CR LF
    // The heading starts with a UTF-8 byte-order mark, then the download time from the fixed Now,
    // the padded serial and the firmware text. Every field is quoted and every line ends in CR LF,
    // so split on '\n' leaves a trailing '\r'.
    EXPECT_EQ(lines[0], QByteArray("\xEF\xBB\xBF\"30.03.2017 10:00:00\",\"1709- 634\",\"V1.10\"\r"));
    EXPECT_TRUE(lines[1].startsWith("\"Timestamp\",\"U1 [V]\""));
    EXPECT_TRUE(lines[1].contains("\"PWM1\""));
    // The last sample is the newest and carries the comma-decimal locale, the same as the status
    // line.
    EXPECT_EQ(lines[2101], QByteArray("\"07.04.2017 12:00:00\",\"31,00\",\"0,00\",\"0,00\",\"10,00\",\"0,00\",\"0,00\","
                                      "\"0\",\"0\",\"0\",\"310,0\",\"0,0\",\"0,0\",\"100\",\"50\",\"0\",\"0\"\r"));
    EXPECT_TRUE(lines[2].endsWith("\"2199\",\"50\",\"0\",\"0\"\r")) << lines[2].toStdString();   // the oldest first
    EXPECT_TRUE(lines[2102].isEmpty());

    // With --pages 1 and a terminal, one page of 500 blocks gives 500 × 4 = 2000 samples. The
    // progress bar redraws itself in place with '\r' and ends with a newline before the warning.
    const TCliRun onePage = Run({QStringLiteral("history"), QStringLiteral("--csv"), CsvPath(), QStringLiteral("--pages"),
                                 QStringLiteral("1")},
                                true);
    EXPECT_EQ(onePage.Out, QStringLiteral("2000 samples written to %1\n").arg(CsvPath()));
    EXPECT_TRUE(onePage.Err.startsWith(QStringLiteral("\rPage 1 [                    ]   0 %\rPage 1 [")));
    EXPECT_TRUE(onePage.Err.contains(QStringLiteral("\rPage 1 [####################] 100 %\nLegionella risk!")));
    // The single page limit holds: the bar never starts a second page.
    EXPECT_FALSE(onePage.Err.contains(QStringLiteral("Page 2")));
    EXPECT_EQ(heatersim_open_handles(), 0);
}

// A heater that brings older samples page after page, past all that a heater's memory can hold,
// is not read for ever: the tool stops after 525 pages, writes what came and says so.
TEST_F(CliTest, HistoryStopsAtWhatAHeatersMemoryCanHold)
{
    PlugExampleHeater();
    // 525 pages × 500 blocks × 4 records is 1,050,000. The extra 4 fill one block that would need
    // a 526th page, so the cap is reached while the heater still has older records.
    constexpr int Records = 525 * 500 * 4 + 4;
    std::vector<TRecord> records;
    records.reserve(Records);
    for (int i = 0; i < Records; ++i)
        records.push_back(Record(45292.0 - i / 1440.0));   // one a minute, two years back from 2024
    Store(records);
    const TCliRun run = Run({QStringLiteral("history"), QStringLiteral("--csv"), CsvPath()});
    EXPECT_EQ(run.Code, ExitError);
    // What came before the cap is still written and announced, yet the run ends with ExitError,
    // because the download was cut short.
    EXPECT_EQ(run.Out, QStringLiteral("%1 samples written to %2\n").arg(Records - 4).arg(CsvPath()));
    EXPECT_TRUE(run.Err.endsWith(QStringLiteral("helvane-cli: the heater still brought older samples after 525 pages, more "
                                                 "than its memory can hold; the download stopped there.\n")))
        << run.Err.toStdString();
    EXPECT_TRUE(QFile::exists(CsvPath()));
}

TEST_F(CliTest, HistoryThatCannotBeWrittenLeavesNoFileAndSaysWhy)
{
    PlugExampleHeater();
    Store(Hourly(8));
    // The directory "missing" does not exist, so the file cannot be created. The error names the
    // target, and no count of samples is printed.
    const QString target = QDir(Dir.path()).filePath(QStringLiteral("missing/history.csv"));
    const TCliRun run = Run({QStringLiteral("history"), QStringLiteral("--csv"), target});
    EXPECT_EQ(run.Code, ExitError);
    EXPECT_TRUE(run.Err.startsWith(QStringLiteral("helvane-cli: Cannot write \"%1\"").arg(target))) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.isEmpty());
}

// However late the heater answers, its reply to the command that starts a read-out included, and
// whether it answers commands at all: the history command, and a page of one block continued by a
// page to the end, bring every stored record exactly once.
TEST_F(CliTest, HistoryHoldsEveryRecordOnceHoweverLateTheHeaterAnswers)
{
    PlugExampleHeater();
    Store(Hourly(38));   // ten blocks, the last one half full
    // A set of timestamps catches duplicates, because its size falls below the count. Comparing
    // the count with 38 catches records that went missing.
    const auto expectEveryRecordOnce = [](const THistoryList &History) {
        std::set<TDateTime> times;
        for (const THistoryData &sample : History)
            times.insert(sample.DT);
        EXPECT_EQ(times.size(), static_cast<std::size_t>(History.Count())) << "a record came twice";
        EXPECT_EQ(History.Count(), 38) << "records went missing";
    };
    // Every heater kind is tried with every reply latency. heater.SetUp sets up the kind before
    // the latency is applied, and the CLI run and the direct link read below then share that
    // setup.
    for (const THeaterKind &heater : HeaterKinds) {
        for (const int latency : {0, 2, 5, 20, 60}) {
            SCOPED_TRACE(testing::Message() << heater.Name << ", " << latency << " ms");
            heater.SetUp();
            heatersim_set_reply_latency(latency);
            const TCliRun run = Run({QStringLiteral("history"), QStringLiteral("--csv"), CsvPath()});
            EXPECT_EQ(run.Code, ExitDone) << run.Err.toStdString();
            EXPECT_EQ(run.Out, QStringLiteral("38 samples written to %1\n").arg(CsvPath()));

            // Opens the simulator directly, outside the tool, so that a first page and its
            // continuation can be requested separately.
            TFHid hid(QStringLiteral(HEATERSIM_FILE), nullptr);
            THeaterLink link(hid);
            THistoryList history;
            THistoryTally tally;
            // A page of one block: the blocks the heater delivered for requests already written
            // come with the page; a heater that holds the writes holds no more than two of them.
            const int came = link.DownloadPage(true, 1, history, tally, {});
            EXPECT_GE(came, 1);
            if (heater.WritesHeld) {
                // Where writes are held, a single-block page may bring one block plus at most two
                // from requests already written, so at most three.
                EXPECT_LE(came, 3);
            }
            // Continues from where the first page ended. Together the two pages must still give
            // each of the 38 records once.
            link.DownloadPage(false, 500, history, tally, {});
            expectEveryRecordOnce(history);
            EXPECT_EQ(tally.BadRecords, 0);   // the command's late reply was no block
        }
    }
}

// A heater that answers no command and each block request 3 s late, behind a link whose writes do
// not wait for it: the read-out waits for its first block, and for each further one, rather than
// end on what would be a silence of a prompt heater.
TEST_F(CliTest, HistoryOfAHeaterSecondsLateIsReadWhole)
{
    PlugExampleHeater();
    Store(Hourly(6));   // two blocks
    // The heater answers no command, and the link does not wait on writes. Every reply then comes
    // 3000 ms late, longer than a prompt heater's silence would last.
    heatersim_set_command_replies(0);
    heatersim_set_writes_held(0);
    heatersim_set_reply_latency(3000);
    // One page is enough, because six records fit in two blocks. The test proves that the wait for
    // each late block does not end the read-out early.
    const TCliRun run = Run({QStringLiteral("history"), QStringLiteral("--csv"), CsvPath(), QStringLiteral("--pages"), QStringLiteral("1")});
    EXPECT_EQ(run.Code, ExitDone) << run.Err.toStdString();
    EXPECT_EQ(run.Out, QStringLiteral("6 samples written to %1\n").arg(CsvPath()));
}

// A download without one sample to keep says what came, leaves the file that was there as it
// was and ends with an error.
TEST_F(CliTest, HistoryWithoutValidSamplesKeepsTheFileAndSaysWhy)
{
    // A record with every byte set to 0xFF stands for erased flash.
    const TRecord erased = [] {
        TRecord record;
        record.fill(0xFF);
        return record;
    }();
    // The expected counts are in whole blocks of four: five empty records fill two blocks and are
    // reported as eight. An erased record followed by an empty one fills one block, which reads as
    // one bad checksum and three empty records.
    const struct {
        const char *Name;
        std::vector<TRecord> Stored;
        bool Silent;
        QString Said;
    } cases[] = {
        {"bad checksums", {Record(April7, 50, 0, true), Record(April7, 50, 0, true), Record(April7, 50, 0, true),
                           Record(April7, 50, 0, true)}, false, QStringLiteral("4 records with a bad checksum")},
        {"erased flash", std::vector<TRecord>(4, erased), false, QStringLiteral("4 records with a bad checksum")},
        {"empty records", std::vector<TRecord>(5, TRecord{}), false, QStringLiteral("8 records dated before 2016 (empty)")},
        {"both", {erased, TRecord{}}, false,
         QStringLiteral("1 record with a bad checksum, 3 records dated before 2016 (empty)")},
        {"nothing stored", {}, false, QStringLiteral("the heater sent no stored history")},
        {"silent heater", Hourly(8), true, QStringLiteral("the heater answered none of the requests for its history")},
    };
    PlugExampleHeater();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Writes a known file before each case, so the check below proves that a failed download
        // left it unchanged instead of truncating or replacing it.
        QFile old(CsvPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("kept\r\n");
        old.close();
        Store(c.Stored);
        // Silence is set or cleared for every case, so the silent heater of the last case does not
        // leak into a later run.
        heatersim_set_silent(c.Silent ? 1 : 0);

        const TCliRun run = Run({QStringLiteral("history"), QStringLiteral("--csv"), CsvPath()});
        EXPECT_EQ(run.Code, ExitError);
        // Each reason is followed by the path that was left unwritten, on a single line of
        // standard error.
        EXPECT_EQ(run.Err, QStringLiteral("helvane-cli: no valid samples: %1; \"%2\" was not written.\n").arg(c.Said, CsvPath()));
        EXPECT_TRUE(run.Out.isEmpty());
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("kept\r\n"));
        old.close();
    }
}

// A command the heater took short, or not at all, was not set: the tool says so and ends with
// an error, as the window's log shows the short count.
TEST_F(CliTest, CommandWrittenShortIsAnError)
{
    PlugExampleHeater();
    // Makes every write fail; the count of bytes that the failed write reports is chosen for each
    // run below.
    heatersim_fail_write(L"cut short");
    for (const QStringList &arguments : {QStringList{QStringLiteral("set-pwm"), QStringLiteral("1"), QStringLiteral("500")},
                                         QStringList{QStringLiteral("set-clock")},
                                         QStringList{QStringLiteral("set-setpoint"), QStringLiteral("60")}}) {
        // 0, 1 and 64 of the 65 bytes all count as not set: anything short of the whole command is
        // an error, even a single missing byte.
        for (const int written : {0, 1, 64}) {
            SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString() + " " + std::to_string(written));
            // The count given here is the number that the message has to repeat.
            heatersim_set_failure_result(written);
            const TCliRun run = Run(arguments);
            EXPECT_EQ(run.Code, ExitError);
            EXPECT_EQ(run.Err, QStringLiteral("helvane-cli: The heater took only %1 of the command's 65 bytes: it was not set.\n")
                                   .arg(written));
            EXPECT_TRUE(run.Out.isEmpty());
        }
    }
}

// The monitor of watch and the bridge: a heater that goes and comes back, and one that is there
// but does not answer.
TEST_F(CliTest, MonitorFollowsUnplugReplugAndSilence)
{
    // The monitor is driven by hand, one Poll per step. Each result carries the presence, whether
    // it changed since the last poll, the reading if the heater answered, and the device.
    TFHid hid(QStringLiteral(HEATERSIM_FILE), nullptr);
    THeaterMonitor monitor(hid);
    const auto poll = [&] { return monitor.Poll(); };

    // The first poll always reports a change, even for an absent heater. The next identical poll
    // does not, so the waiting message is printed only once.
    THeaterPoll p = poll();
    EXPECT_EQ(p.Presence, THeaterPresence::Absent);
    EXPECT_TRUE(p.Changed);
    EXPECT_EQ(PresenceMessage(p), QStringLiteral("No heater found: connect the heater by USB. Waiting for it."));
    EXPECT_FALSE(poll().Changed);

    PlugExampleHeater();
    p = poll();
    EXPECT_EQ(p.Presence, THeaterPresence::Answering);
    EXPECT_TRUE(p.Changed);
    ASSERT_TRUE(p.Reading);
    EXPECT_EQ(p.Reading->SN, 17090634);
    EXPECT_EQ(PresenceMessage(p), QStringLiteral("Heater 1709-0634 answers (firmware V1.10)."));
    // An unchanged answering heater still brings a reading, but PresenceMessage is empty, so
    // repeated polls print nothing.
    p = poll();
    EXPECT_FALSE(p.Changed);
    EXPECT_TRUE(p.Reading);
    EXPECT_TRUE(PresenceMessage(p).isEmpty());

    // A too-short status report turns an answering heater silent, drops the reading and gives the
    // replug advice.
    heatersim_set_status_length(10);
    p = poll();
    EXPECT_EQ(p.Presence, THeaterPresence::Silent);
    EXPECT_TRUE(p.Changed);
    EXPECT_FALSE(p.Reading);
    EXPECT_TRUE(PresenceMessage(p).startsWith(QStringLiteral("The heater stopped answering (Status report too short")));
    heatersim_set_status_length(40);

    // Unplugging is seen as its own change, from silent to absent.
    heatersim_unplug(HeaterPath);
    p = poll();
    EXPECT_EQ(p.Presence, THeaterPresence::Absent);
    EXPECT_TRUE(p.Changed);

    // A heater at a different path with new firmware is picked up as answering. Its device path
    // shows that the monitor found it anew and did not keep the old path.
    heatersim_plug_heater("/dev/hidraw-heater1", L"V1.11");
    p = poll();
    EXPECT_EQ(p.Presence, THeaterPresence::Answering);
    EXPECT_TRUE(p.Changed);
    EXPECT_EQ(p.Device.DevicePath, QStringLiteral("/dev/hidraw-heater1"));
    // After all these polls the monitor keeps no handle open between them.
    EXPECT_EQ(heatersim_open_handles(), 0);
}

}
