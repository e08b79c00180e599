/*
 * Creates the main window, runs the event loop, and places the window centred on its screen's
 * available area. A window that fails to construct is reported through the dialogs and the result
 * is 1. ShowMainWindow places the window once with no frame margins and shows it. A
 * TPlaceWhenFramed filter then waits for the first exposure and places it again using the real
 * frame margins. MainWindowPlace is the pure geometry both placements share.
 */
#include "app/Application.h"

#include "app/FormMain.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Runs Place once, after the window's first exposure: by then the window manager has framed it.
class TPlaceWhenFramed : public QObject {
public:
    TPlaceWhenFramed(QWindow *Window, std::function<void()> Place) : QObject(Window), FPlace(std::move(Place))
    {
        Window->installEventFilter(this);
    }

    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::Expose && static_cast<QWindow *>(Watched)->isExposed()) {
            // Only the first exposure counts; the queued call runs Place after this expose event
            // has been handled.
            Watched->removeEventFilter(this);
            QMetaObject::invokeMethod(this, [this] {
                FPlace();
                deleteLater();
            }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> FPlace;
};

}

int RunMainWindow(const TStartupOptions &Options)
{
    std::unique_ptr<TFormMain> window;
    try {
        window = std::make_unique<TFormMain>(Options);
    } catch (const std::exception &Error) {
        Options.Dialogs->Error(QString::fromUtf8(Error.what()));
        return 1;
    }
    ShowMainWindow(*window, TFormMain::MinimumHeight);
    return QApplication::exec();
}

QRect MainWindowPlace(QSize Client, QMargins Frame, const QRect &Available, int MinimumHeight)
{
    // Example: client height 900, available height 800, frame 30 top and 8 bottom gives min(900,
    // 762) = 762, then raised to MinimumHeight if that is larger.
    const int height = std::max(MinimumHeight, std::min(Client.height(), Available.height() - Frame.top() - Frame.bottom()));
    QRect frame(QPoint(), QSize(Client.width(), height).grownBy(Frame));
    frame.moveCenter(Available.center());
    // Clamping after centring keeps the frame's top-left inside the area even when the frame is
    // larger than it.
    frame.moveTopLeft(QPoint(std::max(frame.left(), Available.left()), std::max(frame.top(), Available.top())));
    return frame.marginsRemoved(Frame);
}

void ShowMainWindow(QWidget &Window, int MinimumHeight)
{
    // Captured before the first placement resizes the window, so the second placement starts from
    // the same requested size.
    const QSize asked = Window.size();
    // A move places the frame: its top-left is where the window manager puts it, whatever its size.
    const auto place = [&Window, asked, MinimumHeight](QMargins Frame) {
        const QScreen *screen = Window.screen();
        if (!screen)
            return;
        const QRect client = MainWindowPlace(asked, Frame, screen->availableGeometry(), MinimumHeight);
        Window.resize(client.size());
        Window.move(client.topLeft() - QPoint(Frame.left(), Frame.top()));
    };
    place(QMargins());
    Window.show();
    new TPlaceWhenFramed(Window.windowHandle(), [&Window, place] { place(Window.windowHandle()->frameMargins()); });
}
