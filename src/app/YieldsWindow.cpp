/*
 * Reads a heater's energy yields from the archive and shows them as a bar chart, with a
 * year-earlier series, totals, CSV export and PNG saving. The free Read functions build a
 * TYieldsView on the reader's thread. TYieldsWindow::Request hands that work to FReader, and its
 * Done callback runs on the window's thread, where it drops stale answers by comparing against
 * FRequests. A current answer goes through Take to store the view, and ShowYields then redraws.
 * The buttons, keys, heater box and bar clicks all end in Request, and FReading disables the
 * stepping controls meanwhile. Handlers run inside Guarded, so a std::exception becomes an error
 * dialog.
 */
#include "app/YieldsWindow.h"

#include "core/FileErrors.h"
#include "history/EnergyReport.h"
#include "history/HistoryCsv.h"
#include "history/YieldsTable.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <stdexcept>

namespace {

const QString CsvFilter = QStringLiteral("CommaSeparatedValues (*.csv *.CSV)");
const QString PngFilter = QStringLiteral("PNG (*.png *.PNG)");
// The program's bar colour, as the history chart's day bars; the year before paler.
constexpr QRgb BarColour = 0xFFE8A213;
// Bar keys step by 1, and the two series sit side by side with no group spacing, so a pair spans
// 0.8 around its key and leaves a 0.2 gap before the next pair.
constexpr double BarWidth = 0.4;   // of the step between two bars, for each of the two series
const QSize DesignedSize(800, 480);

// Energy values on the axis as the window writes them: whole, in the locale's thousands.
class TWhTicker : public QCPAxisTicker {
public:
    explicit TWhTicker(const TLocaleFormats &Formats) : FFormats(Formats) {}

protected:
    // Ignores the locale, format char and precision QCustomPlot passes and formats with the
    // window's own formats instead.
    QString getTickLabel(double Tick, const QLocale &, QChar, int) override { return FormatThousands(FFormats, Tick); }

private:
    TLocaleFormats FFormats;
};

// Where a bar stands on the time axis: its day of the month, its month, or its year.
double BarKey(TYieldLevel Level, const QDate &Start)
{
    // The key for 2023-03-15 is 15 at Days, 3 at Months and 2023 at Years, so neighbouring bars
    // are 1 apart. chartYieldsBarClick uses this same mapping to find the bar behind a click.
    switch (Level) {
    case TYieldLevel::Days: return Start.day();
    case TYieldLevel::Months: return Start.month();
    // Years falls out of the switch to the final return, so every path returns a value.
    case TYieldLevel::Years: break;
    }
    return Start.year();
}

}

std::optional<TYieldSpan> ReadYieldSpan(TArchive &Archive, const QString &Serial, const QDate &Today)
{
    const std::optional<TSampleSpan> span = Archive.SampleSpan(Serial);
    if (!span)
        return std::nullopt;
    // Only the date parts of the first and last sample are kept.
    return TYieldSpan{DateTimeToQt(span->First).date(), DateTimeToQt(span->Last).date(), Today};
}

TYields ReadYields(TArchive &Archive, const QString &Serial, const TYieldPeriod &Period, const TYieldSpan &Span)
{
    const TDateRange dates = YieldDates(Period, Span);
    // Reads from the start of the first day to the end of the last day, so both end days are
    // complete.
    const THistoryList samples = Archive.EnergySamples(Serial, DayStart(dates.First), DayEnd(dates.Last));
    return MakeYields(Period, Span, MakeEnergyReport(samples).Days);
}

QString DefaultYieldsHeater(TArchive &Archive, const QString &Preferred)
{
    const QStringList serials = Archive.Serials();
    // Preferred is returned as soon as Archive.Serials lists it, and its span is not checked here.
    if (serials.contains(Preferred))
        return Preferred;
    QString newest;
    TDateTime newestLast = 0;
    for (const QString &serial : serials) {
        const std::optional<TSampleSpan> span = Archive.SampleSpan(serial);
        // The isEmpty test lets the first heater with samples win whatever newestLast holds. The
        // strict > keeps the earlier-listed heater on a tie. An empty list, or one where no heater
        // has samples, returns an empty string.
        if (span && (newest.isEmpty() || span->Last > newestLast)) {
            newest = serial;
            newestLast = span->Last;
        }
    }
    return newest;
}

