// A journal of unstored samples that something else changed or cut short: any bytes at all, read
// as the next start reads it. A damaged one is refused, never a crash.

#include "archive/ArchiveJournal.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QString file = QDir::temp().filePath(QStringLiteral("fuzz-journal-%1.unstored").arg(getpid()));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            __builtin_trap();
        out.write(reinterpret_cast<const char *>(Data), static_cast<qint64>(Size));
    }
    try {
        // What was read is written back as it was.
        const TArchiveJournal journal = ReadArchiveJournal(file);
        WriteArchiveJournal(file, journal.Batches);
        if (ReadArchiveJournal(file).Batches.size() != journal.Batches.size())
            __builtin_trap();
    } catch (const EArchiveError &) {
    }
    QFile::remove(file);
    return 0;
}
