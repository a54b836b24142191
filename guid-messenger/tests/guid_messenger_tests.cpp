// korvel_54 started for real, several copies at once, driven and read through their
// windows. The test itself also plays a foreign process that posts crafted notices.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <set>

#include "common/handles.h"
#include "common/testing/mixed.h"
#include "common/testing/remote_records.h"
#include "common/text.h"
#include "guid-messenger/friends.h"
#include "guid-messenger/records.h"
#include "guid-messenger/tests/copies.h"

namespace {

namespace ui = automation;
using namespace guid_messenger;
using namespace guid_messenger::testing;

constexpr wchar_t kNoSender[] = L"The sender is no longer existing.";

bool IsGuidText(const std::wstring& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != L'-' : !(std::iswdigit(text[i]) || (text[i] >= L'A' && text[i] <= L'F'))) return false;
    }
    return true;
}

// "[hh:mm:ss] text." with any time of day.
bool IsArrival(const std::wstring& entry, const std::wstring& text) {
    const std::wstring tail = L"] " + text + L".";
    if (entry.size() != 9 + tail.size() || entry[0] != L'[' || entry[3] != L':' || entry[6] != L':') return false;
    for (int i : {1, 2, 4, 5, 7, 8})
        if (!std::iswdigit(entry[i])) return false;
    return entry.compare(9, tail.size(), tail) == 0;
}

std::set<std::wstring> AsSet(const std::vector<std::wstring>& items) {
    return {items.begin(), items.end()};
}

// Memory of another process: allocated, written, read and queried from here.
class Remote {
public:
    explicit Remote(DWORD processId)
        : process_(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ | PROCESS_QUERY_INFORMATION,
                               FALSE, processId)) {}
    HANDLE get() const { return process_.get(); }

    LPARAM Alloc(std::size_t size, DWORD protect = PAGE_READWRITE, DWORD type = MEM_COMMIT) {
        return reinterpret_cast<LPARAM>(VirtualAllocEx(process_.get(), nullptr, size, type, protect));
    }
    void Write(LPARAM address, const Bytes& bytes) {
        WriteProcessMemory(process_.get(), reinterpret_cast<void*>(address), bytes.data(), bytes.size(), nullptr);
    }
    // What a sender does: the record into a new block, then the notice with its address.
    LPARAM Deliver(HWND window, UINT notice, WPARAM wParam, const Bytes& record) {
        const LPARAM block = Alloc(record.size());
        Write(block, record);
        PostMessageW(window, notice, wParam, block);
        return block;
    }
    DWORD State(LPARAM address) const {
        MEMORY_BASIC_INFORMATION info{};
        if (!VirtualQueryEx(process_.get(), reinterpret_cast<void*>(address), &info, sizeof info)) return 0;
        return info.State;
    }
    bool Free(LPARAM address) const { return State(address) == MEM_FREE; }
    // Bases of every committed private allocation of the process.
    std::vector<LPARAM> PrivateAllocations() const {
        std::set<LPARAM> bases;
        for (const MEMORY_BASIC_INFORMATION& info : ui::MemoryRegions(process_.get()))
            if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE)
                bases.insert(reinterpret_cast<LPARAM>(info.AllocationBase));
        return {bases.begin(), bases.end()};
    }

    // The tooltip a control of the copy shows, read with the tooltip's own message and
    // a buffer inside the copy (the message carries a pointer, valid there only), the
    // tool's record laid out as the copy's bitness has it.
    std::wstring Tooltip(const Copy& copy, HWND tool) {
        HWND tooltip = nullptr;
        for (HWND w : ui::TopWindows(copy.process.Id(), false))
            if (ui::ClassName(w) == TOOLTIPS_CLASSW) tooltip = w;
        if (!tooltip) return L"";
        constexpr std::size_t kTextAt = 512, kChars = 512;
        const LPARAM remote = Alloc(kTextAt + kChars * 2);
        const auto info = ui::remote::ToolInfoText(ui::ProcessBits(process_.get()), copy.form, tool,
                                                   static_cast<ULONG_PTR>(remote) + kTextAt);
        Write(remote, Bytes(info.begin(), info.end()));
        SendMessageTimeoutW(tooltip, TTM_GETTEXTW, kChars, remote, SMTO_NORMAL, 5000, nullptr);
        std::wstring text(kChars, L'\0');
        ReadProcessMemory(process_.get(), reinterpret_cast<void*>(remote + kTextAt), text.data(), kChars * 2, nullptr);
        VirtualFreeEx(process_.get(), reinterpret_cast<void*>(remote), 0, MEM_RELEASE);
        text.resize(text.find(L'\0'));
        return text;
    }

private:
    common::UniqueHandle process_;
};

// Clicks an entry of lstArrival (-1: none) and waits for the tooltip it sets.
void ExpectSenderTip(Copy& copy, int entry, const std::wstring& expected) {
    ui::Select(copy.Control(kLstArrival), entry);
    ui::WaitUntil([&] { return Remote(copy.process.Id()).Tooltip(copy, copy.Control(kLstArrival)) == expected; },
                  "the tooltip \"" + common::ToUtf8(expected) + "\"");
}

