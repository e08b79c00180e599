// A CSV file an owner brings to archive import: any bytes at all.

#include "history/HistoryCsvImport.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    buffer.open(QIODevice::ReadOnly);
    try {
        THistoryCsvReader reader(buffer, {2027, std::nullopt});
        std::int64_t handed = 0;
        const THistoryCsvTally tally = reader.Read([&](std::span<const THistoryData> Batch) {
            // Every sample taken is dated as a heater's, with a heater's energy.
            for (const THistoryData &sample : Batch) {
                if (!(sample.DT >= 42370 && sample.DT < 46753) || !PlausibleEnergy(sample.Energy))   // 2016-01-01 to 2028-01-01
                    __builtin_trap();
            }
            handed += static_cast<std::int64_t>(Batch.size());
        });
        // Each row is taken or left out for one reason, never two of them, never more rows than lines.
        const std::int64_t rows = tally.Taken + tally.Unreadable.Rows + tally.Early.Rows + tally.Late.Rows + tally.Energy.Rows;
        if (handed != tally.Taken || rows > buffer.data().count('\n') + buffer.data().count('\r') + 1)
            __builtin_trap();
    } catch (const std::runtime_error &) {
    }
    return 0;
}