TYieldsView ReadYieldsView(TArchive &Archive, const QString &Preferred, const std::optional<TYieldPeriod> &Period,
                           const QDate &Today)
{
    TYieldsView view;
    view.Serials = Archive.Serials();
    const QString serial = DefaultYieldsHeater(Archive, Preferred);
    // An empty serial skips the archive read, and the view then carries only Serials, which Take
    // reports as having nothing to show.
    const std::optional<TYieldSpan> span = serial.isEmpty() ? std::nullopt : ReadYieldSpan(Archive, serial, Today);
    if (!span)
        return view;
    view.Serial = serial;
    view.Span = *span;
    // Without a Period, StartPeriod picks one from the span.
    view.Yields = ReadYields(Archive, serial, Period.value_or(StartPeriod(*span)), *span);
    return view;
}

TYieldsWindow::TYieldsWindow(QWidget *Parent, TArchiveReader Reader, TYieldsContext Context, TLanguage Language)
    : QWidget(Parent, Qt::Window), FReader(std::move(Reader)), FContext(std::move(Context)), FLanguage(Language)
{
    // Parent may be null, in which case the default font stays.
    if (Parent)
        setFont(Parent->font());
    // The widgets have to exist before BindHandlers connects them and before TranslateUI, which
    // goes on to ShowYields and uses the chart.
    Design();
    BindHandlers();
    TranslateUI();
}

TYieldsWindow::~TYieldsWindow() = default;

void TYieldsWindow::Design()
{
    resize(DesignedSize);
    btnPrevious = new QPushButton(this);
    btnNext = new QPushButton(this);
    btnUp = new QPushButton(this);
    lblHeater = new QLabel(this);
    cbxHeater = new QComboBox(this);
    auto *navigation = new QHBoxLayout;
    for (QWidget *control : std::initializer_list<QWidget *>{btnPrevious, btnNext, btnUp})
        navigation->addWidget(control);
    navigation->addStretch(1);
    navigation->addWidget(lblHeater);
    navigation->addWidget(cbxHeater);

    // Built between the two rows so that chartYields exists when the layout adds it below.
    DesignChart();

    lblTotals = new QLabel(this);
    lblTotals->setWordWrap(true);
    lblTotals->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnExportYields = new QPushButton(this);
    btnSavePicture = new QPushButton(this);
    auto *totals = new QHBoxLayout;
    totals->addWidget(lblTotals, 1);
    totals->addWidget(btnExportYields);
    totals->addWidget(btnSavePicture);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(navigation);
    layout->addWidget(chartYields, 1);
    layout->addLayout(totals);
}

void TYieldsWindow::DesignChart()
{
    chartYields = new QCustomPlot(this);
    // The new top row holds the title at (0,0). ShowYields casts element(0,0) back to
    // QCPTextElement, so this row must stay first.
    chartYields->plotLayout()->insertRow(0);
    chartYields->plotLayout()->addElement(0, 0, new QCPTextElement(chartYields, QString(), QFont(font().family(), 11, QFont::Bold)));

    serYieldEarlier = new QCPBars(chartYields->xAxis, chartYields->yAxis);
    serYield = new QCPBars(chartYields->xAxis, chartYields->yAxis);
    const auto look = [](QCPBars *Bars, double PenAlpha, double BrushAlpha) {
        QColor colour = QColor::fromRgba(BarColour);
        colour.setAlphaF(static_cast<float>(PenAlpha));
        Bars->setPen(QPen(colour));
        colour.setAlphaF(static_cast<float>(BrushAlpha));
        Bars->setBrush(colour);
        Bars->setWidth(BarWidth);
    };
    // The current series gets a full pen and a half-transparent brush, and the earlier series is
    // paler in both.
    look(serYield, 1, 0.5);
    look(serYieldEarlier, 0.5, 0.15);
    auto *pair = new QCPBarsGroup(chartYields);
    pair->setSpacing(0);
    // The append order puts each year-earlier bar to the left of its current bar at the same key.
    pair->append(serYieldEarlier);
    pair->append(serYield);

    // Kept so that ShowBars can put a text label at each key, and the text ticker shows only the
    // ticks it is given.
    FBarTicker = QSharedPointer<QCPAxisTickerText>::create();
    chartYields->xAxis->setTicker(FBarTicker);
    chartYields->xAxis->setSubTicks(false);
    chartYields->xAxis->grid()->setVisible(false);
    chartYields->yAxis->setTicker(QSharedPointer<TWhTicker>::create(FContext.Locale));
    chartYields->yAxis->setLabel(QStringLiteral("Wh"));
    // The legend in a row of its own below the title, where no bar can lie under it.
    chartYields->legend->setVisible(true);
    chartYields->legend->setFont(font());
    chartYields->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    chartYields->legend->setBorderPen(Qt::NoPen);
    // Moved out of the axis rect's inset layout into row 1, between the title and the axis rect.
    // The tiny stretch factor keeps that row at its minimum height, so the axis rect gets the
    // rest.
    chartYields->axisRect()->insetLayout()->take(chartYields->legend);
    chartYields->plotLayout()->insertRow(1);
    chartYields->plotLayout()->addElement(1, 0, chartYields->legend);
    chartYields->plotLayout()->setRowStretchFactor(1, 0.001);
}

