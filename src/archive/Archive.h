#pragma once

// Samples kept for years, per heater serial number, in a database: one SQLite file by default, or
// a PostgreSQL database that many heaters share.

#include "history/HistoryData.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>

// Why the archive could not be opened, read or written; the message names the file or database.
class EArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The time stamps of a heater's oldest and newest samples.
struct TSampleSpan {
    TDateTime First = 0;
    TDateTime Last = 0;
};

// The samples of each heater, unique by (serial number, time stamp to the millisecond). Used from
// one thread.
class TArchive {
public:
    virtual ~TArchive() = default;
    // Stores the samples in one transaction. A sample whose time stamp the heater has in the
    // archive already is left as it was, so a sample seen twice is stored once; one that is no
    // heater's (PlausibleSample) is not stored. Returns how many were new to the archive. Raises
    // EArchiveError with nothing of the call stored.
    virtual std::size_t Store(const QString &Serial, std::span<const THistoryData> Samples) = 0;
    // The heater's samples with From <= DT <= To, oldest first, each as it was stored; the ends
    // are held within the calendar's years 1 to 9999.
    virtual THistoryList Samples(const QString &Serial, TDateTime From, TDateTime To) = 0;
    // The same samples with only their time stamps and energies read, every other field 0: what
    // the energy report takes, read in a fraction of the time.
    virtual THistoryList EnergySamples(const QString &Serial, TDateTime From, TDateTime To) = 0;
    // When the heater's samples begin and end; none without samples. Two looks into the key.
    virtual std::optional<TSampleSpan> SampleSpan(const QString &Serial) = 0;
    // The serial numbers that have samples, sorted.
    virtual QStringList Serials() = 0;
    // Removes all the heater's samples, in one transaction.
    virtual void Erase(const QString &Serial) = 0;
    // ArchiveName of its location: for messages and the about panel.
    virtual QString Location() const = 0;
};

// The first and the last moment a time stamp can have: all of a heater's samples lie between.
constexpr TDateTime FirstArchiveTime = -693593.0;   // 0001-01-01
constexpr TDateTime LastArchiveTime = 2958466.0;    // 10000-01-01

// Lets another thread end an archive's waits for its database: a program that ends does not wait
// for a server that does not answer. Once cancelled, a PostgreSQL statement under way fails
// within a tenth of a second and no connection is made any more; SQLite waits a second at most
// for another program's lock anyway.
class TArchiveCancel {
public:
    void Cancel() { FCancelled = true; }
    bool Cancelled() const { return FCancelled; }

private:
    std::atomic<bool> FCancelled{false};
};

// A URL as libpq reads one, "postgresql://[user[:password]@][host][:port]/database[?parameter=value&...]"
// (or after "postgres://"), opens that PostgreSQL database with libpq's parameters
// (sslmode=require, host=/var/run/postgresql, ...); a URL of another scheme is refused; anything
// else is an SQLite file, created when missing. The schema is brought up to this program's
// version; an archive that cannot be written raises EArchiveError at once.
std::unique_ptr<TArchive> OpenArchive(const QString &Location, std::shared_ptr<const TArchiveCancel> Cancel = nullptr);
// The same for reading alone: nothing is written, no write lock is waited for, so that a report
// or an export runs while another program stores. An archive not yet made holds no samples.
std::unique_ptr<TArchive> OpenArchiveForReading(const QString &Location);

// How every message, log, box and topic names the archive at Location: a file as it is, a URL of
// any scheme and spelling without its user part and without a parameter that libpq keeps secret
// (password, sslpassword, ...). Where a URL can be read in two ways, whatever may be secret in
// either reading is left out.
QString ArchiveName(const QString &Location);
// Whether the URL at Location holds a password or a secret parameter, by that widest reading.
bool ArchiveHoldsSecret(const QString &Location);
// Whether Location is a URL, "scheme://...", of any scheme.
bool IsArchiveUrl(const QString &Location);

// The environment variable HELVANE_ARCHIVE when set, else Archive.sqlite in the data folder.
QString ArchiveLocation(const QString &DataDirectory);

// The key a heater's samples are kept under: its serial number as "YYWW-NNNN". A heater whose
// serial number is unset or not of that form is kept under "unset", which no serial number can be.
QString ArchiveKey(std::int32_t SN);
