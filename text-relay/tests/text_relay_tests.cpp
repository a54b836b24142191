// Fennow1 and Fennow2, started for real and driven through their windows. The same
// tests run under the code pages 936 and 1252 (the pairing only, under 1252).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/handles.h"
#include "common/testing/automation.h"
#include "common/testing/mixed.h"
#include "common/text.h"
#include "text-relay/ids.h"
#include "text-relay/rendezvous.h"

namespace {

namespace ui = automation;
using namespace text_relay;

using Entries = std::vector<std::wstring>;

struct Copy {
    ui::Process process;
    HWND form = nullptr;

    HWND Text1() const { return ui::Control(form, kText1Id); }
    HWND Text2() const { return ui::Control(form, kText2Id); }
    std::wstring Handle() const { return common::HandleText(Text1()); }
    Entries List() const { return ui::Items(ui::Control(form, kList1Id)); }

    // Sent, not posted: it returns once the click handler, with the send it makes to
    // the partner and the partner's change event, has finished.
    void Press() const {
        DWORD_PTR ignored = 0;
        EXPECT_TRUE(SendMessageTimeoutW(ui::Control(form, kCommand1Id), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG,
                                        ui::kDefaultTimeout, &ignored))
            << "the click did not finish";
    }
    void Close() {
        ui::CloseWindow(form);
        EXPECT_TRUE(process.WaitForExit());
    }
};

Copy Start(const wchar_t* exe) {
    Copy copy{ui::Process(ui::ProgramPath(exe)), nullptr};
    // The form is shown only after its load handler has run, the first send included.
    copy.form = copy.process.WaitForWindow(kFormClass, kCaption);
    return copy;
}

// The programs are of the tests' own bitness.
constexpr bool k64Bit = sizeof(void*) == 8;

// Where Windows puts the rendezvous file of a 32-bit copy of a standard user, and where a
// 64-bit copy looks for it first (Wine redirects nothing: there a 32-bit copy never looks).
const std::wstring& StorePath() {
    static const std::wstring path = UserVirtualStorePath(kRendezvousPath);
    return path;
}

// The folder VirtualStore, made as Windows makes it for a 32-bit copy's first redirected file.
void MakeStoreFolder() {
    const std::wstring folder = StorePath().substr(0, StorePath().rfind(L'\\'));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
}

bool FileThere(const wchar_t* path = kRendezvousPath) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

std::string FileBytes(const wchar_t* path = kRendezvousPath) {
    common::UniqueFile file(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return "(no file)";
    std::string bytes(256, '\0');
    DWORD read = 0;
    ReadFile(file.get(), bytes.data(), 256, &read, nullptr);
    bytes.resize(read);
    return bytes;
}

void WriteFileBytes(const std::string& bytes, const wchar_t* path = kRendezvousPath) {
    common::UniqueFile file(
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

// The display form of the handle, as the first copy writes it.
std::string FileLineOf(const Copy& copy) {
    return " " + common::ToUtf8(copy.Handle()) + " \r\n";
}

class TextRelay : public ::testing::Test {
protected:
    // The prefix lives on between runs; start every test without a rendezvous file, in
    // the root of C: or in the VirtualStore.
    void SetUp() override {
        ASSERT_FALSE(StorePath().empty()) << "no local application data folder";
        for (const wchar_t* path : {kRendezvousPath, StorePath().c_str()}) {
            DeleteFileW(path);
            ASSERT_FALSE(FileThere(path)) << common::ToUtf8(path);
        }
    }
    void TearDown() override {
        for (const wchar_t* path : {kRendezvousPath, StorePath().c_str()}) {
            DeleteFileW(path);
            RemoveDirectoryW(path);
        }
    }
};

TEST_F(TextRelay, PairingStepByStep) {
    // The run is meant for one code page (the build sets it through the locale).
    wchar_t wanted[16] = {};
    if (GetEnvironmentVariableW(L"TEXT_RELAY_CODE_PAGE", wanted, 16)) {
        ASSERT_EQ(std::to_wstring(GetACP()), wanted) << "the locale of this run is missing";
    }

    // 1. The first copy finds no file and leaves its Text1 handle in it.
    Copy first = Start(L"Fennow1.exe");
    EXPECT_EQ(ui::Text(first.Text2()), L"Text2");
    EXPECT_EQ(ui::Text(first.Text1()), L"Text1");
    EXPECT_EQ(ui::Text(ui::Control(first.form, kCommand1Id)), L"传入");
    EXPECT_EQ(first.List(), Entries{});
    EXPECT_EQ(FileBytes(), FileLineOf(first)) << "code page " << GetACP();

    // A press before anything arrived does nothing: Text1 holds one part.
    first.Press();

    // 2, 3. The second copy reads the handle and sends at once; the first lists it.
    Copy second = Start(L"Fennow2.exe");
    const std::wstring s = second.Handle(), f = first.Handle();
    EXPECT_EQ(ui::Text(first.Text1()), s + L",0,Text2");
    EXPECT_EQ(first.List(), Entries{s + L",0,Text2-Text2"});
    EXPECT_EQ(second.List(), Entries{});
    EXPECT_EQ(FileBytes(), FileLineOf(first)) << "the second copy must not rewrite the file";

    // 4, 5. The first copy's first press answers the copy named in its Text1; its
    // count is still 0, so the press before the arrival sent nothing.
    first.Press();
    EXPECT_EQ(ui::Text(second.Text1()), f + L",0,Text2");
    EXPECT_EQ(second.List(), Entries{f + L",0,Text2-Text2"});

    // 6. Further presses count on, on both sides; the third field is the whole Text2
    // but the entry shows only its part before a comma.
    struct Send {
        bool fromFirst;
        const wchar_t* text2;
        const wchar_t* fieldsAfterHandle;
        const wchar_t* entryEnd;
    };
    const Send kSends[] = {
        {false, L"abc", L",1,abc", L"-abc"},    {true, L"a,b", L",1,a,b", L"-a"},         {true, L"", L",2,", L"-"},
        {false, L"你好", L",2,你好", L"-你好"}, {true, L"Text2", L",3,Text2", L"-Text2"},
    };
    Entries firstList = first.List(), secondList = second.List();
    for (const auto& send : kSends) {
        const Copy& from = send.fromFirst ? first : second;
        const Copy& to = send.fromFirst ? second : first;
        Entries& list = send.fromFirst ? secondList : firstList;
        // Under 1252 a Chinese text cannot pass the ANSI send; only 936 tries it.
        if (GetACP() != 936 && std::wstring(send.text2) == L"你好") continue;
        ui::SetText(from.Text2(), send.text2);
        from.Press();
        const std::wstring arrived = from.Handle() + send.fieldsAfterHandle;
        EXPECT_EQ(ui::Text(to.Text1()), arrived);
        list.push_back(arrived + send.entryEnd);
        EXPECT_EQ(to.List(), list) << common::ToUtf8(arrived);
    }
    EXPECT_EQ(first.List(), firstList) << "a send changed the sender's own list";

    // 7. The first of the two to close deletes the file.
    second.Close();
    EXPECT_FALSE(FileThere());

    // A copy started now is a first copy again, and nothing reaches the old first copy.
    Copy third = Start(L"Fennow2.exe");
    EXPECT_EQ(FileBytes(), FileLineOf(third));
    EXPECT_EQ(first.List(), firstList);
    EXPECT_EQ(ui::Text(third.Text1()), L"Text1");

    // Whichever copy closes while the file is there deletes it, a first copy or not.
    first.Close();
    EXPECT_FALSE(FileThere());
    third.Close();
    EXPECT_FALSE(FileThere());
    EXPECT_EQ(third.process.ExitCode(), 0u);
}

TEST_F(TextRelay, AFirstCopyTakesItsPartnerFromText1Once) {
    Copy first = Start(L"Fennow1.exe");

    // Each text is put into Text1 (its change lists what has a third part), then the
    // button is pressed: no partner can be taken from it.
    struct Case {
        const wchar_t* text1;
        const wchar_t* entry;
    };
    const Case kCases[] = {
        {L"", nullptr},              // empty
        {L"0,5,x", L"0,5,x-x"},      // a first field of 0
        {L"abc,1,2", L"abc,1,2-2"},  // a first field that is no number
        {L" ,1", nullptr},           // a blank first field
        {L"Text1", nullptr},         // one part
    };
    Entries list;
    for (const auto& c : kCases) {
        ui::SetText(first.Text1(), c.text1);
        if (c.entry) list.push_back(c.entry);
        first.Press();
        EXPECT_EQ(ui::Text(first.Text1()), c.text1);
        EXPECT_EQ(first.List(), list) << common::ToUtf8(c.text1);
        EXPECT_EQ(first.process.FindMessageBox(), nullptr) << common::ToUtf8(c.text1);
    }

    // Every copy started while the file is there sends into the first copy, which is
    // still alone and at count 0. Its first press answers the copy whose handle then
    // stands in its Text1, the latest, and keeps that partner.
    Copy second = Start(L"Fennow2.exe");
    Copy third = Start(L"Fennow1.exe");
    list.push_back(second.Handle() + L",0,Text2-Text2");
    list.push_back(third.Handle() + L",0,Text2-Text2");
    EXPECT_EQ(first.List(), list);
    first.Press();
    second.Press();  // second still writes into the first copy's Text1
    list.push_back(second.Handle() + L",1,Text2-Text2");
    first.Press();
    EXPECT_EQ(first.List(), list);
    EXPECT_EQ(second.List(), Entries{});
    EXPECT_EQ(third.List(), (Entries{first.Handle() + L",0,Text2-Text2", first.Handle() + L",1,Text2-Text2"}));

    // Typing into Text1 lists every change once the text has two commas, and sends nothing.
    ui::SetText(first.Text1(), L"");
    ui::TypeText(first.Text1(), L"1,2,xy");
    for (const wchar_t* typed : {L"1,2,-", L"1,2,x-x", L"1,2,xy-xy"}) list.push_back(typed);
    ui::WaitUntil([&] { return first.List().size() >= list.size(); }, "the typed changes to be listed");
    EXPECT_EQ(first.List(), list);
    EXPECT_EQ(third.List().size(), 2u) << "typing sent something";

    third.Close();
    second.Close();
    first.Close();
}

TEST_F(TextRelay, ACopyThatCannotPairStaysQuiet) {
    // A foreign text box: a copy must never write into a window that is not a Fennow Text1.
    common::UniqueWindow foreign(CreateWindowExW(0, L"EDIT", L"foreign", WS_OVERLAPPED, 0, 0, 100, 30, nullptr, nullptr,
                                                 GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(foreign);
    struct Case {
        const char* what;
        std::string content;
    };
    const Case kCases[] = {
        {"no number", "garbage\r\n"},
        {"an empty file", ""},
        {"a number and more", "65552,0,Text2\r\n"},
    };
    for (const auto& c : kCases) {
        WriteFileBytes(c.content);
        Copy copy = Start(L"Fennow2.exe");
        EXPECT_EQ(ui::Text(foreign.get()), L"foreign") << c.what;
        EXPECT_EQ(FileBytes(), c.content) << c.what << ": the file was rewritten";
        copy.Press();
        EXPECT_EQ(ui::Text(copy.Text1()), L"Text1") << c.what;
        EXPECT_EQ(copy.List(), Entries{}) << c.what;
        EXPECT_EQ(copy.process.FindMessageBox(), nullptr) << c.what;
        copy.Close();
        EXPECT_FALSE(FileThere()) << c.what;
    }
}

const wchar_t kTakeOverMessage[] =
    L"The file C:\\记录1982.dat named no running copy. This copy has taken its place as the first copy and waits "
    L"for a partner; nothing was sent, so nothing was lost.";

// The same message for the file the copy found elsewhere (a 64-bit copy, in the VirtualStore).
std::wstring TakeOverMessage(const std::wstring& path) {
    std::wstring text = kTakeOverMessage;
    const std::wstring root = kRendezvousPath;
    return text.replace(text.find(root), root.size(), path);
}

// Starts a copy that finds the file naming no running copy: it says that it takes over,
// and its window opens once the message is answered.
Copy StartTakingOver(const wchar_t* exe, const std::wstring& path = kRendezvousPath) {
    Copy copy{ui::Process(ui::ProgramPath(exe)), nullptr};
    HWND box = copy.process.WaitForMessageBox();
    EXPECT_NE(box, nullptr) << "no word of the take-over";
    if (!box) return copy;
    EXPECT_EQ(ui::MessageBoxText(box), TakeOverMessage(path));
    ui::PressOk(box);
    copy.form = copy.process.WaitForWindow(kFormClass, kCaption);
    return copy;
}

TEST_F(TextRelay, ACopyTakesOverAFileThatNamesNoRunningCopy) {
    // The file names a window that is no Fennow text box, or a first copy that ended
    // without closing: the next copy becomes the first copy in its place, and a copy
    // started after it pairs with it as always.
    common::UniqueWindow foreign(CreateWindowExW(0, L"EDIT", L"foreign", WS_OVERLAPPED, 0, 0, 100, 30, nullptr, nullptr,
                                                 GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(foreign);
    struct Case {
        const char* what;
        bool killFirst;
    };
    const Case kCases[] = {{"a window that is no Fennow text box", false}, {"a first copy that was killed", true}};
    for (const auto& c : kCases) {
        if (c.killFirst) {
            Copy gone = Start(L"Fennow1.exe");
            const std::string line = FileLineOf(gone);
            gone.process.Kill();
            EXPECT_EQ(FileBytes(), line) << c.what;
        } else {
            WriteFileBytes(" " + common::ToUtf8(common::HandleText(foreign.get())) + " \r\n");
        }
        Copy taking = StartTakingOver(L"Fennow2.exe");
        ASSERT_NE(taking.form, nullptr) << c.what;
        EXPECT_EQ(FileBytes(), FileLineOf(taking)) << c.what;
        EXPECT_EQ(ui::Text(foreign.get()), L"foreign") << c.what;
        taking.Press();  // alone, as any first copy: nothing to answer yet
        EXPECT_EQ(ui::Text(foreign.get()), L"foreign") << c.what;

        Copy later = Start(L"Fennow1.exe");
        EXPECT_EQ(later.process.FindMessageBox(), nullptr) << c.what;
        EXPECT_EQ(taking.List(), Entries{later.Handle() + L",0,Text2-Text2"}) << c.what;
        taking.Press();
        EXPECT_EQ(later.List(), Entries{taking.Handle() + L",0,Text2-Text2"}) << c.what;
        later.Close();
        taking.Close();
        EXPECT_FALSE(FileThere()) << c.what;
    }
}

TEST_F(TextRelay, AFileThatCannotBeDeletedIsReportedAtClose) {
    Copy first = Start(L"Fennow1.exe");
    ASSERT_TRUE(FileThere());
    {
        // Held open without delete sharing, as another program might hold it.
        common::UniqueFile held(CreateFileW(kRendezvousPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        ui::CloseWindow(first.form);
        HWND box = first.process.WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(ui::MessageBoxText(box).rfind(L"The file C:\\记录1982.dat could not be deleted: ", 0), 0u)
            << common::ToUtf8(ui::MessageBoxText(box));
        ui::PressOk(box);
        EXPECT_TRUE(first.process.WaitForExit());
    }
    EXPECT_TRUE(FileThere());
}

// A copy given a text of a million characters lays it out and draws it before it takes
// anything else: a second or two with a core to itself, many times that while every core
// is shared by other test programs (nearly 20 s seen). Waits for that within a stated
// bound: until the copy answers and none of its windows is left to draw.
constexpr DWORD kHugeTextDrawn = 90000;
void WaitUntilDrawn(const Copy& copy, const char* when) {
    EXPECT_TRUE(ui::Answers(copy.form, kHugeTextDrawn)) << when;
    std::vector<HWND> windows = ui::Children(copy.form);
    windows.push_back(copy.form);
    ui::WaitUntil(
        [&] {
            return std::none_of(windows.begin(), windows.end(),
                                [](HWND w) { return GetUpdateRect(w, nullptr, FALSE) != FALSE; });
        },
        std::string("the copy to draw what it shows, ") + when, kHugeTextDrawn);
}

// The copy's window answers: it handles its messages.
void ExpectResponsive(const Copy& copy, const char* when) {
    EXPECT_TRUE(ui::Answers(copy.form)) << when;
    EXPECT_TRUE(copy.process.Running()) << when;
    EXPECT_EQ(copy.process.FindMessageBox(), nullptr) << when;
}

TEST_F(TextRelay, OversizedMessagesFromAForeignProgramLoseNothing) {
    Copy first = Start(L"Fennow1.exe");
    const std::string line = FileLineOf(first);

    // A 3 MB WM_COPYDATA is nothing a Fennow takes; a WM_SETTEXT into Text1 is shown
    // whole, 2 M characters as 1 M. None has two commas: no entry.
    struct Case {
        const char* what;
        std::wstring command;
        size_t shown;        // the characters Text1 then holds; 0: what it held before
        bool wineHandsOver;  // false where Wine never hands the message over
    };
    const Case kCases[] = {
        {"3 MB WM_COPYDATA", L"copydata " + ui::HandleArgument(first.form) + L" 3145728", 0, true},
        {"2 M characters", L"settext " + ui::HandleArgument(first.Text1()) + L" 2097152", 2097152, false},
        {"1 M characters", L"settext " + ui::HandleArgument(first.Text1()) + L" 1000000", 1000000, true},
    };
    for (const auto& c : kCases) {
        const std::wstring before = ui::Text(first.Text1());
        ui::Attack(c.command);
        WaitUntilDrawn(first, c.what);
        ExpectResponsive(first, c.what);
        const std::wstring now = ui::Text(first.Text1());
        const std::wstring shown = c.shown ? std::wstring(c.shown, L'x') : before;
        // Wine: a message of about 2.5 MB or more is never handed over (the sender waits
        // in vain), so Text1 keeps what it held.
        const std::wstring expected = ui::WindowsOrWine(shown, c.wineHandsOver ? shown : before);
        EXPECT_EQ(now.size(), expected.size()) << c.what;
        EXPECT_TRUE(now == expected) << c.what << ": Text1 holds " << now.size() << " characters";
        EXPECT_EQ(first.List(), Entries{}) << c.what;
        EXPECT_EQ(FileBytes(), line) << c.what;
    }
    EXPECT_EQ(ui::Text(first.Text1()), std::wstring(1000000, L'x')) << "the 1 M characters are shown whole";

    // A later copy still pairs with the attacked one, and is attacked in its turn.
    Copy second = Start(L"Fennow2.exe");
    const std::wstring s = second.Handle(), f = first.Handle();
    EXPECT_EQ(first.List(), Entries{s + L",0,Text2-Text2"});
    ui::Attack(L"copydata " + ui::HandleArgument(second.form) + L" 3145728");
    ui::Attack(L"settext " + ui::HandleArgument(second.Text1()) + L" 2097152");
    WaitUntilDrawn(second, "the second copy after the attacks");
    ExpectResponsive(second, "the second copy after the attacks");
    first.Press();
    EXPECT_EQ(second.List(), Entries{f + L",0,Text2-Text2"});
    second.Press();
    EXPECT_EQ(first.List(), (Entries{s + L",0,Text2-Text2", s + L",1,Text2-Text2"}));

    // Both unload as usual: the first to close deletes the file, and a new copy is a first copy.
    first.Close();
    EXPECT_EQ(first.process.ExitCode(), 0u);
    EXPECT_FALSE(FileThere());
    Copy third = Start(L"Fennow1.exe");
    EXPECT_EQ(FileBytes(), FileLineOf(third));
    second.Close();
    third.Close();
    EXPECT_FALSE(FileThere());
}

// A copy that cannot write the rendezvous file says so, naming the file and the reason,
// and then waits as a first copy that nobody can find.
TEST_F(TextRelay, ACopyThatCannotWriteTheFileSaysSoAndWaitsAlone) {
    // A folder of the file's name makes the place unwritable (Wine honours no access
    // rights on the root of C:). A 64-bit copy denied the root writes where Windows puts a
    // 32-bit copy's file, so for it that place is made unwritable too.
    const std::vector<std::wstring> places =
        k64Bit ? std::vector<std::wstring>{kRendezvousPath, StorePath()} : std::vector<std::wstring>{kRendezvousPath};
    MakeStoreFolder();
    for (const auto& place : places) ASSERT_TRUE(CreateDirectoryW(place.c_str(), nullptr)) << common::ToUtf8(place);
    std::vector<Copy> copies;
    for (const wchar_t* exe : {L"Fennow1.exe", L"Fennow2.exe"}) {
        Copy copy{ui::Process(ui::ProgramPath(exe)), nullptr};
        HWND box = copy.process.WaitForMessageBox();
        ASSERT_NE(box, nullptr) << common::ToUtf8(exe);
        const std::wstring text = ui::MessageBoxText(box);
        const std::wstring head = L"The file C:\\记录1982.dat could not be written: ";
        const std::wstring tail =
            L"This copy stays open as a first copy, but no other copy can find it: "
            L"a copy started later becomes a first copy too, and the two never pair.";
        EXPECT_EQ(text.rfind(head, 0), 0u) << common::ToUtf8(text);
        EXPECT_GT(text.size(), head.size() + tail.size() + 2) << "no reason given: " << common::ToUtf8(text);
        EXPECT_NE(text.find(L"\n\n" + tail), std::wstring::npos) << common::ToUtf8(text);
        // A 64-bit copy says where else it tried, and why there; a 32-bit copy names only the
        // root, where its writes go on Windows, redirected or not.
        const std::wstring store =
            L"\n\nWindows puts the file of a 32-bit copy that may not write there into " + StorePath() +
            L" and reads it there. A 64-bit copy is not redirected, so this copy tried that file itself, where copies "
            L"of both kinds meet; it could not be written either: ";
        const size_t storeAt = text.find(store);
        EXPECT_EQ(storeAt != std::wstring::npos, k64Bit) << common::ToUtf8(text);
        if (k64Bit) {
            EXPECT_LT(storeAt, text.find(L"\n\n" + tail)) << common::ToUtf8(text);
            EXPECT_GT(text.find(L"\n\n" + tail), storeAt + store.size()) << "no reason given for the store";
        } else {
            EXPECT_EQ(text.find(L"VirtualStore"), std::wstring::npos) << common::ToUtf8(text);
        }
        ui::PressOk(box);
        copy.form = copy.process.WaitForWindow(kFormClass, kCaption);
        ASSERT_NE(copy.form, nullptr);
        ExpectResponsive(copy, common::ToUtf8(exe).c_str());
        copies.push_back(std::move(copy));
    }
    // Neither found the other: pressing sends nothing, nothing arrives.
    for (const Copy& copy : copies) copy.Press();
    for (const Copy& copy : copies) {
        EXPECT_EQ(ui::Text(copy.Text1()), L"Text1");
        EXPECT_EQ(copy.List(), Entries{});
    }
    for (Copy& copy : copies) copy.Close();
    for (const auto& place : places) {
        EXPECT_NE(GetFileAttributesW(place.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << "the folder was touched";
        ASSERT_TRUE(RemoveDirectoryW(place.c_str())) << common::ToUtf8(place);
    }

    // Where the file can be written again, a copy shows nothing and waits to be found.
    Copy first = Start(L"Fennow1.exe");
    EXPECT_EQ(first.process.FindMessageBox(), nullptr);
    EXPECT_EQ(FileBytes(), FileLineOf(first));
    first.Close();
}

// --- 32 and 64 bits --------------------------------------------------------------
// On Windows a 32-bit copy of a standard user, denied the root of C:, has its file put
// into the user's VirtualStore and reads and deletes it there, while a 64-bit program is
// never redirected. A 64-bit copy therefore looks in the VirtualStore first, then in the
// root, and deletes the file it found there. Wine redirects nothing, so a 32-bit copy
// under Wine sees the root only.

TEST_F(TextRelay, ACopyFindsTheFileWhereWindowsPutsA32BitCopysFile) {
    // The first copy's file is moved where Windows would have put it for a 32-bit copy;
    // its handle serves either bitness (window handles are valid in both). Beside it, the
    // root may hold a file of its own, which a 32-bit copy on Windows does not see then.
    struct Case {
        const char* what;
        const char* rootContent;  // nullptr: no file in the root
    };
    const Case kCases[] = {{"the VirtualStore's file alone", nullptr},
                           {"the VirtualStore's file and another in the root", "garbage\r\n"}};
    for (const auto& c : kCases) {
        Copy first = Start(L"Fennow1.exe");
        const std::string line = FileLineOf(first);
        MakeStoreFolder();
        ASSERT_TRUE(MoveFileW(kRendezvousPath, StorePath().c_str())) << c.what;
        if (c.rootContent) WriteFileBytes(c.rootContent);

        // Wine: a 32-bit copy is not redirected and reads the root only: it pairs with nothing.
        const bool sees = ui::WindowsOrWine(true, k64Bit);
        Copy second = Start(L"Fennow2.exe");
        EXPECT_EQ(second.process.FindMessageBox(), nullptr) << c.what;
        EXPECT_EQ(FileBytes(StorePath().c_str()), line) << c.what << ": the store's file was rewritten";
        EXPECT_EQ(first.List(), sees ? Entries{second.Handle() + L",0,Text2-Text2"} : Entries{}) << c.what;
        first.Press();
        EXPECT_EQ(second.List(), sees ? Entries{first.Handle() + L",0,Text2-Text2"} : Entries{}) << c.what;

        // The copy that closes first deletes the file it found, the store's; a file in the
        // root stays. Wine: a 32-bit copy became a first copy itself and deletes the root's
        // file, its own or the other; the store's file stays.
        second.Close();
        EXPECT_EQ(FileThere(StorePath().c_str()), !sees) << c.what;
        EXPECT_EQ(FileThere(), c.rootContent && sees) << c.what;
        if (c.rootContent && sees) {
            EXPECT_EQ(FileBytes(), c.rootContent) << c.what;
        }
        first.Close();
        EXPECT_EQ(FileThere(StorePath().c_str()), !sees) << c.what;
        DeleteFileW(StorePath().c_str());
        DeleteFileW(kRendezvousPath);
    }
}

TEST_F(TextRelay, ACopyTakesOverAStaleFileWhereWindowsPutsA32BitCopysFile) {
    // A first copy that ended without closing left its file in the VirtualStore.
    {
        Copy gone = Start(L"Fennow1.exe");
        gone.process.Kill();
    }
    MakeStoreFolder();
    ASSERT_TRUE(MoveFileW(kRendezvousPath, StorePath().c_str()));
    const std::string stale = FileBytes(StorePath().c_str());

    // On Windows either copy finds it and takes its place there; a 32-bit copy's message
    // names the root, where it believes the file to be, a 64-bit copy's the file it read.
    // Wine: a 32-bit copy sees no file and is a first copy in the root, without a word.
    const bool sees = ui::WindowsOrWine(true, k64Bit);
    Copy taking;
    if (sees) {
        taking = StartTakingOver(L"Fennow2.exe", k64Bit ? StorePath() : kRendezvousPath);
    } else {
        taking = Start(L"Fennow2.exe");
        EXPECT_EQ(taking.process.FindMessageBox(), nullptr);
    }
    ASSERT_NE(taking.form, nullptr);
    EXPECT_EQ(FileBytes(StorePath().c_str()), sees ? FileLineOf(taking) : stale);
    EXPECT_EQ(FileThere(), !sees) << "a copy that took over the store's file wrote the root";

    // A copy started now pairs with it, and the first to close deletes the store's file.
    Copy later = Start(L"Fennow1.exe");
    EXPECT_EQ(taking.List(), Entries{later.Handle() + L",0,Text2-Text2"});
    later.Close();
    EXPECT_EQ(FileThere(StorePath().c_str()), !sees);
    EXPECT_FALSE(FileThere());
    taking.Close();
}

TEST_F(TextRelay, A64BitCopyDeniedTheRootWritesWhereA32BitCopyReadsIt) {
    if (!k64Bit) GTEST_SKIP() << "a 32-bit copy is redirected by Windows itself (or, under Wine, says it cannot write)";
    // The root is denied (a folder of the file's name; Wine honours no access rights on the
    // root of C:), as it is to a standard user on Windows. The 64-bit copy writes where
    // Windows puts a 32-bit copy's file and where a 32-bit copy reads it, and says nothing:
    // copies of both kinds meet there, as 32-bit copies meet without a word.
    ASSERT_TRUE(CreateDirectoryW(kRendezvousPath, nullptr));
    Copy first = Start(L"Fennow1.exe");
    EXPECT_EQ(first.process.FindMessageBox(), nullptr);
    EXPECT_EQ(FileBytes(StorePath().c_str()), FileLineOf(first));

    Copy second = Start(L"Fennow2.exe");
    EXPECT_EQ(first.List(), Entries{second.Handle() + L",0,Text2-Text2"});
    first.Press();
    EXPECT_EQ(second.List(), Entries{first.Handle() + L",0,Text2-Text2"});

    // The first to close deletes the file it used; the folder in the root is left alone.
    first.Close();
    EXPECT_FALSE(FileThere(StorePath().c_str()));
    second.Close();
    EXPECT_NE(GetFileAttributesW(kRendezvousPath) & FILE_ATTRIBUTE_DIRECTORY, 0u) << "the folder was touched";
}

// On Windows a standard user may not create files in the root of C:; a program whose
// manifest declares no execution level gets its writes redirected to the user's
// VirtualStore, so both builds must leave it out (and keep the rest of the manifest).
TEST(FennowManifest, DeclaresNoExecutionLevel) {
    for (const wchar_t* exe : {L"Fennow1.exe", L"Fennow2.exe"}) {
        HMODULE module = LoadLibraryExW(ui::ProgramPath(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << common::ToUtf8(exe);
        HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
        ASSERT_NE(resource, nullptr) << common::ToUtf8(exe);
        const char* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
        const std::string manifest(data, SizeofResource(module, resource));
        FreeLibrary(module);
        EXPECT_EQ(manifest.find("requestedExecutionLevel"), std::string::npos) << manifest;
        EXPECT_EQ(manifest.find("trustInfo"), std::string::npos) << manifest;
        EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos) << manifest;
    }
}

// A text of a million characters in the relay's form, put into Text1 by a foreign
// program, is shown and listed whole; the copy goes on answering.
TEST_F(TextRelay, AHugeTextInTheRelaysFormIsListedWhole) {
    Copy first = Start(L"Fennow1.exe");
    const std::wstring third(1000000, L'x');
    // The copy lays the text out twice (the box, and the entry it lists) before the message
    // returns: an ordinary reading's 5 s are not enough on a loaded machine.
    const std::wstring text = L"1,2," + third;
    DWORD_PTR ignored = 0;
    EXPECT_TRUE(SendMessageTimeoutW(first.Text1(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL,
                                    kHugeTextDrawn, &ignored))
        << "the huge text was not taken within the bound";
    WaitUntilDrawn(first, "after the huge text");
    ExpectResponsive(first, "after the huge text");
    EXPECT_EQ(ui::Text(first.Text1()).size(), third.size() + 4);
    const Entries list = first.List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0] == L"1,2," + third + L"-" + third) << "an entry of " << list[0].size() << " characters";
    first.Close();
    EXPECT_FALSE(FileThere());
}

// A marker posted behind the clicks: once the list shows it selected, every click posted
// before it has been handled (posted messages of one thread are taken in order).
void WaitUntilPostedClicksAreHandled(const Copy& copy) {
    HWND list = ui::Control(copy.form, kList1Id);
    ASSERT_EQ(ui::Selection(list), -1);
    PostMessageW(list, LB_SETCURSEL, 0, 0);
    ui::WaitUntil([&] { return ui::Selection(list) == 0; }, "the posted clicks to be handled");
}

TEST_F(TextRelay, AFirstCopyKilledInABurstIsReplacedAndThePairTalksAgain) {
    Copy first = Start(L"Fennow1.exe");
    Copy second = Start(L"Fennow2.exe");
    first.Press();  // the pair is formed: each knows the other
    const std::wstring f = first.Handle(), s = second.Handle();
    ASSERT_EQ(second.List(), Entries{f + L",0,Text2-Text2"});
    const std::string firstLine = FileLineOf(first);

    // Both users press in a burst; the foreign program ends the first copy as a crash
    // would once the second has listed 10 of the first copy's burst.
    constexpr int kBurst = 50;
    constexpr size_t kListedAtKill = 11;
    common::UniqueHandle watching(CreateEventW(nullptr, TRUE, FALSE, L"attacker.watching"));
    ASSERT_TRUE(watching);
    ui::Process killer(ui::ProgramPath(L"attacker.exe"),
                       L"kill-when-listed " + ui::HandleArgument(ui::Control(second.form, kList1Id)) + L" " +
                           std::to_wstring(kListedAtKill) + L" " + ui::HandleArgument(first.form) + L" 20000");
    ASSERT_TRUE(ui::WaitUntil([&] { return WaitForSingleObject(watching.get(), 0) == WAIT_OBJECT_0; },
                              "the foreign program to watch"));
    for (int i = 0; i < kBurst; ++i) {
        ui::Click(ui::Control(first.form, kCommand1Id));
        ui::Click(ui::Control(second.form, kCommand1Id));
    }
    EXPECT_TRUE(killer.WaitForExit(30000));
    ASSERT_TRUE(first.process.WaitForExit());
    EXPECT_EQ(first.process.ExitCode(), 1u) << "the first copy was not ended by the foreign program";
    WaitUntilPostedClicksAreHandled(second);

    // The second copy shows only what truly arrived: the first copy's messages up to its
    // end, in order; its presses after that went nowhere, and it says nothing.
    const Entries listed = second.List();
    EXPECT_GE(listed.size(), kListedAtKill);
    EXPECT_LT(listed.size(), size_t{1 + kBurst}) << "the kill came only after the burst";
    for (size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i], f + L"," + std::to_wstring(i) + L",Text2-Text2") << "entry " << i;
    ExpectResponsive(second, "after its partner ended");
    EXPECT_EQ(FileBytes(), firstLine) << "the file no longer names the copy that ended";

    // A new copy takes the place of the first copy; nothing reaches the second copy yet.
    Copy renewed = StartTakingOver(L"Fennow1.exe");
    ASSERT_NE(renewed.form, nullptr);
    const std::wstring r = renewed.Handle();
    EXPECT_EQ(FileBytes(), FileLineOf(renewed));
    EXPECT_EQ(renewed.List(), Entries{});
    EXPECT_EQ(second.List(), listed);

    // 10 of 10 texts arrive each way. The second copy finds its partner gone and the new
    // one in the file; its count goes on from its first message and the burst.
    constexpr int kTexts = 10;
    Entries renewedList;
    for (int i = 0; i < kTexts; ++i) {
        const std::wstring text = L"again " + std::to_wstring(i);
        ui::SetText(second.Text2(), text);
        second.Press();
        renewedList.push_back(s + L"," + std::to_wstring(1 + kBurst + i) + L"," + text + L"-" + text);
    }
    EXPECT_EQ(renewed.List(), renewedList);
    Entries secondList = listed;
    for (int i = 0; i < kTexts; ++i) {
        const std::wstring text = L"back " + std::to_wstring(i);
        ui::SetText(renewed.Text2(), text);
        renewed.Press();
        secondList.push_back(r + L"," + std::to_wstring(i) + L"," + text + L"-" + text);
    }
    EXPECT_EQ(second.List(), secondList);
    EXPECT_EQ(renewed.List(), renewedList) << "a send changed the sender's own list";

    second.Close();
    EXPECT_FALSE(FileThere());
    renewed.Close();
    EXPECT_EQ(renewed.process.ExitCode(), 0u);
}

TEST_F(TextRelay, AFirstCopyWhosePartnerWasKilledAnswersTheNextCopy) {
    Copy first = Start(L"Fennow1.exe");
    Copy second = Start(L"Fennow2.exe");
    first.Press();
    ASSERT_EQ(second.List().size(), 1u);
    second.process.Kill();

    // The file still names the first copy, which runs: the next copy pairs with it at
    // once, and the first copy's press answers that copy instead of the one that ended.
    Copy next = Start(L"Fennow2.exe");
    EXPECT_EQ(next.process.FindMessageBox(), nullptr);
    EXPECT_EQ(ui::Text(first.Text1()), next.Handle() + L",0,Text2");
    first.Press();
    EXPECT_EQ(next.List(), Entries{first.Handle() + L",1,Text2-Text2"});
    next.Press();
    EXPECT_EQ(ui::Text(first.Text1()), next.Handle() + L",1,Text2");
    next.Close();
    first.Close();
}

// --- Keyboard alone ---------------------------------------------------------------
// A user who has only the keyboard: the keys go to whichever control has the focus, as
// the program moved it; nothing is clicked and no focus is set from outside.

using Keys = std::vector<ui::Key>;
const ui::Key kTab{VK_TAB}, kShiftTab{VK_TAB, false, true}, kEnter{VK_RETURN}, kSpace{VK_SPACE}, kEsc{VK_ESCAPE},
    kEnd{VK_END}, kShiftHome{VK_HOME, false, true}, kDown{VK_DOWN}, kHome{VK_HOME};

TEST_F(TextRelay, EverythingByKeysAlone) {
    // A first copy that ended without closing: the next copy's word that it takes over
    // closes with Esc, as any message box does.
    {
        Copy gone = Start(L"Fennow2.exe");
        gone.process.Kill();
    }
    Copy first{ui::Process(ui::ProgramPath(L"Fennow1.exe")), nullptr};
    HWND box = first.process.WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ui::MessageBoxText(box), kTakeOverMessage);
    ui::PressKeysInForm(box, {kEsc});
    first.form = first.process.WaitForWindow(kFormClass, kCaption);
    ASSERT_NE(first.form, nullptr);
    EXPECT_EQ(first.process.FindMessageBox(), nullptr);
    const auto control = [&](int id) { return ui::Control(first.form, id); };
    EXPECT_TRUE(ui::WaitUntil([&] { return ui::FocusedWindow(first.form) == control(kText2Id); },
                              "Text2 to have the focus at start"));
    // The second copy pairs with the first at once; its window is now the active one, and
    // the keys below bring the first copy's back with the focus where it was.
    Copy second = Start(L"Fennow2.exe");
    EXPECT_EQ(ui::FocusedWindow(second.form), ui::Control(second.form, kText2Id));
    const std::wstring f = first.Handle(), s = second.Handle();

    // What a screen reader reads; the button reads its caption.
    struct Named {
        int id;
        const wchar_t* name;
    };
    for (const Named& n : {Named{kText2Id, L"Text to send"}, Named{kText1Id, L"Arrived message"},
                           Named{kCommand1Id, L"传入"}, Named{kList1Id, L"Arrivals"}})
        EXPECT_EQ(ui::AccessibleName(control(n.id)), n.name) << n.id;

    // Tab walks Text2, Text1, 传入, List1 and round; Shift+Tab walks back; Esc closes nothing.
    ui::PressKeysInForm(first.form, {});
    EXPECT_EQ(ui::FocusedWindow(first.form), control(kText2Id)) << "back in the first copy";
    struct Step {
        const char* what;
        Keys keys;
        int focus;
    };
    const Step kWalk[] = {
        {"Tab", {kTab}, kText1Id},
        {"Tab", {kTab}, kCommand1Id},
        {"Tab", {kTab}, kList1Id},
        {"Tab from the last control", {kTab}, kText2Id},
        {"Shift+Tab", {kShiftTab}, kList1Id},
        {"Shift+Tab", {kShiftTab}, kCommand1Id},
        {"Esc on the button", {kEsc}, kCommand1Id},
        {"Shift+Tab", {kShiftTab}, kText1Id},
        {"Shift+Tab", {kShiftTab}, kText2Id},
        {"Esc in a text box", {kEsc}, kText2Id},
    };
    for (const auto& step : kWalk) {
        ui::PressKeysInForm(first.form, step.keys);
        EXPECT_EQ(ui::FocusedWindow(first.form), control(step.focus)) << step.what;
        EXPECT_TRUE(ui::Visible(first.form)) << step.what << ": the form closed";
    }

    // Text2 typed over; Enter there sends nothing (the design names no default button).
    const Entries arrived = first.List();
    ASSERT_EQ(arrived, Entries{s + L",0,Text2-Text2"});
    ui::PressKeysInForm(first.form, {kEnd, kShiftHome});
    ui::TypeTextInForm(first.form, L"hello");
    EXPECT_EQ(ui::Text(first.Text2()), L"hello");
    ui::PressKeysInForm(first.form, {kEnter});
    EXPECT_EQ(second.List(), Entries{});

    // Enter, then Space, on the focused button send; the first takes its partner from Text1.
    ui::PressKeysInForm(first.form, {kTab, kTab, kEnter});
    EXPECT_EQ(ui::FocusedWindow(first.form), control(kCommand1Id));
    ui::PressKeysInForm(first.form, {kSpace});
    EXPECT_EQ(second.List(), (Entries{f + L",0,hello-hello", f + L",1,hello-hello"}));

    // The list: arrows pick an entry.
    ui::PressKeysInForm(first.form, {kTab, kDown});
    EXPECT_EQ(ui::FocusedWindow(first.form), control(kList1Id));
    EXPECT_EQ(ui::Selection(control(kList1Id)), 0);

    // Text1 takes typing, and every change with two commas is listed.
    ui::PressKeysInForm(first.form, {kTab, kTab, kEnd});
    EXPECT_EQ(ui::FocusedWindow(first.form), control(kText1Id));
    ui::TypeTextInForm(first.form, L",x");
    EXPECT_EQ(ui::Text(first.Text1()), s + L",0,Text2,x");
    EXPECT_EQ(first.List(), (Entries{s + L",0,Text2-Text2", s + L",0,Text2,-Text2", s + L",0,Text2,x-Text2"}));

    // The second copy answers by keys too: from Text2 to the button and Enter.
    ui::PressKeysInForm(second.form, {kTab, kTab, kEnter});
    EXPECT_EQ(ui::FocusedWindow(second.form), ui::Control(second.form, kCommand1Id));
    EXPECT_EQ(ui::Text(first.Text1()), s + L",1,Text2");

    // Alt+F4 closes a copy; the first to close deletes the file.
    ui::PressKeysInForm(first.form, {ui::Key{VK_F4, false, false, true}});
    EXPECT_TRUE(first.process.WaitForExit());
    EXPECT_FALSE(FileThere());
    second.Close();
}

// Fennow1 and Fennow2 of different bitness: the first copy's handle text in the file and
// in the relayed texts names a window that both bitnesses hold alike.
class TextRelayMixedPair : public TextRelay, public ::testing::WithParamInterface<ui::PartnerIs> {};

TEST_P(TextRelayMixedPair, CopiesOfBothBitnessesPairAndRelayBothWays) {
    SKIP_UNLESS_MIXED_RUN();
    const ui::PairOfBuilds builds(GetParam(), L"Fennow1.exe", L"Fennow2.exe");
    Copy first = Start(L"Fennow1.exe");
    ASSERT_TRUE(first.form);
    ui::ExpectBitsOf(first.process, ui::BuildOfFirst(GetParam()));
    EXPECT_EQ(FileBytes(), FileLineOf(first));
    Copy second = Start(L"Fennow2.exe");
    ASSERT_TRUE(second.form);
    ui::ExpectBitsOf(second.process, ui::BuildOfSecond(GetParam()));
    const std::wstring s = second.Handle(), f = first.Handle();
    EXPECT_EQ(ui::Text(first.Text1()), s + L",0,Text2");
    first.Press();
    EXPECT_EQ(ui::Text(second.Text1()), f + L",0,Text2");
    ui::SetText(second.Text2(), L"abc");
    second.Press();
    EXPECT_EQ(ui::Text(first.Text1()), s + L",1,abc");
    ui::SetText(first.Text2(), L"a,b");
    first.Press();
    EXPECT_EQ(ui::Text(second.Text1()), f + L",1,a,b");
    EXPECT_EQ(second.List(), (Entries{f + L",0,Text2-Text2", f + L",1,a,b-a"}));
    second.Close();
    EXPECT_FALSE(FileThere());
    first.Close();
}

INSTANTIATE_MIXED_PAIR(TextRelayMixedPair);

}  // namespace
