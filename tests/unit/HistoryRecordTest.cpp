/*
 * Tests how fixed-size heater history records decode into samples, how their checksums are
 * checked, and how samples are kept or dropped by year. Record builds valid records. Join chains
 * them into replies for DecodeHistoryBlock, which logs one line per whole record and counts
 * records with a bad checksum. The last test tells a reply that echoes a read-out command apart
 * from a block of records.
 */
#include "Fixtures.h"
#include "protocol/HistoryRecord.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// A record of the given bytes 0 to 14 with the checksum that makes the sum zero.
TBytes Record(std::initializer_list<std::uint8_t> Bytes)
{
    TBytes record(Bytes);
    // Pads with zeros up to the byte before the checksum, so callers give only the leading bytes
    // they care about.
    record.resize(HistoryRecordSize - 1, 0);
    // The sum is kept in std::uint8_t, so it wraps modulo 256; negating it gives the byte that
    // brings the whole record's sum back to zero. For example, bytes summing to 0x10 get a
    // checksum of 0xF0.
    const std::uint8_t sum = std::accumulate(record.begin(), record.end(), std::uint8_t{0},
                                             [](std::uint8_t A, std::uint8_t B) { return std::uint8_t(A + B); });
    record.push_back(static_cast<std::uint8_t>(-sum));
    return record;
}

// 2017-04-07 12:00:00, 31 V and 10 A on string 1, water -10 °C, board 28 °C, -2 Wh, state 226.
const TBytes Worked = Record({0x58, 0xE7, 0x63, 0x20, 124, 0, 0, 40, 0, 0, 0xF6, 28, 0xFF, 0xFE, 226});

TBytes Join(std::initializer_list<TBytes> Records)
{
    TBytes block;
    for (const TBytes &record : Records)
        block.insert(block.end(), record.begin(), record.end());
    return block;
}

}

TEST(HistoryRecord, DecodesQuartersSignedBytesAndSignedEnergy)
{
    const THistoryData s = DecodeHistoryRecord(Worked, 0, 500);
    EXPECT_DOUBLE_EQ(s.DT, 42832.5);
    EXPECT_EQ(s.U1, 31.0f);
    EXPECT_EQ(s.I1, 10.0f);
    // P1 is U1 times I1, 31 × 10 = 310, which stays below the ceiling of 500 passed as the third
    // argument.
    EXPECT_EQ(s.P1, 310.0f);
    EXPECT_EQ(s.TW, -10.0f);
    EXPECT_EQ(s.TB, 28.0f);
    EXPECT_EQ(s.Energy, -2);
    EXPECT_EQ(s.Err, 226);
    EXPECT_EQ(s.PWM1, 0);
    EXPECT_TRUE(HistoryChecksumOk(Worked, 0));
}

TEST(HistoryRecord, PowerIsHeldAtTheCeilingOfTheMode)
{
    // The raw voltage and current bytes give a product above both ceilings, so P1 comes out as
    // whatever ceiling is passed in.
    const TBytes strong = Record({0x58, 0xE7, 0x63, 0x20, 200, 0, 0, 200});
    EXPECT_EQ(DecodeHistoryRecord(strong, 0, 500).P1, 500.0f);
    EXPECT_EQ(DecodeHistoryRecord(strong, 0, 700).P1, 700.0f);
}

TEST(HistoryRecord, ChecksumAndYearDecideWhatIsKept)
{
    const TBytes ones(HistoryRecordSize, 0xFF);
    const TBytes zeros(HistoryRecordSize, 0x00);
    EXPECT_FALSE(HistoryChecksumOk(ones, 0));   // the sum is 0xF0
    EXPECT_TRUE(HistoryChecksumOk(zeros, 0));
    EXPECT_FALSE(KeptHistorySample(DecodeHistoryRecord(zeros, 0, 500)));   // 1970
    // 2015-12-31 23:59:59 and 2016-01-01 00:00:00 in device seconds.
    EXPECT_FALSE(KeptHistorySample(DecodeHistoryRecord(Record({0x56, 0x85, 0xA5, 0x5F}), 0, 500)));
    EXPECT_TRUE(KeptHistorySample(DecodeHistoryRecord(Record({0x56, 0x85, 0xA5, 0x60}), 0, 500)));
}

