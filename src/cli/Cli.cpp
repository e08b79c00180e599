/*
 * Runs the helvane-cli command line: Dispatch takes the first word as a command and finds it in
 * the Commands table. RunCommand builds a QCommandLineParser from only that command's options and
 * positional arguments, parses the rest, answers --help, checks the argument count and calls the
 * command's Run function. Every command works through the shared TCliContext: its output and error
 * streams, clock, locale, HID library file and default archive location. Heater commands open
 * their own TFHid for one call, while archive commands open the archive through ChosenArchive and
 * RequiredArchive. RunCli turns EUsage into exit code ExitUsage with a hint to use --help, and any
 * other std::exception into ExitError.
 */
#include "cli/Cli.h"

#include "Version.h"
#include "archive/Archive.h"
#include "bridge/HeaterLink.h"
#include "bridge/MqttBridge.h"
#include "bridge/StatusJson.h"
#include "bridge/ToolArchive.h"
#include "cli/StopSignals.h"
#include "core/DataDirectory.h"
#include "core/FileErrors.h"
#include "history/EnergyReport.h"
#include "history/HistoryCsvImport.h"
#include "history/HistoryCsv.h"
#include "i18n/Language.h"
#include "protocol/Commands.h"
#include "settings/SettingValues.h"
#include "status/DataLog.h"
#include "status/StatusView.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
// On Windows the POSIX names are mapped to the underscore functions, so DefaultCliContext can call
// isatty(fileno(stderr)) the same way on every platform.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// The program's name starts every error line, the help usage line and the version line, and
// RunCommand passes it to the parser as the argument list's first entry.
const QString Program = QStringLiteral("helvane-cli");

// The command line asks for something the tool cannot do as asked.
class EUsage : public std::runtime_error {
public:
    // RunCli catches this before the general std::exception, prints the message with a "Try
    // --help" line and returns ExitUsage. The text goes in as UTF-8 through toStdString and is
    // read back with fromUtf8.
    explicit EUsage(const QString &Message) : std::runtime_error(Message.toStdString()) {}
};


const QCommandLineOption JsonOption(QStringLiteral("json"), QStringLiteral("Print the reading as JSON, each unit in its key's name."));
const QCommandLineOption CsvOption(QStringLiteral("csv"), QStringLiteral("The CSV file to write."), QStringLiteral("FILE"));
const QCommandLineOption ArchiveOption(QStringLiteral("archive"),
                                       QStringLiteral("The archive: an SQLite file or a postgresql://user@host:port/dbname URL (or postgres://) "
                                                      "(default: HELVANE_ARCHIVE, else Archive.sqlite in the data folder)."),
                                       QStringLiteral("LOCATION"));
const QCommandLineOption NoArchiveOption(QStringLiteral("no-archive"), QStringLiteral("Do not read the heater's stored history into the archive."));
const QCommandLineOption SerialOption(QStringLiteral("serial"), QStringLiteral("The heater's serial number, as 1709-0634."),
                                      QStringLiteral("SN"));
const QCommandLineOption FromOption(QStringLiteral("from"), QStringLiteral("The first day, as 2017-03-01."), QStringLiteral("DATE"));
const QCommandLineOption ToOption(QStringLiteral("to"), QStringLiteral("The last day, as 2017-03-31."), QStringLiteral("DATE"));
const QCommandLineOption DateOrderOption(QStringLiteral("date-order"),
                                        QStringLiteral("How the CSV file's dates are written where they leave it open: "
                                                       "dmy (4/3/2017 is 4 March), mdy (April 3) or ymd."),
                                        QStringLiteral("ORDER"));
const QCommandLineOption MonthOption(QStringLiteral("month"), QStringLiteral("The month, as 2017-03."), QStringLiteral("YYYY-MM"));
const QCommandLineOption YearOption(QStringLiteral("year"), QStringLiteral("The year, as 2017."), QStringLiteral("YYYY"));
// This option has the same name as JsonOption. That works because the status command gets only
// JsonOption and the report command gets only ReportJsonOption, so the two never sit in one
// parser.
const QCommandLineOption ReportJsonOption(QStringLiteral("json"), QStringLiteral("Print the report as JSON."));
const QCommandLineOption PagesOption(QStringLiteral("pages"),
                                     QStringLiteral("At most N pages of 500 blocks (default: until no older sample comes, at most 525: all a heater can hold)."),
                                     QStringLiteral("N"));
const QCommandLineOption LogOption(QStringLiteral("log"), QStringLiteral("Append each status line to FILE as well."),
                                   QStringLiteral("FILE"));
const QCommandLineOption YesOption(QStringLiteral("yes"), QStringLiteral("Set a setpoint other than 60 °C without asking."));
const QCommandLineOption BrokerOption(QStringLiteral("broker"), QStringLiteral("The MQTT broker (port 1883 unless given)."),
                                      QStringLiteral("HOST[:PORT]"));
const QCommandLineOption UsernameOption(QStringLiteral("username"), QStringLiteral("The user name at the broker."),
                                        QStringLiteral("U"));
const QCommandLineOption PasswordFileOption(QStringLiteral("password-file"),
                                            QStringLiteral("The file whose first line is the password at the broker (empty: none)."),
                                            QStringLiteral("F"));
const QCommandLineOption CaFileOption(QStringLiteral("cafile"),
                                      QStringLiteral("Connect by TLS: the broker's certificate must verify against this CA "
                                                     "certificate (PEM) and name the broker's host."),
                                      QStringLiteral("FILE"));
const QCommandLineOption CertOption(QStringLiteral("cert"),
                                    QStringLiteral("This client's certificate (PEM), for a broker that asks for one; with --key and --cafile."),
                                    QStringLiteral("FILE"));
const QCommandLineOption KeyOption(QStringLiteral("key"), QStringLiteral("The private key of --cert (PEM, without a password)."),
                                   QStringLiteral("FILE"));
// The default "helvane" goes through TopicLevels like any given value, so it must also be free of
// "+", "#" and empty levels.
const QCommandLineOption PrefixOption(QStringLiteral("prefix"), QStringLiteral("The first level of the heater's topics."),
                                      QStringLiteral("P"), QStringLiteral("helvane"));
