#pragma once

// The heaters a bridge has served, kept in its state folder across its restarts. A bridge that
// ended without its goodbye (killed, a power cut) may have left a heater's retained "online" on
// the broker; at its next start it marks each such heater offline until it sees it again.

#include <QString>
#include <QStringList>

// The service's state folder (STATE_DIRECTORY), else the program's data folder.
QString BridgeStateFolder();

class TServedHeaters {
public:
    // Reads the list in File; a line that is no serial number ("YYWW-NNNN") is passed over.
    explicit TServedHeaters(QString File);

    const QStringList &Serials() const { return FSerials; }
    // Adds a heater to the list and to its file; throws std::runtime_error when the file cannot
    // be written.
    void Add(const QString &SerialId);

private:
    QString FFile;
    QStringList FSerials;
};
