#include "archive/PostgresUrl.h"

#include "archive/Archive.h"
#include "archive/SqlConnection.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <libpq-fe.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace {

const QString Schemes[] = {QStringLiteral("postgresql://"), QStringLiteral("postgres://")};

QString Decoded(const QString &Text)
{
    return QUrl::fromPercentEncoding(Text.toUtf8());
}

// The connection parameters that libpq itself never shows (it marks them "*"), with the two
// that every libpq has should it give none.
const QSet<QString> &SecretParameters()
{
    static const QSet<QString> names = [] {
        QSet<QString> secret{QStringLiteral("password"), QStringLiteral("sslpassword")};
        if (PQconninfoOption *options = PQconndefaults()) {
            for (const PQconninfoOption *option = options; option->keyword != nullptr; ++option)
                if (option->dispchar != nullptr && option->dispchar[0] == '*')
                    secret.insert(QString::fromLatin1(option->keyword));
            PQconninfoFree(options);
        }
        return secret;
    }();
    return names;
}

// A URL as text, whatever its scheme and however it is spelled: the part after "://", and which
// of its characters may belong to a secret. Each reading is the widest one could mean: the user
// part runs to the last "@" (a password may hold "@", "/" or "?"), and a secret parameter's value
// from its name, after "?", "&" or ";", to the next "&" that begins a parameter of its own.
struct TUrlText {
    QString Scheme;   // with its "://"
    QString Rest;
    std::vector<bool> Secret;   // per character of Rest
    bool HoldsSecret = false;   // a password in the user part, or a secret parameter
};

std::optional<TUrlText> ReadUrlText(const QString &Location)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const QRegularExpressionMatch match = scheme.match(Location);
    if (!match.hasMatch())
        return std::nullopt;
    TUrlText url;
    url.Scheme = match.captured(0);
    url.Rest = Location.mid(match.capturedLength(0));
    const QString &rest = url.Rest;
    url.Secret.assign(static_cast<std::size_t>(rest.size()), false);
    const qsizetype userPartEnd = rest.lastIndexOf(QLatin1Char('@'));
    std::fill_n(url.Secret.begin(), userPartEnd + 1, true);
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    url.HoldsSecret = colon >= 0 && colon + 1 < userPartEnd;
    static const QRegularExpression parameter(QStringLiteral("[?&;]([^?&;=]*)="));
    static const QRegularExpression nextParameter(QStringLiteral("&[^&=]*="));
    for (QRegularExpressionMatchIterator it = parameter.globalMatch(rest); it.hasNext();) {
        const QRegularExpressionMatch item = it.next();
        if (!SecretParameters().contains(Decoded(item.captured(1)).toLower()))
            continue;
        // "?" and "&" stay as separators; a ";" goes with the parameter it would begin.
        const qsizetype begin = rest.at(item.capturedStart(0)) == QLatin1Char(';') ? item.capturedStart(0) : item.capturedStart(1);
        const qsizetype next = rest.indexOf(nextParameter, item.capturedEnd(0));
        const qsizetype end = next < 0 ? rest.size() : next;
        std::fill(url.Secret.begin() + begin, url.Secret.begin() + end, true);
        url.HoldsSecret = true;
    }
    return url;
}

