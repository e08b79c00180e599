#pragma once

// A desktop of the test's own: an X server without a screen of glass (Xvfb) at 1024 × 600, and
// openbox managing its windows, started before the Qt application so that the window system
// integration talks to them.

#include <QString>

#include <sys/types.h>

class TDesktop {
public:
    // Starts both, or says in Problem why it could not.
    TDesktop();
    ~TDesktop();
    TDesktop(const TDesktop &) = delete;
    TDesktop &operator=(const TDesktop &) = delete;

    // Empty while the desktop runs.
    QString Problem;

private:
    void Start();

    pid_t FServer = -1;
    pid_t FManager = -1;
};

// The desktop's problem, empty while it runs; the tests skip with it.
const QString &DesktopProblem();