template <class F>
void TYieldsWindow::Guarded(F &&Handler)
{
    // Only std::exception is turned into an error dialog, and any other exception passes on.
    try {
        Handler();
    } catch (const std::exception &Error) {
        FContext.Dialogs->Error(QString::fromUtf8(Error.what()));
    }
}

// The keys a user steps with: left and Page Up to the earlier period, right and Page Down to the
// later one, each as its button (nothing while the button is off); Escape closes the window.
void TYieldsWindow::BindKeys()
{
    const auto step = [this](QPushButton *Button, std::initializer_list<Qt::Key> Keys) {
        for (const Qt::Key key : Keys)
            connect(new QShortcut(key, this), &QShortcut::activated, Button, &QPushButton::click);
    };
    step(btnPrevious, {Qt::Key_Left, Qt::Key_PageUp});
    step(btnNext, {Qt::Key_Right, Qt::Key_PageDown});
    connect(new QShortcut(Qt::Key_Escape, this), &QShortcut::activated, this, &QWidget::close);
}

void TYieldsWindow::BindHandlers()
{
    const auto bind = [this](QPushButton *Button, void (TYieldsWindow::*Method)()) {
        // Method is captured by value. The inner reference capture is fine because Guarded runs
        // the handler at once.
        connect(Button, &QPushButton::clicked, this, [this, Method] { Guarded([&] { (this->*Method)(); }); });
    };
    bind(btnPrevious, &TYieldsWindow::btnPreviousClick);
    bind(btnNext, &TYieldsWindow::btnNextClick);
    bind(btnUp, &TYieldsWindow::btnUpClick);
    bind(btnExportYields, &TYieldsWindow::btnExportYieldsClick);
    bind(btnSavePicture, &TYieldsWindow::btnSavePictureClick);
    BindKeys();
    // activated fires only on a user's choice, so the clear, addItems and setCurrentText in Take
    // never start another Request.
    connect(cbxHeater, &QComboBox::activated, this, [this] { Guarded([this] { cbxHeaterChange(); }); });
    connect(chartYields, &QCustomPlot::plottableClick, this, [this](QCPAbstractPlottable *Bars, int DataIndex) {
        Guarded([&] { chartYieldsBarClick(Bars, DataIndex); });
    });
}

QString TYieldsWindow::Translate(const char *Key) const
{
    return TranslateText(FLanguage, QString::fromLatin1(Key));
}

void TYieldsWindow::SetLanguage(TLanguage Language)
{
    FLanguage = Language;
    // Re-translates all texts and redraws, because the totals and title depend on the language.
    TranslateUI();
}

void TYieldsWindow::TranslateUI()
{
    setWindowTitle(Translate("sbtnYields"));
    btnPrevious->setText(Translate("sbtnEarlier"));
    btnNext->setText(Translate("sbtnLater"));
    lblHeater->setText(Translate("slblYieldsHeater"));
    btnExportYields->setText(Translate("sbtnExport"));
    btnSavePicture->setText(Translate("sbtnSavePicture"));
    serYield->setName(Translate("sserEnergyBar"));
    serYieldEarlier->setName(Translate("sserYearEarlier"));
    ShowYields();
}

void TYieldsWindow::Open(const QString &Preferred)
{
    // No period, so ReadYieldsView starts from StartPeriod.
    Request(Preferred, std::nullopt);
}

void TYieldsWindow::cbxHeaterChange()
{
    Request(cbxHeater->currentText(), std::nullopt);
}

// The days the archive holds are read again with each view: the main window archives on.
void TYieldsWindow::ShowPeriod(const TYieldPeriod &Period)
{
    Request(FSerial, Period);
}

