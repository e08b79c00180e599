// The benchmark program. After Google Benchmark's own table it prints the figures that the
// targets are stated in: ratios against a plain baseline measured in the same run, since the
// machines are noisy, and the absolute figures beside their limits.

#include "BenchWindow.h"
#include "heatersim.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

std::map<std::string, double> &Figures()
{
    static std::map<std::string, double> figures;
    return figures;
}

// Real time per iteration in milliseconds of every benchmark run, by name, and the processor
// time of the benchmark's thread (the window's) under "cpu:" and the name.
class TFigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &Runs) override
    {
        for (const Run &run : Runs) {
            // A run that failed has no figure: the summary says it was not measured.
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            RecordFigure(name, run.GetAdjustedRealTime() * Milliseconds(run.time_unit));
            RecordFigure("cpu:" + name, run.GetAdjustedCPUTime() * Milliseconds(run.time_unit));
        }
        ConsoleReporter::ReportRuns(Runs);
    }

private:
    static double Milliseconds(benchmark::TimeUnit Unit)
    {
        switch (Unit) {
        case benchmark::kNanosecond: return 1e-6;
        case benchmark::kMicrosecond: return 1e-3;
        case benchmark::kMillisecond: return 1;
        default: return 1e3;
        }
    }
};

// A figure that was not measured in this run (a filter left it out) is said so.
void PrintLine(const std::string &Figure, double Value, const char *Target, bool Holds)
{
    if (Value < 0)
        std::printf("%-58s %10s   %-26s\n", Figure.c_str(), "-", "not measured in this run");
    else
        std::printf("%-58s %10.3f   %-26s %s\n", Figure.c_str(), Value, Target, Holds ? "holds" : "MISSED");
}