const QCommandLineOption DiscoveryPrefixOption(QStringLiteral("discovery-prefix"),
                                               QStringLiteral("Where Home Assistant looks for discovery configurations."),
                                               QStringLiteral("P"), QStringLiteral("homeassistant"));
// The value is in seconds. BridgeOptions accepts 1 to 86400 and multiplies it by 1000 for the
// bridge.
const QCommandLineOption IntervalOption(QStringLiteral("interval"),
                                        QStringLiteral("Publish changed readings at most every S seconds (a changed status at once)."),
                                        QStringLiteral("S"), QStringLiteral("10"));
const QCommandLineOption FleetUrlOption(QStringLiteral("fleet-url"),
                                        QStringLiteral("The fleet page's address: each heater's device in Home Assistant links to "
                                                       "its page there, URL/heater/SERIAL."),
                                        QStringLiteral("URL"));
const QCommandLineOption ReadOnlyOption(QStringLiteral("read-only"), QStringLiteral("Take no commands from the broker."));

// One row of the command table. Options point to the file-level options above. The number of
// Arguments is also the exact number of positional arguments that RunCommand demands. Run gets the
// parser after parsing and returns the exit code.
struct TCommand {
    const char *Name;
    const char *Summary;
    std::vector<const QCommandLineOption *> Options;
    std::vector<std::pair<const char *, const char *>> Arguments;   // name, description
    int (*Run)(const QCommandLineParser &Parser, TCliContext &Context);
};

// toInt fails on empty text, signs alone or decimals, so "", "1.5" or "1e3" all raise EUsage. For
// example, "--pages 0" against the range 1 to max raises "--pages must be a whole number from 1 to
// …".
int IntegerArgument(const QString &Text, int Lowest, int Highest, const QString &What)
{
    bool ok = false;
    const int value = Text.toInt(&ok);
    if (!ok || value < Lowest || value > Highest)
        throw EUsage(QStringLiteral("%1 must be a whole number from %2 to %3, not \"%4\".").arg(What).arg(Lowest).arg(Highest).arg(Text));
    return value;
}

// Raises std::runtime_error when what went to the stream did not arrive (a full disk, a closed
// pipe): a command whose output is lost has not done its work.
void RequireWritten(QTextStream &Out)
{
    // Flushing first makes status() reflect the bytes that were actually handed to the device, not
    // just those still buffered.
    Out.flush();
    if (Out.status() == QTextStream::Ok)
        return;
    // A stream may have no device, for example one that writes into a string, so a generic reason
    // stands in for the device's error text.
    const QString reason = Out.device() != nullptr ? Out.device()->errorString() : QStringLiteral("write failed");
    throw std::runtime_error(QStringLiteral("Cannot write to standard output: %1").arg(reason).toStdString());
}

// An empty message writes nothing, not even a blank line. Callers can therefore pass a text that
// is empty when there is nothing to say.
void Say(QTextStream &Stream, const QString &Message)
{
    if (!Message.isEmpty())
        Stream << Message << Qt::endl;
}

// Reads the heater once and prints either indented JSON or the status line in the context's
// locale. RunCli still checks afterwards that the output arrived.
int Status(const QCommandLineParser &Parser, TCliContext &Context)
{
    TFHid hid(Context.HidLibraryFile, nullptr);
    const TCurrentData reading = THeaterLink(hid).ReadStatus();
    if (Parser.isSet(JsonOption))
        Context.Out << QJsonDocument(StatusJson(reading)).toJson(QJsonDocument::Indented);
    else
        Context.Out << StatusLine(reading, Context.Locale) << '\n';
    Context.Out.flush();
    return ExitDone;
}

// "Page 2 [#########           ]  45 %", written over itself on a terminal.
void ShowProgress(QTextStream &Err, int Page, int Percent)
{
    // The bar is 20 characters wide, one "#" per 5 percent. For 45 %, filled is 9, giving 9 "#"
    // and 11 spaces. The leading "\r" returns to the start of the line, so each call overwrites
    // the previous one, and the percent is right-aligned to width 3.
    const int filled = Percent / 5;
    Err << QStringLiteral("\rPage %1 [%2%3] %4 %")
               .arg(Page)
               .arg(QString(filled, QLatin1Char('#')), QString(20 - filled, QLatin1Char(' ')))
               .arg(Percent, 3)
        << Qt::flush;
}

// The archive that --archive names, else the one of the environment or the data folder. A
// password on the command line is there for every user of the machine to read; the refusal
// quotes nothing of it.
QString ChosenArchive(const QCommandLineParser &Parser, const TCliContext &Context)
{
    // Without --archive the context's location is used, which may be empty. History then archives
    // nothing, and RequiredArchive refuses.
    if (!Parser.isSet(ArchiveOption))
        return Context.ArchiveLocation;
    const QString location = Parser.value(ArchiveOption);
    // The refusal text names neither the location nor any part of it.
    if (ArchiveHoldsSecret(location))
        throw EUsage(QStringLiteral("Keep the PostgreSQL password out of the command line, where every user sees it: "
                                    "put it into ~/.pgpass, or the file that PGPASSFILE names; a key's password into "
                                    "a service file (PGSERVICEFILE)."));
    return location;
}

// An archive that the command cannot do without, for writing or for reading alone.
std::unique_ptr<TArchive> RequiredArchive(const QCommandLineParser &Parser, const TCliContext &Context, bool Write)
{
    const QString location = ChosenArchive(Parser, Context);
    // An empty location, from the context or from an empty --archive value, ends the command as a
    // usage error.
    if (location.isEmpty())
        throw EUsage(QStringLiteral("Name an archive with --archive."));
    // Write chooses between OpenArchive and OpenArchiveForReading. Export and report read only,
    // while import writes.
    return Write ? OpenArchive(location) : OpenArchiveForReading(location);
}

struct THistoryDownload {
    THistoryList History;
    // DownloadHistory sets this after each page. History reads it only when the loop stopped at
    // MaxPages.
    bool StillOlder = false;   // the last page allowed brought older samples
};