// Enter that must do nothing: a character typed after it shows once Enter was handled.
void PressEnterInVain(Copy& copy, const std::wstring& text) {
    HWND txtMessage = copy.Control(kTxtMessage);
    ui::SetText(txtMessage, L"");
    ui::TypeText(txtMessage, text);
    ui::PressEnter(txtMessage);
    ui::TypeText(txtMessage, L"!");
    ui::WaitUntil([&] { return ui::Text(txtMessage) == text + L"!"; }, "Enter to leave the text alone");
}

void WaitForArrivals(const Copy& copy, std::size_t count) {
    ui::WaitUntil([&] { return copy.Arrivals().size() == count; }, "arrivals: " + std::to_string(count));
}

void WaitForFriends(const Copy& copy, std::size_t count) {
    ui::WaitUntil([&] { return copy.Friends().size() == count; }, "friends: " + std::to_string(count));
}

// A window of ours that counts the notices it receives. It counts them as they are
// dispatched, since every wait of the test handles this thread's messages.
LRESULT CALLBACK CountNotices(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_FRIEND_HELLO && message <= WM_FRIEND_BYE)
        SetWindowLongPtrW(window, GWLP_USERDATA, GetWindowLongPtrW(window, GWLP_USERDATA) + 1);
    return DefWindowProcW(window, message, wParam, lParam);
}

struct Decoy {
    common::UniqueWindow window;
    int Notices() const {
        MSG msg;
        while (PeekMessageW(&msg, window.get(), 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        return static_cast<int>(GetWindowLongPtrW(window.get(), GWLP_USERDATA));
    }
};

Decoy MakeDecoy(const wchar_t* className, const wchar_t* caption) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CountNotices;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    RegisterClassExW(&wc);
    return {common::UniqueWindow(
        CreateWindowExW(0, className, caption, 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr))};
}

// Whether the form's caption is drawn as an active window's: the colour of the title
// bar beside its text, read off the screen as the user sees it.
bool CaptionLooksActive(HWND form) {
    const RECT r = ui::WindowRectOf(form);
    const int x = (r.left + r.right) / 2;
    const int y = r.top + GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
    const common::WindowDc screen(nullptr);
    const COLORREF pixel = GetPixel(screen.get(), x, y);
    auto distance = [pixel](int colour) {
        const COLORREF c = GetSysColor(colour);
        return std::abs(GetRValue(c) - GetRValue(pixel)) + std::abs(GetGValue(c) - GetGValue(pixel)) +
               std::abs(GetBValue(c) - GetBValue(pixel));
    };
    return distance(COLOR_ACTIVECAPTION) < distance(COLOR_INACTIVECAPTION);
}

TEST(GuidMessenger, OneCopyIsItsOwnOnlyFriendAndWritesToItself) {
    Decoy otherClass = MakeDecoy(L"NotMessage", kMessageCaption);
    Decoy otherCaption = MakeDecoy(kMessageClass, L"Korvel 54 Other Window");
    ASSERT_TRUE(otherClass.window && otherCaption.window);

    Copy a = StartCopy();
    ASSERT_TRUE(a.form);
    const LONG style = GetWindowLongW(a.form, GWL_STYLE);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME) << "the border is fixed";
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_EQ(ui::Text(a.Control(kFrmGUID)), L"My GUID");
    EXPECT_EQ(ui::Text(a.Control(kFraFriends)), L"My Friends");
    EXPECT_EQ(ui::Text(a.Control(kLblMessage)), L"Enter the message you're gonna send:");
    EXPECT_EQ(ui::Text(a.Control(kFraArrival)), L"Messages Arrival");
    EXPECT_TRUE(GetWindowLongW(a.Control(kTxtGUID), GWL_STYLE) & ES_READONLY);

    HWND messageWindow = a.MessageWindow();
    ASSERT_TRUE(messageWindow) << "no hidden top-level window of class Message with the caption";
    EXPECT_FALSE(IsWindowVisible(messageWindow));
    EXPECT_EQ(GetAncestor(messageWindow, GA_PARENT), GetDesktopWindow());

    const std::wstring guid = a.Guid();
    EXPECT_TRUE(IsGuidText(guid)) << common::ToUtf8(guid);
    EXPECT_EQ(a.Friends(), std::vector<std::wstring>{guid});
    EXPECT_EQ(ui::Selection(a.Control(kLstFriends)), 0);
    EXPECT_EQ(otherClass.Notices(), 0) << "a window of another class was greeted";
    EXPECT_EQ(otherCaption.Notices(), 0) << "a window with another caption was greeted";

    HWND txtMessage = a.Control(kTxtMessage);
    ui::PressEnter(txtMessage);  // empty: nothing is sent
    ui::TypeText(txtMessage, L"to myself");
    ui::PressEnter(txtMessage);
    WaitForArrivals(a, 1);
    ui::SetText(txtMessage, L"with shift");
    ui::PressEnter(txtMessage, false, true);
    ui::SetText(txtMessage, L"with ctrl");
    ui::PressEnter(txtMessage, true, false);
    ui::SetText(txtMessage, L"with alt");
    ui::PressKeys(txtMessage, {ui::Key{VK_RETURN, false, false, true}});
    WaitForArrivals(a, 4);
    ASSERT_EQ(a.Arrivals().size(), 4u) << ::testing::PrintToString(a.Arrivals());
    EXPECT_TRUE(IsArrival(a.Arrivals()[0], L"to myself")) << ::testing::PrintToString(a.Arrivals());
    EXPECT_TRUE(IsArrival(a.Arrivals()[1], L"with shift")) << ::testing::PrintToString(a.Arrivals());
    EXPECT_TRUE(IsArrival(a.Arrivals()[2], L"with ctrl")) << ::testing::PrintToString(a.Arrivals());
    EXPECT_TRUE(IsArrival(a.Arrivals()[3], L"with alt")) << ::testing::PrintToString(a.Arrivals());
    EXPECT_EQ(ui::ItemData(a.Control(kLstArrival), 0), common::HandleValue(messageWindow));
    EXPECT_EQ(ui::Text(txtMessage), L"");
    ExpectSenderTip(a, 0, L"Sender: " + guid);
    ExpectSenderTip(a, -1, L"");

