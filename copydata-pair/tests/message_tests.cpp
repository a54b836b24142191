// The pair's message rules, without windows: packing, the envelope check and the read of
// every kind of lie a foreign sender can tell, and the lines the window shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "copydata-pair/message.h"

namespace {

using namespace copydata_pair;

// A message as a foreign sender may make it: any header, any number of text bytes.
std::vector<unsigned char> Forged(std::uint32_t version, std::uint32_t length, std::size_t textBytes,
                                  wchar_t fill = L'x') {
    // The buffer starts zeroed and its size comes from textBytes alone, so the length in the
    // header can disagree with the bytes that follow it.
    std::vector<unsigned char> bytes(kHeaderBytes + textBytes);
    const MessageHeader header{version, length};
    std::memcpy(bytes.data(), &header, kHeaderBytes);
    // Fills whole UTF-16 units only. With textBytes 7 the units at offsets 0, 2 and 4 are written,
    // and the odd last byte stays zero.
    for (std::size_t i = 0; i + 1 < textBytes; i += 2) std::memcpy(bytes.data() + kHeaderBytes + i, &fill, 2);
    return bytes;
}

// The length field counts UTF-16 units, not bytes: "hi" gives 2 there and 4 bytes of text, 12
// bytes with the header. An empty text is still a message, of the header alone.
TEST(CopyDataMessage, PacksTheHeaderAndTheTextWithoutTerminator) {
    const std::vector<unsigned char> bytes = PackMessage(L"hi");
    ASSERT_EQ(bytes.size(), 8u + 4u);
    // Both header fields are 32-bit little-endian, the version first; each character follows as
    // two bytes, low byte first.
    const unsigned char expected[] = {1, 0, 0, 0, 2, 0, 0, 0, 'h', 0, 'i', 0};
    EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof expected), 0);
    EXPECT_EQ(PackMessage(L"").size(), kHeaderBytes);
    // 8 header bytes plus 32768 units of 2 bytes each.
    EXPECT_EQ(kMaxMessageBytes, 65544u);
}

TEST(CopyDataMessage, ValidMessagesReadBackAsTheirText) {
    // The texts cover both ends of the allowed length, and an emoji that takes two UTF-16 units,
    // so a length counted in visible characters would come out wrong.
    const std::wstring kTexts[] = {L"", L"hello", L"Grüße, 你好 😀", std::wstring(kMaxTextLength, L'y'),
                                   L"two\r\nlines"};
    for (const auto& text : kTexts) {
        const std::vector<unsigned char> bytes = PackMessage(text);
        // The result holds a refusal, so an empty one means that the envelope was accepted.
        EXPECT_FALSE(CheckEnvelope(kTag, bytes.size())) << text.size() << " characters";
        const ReadResult read = ReadMessage(bytes.data(), bytes.size());
        ASSERT_TRUE(read.text) << read.refusal;
        EXPECT_EQ(*read.text, text);
    }
}

TEST(CopyDataMessage, TheEnvelopeRefusesForeignTagsAndSizesBeforeAnyByteIsRead) {
    struct Case {
        std::uintptr_t tag;
        std::size_t bytes;
        const wchar_t* refusal;
    };
    // Where a size breaks two rules, the expected text fixes which one is told: 7 bytes is odd too
    // but is called too short, and 4294967295 is odd too but is called too large. The step of 2
    // above the maximum keeps 65546 even, so only the upper limit can refuse it.
    const Case kCases[] = {
        {0x4B31, 20, L"tag 0x00004B31 is not this pair's"},
        {0, 8, L"tag 0x00000000 is not this pair's"},
        {kTag + 1, 8, L"tag 0x43445032 is not this pair's"},
        {kTag, 0, L"0 bytes: shorter than the 8-byte header"},
        {kTag, 7, L"7 bytes: shorter than the 8-byte header"},
        {kTag, 9, L"9 bytes: the text is no whole number of UTF-16 units"},
        {kTag, kMaxMessageBytes - 1, L"65543 bytes: the text is no whole number of UTF-16 units"},
        {kTag, kMaxMessageBytes + 2, L"65546 bytes: more than 65544, the largest message"},
        {kTag, 3145728, L"3145728 bytes: more than 65544, the largest message"},
        {kTag, 0xFFFFFFFF, L"4294967295 bytes: more than 65544, the largest message"},
    };
    for (const auto& c : kCases) {
        const auto refusal = CheckEnvelope(c.tag, c.bytes);
        ASSERT_TRUE(refusal) << c.refusal;
        EXPECT_EQ(*refusal, c.refusal);
    }
    // Both limits are inclusive: a bare header of 8 bytes and a full message of 65544 pass.
    EXPECT_FALSE(CheckEnvelope(kTag, 8));
    EXPECT_FALSE(CheckEnvelope(kTag, kMaxMessageBytes));
}