// Pages of the stored history, the first from the newest sample on, each further one older,
// until a page brings no older sample or the limit is reached; sorted.
THistoryDownload DownloadHistory(THeaterLink &Link, int MaxPages, THistoryTally &Tally, TCliContext &Context,
                                 const std::function<void(std::span<const THistoryData>)> &PageDone)
{
    // Pages are appended to one list, and the newest samples come first. After each page only the
    // newly appended tail is handed on and inspected, and the list is sorted once at the end.
    THistoryDownload download;
    THistoryList &history = download.History;
    std::optional<TDateTime> oldest;
    for (int page = 1; page <= MaxPages; ++page) {
        // The count before the page marks where this page's samples start in the list.
        const int before = history.Count();
        // Starting at -1 makes the first progress callback always draw. Later calls redraw only
        // when the percent changes.
        int shown = -1;
        // Only the first page starts from the newest sample. Each later page continues further
        // back from where the link left off.
        Link.DownloadPage(page == 1, BlocksPerPage, history, Tally, [&](int Percent) {
            if (Context.ProgressShown && Percent != shown) {
                shown = Percent;
                ShowProgress(Context.Err, page, Percent);
            }
        });
        // Drawing 100 % after the page completes the bar even if the last callback reported less.
        if (Context.ProgressShown)
            ShowProgress(Context.Err, page, 100);
        // The span covers only this page's new samples. History uses it to store them in the
        // archive page by page, so samples already stored stay stored if a later page fails.
        if (history.Count() > before)
            PageDone(std::span<const THistoryData>(&history.Items(before), static_cast<std::size_t>(history.Count() - before)));
        const auto came = std::min_element(history.begin() + before, history.end(),
                                           [](const THistoryData &A, const THistoryData &B) { return A.DT < B.DT; });
        // The download goes on only while a page brings a sample older than any earlier page's
        // oldest. Say page 1's oldest is 1 March and page 2's is 1 February: the loop continues.
        // If page 3's oldest is again 1 February or newer, or page 3 brings nothing, the loop
        // stops with StillOlder false.
        download.StillOlder = came != history.end() && (!oldest || came->DT < *oldest);
        if (!download.StillOlder)
            break;
        oldest = came->DT;
    }
    if (Context.ProgressShown)
        Context.Err << '\n' << Qt::flush;
    // Sorting happens once after all pages, because the pages arrive from newest to oldest.
    history.Sort();
    return download;
}

// Reads the status first: its serial number gives the archive key and the CSV heading. Then it
// downloads the history, stores each page in the archive as it arrives and writes the whole CSV
// file at the end.
int History(const QCommandLineParser &Parser, TCliContext &Context)
{
    const QString file = Parser.value(CsvOption);
    if (file.isEmpty())
        throw EUsage(QStringLiteral("history needs --csv FILE."));
    // Without --pages the limit is MaxHistoryPages. Reaching that limit while still getting older
    // samples counts as an error further down.
    const int maxPages = Parser.isSet(PagesOption)
                             ? IntegerArgument(Parser.value(PagesOption), 1, std::numeric_limits<int>::max(), QStringLiteral("--pages"))
                             : MaxHistoryPages;
    TFHid hid(Context.HidLibraryFile, nullptr);
    THeaterLink link(hid);
    const TCurrentData reading = link.ReadStatus();
    THistoryTally tally;
    const QString archiveLocation = ChosenArchive(Parser, Context);
    // An empty archiveLocation is handed on as is. The warning below about samples left unarchived
    // is given only when an archive was chosen.
    TToolArchive archive(archiveLocation, Context.DataDirectory, Context.Err);
    const QString key = ArchiveKey(reading.SN);
    const THistoryDownload download = DownloadHistory(link, maxPages, tally, Context, [&](std::span<const THistoryData> Page) {
        archive.Store(key, Page);
    });
    const THistoryList &history = download.History;
    // A file that was there stays as it was rather than give way to one without a sample.
    if (history.Count() == 0)
        throw std::runtime_error(QStringLiteral("%1; \"%2\" was not written.").arg(NoSamplesMessage(tally), file).toStdString());
    const TStatusView view = MakeStatusView(reading, true, TLanguage::English, Context.Locale);
    const TCsvHeading heading{DateTimeFromQt(Context.Now()), view.SerialNumber, link.Device().SerialNumber};
    // The CSV file is written before any legionella, plausibility or page-limit message, so those
    // messages never keep the file from being written.
    SaveWholeFile(file, HistoryCsv(history, 0, history.Count(), true, heading, Context.Locale));
    Context.Out << QStringLiteral("%1 samples written to %2").arg(history.Count()).arg(file) << Qt::endl;
    if (LegionellaWarning(history))
        Say(Context.Err, TranslateText(TLanguage::English, QStringLiteral("sMsgTempBelow60ForLongPeriod")));
    // The implausible samples are counted over the whole download. The message says these samples
    // were not archived.
    const auto implausible = std::ranges::count_if(history, [](const THistoryData &Sample) { return !PlausibleSample(Sample); });
    if (!archiveLocation.isEmpty() && implausible > 0)
        Say(Context.Err, QStringLiteral("%1 samples were not archived: an energy outside 0 to %2 Wh is none of the heater's counter of the day.")
                             .arg(implausible)
                             .arg(LargestEnergyWh));
    // With an explicit --pages the user chose the limit, so stopping there is not an error. The
    // default limit still bringing older samples returns ExitError, even though the file was
    // written.
    if (download.StillOlder && !Parser.isSet(PagesOption)) {
        Say(Context.Err, Program + QStringLiteral(": the heater still brought older samples after %1 pages, more than its memory "
                                                  "can hold; the download stopped there.").arg(MaxHistoryPages));
        return ExitError;
    }
    // ExitDone requires the archive's Finish to succeed as well as the CSV file to be written.
    return archive.Finish() ? ExitDone : ExitError;
}

