// The ring on a block of the test's own: what a writer writes arrives whole and in
// order, wrapping at the end; the writer never passes the reader; and every lie of the
// counters and lengths is caught before anything is copied.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shared-ring/ring.h"

namespace {

using namespace shared_ring;

// Drives a writer and a reader in one thread over a plain byte vector, so each interleaving is
// fixed by the order of the calls. The writer and reader share nothing but that block: a write
// shows up to the reader through the head, and a read frees room through the tail. Hostile input
// is made by poking raw 32-bit values into the header or data area between calls. Offsets for
// those pokes count from the start of the block, so a ring position needs kDataOffset added first.
// Record contents are tested apart from the ring, on byte vectors alone.
struct Block {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kSectionSize);
    Block() { InitializeRing(bytes.data(), 1234); }
    void* View() { return bytes.data(); }
    void Put32(std::uint32_t offset, std::uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }
    std::uint32_t Get32(std::uint32_t offset) const {
        std::uint32_t value = 0;
        std::memcpy(&value, &bytes[offset], 4);
        return value;
    }
};

// Takes exactly one record off the ring, so the tail moves on with every call. The checks don't
// abort: after a failed read the empty record goes to ParseRecord, which reports a second failure.
std::wstring ReadText(RingReader& reader) {
    std::vector<std::uint8_t> record;
    EXPECT_EQ(reader.Read(record), ReadResult::kRecord);
    Message message;
    std::wstring problem;
    EXPECT_TRUE(ParseRecord(record, message, problem)) << problem;
    return message.text;
}

TEST(Ring, AHeaderOfOursIsAcceptedAndEveryOtherRefused) {
    Block block;
    EXPECT_EQ(CheckHeader(block.View(), kSectionSize), L"");
    EXPECT_EQ(ClaimedWriterProcess(block.View()), 1234u);
    struct Case {
        const char* name;
        std::uint32_t offset;
        std::uint32_t value;
        std::size_t size;
    };
    // The first case writes the right magic over itself, so only the size, one byte short, is
    // wrong.
    const Case kCases[] = {
        {"a section too small", kMagicOffset, kMagic, kSectionSize - 1},
        {"another magic", kMagicOffset, 0x12345678, kSectionSize},
        {"another version", kVersionOffset, 2, kSectionSize},
        {"a larger capacity", kCapacityOffset, kCapacity * 2, kSectionSize},
        {"a smaller capacity", kCapacityOffset, 16, kSectionSize},
    };
    for (const auto& c : kCases) {
        // A fresh block for each case leaves one lie at a time; otherwise an earlier wrong field
        // could cause the refusal.
        Block lying;
        lying.Put32(c.offset, c.value);
        EXPECT_NE(CheckHeader(lying.View(), c.size), L"") << c.name;
    }
}

TEST(Ring, TextsArriveInOrderAcrossTheEndOfTheArea) {
    Block block;
    RingWriter writer(block.View());
    RingReader reader(block.View());
    // Odd sizes, so that records and their lengths come to straddle the wrap.
    const std::wstring big(5001, L'x');
    for (int round = 0; round < 500; ++round) {
        // The length cycles while the round number keeps equal lengths apart: round 136 gives 5032
        // % 5001 = 31 x's and then "136". All rounds together write over 2.3 million bytes, enough
        // to wrap a 1 MB area twice.
        const std::wstring text = big.substr(0, static_cast<std::size_t>(round * 37 % 5001)) + std::to_wstring(round);
        ASSERT_EQ(writer.Write(TextRecord(text)), WriteResult::kWritten) << round;
        ASSERT_EQ(ReadText(reader), text) << round;
    }
    std::vector<std::uint8_t> record;
    EXPECT_EQ(reader.Read(record), ReadResult::kEmpty);
    // Head and tail are running counters that aren't reduced at the wrap; only the position in the
    // data area is.
    EXPECT_GT(block.Get32(kHeadOffset), kCapacity) << "the counters ran past one capacity";
}

