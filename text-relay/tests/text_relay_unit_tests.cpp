// The relay's texts and the rendezvous file, without windows.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/handles.h"
#include "common/text.h"
#include "text-relay/relay.h"
#include "text-relay/rendezvous.h"

namespace {

using namespace text_relay;

// Checks the relay's text functions and the rendezvous file functions, mostly with tables of
// inputs and expected results. The Relay tests follow a message from its building, through the
// split into fields, to the partner handle read from the first field. The Rendezvous tests cover
// the line that holds a handle and the choice of paths, and the fixtures then run the file
// functions on real files in the temp folder. The fixtures share one fixed file name, so their
// tests must run one after another, and each clears the path before and after itself.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The text goes in last and unchanged: its commas are not escaped, its blanks are not trimmed, and
// an empty text still leaves the comma after the count.
TEST(Relay, MessageJoinsHandleCountAndTextWithCommas) {
    struct Case {
        std::int32_t handle, count;
        const wchar_t* text2;
        const wchar_t* message;
    };
    const Case kCases[] = {
        {65552, 0, L"Text2", L"65552,0,Text2"},
        {65552, 6, L"", L"65552,6,"},
        {-2, 1, L"a,b", L"-2,1,a,b"},
        {0, kMax, L" 你好 ", L"0,2147483647, 你好 "},
    };
    for (const auto& c : kCases) EXPECT_EQ(BuildMessage(c.handle, c.count, c.text2), c.message) << c.message;
}

// The entry is the whole text, a hyphen and the third field, and it exists only with three fields
// or more. An empty third field counts, so ",," gives ",,-". A comma inside the sender's text cuts
// it short: "65552,0,a,b" has four fields and its entry ends in "-a".
TEST(Relay, EveryCommaSplitsAndTheEntryEndsInTheThirdPart) {
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> fields;
        std::optional<std::wstring> entry;
    };
    const Case kCases[] = {
        {L"Text1", {L"Text1"}, std::nullopt},
        {L"", {L""}, std::nullopt},
        {L"1,2", {L"1", L"2"}, std::nullopt},
        {L"65552,0,abc", {L"65552", L"0", L"abc"}, L"65552,0,abc-abc"},
        {L"65552,0,a,b", {L"65552", L"0", L"a", L"b"}, L"65552,0,a,b-a"},
        {L"65552,3,", {L"65552", L"3", L""}, L"65552,3,-"},
        {L",,", {L"", L"", L""}, L",,-"},
        {L"1,,x,", {L"1", L"", L"x", L""}, L"1,,x,-x"},
    };
    for (const auto& c : kCases) {
        const auto fields = SplitFields(c.text);
        EXPECT_EQ(fields, c.fields) << c.text;
        EXPECT_EQ(ArrivalEntry(c.text, fields), c.entry) << c.text;
    }
}

// The whole text must be one number that fits 32 bits. Spaces and tabs around it, a sign and
// leading zeros are accepted; blanks between digits, trailing letters, hexadecimal forms and
// full-width digits are not. Each limit is tested with its neighbour: 2147483647 is read,
// 2147483648 gives nullopt rather than a wrapped value.
TEST(Relay, HandleNumbersAreDecimalIntegersWithBlanksAround) {
    struct Case {
        const wchar_t* text;
        std::optional<std::int32_t> value;
    };
    const Case kCases[] = {
        {L"65552", 65552},
        {L" 65552 ", 65552},
        {L"\t-42\t", -42},
        {L"+7", 7},
        {L"0", 0},
        {L"2147483647", kMax},
        {L"-2147483648", kMin},
        {L"007", 7},
        {L"2147483648", std::nullopt},
        {L"-2147483649", std::nullopt},
        {L"99999999999999999999", std::nullopt},
        {L"", std::nullopt},
        {L"   ", std::nullopt},
        {L"-", std::nullopt},
        {L"abc", std::nullopt},
        {L"12abc", std::nullopt},
        {L"1 2", std::nullopt},
        {L"1.5", std::nullopt},
        {L"&H10", std::nullopt},
        {L"Text1", std::nullopt},
        {L"１２", std::nullopt},
    };
    for (const auto& c : kCases) EXPECT_EQ(ReadHandleNumber(c.text), c.value) << c.text;
}