// The archive key that --serial names: a serial number as "1709-0634" (or as the window shows it,
// "1709- 634"), or a key as the archive lists it.
QString KeyOfSerial(const QString &Text)
{
    // Accepts spaces after the dash and 1 to 4 digits for the second part. For example, "1709-
    // 634" captures 1709 and 634, which gives 1709 * 10000 + 634 = 17090634 for ArchiveKey. Text
    // that does not match is trimmed and used as the key itself.
    static const QRegularExpression serial(QStringLiteral("^\\s*(\\d{4})-\\s*(\\d{1,4})\\s*$"));
    const QRegularExpressionMatch match = serial.match(Text);
    if (!match.hasMatch())
        return Text.trimmed();
    return ArchiveKey(match.captured(1).toInt() * 10000 + match.captured(2).toInt());
}

// The heater that --serial names, or the archive's only one.
QString ChosenKey(const QCommandLineParser &Parser, TArchive &Archive)
{
    // --serial always wins. Otherwise the archive must hold exactly one heater.
    if (Parser.isSet(SerialOption))
        return KeyOfSerial(Parser.value(SerialOption));
    const QStringList serials = Archive.Serials();
    if (serials.size() == 1)
        return serials.first();
    // An empty archive is a runtime error (ExitError), because the command line was fine. Several
    // heaters is a usage error, since --serial would settle it.
    if (serials.isEmpty())
        throw std::runtime_error(QStringLiteral("%1 holds no samples.").arg(Archive.Location()).toStdString());
    throw EUsage(QStringLiteral("The archive holds several heaters (%1): name one with --serial.").arg(serials.join(QStringLiteral(", "))));
}

QDate DateArgument(const QString &Text, const QString &Format, const QString &What)
{
    // A format without a day gives the first day. "yyyy" with "2017" gives 1 January 2017, and
    // "yyyy-MM" with "2017-03" gives 1 March. Report relies on this.
    const QDate date = QDate::fromString(Text, Format);
    if (!date.isValid())
        throw EUsage(QStringLiteral("%1 must be a date as %2, not \"%3\".").arg(What, Format, Text));
    return date;
}

TDateTime Midnight(const QDate &Date)
{
    // Midnight is taken in UTC, so the range bounds do not depend on the machine's time zone.
    return DateTimeFromQt(QDateTime(Date, QTime(0, 0), Qt::UTC));
}

// From the first moment of one day to the last of another.
struct TDayRange {
    // The defaults span the whole archive, so an unset --from or --to leaves that side of the
    // range open.
    TDateTime From = FirstArchiveTime;
    TDateTime To = LastArchiveTime;
    void StartAt(const QDate &Day) { From = Midnight(Day); }
    void EndWith(const QDate &Day) { To = Midnight(Day.addDays(1)) - 1 / MSecsPerDay; }
};

// Command is used only to name the command in the error message.
QString RequiredCsv(const QCommandLineParser &Parser, const QString &Command)
{
    const QString file = Parser.value(CsvOption);
    if (file.isEmpty())
        throw EUsage(QStringLiteral("%1 needs --csv FILE.").arg(Command));
    return file;
}

// Reads from the archive without writing to it. The key is chosen only after the archive is open,
// because without --serial it depends on the archive's contents.
int ArchiveExport(const QCommandLineParser &Parser, TCliContext &Context)
{
    const QString file = RequiredCsv(Parser, QStringLiteral("archive export"));
    TDayRange range;
    if (Parser.isSet(FromOption))
        range.StartAt(DateArgument(Parser.value(FromOption), QStringLiteral("yyyy-MM-dd"), QStringLiteral("--from")));
    if (Parser.isSet(ToOption))
        range.EndWith(DateArgument(Parser.value(ToOption), QStringLiteral("yyyy-MM-dd"), QStringLiteral("--to")));
    const std::unique_ptr<TArchive> archive = RequiredArchive(Parser, Context, false);
    const QString key = ChosenKey(Parser, *archive);
    const THistoryList samples = archive->Samples(key, range.From, range.To);
    // No file is written when the range holds no samples, so an existing file stays untouched.
    if (samples.Count() == 0)
        throw std::runtime_error(QStringLiteral("%1 holds no samples of %2 in that time; \"%3\" was not written.")
                                     .arg(archive->Location(), key, file)
                                     .toStdString());
    // The device serial stays empty, because no heater is connected for an export.
    const TCsvHeading heading{DateTimeFromQt(Context.Now()), key, QString()};
    SaveWholeFile(file, HistoryCsv(samples, 0, samples.Count(), true, heading, Context.Locale));
    Context.Out << QStringLiteral("%1 samples written to %2").arg(samples.Count()).arg(file) << Qt::endl;
    return ExitDone;
}

// The order that --date-order names, if given.
std::optional<TDateOrder> DateOrderArgument(const QCommandLineParser &Parser)
{
    // Without --date-order the result is nullopt, and the CSV reader is left to settle the order
    // itself.
    if (!Parser.isSet(DateOrderOption))
        return std::nullopt;
    const QString order = Parser.value(DateOrderOption);
    if (order == QLatin1String("dmy"))
        return TDateOrder::DayFirst;
    if (order == QLatin1String("mdy"))
        return TDateOrder::MonthFirst;
    if (order == QLatin1String("ymd"))
        return TDateOrder::YearFirst;
    throw EUsage(QStringLiteral("--date-order must be dmy, mdy or ymd, not \"%1\".").arg(order));
}

// The rows left out, each reason on a line of its own where there are any.
void SayLeftOut(QTextStream &Err, const THistoryCsvTally &Tally, const THistoryCsvRules &Rules)
{
    // A reason is printed only when at least one row was left out for it, together with the first
    // line where that happened.
    const auto say = [&](const TLeftOutRows &Rows, const QString &Reason) {
        if (Rows.Rows > 0)
            Say(Err, QStringLiteral("%1 rows %2, the first on line %3.").arg(Rows.Rows).arg(Reason).arg(Rows.FirstLine));
    };
    say(Tally.Unreadable, QStringLiteral("could not be read and were left out"));
    say(Tally.Early, QStringLiteral("were left out as dated before %1, before any heater's").arg(FirstSampleYear));
    say(Tally.Late, QStringLiteral("were left out as dated after %1").arg(Rules.LatestYear));
    say(Tally.Energy, QStringLiteral("were left out for an energy outside 0 to %1 Wh, which no heater's counter of the day reads")
                          .arg(LargestEnergyWh));
}