TEST(Ring, TheWriterNeverPassesTheReader) {
    Block block;
    RingWriter writer(block.View());
    RingReader reader(block.View());
    const std::vector<std::uint8_t> chunk = ChunkRecord(0, 64 * 1024);
    int written = 0;
    while (writer.Write(chunk) == WriteResult::kWritten) ++written;
    // Each chunk takes 4 bytes of length, 4 of kind, 8 of offset and 65536 of data, 65552 in all.
    // Fifteen take 983280 of 1048576 bytes, and the 65296 left are too few for another.
    EXPECT_EQ(written, 15) << "a 1 MB ring holds 15 chunks of 64 KB and their headers";
    EXPECT_FALSE(writer.Fits(chunk.size()));
    EXPECT_EQ(writer.Write(chunk), WriteResult::kFull);
    std::vector<std::uint8_t> record;
    ASSERT_EQ(reader.Read(record), ReadResult::kRecord);
    EXPECT_EQ(record, chunk);
    EXPECT_TRUE(writer.Fits(chunk.size())) << "one read makes room for one";
    EXPECT_EQ(writer.Write(chunk), WriteResult::kWritten);
    // The ring is full again here, so the size limit has to be tested before the free space, or
    // this would be kFull.
    EXPECT_EQ(writer.Write(std::vector<std::uint8_t>(kMaxRecord + 1)), WriteResult::kTooLarge);
}

TEST(Ring, AReaderStartsWhereTheLastOneStopped) {
    Block block;
    RingWriter writer(block.View());
    {
        RingReader first(block.View());
        ASSERT_EQ(writer.Write(TextRecord(L"one")), WriteResult::kWritten);
        EXPECT_EQ(ReadText(first), L"one");
    }
    ASSERT_EQ(writer.Write(TextRecord(L"two")), WriteResult::kWritten);
    // "two" was written before this reader existed. Starting at the head would miss it, and
    // starting at zero would give "one" again.
    RingReader second(block.View());
    EXPECT_EQ(ReadText(second), L"two");
}

// Lies of a writer: each leaves a result that names it, and the reader copies nothing.
TEST(Ring, EveryLieOfTheFramingIsCaught) {
    struct Case {
        const char* name;
        std::uint32_t head;    // relative to the tail
        std::uint32_t length;  // the length at the tail
        ReadResult expected;
    };
    // A head moved back by 8 gives an unsigned distance of 4294967288, so it is caught as too much
    // waiting. Length 5 with 8 bytes waiting needs 4 + 5 = 9. Length 0xFFFFFFFF plus 4 would wrap
    // to 3 in 32 bits, so the limit on a record must be checked before the overrun.
    const Case kCases[] = {
        {"a head beyond the capacity", kCapacity + 4, 4, ReadResult::kHeadOutsideRing},
        {"a head moved backwards", 0u - 8u, 4, ReadResult::kHeadOutsideRing},
        {"a head inside a length", 2, 4, ReadResult::kShortRecord},
        {"a length past the head", 64, 100, ReadResult::kLengthOverruns},
        {"a length one byte past", 8, 5, ReadResult::kLengthOverruns},
        {"a negative length", 64, 0xFFFFFFFF, ReadResult::kLengthTooLarge},
        {"a huge length", kCapacity, 0x7FFFFFF0, ReadResult::kLengthTooLarge},
        {"a length beyond any record", kCapacity, kMaxRecord + 1, ReadResult::kLengthTooLarge},
    };
    for (const auto& c : kCases) {
        Block block;
        const std::uint32_t tail = 1000;  // somewhere in the middle
        block.Put32(kHeadOffset, tail);
        block.Put32(kTailOffset, tail);
        // The reader takes its own tail from the view here, so the head must still be honest; the
        // lies come after.
        RingReader reader(block.View());
        block.Put32(kDataOffset + tail, c.length);
        block.Put32(kHeadOffset, tail + c.head);
        // Starts non-empty so that clearing the record would show as well as copying into it.
        std::vector<std::uint8_t> record{1, 2, 3};
        EXPECT_EQ(reader.Read(record), c.expected) << c.name;
        EXPECT_EQ(record.size(), 3u) << c.name << ": nothing copied";
        EXPECT_NE(reader.Describe(c.expected), L"") << c.name;
        EXPECT_EQ(block.Get32(kTailOffset), tail) << c.name << ": the tail stays";
    }
}

