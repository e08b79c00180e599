/*
 * Drives the main window's history chart through its range buttons, mouse drags, wheel, legend
 * clicks and tooltip, and checks the axis ranges, tick label patterns and series state that
 * result. ChartTest builds each window with a fixed current time and ten days of hourly samples.
 * It shows the whole span and replots once, so that the axis rect and the pixel-to-key mappings
 * the mouse tests use are laid out. The anonymous helpers send synthetic mouse events straight to
 * the chart widget.
 */
#include "WindowFixture.h"

#include "app/ChartParts.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <qcustomplot.h>

namespace {

// TDateTime counts in days, so adding 10 moves ten days ahead and adding hour / 24.0 moves one
// hour.
constexpr TDateTime April1 = 42826.0;

// Ten days of hourly samples from April 1, energy rising through each day.
void FillDays(THistoryList &History)
{
    for (int hour = 0; hour < 240; ++hour) {
        THistoryData sample;
        sample.DT = April1 + hour / 24.0;
        // Energy climbs from 0 to 2300 and P1 from 0 to 230 within each day, and both restart at
        // each day's first hour; these peaks are the axis tops that the tests expect.
        sample.Energy = 100 * (hour % 24);
        sample.P1 = static_cast<float>(hour % 24 * 10);
        sample.TW = 50;
        History.Add(sample);
    }
}

void Mouse(QWidget *Target, QEvent::Type Type, Qt::MouseButton Button, QPoint At)
{
    // The held-buttons state carries the pressed button except on release, when none stays down;
    // the global position is mapped, so handlers reading either position agree.
    QMouseEvent event(Type, QPointF(At), Target->mapToGlobal(QPointF(At)), Button,
                      Type == QEvent::MouseButtonRelease ? Qt::NoButton : Button, Qt::NoModifier);
    QCoreApplication::sendEvent(Target, &event);
}

void Drag(QWidget *Target, Qt::MouseButton Button, QPoint From, QPoint To)
{
    Mouse(Target, QEvent::MouseButtonPress, Button, From);
    // A move to the midpoint makes the drag arrive in two steps before the release at the target.
    Mouse(Target, QEvent::MouseMove, Button, (From + To) / 2);
    Mouse(Target, QEvent::MouseMove, Button, To);
    Mouse(Target, QEvent::MouseButtonRelease, Button, To);
}

}

class ChartTest : public WindowTest {
protected:
    std::unique_ptr<TFormMain> ChartWindow()
    {
        // A fixed current time makes the range functions that the button test compares against
        // give fixed results.
        Now = QDateTime(QDate(2017, 4, 9), QTime(15, 0));   // a Sunday
        auto w = ShownWindow({QStringLiteral("mondrel")});
        w->pnlNotConnected->hide();
        FillDays(w->FHistoryData);
        // Shows all ten days of samples before the chart is built from them.
        w->chartHistory->xAxis->setRange(ChartKey(April1), ChartKey(April1 + 10));
        w->UpdateHistoryChart();
        Replot(*w);
        return w;
    }

    static void Replot(TFormMain &Window)
    {
        Window.chartHistory->replot(QCustomPlot::rpImmediateRefresh);
    }

    static QString Pattern(const TFormMain &Window)
    {
        // dynamic_cast on a reference throws std::bad_cast if the ticker is not a TChartTicker, so
        // a wrong ticker type fails the test.
        return dynamic_cast<TChartTicker &>(*Window.chartHistory->xAxis->ticker()).Pattern();
    }

    static void ExpectRange(const TFormMain &Window, TKeyRange Range)
    {
        // The tolerance of 1e-3 key units absorbs floating-point rounding in the computed ranges.
        EXPECT_NEAR(Window.chartHistory->xAxis->range().lower, Range.Lower, 1e-3);
        EXPECT_NEAR(Window.chartHistory->xAxis->range().upper, Range.Upper, 1e-3);
    }
};

