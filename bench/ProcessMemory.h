#pragma once

#include <QString>

// A line of /proc/self/status, or of another process's, in megabytes ("VmRSS": now, "VmHWM": the
// peak since the last reset); -1 where the system has no such file.
double StatusMegabytes(const char *Field, const QString &Process = QStringLiteral("self"));