TEST(CopyDataMessage, AHeaderThatLiesIsRefused) {
    struct Case {
        std::vector<unsigned char> bytes;
        const wchar_t* refusal;
    };
    // ReadMessage is called here without CheckEnvelope before it. The wrong versions and the NUL
    // text carry lengths that match their bytes, so nothing else can cause the refusal. The claim
    // of 4294967295 characters guards the comparison against overflow: in 32 bits, 8 + 2 * length
    // would wrap to 6.
    const Case kCases[] = {
        {Forged(2, 1, 2), L"version 2: only version 1 is understood"},
        {Forged(0, 0, 0), L"version 0: only version 1 is understood"},
        {Forged(1, 10, 24), L"the header says 10 characters, but 12 came"},
        {Forged(1, 12, 20), L"the header says 12 characters, but 10 came"},
        {Forged(1, 0xFFFFFFFF, 4), L"the header says 4294967295 characters, but 2 came"},
        {Forged(1, 1, 0), L"the header says 1 characters, but 0 came"},
        {Forged(1, 3, 6, L'\0'), L"the text holds a NUL character"},
        {Forged(1, 3, 7), L"15 bytes: the text is no whole number of UTF-16 units"},  // the envelope again
    };
    for (const auto& c : kCases) {
        const ReadResult read = ReadMessage(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(read.text) << c.refusal;
        EXPECT_EQ(read.refusal, c.refusal);
    }
    // The size alone would pass as a bare header, so the pointer has to be checked before the
    // header is read.
    EXPECT_EQ(ReadMessage(nullptr, 8).refusal, L"no data came with the message");
}

TEST(CopyDataMessage, AMisalignedBlockIsReadAsWell) {
    const std::vector<unsigned char> bytes = PackMessage(L"odd");
    // One spare byte in front puts the message at an odd address, where neither the 32-bit header
    // fields nor the UTF-16 units are aligned. The text must still come back whole.
    std::vector<unsigned char> shifted(bytes.size() + 1);
    std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
    const ReadResult read = ReadMessage(shifted.data() + 1, bytes.size());
    ASSERT_TRUE(read.text);
    EXPECT_EQ(*read.text, L"odd");
}

// A count of 1 leaves the line as it was, and an empty text still leaves the colon and the space
// after it.
TEST(CopyDataLines, SayWhoSentWhatAndWhatWasRefused) {
    EXPECT_EQ(ArrivalLine(L"CopyData2", 1234, L"hello"), L"from CopyData2 (process 1234): hello");
    EXPECT_EQ(ArrivalLine(L"CopyData1", 8, L""), L"from CopyData1 (process 8): ");
    EXPECT_EQ(RefusalLine(L"the message names no window"), L"refused: the message names no window");
    EXPECT_EQ(RepeatedLine(L"refused: x", 1), L"refused: x");
    EXPECT_EQ(RepeatedLine(L"refused: x", 2000), L"refused: x (2000 times)");
}

// Both slash directions separate parts, and a bare name is returned whole. A path that ends in a
// separator gives an empty name, which can match no program's file name.
TEST(CopyDataLines, TheImageFileNameIsThePathsLastPart) {
    struct Case {
        const wchar_t* path;
        const wchar_t* file;
    };
    const Case kCases[] = {
        {L"C:\\suite\\copydata-pair\\CopyData2.exe", L"CopyData2.exe"},
        {L"\\\\?\\C:\\a b\\x.exe", L"x.exe"},
        {L"Z:/unix/style/attacker.exe", L"attacker.exe"},
        {L"CopyData1.exe", L"CopyData1.exe"},
        {L"C:\\dir\\", L""},
    };
    for (const auto& c : kCases) EXPECT_EQ(FileNameOf(c.path), c.file) << c.path;
}

}  // namespace