// The file is read twice, from its start each time: the first pass settles its dates' order, the
// second stores its rows in batches, so that a file of any size takes little memory. A pipe or a
// device cannot be read again, and is refused before it is opened (which could wait for ever).
// Every row read whole and a heater's goes in; the rest are counted by their reason.
int ArchiveImport(const QCommandLineParser &Parser, TCliContext &Context)
{
    const QString file = RequiredCsv(Parser, QStringLiteral("archive import"));
    // Rows dated after next year are left out as late. For example, if Now is in 2024, LatestYear
    // is 2025.
    const THistoryCsvRules rules{Context.Now().date().year() + 1, DateOrderArgument(Parser)};
    const auto cannotRead = [&](const QString &Reason) {
        return std::runtime_error(QStringLiteral("Cannot read \"%1\": %2").arg(file, Reason).toStdString());
    };
    // A special file is refused before any open, and its reason says why. Other non-regular
    // states, such as a missing file, report only their own reason.
    if (const TFileState state = FileState(file); state.Kind != TFileKind::Regular)
        throw cannotRead(state.Kind == TFileKind::Special ? state.Reason + QStringLiteral(": the import reads a file twice") : state.Reason);
    QFile csv(file);
    if (!csv.open(QIODevice::ReadOnly))
        throw cannotRead(csv.errorString());
    // Archive errors pass through unchanged. Any other failure while reading the CSV gets the
    // file's name in front, so the message says which file it concerns.
    const auto inFile = [&](const auto &Read) {
        try {
            return Read();
        } catch (const EArchiveError &) {
            throw;
        } catch (const std::exception &Error) {
            throw std::runtime_error(QStringLiteral("\"%1\": %2").arg(file, QString::fromUtf8(Error.what())).toStdString());
        }
    };
    THistoryCsvReader reader = inFile([&] { return THistoryCsvReader(csv, rules); });
    // --serial overrides the serial number read from the file, and both go through KeyOfSerial.
    const QString key = KeyOfSerial(Parser.isSet(SerialOption) ? Parser.value(SerialOption) : reader.SerialNumber());
    if (key.isEmpty())
        throw EUsage(QStringLiteral("\"%1\" names no serial number: give one with --serial.").arg(file));
    // The archive is opened only once the file and its key have passed their checks, so a bad file
    // never opens or creates an archive.
    const std::unique_ptr<TArchive> archive = RequiredArchive(Parser, Context, true);
    std::size_t stored = 0;
    THistoryCsvTally tally;
    // stored counts what Store reports for each batch. If reading fails partway, the message
    // states how many samples are already in and that importing again adds the rest.
    try {
        tally = inFile([&] { return reader.Read([&](std::span<const THistoryData> Batch) { stored += archive->Store(key, Batch); }); });
    } catch (const std::exception &Error) {
        if (stored == 0)
            throw;
        throw std::runtime_error(QStringLiteral("%1; %2 samples had been imported before, importing the file again adds the rest")
                                     .arg(QString::fromUtf8(Error.what()))
                                     .arg(stored)
                                     .toStdString());
    }
    Context.Out << QStringLiteral("%1 samples of %2 imported into %3").arg(stored).arg(key, archive->Location());
    // Taken counts the rows accepted from the file, while stored counts what the archive actually
    // added. The difference is rows that were already archived or repeated within the file.
    if (stored < static_cast<std::size_t>(tally.Taken))
        Context.Out << QStringLiteral("; %1 were archived already or stood twice in the file").arg(static_cast<std::size_t>(tally.Taken) - stored);
    Context.Out << Qt::endl;
    SayLeftOut(Context.Err, tally, rules);
    // A file from which no row was taken ends with ExitError, even though nothing failed outright.
    return tally.Taken == 0 ? ExitError : ExitDone;
}

int Archive(const QCommandLineParser &Parser, TCliContext &Context)
{
    // RunCommand has already required exactly one positional argument, so value(0) is the action
    // given.
    const QString action = Parser.positionalArguments().value(0);
    if (action == QLatin1String("export"))
        return ArchiveExport(Parser, Context);
    if (action == QLatin1String("import"))
        return ArchiveImport(Parser, Context);
    throw EUsage(QStringLiteral("archive takes export or import, not \"%1\".").arg(action));
}

// Day lines always appear. Month lines appear only for a year's report, as zero-padded "2017-03
// 1234 Wh", and the total comes last.
void PrintReport(QTextStream &Out, const TEnergyReport &Report, bool Months)
{
    for (const TDayEnergy &day : Report.Days)
        Out << day.Day.toString(Qt::ISODate) << QStringLiteral("  %1 Wh").arg(day.EnergyWh) << '\n';
    if (Months) {
        for (const TMonthEnergy &month : Report.Months)
            Out << QStringLiteral("%1-%2  %3 Wh\n").arg(month.Year, 4, 10, QLatin1Char('0')).arg(month.Month, 2, 10, QLatin1Char('0')).arg(month.EnergyWh);
    }
    Out << QStringLiteral("Total  %1 Wh").arg(Report.TotalWh) << Qt::endl;
}

int Report(const QCommandLineParser &Parser, TCliContext &Context)
{
    // Exactly one of --month and --year must be given: both or neither is a usage error.
    if (Parser.isSet(MonthOption) == Parser.isSet(YearOption))
        throw EUsage(QStringLiteral("report needs either --month YYYY-MM or --year YYYY."));
    TDayRange range;
    const bool year = Parser.isSet(YearOption);
    // A year runs from 1 January to the day before the next 1 January, for example 2017-01-01 to
    // 2017-12-31. A month runs from its first day to the day before the next month's first, for
    // example 2017-02-01 to 2017-02-28.
    if (year) {
        const QDate first = DateArgument(Parser.value(YearOption), QStringLiteral("yyyy"), QStringLiteral("--year"));
        range.StartAt(first);
        range.EndWith(first.addYears(1).addDays(-1));
    } else {
        const QDate first = DateArgument(Parser.value(MonthOption), QStringLiteral("yyyy-MM"), QStringLiteral("--month"));
        range.StartAt(first);
        range.EndWith(first.addMonths(1).addDays(-1));
    }
    const std::unique_ptr<TArchive> archive = RequiredArchive(Parser, Context, false);
    const TEnergyReport report = MakeEnergyReport(archive->EnergySamples(ChosenKey(Parser, *archive), range.From, range.To));
    // The year flag tells the JSON and the printed report whether to include the month totals.
    if (Parser.isSet(ReportJsonOption))
        Context.Out << QString::fromUtf8(EnergyReportJson(report, year)) << Qt::endl;
    else
        PrintReport(Context.Out, report, year);
    return ExitDone;
}