// Two fields are enough here, while an entry needs three, so "65552,0" names a partner but adds no
// entry. A number without a comma is refused, and so is 0, although ReadHandleNumber itself reads
// it as valid.
TEST(Relay, APartnerNeedsTwoPartsAndANonZeroNumberFirst) {
    struct Case {
        const wchar_t* text;
        std::optional<std::int32_t> partner;
    };
    const Case kCases[] = {
        {L"Text1", std::nullopt},   {L"65552", std::nullopt},  {L"0,0,Text2", std::nullopt},
        {L"abc,0,x", std::nullopt}, {L",0,x", std::nullopt},   {L"65552,0", 65552},
        {L" -3 ,0,x", -3},          {L"65552,0,Text2", 65552},
    };
    for (const auto& c : kCases) EXPECT_EQ(PartnerFromFields(SplitFields(c.text)), c.partner) << c.text;
}

// At the largest value there is no next count: nullopt is returned instead of adding 1, since
// signed overflow is undefined in C++.
TEST(Relay, TheCountStopsBeforeItOverflows) {
    EXPECT_EQ(NextCount(0), 1);
    EXPECT_EQ(NextCount(kMax - 1), kMax);
    EXPECT_EQ(NextCount(kMax), std::nullopt);
}

// A number that is not negative has a space where the minus would stand, and a space follows the
// digits in both cases: 65552 gives " 65552 " and -65552 gives "-65552 ", each before the CR LF.
TEST(Rendezvous, TheNumberLineIsTheDisplayFormWithCrLf) {
    struct Case {
        std::int32_t value;
        const char* line;
    };
    const Case kCases[] = {
        {65552, " 65552 \r\n"},
        {0, " 0 \r\n"},
        {-65552, "-65552 \r\n"},
        {kMin, "-2147483648 \r\n"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(NumberLine(c.value), c.line);
        // The round trip: FirstLine drops the CR LF but keeps the blanks, which ReadHandleNumber
        // then skips. Dereferencing is fine because only empty content gives no line.
        EXPECT_EQ(ReadHandleNumber(common::FromAnsi(*FirstLine(NumberLine(c.value)))), c.value) << c.line;
    }
}

// Whichever of CR and LF comes first ends the line, and content without either is a line as a
// whole. Empty content has no line at all, while content that starts with a line break has an
// empty one.
TEST(Rendezvous, TheFirstLineEndsAtCrOrLf) {
    struct Case {
        std::string content;
        std::optional<std::string> line;
    };
    const Case kCases[] = {
        {" 1 \r\n 2 \r\n", " 1 "}, {"5", "5"}, {"5\n6", "5"}, {"5\r6", "5"}, {"\r\n5", ""}, {"", std::nullopt},
    };
    for (const auto& c : kCases) EXPECT_EQ(FirstLine(c.content), c.line) << c.content;
}

// Only the drive letter and colon are dropped, so the path's own backslash joins it to the store.
// A folder that already ends in a backslash, as in the second case, does not get a doubled one.
TEST(Rendezvous, TheVirtualStoreCopyIsThePathWithoutItsDriveInTheStore) {
    struct Case {
        const wchar_t* folder;
        const wchar_t* path;
        const wchar_t* store;
    };
    const Case kCases[] = {
        {L"C:\\Users\\u\\AppData\\Local", L"C:\\记录1982.dat",
         L"C:\\Users\\u\\AppData\\Local\\VirtualStore\\记录1982.dat"},
        {L"D:\\Profiles\\u\\", L"C:\\记录1982.dat", L"D:\\Profiles\\u\\VirtualStore\\记录1982.dat"},
        {L"C:\\L", L"C:\\Program Files\\a.ini", L"C:\\L\\VirtualStore\\Program Files\\a.ini"},
    };
    for (const auto& c : kCases) EXPECT_EQ(VirtualStorePath(c.folder, c.path), c.store) << c.path;
}

TEST(Rendezvous, OnlyA64BitBuildLooksInTheVirtualStore) {
    // A 32-bit copy is redirected by Windows; a 64-bit one is not and looks there itself.
    const RendezvousPlaces places = ThisBuildsPlaces();
    EXPECT_EQ(places.path, kRendezvousPath);
    EXPECT_EQ(places.virtualStore, sizeof(void*) == 8 ? UserVirtualStorePath() : L"");
    const std::wstring tail = L"\\VirtualStore\\记录1982.dat";
    const std::wstring store = UserVirtualStorePath();
    // This has to stop the test: with a shorter store path the unsigned subtraction below would
    // wrap and substr would throw.
    ASSERT_GT(store.size(), tail.size());
    EXPECT_EQ(store.substr(store.size() - tail.size()), tail);
}

// The file functions, on a file of the test's own beside the program (never the real
// rendezvous file, which the end-to-end tests own).
class RendezvousFile : public ::testing::Test {
protected:
    // GetTempPathW returns a folder that ends in a backslash, so the name is appended directly.
    // The delete removes what an interrupted run may have left; its failure when nothing is there
    // is ignored.
    void SetUp() override {
        wchar_t folder[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, folder);
        path_ = std::wstring(folder) + L"记录1982-unit.dat";
        DeleteFileW(path_.c_str());
    }
    void TearDown() override {
        // DeleteFileW refuses a read-only file, so a test that stopped early with that attribute
        // set would otherwise leave its file behind.
        SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path_.c_str());
    }
    // Writes raw bytes without WriteRendezvous, so that tests can store content it would not
    // produce. CREATE_ALWAYS replaces earlier content, which lets a table loop reuse the one path.
    void WriteBytes(const std::string& bytes) {
        common::UniqueFile file(
            CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    }
    // Returns the exact bytes, line end included, up to 256 of them. ASSERT macros need a void
    // function, so a failure comes back as a marker text that matches no expected content.
    std::string ReadBytes() {
        common::UniqueFile file(
            CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        std::string bytes(256, '\0');
        DWORD read = 0;
        if (!file || !ReadFile(file.get(), bytes.data(), 256, &read, nullptr)) return "(unreadable)";
        bytes.resize(read);
        return bytes;
    }
    const wchar_t* Path() const { return path_.c_str(); }

private:
    std::wstring path_;
};

TEST_F(RendezvousFile, WrittenReadAndDeleted) {
    EXPECT_FALSE(RendezvousExists(Path()));
    EXPECT_EQ(ReadRendezvous(Path()), std::nullopt);

    ASSERT_EQ(WriteRendezvous(65552, Path()), 0u);
    EXPECT_TRUE(RendezvousExists(Path()));
    EXPECT_EQ(ReadBytes(), " 65552 \r\n");
    EXPECT_EQ(ReadRendezvous(Path()), 65552);

    // Writing again truncates: the file holds one line.
    ASSERT_EQ(WriteRendezvous(-7, Path()), 0u);
    EXPECT_EQ(ReadBytes(), "-7 \r\n");

    EXPECT_EQ(DeleteRendezvous(Path()), 0u);
    EXPECT_FALSE(RendezvousExists(Path()));
    // The file is already gone, and deleting a missing file reports an error rather than success.
    EXPECT_NE(DeleteRendezvous(Path()), 0u);
}

// The first line alone decides, and it must be a number as a whole, so a relay message in the file
// is refused. Leading blanks are normally skipped; the last case shows that a digit behind 5000 of
// them no longer counts.
TEST_F(RendezvousFile, OnlyAFirstLineThatIsANumberGivesAHandle) {
    struct Case {
        std::string content;
        std::optional<std::int32_t> handle;
    };
    const Case kCases[] = {
        {" 65552 \r\n", 65552},
        {"65552", 65552},
        {"  -9  \r\nnot read\r\n", -9},
        {"", std::nullopt},
        {"\r\n65552\r\n", std::nullopt},
        {"garbage\r\n", std::nullopt},
        {"65552,0,Text2\r\n", std::nullopt},
        {std::string(5000, ' ') + "1\r\n", std::nullopt},
    };
    for (const auto& c : kCases) {
        WriteBytes(c.content);
        EXPECT_EQ(ReadRendezvous(Path()), c.handle) << c.content.substr(0, 40);
    }
}

TEST_F(RendezvousFile, HiddenFilesAndFoldersAreNotTheRendezvousFile) {
    WriteBytes(" 1 \r\n");
    ASSERT_TRUE(SetFileAttributesW(Path(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_FALSE(RendezvousExists(Path()));
    ASSERT_TRUE(SetFileAttributesW(Path(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(RendezvousExists(Path()));
    // The read-only attribute has to go before the delete, and the file before a folder can take
    // its name.
    ASSERT_TRUE(SetFileAttributesW(Path(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_EQ(DeleteRendezvous(Path()), 0u);
    ASSERT_TRUE(CreateDirectoryW(Path(), nullptr));
    EXPECT_FALSE(RendezvousExists(Path()));
    RemoveDirectoryW(Path());
}

// The two places of a 64-bit copy: the file itself and, in a folder of its own, its
// VirtualStore copy.
class RendezvousPlacesFiles : public RendezvousFile {
protected:
    // The base runs first because Path() is empty until it has set the path, and Clean needs both
    // places filled in.
    void SetUp() override {
        RendezvousFile::SetUp();
        store_ = std::wstring(Path()) + L".store";
        places_ = {Path(), store_ + L"\\记录1982-unit.dat"};
        Clean();
    }
    void TearDown() override {
        Clean();
        RendezvousFile::TearDown();
    }
    // Tests put a file or a folder at either place, so both kinds of removal are tried and
    // failures are ignored. The store's content goes before its folder, since RemoveDirectoryW
    // removes only empty folders.
    void Clean() {
        DeleteFileW(places_.virtualStore.c_str());
        RemoveDirectoryW(places_.virtualStore.c_str());
        RemoveDirectoryW(store_.c_str());
        RemoveDirectoryW(Path());
    }
    const RendezvousPlaces& Places() const { return places_; }
    const wchar_t* Store() const { return places_.virtualStore.c_str(); }
    // Not part of SetUp: tests start without the store's folder, so that WriteRendezvous can be
    // seen to make it.
    void MakeStoreFolder() { ASSERT_TRUE(CreateDirectoryW(store_.c_str(), nullptr)); }

private:
    std::wstring store_;
    RendezvousPlaces places_;
};

// With both files present the store's copy wins, and it is still found once the file itself is
// gone.
TEST_F(RendezvousPlacesFiles, TheStoresCopyIsFoundFirst) {
    EXPECT_EQ(FindRendezvous(Places()), std::nullopt);
    WriteBytes(" 1 \r\n");
    EXPECT_EQ(FindRendezvous(Places()), std::wstring(Path()));
    MakeStoreFolder();
    ASSERT_EQ(WriteRendezvous(2, Store()), 0u);
    EXPECT_EQ(FindRendezvous(Places()), std::wstring(Store()));
    ASSERT_EQ(DeleteRendezvous(Path()), 0u);
    EXPECT_EQ(FindRendezvous(Places()), std::wstring(Store()));
    // A build that the system redirects names no store and sees the file itself only.
    EXPECT_EQ(FindRendezvous({Path(), L""}), std::nullopt);
}

// The result's place is the path that was written, or empty if none was. Its error keeps the
// refusal of the file itself even when the store then took the write, so success is judged by
// place and not by error.
TEST_F(RendezvousPlacesFiles, WritesGoWhereWindowsRedirectsThem) {
    // Nothing there: the file itself is written.
    auto written = WriteRendezvous(Places(), 1);
    EXPECT_EQ(written.place, Path());
    EXPECT_EQ(written.error, 0u);
    EXPECT_EQ(ReadBytes(), " 1 \r\n");
    EXPECT_FALSE(RendezvousExists(Store()));
    ASSERT_EQ(DeleteRendezvous(Path()), 0u);

    // The file itself denied (a folder stands there): into the store, its folder made.
    ASSERT_TRUE(CreateDirectoryW(Path(), nullptr));
    written = WriteRendezvous(Places(), 2);
    EXPECT_EQ(written.place, Store());
    EXPECT_EQ(written.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(written.virtualStoreError, 0u);
    EXPECT_EQ(ReadRendezvous(Store()), 2);
    // With the folder gone the path is free again, so the next write goes to the store only
    // because a file is already there.
    ASSERT_TRUE(RemoveDirectoryW(Path()));

    // The store holds the file: it is written there, the file itself is not made.
    written = WriteRendezvous(Places(), 3);
    EXPECT_EQ(written.place, Store());
    EXPECT_EQ(ReadRendezvous(Store()), 3);
    EXPECT_FALSE(RendezvousExists(Path()));

    // Without a store the denied write stays denied.
    ASSERT_TRUE(CreateDirectoryW(Path(), nullptr));
    written = WriteRendezvous({Path(), L""}, 4);
    EXPECT_EQ(written.place, L"");
    EXPECT_EQ(written.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(written.virtualStoreError, 0u);

    // Both denied: both reasons, written nowhere.
    ASSERT_EQ(DeleteRendezvous(Store()), 0u);
    // The folder at the file's own path still stands from the step before, so now both places
    // refuse the write.
    ASSERT_TRUE(CreateDirectoryW(Store(), nullptr));
    written = WriteRendezvous(Places(), 5);
    EXPECT_EQ(written.place, L"");
    EXPECT_EQ(written.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(written.virtualStoreError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(RendezvousFile, WritingWhereNoFileCanBeMadeGivesTheSystemsReason) {
    // A folder of the file's name stands in the way (the file does not "exist" then).
    ASSERT_TRUE(CreateDirectoryW(Path(), nullptr));
    EXPECT_FALSE(RendezvousExists(Path()));
    EXPECT_EQ(WriteRendezvous(65552, Path()), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_NE(GetFileAttributesW(Path()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << "the folder is left alone";
    // The fixture's TearDown deletes files only, so the test removes its folder itself.
    RemoveDirectoryW(Path());
}

}  // namespace
