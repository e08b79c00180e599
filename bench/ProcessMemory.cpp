/*
 * Reads one memory field from a process's /proc status file and turns its kilobytes into
 * megabytes.
 */
#include "ProcessMemory.h"

#include <QFile>

#include <cstring>

double StatusMegabytes(const char *Field, const QString &Process)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(Process));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmRSS:    2048 kB" yields the first word after the field name, 2048,
        // divided by 1024: 2 MB.
        if (line.startsWith(Field))
            return line.mid(static_cast<qsizetype>(std::strlen(Field)) + 1).trimmed().split(' ').first().toDouble() / 1024;
    }
    return -1;
}
