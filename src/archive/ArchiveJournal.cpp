/*
 * Writes and reads the journal of samples that an archive could not take. WriteArchiveJournal
 * merges each heater's batches with HeatersOnce, orders them with InTimeOrder, prints every field
 * with AppendNumber, and ends with a line that counts the samples and holds a SHA-256 of
 * everything before it. On reading, TJournalReader splits the file into lines and checks each
 * value as Parse takes it. Any fault raises EDamaged, which ReadArchiveJournal turns into an
 * EArchiveError naming the file. SetArchiveJournalAside renames a journal that cannot be read, and
 * ArchiveJournalFile derives where a journal lives.
 */
#include "archive/ArchiveJournal.h"

#include "archive/PostgresUrl.h"
#include "archive/SampleTable.h"
#include "archive/SqlArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The first line is these three words and the version, split and compared word by word in Parse.
const QByteArray Heading = QByteArrayLiteral("helvane archive journal");
constexpr int Version = 1;
// The number of values in Fields, and the exact number of words a sample line must have.
constexpr int FieldCount = 17;
// Characters of a PostgreSQL database's name that go into the journal's name as they are.
const QRegularExpression UnsafeInName(QStringLiteral("[^A-Za-z0-9._-]+"));
// Only this much of the readable part is kept; the checksum suffix still tells longer names apart.
constexpr qsizetype ReadableNameLength = 60;

// THistoryData's fields in their order, as SampleOfColumns takes them back.
std::array<double, FieldCount> Fields(const THistoryData &s)
{
    // The integer fields are widened to double, so that one routine prints every value.
    return {s.DT, s.U1, s.U2, s.U3, s.I1, s.I2, s.I3, double(s.PWM1), double(s.PWM2), double(s.PWM3),
            s.TW, s.TB, double(s.Energy), double(s.Err), s.P1, s.P2, s.P3};
}

// The shortest text that reads back as the same double: every field round-trips bit for bit.
void AppendNumber(QByteArray &Text, double Value)
{
    std::array<char, 32> digits{};
    // With no format given, to_chars writes the shortest form that parses back to the same double;
    // any such form fits in 32 characters.
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), Value);
    Text.append(digits.data(), result.ptr - digits.data());
}

// Each heater's samples in one batch, the heaters in the order they first come.
std::vector<TSampleBatch> HeatersOnce(const std::vector<TSampleBatch> &Batches)
{
    // Each batch is searched for among the heaters gathered so far. For example, batches A, B, A
    // become A (the first A's samples, then the second's), followed by B.
    std::vector<TSampleBatch> heaters;
    for (const TSampleBatch &batch : Batches) {
        auto same = std::ranges::find(heaters, batch.Serial, &TSampleBatch::Serial);
        if (same == heaters.end())
            heaters.push_back(batch);
        else
            same->Samples.insert(same->Samples.end(), batch.Samples.begin(), batch.Samples.end());
    }
    return heaters;
}

QByteArray Seal(const QByteArray &Content)
{
    // The result is 64 lowercase hex characters, compared as text with the end line's last word.
    return QCryptographicHash::hash(Content, QCryptographicHash::Sha256).toHex();
}

// EDamaged never leaves this file: ReadArchiveJournal turns it into an EArchiveError.
class EDamaged : public std::runtime_error {
public:
    explicit EDamaged(const QString &Reason) : std::runtime_error(Reason.toStdString()) {}
};

// The journal's lines, each checked as it is taken.
class TJournalReader {
public:
    // Splitting "x\n" gives ["x", ""]; an empty file gives [""], so a size below 2 means there is
    // no line break at all.
    explicit TJournalReader(const QByteArray &Content) : FLines(Content.split('\n'))
    {
        // A whole journal ends with a line break: the last piece is empty.
        if (FLines.size() < 2 || !FLines.back().isEmpty())
            throw EDamaged(QStringLiteral("it ends within a line: it was cut short"));
        // Dropping the empty piece makes AtEnd true right after the last real line.
        FLines.removeLast();
    }

