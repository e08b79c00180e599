// The main window on a desktop with a window manager: its close through the title bar reaches it
// during an exchange and while a box is open, and ends the program within two seconds; every
// mode opens with its title bar on a screen of 1024 × 600.

#include "Desktop.h"
#include "WindowFixture.h"
#include "support/StoredHistory.h"

#include "app/Application.h"
#include "app/Dialogs.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>

#include <iostream>

namespace {

const char *const HeaterPath = "/dev/hidraw-heater0";

// What the heater had been written when the window took its close.
class TCloseSeen : public QObject {
public:
    explicit TCloseSeen(QWidget &Window) { Window.installEventFilter(this); }

    bool eventFilter(QObject *, QEvent *Event) override
    {
        if (Event->type() == QEvent::Close && Written < 0)
            Written = heatersim_written_count();
        return false;
    }

    int Written = -1;
};

// Whether Condition holds within 5 s, the events processed meanwhile.
bool Eventually(const std::function<bool()> &Condition)
{
    const QDeadlineTimer deadline(5000);
    while (!Condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

}

class WindowManagerTest : public WindowTest {
protected:
    void SetUp() override
    {
        if (!DesktopProblem().isEmpty())
            GTEST_SKIP() << "no desktop: " << DesktopProblem().toStdString();
        WindowTest::SetUp();
    }

    // The window manager's close of the window, as the close button of its title bar asks it.
    void CloseThroughWindowManager(const QWidget &Window)
    {
        const QString id = QStringLiteral("0x%1").arg(Window.winId(), 0, 16);
        EXPECT_EQ(QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), id}), 0);
        SinceClose.start();
    }

    // Runs the event loop as the program does, until its last window closes; false when it still
    // runs after 10 s. How long the end took after the window manager's close is said.
    bool RunsToItsEnd()
    {
        bool timedOut = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        watchdog.start(10000);
        QApplication::exec();
        if (SinceClose.isValid())
            std::cout << "[          ] ended " << SinceClose.elapsed() << " ms after the window manager's close\n";
        return !timedOut;
    }

    std::unique_ptr<TFormMain> WindowWithBoxes(const QStringList &Arguments)
    {
        TStartupOptions options = Options(Arguments);
        options.Dialogs = std::make_shared<TMessageDialogs>();
        return std::make_unique<TFormMain>(options);
    }

    QElapsedTimer SinceClose;
};

// The progress dialog leaves the main window's close to it: the download is cancelled, nothing
// more is written to the heater, and the program ends.
TEST_F(WindowManagerTest, CloseDuringADownloadEndsTheProgram)
{
    Store(Hourly(2000));
    heatersim_set_reply_latency(1);
    heatersim_plug_heater(HeaterPath, L"V1.10");
    auto w = MakeWindow({QStringLiteral("mondrel")});
    const TCloseSeen closeSeen(*w);
    TDuringExchange close([] { return BlockRequests() >= 20 && OpenProgressDialog(); },
                          [&] { CloseThroughWindowManager(*w); });
    ShowMainWindow(*w, TFormMain::MinimumHeight);
    ASSERT_TRUE(RunsToItsEnd());
    EXPECT_LT(SinceClose.elapsed(), 2000);
    ASSERT_GE(closeSeen.Written, 0);
    EXPECT_EQ(heatersim_written_count(), closeSeen.Written);
    EXPECT_EQ(OpenProgressDialog(), nullptr);
    EXPECT_EQ(heatersim_open_handles(), 0);
}

// A box open, one that waited for the connection's download or a handler's question: the close
// closes it unanswered and ends the program; nothing more reaches the heater.
TEST_F(WindowManagerTest, CloseWhileABoxIsOpenEndsTheProgram)
{
    const struct {
        const char *Name;
        std::vector<TRecord> Stored;
        bool Clear;   // the box is the question of clearing the history
    } cases[] = {
        {"the warning after the connection's download", ColdWeeks(), false},
        {"the question of clearing the history", Hourly(40), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        heatersim_reset();
        Store(c.Stored);
        heatersim_plug_heater(HeaterPath, L"V1.10");
        auto w = WindowWithBoxes({QStringLiteral("quintabok")});
        const TCloseSeen closeSeen(*w);
        SinceClose.invalidate();
        // A click while a poll holds the heater does nothing: the next one asks.
        QTimer clear;
        clear.setInterval(50);
        QObject::connect(&clear, &QTimer::timeout, [&] {
            if (w->FHistoryData.Count() >= 40 && !OpenProgressDialog() && !OpenBox())
                w->btnClearHistory->click();
        });
        if (c.Clear)
            clear.start();
        TDuringExchange close([] { return OpenBox() != nullptr; }, [&] {
            clear.stop();
            CloseThroughWindowManager(*w);
        });
        ShowMainWindow(*w, TFormMain::MinimumHeight);
        ASSERT_TRUE(RunsToItsEnd());
        EXPECT_LT(SinceClose.elapsed(), 2000);
        EXPECT_EQ(OpenBox(), nullptr);
        ASSERT_GE(closeSeen.Written, 0);
        EXPECT_EQ(heatersim_written_count(), closeSeen.Written);
    }
}

// On a screen of 600 the window of every mode opens at the smallest height, the top of its frame
// at the top of the screen.
TEST_F(WindowManagerTest, EveryModeOpensWithItsTitleBarOnTheScreen)
{
    for (const QStringList &mode : Modes()) {
        SCOPED_TRACE(ModeName(mode));
        auto w = MakeWindow(mode);
        ShowMainWindow(*w, TFormMain::MinimumHeight);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        const QRect available = w->screen()->availableGeometry();
        ASSERT_EQ(available.height(), 600);
        EXPECT_TRUE(Eventually([&] {
            return !w->windowHandle()->frameMargins().isNull() && w->frameGeometry().top() == available.top()
                && w->height() == TFormMain::MinimumHeight;
        }));
        std::cout << "[          ] " << ModeName(mode) << ": frame at " << w->frameGeometry().x() << ", "
                  << w->frameGeometry().y() << ", " << w->frameGeometry().width() << " x " << w->frameGeometry().height()
                  << ", window " << w->width() << " x " << w->height() << "\n";
        EXPECT_GE(w->frameGeometry().left(), available.left());
        w->close();
    }
}