// Without the empty parameters that taking secrets out leaves.
QString Tidied(const QString &Shown)
{
    const qsizetype question = Shown.indexOf(QLatin1Char('?'));
    if (question < 0)
        return Shown;
    const QStringList parameters = Shown.mid(question + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    return Shown.left(question) + (parameters.isEmpty() ? QString() : QLatin1Char('?') + parameters.join(QLatin1Char('&')));
}

void ReadUserPart(const QString &UserPart, TPostgresUrl &Url)
{
    if (UserPart.contains(QLatin1Char('@')) || UserPart.contains(QLatin1Char('/')) || UserPart.contains(QLatin1Char('?')))
        throw EArchiveReason(QStringLiteral("an \"@\", \"/\" or \"?\" in the user name, the password or a parameter must be "
                                            "written %40, %2F or %3F"));
    const qsizetype colon = UserPart.indexOf(QLatin1Char(':'));
    Url.User = Decoded(UserPart.left(colon));
    Url.Password = colon < 0 ? QString() : Decoded(UserPart.mid(colon + 1));
}

// An IPv6 address stands in brackets, its colons not the port's.
void ReadHostAndPort(const QString &HostPort, TPostgresUrl &Url)
{
    qsizetype portStart = -1;
    if (HostPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = HostPort.indexOf(QLatin1Char(']'));
        if (close < 0 || (close + 1 < HostPort.size() && HostPort.at(close + 1) != QLatin1Char(':')))
            throw EArchiveReason(QStringLiteral("the URL's host in brackets is not followed by its port alone"));
        Url.Host = HostPort.mid(1, close - 1);
        if (close + 1 < HostPort.size())
            portStart = close + 2;
    } else {
        const qsizetype colon = HostPort.indexOf(QLatin1Char(':'));
        Url.Host = Decoded(HostPort.left(colon));
        if (colon >= 0)
            portStart = colon + 1;
    }
    if (portStart < 0)
        return;
    const QString port = HostPort.mid(portStart);
    bool ok = false;
    Url.Port = port.toInt(&ok);
    if (!ok || Url.Port < 1 || Url.Port > 65535)
        throw EArchiveReason(QStringLiteral("the URL's port \"%1\" is no number from 1 to 65535").arg(port));
}

void ReadParameters(const QString &Query, TPostgresUrl &Url)
{
    if (Query.contains(QLatin1Char('?')))
        throw EArchiveReason(QStringLiteral("the URL holds a second \"?\"; write it as %3F"));
    for (const QString &item : Query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        // Without its "=" the item may be the end of a secret value that held an "&".
        if (equals < 0)
            throw EArchiveReason(QStringLiteral("a parameter of the URL has no \"=\"; an \"&\" in a value is written %26"));
        Url.Parameters.emplace_back(Decoded(item.left(equals)), Decoded(item.mid(equals + 1)));
    }
}

}

QString ArchiveName(const QString &Location)
{
    const std::optional<TUrlText> url = ReadUrlText(Location);
    if (!url)
        return Location;
    QString shown;
    for (qsizetype i = 0; i < url->Rest.size(); ++i)
        if (!url->Secret[static_cast<std::size_t>(i)])
            shown += url->Rest.at(i);
    return url->Scheme + Tidied(shown);
}

bool ArchiveHoldsSecret(const QString &Location)
{
    const std::optional<TUrlText> url = ReadUrlText(Location);
    return url && url->HoldsSecret;
}

bool IsArchiveUrl(const QString &Location)
{
    return ReadUrlText(Location).has_value();
}

bool IsPostgresUrl(const QString &Location)
{
    return std::any_of(std::begin(Schemes), std::end(Schemes), [&](const QString &Scheme) { return Location.startsWith(Scheme); });
}

TPostgresUrl ParsePostgresUrl(const QString &Url)
{
    const auto scheme = std::find_if(std::begin(Schemes), std::end(Schemes), [&](const QString &Scheme) { return Url.startsWith(Scheme); });
    if (scheme == std::end(Schemes))
        throw EArchiveReason(QStringLiteral("it is no postgresql:// URL"));
    QString rest = Url.mid(scheme->size());
    if (rest.contains(QLatin1Char('#')))
        throw EArchiveReason(QStringLiteral("the URL holds a \"#\"; write it as %23"));
    TPostgresUrl url;
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        ReadUserPart(rest.left(at), url);
        rest = rest.mid(at + 1);
    }
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    const QString place = rest.left(question);
    const qsizetype slash = place.indexOf(QLatin1Char('/'));
    ReadHostAndPort(place.left(slash), url);
    url.Database = slash < 0 ? QString() : Decoded(place.mid(slash + 1));
    if (question >= 0)
        ReadParameters(rest.mid(question + 1), url);
    return url;
}

QStringList PostgresSecrets(const TPostgresUrl &Url)
{
    QStringList secrets{Url.Password};
    for (const auto &[key, value] : Url.Parameters) {
        if (SecretParameters().contains(key.toLower()))
            secrets.append(value);
    }
    return secrets;
}
