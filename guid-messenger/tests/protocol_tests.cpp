// The records, the GUID text, the receiver's block rule and the friend registry,
// without windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "common/text.h"
#include "guid-messenger/delivery.h"
#include "guid-messenger/friends.h"
#include "guid-messenger/identity.h"
#include "guid-messenger/records.h"

namespace {

using namespace guid_messenger;

// Compares the messenger's record layouts and its accept-or-refuse rules with literal bytes,
// addresses and texts. Most tests are tables: a row holds an input and the expected answer, and a
// loop runs the function under test over the rows. The receiver test works differently: it
// allocates real pages in this process and depends on the order of survey, release, new allocation
// and notice. The tests share no state, so their own order does not matter.
TEST(FormatGUID, TakesTheBytesInStorageOrder) {
    struct Case {
        Identity bytes;
        const wchar_t* text;
    };
    // The first three groups are not byte-swapped as Windows does when it prints a GUID structure:
    // the bytes 40 FC 29 6B give 40FC296B, where StringFromGUID2 on the same memory would give
    // 6B29FC40. The second row would show a lost leading zero.
    const Case kCases[] = {
        {{0x40, 0xFC, 0x29, 0x6B, 0x47, 0xCA, 0x67, 0x1A, 0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA},
         L"40FC296B-47CA-671A-B31D-00DD010662DA"},
        {{0x0A, 0x01, 0x00, 0x0F, 0x10, 0x09, 0xFF, 0xF0, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x00, 0x01, 0x02},
         L"0A01000F-1009-FFF0-0A0B-0C0D0E000102"},
        {{}, L"00000000-0000-0000-0000-000000000000"},
    };
    for (const auto& c : kCases) EXPECT_EQ(FormatGUID(c.bytes), c.text) << "row " << &c - kCases;
}

TEST(TextRecord, IsTheTextThenTheSenderLittleEndian) {
    // H is 0x0048 and i is 0x0069, stored low byte first, and 200 is 0xC8: four bytes of text and
    // four of sender, with no length field and no terminator between them.
    EXPECT_EQ(TextRecord(L"Hi", 200), (Bytes{0x48, 0x00, 0x69, 0x00, 0xC8, 0x00, 0x00, 0x00}));
    // wParam is the text's length in bytes, the sender lies in the last four.
    EXPECT_EQ(TextRecord(L"Hi", 200).size() - kSenderFieldSize, 4u);
    EXPECT_EQ(TextRecord(L"", -2), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(TextRecord(L"\u4F60", 0x01020304), (Bytes{0x60, 0x4F, 0x04, 0x03, 0x02, 0x01}));
}

TEST(TextRecord, ReadsBackWhatWasWritten) {
    struct Case {
        std::wstring text;
        std::int32_t sender;
    };
    // 2048 characters are 4096 bytes of text, which with the sender make 4100 and spill over one
    // 4096-byte page. The emoji is a surrogate pair, two wchar_t and so four bytes.
    const Case kCases[] = {
        {L"Hi", 200},
        {L"你好，世界", 0x7FFFFFFF},
        {std::wstring(2048, L'x'), -1},
        {L"\U0001F600 pair", 65538},
    };
    for (const auto& c : kCases) {
        const Bytes record = TextRecord(c.text, c.sender);
        // The length passed is that of the text in bytes, without the sender: 4 for "Hi", although
        // its record has 8.
        const TextArrival arrival = ReadTextRecord(record, c.text.size() * 2);
        EXPECT_EQ(arrival.text, c.text) << common::ToUtf8(c.text);
        EXPECT_EQ(arrival.sender, c.sender) << common::ToUtf8(c.text);
    }
    EXPECT_EQ(ReadTextRecord(Bytes{1, 2, 3}, 4).text, L"") << "a record shorter than announced is not read";
}

TEST(IdentityRecord, IsTheSixteenBytesAsStored) {
    const Identity id{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(IdentityRecord(id), Bytes(id.begin(), id.end()));
    EXPECT_EQ(ReadIdentityRecord(IdentityRecord(id)), id);
}

TEST(IsSaneTextLength, AcceptsOnlyEvenLengthsUpToTheLongestMessage) {
    struct Case {
        std::int32_t length;
        bool sane;
    };
    // kMaxTextBytes + 2 is even and fails for its size alone, 3 is small and fails for being odd.
    // The lowest number is written as -0x7FFFFFFF - 1 because the literal 0x80000000 is unsigned
    // and could not initialise a std::int32_t in braces.
    const Case kCases[] = {
        {2, true},
        {4096, true},
        {kMaxTextBytes, true},
        {0, false},
        {-2, false},
        {3, false},
        {kMaxTextBytes + 2, false},
        {0x7FFFFFFF, false},
        {-0x7FFFFFFF - 1, false},
    };
    for (const auto& c : kCases) EXPECT_EQ(IsSaneTextLength(c.length), c.sane) << c.length;
}

TEST(IsDeliveredBlock, AcceptsOnlyAWholeFreshPrivateBlockOfTheRecordsPages) {
    constexpr std::uintptr_t kBase = 0x00510000;
    constexpr std::size_t kPage = 4096;
    const Region block{kBase, kBase, kPage, MEM_COMMIT, PAGE_READWRITE, MEM_PRIVATE};
    // Models what VirtualQuery reports behind a lone page: no allocation base, and 0xF000 bytes,
    // the rest of the 64 KB granule on which allocations start.
    const Region free{kBase + kPage, 0, 0xF000, MEM_FREE, PAGE_NOACCESS, 0};
    // Copies the good block and changes one field, so that a refused row built with it is refused
    // for that field.
    auto with = [&](auto change) {
        Region r = block;
        change(r);
        return r;
    };
    struct Case {
        const char* name;
        std::uintptr_t address;
        std::size_t size;
        Region at;
        Region next;
        bool ok;
    };
    // Sizes count in whole pages: 16 bytes need one page of 4096, 4100 need two, so one page is
    // too small for 4100 and two are too large for 16. The next region matters through its
    // allocation base: the block's own base means that the allocation goes on, another base means
    // a separate neighbour, which is allowed.
    const Case kCases[] = {
        {"an identity block", kBase, 16, block, free, true},
        {"a text block of one page", kBase, 4096, block, free, true},
        {"a text block of two pages", kBase, 4100, with([](Region& r) { r.size = 2 * kPage; }),
         Region{kBase + 2 * kPage, 0, 0xE000, MEM_FREE, PAGE_NOACCESS, 0}, true},
        {"the address 0", 0, 16, block, free, false},
        {"inside a block", kBase + 16, 16, block, free, false},
        {"a region that is not an allocation's start", kBase, 16,
         with([](Region& r) { r.allocationBase = kBase - kPage; }), free, false},
        {"a block smaller than the record", kBase, 4100, block, free, false},
        {"a block larger than the record", kBase, 16, with([](Region& r) { r.size = 2 * kPage; }), free, false},
        {"reserved memory", kBase, 16, with([](Region& r) { r.state = MEM_RESERVE; }), free, false},
        {"free memory", kBase, 16, with([](Region& r) { r.state = MEM_FREE; }), free, false},
        {"read-only memory", kBase, 16, with([](Region& r) { r.protect = PAGE_READONLY; }), free, false},
        {"a guard page", kBase, 16, with([](Region& r) { r.protect = PAGE_READWRITE | PAGE_GUARD; }), free, false},
        {"an image", kBase, 16, with([](Region& r) { r.type = MEM_IMAGE; }), free, false},
        {"a mapped view", kBase, 16, with([](Region& r) { r.type = MEM_MAPPED; }), free, false},
        {"an allocation that goes on (a heap)", kBase, 16, block,
         Region{kBase + kPage, kBase, 0xF000, MEM_RESERVE, 0, MEM_PRIVATE}, false},
        {"an allocation followed by another", kBase, 16, block,
         Region{kBase + kPage, kBase + kPage, kPage, MEM_COMMIT, PAGE_READWRITE, MEM_PRIVATE}, true},
    };
    for (const auto& c : kCases) EXPECT_EQ(IsDeliveredBlock(c.address, c.size, c.at, c.next, kPage), c.ok) << c.name;
}

// What a 32-bit sender posts arrives as the same unsigned address in a receiver of
// either bitness; a 64-bit sender's address passes unchanged.
TEST(BlockAddress, ATwoGigabyteAddressOfA32BitSenderIsReadUnsigned) {
    struct Case {
        std::int32_t posted;  // lParam as a 32-bit sender posts it
        std::uintptr_t address;
    };
    // As a std::int32_t, 0x80000000 is negative, and widening it to a 64-bit LPARAM gives
    // 0xFFFFFFFF80000000. The address expected back is 0x80000000, without the copied sign bits.
    const Case kCases[] = {{0x01DB0000, 0x01DB0000u},
                           {static_cast<std::int32_t>(0x80000000u), 0x80000000u},
                           {static_cast<std::int32_t>(0xFFFF0000u), 0xFFFF0000u},
                           {0, 0}};
    for (const auto& c : kCases) EXPECT_EQ(BlockAddress(static_cast<LPARAM>(c.posted)), c.address) << c.posted;
    if (sizeof(LPARAM) == 8) {
        const auto high = static_cast<LPARAM>(0x00007FF612340000LL);
        EXPECT_EQ(BlockAddress(high), static_cast<std::uintptr_t>(high)) << "a 64-bit sender's address";
    }
}

// A block is named only where the receiver reads the address it was: any block to a
// 64-bit receiver, one below 4 GB to a 32-bit receiver.
TEST(ReceiverCanReach, A32BitReceiverIsNamedOnlyBlocksBelowFourGigabytes) {
    struct Case {
        std::uint64_t block;
        bool receiverIs32Bit;
        bool reached;
    };
    // 0xFFFF0000 is the last 64 KB boundary below 4 GB and still reachable, although its top bit
    // is set; 0x100000000 is the first address that is not.
    const Case kCases[] = {
        {0x01DB0000u, true, true},
        {0x01DB0000u, false, true},
        {0xFFFF0000u, true, true},
        {0x7FFF0000u, true, true},
        {0x100000000ull, true, false},
        {0x100000000ull, false, true},
        {0x00007FF612340000ull, true, false},
        {0x00007FF612340000ull, false, true},
    };
    for (const auto& c : kCases) {
        if (c.block > UINTPTR_MAX) continue;  // a 32-bit sender names no such block
        EXPECT_EQ(ReceiverCanReach(static_cast<std::uintptr_t>(c.block), c.receiverIs32Bit), c.reached)
            << std::hex << c.block << (c.receiverIs32Bit ? " to a 32-bit receiver" : " to a 64-bit receiver");
    }
}

TEST(PredatesNotice, OnlyBlocksThatLayThereLongBeforeTheNotice) {
    struct Case {
        DWORD firstSeen, postedAt;
        bool ours;
    };
    // A difference of exactly kHandOverMs still counts as handing over; one more does not. From
    // 0xFFFFFF00 to 0x00000100 it is 0x200 = 512 ms across the wrap, so plain comparison of the
    // two counts would mislead. In the second row the notice is 10 ms older than the sighting,
    // which as an unsigned difference would look like almost 50 days.
    const Case kCases[] = {
        {1000, 1000, false},                // seen as the notice came
        {5000, 4990, false},                // seen just after it was posted
        {1000, 1000 + kHandOverMs, false},  // within the hand-over time
        {1000, 1001 + kHandOverMs, true},
        {0, 0x7FFFFFFF, true},
        {0xFFFFFF00u, 0x00000100u, false},  // the tick count wrapped in between
        {0xFFFFF000u, 0x00001000u + kHandOverMs, true},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(PredatesNotice(c.firstSeen, c.postedAt), c.ours) << c.firstSeen << " " << c.postedAt;
}

// The receiver in this process, with blocks made here as a sender's VirtualAllocEx makes
// them. A notice "posted" later than the hand-over time stands for one that comes long
// after the survey, without waiting for it.
TEST(Receiver, TakesABlockMadeWhereAnAllocationSeenEarlierWasFreedFromOutside) {
    Receiver receiver;
    const Bytes record(16, 0x5A);
    auto later = [] { return GetTickCount() + kHandOverMs + 1000; };
    auto allocate = [](void* at, DWORD type, DWORD protect) { return VirtualAlloc(at, 4096, type, protect); };

    // Our own block, seen by the survey: never taken, whenever the notice says it came.
    void* own = allocate(nullptr, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(own, nullptr);
    receiver.Survey();
    EXPECT_FALSE(receiver.TakeRecord(reinterpret_cast<LPARAM>(own), record.size(), later()));
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(own, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT)) << "our own block was released";
    VirtualFree(own, 0, MEM_RELEASE);

    // A place a sender reserved and freed again after the survey (with no survey since),
    // where the next block is made: taken and released.
    void* place = allocate(nullptr, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(place, nullptr);
    receiver.Survey();
    // The receiver last saw this place as occupied. Freeing it without another survey leaves that
    // knowledge out of date, which is the situation under test.
    ASSERT_TRUE(VirtualFree(place, 0, MEM_RELEASE));
    void* block = allocate(place, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    // VirtualAlloc fails here if another allocation has moved into the place meanwhile; the rest
    // would then prove nothing.
    ASSERT_EQ(block, place);
    std::memcpy(block, record.data(), record.size());
    const auto taken = receiver.TakeRecord(reinterpret_cast<LPARAM>(block), record.size(), later());
    ASSERT_TRUE(taken) << "the block in the freed place was taken for our own";
    EXPECT_EQ(*taken, record);
    // TakeRecord hands back the bytes and releases the pages itself, so there is no VirtualFree
    // here, and block serves only as an address from now on.
    ASSERT_EQ(VirtualQuery(block, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
}

TEST(KeyedCollection, KeysAreUniqueWithoutRegardToCase) {
    KeyedCollection friends;
    // The registry is used in both directions: the GUID text leads to the handle and the handle's
    // key leads to the GUID text. One friend therefore takes two entries, and an item holds either
    // a number or a string.
    EXPECT_TRUE(friends.Add(L"40FC296B-47CA-671A-B31D-00DD010662DA", 200));
    EXPECT_TRUE(friends.Add(HandleKey(200), std::wstring(L"40FC296B-47CA-671A-B31D-00DD010662DA")));
    EXPECT_FALSE(friends.Add(L"40fc296b-47ca-671a-b31d-00dd010662da", 300)) << "a known friend again";
    EXPECT_FALSE(friends.Add(L"HWND_200", std::wstring(L"other")));
    EXPECT_EQ(friends.Count(), 2u);

    const auto handle = friends.Find(L"40fc296b-47CA-671A-B31D-00DD010662DA");
    ASSERT_TRUE(handle);
    EXPECT_EQ(std::get<std::int32_t>(*handle), 200) << "the first entry keeps its item";
    const auto guid = friends.Find(L"Hwnd_200");
    ASSERT_TRUE(guid);
    EXPECT_EQ(std::get<std::wstring>(*guid), L"40FC296B-47CA-671A-B31D-00DD010662DA");

    EXPECT_TRUE(friends.Remove(L"hwnd_200"));
    EXPECT_FALSE(friends.Remove(L"hwnd_200"));
    EXPECT_FALSE(friends.Find(HandleKey(200)));
    EXPECT_EQ(friends.Count(), 1u);
}

TEST(HandleKey, IsHwndThenTheHandleText) {
    struct Case {
        std::int32_t handle;
        const wchar_t* key;
    };
    const Case kCases[] = {{200, L"hwnd_200"}, {0, L"hwnd_0"}, {-5, L"hwnd_-5"}, {0x7FFFFFFF, L"hwnd_2147483647"}};
    for (const auto& c : kCases) EXPECT_EQ(HandleKey(c.handle), c.key) << c.handle;
}

TEST(ArrivalEntry, IsTheTimeInBracketsTheTextAndAFullStop) {
    SYSTEMTIME morning{};
    morning.wHour = 9;
    morning.wMinute = 5;
    morning.wSecond = 7;
    SYSTEMTIME evening{};
    evening.wHour = 23;
    evening.wMinute = 59;
    evening.wSecond = 59;
    struct Case {
        SYSTEMTIME time;
        std::wstring_view text;
        const wchar_t* entry;
    };
    // The full stop is added whatever the text ends with, even to an empty one. The view with the
    // NUL is given its length, since built from the literal alone it would end after the first
    // character.
    const Case kCases[] = {
        {morning, L"hello", L"[09:05:07] hello."},
        {evening, L"你好", L"[23:59:59] 你好."},
        {morning, std::wstring_view(L"a\0b", 3), L"[09:05:07] a\u2400b."},  // a NUL shows, the rest stays
        {morning, L"", L"[09:05:07] ."},
        {morning, L"end.", L"[09:05:07] end.."},
    };
    for (const auto& c : kCases) EXPECT_EQ(ArrivalEntry(c.time, c.text), c.entry) << common::ToUtf8(c.text);
}

}  // namespace