void PrintSummary()
{
    const auto figure = [](const std::string &Name) {
        const auto found = Figures().find(Name);
        return found != Figures().end() ? found->second : -1.0;
    };
    std::printf("\n%-58s %10s   %-26s\n", "figure", "value", "target");
    const double poll = figure("RefreshCurrentData/");
    PrintLine("status poll with a 100 MB data log, ms", poll, "< 1", poll < 1);
    // The chart's figures are processor time of the window's thread: steadier than wall time on
    // a loaded machine.
    const struct {
        const char *Count;
        const char *Target;
        double Limit;
    } ticks[] = {{"1000", "(no target)", 1e9}, {"100000", "<= 0.15", 0.15}, {"1000000", "<= 0.03", 0.03}};
    for (const auto &t : ticks) {
        const double tick = figure(std::string("cpu:ChartTick/") + t.Count);
        const double plain = figure(std::string("cpu:ChartPlainRefill/") + t.Count);
        const double ratio = tick < 0 || plain <= 0 ? -1 : tick / plain;
        PrintLine(std::string("chart tick / plain refill, ") + t.Count + " samples, cpu", ratio, t.Target, ratio <= t.Limit);
    }
    const double zoom = figure("cpu:ChartZoomFrame/1000000");
    PrintLine("zoom frame at 1,000,000 samples, ms cpu", zoom, "<= 8", zoom <= 8);
    const double firstTick = figure("first tick / later tick, 1,000,000 samples, cpu");
    PrintLine("first tick after the chart is built / later tick, cpu", firstTick, "<= 1.5", firstTick <= 1.5);
    const double peak = figure("peak memory, 1,000,000 samples charted, MB");
    PrintLine("peak memory with 1,000,000 samples charted, MB", peak, "<= 300 (aim 200)", peak <= 300);
    const double instant = figure("HistoryDownload/0/500");
    PrintLine("download of 500 blocks, heater answering at once, ms", instant, "<= 100", instant <= 100);
    const double late = figure("HistoryDownload/1/500");
    PrintLine("download of 500 blocks, replies 1 ms late, ms", late, "<= 575 (1.15 x 500)", late <= 575);
    // A heater answering one request after the other cannot deliver faster than its latency times
    // the blocks: the figure is the time above that.
    const double slow = figure("HistoryDownload/20/100");
    const double slowRatio = slow < 0 ? -1 : slow / (20.0 * 100);
    PrintLine("download of 100 blocks 20 ms late / (20 ms x 100)", slowRatio, "<= 1.15", slowRatio <= 1.15);
    // A heater holding no blocks is heard out for a second; one that answers, commands or not,
    // must not take longer to its first live status for its blocks.
    const struct {
        const char *Arg;
        const char *Name;
    } heaters[] = {{"1", "command replies"}, {"0", "no command replies"}};
    for (const auto &h : heaters) {
        const double blocks = figure(std::string("FirstLiveStatus/") + h.Arg + "/100");
        const double none = figure(std::string("FirstLiveStatus/") + h.Arg + "/0");
        const double ratio = blocks < 0 || none <= 0 ? -1 : blocks / none;
        PrintLine(std::string("first live status, ") + h.Name + ", 100 blocks / none", ratio, "<= 1.2",
                  ratio >= 0 && ratio <= 1.2);
        PrintLine("  first live status with 100 blocks, ms", blocks, "(no target)", true);
        PrintLine("  first live status with no stored blocks, ms", none, "(no target)", true);
    }
    PrintLine("connection, heater answering at once, ms", figure("HeaterConnection/0"), "(no target)", true);
    PrintLine("connection, replies 20 ms late, ms", figure("HeaterConnection/20"), "(no target)", true);
    const double csv100k = figure("CsvExport/100000");
    PrintLine("CSV export of 100,000 samples, ms", csv100k, "<= 150", csv100k <= 150);
    const double csv1m = figure("CsvExport/1000000");
    PrintLine("CSV export of 1,000,000 samples, ms", csv1m, "<= 1500", csv1m <= 1500);
    const double csvPeak = figure("CSV export peak above the list, MB");
    const double csvFile = figure("CSV file of 1,000,000 samples, MB");
    PrintLine("CSV export peak above the list / file size, 1,000,000", csvPeak < 0 || csvFile <= 0 ? -1 : csvPeak / csvFile,
              "<= 2", csvPeak <= 2 * csvFile);
    const double dump = figure("MemoryDump/");
    PrintLine("memory dump of 1,000 replies, ms", dump, "<= 200", dump <= 200);
    const double store = figure("ArchiveStore/1000000");
    const double plainInsert = figure("ArchivePlainInsert/1000000");
    const double storeRatio = store < 0 || plainInsert <= 0 ? -1 : store / plainInsert;
    PrintLine("archive: 1,000,000 samples in one store / plain insert", storeRatio, "<= 1.5", storeRatio <= 1.5);
    // The import reads and parses the CSV file too; the baseline inserts the rows it was written from.
    const double import = figure("ArchiveImport/1000000");
    const double importRatio = import < 0 || plainInsert <= 0 ? -1 : import / plainInsert;
    PrintLine("archive import of 1,000,000 CSV rows / plain insert", importRatio, "<= 1.5", importRatio <= 1.5);
    PrintLine("  archive import of 1,000,000 CSV rows, ms", import, "(no target)", true);
    PrintLine("  plain insert of 1,000,000 rows, ms", plainInsert, "(no target)", true);
    // A page archived after its download may add a tenth to the download's time.
    const double page = figure("ArchivePage/2000");
    const double pageRatio = page < 0 || instant <= 0 ? -1 : page / instant;
    PrintLine("archive: page of 2000 samples / download of 500 blocks", pageRatio, "<= 0.1", pageRatio <= 0.1);
    PrintLine("  archive: page of 2000 samples, ms", page, "(no target)", true);
    const double sync = figure("DiskSync/");
    PrintLine("  the disk's durable write of 4 KB (fsync), ms", sync, "(no target)", true);
    const double read = figure("ArchiveRead/100000");
    PrintLine("archive: 100,000 samples read, ms", read, "<= 300", read <= 300);
    const double connectEmpty = figure("WindowConnection/0");
    const double connectFull = figure("WindowConnection/100000");
    const double connectMore = connectEmpty < 0 || connectFull < 0 ? -1 : connectFull - connectEmpty;
    PrintLine("connection, 100,000 archived samples - empty archive, ms", connectMore, "<= 300", connectMore <= 300);
    PrintLine("  connection with 100,000 archived samples, ms", connectFull, "(no target)", true);
    PrintLine("  connection with an empty archive, ms", connectEmpty, "(no target)", true);
    const double replugEmpty = figure("WindowReplug/0");
    const double replugFull = figure("WindowReplug/300000");
    const double replugRatio = replugEmpty <= 0 || replugFull < 0 ? -1 : replugFull / replugEmpty;
    PrintLine("replug, 300,000 archived samples / empty archive", replugRatio, "<= 1.2", replugRatio >= 0 && replugRatio <= 1.2);
    PrintLine("  replug with 300,000 archived samples, ms", replugFull, "(no target)", true);
    PrintLine("  replug with an empty archive, ms", replugEmpty, "(no target)", true);
    // Wall time: the window's thread is measured from outside, as a user sees it.
    for (const std::string when : {"connection", "replug"}) {
        const double stall = figure("longest stall at " + when + ", 1000000 archived, ms");
        const double stallEmpty = figure("longest stall at " + when + ", 0 archived, ms");
        PrintLine("longest stall at " + when + ", 1,000,000 archived, ms", stall, "<= 50", stall >= 0 && stall <= 50);
        PrintLine("  longest stall at " + when + ", empty archive, ms", stallEmpty, "(no target)", true);
        PrintLine("  1,000,000 archived / empty archive", stall < 0 || stallEmpty <= 0 ? -1 : stall / stallEmpty, "(no target)", true);
    }
    const double archivedPeak = figure("peak memory, 1000000 archived samples charted, MB");
    PrintLine("peak memory, 1,000,000 archived samples charted, MB", archivedPeak, "<= 150", archivedPeak >= 0 && archivedPeak <= 150);
    const double report = figure("ReportYear/100000");
    PrintLine("report --year over 100,000 samples, ms", report, "<= 50", report <= 50);
    const struct {
        const char *Arg;
        const char *Name;
    } yields[] = {{"0", "year view"}, {"1", "list of years"}};
    for (const auto &y : yields) {
        const double view = figure(std::string("YieldsView/") + y.Arg);
        const double groupBy = figure(std::string("YieldsGroupBy/") + y.Arg);
        const double ratio = view < 0 || groupBy <= 0 ? -1 : view / groupBy;
        PrintLine(std::string("yields: ") + y.Name + ", 10 years / GROUP BY", ratio, "<= 1.5", ratio <= 1.5);
        PrintLine(std::string("  yields: ") + y.Name + ", ms", view, "(no target)", true);
        PrintLine(std::string("  GROUP BY of the same rows, ms"), groupBy, "(no target)", true);
    }
}

}

void RecordFigure(const std::string &Name, double Value)
{
    Figures()[Name] = Value;
}

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--archived-peak") == 0)
        return RunArchivedPeak(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    TFigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