TEST_F(ChartTest, RangeButtonsSetTheirRangeAndFormatWhichSurvivePolls)
{
    auto w = ChartWindow();
    const TDateTime now = DateTimeFromQt(Now);
    const struct {
        QPushButton *Button;
        TKeyRange Range;
        const char *Pattern;
    } cases[] = {
        {w->btnNow, NowRange(now), "hh:nn:ss"},
        {w->btnToday, TodayRange(now), "hh:nn"},
        {w->btnThisWeek, ThisWeekRange(now), "ddddd"},
        {w->btnThisMonth, ThisMonthRange(now), "ddddd"},
        {w->btnThisYear, ThisYearRange(now), "mmm yyyy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Pattern);
        // Each button sets both a range and a label pattern; the checks after RefreshCurrentData
        // show that a poll keeps both.
        c.Button->click();
        ExpectRange(*w, c.Range);
        EXPECT_EQ(Pattern(*w), QString::fromLatin1(c.Pattern));
        w->RefreshCurrentData();   // a poll rebuilds the chart, range and labels stay
        Replot(*w);
        ExpectRange(*w, c.Range);
        EXPECT_EQ(Pattern(*w), QString::fromLatin1(c.Pattern));
    }
}

TEST_F(ChartTest, ValueAxesFollowTheVisibleData)
{
    auto w = ChartWindow();
    // The upper bounds equal the data maxima: P1's 230 on the left axis and Energy's 2300 on the
    // right.
    EXPECT_DOUBLE_EQ(w->chartHistory->yAxis->range().upper, 230);   // P1 reaches 230 W
    EXPECT_DOUBLE_EQ(w->chartHistory->yAxis2->range().upper, 2300);
    // P1 stays at or below 50 for hours 0 to 5, so the top of the value axis drops to 50 whether
    // or not the sample at the edge is counted.
    w->chartHistory->xAxis->setRange(ChartKey(April1), ChartKey(April1 + 5 / 24.0));
    Replot(*w);
    EXPECT_DOUBLE_EQ(w->chartHistory->yAxis->range().upper, 50);   // the water's 50 °C tops the first hours
}

// A right-button drag to the right zooms into its rectangle, both axes; the value axes then hold
// through polls; a drag to the left undoes the zoom.
TEST_F(ChartTest, RightDragZoomsAndADragBackUndoes)
{
    auto w = ChartWindow();
    const QCPRange before = w->chartHistory->xAxis->range();
    const QRect plot = w->chartHistory->axisRect()->rect();
    // The drag runs from a quarter to half of the plot width, which is a quarter of the span, so
    // the new key range should be a quarter of the old one within 1%.
    const QPoint from = plot.topLeft() + QPoint(plot.width() / 4, plot.height() / 4);
    const QPoint to = plot.topLeft() + QPoint(plot.width() / 2, plot.height() / 2);
    Drag(w->chartHistory, Qt::RightButton, from, to);
    const QCPRange zoomed = w->chartHistory->xAxis->range();
    EXPECT_NEAR(zoomed.size(), before.size() / 4, before.size() / 100);
    const QCPRange values = w->chartHistory->yAxis->range();
    // The drag's vertical extent narrows the left value axis as well.
    EXPECT_LT(values.size(), 230);
    // A quarter of ten days is 2.5 days, which the ticker still labels with the day pattern.
    EXPECT_EQ(Pattern(*w), QStringLiteral("ddddd"));

    w->RefreshCurrentData();
    Replot(*w);
    // Exact equality: a poll must not refit the value axes of a zoomed view.
    EXPECT_EQ(w->chartHistory->yAxis->range(), values);
    EXPECT_EQ(w->chartHistory->xAxis->range(), zoomed);

    // Dragging back from right to left restores the exact earlier key range and refits the value
    // axis to the data.
    Drag(w->chartHistory, Qt::RightButton, to, from);
    Replot(*w);
    EXPECT_EQ(w->chartHistory->xAxis->range(), before);
    EXPECT_DOUBLE_EQ(w->chartHistory->yAxis->range().upper, 230);
}

TEST_F(ChartTest, WheelZoomsTheTimeAxisAroundThePointer)
{
    auto w = ChartWindow();
    const QCPRange before = w->chartHistory->xAxis->range();
    const QPoint at = w->chartHistory->axisRect()->center();
    const double key = w->chartHistory->xAxis->pixelToCoord(at.x());
    // An angle delta of 1200 is ten notches of 120; the test expects this to shrink the span below
    // a quarter while the key under the pointer stays in view.
    QWheelEvent wheel(QPointF(at), w->chartHistory->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120 * 10),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w->chartHistory, &wheel);
    const QCPRange after = w->chartHistory->xAxis->range();
    EXPECT_LT(after.size(), before.size() / 4);
    EXPECT_TRUE(after.contains(key));
    // Below 2.5 days the ticker switches to hour and minute labels.
    EXPECT_EQ(Pattern(*w), QStringLiteral("hh:nn"));
}

