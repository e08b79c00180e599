// How an archive is named wherever the program speaks of it, and how a PostgreSQL URL is read.

#include "archive/Archive.h"
#include "archive/PostgresUrl.h"
#include "archive/SqlConnection.h"
#include "support/SecretSpellings.h"

#include <gtest/gtest.h>

namespace {

TEST(ArchiveNameTest, NamesAUrlWithoutItsUserPartNorASecretInAnySpelling)
{
    const struct {
        const char *Location;
        const char *Name;
        bool Secret;   // a password or a secret parameter, as --archive refuses it
    } cases[] = {
        {"/srv/heater/Archive.sqlite", "/srv/heater/Archive.sqlite", false},
        {"C:\\Users\\owner\\Archive.sqlite", "C:\\Users\\owner\\Archive.sqlite", false},
        {"relative:name.sqlite", "relative:name.sqlite", false},
        {"postgresql://db.example/heaters", "postgresql://db.example/heaters", false},
        {"postgresql://heater@db.example:5433/heaters", "postgresql://db.example:5433/heaters", false},
        {"postgresql://heater:@db.example/heaters", "postgresql://db.example/heaters", false},
        {"postgresql://%2Fvar%2Frun%2Fpostgresql/heaters", "postgresql://%2Fvar%2Frun%2Fpostgresql/heaters", false},
        {"postgresql:///heaters?host=/var/run/postgresql", "postgresql:///heaters?host=/var/run/postgresql", false},
        {"postgres://u:Sekr1tA@host:5432/db", "postgres://host:5432/db", true},
        {"postgresql://u:pa/ss@host:5432/db", "postgresql://host:5432/db", true},
        {"postgresql://u:p@ss@host:5432/db", "postgresql://host:5432/db", true},
        {"postgresql://u:p%40ss@host/db", "postgresql://host/db", true},
        {"postgresql://u:pa?ss@host/db?sslmode=disable", "postgresql://host/db?sslmode=disable", true},
        {"postgresql://u:pa#ss@host/db", "postgresql://host/db", true},
        {"postgresql://u:pw@[::1]:5432/db", "postgresql://[::1]:5432/db", true},
        {"postgresql://host/db?sslpassword=KeyPw55", "postgresql://host/db", true},
        {"postgresql://host/db?password=s3cret&sslmode=disable", "postgresql://host/db?sslmode=disable", true},
        {"postgresql://host/db?sslmode=disable&password=s3cret", "postgresql://host/db?sslmode=disable", true},
        {"postgresql://host/db?sslmode=require;password=s3cret", "postgresql://host/db?sslmode=require", true},
        {"postgresql://host/db?PASSWORD=s3cret&application_name=x", "postgresql://host/db?application_name=x", true},
        {"postgresql://host/db?pass%77ord=s3cret", "postgresql://host/db", true},
        // An "&" in the secret is taken as part of it up to the next parameter.
        {"postgresql://host/db?password=s3&cr&et&sslmode=disable", "postgresql://host/db?sslmode=disable", true},
        {"mysql://u:Pw8Other@host/db", "mysql://host/db", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Location);
        const QString location = QString::fromLatin1(c.Location);
        EXPECT_EQ(ArchiveName(location), QString::fromLatin1(c.Name));
        EXPECT_EQ(ArchiveName(ArchiveName(location)), QString::fromLatin1(c.Name));
        EXPECT_EQ(ArchiveHoldsSecret(location), c.Secret);
    }
}

// Where the user part and a secret value cannot be told apart, whatever either may hold is left out.
TEST(ArchiveNameTest, LeavesOutWhatEitherReadingCouldKeepSecret)
{
    const struct {
        const char *Location;
        std::vector<const char *> Secrets;
    } cases[] = {
        {"postgresql://u:Xx1?password=Zz2@host/db", {"Xx1", "Zz2"}},
        {"postgresql://host/db?sslpassword=Aa3@Bb4&sslmode=require", {"Aa3", "Bb4"}},
        {"postgresql://u:Aa5@Bb6@c/db?password=Dd7@Ee8", {"Aa5", "Bb6", "Dd7", "Ee8"}},
    };
    for (const auto &c : cases) {
        const QString name = ArchiveName(QString::fromLatin1(c.Location));
        for (const char *secret : c.Secrets)
            EXPECT_FALSE(name.contains(QString::fromLatin1(secret))) << c.Location << " -> " << name.toStdString();
        EXPECT_TRUE(ArchiveHoldsSecret(QString::fromLatin1(c.Location))) << c.Location;
    }
    for (const TSecretSpelling &spelling : SecretSpellings()) {
        EXPECT_EQ(SecretsIn(ArchiveName(spelling.Location), spelling), QStringList()) << spelling.Location.toStdString();
        EXPECT_TRUE(ArchiveHoldsSecret(spelling.Location)) << spelling.Location.toStdString();
    }
}

TEST(PostgresUrlTest, ReadsTheUrlAsLibpqDoes)
{
    const struct {
        const char *Url;
        const char *User, *Password, *Host;
        int Port;
        const char *Database;
        std::vector<std::pair<QString, QString>> Parameters;
    } cases[] = {
        {"postgresql://heater@db.example:5433/heaters", "heater", "", "db.example", 5433, "heaters", {}},
        {"postgres://u:p%40ss%2F@db/d%20b?sslmode=disable&application_name=a%26b", "u", "p@ss/", "db", -1, "d b",
         {{"sslmode", "disable"}, {"application_name", "a&b"}}},
        {"postgresql://%2Fvar%2Frun%2Fpostgresql/heaters", "", "", "/var/run/postgresql", -1, "heaters", {}},
        {"postgresql://%2Fvar%2Frun%2Fpostgresql:5433/heaters", "", "", "/var/run/postgresql", 5433, "heaters", {}},
        {"postgresql:///heaters?host=/var/run/postgresql", "", "", "", -1, "heaters", {{"host", "/var/run/postgresql"}}},
        {"postgresql://[::1]:5432/heaters", "", "", "::1", 5432, "heaters", {}},
        {"postgresql://[::1]/heaters", "", "", "::1", -1, "heaters", {}},
        {"postgresql://db", "", "", "db", -1, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Url);
        const TPostgresUrl url = ParsePostgresUrl(QString::fromLatin1(c.Url));
        EXPECT_EQ(url.User, QString::fromLatin1(c.User));
        EXPECT_EQ(url.Password, QString::fromLatin1(c.Password));
        EXPECT_EQ(url.Host, QString::fromLatin1(c.Host));
        EXPECT_EQ(url.Port, c.Port);
        EXPECT_EQ(url.Database, QString::fromLatin1(c.Database));
        EXPECT_EQ(url.Parameters, c.Parameters);
    }
}

// A URL that could be taken apart in two ways is refused, and the refusal quotes none of it.
TEST(PostgresUrlTest, RefusesWhatCouldBeReadInTwoWaysQuotingNoSecret)
{
    const struct {
        const char *Url;
        const char *Reason;
    } cases[] = {
        {"postgresql://u:Qz7/Xk4@host/db", "%40, %2F or %3F"},
        {"postgresql://u:Qz8@Xk5@host/db", "%40, %2F or %3F"},
        {"postgresql://u:Qz9?Xk6@host/db", "%40, %2F or %3F"},
        {"postgresql://u:Qz1#Xk2@host/db", "%23"},
        {"postgresql://host/db?password=Qz2&Xk3", "%26"},
        {"postgresql://host/db?sslmode=disable?password=Qz4", "second \"?\""},
        {"postgresql://host:99999/db", "port \"99999\" is no number from 1 to 65535"},
        {"postgresql://host:port/db", "port \"port\""},
        {"postgresql://[::1/db", "brackets"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Url);
        try {
            ParsePostgresUrl(QString::fromLatin1(c.Url));
            ADD_FAILURE() << "read";
        } catch (const EArchiveReason &Reason) {
            const QString message = QString::fromUtf8(Reason.what());
            EXPECT_TRUE(message.contains(QString::fromLatin1(c.Reason))) << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("Qz"))) << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("Xk"))) << message.toStdString();
        }
    }
}

}
