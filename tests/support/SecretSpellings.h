#pragma once

// Archives named with a secret in the ways people write them, each at a port of the loopback
// where nothing listens, with the pieces of the secret that no output may hold.

#include <QString>
#include <QStringList>

#include <vector>

struct TSecretSpelling {
    QString Location;
    QStringList Secrets;
};

inline std::vector<TSecretSpelling> SecretSpellings()
{
    return {
        // libpq's other scheme.
        {QStringLiteral("postgres://u:Sekr1tA@127.0.0.1:1/db"), {QStringLiteral("Sekr1tA")}},
        // A "/" and an "@" in the password, as typed, not percent-encoded.
        {QStringLiteral("postgresql://u:Qz7/Xk4@127.0.0.1:1/db"), {QStringLiteral("Qz7"), QStringLiteral("Xk4")}},
        {QStringLiteral("postgresql://u:Qz8@Xk5@127.0.0.1:1/db"), {QStringLiteral("Qz8"), QStringLiteral("Xk5")}},
        // The secrets among libpq's parameters, one after a ";" that does not separate them.
        {QStringLiteral("postgresql://u@127.0.0.1:1/db?sslpassword=KeyPw55"), {QStringLiteral("KeyPw55")}},
        {QStringLiteral("postgresql://u@127.0.0.1:1/db?sslmode=disable;password=Pw6Semi"), {QStringLiteral("Pw6Semi")}},
        {QStringLiteral("postgresql://u@127.0.0.1:1/db?pass%77ord=Pw7Coded&sslmode=disable"), {QStringLiteral("Pw7Coded")}},
        // A scheme that is none of PostgreSQL's.
        {QStringLiteral("mysql://u:Pw8Other@127.0.0.1:1/db"), {QStringLiteral("Pw8Other")}},
    };
}

// The pieces of the spelling's secret that Text holds.
inline QStringList SecretsIn(const QString &Text, const TSecretSpelling &Spelling)
{
    QStringList found;
    for (const QString &secret : Spelling.Secrets)
        if (Text.contains(secret))
            found.append(secret);
    return found;
}
