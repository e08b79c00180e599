// The journal of samples an ending program could not archive: every field back bit for bit, a
// name of its own per archive without any password, and a file that is not whole never read.

#include "ArchiveTesting.h"

#include "archive/ArchiveJournal.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString Heater = QStringLiteral("1709-0634");
constexpr qint64 March2017 = 1488326400;

// Two heaters, the first one's samples in two batches out of time order.
std::vector<TSampleBatch> Batches()
{
    return {{Heater, MinuteSamples(March2017 + 600, 1, 2)}, {ArchiveKey(0), MinuteSamples(March2017, 2, 1)}, {Heater, MinuteSamples(March2017, 3)}};
}

QByteArray Content(const QString &File)
{
    QFile file(File);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Put(const QString &File, const QByteArray &Content)
{
    QFile file(File);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(Content);
}

}

// Written and read back, each heater's samples come in one batch in time order, each time stamp
// once as first given, every field to the bit; the same content has the same seal, and an empty
// journal is whole too.
TEST(ArchiveJournalTest, ReadsBackEachHeatersSamplesOnceWithEveryFieldAsWritten)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Archive.sqlite.unstored"));
    std::vector<TSampleBatch> written = Batches();
    written.push_back({Heater, MinuteSamples(March2017, 1, 3)});   // a time stamp given before
    EXPECT_EQ(WriteArchiveJournal(file, written), 6U);
    const TArchiveJournal journal = ReadArchiveJournal(file);
    std::vector<THistoryData> heaters = MinuteSamples(March2017, 3);
    heaters.push_back(MinuteSamples(March2017 + 600, 1, 2).front());
    const std::vector<TSampleBatch> expected{{Heater, heaters}, {ArchiveKey(0), MinuteSamples(March2017, 2, 1)}};
    ASSERT_EQ(journal.Batches.size(), expected.size());
    for (std::size_t b = 0; b < expected.size(); ++b) {
        const TSampleBatch &read = journal.Batches[b];
        EXPECT_EQ(read.Serial, expected[b].Serial);
        ASSERT_EQ(read.Samples.size(), expected[b].Samples.size());
        for (std::size_t i = 0; i < read.Samples.size(); ++i)
            EXPECT_TRUE(SameSample(read.Samples[i], expected[b].Samples[i])) << Describe(read.Samples[i]);
    }
    EXPECT_TRUE(Content(file).startsWith("helvane archive journal 1\nheater 1709-0634 4\n")) << Content(file).toStdString();
    WriteArchiveJournal(file, written);
    EXPECT_EQ(ReadArchiveJournal(file).Seal, journal.Seal);

    EXPECT_EQ(WriteArchiveJournal(file, {}), 0U);
    EXPECT_TRUE(ReadArchiveJournal(file).Batches.empty());
}

// A journal cut short anywhere, changed in any byte, or not of this version is refused, naming
// the file and what is wrong; nothing of it is taken.
TEST(ArchiveJournalTest, AJournalThatIsNotWholeIsRefusedWithItsReason)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Archive.sqlite.unstored"));
    WriteArchiveJournal(file, Batches());
    const QByteArray whole = Content(file);
    const auto refused = [&](const QByteArray &Damaged) -> std::string {
        Put(file, Damaged);
        try {
            ReadArchiveJournal(file);
        } catch (const EArchiveError &Error) {
            const std::string said = Error.what();
            EXPECT_EQ(said.rfind(QStringLiteral("The archive's journal %1 cannot be read: ").arg(file).toStdString(), 0), 0U) << said;
            return said;
        }
        ADD_FAILURE() << "taken: " << Damaged.toStdString();
        return {};
    };
    // Every line's end, and every few bytes between.
    for (qsizetype length = 0; length < whole.size(); ++length) {
        if (length % 5 == 0 || whole[length] == '\n')
            refused(whole.left(length));
    }
    for (qsizetype at = 0; at < whole.size(); at += 3) {
        QByteArray changed = whole;
        changed[at] = changed[at] == '7' ? '8' : '7';
        refused(changed);
    }
    const struct {
        QByteArray Content;
        const char *Reason;
    } cases[] = {
        {"", "cut short"},
        {whole.left(whole.size() - 1), "it ends within a line: it was cut short"},
        {whole.left(whole.indexOf("end ")), "without its end line: it was cut short"},
        {QByteArray(whole).replace("journal 1", "journal 2"), "its version 2 is not this program's 1"},
        {QByteArray("\x89PNG\r\n\x1a\n\x00\x00\n", 11), "it is no journal of helvane's"},
        {whole + "heater 1709-0634 0\n", "line 10 is not the last, though it is the end line"},
        {QByteArray(whole).replace("heater 1709-0634 4", "heater 1709-0634 99999999"), "line 7 holds 3 values, not a sample's 17"},
        {QByteArray(whole).replace("heater 1709-0634 4", "heater 1709-0634 -3"), "line 2 counts -3 samples"},
        {QByteArray(whole).replace("heater 1709-0634 4", "heater 1709-0634 3.5"), "line 2 holds 3.5 where a whole number belongs"},
        {QByteArray(whole).replace("heater 1709-0634 4", "sample 1709-0634 4"), "line 2 is neither a heater's nor the end line"},
        {QByteArray(whole).replace("heater ", "heater  "), "line 2 is neither a heater's nor the end line"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Reason);
        EXPECT_NE(refused(c.Content).find(c.Reason), std::string::npos);
    }
    // Values that no sample holds, under a seal that matches them.
    for (const char *value : {"nan", "inf", "1e999", "0x10", "2958467", "2147483648"}) {
        SCOPED_TRACE(value);
        const std::vector<TSampleBatch> one{{Heater, MinuteSamples(March2017, 1)}};
        WriteArchiveJournal(file, one);
        QList<QByteArray> lines = Content(file).split('\n');
        QList<QByteArray> fields = lines[2].split(' ');
        fields[QByteArray(value) == "2147483648" ? 7 : 0] = value;
        lines[2] = fields.join(' ');
        const QByteArray body = lines.mid(0, 3).join('\n') + '\n';
        const QByteArray sealed = body + "end 1 " + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n';
        EXPECT_NE(refused(sealed).find("line 3 "), std::string::npos);
    }
}