// Ends with ExitError once a line cannot go where it must: the terminal, or the log.
int Watch(const QCommandLineParser &Parser, TCliContext &Context)
{
    const QString log = Parser.value(LogOption);
    TFHid hid(Context.HidLibraryFile, nullptr);
    THeaterMonitor monitor(hid);
    int code = ExitDone;
    // Each poll reports presence changes to the error stream. Only a poll with a reading prints a
    // line and appends it to the log. The first failed write sets code and asks the event loop to
    // quit.
    const auto poll = [&] {
        const THeaterPoll result = monitor.Poll();
        Say(Context.Err, PresenceMessage(result));
        if (!result.Reading)
            return;
        const QString line = StatusLine(*result.Reading, Context.Locale);
        try {
            Context.Out << line << Qt::endl;
            RequireWritten(Context.Out);
            if (!log.isEmpty())
                AppendLineToFile(log, line);
        } catch (const std::exception &Error) {
            Say(Context.Err, Program + QStringLiteral(": ") + QString::fromUtf8(Error.what()));
            code = ExitError;
            QCoreApplication::exit(code);
        }
    };
    QTimer timer;
    timer.setInterval(Context.PollIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, poll);
    QuitOnStopSignals();
    // The first poll runs before the event loop starts. QCoreApplication::exit has no effect
    // outside exec, so a failed first write is caught by checking code here instead.
    poll();
    if (code != ExitDone)
        return code;
    timer.start();
    // The loop runs until a stop signal or a failed write ends it. code then tells which of the
    // two it was.
    QCoreApplication::exec();
    return code;
}

int SetClock(const QCommandLineParser &, TCliContext &Context)
{
    TFHid hid(Context.HidLibraryFile, nullptr);
    THeaterLink link(hid);
    // The time comes from the context's clock. The same value is sent to the heater and printed,
    // so the output shows exactly what was set.
    const QDateTime now = Context.Now();
    link.Send(cmdClock, DeviceClockValue(now.date(), now.time()));
    Context.Out << QStringLiteral("Clock set to %1").arg(FormatDateTime(Context.Locale, QStringLiteral("c"), DateTimeFromQt(now)))
                << Qt::endl;
    return ExitDone;
}

int SetSetpoint(const QCommandLineParser &Parser, TCliContext &Context)
{
    // RunCommand guarantees one positional argument. Values outside LowestSetpoint to
    // HighestSetpoint are refused before the heater is opened.
    const int setpoint = IntegerArgument(Parser.positionalArguments().value(0), LowestSetpoint, HighestSetpoint,
                                         QStringLiteral("The setpoint"));
    const QString question = SetpointQuestionKey(setpoint);
    // A setpoint that has a question key needs --yes. Without it, the English question and the
    // hint are raised as a usage error, and nothing is sent.
    if (!question.isEmpty() && !Parser.isSet(YesOption))
        throw EUsage(TranslateText(TLanguage::English, question) + QStringLiteral("\nAdd --yes to set %1 °C.").arg(setpoint));
    TFHid hid(Context.HidLibraryFile, nullptr);
    THeaterLink(hid).Send(cmdSetpoint, setpoint);
    Context.Out << QStringLiteral("Water setpoint set to %1 °C").arg(setpoint) << Qt::endl;
    return ExitDone;
}

int SetPwm(const QCommandLineParser &Parser, TCliContext &Context)
{
    const QStringList arguments = Parser.positionalArguments();
    // The string must be 1 to 3, and the value must be from AutomaticPwm up to HighestPwm. Both
    // are checked before the heater is opened.
    const int string = IntegerArgument(arguments.value(0), 1, 3, QStringLiteral("STRING"));
    const int value = IntegerArgument(arguments.value(1), AutomaticPwm, HighestPwm, QStringLiteral("VALUE"));
    TFHid hid(Context.HidLibraryFile, nullptr);
    THeaterLink(hid).Send(PwmCommand(string), value);
    // The AutomaticPwm value is printed as "automatic" rather than as its number.
    const QString shown = value == AutomaticPwm ? QStringLiteral("automatic") : QString::number(value);
    Context.Out << QStringLiteral("String %1 PWM set to %2").arg(string).arg(shown) << Qt::endl;
    return ExitDone;
}

QString PasswordFromFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot read the password file \"%1\": %2").arg(FileName, file.errorString()).toStdString());
    // Only the first line counts, and trailing CR and LF are stripped. For example, "secret\r\n"
    // gives "secret", and an empty file gives an empty password.
    return QString::fromUtf8(file.readLine()).remove(QRegularExpression(QStringLiteral("[\r\n]+$")));
}

// Topic levels that an option names, for a topic of their own and for subscriptions.
QString TopicLevels(const QCommandLineParser &Parser, const QCommandLineOption &Option)
{
    // Levels must be one or more non-empty parts separated by single slashes, with no "+" or "#".
    // For example, "a/b" passes, while "a//b", "/a", "a/" and "a/#" are refused.
    static const QRegularExpression topicLevels(QStringLiteral("^[^/+#]+(/[^/+#]+)*$"));
    const QString levels = Parser.value(Option);
    if (!topicLevels.match(levels).hasMatch())
        throw EUsage(QStringLiteral("--%1 must be topic levels without \"+\", \"#\" or empty levels, not \"%2\".")
                         .arg(Option.names().first(), levels));
    return levels;
}