TEST(HistoryRecord, BlockLogsEveryRecordAndKeepsTheGoodOnes)
{
    const TBytes zeros(HistoryRecordSize, 0x00);
    const TBytes ones(HistoryRecordSize, 0xFF);
    // The all-0xFF record fails its checksum and counts as bad. The all-zero record passes its
    // checksum but is dropped for its 1970 date, so it is still logged with that date yet not
    // counted as bad. This leaves two samples from four log lines.
    const THistoryBlock block = DecodeHistoryBlock(Join({Worked, ones, zeros, Worked}), 65, 500, EnGb());
    ASSERT_EQ(block.Samples.size(), 2u);
    EXPECT_EQ(block.BadRecords, 1);
    const QStringList expected = {
        QStringLiteral("Data 07/04/2017 12:00:00: 58 E7 63 20 7C 00 00 28 00 00 F6 1C FF FE E2 A9 res=65"),
        QStringLiteral("Data ChkSum invalid: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF res=65"),
        QStringLiteral("Data 01/01/1970 02:00:00: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 res=65"),
        QStringLiteral("Data 07/04/2017 12:00:00: 58 E7 63 20 7C 00 00 28 00 00 F6 1C FF FE E2 A9 res=65"),
    };
    // Every line ends with the 65 passed to DecodeHistoryBlock, and a valid record prints all
    // sixteen bytes, checksum included.
    EXPECT_EQ(block.LogLines, expected);
}

// Only records held in full are read; bytes after 64 are ignored.
TEST(HistoryRecord, ShortAndLongRepliesReadOnlyWholeRecords)
{
    const struct {
        std::size_t Size;
        int Lines;
    } cases[] = {{0, 0}, {15, 0}, {16, 1}, {40, 2}, {63, 3}, {64, 4}, {80, 4}};
    // Eighty bytes are cut to each size. The expected counts follow whole 16-byte records, so 40
    // bytes give 2, and they stop at four even when 80 bytes are present.
    const TBytes full = Join({Worked, Worked, Worked, Worked, Worked});
    for (const auto &c : cases) {
        const TBytes reply(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.Size));
        const THistoryBlock block = DecodeHistoryBlock(reply, 64, 500, EnGb());
        EXPECT_EQ(block.LogLines.size(), c.Lines) << c.Size;
        EXPECT_EQ(static_cast<int>(block.Samples.size()), c.Lines) << c.Size;
        EXPECT_EQ(block.BadRecords, 0) << c.Size;
    }
}

// The heater's reply to the command that starts or continues a read-out carries the command
// back; a block, even one of erased or empty records, does not.
TEST(HistoryRecord, CommandReplyIsToldFromABlock)
{
    const auto padded = [](TBytes Reply) {
        // Zero padding to 64 bytes means only the leading command and value bytes decide. The
        // unpadded five-byte case shows that length alone does not matter, while four bytes are
        // too few.
        Reply.resize(64, 0);
        return Reply;
    };
    const struct {
        const char *Name;
        TBytes Reply;
        bool CommandReply;
    } cases[] = {
        {"start", padded({0x02, 0, 0, 0, 0}), true},
        {"continue", padded({0x02, 0, 0, 0, 1}), true},
        {"just the command", {0x02, 0, 0, 0, 1}, true},
        {"another value", padded({0x02, 0, 0, 0, 2}), false},
        {"another command", padded({0x20, 0, 0, 0, 0x3C}), false},
        {"cut short", {0x02, 0, 0, 0}, false},
        {"nothing", {}, false},
        {"a block", Join({Worked, Worked, Worked, Worked}), false},
        {"empty records", TBytes(64, 0), false},
        {"erased flash", TBytes(64, 0xFF), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsHistoryCommandReply(c.Reply), c.CommandReply) << c.Name;
}
