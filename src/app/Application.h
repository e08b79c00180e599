#pragma once

#include "app/StartupOptions.h"

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Creates the main window and runs the event loop. A window that cannot be created (the HID
// library fails to load or initialise) is reported in an error box; the result is then 1.
int RunMainWindow(const TStartupOptions &Options);

// The main window's client area on a screen whose available area is Available: the height its
// mode asks for where that fits beside the frame, else what the area leaves, never below the
// window's minimum; centred, but the frame's top never above the area's, so that the title bar
// is always on the screen.
QRect MainWindowPlace(QSize Client, QMargins Frame, const QRect &Available, int MinimumHeight);

// Shows the window so placed on its screen, and places it again once the window manager's frame
// around it is known.
void ShowMainWindow(QWidget &Window, int MinimumHeight);