TEST(Ring, ATailMovedByAnotherProgramIsPutBackAndNothingIsReadTwice) {
    Block block;
    RingWriter writer(block.View());
    RingReader reader(block.View());
    ASSERT_EQ(writer.Write(TextRecord(L"first")), WriteResult::kWritten);
    EXPECT_EQ(ReadText(reader), L"first");
    const std::uint32_t tail = block.Get32(kTailOffset);
    block.Put32(kTailOffset, 0);  // backwards, over "first" again
    std::vector<std::uint8_t> record;
    EXPECT_EQ(reader.Read(record), ReadResult::kTailMoved);
    EXPECT_EQ(block.Get32(kTailOffset), tail);
    // Reading resumes from the reader's own tail, so "first" doesn't come back.
    EXPECT_EQ(reader.Read(record), ReadResult::kEmpty);
    ASSERT_EQ(writer.Write(TextRecord(L"second")), WriteResult::kWritten);
    EXPECT_EQ(ReadText(reader), L"second");
}

TEST(Ring, AWriterGoesOnAfterARecordAnotherProgramPut) {
    Block block;
    RingWriter writer(block.View());
    RingReader reader(block.View());
    ASSERT_EQ(writer.Write(TextRecord(L"ours")), WriteResult::kWritten);
    // A well-framed record of an unknown kind, put after ours by another program.
    const std::uint32_t head = block.Get32(kHeadOffset);
    block.Put32(kDataOffset + head, 4);
    block.Put32(kDataOffset + head + 4, 9);
    // The head moves by 8: 4 bytes of length and 4 of kind.
    block.Put32(kHeadOffset, head + 8);
    // The writer has to go on from the head in the view; from the one it kept, it would overwrite
    // the foreign record.
    ASSERT_EQ(writer.Write(TextRecord(L"ours again")), WriteResult::kWritten);
    EXPECT_EQ(ReadText(reader), L"ours");
    std::vector<std::uint8_t> record;
    // The framing is sound, so Read delivers it and moves past; only ParseRecord refuses the kind.
    ASSERT_EQ(reader.Read(record), ReadResult::kRecord);
    Message message;
    std::wstring problem;
    EXPECT_FALSE(ParseRecord(record, message, problem));
    EXPECT_EQ(problem, L"a record of unknown kind 9");
    EXPECT_EQ(ReadText(reader), L"ours again");
}

TEST(Ring, AWriterRefusesATailOutsideItsRing) {
    Block block;
    RingWriter writer(block.View());
    block.Put32(kTailOffset, 4096);  // ahead of the head: more than was ever written
    // Head 0 minus tail 4096 wraps to 4294963200, far more than the capacity.
    EXPECT_EQ(writer.Write(TextRecord(L"x")), WriteResult::kTailOutsideRing);
    EXPECT_FALSE(writer.Fits(8));
}

TEST(Records, EachKindIsReadBackAndEveryBadContentRefused) {
    Message message;
    std::wstring problem;
    ASSERT_TRUE(ParseRecord(TextRecord(L"你好, Ring2"), message, problem));
    EXPECT_EQ(message.kind, RecordKind::kText);
    EXPECT_EQ(message.text, L"你好, Ring2");
    // An empty text is a record of its kind alone, and must replace the text left in the reused
    // message.
    ASSERT_TRUE(ParseRecord(TextRecord(L""), message, problem));
    EXPECT_EQ(message.text, L"");
    ASSERT_TRUE(ParseRecord(ChunkRecord(65536, 100), message, problem));
    EXPECT_EQ(message.kind, RecordKind::kChunk);
    EXPECT_EQ(message.offset, 65536u);
    EXPECT_EQ(message.chunkBytes, 100u);
    ASSERT_TRUE(ParseRecord(ChunksDoneRecord(104857600), message, problem));
    EXPECT_EQ(message.kind, RecordKind::kChunksDone);
    EXPECT_EQ(message.offset, 104857600u);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
    };
    // The kind is stored low byte first. An odd text leaves half a UTF-16 unit, a chunk needs 8
    // offset bytes, and an end of stream must be exactly 12 bytes: 5 and 13 are both refused.
    const Case kCases[] = {
        {"empty", {}},
        {"no whole kind", {1, 0}},
        {"an unknown kind", {9, 0, 0, 0, 'a', 0}},
        {"a text of odd bytes", {1, 0, 0, 0, 'a'}},
        {"a chunk without its offset", {2, 0, 0, 0, 1, 2, 3}},
        {"a short end of stream", {3, 0, 0, 0, 1}},
        {"a long end of stream", {3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& c : kCases) {
        // Without this, the reason left by the case before would satisfy the check below.
        problem.clear();
        EXPECT_FALSE(ParseRecord(c.record, message, problem)) << c.name;
        EXPECT_NE(problem, L"") << c.name;
    }
}

}  // namespace