// Beside an SQLite file; a PostgreSQL database's in the data folder, one per database, with no
// password in its name however the URL spells it.
TEST(ArchiveJournalTest, EachArchiveHasAJournalOfItsOwnNamedWithoutItsPassword)
{
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("data"));
    const QString file = folder.filePath(QStringLiteral("Archive.sqlite"));
    EXPECT_EQ(ArchiveJournalFile(file, data), file + QStringLiteral(".unstored"));

    const QString withPassword = ArchiveJournalFile(QStringLiteral("postgresql://heater:Sekr1tA@db.example:5432/heaters"), data);
    EXPECT_EQ(QFileInfo(withPassword).absolutePath(), data);
    EXPECT_FALSE(withPassword.contains(QStringLiteral("Sekr1tA"))) << withPassword.toStdString();
    EXPECT_TRUE(QFileInfo(withPassword).fileName().startsWith(QStringLiteral("Archive-db.example_5432_heaters-")))
        << withPassword.toStdString();
    EXPECT_TRUE(withPassword.endsWith(QStringLiteral(".unstored")));
    EXPECT_EQ(ArchiveJournalFile(QStringLiteral("postgresql://heater:Other9@db.example:5432/heaters"), data), withPassword);
    EXPECT_EQ(ArchiveJournalFile(QStringLiteral("postgresql://heater@db.example:5432/heaters?password=Sekr1tA"), data), withPassword);
    EXPECT_EQ(ArchiveJournalFile(QStringLiteral("postgres://heater@db.example:5432/heaters?sslpassword=KeyPw55"), data), withPassword);
    EXPECT_NE(ArchiveJournalFile(QStringLiteral("postgresql://heater@db.example:5432/other"), data), withPassword);
    EXPECT_NE(ArchiveJournalFile(QStringLiteral("postgresql://heater@db.example:5433/heaters"), data), withPassword);
    // A URL of a scheme no archive has is no file name either.
    const QString otherScheme = ArchiveJournalFile(QStringLiteral("mysql://heater:Sekr1tA@db.example:5432/heaters"), data);
    EXPECT_EQ(QFileInfo(otherScheme).absolutePath(), data);
    EXPECT_FALSE(otherScheme.contains(QStringLiteral("Sekr1tA"))) << otherScheme.toStdString();
}

// Set aside, a damaged journal keeps its content under a name that no earlier one has.
TEST(ArchiveJournalTest, ADamagedJournalIsSetAsideUnderANameOfItsOwn)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Archive.sqlite.unstored"));
    Put(file, "first");
    EXPECT_EQ(SetArchiveJournalAside(file), file + QStringLiteral(".damaged"));
    Put(file, "second");
    EXPECT_EQ(SetArchiveJournalAside(file), file + QStringLiteral(".damaged-2"));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(Content(file + QStringLiteral(".damaged")), "first");
    EXPECT_EQ(Content(file + QStringLiteral(".damaged-2")), "second");
}
