// The test library itself: a wait that gives up fails the test at the line that waited.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/handles.h"
#include "common/testing/automation.h"
#include "common/testing/mixed.h"
#include "common/testing/remote_records.h"

namespace {

// One expected failure: the line it should name, and the failures that were caught while waiting.
struct GivingUp {
    const char* what;
    int line;  // where the test waited
    testing::TestPartResultArray failures;
};

TEST(Waits, AWaitThatGivesUpNamesTheCallersLineWhatItWaitedForAndWhatItSaw) {
    // Both waits run first, each with its own reporter, and the checks follow once the reporters
    // are gone. A failed check made while a reporter was active would be caught in its array
    // instead of failing this test.
    GivingUp cases[2] = {{"a plain wait", 0, {}}, {"a wait on a process", 0, {}}};
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &cases[0].failures);
        // The wait must stay on the very next line, since the expected line number is computed
        // from this one.
        cases[0].line = __LINE__ + 1;
        automation::WaitUntil([] { return false; }, "the sky to fall", [] { return std::string("a blue sky"); }, 50);
    }
    {
        // A program that never opens a window: the wait names what the process showed.
        automation::Process idle(automation::ProgramPath(L"attacker.exe"), L"mapping testing.idle 4 0 3");
        // Created after the process and therefore destroyed before it, so failures reported while
        // the program starts or is torn down still count against this test.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &cases[1].failures);
        cases[1].line = __LINE__ + 1;
        idle.WaitForWindow(L"NoSuchClass", L"", 200);
    }
    // The second text is just the joining words, because what the process showed is not fixed
    // here.
    const char* expected[2] = {"waiting for the sky to fall; last seen: a blue sky", "; last seen: "};
    for (int i = 0; i < 2; ++i) {
        const auto& c = cases[i];
        // An assertion, because gtest aborts the whole run when asked for a result that is not in
        // the array. Exactly one also means that a wait does not report twice.
        ASSERT_EQ(c.failures.size(), 1) << c.what;
        const testing::TestPartResult& failure = c.failures.GetTestPartResult(0);
        EXPECT_EQ(failure.line_number(), c.line) << c.what;
        EXPECT_NE(std::string(failure.file_name()).find("testing_tests.cpp"), std::string::npos) << c.what;
        EXPECT_NE(std::string(failure.message()).find(expected[i]), std::string::npos)
            << c.what << ": " << failure.message();
    }
}

namespace records = automation::remote;

// Reads a field of up to 8 bytes as an unsigned number. The bytes land in the low end of a zeroed
// value, which is right on little-endian Windows: a 4-byte 0x80020046 reads as 0x80020046, without
// sign extension. A field reaching past the record reads as 0.
std::uint64_t FieldAt(const records::Bytes& bytes, std::size_t offset, std::size_t size) {
    std::uint64_t value = 0;
    if (offset + size <= bytes.size()) std::memcpy(&value, bytes.data() + offset, size);
    return value;
}

// In our own bitness each record is byte for byte what the system's headers lay out.
// Each build checks its own, so a run of both builds checks both layouts.
TEST(RemoteRecords, OurOwnBitnessLaysOutEachRecordAsTheSystemsHeadersDo) {
    const ULONG_PTR text = 0x01DB0100;
    const auto owner = reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x00010044));
    // The top bit is set on purpose. Going through int32_t makes the handle 0xFFFFFFFF80020046 in
    // a 64-bit build, the way Windows extends 32-bit handles, while a 32-bit build keeps the same
    // 32 bits.
    const auto tool = reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<std::int32_t>(0x80020046u)));

    // Fields not set here stay zero, the mask among them, and the built record must match in those
    // too, because the comparison covers the whole structure.
    LVITEMW item{};
    item.iSubItem = 3;
    item.pszText = reinterpret_cast<wchar_t*>(text);
    item.cchTextMax = 512;
    EXPECT_EQ(records::ListItemText(automation::OwnBits(), 3, text, 512), records::AsBytes(item));

    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = reinterpret_cast<wchar_t*>(text);
    column.cchTextMax = 512;
    EXPECT_EQ(records::ListColumnText(automation::OwnBits(), text, 512), records::AsBytes(column));

    TTTOOLINFOW info{};
    // The size is part of the record and differs with bitness: 48 bytes in a 32-bit build, 72 in a
    // 64-bit one.
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = reinterpret_cast<wchar_t*>(text);
    EXPECT_EQ(records::ToolInfoText(automation::OwnBits(), owner, tool, text), records::AsBytes(info));
}

