#include "bridge/HeaterLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString HeaterLockFolder()
{
    const QString chosen = qEnvironmentVariable("HELVANE_LOCK_FOLDER");
    if (!chosen.isEmpty())
        return chosen;
#ifdef _WIN32
    return qEnvironmentVariable("ProgramData", QDir::tempPath());
#else
    return QStringLiteral("/run/lock");
#endif
}

namespace {

QString LockedMessage(const QString &SerialId, const QByteArray &Holder, const QString &File)
{
    const QList<QByteArray> lines = Holder.split('\n');
    if (lines.size() >= 2 && !lines[0].isEmpty())
        return QStringLiteral("Heater %1 is bridged already, by process %2 (%3; lock file %4).")
            .arg(SerialId, QString::fromUtf8(lines[0]), QString::fromUtf8(lines[1]), File);
    return QStringLiteral("Heater %1 is bridged already (lock file %2).").arg(SerialId, File);
}

QByteArray HolderText()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n';
}

}

#ifdef _WIN32

// A handle that shares no writing is the lock on Windows: the system closes it with its process.
THeaterLock::THeaterLock(const QString &Folder, const QString &SerialId)
    : FFile(QDir(Folder).filePath(QStringLiteral("helvane-%1.lock").arg(SerialId)))
{
    const std::wstring path = QDir::toNativeSeparators(FFile).toStdWString();
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        QFile holder(FFile);
        if (GetLastError() == ERROR_SHARING_VIOLATION && holder.open(QIODevice::ReadOnly))
            throw EHeaterLocked(LockedMessage(SerialId, holder.read(256), FFile).toStdString());
        throw EHeaterLocked(QStringLiteral("Cannot make the lock file %1 of heater %2.").arg(FFile, SerialId).toStdString());
    }
    const QByteArray text = HolderText();
    DWORD written = 0;
    SetEndOfFile(handle);
    WriteFile(handle, text.constData(), static_cast<DWORD>(text.size()), &written, nullptr);
    FHandle = static_cast<int>(reinterpret_cast<quintptr>(handle));
}

THeaterLock::~THeaterLock()
{
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<quintptr>(FHandle)));
}

#else

namespace {

// The file as it is, or made anew. In a sticky folder shared by all (/run/lock) the kernel lets
// nobody create over a file that another user made, so an existing one is opened as it stands;
// a link is never followed.
int OpenLockFile(const QByteArray &Path)
{
    for (;;) {
        const int handle = ::open(Path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (handle >= 0 || errno != ENOENT)
            return handle;
        const int made = ::open(Path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (made >= 0) {
            // Every user's bridge must be able to open it, whatever this process's umask.
            ::fchmod(made, 0666);
            return made;
        }
        if (errno != EEXIST)
            return -1;
    }
}

}

THeaterLock::THeaterLock(const QString &Folder, const QString &SerialId)
    : FFile(QDir(Folder).filePath(QStringLiteral("helvane-%1.lock").arg(SerialId)))
{
    FHandle = OpenLockFile(QFile::encodeName(FFile));
    if (FHandle < 0) {
        throw EHeaterLocked(QStringLiteral("Cannot make the lock file %1 of heater %2: %3.")
                                .arg(FFile, SerialId, QString::fromLocal8Bit(std::strerror(errno)))
                                .toStdString());
    }
    if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
        char holder[256];
        const ssize_t size = ::pread(FHandle, holder, sizeof holder, 0);
        ::close(FHandle);
        throw EHeaterLocked(LockedMessage(SerialId, QByteArray(holder, static_cast<int>(std::max<ssize_t>(size, 0))), FFile)
                                .toStdString());
    }
    // Who holds it, for the message of a bridge that is refused; the lock holds without it too.
    const QByteArray text = HolderText();
    static_cast<void>(::ftruncate(FHandle, 0) == 0
                      && ::pwrite(FHandle, text.constData(), static_cast<size_t>(text.size()), 0) >= 0);
}

THeaterLock::~THeaterLock()
{
    ::close(FHandle);
}

#endif