// Said at start rather than at each connection.
void RequireReadable(const QString &FileName, const QString &What)
{
    // The file is only opened and closed again, so an unreadable file stops the command at once.
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot read the %1 \"%2\": %3").arg(What, FileName, file.errorString()).toStdString());
}

// The key that --key names, else the service's credential mqtt-client.key when it holds one (an
// empty line is none): the service manager hands it over readable by the service alone.
QString ClientKeyFile(const QCommandLineParser &Parser)
{
    if (Parser.isSet(KeyOption))
        return Parser.value(KeyOption);
    // Without CREDENTIALS_DIRECTORY there is no fallback key.
    const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (credentials.isEmpty())
        return {};
    const QString key = QDir(credentials).filePath(QStringLiteral("mqtt-client.key"));
    QFile file(key);
    // The credential counts only if it can be read and holds more than whitespace. Otherwise the
    // result is empty, as if no key were given.
    return file.open(QIODevice::ReadOnly) && !file.readAll().trimmed().isEmpty() ? key : QString();
}

TMqttTls BridgeTls(const QCommandLineParser &Parser)
{
    const QString keyFile = ClientKeyFile(Parser);
    // A key from the credentials directory counts here too. It therefore also needs --cert, and
    // --cert needs some key.
    if (Parser.isSet(CertOption) != !keyFile.isEmpty())
        throw EUsage(QStringLiteral("--cert and --key go together: give both or neither."));
    if (Parser.isSet(CertOption) && !Parser.isSet(CaFileOption))
        throw EUsage(QStringLiteral("--cert and --key need --cafile."));
    // Without --cafile the default TMqttTls is returned, and the connection does not use TLS.
    if (!Parser.isSet(CaFileOption))
        return {};
    const TMqttTls tls{Parser.value(CaFileOption), Parser.value(CertOption), keyFile};
    RequireReadable(tls.CaFile, QStringLiteral("CA file"));
    if (Parser.isSet(CertOption)) {
        RequireReadable(tls.CertFile, QStringLiteral("certificate file"));
        RequireReadable(tls.KeyFile, QStringLiteral("key file"));
    }
    return tls;
}

TBridgeOptions BridgeOptions(const QCommandLineParser &Parser, const TCliContext &Context)
{
    // Options are checked in a fixed order: broker, login, TLS, topic prefixes, fleet URL and
    // interval. The first problem ends the command.
    if (!Parser.isSet(BrokerOption))
        throw EUsage(QStringLiteral("mqtt needs --broker HOST[:PORT]."));
    TBridgeOptions options;
    try {
        // Address errors come back as std::invalid_argument and are turned into usage errors, as
        // with the fleet URL below.
        options.Broker = ParseBrokerAddress(Parser.value(BrokerOption));
    } catch (const std::invalid_argument &Error) {
        throw EUsage(QString::fromUtf8(Error.what()));
    }
    options.Login.Username = Parser.value(UsernameOption);
    if (Parser.isSet(PasswordFileOption)) {
        // An empty first line is no password, so that the system service can always name the
        // credential it is given, holding a password or not.
        options.Login.Password = PasswordFromFile(Parser.value(PasswordFileOption));
        // A non-empty password without a user name is refused. A password file whose first line is
        // empty needs no user name.
        if (!options.Login.Password.isEmpty() && options.Login.Username.isEmpty())
            throw EUsage(QStringLiteral("--password-file needs --username."));
    }
    options.Tls = BridgeTls(Parser);
    options.Prefix = TopicLevels(Parser, PrefixOption);
    options.DiscoveryPrefix = TopicLevels(Parser, DiscoveryPrefixOption);
    options.ReadOnly = Parser.isSet(ReadOnlyOption);
    if (Parser.isSet(FleetUrlOption)) {
        try {
            options.FleetUrl = FleetUrl(Parser.value(FleetUrlOption));
        } catch (const std::invalid_argument &Error) {
            throw EUsage(QString::fromUtf8(Error.what()));
        }
    }
    options.PollIntervalMs = Context.PollIntervalMs;
    // The interval is capped at one day, 86400 seconds. Times 1000 that stays well within int.
    options.PublishIntervalMs = IntegerArgument(Parser.value(IntervalOption), 1, 86400, QStringLiteral("--interval")) * 1000;
    // With --no-archive the ArchiveLocation is left as TBridgeOptions sets it by default.
    if (!Parser.isSet(NoArchiveOption))
        options.ArchiveLocation = ChosenArchive(Parser, Context);
    return options;
}

int Mqtt(const QCommandLineParser &Parser, TCliContext &Context)
{
    const TBridgeOptions options = BridgeOptions(Parser, Context);
    TFHid hid(Context.HidLibraryFile, nullptr);
    TMqttBridge bridge(options, hid, Context.Err);
    QuitOnStopSignals();
    // Start may fail at once and record a Failure. Stop still runs in every case before the
    // failure is raised as an error.
    bridge.Start();
    // A bridge refused at start (another holds the heater) has ended before the loop would run.
    if (bridge.Failure().isEmpty())
        QCoreApplication::exec();
    bridge.Stop();
    if (!bridge.Failure().isEmpty())
        throw std::runtime_error(bridge.Failure().toStdString());
    // After a clean run, the exit code depends on whether the archive could be finished.
    return bridge.FinishArchive() ? ExitDone : ExitError;
}

