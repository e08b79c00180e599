#pragma once

// Qt's SQL module and its drivers say some things on stderr (the journal) themselves, with no word
// of the archive they concern: "Unable to free statement: no connection to the server", followed
// by the end of libpq's line, which makes an empty line. The programs that open archives route
// them here: each goes out as one line that names the archive as messages name it, without its
// secrets, and one that says nothing not at all.

#include <QString>
#include <QStringList>

#include <optional>

// What Qt's message Message becomes on the log: nullopt when it is none of the SQL module's, an
// empty text when it says nothing, else one line naming the archive Archive (its ArchiveName; none
// known when empty) without any of Secrets. Only while an archive is known are the drivers'
// texts that name no Qt class ("Unable to ...", "Could not ...") and empty messages taken for
// theirs.
std::optional<QString> SqlMessageLine(const QString &Message, const QString &Archive, const QStringList &Secrets);

// Routes the messages of Qt's SQL module through SqlMessageLine, naming the archive whose
// connection lives on the thread that speaks; every other message goes to the handler installed
// before.
void InstallSqlMessageHandler();

// While it lives, a connection of the archive Archive lives on this thread: the SQL module's
// messages on this thread are about it (the latest of several).
class TSqlMessageSource {
public:
    TSqlMessageSource(QString Archive, QStringList Secrets);
    ~TSqlMessageSource();
    TSqlMessageSource(const TSqlMessageSource &) = delete;
    TSqlMessageSource &operator=(const TSqlMessageSource &) = delete;
};