void TYieldsWindow::Request(const QString &Serial, const std::optional<TYieldPeriod> &Period)
{
    // Each read gets a number: if Next starts read 3 and the heater box then starts read 4, the
    // answer to 3 finds 3 != 4 and is dropped, and FReading stays set for read 4.
    const int request = ++FRequests;
    FReading = true;
    ShowSteps();
    // Shared between the read, which fills it on the reader's thread, and Done, which takes it.
    // Today is taken now, on the window's thread.
    auto view = std::make_shared<TYieldsView>();
    FReader(
        this, [view, Serial, Period, today = FContext.Now().date()](TArchive &Archive) { *view = ReadYieldsView(Archive, Serial, Period, today); },
        [this, view, request](const QString &Failure) {
            if (request != FRequests)
                return;
            FReading = false;
            // On a failure the previous FYields stay and are redrawn, and the controls are enabled
            // again.
            if (!Failure.isEmpty())
                FContext.Dialogs->Error(Failure);
            else
                Take(*view);
            ShowYields();
            // A window that had nothing to show yet is not left behind empty.
            if (!isVisible() && FYields.Bars.empty())
                deleteLater();
        });
}

void TYieldsWindow::Take(const TYieldsView &View)
{
    // Nothing is replaced, so an open window keeps its last view.
    if (View.Serial.isEmpty()) {
        FContext.Dialogs->Information(Translate("sMsgNoYields"));
        return;
    }
    FSerial = View.Serial;
    FSpan = View.Span;
    FYields = View.Yields;
    // The heater list is rebuilt from each view and FSerial selected in it.
    cbxHeater->clear();
    cbxHeater->addItems(View.Serials);
    cbxHeater->setCurrentText(FSerial);
    // The first view with a heater shows the window, and raise and activateWindow bring it forward
    // each time.
    if (!isVisible())
        show();
    raise();
    activateWindow();
}

void TYieldsWindow::btnPreviousClick()
{
    ShowPeriod(Previous(FYields.Period));
}

void TYieldsWindow::btnNextClick()
{
    ShowPeriod(Next(FYields.Period));
}

void TYieldsWindow::btnUpClick()
{
    // At the top level Up gives nothing, and the click does nothing.
    if (const std::optional<TYieldPeriod> up = Up(FYields.Period))
        ShowPeriod(*up);
}

void TYieldsWindow::chartYieldsBarClick(QCPAbstractPlottable *Bars, int DataIndex)
{
    const auto *bars = qobject_cast<QCPBars *>(Bars);
    // Ignored while a read is pending, for plottables other than bars and for indices outside the
    // series.
    if (FReading || !bars || DataIndex < 0 || DataIndex >= bars->dataCount())
        return;
    // Only the key is needed, so a click on either series finds the same bar.
    const double key = (bars->data()->constBegin() + DataIndex)->key;
    for (const TYieldBar &bar : FYields.Bars) {
        if (BarKey(FYields.Period.Level, bar.Start) == key) {
            // Down may give nothing, for example for a bar that cannot go lower, and the search
            // stops at the first bar with the matching key.
            if (const std::optional<TYieldPeriod> down = Down(FYields.Period, bar))
                ShowPeriod(*down);
            return;
        }
    }
}

QString TYieldsWindow::Energy(std::int64_t Wh) const
{
    return FormatThousands(FContext.Locale, static_cast<double>(Wh)) + QStringLiteral(" Wh");
}

// With its sign, so that a gain reads as one: "+12.5 %".
QString TYieldsWindow::Change(double Percent) const
{
    const QString number = FormatFixed(FContext.Locale, Percent, 1);
    // Compares against the formatted zero, so 0.04 formatted as 0.0 gets no plus sign. Negatives
    // already carry '-', and 12.46 gives +12.5 %.
    const bool gain = !number.startsWith(QLatin1Char('-')) && number != FormatFixed(FContext.Locale, 0, 1);
    return (gain ? QStringLiteral("+") : QString()) + number + QStringLiteral(" %");
}

QString TYieldsWindow::TotalsText() const
{
    QStringList parts{Translate("slblYieldTotal").arg(Energy(FYields.TotalWh))};
    // One missing day has its own text, and more use the count.
    if (FYields.MissingDays > 0)
        parts << (FYields.MissingDays == 1 ? Translate("slblYieldMissingOne")
                                           : Translate("slblYieldMissing").arg(FYields.MissingDays));
    if (FYields.BestDay)
        parts << Translate("slblYieldBest")
                     .arg(FormatDateTime(FContext.Locale, QStringLiteral("ddddd"), DayStart(FYields.BestDay->Day)),
                          Energy(FYields.BestDay->EnergyWh));
    // The year-earlier comparison is left out at the Years level. Otherwise the text says there is
    // no earlier value, or shows the earlier value with the change, or shows the earlier value
    // alone when there is no ChangePercent.
    if (FYields.Period.Level != TYieldLevel::Years) {
        if (!FYields.EarlierWh)
            parts << Translate("slblYieldNoEarlier");
        else if (FYields.ChangePercent)
            parts << Translate("slblYieldEarlier").arg(Energy(*FYields.EarlierWh), Change(*FYields.ChangePercent));
        else
            parts << Translate("slblYieldEarlierOnly").arg(Energy(*FYields.EarlierWh));
    }
    // Joined on one line, and lblTotals word-wraps it.
    return parts.join(QStringLiteral("    "));
}