    bool AtEnd() const { return FNext >= FLines.size(); }
    int LineNumber() const { return static_cast<int>(FNext); }
    // The next line's words, its first word required to be Word when given.
    QList<QByteArray> Words(const QByteArray &Word = {})
    {
        if (AtEnd())
            throw EDamaged(QStringLiteral("it ends after line %1 without its end line: it was cut short").arg(FNext));
        // Splitting an empty line still gives one empty word, so words.first() always exists.
        const QList<QByteArray> words = FLines[FNext++].split(' ');
        if (!Word.isEmpty() && words.first() != Word)
            throw Wrong(QStringLiteral("does not begin with \"%1\"").arg(QString::fromLatin1(Word)));
        return words;
    }
    // FNext has already moved past the line just taken, so it is that line's 1-based number.
    EDamaged Wrong(const QString &What) const { return EDamaged(QStringLiteral("line %1 %2").arg(FNext).arg(What)); }

    double Number(const QByteArray &Word) const
    {
        double value = 0;
        // from_chars accepts no leading spaces or '+'. The whole word must be consumed, and
        // isfinite rejects "inf" and "nan", which from_chars would otherwise parse.
        const auto [end, error] = std::from_chars(Word.constData(), Word.constData() + Word.size(), value);
        if (Word.isEmpty() || error != std::errc() || end != Word.constData() + Word.size() || !std::isfinite(value))
            throw Wrong(QStringLiteral("holds \"%1\", which is no number").arg(QString::fromUtf8(Word.left(40))));
        return value;
    }
    std::int32_t Whole(const QByteArray &Word) const
    {
        const double value = Number(Word);
        // For example, "3.5" fails the trunc test, and "3e9" lies above the int32 range.
        if (value != std::trunc(value) || value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            throw Wrong(QStringLiteral("holds %1 where a whole number belongs").arg(QString::fromUtf8(Word)));
        return static_cast<std::int32_t>(value);
    }
    std::size_t Count(const QByteArray &Word) const
    {
        const std::int32_t count = Whole(Word);
        // A count may be anything from 0 up to the int32 maximum.
        if (count < 0)
            throw Wrong(QStringLiteral("counts %1 samples").arg(count));
        return static_cast<std::size_t>(count);
    }

    THistoryData Sample()
    {
        const QList<QByteArray> words = Words();
        if (words.size() != FieldCount)
            throw Wrong(QStringLiteral("holds %1 values, not a sample's %2").arg(words.size()).arg(FieldCount));
        // Each column is read by index, through whichever reader SampleOfColumns asks for.
        THistoryData sample = SampleOfColumns([&](int Column) { return Number(words[Column]); },
                                              [&](int Column) { return Whole(words[Column]); });
        // The same bounds within which the archive holds every time stamp.
        if (sample.DT < FirstArchiveTime || sample.DT > LastArchiveTime)
            throw Wrong(QStringLiteral("holds a time stamp outside the calendar"));
        return sample;
    }

    // What the lines before the end line hold, as written.
    QByteArray Before() const
    {
        // The lines before the end line, joined again with '\n'. Since the writer sealed those
        // bytes up to the line break before "end", this yields exactly the sealed text.
        QByteArray content;
        for (qsizetype i = 0; i + 1 < FNext; ++i)
            content.append(FLines[i]).append('\n');
        return content;
    }

private:
    QList<QByteArray> FLines;
    qsizetype FNext = 0;
};

TArchiveJournal Parse(const QByteArray &Content)
{
    TJournalReader reader(Content);
    const QList<QByteArray> heading = reader.Words();
    // Exactly four words are required, and the first three must spell Heading.
    if (heading.size() != 4 || heading.mid(0, 3).join(' ') != Heading)
        throw EDamaged(QStringLiteral("it is no journal of helvane's"));
    if (heading[3] != QByteArray::number(Version))
        throw EDamaged(QStringLiteral("its version %1 is not this program's %2").arg(QString::fromUtf8(heading[3].left(20))).arg(Version));
    TArchiveJournal journal;
    for (;;) {
        const QList<QByteArray> words = reader.Words();
        if (words.first() == "end") {
            if (words.size() != 3)
                throw reader.Wrong(QStringLiteral("is no end line"));
            // Both the count and the seal have to match what was read before the end line.
            if (reader.Count(words[1]) != SampleCount(journal.Batches) || words[2] != Seal(reader.Before()))
                throw EDamaged(QStringLiteral("its checksum does not match: it was changed or damaged"));
            // Any line after the end line makes the journal damaged.
            if (!reader.AtEnd())
                throw reader.Wrong(QStringLiteral("is not the last, though it is the end line"));
            journal.Seal = words[2];
            return journal;
        }
        // A heater line is exactly "heater <key> <count>"; because lines are split on spaces, a
        // key can never hold one.
        if (words.first() != "heater" || words.size() != 3 || words[1].isEmpty())
            throw reader.Wrong(QStringLiteral("is neither a heater's nor the end line"));
        TSampleBatch batch{QString::fromUtf8(words[1]), {}};
        const std::size_t count = reader.Count(words[2]);
        // If count runs past the lines that are left, Words raises "cut short". An "end" line
        // taken as a sample fails for not holding 17 values.
        for (std::size_t i = 0; i < count; ++i)
            batch.Samples.push_back(reader.Sample());
        journal.Batches.push_back(std::move(batch));
    }
}

EArchiveError CannotRead(const QString &File, const QString &Reason)
{
    return EArchiveError(QStringLiteral("The archive's journal %1 cannot be read: %2").arg(File, Reason).toStdString());
}

}

