#include "core/FileErrors.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

// Asked of the system rather than of QFileInfo, which calls a loop of symbolic links or a folder
// that cannot be searched a file that does not exist.
TFileState FileState(const QString &FileName)
{
    struct stat info {};
    if (::stat(QFile::encodeName(FileName).constData(), &info) != 0) {
        switch (errno) {
        case ENOENT: return {TFileKind::Missing, QStringLiteral("the file does not exist")};
        case ELOOP: return {TFileKind::Unreachable, QStringLiteral("its symbolic links form a loop")};
        default: return {TFileKind::Unreachable, QString::fromLocal8Bit(std::strerror(errno))};
        }
    }
    switch (info.st_mode & S_IFMT) {
    case S_IFREG: return {TFileKind::Regular, QString()};
    case S_IFDIR: return {TFileKind::Special, QStringLiteral("it is a folder, not a regular file")};
    case S_IFIFO: return {TFileKind::Special, QStringLiteral("it is a FIFO, not a regular file")};
    case S_IFCHR: return {TFileKind::Special, QStringLiteral("it is a device, not a regular file")};
    default: return {TFileKind::Special, QStringLiteral("it is not a regular file")};
    }
}

QString ShortWriteReason(const QFileDevice &File, qint64 Written, qint64 Size)
{
    if (File.error() != QFileDevice::NoError)
        return File.errorString();
    return QStringLiteral("only %1 of %2 bytes could be written").arg(std::max<qint64>(Written, 0)).arg(Size);
}

void IgnoreFileSizeSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

namespace {

std::runtime_error WriteError(const QString &FileName, const QString &Reason)
{
    return std::runtime_error(QStringLiteral("Cannot write \"%1\": %2").arg(FileName, Reason).toStdString());
}

}

// Unbuffered, so that a write the system cuts short is seen before the new file takes the old
// one's place.
void SaveWholeFile(const QString &FileName, const QByteArray &Contents)
{
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw WriteError(FileName, file.errorString());
    const qint64 written = file.write(Contents);
    if (written != Contents.size()) {
        const QString reason = ShortWriteReason(file, written, Contents.size());
        file.cancelWriting();
        throw WriteError(FileName, reason);
    }
    if (!file.commit())
        throw WriteError(FileName, file.errorString());
}
