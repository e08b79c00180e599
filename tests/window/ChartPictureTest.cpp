/*
 * Checks by comparing pixels that the history chart draws its reduced series the same as the full
 * series, and that live updates leave the same picture as a fresh full redraw. Each test fills the
 * window's history with readings and renders the chart to an image through Picture. DifferingShare
 * compares two images and returns the fraction of their pixels that differ.
 */
#include "WindowFixture.h"
#include "support/SunReadings.h"

#include <QImage>
#include <qcustomplot.h>

#include <cmath>

namespace {

constexpr TDateTime April1 = SunReadingsStart;

// Ten days of readings every four seconds.
void FillHistory(THistoryList &History)
{
    // The count 216000 at a four-second spacing spans 864000 seconds, which is ten 86400-second
    // days.
    for (int i = 0; i < 216000; ++i)
        History.Add(SunReading(i, 4));
}

QImage Picture(TFormMain &Window)
{
    Window.chartHistory->replot(QCustomPlot::rpImmediateRefresh);
    Window.chartHistory->replot(QCustomPlot::rpImmediateRefresh);   // margins settle on new value ranges
    // grab renders the widget into a pixmap, and converting it to QImage allows the per-pixel
    // reads in DifferingShare.
    return Window.chartHistory->grab().toImage();
}

double DifferingShare(const QImage &A, const QImage &B)
{
    // Images of different sizes count as wholly different, so a size change between grabs fails
    // both the 0.005 and the exact comparisons below.
    if (A.size() != B.size())
        return 1;
    long differing = 0;
    for (int y = 0; y < A.height(); ++y) {
        for (int x = 0; x < A.width(); ++x)
            differing += A.pixel(x, y) != B.pixel(x, y) ? 1 : 0;
    }
    // The result is the differing pixels divided by the total; for example, 50 differing pixels
    // out of 10000 give 0.005, the tolerance used below.
    return static_cast<double>(differing) / (A.width() * A.height());
}

}

// The chart draws reduced lines; a chart given every point must look the same.
TEST_F(WindowTest, ReducedChartLooksAsTheChartOfEveryPoint)
{
    auto w = ShownWindow({QStringLiteral("mondrel")});
    w->resize(1024, 768);
    w->pnlNotConnected->hide();
    FillHistory(w->FHistoryData);
    w->UpdateHistoryChart();
    // Pairs each line id with the graph that shows it, so the loop can swap every graph's reduced
    // data for the full point set from FChart->Points.
    const std::pair<TChartLine, QCPGraph *> lines[] = {
        {TChartLine::Energy, w->serEnergy}, {TChartLine::P1, w->serP1},     {TChartLine::P2, w->serP2},
        {TChartLine::P3, w->serP3},         {TChartLine::TW, w->serTW},     {TChartLine::PWM1, w->serPWM1},
        {TChartLine::PWM2, w->serPWM2},     {TChartLine::PWM3, w->serPWM3}, {TChartLine::U1, w->serU1},
        {TChartLine::U2, w->serU2},         {TChartLine::U3, w->serU3}};
    const double first = ChartKey(April1);
    const double last = ChartKey(April1 + 10);
    // The three views are the whole ten days, a two-day span whose ends fall at odd seconds, and a
    // single hour, so the reduction is compared at coarse and fine zoom.
    const struct {
        const char *Name;
        double Lower, Upper;
    } ranges[] = {
        {"whole", first, last},
        {"two days", first + 3 * 86400.0 + 1234, first + 5 * 86400.0 + 777},
        {"one hour", first + 6 * 86400.0 + 11 * 3600.0, first + 6 * 86400.0 + 12 * 3600.0},
    };
    for (const auto &range : ranges) {
        SCOPED_TRACE(range.Name);
        w->chartHistory->xAxis->setRange(range.Lower, range.Upper);
        const QImage reduced = Picture(*w);
        std::size_t drawn = 0;
        // The reduced point count is read before setData replaces it; setData's final true
        // declares the keys already sorted.
        for (const auto &[line, graph] : lines) {
            const TChartSeries all = w->FChart->Points(w->FHistoryData, line);
            drawn += static_cast<std::size_t>(graph->dataCount());
            graph->setData(QVector<double>(all.Keys.begin(), all.Keys.end()),
                           QVector<double>(all.Values.begin(), all.Values.end()), true);
        }
        // The bound is 11 lines times 216000 readings divided by 10, a tenth of the points the
        // full data would give.
        EXPECT_LT(drawn, 11u * 216000u / 10);   // the reduction gave the chart far fewer points
        const QImage everything = Picture(*w);
        // At most half a percent of the pixels may differ between the reduced and the full
        // drawing.
        EXPECT_LE(DifferingShare(reduced, everything), 0.005);
        w->UpdateHistoryChart();   // back to the reduced lines
    }
}

// Live readings redraw the series alone while the axes stay: what the chart shows then is what
// drawing the whole chart anew shows.
TEST_F(WindowTest, LiveReadingsShowAsTheWholeChartDrawnAnew)
{
    auto w = ShownWindow({QStringLiteral("mondrel")});
    w->resize(1024, 768);
    w->pnlNotConnected->hide();
    // The count of 200000 readings at four seconds reaches 800000 seconds, so the 300 live
    // readings still fall inside the ten-day range set below.
    for (int i = 0; i < 200000; ++i)
        w->FHistoryData.Add(SunReading(i, 4));
    w->UpdateHistoryChart();
    w->chartHistory->xAxis->setRange(ChartKey(April1), ChartKey(April1 + 10));
    // A first full render fixes the axes and margins before the incremental updates start.
    Picture(*w);
    for (int i = 200000; i < 200300; ++i) {
        w->FHistoryData.Add(SunReading(i, 4));
        w->UpdateHistoryChart();
        // Runs the queued repaints after each update, as would happen between live polls.
        QApplication::processEvents();
    }
    // This grab has no replot, so it shows what the updates left; Picture then redraws fully, and
    // the two images must match exactly.
    const QImage shown = w->chartHistory->grab().toImage();
    EXPECT_EQ(DifferingShare(shown, Picture(*w)), 0.0);
}
