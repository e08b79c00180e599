#pragma once

// One bridge per heater, whoever runs it: the system service or any user by hand. The lock is a
// file per heater in one folder that every user sees (/run/lock), held with flock(), which the
// kernel lets go when its process ends, however it ends: a lock is never stale.

#include <QString>

#include <stdexcept>

// Another process holds the heater, or the lock cannot be made; the message says which.
class EHeaterLocked : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where every bridge locks its heater: /run/lock, or HELVANE_LOCK_FOLDER where that is set.
QString HeaterLockFolder();

class THeaterLock {
public:
    // Takes the lock of the heater SerialId ("YYWW-NNNN") in Folder; throws EHeaterLocked.
    THeaterLock(const QString &Folder, const QString &SerialId);
    ~THeaterLock();
    THeaterLock(const THeaterLock &) = delete;
    THeaterLock &operator=(const THeaterLock &) = delete;

private:
    QString FFile;
    int FHandle = -1;
};
