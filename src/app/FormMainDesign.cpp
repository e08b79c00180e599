// The window as designed: every control with its kind, place, size and designed text. Texts that
// are language keys stay keys until the language is applied.

#include "app/FormMain.h"

#include "app/Anchors.h"
#include "app/ChartParts.h"
#include "app/Panels.h"
#include "app/TextFit.h"
#include "history/ChartData.h"

#include <QAction>
#include <QDateEdit>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRubberBand>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>

namespace {

// The window's designed size; the layouts below share out its height as 289 for the top panel, 216
// for the log and the remaining 263 for the chart and history panel.
constexpr int DesignedWidth = 1024;
constexpr int DesignedHeight = 768;
constexpr int TopHeight = 289;
constexpr int MemoHeight = 216;
constexpr int HistoryPanelWidth = 120;
// The history panel's buttons: loading and the yields at the top, the range buttons below them,
// export and clear anchored to the bottom of the panel's designed height.
constexpr int HistoryButtonHeight = 22;
// The load button sits at 10 and is 22 high, so the yields button starts 2 pixels below it.
constexpr int YieldsTop = 34;
// The range buttons stand one pitch apart, below the yields button.
constexpr int RangePitch = 24;
// With a pitch of 24 the range buttons start at 58 (now), 82 (today), 106 (week), 130 (month) and
// 154 (year).
constexpr int NowTop = YieldsTop + RangePitch;
constexpr int ThisYearTop = NowTop + 4 * RangePitch;
// Export is placed at 199 and clear at 231 in the panel's designed height of 263, which leaves 64
// and 32 pixels below their tops for the bottom anchoring to keep.
constexpr int ExportTop = 199;
// 768 - 289 - 216 = 263: the client region's height when the window has its designed size.
constexpr int HistoryDesignedHeight = DesignedHeight - TopHeight - MemoHeight;
// Below this height the bottom buttons would run into the range buttons: the chart and the
// history panel keep it, and the log gives up height first.
constexpr int ButtonGroupGap = 8;
// 154 + 22 + 8 + (263 - 199) = 248: the year button's bottom, the gap, then the 64 pixels the
// export and clear buttons need above the bottom edge.
constexpr int ClientMinimumHeight =
    ThisYearTop + HistoryButtonHeight + ButtonGroupGap + (HistoryDesignedHeight - ExportTop);
// The largest number of blocks, and so of lines, the log memo keeps before it drops the oldest.
constexpr int MemoLineLimit = 100000;
// The not-connected panel was laid out at this size before it covers the window.
const QSize NotConnectedDesign(209, 225);

// Creates a label as a child of Parent, so the Qt parent owns and deletes it; text is left-aligned
// and vertically centred unless told otherwise.
QLabel *NewLabel(QWidget *Parent, const QString &Text, QRect Geometry,
                 Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    // Parent ownership here is what lets the window keep only raw pointers to its controls.
    auto *label = new QLabel(Text, Parent);
    label->setGeometry(Geometry);
    label->setAlignment(Alignment);
    return label;
}

QLabel *NewCentredLabel(QWidget *Parent, const QString &Text, QRect Geometry)
{
    return NewLabel(Parent, Text, Geometry, Qt::AlignCenter);
}

// A picture label whose pixmap is stretched to the given geometry by the scaled contents, whatever
// the picture's own size.
QLabel *NewImage(QWidget *Parent, const QString &Picture, QRect Geometry)
{
    auto *image = new QLabel(Parent);
    image->setGeometry(Geometry);
    image->setPixmap(QPixmap(Picture));
    image->setScaledContents(true);
    return image;
}

// The hand cursor only marks the label as clickable; its clicks reach the window through the event
// filter installed in DesignWindow.
QLabel *NewLinkLabel(QWidget *Parent, const QString &Text, QRect Geometry)
{
    QLabel *label = NewLabel(Parent, Text, Geometry);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

QPushButton *NewButton(QWidget *Parent, const QString &Text, QRect Geometry)
{
    auto *button = new QPushButton(Text, Parent);
    button->setGeometry(Geometry);
    return button;
}

// The range is set before the value: set the other way round, a value such as 1000 would first be
// clamped to the default range of 0 to 99.
QSpinBox *NewSpinBox(QWidget *Parent, QRect Geometry, int Minimum, int Maximum, int Value)
{
    auto *spin = new QSpinBox(Parent);
    spin->setGeometry(Geometry);
    spin->setRange(Minimum, Maximum);
    spin->setValue(Value);
    return spin;
}

QGroupBox *NewGroup(QWidget *Parent, const QString &Caption, QRect Geometry)
{
    auto *group = new QGroupBox(Caption, Parent);
    group->setGeometry(Geometry);
    return group;
}

// The controls were sized for a compact interface font of 11 pixels; a narrow face lets the
// longest texts fit ("Measure" in 39 pixels, the longest German state line). The size is given in
// pixels, as the controls' sizes are, so that a desktop's larger point sizes cannot cut texts.
QFont InterfaceFont()
{
    QFont font;
    // Qt takes the first of these families that is installed.
    font.setFamilies({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial Narrow")});
    font.setPixelSize(11);
    return font;
}

// Device changes while no heater is in use are looked into once this long after the first of a
// burst: a hub or a dock brings many at once.
constexpr int DeviceChangeBurstMs = 100;

// Default sizes of controls placed without one.
constexpr int DefaultEditWidth = 100;
// Used for the Get Data and Read Mem buttons; RowHeight is the height of those buttons and of the
// date, time and setpoint edits.
constexpr int DefaultButtonWidth = 80;
constexpr int RowHeight = 22;

}

// The three regions and their layouts are built first, because the Design steps place their
// controls in pnlTop, pnlClient's chart and history panels and the cover panels.
void TFormMain::DesignWindow()
{
    // The pictures live in a static library, whose resources load only when asked for.
    Q_INIT_RESOURCE(resources);
    resize(DesignedWidth, DesignedHeight);
    // Set on the window, the font is inherited by every child created after it.
    setFont(InterfaceFont());

    // The top keeps its fixed height, the client takes all the rest through its stretch factor,
    // and the log's height is later reset by FitLogHeight.
    pnlTop = new QWidget(this);
    pnlTop->setFixedHeight(TopHeight);
    pnlClient = new QWidget(this);
    memLog = new QPlainTextEdit(this);
    memLog->setFixedHeight(MemoHeight);
    memLog->setReadOnly(true);
    // Without a heater every poll logs an error, also while the memo is hidden: the oldest
    // lines go, so that a long run cannot use up the memory. The data log keeps every reading.
    memLog->setMaximumBlockCount(MemoLineLimit);
    // The log is written in the system's fixed-pitch font, unlike the narrow interface font used
    // elsewhere.
    memLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    // Top, client and log are stacked with no margins or spacing, so the regions touch and their
    // heights add up to the window's.
    auto *regions = new QVBoxLayout(this);
    regions->setContentsMargins(0, 0, 0, 0);
    regions->setSpacing(0);
    regions->addWidget(pnlTop);
    regions->addWidget(pnlClient, 1);
    regions->addWidget(memLog);

    // The chart takes all the width the history panel's fixed 120 pixels leave.
    pnlChart = new QWidget(pnlClient);
    pnlHistory = new QWidget(pnlClient);
    pnlHistory->setFixedWidth(HistoryPanelWidth);
    auto *client = new QHBoxLayout(pnlClient);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(0);
    client->addWidget(pnlChart, 1);
    client->addWidget(pnlHistory);

    DesignTop();
    DesignGroups();
    DesignHistoryPanel();
    DesignChart();
    DesignCoverPanels();
    DesignAboutPanel();
    // The key of each control is read from its current text, so this call has to come after every
    // control has its designed key text and before any language is applied.
    RegisterKeyTexts({btnLoadMoreData, btnYields, btnYieldsArchive, btnExportHistory, btnClearHistory, btnNow, btnToday, btnThisWeek,
                      btnThisMonth, btnThisYear, btnSetDateTime, btnSetTSoll, btnSetLocalDT, Label1, Label2, Label3, Label4,
                      lblString1, lblString2, lblString3});
    // These labels act as links; their mouse events, and those of the about panel, go to the
    // window's eventFilter first.
    for (QWidget *label : std::initializer_list<QWidget *>{lblSwitchLang, lblAbout, lblFWVer, Label8, Label9})
        label->installEventFilter(this);
    pnlAbout->installEventFilter(this);

    // The poll interval comes from the startup options; the timer is only created here, not
    // started.
    timRefreshCurrentData = new QTimer(this);
    timRefreshCurrentData->setInterval(FOptions.RefreshIntervalMs);
    FDeviceChangeBurst = new QTimer(this);
    // Single-shot, so that each start gives one timeout 100 ms later.
    FDeviceChangeBurst->setSingleShot(true);
    FDeviceChangeBurst->setInterval(DeviceChangeBurstMs);
    mnuFW = new QMenu(this);
    // The action's text is a language key; it is not among the controls registered for key texts.
    mnuUpdateFW = mnuFW->addAction(QStringLiteral("smnuFlashFW"));
}

// The log has its designed height while the window is tall enough, and gives way first.
void TFormMain::FitLogHeight()
{
    // At the designed height 768 - 289 - 248 = 231 is clamped to 216; at the minimum height of 600
    // the log gets 63 pixels, and below 537 it gets none.
    memLog->setFixedHeight(std::clamp(height() - TopHeight - ClientMinimumHeight, 0, MemoHeight));
}

// All places are pixel positions in pnlTop's designed size of 1024 x 289.
void TFormMain::DesignTop()
{
    // Each call fills the references passed to it, so the window's member pointers for that string
    // are set when it returns.
    DesignStringColumn(1, lblString1, imgS1, prbP1, pnlPWM1, lblP1, lblU1, edtPWM1, btnSetPWM1, btnSetMax1,
                       btnAutoPWM1, btnSetNull1, btnMeasPV1);
    DesignStringColumn(2, lblString2, imgS2, prbP2, pnlPWM2, lblP2, lblU2, edtPWM2, btnSetPWM2, btnSetMax2,
                       btnAutoPWM2, btnSetNull2, btnMeasPV2);
    DesignStringColumn(3, lblString3, imgS3, prbP3, pnlPWM3, lblP3, lblU3, edtPWM3, btnSetPWM3, btnSetMax3,
                       btnAutoPWM3, btnSetNull3, btnMeasPV3);

    Image4 = NewImage(pnlTop, QStringLiteral(":/images/Thermometer.png"), QRect(410, 40, 80, 80));
    lblTWater = NewCentredLabel(pnlTop, QStringLiteral("100°C"), QRect(413, 148, 75, 16));
    lblTWaterControl = NewCentredLabel(pnlTop, QStringLiteral("100°C"), QRect(413, 164, 75, 16));
    Label4 = NewCentredLabel(pnlTop, QStringLiteral("slblToday"), QRect(421, 223, 58, 16));
    lblEnergy = NewCentredLabel(pnlTop, QStringLiteral("5000Wh"), QRect(413, 247, 75, 16));

    Label1 = NewLabel(pnlTop, QStringLiteral("slblDevice"), QRect(511, 32, 150, 17));
    lblSerNr = NewLabel(pnlTop, QStringLiteral("1234-1001"), QRect(674, 32, 99, 17));
    lblFWVer = NewLinkLabel(pnlTop, QStringLiteral("V1.10"), QRect(778, 32, 99, 17));
    lblTPCB = NewLabel(pnlTop, QStringLiteral("28°C"), QRect(880, 32, 49, 17));

    Label2 = NewLabel(pnlTop, QStringLiteral("slblDateTime"), QRect(512, 72, 150, 17));
    edtDate = new QDateEdit(QDate(2016, 9, 30), pnlTop);
    edtDate->setGeometry(672, 69, DefaultEditWidth, RowHeight);
    edtTime = new QTimeEdit(QTime(12, 38, 0), pnlTop);
    edtTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    edtTime->setGeometry(776, 69, DefaultEditWidth, RowHeight);
    // The set buttons for the clock and the setpoint start disabled.
    btnSetDateTime = NewButton(pnlTop, QStringLiteral("sbtnSet"), QRect(880, 69, 48, 22));
    btnSetDateTime->setEnabled(false);
    btnSetLocalDT = NewButton(pnlTop, QStringLiteral("sbtnSetLocal"), QRect(936, 69, 73, 22));

    Label3 = NewLabel(pnlTop, QStringLiteral("slblWaterTemp"), QRect(512, 110, 225, 17));
    imgWaterTemp = NewImage(pnlTop, QStringLiteral(":/images/QuestionMark.png"), QRect(743, 108, 20, 20));
    edtTSoll = NewSpinBox(pnlTop, QRect(776, 107, DefaultEditWidth, RowHeight), 45, 85, 45);
    btnSetTSoll = NewButton(pnlTop, QStringLiteral("sbtnSet"), QRect(880, 107, 129, 22));
    btnSetTSoll->setEnabled(false);

    imgError = NewImage(pnlTop, QStringLiteral(":/images/pngError.png"), QRect(510, 142, 25, 25));
    lblError = NewLabel(pnlTop, QString(), QRect(547, 148, 454, 16));
    QFont bold = lblError->font();
    bold.setBold(true);
    lblError->setFont(bold);
    QPalette orangeRed = lblError->palette();
    // The alpha byte 0xFF makes the error text's colour fully opaque.
    orangeRed.setColor(QPalette::WindowText, QColor::fromRgba(0xFFFF4500));
    lblError->setPalette(orangeRed);

    lblSwitchLang = NewLinkLabel(pnlTop, QStringLiteral("de"), QRect(955, 8, 34, 16));
    lblAbout = NewLinkLabel(pnlTop, QStringLiteral("?"), QRect(994, 8, 24, 17));

    // Anchors are given against the top panel's designed size; only the error line and the two
    // link labels in the corner are anchored.
    auto *anchors = new TAnchorLayout(pnlTop, QSize(DesignedWidth, TopHeight));
    anchors->Anchor(lblError, akLeft | akTop | akRight);
    anchors->Anchor(lblSwitchLang, akTop | akRight);
    anchors->Anchor(lblAbout, akTop | akRight);
}

void TFormMain::DesignStringColumn(int n, QLabel *&lblString, QLabel *&imgS, QProgressBar *&prbP,
                                   QWidget *&pnlPWM, QLabel *&lblP, QLabel *&lblU, QSpinBox *&edtPWM,
                                   QPushButton *&btnSetPWM, QPushButton *&btnSetMax, QPushButton *&btnAutoPWM,
                                   QPushButton *&btnSetNull, QPushButton *&btnMeasPV)
{
    // Each string's column is 120 pixels to the right of the one before: offsets 0, 120 and 240,
    // so string 3's picture sits at x 266.
    const int d = 120 * (n - 1);
    // The text becomes a key such as "slblString2", which DesignWindow registers for translation.
    lblString = NewCentredLabel(pnlTop, QStringLiteral("slblString%1").arg(n), QRect(44 + d, 16, 56, 16));
    imgS = NewImage(pnlTop, QStringLiteral(":/images/SolarPanel.png"), QRect(26 + d, 40, 80, 80));
    prbP = new QProgressBar(pnlTop);
    // One pixel narrower than the first design, which reached into the PWM panel beside it.
    prbP->setGeometry(56 + d, 135, 16, 100);
    prbP->setOrientation(Qt::Vertical);
    // The bar's scale of 0 to 500 matches the default MaxStringPower of 500 W.
    prbP->setRange(0, 500);
    prbP->setValue(0);
    prbP->setTextVisible(false);
    lblP = NewCentredLabel(pnlTop, QStringLiteral("500W"), QRect(29 + d, 247, 75, 16));
    lblU = NewCentredLabel(pnlTop, QStringLiteral("50V"), QRect(11 + d, 263, 110, 16));

    pnlPWM = new QWidget(pnlTop);
    // The PWM panel begins at 72 + d, where the 16-pixel-wide power bar that starts at 56 + d
    // ends.
    pnlPWM->setGeometry(72 + d, 136, 86, 99);
    // The PWM edit allows -1 to 1000 and starts at -1.
    edtPWM = NewSpinBox(pnlPWM, QRect(4, 3, 75, 22), -1, 1000, -1);
    btnSetPWM = NewButton(pnlPWM, QStringLiteral("Set PWM"), QRect(4, 26, 75, 22));
    btnSetMax = NewButton(pnlPWM, QStringLiteral("Max"), QRect(4, 50, 33, 22));
    btnAutoPWM = NewButton(pnlPWM, QStringLiteral("Auto"), QRect(40, 50, 39, 22));
    btnSetNull = NewButton(pnlPWM, QStringLiteral("0"), QRect(4, 74, 33, 22));
    btnMeasPV = NewButton(pnlPWM, QStringLiteral("Measure"), QRect(40, 74, 39, 22));
    // Makes the button's text fit its 39-pixel width.
    FitButtonText(*btnMeasPV, btnMeasPV->text());
}

void TFormMain::DesignGroups()
{
    // One pixel narrower than the first design, which reached into the service group beside it.
    gbxDev = NewGroup(pnlTop, QStringLiteral("Develpoment"), QRect(501, 200, 331, 81));
    edtAddr = new QLineEdit(QStringLiteral("$FFF000"), gbxDev);
    edtAddr->setGeometry(8, 20, 81, 22);
    edtData = new QLineEdit(QStringLiteral("100"), gbxDev);
    edtData->setGeometry(96, 20, 81, 22);
    btnGetData = NewButton(gbxDev, QStringLiteral("Get Data"), QRect(241, 20, DefaultButtonWidth, RowHeight));
    btnReadMem = NewButton(gbxDev, QStringLiteral("Read Mem"), QRect(5, 52, DefaultButtonWidth, RowHeight));
    btnGetFlashTable = NewButton(gbxDev, QStringLiteral("Get FTable"), QRect(89, 52, 64, 22));
    btnClearSector = NewButton(gbxDev, QStringLiteral("Clear Sector"), QRect(160, 52, 73, 22));
    btnGetStatus = NewButton(gbxDev, QStringLiteral("Get Status"), QRect(240, 52, 81, 22));

    gbxService = NewGroup(pnlTop, QStringLiteral("Service"), QRect(832, 200, 185, 81));
    // Both edits hold four-digit numbers, 1000 to 9999, the two halves shown in the form of
    // "1234-1001".
    edtYeWe = NewSpinBox(gbxService, QRect(8, 21, 81, 22), 1000, 9999, 1000);
    edtSerNr = NewSpinBox(gbxService, QRect(96, 21, 81, 22), 1000, 9999, 1000);
    btnSetSN = NewButton(gbxService, QStringLiteral("Set SN"), QRect(8, 52, 169, 22));
}

void TFormMain::DesignHistoryPanel()
{
    // Every history button has the same x, width and height; only its top differs.
    const auto button = [this](const QString &Text, int y) {
        return NewButton(pnlHistory, Text, QRect(7, y, 105, HistoryButtonHeight));
    };
    btnLoadMoreData = button(QStringLiteral("sbtnLoadMoreData"), 10);
    btnYields = button(QStringLiteral("sbtnYields"), YieldsTop);
    btnNow = button(QStringLiteral("sbtnNow"), NowTop);
    btnToday = button(QStringLiteral("sbtnToday"), NowTop + RangePitch);
    btnThisWeek = button(QStringLiteral("sbtnThisWeek"), NowTop + 2 * RangePitch);
    btnThisMonth = button(QStringLiteral("sbtnThisMonth"), NowTop + 3 * RangePitch);
    btnThisYear = button(QStringLiteral("sbtnThisYear"), ThisYearTop);
    btnExportHistory = button(QStringLiteral("sbtnExport"), ExportTop);
    btnExportHistory->setToolTip(QStringLiteral("Export Hint"));
    btnClearHistory = button(QStringLiteral("sbtnClearHistory"), 231);

    // Only export and clear are anchored, to the bottom of the designed height of 263, so that a
    // taller client moves them down while the buttons above stay put.
    auto *anchors = new TAnchorLayout(pnlHistory, QSize(HistoryPanelWidth, HistoryDesignedHeight));
    anchors->Anchor(btnExportHistory, akLeft | akBottom);
    anchors->Anchor(btnClearHistory, akLeft | akBottom);
}

void TFormMain::DesignChart()
{
    // The chart fills pnlChart, inset 5 pixels on each side.
    chartHistory = new QCustomPlot(pnlChart);
    auto *layout = new QVBoxLayout(pnlChart);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(chartHistory);

    // The title goes into a new first row of the plot layout, above the axis rectangle; its text
    // is a key like the series names.
    chartTitle = new QCPTextElement(chartHistory, QStringLiteral("schartTitle"), QFont(font().family(), 11, QFont::Bold));
    chartHistory->plotLayout()->insertRow(0);
    chartHistory->plotLayout()->addElement(0, 0, chartTitle);

    // The ticker is created with the startup locale and kept as a member.
    FChartTicker = QSharedPointer<TChartTicker>::create(FOptions.Locale);
    chartHistory->xAxis->setTicker(FChartTicker);
    // The left button pans the time axis; zooming is the window's own (right-button rectangle,
    // wheel on the time axis).
    chartHistory->setInteractions(QCP::iRangeDrag);
    chartHistory->axisRect()->setRangeDrag(Qt::Horizontal);
    // The rubber band is a child of the chart, so its coordinates are the chart's.
    FZoomBand = new QRubberBand(QRubberBand::Rectangle, chartHistory);
    chartHistory->yAxis->setLabel(QStringLiteral("W, °C, V"));
    chartHistory->yAxis2->setLabel(QStringLiteral("Wh"));
    chartHistory->yAxis2->setVisible(true);
    chartHistory->legend->setVisible(true);
    // Small enough that all twelve series fit beside the short chart of the extended modes.
    QFont legendFont = font();
    // A point size replaces the pixel size inherited from the interface font.
    legendFont.setPointSize(7);
    chartHistory->legend->setFont(legendFont);
    chartHistory->legend->setRowSpacing(0);
    chartHistory->legend->setIconSize(16, 8);

    // Each graph shares the time axis and is added in call order, which is the order the legend
    // lists the series.
    const auto line = [this](const QString &Title, QColor Colour, QCPAxis *ValueAxis) {
        QCPGraph *graph = chartHistory->addGraph(chartHistory->xAxis, ValueAxis);
        graph->setName(Title);
        graph->setPen(QPen(Colour));
        return graph;
    };
    // Energy is plotted in Wh on the right axis; every other line uses the left axis.
    serEnergy = line(QStringLiteral("sserEnergy"), Qt::black, chartHistory->yAxis2);
    // The bars' constructor registers them with the plot, between the energy line and the string
    // powers.
    serEnergyBar = new QCPBars(chartHistory->xAxis, chartHistory->yAxis2);
    serEnergyBar->setName(QStringLiteral("sserEnergyBar"));
    // In plot coordinates the bar width is measured along the time axis, so each bar spans
    // DayBarWidth of time whatever the zoom.
    serEnergyBar->setWidthType(QCPBars::wtPlotCoords);
    serEnergyBar->setWidth(DayBarWidth);
    QColor barColour = QColor::fromRgba(0xFFE8A213);
    serEnergyBar->setPen(QPen(barColour));
    // The outline keeps the opaque colour; only the fill is half transparent.
    barColour.setAlphaF(0.5);
    serEnergyBar->setBrush(barColour);
    // Upright rectangles: crisp without smoothing, which would cost most of their drawing.
    serEnergyBar->setAntialiased(false);
    serEnergyBar->setAntialiasedFill(false);
    // A buffered layer has its own paint buffer, so it can be redrawn without repainting the other
    // layers.
    chartHistory->layer(SeriesLayer)->setMode(QCPLayer::lmBuffered);
    QCPAxis *left = chartHistory->yAxis;
    serP1 = line(QStringLiteral("sserP1"), QColor("red"), left);
    serP2 = line(QStringLiteral("sserP2"), QColor("green"), left);
    serP3 = line(QStringLiteral("sserP3"), QColor("blue"), left);
    serTW = line(QStringLiteral("sserTW"), QColor::fromRgba(0xFFE817DA), left);
    serPWM1 = line(QStringLiteral("PWM1"), QColor("darkred"), left);
    serPWM2 = line(QStringLiteral("PWM2"), QColor("darkgreen"), left);
    serPWM3 = line(QStringLiteral("PWM3"), QColor("darkblue"), left);
    serU1 = line(QStringLiteral("sserU1"), QColor("lightcoral"), left);
    serU2 = line(QStringLiteral("sserU2"), QColor("lightgreen"), left);
    serU3 = line(QStringLiteral("sserU3"), QColor("lightskyblue"), left);
}

void TFormMain::DesignCoverPanels()
{
    pnlNotConnected = new TCoverPanel(this, 85);
    // The panel starts at its designed size so that the anchors below are measured against the
    // same 209 x 225.
    pnlNotConnected->setGeometry(QRect(QPoint(0, 0), NotConnectedDesign));
    Image5 = NewImage(pnlNotConnected, QStringLiteral(":/images/Unplugged.png"), QRect(64, 72, 80, 80));
    btnRefreshUSB = NewButton(pnlNotConnected, QStringLiteral("Refresh"), QRect(40, 152, 129, 33));
    // Without a heater the archive's yields are still there to see.
    btnYieldsArchive = NewButton(pnlNotConnected, QStringLiteral("sbtnYields"), QRect(40, 200, 129, 22));
    // Under the picture, as wide as the window.
    lblNotConnected = NewCentredLabel(pnlNotConnected, QStringLiteral("sMsgNoHeater"), QRect(8, 156, 193, 40));
    lblNotConnected->setWordWrap(true);
    QFont bold = lblNotConnected->font();
    bold.setBold(true);
    lblNotConnected->setFont(bold);
    // Registered here because DesignWindow's list leaves this label out; its key is read from the
    // text just set.
    RegisterKeyTexts({lblNotConnected});
    auto *anchors = new TAnchorLayout(pnlNotConnected, NotConnectedDesign);
    anchors->Anchor(Image5, 0);
    anchors->Anchor(lblNotConnected, akLeft | akRight);
    anchors->Anchor(btnRefreshUSB, akBottom);
    anchors->Anchor(btnYieldsArchive, 0);

    // The about panel is created empty here; DesignAboutPanel, which runs next, fills it.
    pnlAbout = new TCoverPanel(this, 95);
}

void TFormMain::DesignAboutPanel()
{
    auto *about = new QVBoxLayout(pnlAbout);
    // The labels stack from 50 pixels down, 10 apart.
    about->setContentsMargins(0, 50, 0, 0);
    about->setSpacing(10);
    lblAppTitle = new QLabel(QStringLiteral("sTitle"), pnlAbout);
    lblAppTitle->setFixedHeight(30);
    QFont titleFont = lblAppTitle->font();
    titleFont.setPixelSize(26);  // 20 points on a 96-dpi screen
    lblAppTitle->setFont(titleFont);
    lblCopyright = new QLabel(QStringLiteral("sCopyright"), pnlAbout);
    lblCopyright->setFixedHeight(17);
    lblVersion = new QLabel(pnlAbout);
    lblVersion->setFixedHeight(17);
    // Where the program's files go, selectable so that the paths can be copied.
    lblDataFiles = new QLabel(pnlAbout);
    lblDataFiles->setFixedHeight(17);
    lblDataFiles->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblArchive = new QLabel(pnlAbout);
    // Twice the height of the other text rows, giving the archive's place two lines.
    lblArchive->setFixedHeight(34);
    lblArchive->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Image1 = new QLabel(pnlAbout);
    Image1->setPixmap(QPixmap(QStringLiteral(":/images/Logo.png")));
    Image1->setContentsMargins(30, 30, 30, 30);
    for (QLabel *label : {lblAppTitle, lblCopyright, lblVersion, lblDataFiles, lblArchive, Image1}) {
        label->setAlignment(Qt::AlignCenter);
        about->addWidget(label);
    }
    // The logo takes whatever height the fixed-height rows leave.
    about->setStretchFactor(Image1, 1);

    // The credits sit in a panel of their own at the bottom of the about panel, 113 pixels high.
    Panel1 = new TCoverPanel(pnlAbout, 85);
    Panel1->setFixedHeight(113);
    about->addWidget(Panel1);
    auto *credits = new QVBoxLayout(Panel1);
    credits->setContentsMargins(5, 5, 5, 5);
    Label6 = new QLabel(QStringLiteral("Credits:"), Panel1);
    Label8 = new QLabel(QStringLiteral("https://www.helvane.com"), Panel1);
    Label9 = new QLabel(QStringLiteral("https://www.qcustomplot.com"), Panel1);
    for (QLabel *label : {Label6, Label8, Label9}) {
        label->setAlignment(Qt::AlignCenter);
        credits->addWidget(label);
    }
    // Like the other link labels, these take their clicks through the event filter installed in
    // DesignWindow.
    Label8->setCursor(Qt::PointingHandCursor);
    Label9->setCursor(Qt::PointingHandCursor);
}

// Appends one entry per control with its current text as key; unlike SetKeyText it does not look
// for an entry the control already has.
void TFormMain::RegisterKeyTexts(std::initializer_list<QWidget *> Controls)
{
    for (QWidget *control : Controls) {
        const QString key = control->property("text").toString();
        // The QPointer in the entry becomes null if the control is deleted.
        FKeyTexts.push_back({control, key});
    }
}

void TFormMain::SetKeyText(QWidget *Control, const QString &Key)
{
    // Only the first entry for the control has its key replaced; a control with no entry gets one
    // appended.
    const auto item = std::ranges::find_if(FKeyTexts, [Control](const TKeyText &Item) { return Item.Control == Control; });
    if (item != FKeyTexts.end())
        item->Key = Key;
    else
        FKeyTexts.push_back({Control, Key});
    // The text is shown at once in the current language, not only at the next change of language.
    ApplyKeyText(Control, Key);
}