QString ArchiveJournalFile(const QString &Location, const QString &DataDirectory)
{
    // For an SQLite file, the journal sits beside it under its absolute path.
    if (!IsArchiveUrl(Location))
        return QFileInfo(Location).absoluteFilePath() + QStringLiteral(".unstored");
    // Without its scheme: postgres:// and postgresql:// name the same database. A URL of
    // another scheme names no archive that opens, but its journal holds no secret of it either.
    const QString named = ArchiveName(Location).section(QStringLiteral("://"), 1);
    QString readable = named;
    // Each run of characters outside A-Z, a-z, 0-9, '.', '_' and '-' becomes a single "_"; for
    // example, host:5432/heat becomes host_5432_heat.
    readable.replace(UnsafeInName, QStringLiteral("_"));
    // The readable part may be cut short or be the same for two names: the checksum tells them apart.
    const QString sum = QString::fromLatin1(Seal(named.toUtf8()).left(12));
    return QDir(DataDirectory).filePath(QStringLiteral("Archive-%1-%2.unstored").arg(readable.left(ReadableNameLength), sum));
}

std::size_t WriteArchiveJournal(const QString &File, const std::vector<TSampleBatch> &Batches)
{
    // The whole journal is built in memory and written in one go.
    QByteArray content = Heading + ' ' + QByteArray::number(Version) + '\n';
    std::size_t count = 0;
    for (const TSampleBatch &batch : HeatersOnce(Batches)) {
        const std::vector<TKeyedSample> samples = InTimeOrder(batch.Samples);
        // The count is taken after InTimeOrder, so it matches the sample lines that follow.
        content.append("heater ").append(batch.Serial.toUtf8()).append(' ').append(QByteArray::number(qulonglong(samples.size()))).append('\n');
        for (const TKeyedSample &sample : samples) {
            const auto fields = Fields(*sample.Sample);
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (i > 0)
                    content.append(' ');
                AppendNumber(content, fields[i]);
            }
            content.append('\n');
        }
        count += samples.size();
    }
    // The seal covers every byte so far, including the last sample's line break, just as Before
    // rebuilds it when reading.
    const QByteArray seal = Seal(content);
    content.append("end ").append(QByteArray::number(qulonglong(count))).append(' ').append(seal).append('\n');
    QSaveFile file(File);
    // QSaveFile writes to a temporary file and replaces File only on commit, so a failure leaves
    // the old journal in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw EArchiveError(QStringLiteral("Cannot write the archive's journal %1: %2").arg(File, file.errorString()).toStdString());
    return count;
}

TArchiveJournal ReadArchiveJournal(const QString &File)
{
    QFile file(File);
    if (!file.open(QIODevice::ReadOnly))
        throw CannotRead(File, file.errorString());
    const QByteArray content = file.readAll();
    // readAll can fail part-way, and only error() reveals it.
    if (file.error() != QFileDevice::NoError)
        throw CannotRead(File, file.errorString());
    try {
        return Parse(content);
    } catch (const EDamaged &Damage) {
        throw CannotRead(File, QString::fromUtf8(Damage.what()));
    }
}

QString SetArchiveJournalAside(const QString &File)
{
    QString aside = File + QStringLiteral(".damaged");
    // Takes the first free name: .damaged, then .damaged-2, .damaged-3 and so on.
    for (int number = 2; QFileInfo::exists(aside); ++number)
        aside = File + QStringLiteral(".damaged-%1").arg(number);
    QFile file(File);
    if (!file.rename(aside))
        throw EArchiveError(QStringLiteral("Cannot set the archive's journal %1 aside: %2").arg(File, file.errorString()).toStdString());
    return aside;
}