TEST_F(ChartTest, LeftDragPansButNotOutOfTheData)
{
    auto w = ChartWindow();
    w->chartHistory->xAxis->setRange(ChartKey(April1 + 2), ChartKey(April1 + 4));
    Replot(*w);
    const QRect plot = w->chartHistory->axisRect()->rect();
    const QPoint middle = plot.center();
    // Moving the content left by a quarter of the width shifts the two-day view half a day later,
    // to about day 2.5; a tolerance of 600 key units allows for pixel rounding.
    Drag(w->chartHistory, Qt::LeftButton, middle, middle - QPoint(plot.width() / 4, 0));   // later
    EXPECT_NEAR(w->chartHistory->xAxis->range().lower, ChartKey(April1 + 2.5), 600);
    // Three plot widths would move the view six days earlier, but panning stops at the first
    // sample and keeps the two-day width.
    Drag(w->chartHistory, Qt::LeftButton, middle, middle + QPoint(plot.width() * 3, 0));    // far earlier
    ExpectRange(*w, {ChartKey(April1), ChartKey(April1 + 2)});
}

TEST_F(ChartTest, LegendCheckMarkHidesAndShowsItsSeries)
{
    auto w = ChartWindow();
    QCPAbstractLegendItem *entry = w->chartHistory->legend->itemWithPlottable(w->serP1);
    ASSERT_NE(entry, nullptr);
    // The legend entry is a checkable item, so clicking it toggles its series.
    EXPECT_NE(dynamic_cast<TCheckLegendItem *>(entry), nullptr);
    // The handler is first called directly; the mouse click below checks the same toggle through
    // real event delivery.
    w->chartHistoryLegendClick(entry);
    EXPECT_FALSE(w->serP1->visible());
    Replot(*w);
    EXPECT_DOUBLE_EQ(w->chartHistory->yAxis->range().upper, 50);   // only the hidden P1 went higher
    EXPECT_EQ(w->serP1->dataCount(), 0);   // a hidden line is not reduced
    QTest::mouseClick(w->chartHistory, Qt::LeftButton, {}, entry->rect().center());   // a click on the entry
    EXPECT_TRUE(w->serP1->visible());
    Replot(*w);
    EXPECT_GT(w->serP1->dataCount(), 0);
    EXPECT_GT(w->chartHistory->yAxis->range().upper, 50);
}

TEST_F(ChartTest, TooltipNamesTheDayOfTheBarUnderThePointer)
{
    auto w = ChartWindow();
    const auto moveTo = [&](double Key, double Value) {
        const QPointF at(w->chartHistory->xAxis->coordToPixel(Key), w->chartHistory->yAxis2->coordToPixel(Value));
        QMouseEvent move(QEvent::MouseMove, at, w->chartHistory->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        w->chartHistoryMouseMove(&move);
        return w->chartHistory->toolTip();
    };
    // The tooltip names the day of the energy bar that contains the pointer; a point between two
    // bars gets an empty tip.
    EXPECT_EQ(moveTo(ChartKey(April1 + 3.5), 1000), QStringLiteral("04/04/2017"));
    EXPECT_EQ(moveTo(ChartKey(April1 + 3.97), 100), QString());   // in the gap between days
    EXPECT_EQ(moveTo(ChartKey(April1 + 5.2), 100), QStringLiteral("06/04/2017"));
    // With the bar series hidden, no bar is hit even where a tip appeared before.
    w->serEnergyBar->setVisible(false);
    EXPECT_EQ(moveTo(ChartKey(April1 + 5.2), 100), QString());
}
