// The rules of the shared string, the transcript, the process test and the errors,
// without windows. Runs in code page 936, as the chat programs do.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/handles.h"
#include "common/text.h"
#include "shared-string-chat/module1.h"
#include "shared-string-chat/shared_area.h"
#include "shared-string-chat/transcript.h"

namespace {

using shared_area::kAreaSize;
using shared_area::kLongestText;

constexpr std::uint8_t kOldByte = 0xEE;  // stands for what an earlier text left behind

// An area whose last byte is the last byte of its allocation: a step past its end
// faults instead of going unnoticed.
class GuardedArea {
public:
    // VirtualAlloc hands out whole pages, so the extra byte together with the one-byte shift puts
    // the area's end on a page boundary. That holds only while kAreaSize + 1 is a multiple of the
    // page size; a changed kAreaSize needs a new shift here.
    GuardedArea() {
        allocation_ =
            static_cast<std::uint8_t*>(VirtualAlloc(nullptr, kAreaSize + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        area_ = allocation_ + 1;
        // The filler is not zero, so padding that StoreText failed to write would show up in the
        // byte comparison.
        std::memset(area_, kOldByte, kAreaSize);
    }
    // VirtualFree with MEM_RELEASE takes the base address and a size of 0, which is why
    // allocation_ is kept beside the shifted area_.
    ~GuardedArea() { VirtualFree(allocation_, 0, MEM_RELEASE); }
    std::uint8_t* get() { return area_; }
    std::int32_t Count() const {
        std::int32_t n = 0;
        // The shift leaves area_ on an odd address, so the count is copied out rather than read
        // through an int32 pointer.
        std::memcpy(&n, area_, sizeof n);
        return n;
    }
    // Sets the count without touching the text, which lets a test build areas that StoreText would
    // not produce.
    void SetCount(std::int32_t n) { std::memcpy(area_, &n, sizeof n); }
    // The length is passed explicitly because the field may contain zero bytes, at which a plain C
    // string would end.
    std::string Bytes(std::size_t offset, std::size_t length) const {
        return std::string(reinterpret_cast<const char*>(area_ + offset), length);
    }

private:
    std::uint8_t* allocation_ = nullptr;
    std::uint8_t* area_ = nullptr;
};

TEST(SharedArea, StoresTheCountTheAnsiBytesAndTheirPadding) {
    // The expected bytes below are code page 936 encodings, so under another code page every later
    // check would be meaningless. The assertion stops the test at once.
    ASSERT_EQ(GetACP(), 936u) << "the test runs in code page 936";
    struct Case {
        const wchar_t* text;
        std::int32_t count;
        std::string field;  // the 2N bytes from offset 4
    };
    // The count is in UTF-16 units and the field takes two bytes for each. "a你" has count 2 and
    // thus 4 bytes: 61, then C4 E3, then one zero as padding. Literals with zeros carry a length,
    // or std::string would stop at the first zero.
    const Case kCases[] = {
        {L"abc", 3, std::string("abc\0\0\0", 6)},
        {L"你好", 2, "\xC4\xE3\xBA\xC3"},  // every character double-byte: no zero byte
        {L"我来了。", 4, "\xCE\xD2\xC0\xB4\xC1\xCB\xA1\xA3"},
        {L"a你", 2, std::string("a\xC4\xE3\0", 4)},
        {L"a\r\nb", 4, std::string("a\r\nb\0\0\0\0", 8)},
        {L"", 0, ""},
    };
    for (const auto& c : kCases) {
        GuardedArea area;
        shared_area::StoreText(area.get(), c.text);
        EXPECT_EQ(area.Count(), c.count) << c.text;
        EXPECT_EQ(area.Bytes(4, c.field.size()), c.field) << c.text;
        // Nothing past 4 + 2N is written: the empty text leaves offset 4 alone.
        EXPECT_EQ(area.get()[4 + c.field.size()], kOldByte) << c.text;
        EXPECT_EQ(shared_area::LoadText(area.get()), c.text) << c.text;
    }
}

TEST(SharedArea, AShorterTextHidesTheTailOfALongerOne) {
    GuardedArea area;
    shared_area::StoreText(area.get(), L"Ardan说道：很长的一句话");
    // The second store writes count 2 and the four bytes "ok" plus two zeros. Bytes of the longer
    // text remain from offset 8 on, so the read must end by the count or by the zero.
    shared_area::StoreText(area.get(), L"ok");
    EXPECT_EQ(shared_area::LoadText(area.get()), L"ok");
}

TEST(SharedArea, ReadingStopsAtTheFirstZeroByte) {
    GuardedArea area;
    // Count 3 gives a field of 6 bytes. The zero at its third byte ends the text, and "cd" behind
    // it is ignored although it lies within the field.
    area.SetCount(3);
    std::memcpy(area.get() + 4, "ab\0cd\0", 6);
    EXPECT_EQ(shared_area::LoadText(area.get()), L"ab");
}

TEST(SharedArea, ACountOutsideTheAreaReadsAsTheEmptyText) {
    // Any process can write the area; such a count must not lead the read past its end.
    const std::int32_t kCounts[] = {-1, INT_MIN, kLongestText + 1, 40000, INT_MAX};
    for (std::int32_t n : kCounts) {
        GuardedArea area;
        area.SetCount(n);
        EXPECT_EQ(shared_area::LoadText(area.get()), L"") << n;
    }
}

TEST(SharedArea, TheLongestTextFillsTheAreaAndALongerOneIsCut) {
    GuardedArea area;
    // This character takes two bytes in code page 936, so the field is full and has no zero byte.
    // Only the count can end the read here.
    const std::wstring longest(kLongestText, L'中');
    shared_area::StoreText(area.get(), longest);
    EXPECT_EQ(area.Count(), kLongestText);
    EXPECT_EQ(shared_area::LoadText(area.get()), longest);

    shared_area::StoreText(area.get(), std::wstring(kLongestText + 5000, L'x'));
    EXPECT_EQ(area.Count(), kLongestText);
    EXPECT_EQ(shared_area::LoadText(area.get()), std::wstring(kLongestText, L'x'));

    // A character of two code units is never cut in half.
    std::wstring pairAtTheEdge(kLongestText - 1, L'x');
    pairAtTheEdge += L"\U0001F600";
    EXPECT_EQ(shared_area::FitText(pairAtTheEdge).size(), static_cast<std::size_t>(kLongestText - 1));
}

TEST(SharedArea, AViewHoldsTheAreaOnlyWhenAllOfItCanBeReadAndWritten) {
    struct Case {
        const char* name;
        SIZE_T bytes;
        DWORD allocation, protection;
        bool holds;
    };
    // 0xF000 is one 4 KB page less than 0x10000. The last two regions are large enough but fail on
    // access: one cannot be written, the other has no memory behind its addresses.
    const Case kCases[] = {
        {"64 KB read/write", 0x10000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE, true},
        {"one page", 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE, false},
        {"one page short", 0xF000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE, false},
        {"read only", 0x10000, MEM_COMMIT | MEM_RESERVE, PAGE_READONLY, false},
        {"reserved, not committed", 0x10000, MEM_RESERVE, PAGE_READWRITE, false},
    };
    for (const auto& c : kCases) {
        void* region = VirtualAlloc(nullptr, c.bytes, c.allocation, c.protection);
        ASSERT_TRUE(region) << c.name;
        // This is an EXPECT so that a failing case still reaches the release below.
        EXPECT_EQ(shared_area::ViewHoldsArea(region), c.holds) << c.name;
        VirtualFree(region, 0, MEM_RELEASE);
    }
    EXPECT_FALSE(shared_area::ViewHoldsArea(nullptr));

    // Views of named mappings are as large as whoever created the name asked.
    for (DWORD size : {DWORD{100}, DWORD{4096}, static_cast<DWORD>(kAreaSize)}) {
        // The mapping is backed by the paging file and has no name, so it cannot meet an existing
        // object.
        common::UniqueHandle mapping(
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr));
        ASSERT_TRUE(mapping) << size;
        // A length of 0 maps the whole object. The view is made of whole pages, so the 100-byte
        // mapping also appears as one page of 4096 bytes.
        common::MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_TRUE(view) << size;
        EXPECT_EQ(shared_area::ViewHoldsArea(view.get()), size == kAreaSize) << size << " bytes";
    }
}

TEST(Transcript, AppendsLinesAndDropsTheOldestWhenFull) {
    const std::wstring line(100, L'n');
    // The numbers add up to the limit: kLongestText - 102 old units, 2 for the line break and 100
    // for the new line.
    const std::wstring old(kLongestText - 102, L'o');  // with a break and the new line: just full
    struct Case {
        const char* name;
        std::wstring transcript, line, expected;
    };
    // In the fourth case "a" and its break are 3 units too many, so that line goes and the rest
    // fits exactly. In the fifth the old line is one unit too long, and it is dropped whole rather
    // than trimmed.
    const Case kCases[] = {
        {"first line", L"", L"Ardan说道：你好", L"Ardan说道：你好"},
        {"second line", L"Ardan说道：你好", L"Bemlo说道：", L"Ardan说道：你好\r\nBemlo说道："},
        {"a marker becomes the first line", L"Ardan想开溜", L"Bemlo说道：hi", L"Ardan想开溜\r\nBemlo说道：hi"},
        {"the oldest line goes", L"a\r\n" + old, line, old + L"\r\n" + line},
        {"only the newest line fits", old + L"o", line, line},
        {"the longest line", L"a\r\nb", std::wstring(kLongestText, L'z'), std::wstring(kLongestText, L'z')},
    };
    for (const auto& c : kCases) {
        const auto result = transcript::AppendLine(c.transcript, c.line);
        // The result is dereferenced below, so an empty one must end the test here.
        ASSERT_TRUE(result.has_value()) << c.name;
        // Compared inside EXPECT_TRUE so that a failure prints the length and not two texts of
        // tens of thousands of characters.
        EXPECT_TRUE(*result == c.expected) << c.name << ": " << result->size() << " code units";
        EXPECT_LE(result->size(), static_cast<std::size_t>(kLongestText)) << c.name;
    }
    // Dropping old lines cannot make room for a line that exceeds the limit by itself, so there is
    // no result instead of a cut line.
    EXPECT_FALSE(transcript::AppendLine(L"a", std::wstring(kLongestText + 1, L'z')).has_value());
}

TEST(Transcript, PiecesForTheViewNeverSplitALineBreakOrACharacter) {
    const std::wstring pair = L"\xD83D\xDE00";  // one character, two code units
    struct Case {
        std::wstring text;
        std::size_t from, longest, length;
    };
    // The limit gives way in one situation: when the first character or line break is itself
    // longer than it. The last two cases ask for at most 1 unit and get 2, since a length of 0
    // would leave the caller stuck.
    const Case kCases[] = {
        {L"abcdef", 0, 4, 4},
        {L"abcdef", 4, 4, 2},              // the rest
        {L"abcdef", 6, 4, 0},              // nothing left
        {L"abc\r\ndef", 0, 4, 3},          // the break goes with the next piece
        {L"abc\r\ndef", 0, 5, 5},          // it fits whole
        {L"ab\r\r\ndef", 0, 3, 3},         // a lone CR is a character of its own
        {L"abc" + pair + L"de", 0, 4, 3},  // the pair goes whole
        {L"abc" + pair + L"de", 0, 5, 5},
        {L"\r\n", 0, 1, 2},  // a piece always holds something
        {pair + pair, 0, 1, 2},
    };
    for (const auto& c : kCases) {
        const std::string name =
            common::ToUtf8(c.text) + " from " + std::to_string(c.from) + ", at most " + std::to_string(c.longest);
        EXPECT_EQ(transcript::PieceLength(c.text, c.from, c.longest), c.length) << name;
    }
    // Pieces, one after the other, through a whole text: none ends inside a break or a pair.
    std::wstring text;
    // Three rounds make 4 + 7 + 7 = 18 units, so cuts at up to 7 keep moving against the breaks
    // and pairs. For instance, the piece starting at 14 would end at 21, between the halves of the
    // pair at 20 and 21, and must stop at 20.
    for (int i = 0; i < 700; ++i) text += (i % 3 ? L"说道：一句" : L"\r\n") + pair;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = transcript::PieceLength(text, at, 7);
        // A length of 0 would keep this loop running forever, so it is fatal.
        ASSERT_GT(length, 0u) << at;
        // The limit of 7 is larger than any break or pair, so here no piece has a reason to exceed
        // it.
        ASSERT_LE(length, 7u) << at;
        at += length;
        // The last piece has no following unit to compare with.
        if (at == text.size()) break;
        EXPECT_FALSE(text[at - 1] == L'\r' && text[at] == L'\n') << "a piece ends inside a line break at " << at;
        EXPECT_FALSE(IS_HIGH_SURROGATE(text[at - 1])) << "a piece ends inside a character at " << at;
    }
}

TEST(ProcessTest, ImageNamesArePrefixMatchedWithoutCase) {
    struct Case {
        const wchar_t* image;
        const wchar_t* wanted;
        bool found;
    };
    // The wanted name must stand at the very start of the image name. Extra text after it is
    // accepted, while a shorter image name, a leading "x" or an empty name is not.
    const Case kCases[] = {
        {L"Ardan.exe", L"Ardan.exe", true},     {L"ARDAN.EXE", L"Ardan.exe", true},
        {L"ardan.exe.old", L"Ardan.exe", true}, {L"ArDaN.ExE-copy", L"ARDAN.exe", true},
        {L"Bemlo.exe", L"Ardan.exe", false},    {L"Ardan.ex", L"Ardan.exe", false},
        {L"xArdan.exe", L"Ardan.exe", false},   {L"", L"Ardan.exe", false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Module1::ImageNameBeginsWith(c.image, c.wanted), c.found) << c.image << " / " << c.wanted;
}

TEST(ProcessTest, FindsThisProcessByAPrefixInAnyCase) {
    // These two checks depend on the name of the test executable; renaming the build target means
    // changing them, and the expected name in the Errors test.
    EXPECT_TRUE(Module1::IsProcessRunning(L"SHARED_STRING_CHAT_UNIT_TESTS.EXE"));
    EXPECT_TRUE(Module1::IsProcessRunning(L"shared_string_chat_unit"));
    EXPECT_FALSE(Module1::IsProcessRunning(L"no_such_program_runs_here.exe"));
}

// Takes a plain function pointer, so only lambdas without captures can be passed. Number 0 means
// that nothing was raised; an exception of another type passes through to the test framework.
Module1::RuntimeError Raised(void (*raise)()) {
    try {
        raise();
    } catch (const Module1::RuntimeError& error) {
        return error;
    }
    return {0, L"(nothing was raised)", L""};
}

TEST(Errors, CarryNumberSourceAndDescription) {
    const std::wstring exe = L"shared_string_chat_unit_tests";
    EXPECT_EQ(Module1::ExecutableName(), exe);
    struct Case {
        const char* name;
        void (*raise)();
        std::int32_t number;
        std::wstring source, description;
    };
    // Numbers up to 1000 stay as they are, while 1001 becomes 0x80040000 + 1001 = -2147220503 and
    // changes the source. System codes get the same offset: 160 gives -2147221344, and 0x7FFC0001
    // gives 0x100000001, of which the low 32 bits leave 1.
    const Case kCases[] = {
        {"program error 13", [] { Module1::RaiseProgramError(13); }, 13, exe + L".VBError", L""},
        {"program error 1000", [] { Module1::RaiseProgramError(1000); }, 1000, exe + L".VBError", L""},
        {"program error 1001", [] { Module1::RaiseProgramError(1001); }, -2147220503, exe + L".SharedString", L""},
        {"program error 0x80040005", [] { Module1::RaiseProgramError(-2147221499); }, -2147221499, exe + L".VBError",
         L""},
        {"system error 160", [] { Module1::RaiseSystemError(160); }, -2147221344, exe + L".Windows",
         Module1::SystemErrorText(160)},
        {"system error that wraps", [] { Module1::RaiseSystemError(0x7FFC0001); }, 1, exe + L".Windows",
         Module1::SystemErrorText(0x7FFC0001)},
    };
    for (const auto& c : kCases) {
        const Module1::RuntimeError error = Raised(c.raise);
        EXPECT_EQ(error.number, c.number) << c.name;
        EXPECT_EQ(error.source, c.source) << c.name;
        EXPECT_EQ(error.description, c.description) << c.name;
    }
    // The table compares the description with the output of this same function, so two empty texts
    // would have matched there.
    EXPECT_FALSE(Module1::SystemErrorText(160).empty());
}

TEST(Errors, TheSystemTextOfAnUnknownCodeIsEmpty) {
    // Bit 29 is set in this code. Windows reserves that bit for application-defined codes, so the
    // system has no message for it.
    EXPECT_EQ(Module1::SystemErrorText(0x2000FFFF), L"");
    EXPECT_NE(Module1::SystemErrorText(ERROR_FILE_NOT_FOUND), L"");
}

TEST(Errors, TheReportShowsNumberSourceAndDescription) {
    // The error carries no description, so the report supplies the text that belongs to number 13.
    const std::wstring report = Module1::ErrorReportText({13, L"Ardan.VBError", L""});
    EXPECT_EQ(report, L"Run-time error 13\r\nSource: Ardan.VBError\r\nDescription: Type mismatch");
    // Only the sentence is searched for; how the report treats the line break at its end is left
    // open.
    EXPECT_NE(Module1::ErrorReportText({-2147221344, L"Bemlo.Windows", L"参数错误。\r\n"}).find(L"参数错误。"),
              std::wstring::npos);
}

// The module's state lives for the process, so its life is one test, in order.
TEST(SharedString, OpensOnceThenReadsAndWrites) {
    const std::wstring vbError = Module1::ExecutableName() + L".VBError";
    // Reading and writing before any open must raise error 13. A successful open earlier in the
    // same process would break these checks, so they come first.
    const Module1::RuntimeError readEarly = Raised([] { Module1::ReadSharedString(); });
    EXPECT_EQ(readEarly.number, 13);
    EXPECT_EQ(readEarly.source, vbError);
    const Module1::RuntimeError writeEarly = Raised([] { Module1::WriteSharedString(L"x"); });
    EXPECT_EQ(writeEarly.number, 13);
    EXPECT_EQ(writeEarly.source, vbError);

    // The empty name is reported as system error 160 with the facility offset added.
    const Module1::RuntimeError noName = Raised([] { Module1::OpenSharedString(L""); });
    EXPECT_EQ(noName.number, -2147221344);
    EXPECT_EQ(noName.source, Module1::ExecutableName() + L".Windows");

    // The partner created the area and wrote into it: opening keeps its text.
    const std::string name = common::ToAnsi(L"Zarn单元测试");
    // The handle and view stay open to the end of the test. They keep the named object alive, so
    // the open below finds this area instead of creating one.
    common::UniqueHandle partner(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                    static_cast<DWORD>(kAreaSize), name.c_str()));
    ASSERT_TRUE(partner);
    common::MappedView partnerView(MapViewOfFile(partner.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_TRUE(partnerView);
    auto* partnerArea = static_cast<std::uint8_t*>(partnerView.get());
    shared_area::StoreText(partnerArea, L"Bemlo说道：我来了。");
    Module1::OpenSharedString(common::FromAnsi(name));
    EXPECT_EQ(Module1::ReadSharedString(), L"Bemlo说道：我来了。");
    Module1::WriteSharedString(L"Ardan说道：你好\r\nArdan说道：");
    // Read through the partner's own view, which proves that the module wrote to the shared memory
    // and not to a private copy.
    EXPECT_EQ(shared_area::LoadText(partnerArea), L"Ardan说道：你好\r\nArdan说道：");

    // A name nobody holds gives a new, empty area.
    Module1::OpenSharedString(L"Zarn单元测试-新");
    EXPECT_EQ(Module1::ReadSharedString(), L"");
}

TEST(SharedString, AnAreaThatAnotherProgramMadeTooSmallIsRefused) {
    for (DWORD size : {DWORD{100}, DWORD{4096}}) {
        // The size is part of the name, so the two rounds use different objects.
        const std::wstring name = L"Zarn单元测试-小" + std::to_wstring(size);
        common::UniqueHandle squatter(
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, common::ToAnsi(name).c_str()));
        ASSERT_TRUE(squatter) << size;
        common::MappedView view(MapViewOfFile(squatter.get(), FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_TRUE(view) << size;
        // As a count, 30000 would be acceptable in a full area, but its text needs 4 + 60000 bytes
        // and the view has one page. The refusal therefore has to rest on the size of the view,
        // not on the count.
        const std::int32_t lyingCount = 30000;
        std::memcpy(view.get(), &lyingCount, sizeof lyingCount);

        // Stays at number 0 if the open succeeds, which then fails the checks below. Raised cannot
        // be used here, because the lambda would have to capture the name.
        Module1::RuntimeError error{};
        try {
            Module1::OpenSharedString(name);
        } catch (const Module1::RuntimeError& raised) {
            error = raised;
        }
        EXPECT_EQ(error.number, static_cast<std::int32_t>(ERROR_INSUFFICIENT_BUFFER + Module1::kErrorFacilityBits))
            << size;
        EXPECT_EQ(error.source, Module1::ExecutableName() + L".Windows") << size;
        EXPECT_EQ(error.description, Module1::SystemErrorText(ERROR_INSUFFICIENT_BUFFER)) << size;
        // The count must still be 30000: a refused open may not initialise or clear memory that
        // belongs to another program.
        std::int32_t count = 0;
        std::memcpy(&count, view.get(), sizeof count);
        EXPECT_EQ(count, lyingCount) << "the refused area was written, " << size << " bytes";
    }
}

TEST(SharedString, ANameThatBelongsToAnotherKindOfObjectCannotBeOpened) {
    // Events and file mappings share one namespace, so while this event is open, creating a
    // mapping of the same name fails with ERROR_INVALID_HANDLE. The handle has to outlive the open
    // below, or the name would be free again.
    common::UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, common::ToAnsi(L"Zarn单元测试-事件").c_str()));
    ASSERT_TRUE(event);
    const Module1::RuntimeError error = Raised([] { Module1::OpenSharedString(L"Zarn单元测试-事件"); });
    EXPECT_EQ(error.number, static_cast<std::int32_t>(ERROR_INVALID_HANDLE + Module1::kErrorFacilityBits));
    EXPECT_EQ(error.source, Module1::ExecutableName() + L".Windows");
    EXPECT_EQ(error.description, Module1::SystemErrorText(ERROR_INVALID_HANDLE));
}

}  // namespace
