#include "Desktop.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

// One Qt application on the test's own desktop; where the desktop cannot be started, on no
// screen at all, and the tests that need it skip.
int main(int argc, char **argv)
{
    setenv("TZ", "Europe/Zurich", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    tzset();
    const TDesktop desktop;
    setenv("QT_QPA_PLATFORM", desktop.Problem.isEmpty() ? "xcb" : "offscreen", 1);
    QApplication app(argc, argv);
    const QTemporaryDir runtimeFolder;
    setenv("XDG_RUNTIME_DIR", runtimeFolder.path().toLocal8Bit().constData(), 1);
    unsetenv("RUNTIME_DIRECTORY");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
