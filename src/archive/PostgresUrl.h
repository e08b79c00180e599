#pragma once

// A PostgreSQL database named as libpq names it:
// postgresql://[user[:password]@][host][:port][/database][?parameter=value&...], or the same
// after postgres://. The host may be a socket folder, percent-encoded as %2Fvar%2Frun%2Fpostgresql.

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

struct TPostgresUrl {
    QString User;
    QString Password;
    QString Host;   // a name, an address, or a socket folder; empty: libpq's default
    int Port = -1;  // -1: libpq's default
    QString Database;
    std::vector<std::pair<QString, QString>> Parameters;   // as written, in order
};

// Whether Location begins with one of libpq's two schemes.
bool IsPostgresUrl(const QString &Location);

// The URL's parts, percent-decoded. A URL that libpq and this reading could take apart in two
// ways (an "@", "/" or "?" in the password, a "#") is refused with EArchiveReason, which never
// quotes the user part nor a parameter's value.
TPostgresUrl ParsePostgresUrl(const QString &Url);

// The URL's secrets as libpq takes them: its password and the values of its secret parameters.
QStringList PostgresSecrets(const TPostgresUrl &Url);