    // With no friend selected Enter neither sends nor clears the text.
    ui::Select(a.Control(kLstFriends), -1);
    PressEnterInVain(a, L"kept");
    SendTo(a, guid, L"sent after all");
    WaitForArrivals(a, 5);

    // Many arrivals: the list keeps its newest entry in view.
    for (int i = 0; i < 11; ++i) SendTo(a, guid, L"line " + std::to_wstring(i));
    WaitForArrivals(a, 16);
    HWND lstArrival = a.Control(kLstArrival);
    const auto top = static_cast<int>(SendMessageW(lstArrival, LB_GETTOPINDEX, 0, 0));
    const auto rowHeight = static_cast<int>(SendMessageW(lstArrival, LB_GETITEMHEIGHT, 0, 0));
    const int rows = ui::ClientRectOf(lstArrival).bottom / (rowHeight > 0 ? rowHeight : 1);
    EXPECT_GT(top, 0);
    EXPECT_GE(top + rows, 16) << "the newest entry is out of view";

    ui::CloseWindow(a.form);
    EXPECT_TRUE(a.process.WaitForExit());
    EXPECT_FALSE(a.MessageWindow());
}

TEST(GuidMessenger, AnArrivalFlashesTheWindowOnlyWhileTheUserIsElsewhere) {
    Copy a = StartCopy();
    ASSERT_TRUE(a.form);
    // Out of the way of the other program's window below.
    SetWindowPos(a.form, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    // The user types in txtMessage: a message arriving then leaves the caption alone.
    HWND txtMessage = a.Control(kTxtMessage);
    ui::TypeText(txtMessage, L"while typing");
    ui::WaitUntil([&] { return CaptionLooksActive(a.form); }, "the copy's caption to show it active");
    ui::PressEnter(txtMessage);
    WaitForArrivals(a, 1);
    EXPECT_TRUE(CaptionLooksActive(a.form)) << "the window flashed while the user typed in it";

    // The user works in another program: a message arriving inverts the caption once.
    const common::UniqueWindow elsewhere(CreateWindowExW(0, L"STATIC", L"Another program",
                                                         WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 600, 300, 200, nullptr,
                                                         nullptr, GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(elsewhere);
    SetForegroundWindow(elsewhere.get());
    ui::WaitUntil([&] { return !CaptionLooksActive(a.form); }, "the copy's caption to show it inactive");
    const std::wstring away = L"while away";
    Remote(a.process.Id()).Deliver(a.MessageWindow(), WM_FRIEND_TEXT, away.size() * 2, TextRecord(away, 1));
    WaitForArrivals(a, 2);
    ui::WaitUntil([&] { return CaptionLooksActive(a.form); }, "the window to flash");
    EXPECT_EQ(GetForegroundWindow(), elsewhere.get());

    ui::CloseWindow(a.form);
    EXPECT_TRUE(a.process.WaitForExit());
}

TEST(GuidMessenger, CraftedNoticesAreDroppedWithoutReadingOrFreeing) {
    Copy a = StartCopy();
    ASSERT_TRUE(a.form);
    const std::wstring guid = a.Guid();
    HWND target = a.MessageWindow();
    ASSERT_TRUE(target);
    Remote memory(a.process.Id());
    ASSERT_TRUE(memory.get());
    // The copy's own memory (heaps, stacks, bitmaps): once it has lain there longer
    // than a hand-over takes, the copy knows it as its own.
    const std::vector<LPARAM> own = memory.PrivateAllocations();
    ASSERT_FALSE(own.empty());
    Sleep(kHandOverMs + 1000);

    // Blocks in the copy that look almost like a record, and notices pointing at them.
    const LPARAM page = memory.Alloc(4096);
    memory.Write(page, TextRecord(std::wstring(2046, L'x'), 1));
    const LPARAM twoPages = memory.Alloc(8192);
    const LPARAM readOnly = memory.Alloc(4096, PAGE_READONLY);
    const LPARAM reserved = memory.Alloc(65536, PAGE_READWRITE, MEM_RESERVE);
    const LPARAM heapLike = memory.Alloc(65536, PAGE_READWRITE, MEM_RESERVE);
    VirtualAllocEx(memory.get(), reinterpret_cast<void*>(heapLike), 4096, MEM_COMMIT, PAGE_READWRITE);
    const LPARAM fromNobody = memory.Alloc(kIdentityRecordSize);
    const auto hwnd = reinterpret_cast<WPARAM>(target);
    struct Crafted {
        const char* name;
        UINT notice;
        WPARAM wParam;
        LPARAM lParam;
        bool isBlock;
    };
    std::vector<Crafted> cases = {
        {"hello at 0", WM_FRIEND_HELLO, hwnd, 0, false},
        {"hello at 1", WM_FRIEND_HELLO, hwnd, 1, false},
        {"hello at the program's image", WM_FRIEND_HELLO, hwnd, 0x00400000, false},
        {"hello at the top of memory", WM_FRIEND_HELLO, hwnd, static_cast<LPARAM>(0xFFFF0000u), false},
        {"hello inside a block", WM_FRIEND_HELLO, hwnd, page + 16, true},
        {"hello from a window that is no copy's", WM_FRIEND_HELLO, reinterpret_cast<WPARAM>(a.form), fromNobody, true},
        {"answer in read-only memory", WM_FRIEND_ANSWER, hwnd, readOnly, true},
        {"answer in reserved memory", WM_FRIEND_ANSWER, hwnd, reserved, true},
        {"answer at a block that goes on", WM_FRIEND_ANSWER, hwnd, heapLike, true},
        {"answer at a block larger than a record", WM_FRIEND_ANSWER, hwnd, twoPages, true},
        {"text of odd length", WM_FRIEND_TEXT, 3, page, true},
        {"text of length 0", WM_FRIEND_TEXT, 0, page, true},
        {"text of negative length", WM_FRIEND_TEXT, static_cast<WPARAM>(-4), page, true},
        {"text longer than any message", WM_FRIEND_TEXT, static_cast<WPARAM>(kMaxTextBytes + 2), page, true},
        {"text of the largest length", WM_FRIEND_TEXT, 0x7FFFFFFF, page, true},
        {"text longer than its block", WM_FRIEND_TEXT, 8192, page, true},
        {"text with an address only", WM_FRIEND_TEXT, 4, 0x00400000, false},
    };
    for (LPARAM base : own) {
        cases.push_back({"hello at the copy's own memory", WM_FRIEND_HELLO, hwnd, base, true});
        cases.push_back({"text at the copy's own memory", WM_FRIEND_TEXT, 12, base, true});
    }
    for (const auto& c : cases) PostMessageW(target, c.notice, c.wParam, c.lParam);

    // Goodbyes from someone else: one names the copy's own live window.
    SendMessageTimeoutW(target, WM_FRIEND_BYE, 0, static_cast<LPARAM>(hwnd), SMTO_NORMAL, 5000, nullptr);
    SendMessageTimeoutW(target, WM_FRIEND_BYE, 0, 12345, SMTO_NORMAL, 5000, nullptr);
    // Well-formed records are taken and their blocks released: an identity that
    // claims a known window lists nobody, a text from an unknown sender is shown.
    const LPARAM identity = memory.Deliver(target, WM_FRIEND_ANSWER, hwnd, IdentityRecord(Identity{1, 2, 3}));
    const LPARAM text = memory.Deliver(target, WM_FRIEND_TEXT, 6, TextRecord(L"odd", 12345));
    // Notices are handled in order: once this one shows, all before it were handled.
    WaitForArrivals(a, 1);

    ASSERT_TRUE(a.process.Running()) << "a crafted notice ended the copy";
    EXPECT_TRUE(IsArrival(a.Arrivals()[0], L"odd")) << ::testing::PrintToString(a.Arrivals());
    EXPECT_EQ(ui::ItemData(a.Control(kLstArrival), 0), 12345);
    EXPECT_EQ(a.Friends(), std::vector<std::wstring>{guid});
    for (const auto& c : cases) {
        if (c.isBlock) {
            EXPECT_FALSE(memory.Free(c.lParam)) << c.name << " freed memory at " << c.lParam;
        }
    }
    EXPECT_EQ(memory.State(page), static_cast<DWORD>(MEM_COMMIT));
    EXPECT_TRUE(memory.Free(identity)) << "a delivered identity block was not released";
    EXPECT_TRUE(memory.Free(text)) << "a delivered text block was not released";
    ExpectSenderTip(a, 0, kNoSender);

    // And the copy still works.
    SendTo(a, guid, L"still here");
    WaitForArrivals(a, 2);
    EXPECT_TRUE(IsArrival(a.Arrivals()[1], L"still here"));
    ui::CloseWindow(a.form);
    EXPECT_TRUE(a.process.WaitForExit());
}

TEST(GuidMessenger, CopiesListEachOtherTalkAndForgetThoseWhoLeave) {
    Copy a = StartCopy();
    Copy b = StartCopy();
    ASSERT_TRUE(a.form && b.form);
    WaitForFriends(a, 2);
    WaitForFriends(b, 2);
    EXPECT_EQ(a.Friends(), (std::vector<std::wstring>{a.Guid(), b.Guid()}));
    EXPECT_EQ(b.Friends(), (std::vector<std::wstring>{b.Guid(), a.Guid()}));

    Copy c = StartCopy();
    ASSERT_TRUE(c.form);
    for (Copy* copy : {&a, &b, &c}) WaitForFriends(*copy, 3);
    EXPECT_EQ(a.Friends(), (std::vector<std::wstring>{a.Guid(), b.Guid(), c.Guid()}));
    EXPECT_EQ(b.Friends(), (std::vector<std::wstring>{b.Guid(), a.Guid(), c.Guid()}));
    EXPECT_EQ(c.Friends().front(), c.Guid());
    EXPECT_EQ(AsSet(c.Friends()), (std::set<std::wstring>{a.Guid(), b.Guid(), c.Guid()}));

    // hello typed in A to B.
    SelectFriend(a, b.Guid());
    ui::TypeText(a.Control(kTxtMessage), L"hello");
    ui::PressEnter(a.Control(kTxtMessage));
    WaitForArrivals(b, 1);
    EXPECT_TRUE(IsArrival(b.Arrivals()[0], L"hello")) << ::testing::PrintToString(b.Arrivals());
    EXPECT_EQ(ui::ItemData(b.Control(kLstArrival), 0), common::HandleValue(a.MessageWindow()));
    EXPECT_EQ(ui::Text(a.Control(kTxtMessage)), L"");
    EXPECT_TRUE(a.Arrivals().empty());
    ExpectSenderTip(b, 0, L"Sender: " + a.Guid());

    // Long and Chinese texts arrive whole, from C to B.
    std::wstring longText;
    for (int i = 0; i < 2048; ++i) longText += static_cast<wchar_t>(L'a' + i % 26);
    const std::wstring chinese = L"你好，世界！消息从第三个副本来";
    SendTo(c, b.Guid(), longText);
    SendTo(c, b.Guid(), chinese);
    WaitForArrivals(b, 3);
    EXPECT_TRUE(IsArrival(b.Arrivals()[1], longText)) << b.Arrivals()[1].size();
    EXPECT_TRUE(IsArrival(b.Arrivals()[2], chinese)) << ::testing::PrintToString(b.Arrivals());
    EXPECT_EQ(ui::ItemData(b.Control(kLstArrival), 2), common::HandleValue(c.MessageWindow()));

    // C is selected in A when C leaves: gone from every list before it has ended.
    ui::Select(a.Control(kLstFriends), 2);
    ui::WaitUntil([&] { return ui::Selection(a.Control(kLstFriends)) == 2; }, "C to be selected in A");
    ui::CloseWindow(c.form);
    ASSERT_TRUE(c.process.WaitForExit());
    EXPECT_EQ(a.Friends(), (std::vector<std::wstring>{a.Guid(), b.Guid()}));
    EXPECT_EQ(b.Friends(), (std::vector<std::wstring>{b.Guid(), a.Guid()}));
    EXPECT_EQ(ui::Selection(a.Control(kLstFriends)), -1);
    PressEnterInVain(a, L"to nobody");
    ExpectSenderTip(b, 2, kNoSender);

    // The next copy to arrive makes A select its first friend again.
    Copy d = StartCopy();
    ASSERT_TRUE(d.form);
    WaitForFriends(a, 3);
    EXPECT_EQ(a.Friends(), (std::vector<std::wstring>{a.Guid(), b.Guid(), d.Guid()}));
    EXPECT_EQ(ui::Selection(a.Control(kLstFriends)), 0);

    // A copy that was killed said no goodbye: writing to it shows nothing and breaks nothing.
    WaitForFriends(b, 3);
    const std::wstring dGuid = d.Guid();
    d.process.Kill();
    ASSERT_TRUE(d.process.WaitForExit());
    SendTo(b, dGuid, L"lost");
    ui::WaitUntil([&] { return ui::Text(b.Control(kTxtMessage)).empty(); }, "the lost text to leave the box");
    EXPECT_FALSE(b.process.FindMessageBox());
    SendTo(b, b.Guid(), L"after the loss");
    WaitForArrivals(b, 4);
    EXPECT_TRUE(IsArrival(b.Arrivals()[3], L"after the loss"));

    // A leaves: its message in B now has no sender.
    ui::CloseWindow(a.form);
    ASSERT_TRUE(a.process.WaitForExit());
    ExpectSenderTip(b, 0, kNoSender);
    EXPECT_EQ(b.Friends(), (std::vector<std::wstring>{b.Guid(), dGuid}));
    ui::CloseWindow(b.form);
    EXPECT_TRUE(b.process.WaitForExit());
}

TEST(GuidMessenger, CopiesStartedAtTheSameMomentListEachOtherOnce) {
    ui::Process first(ui::ProgramPath(L"korvel_54.exe"));
    ui::Process second(ui::ProgramPath(L"korvel_54.exe"));
    Copy copies[2] = {{std::move(first), nullptr}, {std::move(second), nullptr}};
    for (Copy& c : copies) {
        c.form = c.process.WaitForWindow(L"", kFormCaption);
        ASSERT_TRUE(c.form);
        WaitForFriends(c, 2);
    }
    // A message to itself queues behind anything still on its way to each copy.
    for (Copy& c : copies) {
        SendTo(c, c.Guid(), L"settled");
        WaitForArrivals(c, 1);
    }
    for (Copy& c : copies) {
        const auto friends = c.Friends();
        EXPECT_EQ(friends.size(), 2u) << ::testing::PrintToString(friends);
        EXPECT_EQ(AsSet(friends), (std::set<std::wstring>{copies[0].Guid(), copies[1].Guid()}));
    }

    // Whether two real copies race is up to the system, so the test plays a third copy
    // that did: each copy gets its hello and its answer, and its hello once more.
    Decoy twin = MakeDecoy(kMessageClass, kMessageCaption);
    ASSERT_TRUE(twin.window);
    const Identity twinIdentity{0x54, 0x0A, 0x1F, 0x2E, 0x3D, 0x4C, 0x5B, 0x6A, 0x79, 0x88, 0x97, 0xA6, 0xB5, 0xC4};
    const std::wstring twinGuid = FormatGUID(twinIdentity);
    for (Copy& c : copies) {
        Remote memory(c.process.Id());
        for (UINT notice : {WM_FRIEND_HELLO, WM_FRIEND_ANSWER, WM_FRIEND_HELLO})
            memory.Deliver(c.MessageWindow(), notice, reinterpret_cast<WPARAM>(twin.window.get()),
                           IdentityRecord(twinIdentity));
        SendTo(c, c.Guid(), L"settled again");
        WaitForArrivals(c, 2);
    }
    for (Copy& c : copies) {
        const auto friends = c.Friends();
        EXPECT_EQ(friends.size(), 3u) << ::testing::PrintToString(friends);
        EXPECT_EQ(AsSet(friends), (std::set<std::wstring>{copies[0].Guid(), copies[1].Guid(), twinGuid}));
    }
    EXPECT_EQ(twin.Notices(), 2) << "each copy answers the twin's hello once";

    for (Copy& c : copies) {
        ui::CloseWindow(c.form);
        EXPECT_TRUE(c.process.WaitForExit());
    }
}

}  // namespace

namespace {

TEST(GuidMessenger, OversizedMessagesNeitherEndNorStallACopy) {
    Copy a = StartCopy();
    Copy b = StartCopy();
    ASSERT_TRUE(a.form && b.form);
    WaitForFriends(a, 2);
    WaitForFriends(b, 2);
    const std::wstring aGuid = a.Guid(), bGuid = b.Guid();

    // Under Wine a message from another process that carries about 2.5 MB or more
    // cannot be handed over at all (the attacker waits 2 s for an answer that never
    // comes); the smaller ones reach the windows.
    struct Attack {
        const char* name;
        std::wstring arguments;
    };
    const std::wstring form = ui::HandleArgument(a.form), messages = ui::HandleArgument(a.MessageWindow());
    const std::wstring message = ui::HandleArgument(a.Control(kTxtMessage)),
                       guid = ui::HandleArgument(a.Control(kTxtGUID));
    const Attack kAttacks[] = {
        {"3 MB WM_COPYDATA to the form", L"copydata " + form + L" 3145728 2000"},
        {"1 MB WM_COPYDATA to the form", L"copydata " + form + L" 1048576"},
        {"3 MB WM_COPYDATA to the message window", L"copydata " + messages + L" 3145728 2000"},
        {"2 M characters into txtMessage", L"settext " + message + L" 2097152 2000"},
        {"2 M characters into txtGUID", L"settext " + guid + L" 2097152 2000"},
    };
    for (const Attack& attack : kAttacks) {
        ui::Attack(attack.arguments);
        ASSERT_TRUE(a.process.Running()) << attack.name << " ended the copy";
        EXPECT_TRUE(ui::Answers(a.form)) << attack.name;
        EXPECT_TRUE(ui::Answers(a.MessageWindow())) << attack.name;
    }

    // Nothing is lost: messages go both ways, and the goodbye still reaches the other copy.
    ui::SetText(a.Control(kTxtMessage), L"");
    SendTo(a, bGuid, L"after the attack");
    SendTo(b, aGuid, L"to the attacked");
    WaitForArrivals(b, 1);
    WaitForArrivals(a, 1);
    EXPECT_TRUE(IsArrival(b.Arrivals()[0], L"after the attack")) << ::testing::PrintToString(b.Arrivals());
    EXPECT_TRUE(IsArrival(a.Arrivals()[0], L"to the attacked")) << ::testing::PrintToString(a.Arrivals());
    ui::CloseWindow(a.form);
    ASSERT_TRUE(a.process.WaitForExit());
    EXPECT_EQ(a.process.ExitCode(), 0u);
    EXPECT_EQ(b.Friends(), std::vector<std::wstring>{bGuid});
    ui::CloseWindow(b.form);
    EXPECT_TRUE(b.process.WaitForExit());
}

TEST(GuidMessenger, ABlockFreedWhileItIsTakenDropsTheNoticeOnly) {
    Copy a = StartCopy();
    ASSERT_TRUE(a.form);
    const std::wstring guid = a.Guid();
    // Text records of 2046 characters (4092 bytes and the sender), each freed by the
    // attacker at a random moment, sometimes between the copy's look at it and its copy,
    // and beside a second program that keeps the copy's processor busy, as other programs
    // do on a loaded machine: the copy is then often stopped in the middle of a receipt.
    constexpr int kRounds = 1000;
    ui::Process load(ui::ProgramPath(L"attacker.exe"), L"messenger-busy 60000 " + ui::HandleArgument(a.form));
    ASSERT_TRUE(load.Started());
    ui::Attack(L"messenger-vanish " + ui::HandleArgument(a.MessageWindow()) + L" " + std::to_wstring(WM_FRIEND_TEXT) +
                   L" 4092 4096 " + std::to_wstring(kRounds),
               120000);
    load.Kill();
    ASSERT_TRUE(a.process.Running()) << "a block freed during the receipt ended the copy";
    EXPECT_TRUE(ui::Answers(a.form));
    // Every arrival is a whole record; the others were dropped. The attacker never puts a
    // later block where a freed one was, so a text of any other content (under Wine the
    // read of freed pages gives zeros) is a block that vanished during its receipt.
    const std::wstring text(2046, static_cast<wchar_t>(0x7878));
    const auto arrivals = a.Arrivals();
    EXPECT_LE(arrivals.size(), static_cast<std::size_t>(kRounds));
    std::size_t whole = 0;
    for (const auto& entry : arrivals) {
        EXPECT_TRUE(IsArrival(entry, text)) << common::ToUtf8(entry.substr(0, 40));
        if (IsArrival(entry, text)) ++whole;
    }
    std::printf("the copy listed %u whole texts and %u others\n", static_cast<unsigned>(whole),
                static_cast<unsigned>(arrivals.size() - whole));
    // And the copy goes on as before.
    SendTo(a, guid, L"still here");
    WaitForArrivals(a, arrivals.size() + 1);
    const auto after = a.Arrivals();
    ASSERT_EQ(after.size(), arrivals.size() + 1);
    EXPECT_TRUE(IsArrival(after.back(), L"still here"));
    ui::CloseWindow(a.form);
    EXPECT_TRUE(a.process.WaitForExit());
}

// A text that holds a NUL keeps what follows it and its full stop.
TEST(GuidMessenger, ANulInAnArrivedTextShowsAsASymbol) {
    Copy a = StartCopy();
    ASSERT_TRUE(a.form);
    const std::wstring text(L"before\0after", 12);
    Remote(a.process.Id()).Deliver(a.MessageWindow(), WM_FRIEND_TEXT, text.size() * 2, TextRecord(text, 1));
    WaitForArrivals(a, 1);
    EXPECT_TRUE(IsArrival(a.Arrivals()[0], L"before\u2400after")) << ::testing::PrintToString(a.Arrivals());
    ui::CloseWindow(a.form);
    EXPECT_TRUE(a.process.WaitForExit());
}

}  // namespace

// --- Keyboard alone ----------------------------------------------------------------
// A user who has only the keyboard: the keys go to whichever control has the focus, as
// the program moved it; nothing is clicked and no focus is set from outside.
namespace {

using Keys = std::vector<ui::Key>;
const ui::Key kTab{VK_TAB}, kShiftTab{VK_TAB, false, true}, kEnter{VK_RETURN}, kEsc{VK_ESCAPE}, kDown{VK_DOWN};

// One step: keys, then a text typed, then where the focus must be.
struct KeyStep {
    const char* what;
    Keys keys;
    const wchar_t* typed;
    int focus;
};

void RunKeySteps(const Copy& copy, const std::vector<KeyStep>& steps) {
    for (const auto& step : steps) {
        ui::PressKeysInForm(copy.form, step.keys);
        if (step.typed) ui::TypeTextInForm(copy.form, step.typed);
        EXPECT_TRUE(ui::Visible(copy.form)) << step.what << ": the form closed";
        EXPECT_EQ(ui::FocusedWindow(copy.form), copy.Control(step.focus)) << step.what;
    }
}

TEST(GuidMessengerKeyboard, EveryControlAndActionByKeysAlone) {
    Copy a = StartCopy();
    Copy b = StartCopy();
    ASSERT_TRUE(a.form && b.form);
    WaitForFriends(a, 2);
    WaitForFriends(b, 2);
    const std::wstring aGuid = a.Guid(), bGuid = b.Guid();

    // What a screen reader reads; the visible captions stay the design's.
    struct NameCase {
        int control;
        LONG item;  // 1-based, 0 for the control itself
        std::wstring name;
    };
    const NameCase kNames[] = {
        {kTxtGUID, 0, L"My GUID"},
        {kLstFriends, 0, L"My Friends"},
        {kLstFriends, 1, aGuid + L" (this copy)"},
        {kLstFriends, 2, bGuid},
        {kTxtMessage, 0, L"Message to the selected friend"},
        {kLstArrival, 0, L"Messages Arrival"},
    };
    for (const auto& c : kNames)
        EXPECT_EQ(ui::AccessibleName(a.Control(c.control), c.item), c.name) << c.control << " item " << c.item;

    // The first friend listed is selected, which takes the focus to the message box (seen
    // once A is the active window again: B, started last, took the activation).
    ui::PressKeysInForm(a.form, {});
    EXPECT_TRUE(ui::WaitUntil([&] { return ui::FocusedWindow(a.form) == a.Control(kTxtMessage); },
                              "txtMessage to have the focus"));
    EXPECT_EQ(ui::Selection(a.Control(kLstFriends)), 0);

    // Tab and Shift+Tab walk the controls in the order the window makes them; Esc closes
    // nothing, and Enter in an empty box sends nothing. Then a message to itself.
    RunKeySteps(a, {
                       {"Tab", {kTab}, nullptr, kLstArrival},
                       {"Tab from the last control", {kTab}, nullptr, kTxtGUID},
                       {"Tab", {kTab}, nullptr, kLstFriends},
                       {"Tab", {kTab}, nullptr, kTxtMessage},
                       {"Shift+Tab", {kShiftTab}, nullptr, kLstFriends},
                       {"Shift+Tab", {kShiftTab}, nullptr, kTxtGUID},
                       {"Shift+Tab from the first control", {kShiftTab}, nullptr, kLstArrival},
                       {"Shift+Tab", {kShiftTab}, nullptr, kTxtMessage},
                       {"Esc and Enter in the empty message box", {kEsc, kEnter}, nullptr, kTxtMessage},
                       {"a message typed", {}, L"to myself", kTxtMessage},
                       {"Enter sends it", {kEnter}, nullptr, kTxtMessage},
                   });
    WaitForArrivals(a, 1);
    EXPECT_TRUE(IsArrival(a.Arrivals()[0], L"to myself")) << ::testing::PrintToString(a.Arrivals());
    EXPECT_EQ(ui::Text(a.Control(kTxtMessage)), L"");

    // Down in the friends picks the next one, and the pick takes the focus to the message box.
    RunKeySteps(a, {
                       {"Shift+Tab to the friends, Down", {kShiftTab, kDown}, nullptr, kTxtMessage},
                       {"a message to the other copy", {}, L"to B", kTxtMessage},
                       {"Enter sends it", {kEnter}, nullptr, kTxtMessage},
                   });
    EXPECT_EQ(ui::Selection(a.Control(kLstFriends)), 1);
    WaitForArrivals(b, 1);
    EXPECT_TRUE(IsArrival(b.Arrivals()[0], L"to B")) << ::testing::PrintToString(b.Arrivals());

    // Down in the arrivals picks one: its tooltip names the sender, as a screen reader does.
    RunKeySteps(a, {
                       {"Tab to the arrivals, Down", {kTab, kDown}, nullptr, kLstArrival},
                       {"Esc and Enter in the arrivals", {kEsc, kEnter}, nullptr, kLstArrival},
                       {"Tab to My GUID, Esc and Enter", {kTab, kEsc, kEnter}, nullptr, kTxtGUID},
                       {"Tab to the friends, Esc and Enter", {kTab, kEsc, kEnter}, nullptr, kLstFriends},
                   });
    EXPECT_EQ(ui::Selection(a.Control(kLstArrival)), 0);
    EXPECT_EQ(ui::Selection(a.Control(kLstFriends)), 1) << "Esc or Enter changed the pick";
    ui::WaitUntil([&] { return Remote(a.process.Id()).Tooltip(a, a.Control(kLstArrival)) == L"Sender: " + aGuid; },
                  "the tooltip to name the sender");
    EXPECT_EQ(ui::AccessibleName(a.Control(kLstArrival), 1), a.Arrivals()[0] + L" Sender: " + aGuid);
    EXPECT_EQ(a.Arrivals().size(), 1u) << "a key sent a message";
    EXPECT_EQ(b.Arrivals().size(), 1u) << "a key sent a message";

    // Alt+F4 closes the copy, which says goodbye: B's arrival from it now reads so.
    ui::PressKeysInForm(a.form, {ui::Key{VK_F4, false, false, true}});
    ASSERT_TRUE(a.process.WaitForExit());
    EXPECT_EQ(a.process.ExitCode(), 0u);
    EXPECT_EQ(b.Friends(), std::vector<std::wstring>{bGuid});
    EXPECT_EQ(ui::AccessibleName(b.Control(kLstArrival), 1), b.Arrivals()[0] + L" " + kNoSender);
    ui::CloseWindow(b.form);
    EXPECT_TRUE(b.process.WaitForExit());
}

// A 32-bit and a 64-bit copy list each other and talk: each delivers its records into a
// block of the other's memory, whose address the notice carries.
class GuidMessengerMixedPair : public ::testing::TestWithParam<ui::PartnerIs> {};

TEST_P(GuidMessengerMixedPair, CopiesOfBothBitnessesListEachOtherAndTalk) {
    SKIP_UNLESS_MIXED_RUN();
    Copy a = StartCopy(ui::BuildOfFirst(GetParam()));
    Copy b = StartCopy(ui::BuildOfSecond(GetParam()));
    ASSERT_TRUE(a.form && b.form);
    ui::ExpectBitsOf(a.process, ui::BuildOfFirst(GetParam()));
    ui::ExpectBitsOf(b.process, ui::BuildOfSecond(GetParam()));
    WaitForFriends(a, 2);
    WaitForFriends(b, 2);
    EXPECT_EQ(a.Friends(), (std::vector<std::wstring>{a.Guid(), b.Guid()}));
    EXPECT_EQ(b.Friends(), (std::vector<std::wstring>{b.Guid(), a.Guid()}));

    const std::wstring chinese = L"你好，从另一种位数来";
    SendTo(a, b.Guid(), L"hello");
    SendTo(a, b.Guid(), chinese);
    WaitForArrivals(b, 2);
    EXPECT_TRUE(IsArrival(b.Arrivals()[0], L"hello")) << ::testing::PrintToString(b.Arrivals());
    EXPECT_TRUE(IsArrival(b.Arrivals()[1], chinese)) << ::testing::PrintToString(b.Arrivals());
    EXPECT_EQ(ui::ItemData(b.Control(kLstArrival), 0), common::HandleValue(a.MessageWindow()));
    ExpectSenderTip(b, 0, L"Sender: " + a.Guid());

    SendTo(b, a.Guid(), L"and back");
    WaitForArrivals(a, 1);
    EXPECT_TRUE(IsArrival(a.Arrivals()[0], L"and back")) << ::testing::PrintToString(a.Arrivals());
    ExpectSenderTip(a, 0, L"Sender: " + b.Guid());

    ui::CloseWindow(a.form);
    ASSERT_TRUE(a.process.WaitForExit());
    EXPECT_EQ(b.Friends(), (std::vector<std::wstring>{b.Guid()}));
    ExpectSenderTip(b, 0, kNoSender);
    ui::CloseWindow(b.form);
    EXPECT_TRUE(b.process.WaitForExit());
}

INSTANTIATE_MIXED_PAIR(GuidMessengerMixedPair);

}  // namespace