const std::vector<TCommand> &Commands()
{
    // The table is built once, on first use. Its order sets the order of the help overview, and
    // Dispatch matches the first word against Name.
    static const std::vector<TCommand> commands{
        {"status", "Print one reading as the data log's status line.", {&JsonOption}, {}, Status},
        {"history", "Download the history stored in the heater, archive it and write it as CSV.",
         {&CsvOption, &PagesOption, &ArchiveOption}, {}, History},
        {"archive", "Export archived samples as CSV, or import CSV files the window or the tool wrote.",
         {&CsvOption, &SerialOption, &FromOption, &ToOption, &DateOrderOption, &ArchiveOption},
         {{"ACTION", "export or import."}}, Archive},
        {"report", "The energy of each day of a month or a year, and the total, from the archive.",
         {&MonthOption, &YearOption, &SerialOption, &ReportJsonOption, &ArchiveOption}, {}, Report},
        {"watch", "Print a status line every 1001 ms until Ctrl-C, following unplug and replug.", {&LogOption}, {}, Watch},
        {"set-clock", "Set the heater's clock to this computer's time.", {}, {}, SetClock},
        {"set-setpoint", "Set the water setpoint in °C (45 to 85).", {&YesOption}, {{"N", "The setpoint in °C."}}, SetSetpoint},
        {"set-pwm", "Force a string's PWM.", {}, {{"STRING", "1, 2 or 3."}, {"VALUE", "-1 automatic, 0 off, up to 1000."}}, SetPwm},
        {"mqtt", "Bridge the heater to an MQTT broker as a Home Assistant device; archive its stored history at start and once a day.",
         {&BrokerOption, &UsernameOption, &PasswordFileOption, &CaFileOption, &CertOption, &KeyOption, &PrefixOption,
          &DiscoveryPrefixOption, &IntervalOption, &ReadOnlyOption, &FleetUrlOption, &ArchiveOption, &NoArchiveOption},
         {},
         Mqtt},
    };
    return commands;
}

QString OverviewHelp()
{
    QString help = QStringLiteral("Usage: %1 COMMAND [OPTIONS]\n\nReads and sets the USB PV water heater from a shell, and bridges it to MQTT.\n\nCommands:\n").arg(Program);
    for (const TCommand &command : Commands())
        help += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(command.Name), -14).arg(QString::fromUtf8(command.Summary));
    help += QStringLiteral("\n%1 COMMAND --help shows a command's options.\nExit codes: 0 done, 1 error, 2 bad usage.\n").arg(Program);
    return help;
}

// "set-pwm 1 -1": a negative number is an argument, not an option, and so is what follows it.
QStringList NegativeNumbersAsArguments(QStringList Arguments)
{
    // Only the first negative number gets a "--" inserted before it, so that number and every word
    // after it are positional. For example, ["1", "-1"] becomes ["1", "--", "-1"].
    static const QRegularExpression negative(QStringLiteral("^-[0-9]+$"));
    const qsizetype first = Arguments.indexOf(negative);
    if (first >= 0)
        Arguments.insert(first, QStringLiteral("--"));
    return Arguments;
}

int RunCommand(const TCommand &Command, const QStringList &Arguments, TCliContext &Context)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(Command.Summary));
    const QCommandLineOption help = parser.addHelpOption();
    for (const QCommandLineOption *option : Command.Options)
        parser.addOption(*option);
    for (const auto &[name, description] : Command.Arguments)
        parser.addPositionalArgument(QString::fromLatin1(name), QString::fromUtf8(description));
    const QString name = QString::fromLatin1(Command.Name);
    // The program's name goes first, because the parser skips the first entry as the program
    // itself.
    if (!parser.parse(QStringList{Program} + NegativeNumbersAsArguments(Arguments)))
        throw EUsage(parser.errorText());
    if (parser.isSet(help)) {
        static const QRegularExpression usage(QStringLiteral("^Usage: \\S+"));
        // The parser's usage line starts with the program's name alone. It is replaced so it shows
        // the command too, for example "Usage: helvane-cli set-pwm".
        Context.Out << parser.helpText().replace(usage, QStringLiteral("Usage: %1 %2").arg(Program, name)) << Qt::flush;
        return ExitDone;
    }
    // The count must match exactly: too few and too many are both usage errors, raised before Run
    // is called.
    if (parser.positionalArguments().size() != static_cast<qsizetype>(Command.Arguments.size()))
        throw EUsage(QStringLiteral("%1 takes %2 argument(s).").arg(name).arg(Command.Arguments.size()));
    return Command.Run(parser, Context);
}

int Dispatch(const QStringList &Arguments, TCliContext &Context)
{
    // --help, -h and --version are recognised only as the first word. Anywhere else they belong to
    // the command's own parser.
    const QString first = Arguments.value(0);
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        Context.Out << OverviewHelp() << Qt::flush;
        return ExitDone;
    }
    if (first == QLatin1String("--version")) {
        Context.Out << Program << ' ' << QStringLiteral(HELVANE_VERSION_TEXT) << Qt::endl;
        return ExitDone;
    }
    for (const TCommand &command : Commands()) {
        if (first == QLatin1String(command.Name))
            return RunCommand(command, Arguments.mid(1), Context);
    }
    // No arguments at all gives "Name a command.". Any other unknown word is quoted back.
    throw EUsage(first.isEmpty() ? QStringLiteral("Name a command.") : QStringLiteral("Unknown command \"%1\".").arg(first));
}

}

TCliContext DefaultCliContext(QTextStream &Out, QTextStream &Err)
{
    // The progress bar is shown only when the error stream is a terminal, so a redirected stderr
    // gets no carriage-return lines.
    return {.Out = Out,
            .Err = Err,
            .ProgressShown = isatty(fileno(stderr)) != 0,
            .HidLibraryFile = DefaultHidLibraryFile(),
            .Now = [] { return QDateTime::currentDateTime(); },
            .Locale = TLocaleFormats::FromLocale(QLocale::system()),
            .ArchiveLocation = ArchiveLocation(DefaultDataDirectory()),
            .DataDirectory = DefaultDataDirectory()};
}

int RunCli(const QStringList &Arguments, TCliContext &Context)
{
    try {
        const int code = Dispatch(Arguments, Context);
        // Lost output turns an otherwise finished command into a failure. RequireWritten raises
        // std::runtime_error, which the handler below reports as ExitError.
        RequireWritten(Context.Out);
        return code;
    } catch (const EUsage &Error) {
        Context.Err << Program << ": " << QString::fromUtf8(Error.what()) << '\n'
                    << QStringLiteral("Try \"%1 --help\".").arg(Program) << Qt::endl;
        return ExitUsage;
    } catch (const std::exception &Error) {
        Context.Err << Program << ": " << QString::fromUtf8(Error.what()) << Qt::endl;
        return ExitError;
    }
}