// Where each field lies for either bitness, and a handle sign-extended in a 64-bit record.
TEST(RemoteRecords, EachBitnessHasItsFieldWidthsAndAlignment) {
    const ULONG_PTR text = 0x01DB0100;
    const auto owner = reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x00010044));
    const auto tool = reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<std::int32_t>(0x80020046u)));
    // One field of one record: the size the whole record should have, then where the field lies,
    // how wide it is and what it should hold.
    struct Field {
        const char* what;
        int bits;
        records::Bytes record;
        std::size_t size, offset, width;
        std::uint64_t value;
    };
    // Offsets follow from pointer width and alignment. Five 4-byte fields precede LVITEMW.pszText,
    // so it lies at 20 in 32 bits; in 64 bits it moves up to 24, the next multiple of 8, and the
    // 8-byte pointer pushes cchTextMax to 32. The tool's uId shows the sign extension: 0x80020046
    // in 4 bytes, 0xFFFFFFFF80020046 in 8.
    const Field kFields[] = {
        {"LVITEMW.iSubItem", 32, records::ListItemText(32, 3, text, 512), 60, 8, 4, 3},
        {"LVITEMW.pszText", 32, records::ListItemText(32, 3, text, 512), 60, 20, 4, text},
        {"LVITEMW.cchTextMax", 32, records::ListItemText(32, 3, text, 512), 60, 24, 4, 512},
        {"LVITEMW.iSubItem", 64, records::ListItemText(64, 3, text, 512), 88, 8, 4, 3},
        {"LVITEMW.pszText", 64, records::ListItemText(64, 3, text, 512), 88, 24, 8, text},
        {"LVITEMW.cchTextMax", 64, records::ListItemText(64, 3, text, 512), 88, 32, 4, 512},
        {"LVCOLUMNW.mask", 32, records::ListColumnText(32, text, 512), 44, 0, 4, LVCF_TEXT},
        {"LVCOLUMNW.pszText", 32, records::ListColumnText(32, text, 512), 44, 12, 4, text},
        {"LVCOLUMNW.cchTextMax", 32, records::ListColumnText(32, text, 512), 44, 16, 4, 512},
        {"LVCOLUMNW.pszText", 64, records::ListColumnText(64, text, 512), 56, 16, 8, text},
        {"LVCOLUMNW.cchTextMax", 64, records::ListColumnText(64, text, 512), 56, 24, 4, 512},
        {"TTTOOLINFOW.cbSize", 32, records::ToolInfoText(32, owner, tool, text), 48, 0, 4, 48},
        {"TTTOOLINFOW.hwnd", 32, records::ToolInfoText(32, owner, tool, text), 48, 8, 4, 0x00010044},
        {"TTTOOLINFOW.uId", 32, records::ToolInfoText(32, owner, tool, text), 48, 12, 4, 0x80020046u},
        {"TTTOOLINFOW.lpszText", 32, records::ToolInfoText(32, owner, tool, text), 48, 36, 4, text},
        {"TTTOOLINFOW.cbSize", 64, records::ToolInfoText(64, owner, tool, text), 72, 0, 4, 72},
        {"TTTOOLINFOW.hwnd", 64, records::ToolInfoText(64, owner, tool, text), 72, 8, 8, 0x00010044},
        {"TTTOOLINFOW.uId", 64, records::ToolInfoText(64, owner, tool, text), 72, 16, 8, 0xFFFFFFFF80020046ull},
        {"TTTOOLINFOW.lpszText", 64, records::ToolInfoText(64, owner, tool, text), 72, 48, 8, text},
    };
    for (const auto& f : kFields) {
        EXPECT_EQ(f.record.size(), f.size) << f.what << ", " << f.bits << "-bit";
        // No expected value is 0, so a record too short for its field fails here as well as on its
        // size.
        EXPECT_EQ(FieldAt(f.record, f.offset, f.width), f.value) << f.what << ", " << f.bits << "-bit";
    }
}

// A walk over our own address space ends and passes a block we made.
TEST(MemoryRegions, AWalkEndsAndPassesEveryAllocation) {
    void* block = VirtualAlloc(nullptr, 65536, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_TRUE(block);
    bool found = false;
    // Goes on after a match instead of breaking off, since reaching the end of the walk is half of
    // what is tested. AllocationBase is compared because it names the original block even when the
    // region found is just a part of it.
    for (const auto& region : automation::MemoryRegions(GetCurrentProcess()))
        found = found || region.AllocationBase == block;
    // Does not stop the test on failure, so the block is still released below.
    EXPECT_TRUE(found);
    VirtualFree(block, 0, MEM_RELEASE);
}

// The test library against a program of the other bitness: its bitness is told, and a
// walk over its memory ends (a 32-bit caller sees only the part below its own reach) and
// passes a block made there.
TEST(TestingMixedPair, AProgramOfTheOtherBitnessIsToldAndWalked) {
    // Needs programs of both bitnesses, so in an ordinary run the test ends here before anything
    // is started.
    SKIP_UNLESS_MIXED_RUN();
    automation::Process partner(automation::PartnerProgramPath(L"attacker.exe"), L"mapping testing.mixed 4 0");
    ASSERT_TRUE(partner.Started());
    automation::ExpectBitsOf(partner, automation::Build::Partner);
    // Allocating in another process takes PROCESS_VM_OPERATION, and querying its regions takes
    // PROCESS_QUERY_INFORMATION. Reading or writing its memory is not needed, so those rights are
    // not requested.
    const common::UniqueHandle process(
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_QUERY_INFORMATION, FALSE, partner.Id()));
    ASSERT_TRUE(process);
    // Lies in the partner's address space, so the address is good for comparing but must not be
    // dereferenced here.
    void* block = VirtualAllocEx(process.get(), nullptr, 65536, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_TRUE(block);
    bool found = false;
    for (const auto& region : automation::MemoryRegions(process.get())) found = found || region.AllocationBase == block;
    EXPECT_TRUE(found);
}

}  // namespace
