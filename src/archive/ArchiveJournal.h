#pragma once

// Samples that a program could not store in its archive before it ended, kept in a small file of
// their own until a later start stores them. The file is written whole or not at all, and read
// only when it is whole and of a version this program knows; storing it twice is harmless, since
// the archive keeps each heater's time stamp once.
//
// The file is text: the line "helvane archive journal 1", then for each batch the line
// "heater <key> <count>" and a line per sample with THistoryData's fields in their order, and at
// the end "end <samples> <SHA-256 of everything before this line, in hex>".

#include "archive/ArchiveKeeper.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The journal of the archive at Location: beside an SQLite file, with ".unstored" added to its
// name; for a PostgreSQL database (or any URL), in DataDirectory, named after the URL without its
// secrets.
QString ArchiveJournalFile(const QString &Location, const QString &DataDirectory);

// Puts the batches in the file in place of what it held, whole or not at all, each heater's
// samples in one batch in time order, each time stamp once. Returns how many samples it holds.
// Raises EArchiveError naming the file.
std::size_t WriteArchiveJournal(const QString &File, const std::vector<TSampleBatch> &Batches);

struct TArchiveJournal {
    std::vector<TSampleBatch> Batches;
    QByteArray Seal;   // the checksum of its end line: the same content has the same seal
};

// Raises EArchiveError naming the file and what is wrong with it when it cannot be read, is cut
// short, damaged, or of another version.
TArchiveJournal ReadArchiveJournal(const QString &File);

// Moves a journal that could not be read out of the way, under File's name with ".damaged" (and a
// number where that is taken) added; returns the new name. Raises EArchiveError when it cannot.
QString SetArchiveJournalAside(const QString &File);