// The controls that ask for another view wait while one is read.
void TYieldsWindow::ShowSteps()
{
    // Stepping needs a view with bars and no read pending, while the heater box waits only for the
    // read.
    const bool steps = !FYields.Bars.empty() && !FReading;
    btnPrevious->setEnabled(steps && HasPrevious(FYields.Period, FSpan));
    btnNext->setEnabled(steps && HasNext(FYields.Period, FSpan));
    btnUp->setEnabled(steps && Up(FYields.Period).has_value());
    cbxHeater->setEnabled(!FReading);
}

void TYieldsWindow::ShowYields()
{
    const bool shown = !FYields.Bars.empty();
    ShowSteps();
    // The key for btnUp's text is chosen by the level, because Up leads to a different level from
    // Days than from the others.
    btnUp->setText(Translate(FYields.Period.Level == TYieldLevel::Days ? "sbtnWholeYear" : "sbtnAllYears"));
    btnExportYields->setEnabled(shown);
    btnSavePicture->setEnabled(shown);
    lblTotals->setText(shown ? TotalsText() : QString());
    // Relies on DesignChart having placed the title element at (0,0).
    auto *title = static_cast<QCPTextElement *>(chartYields->plotLayout()->element(0, 0));
    title->setText(shown ? Translate("schartYieldsTitle").arg(Serial(), YieldPeriodName(FYields, FContext.Locale)) : QString());
    ShowBars();
}

// Bars only where days have samples: a day, month or year without any is a gap, not a zero.
void TYieldsWindow::ShowBars()
{
    const TYieldLevel level = FYields.Period.Level;
    QVector<double> keys, values, earlierKeys, earlierValues;
    QMap<double, QString> labels;
    double top = 0;
    for (const TYieldBar &bar : FYields.Bars) {
        const double key = BarKey(level, bar.Start);
        // Every bar gets a label, even a gap, so the axis still names it.
        labels.insert(key, YieldBarLabel(level, bar.Start, FContext.Locale));
        if (bar.Wh) {
            keys << key;
            values << static_cast<double>(*bar.Wh);
            top = std::max(top, values.back());
        }
        if (bar.EarlierWh) {
            earlierKeys << key;
            earlierValues << static_cast<double>(*bar.EarlierWh);
            top = std::max(top, earlierValues.back());
        }
    }
    // The data is passed as already sorted, so FYields.Bars must come in rising key order.
    serYield->setData(keys, values, true);
    serYieldEarlier->setData(earlierKeys, earlierValues, true);
    FBarTicker->setTicks(labels);
    if (!labels.isEmpty())
        chartYields->xAxis->setRange(labels.firstKey() - 0.6, labels.lastKey() + 0.6);
    // Adds 10% headroom, so a top of 5000 gives 5500. A top of 0, from gaps only or zero yields,
    // gives 0 to 1, keeping the range valid.
    chartYields->yAxis->setRange(0, top > 0 ? top * 1.1 : 1);
    chartYields->replot();
}

QString TYieldsWindow::ProposedFileName(const QString &Extension) const
{
    // For example "<title> <serial> - <period name>.csv", passed through SafeFileName.
    return SafeFileName(QStringLiteral("%1 %2 - %3.%4")
                            .arg(Translate("sbtnYields"), Serial(), YieldPeriodName(FYields, FContext.Locale), Extension));
}

void TYieldsWindow::btnExportYieldsClick()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString fileName = FContext.Dialogs->SaveFile(folder, CsvFilter, ProposedFileName(QStringLiteral("csv")));
    // An empty name means the save dialog was cancelled.
    if (!fileName.isEmpty())
        SaveWholeFile(fileName, YieldsCsv(FYields, DateTimeFromQt(FContext.Now()), Serial(), FContext.Locale));
}

void TYieldsWindow::btnSavePictureClick()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString fileName = FContext.Dialogs->SaveFile(folder, PngFilter, ProposedFileName(QStringLiteral("png")));
    // A failed savePng throws, and Guarded turns that into an error dialog.
    if (!fileName.isEmpty() && !chartYields->savePng(fileName))
        throw std::runtime_error(QStringLiteral("Cannot write \"%1\": the picture could not be saved").arg(fileName).toStdString());
}
