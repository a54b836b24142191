// Copies of talmor started for real and driven through their windows; the test also
// plays a foreign program that posts room messages and owns a board of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <string>
#include <vector>

#include "common/handles.h"
#include "common/testing/automation.h"
#include "common/testing/mixed.h"
#include "common/text.h"
#include "room-chat/board.h"
#include "room-chat/ids.h"
#include "room-chat/room.h"

namespace {

namespace ui = automation;
using namespace room_chat;

const std::wstring kEveryoneItem = L"[所有人]";

struct Copy {
    ui::Process process;
    HWND form = nullptr;
    std::wstring h;  // handle text
    HWND control(int id) const { return ui::Control(form, id); }
    std::wstring Transcript() const;
    std::vector<std::wstring> Items() const { return ui::Items(control(kCombo1)); }
};

Copy Start(ui::Build build = ui::Build::Own) {
    Copy copy{ui::Process(ui::ProgramPath(L"talmor.exe", build)), nullptr, {}};
    copy.form = copy.process.WaitForWindow(kRoomWindowClass);
    copy.h = common::HandleText(copy.form);
    return copy;
}

// Waits until the transcript control ends with the text.
bool WaitForTranscriptEnd(HWND transcript, const std::wstring& end, const std::string& what) {
    return ui::WaitUntil(
        [&] {
            const std::wstring t = ui::Text(transcript);
            return t.size() >= end.size() && t.compare(t.size() - end.size(), end.size(), end) == 0;
        },
        what);
}

// The transcript with every line's time "hh:mm:ss " written as "T ".
std::wstring WithoutTimes(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        const bool lineStart = i == 0 || text[i - 1] == L'\n';
        const auto digit = [&](size_t k) { return k < text.size() && std::iswdigit(text[k]); };
        if (lineStart && i + 9 <= text.size() && digit(i) && digit(i + 1) && text[i + 2] == L':' && digit(i + 3) &&
            digit(i + 4) && text[i + 5] == L':' && digit(i + 6) && digit(i + 7) && text[i + 8] == L' ') {
            out += L"T ";
            i += 9;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::wstring Copy::Transcript() const {
    return WithoutTimes(ui::Text(control(kText1)));
}

// The lines of the design, with T for the time.
std::wstring D(const std::wstring& name, const std::wstring& h) {
    return name + L"(" + h + L")";
}
std::wstring Public(const std::wstring& d, const std::wstring& x) {
    return L"T " + d + L" :\r\n" + x + L"\r\n";
}
std::wstring Arrival(const std::wstring& d) {
    return L"T " + d + L" 来了\r\n";
}
std::wstring Connection(const std::wstring& d) {
    return L"T 和 " + d + L" 取得连接\r\n";
}
std::wstring Departure(const std::wstring& d) {
    return L"T " + d + L" 走了\r\n";
}
std::wstring Rename(const std::wstring& d, const std::wstring& x) {
    return L"T " + d + L" 改名为 " + x + L"\r\n";
}
std::wstring Private(const std::wstring& from, const std::wstring& to, const std::wstring& x) {
    return L"T " + from + L" 对 " + to + L" 说:\r\n" + x + L"\r\n";
}

// Waits until the transcript is the expected one; messages are queued in order, so a
// transcript that reaches a later expected line has written nothing in between.
void ExpectTranscript(const Copy& copy, const std::wstring& expected, const char* where) {
    ui::WaitUntil([&] { return copy.Transcript() == expected; }, std::string("the transcript ") + where);
    EXPECT_EQ(copy.Transcript(), expected) << where;
}

void Type(const Copy& copy, const std::wstring& input) {
    ui::SetText(copy.control(kText2), input);
}

void Send(const Copy& copy, const std::wstring& input) {
    Type(copy, input);
    ui::Click(copy.control(kCommand1));
    ui::WaitUntil([&] { return ui::Text(copy.control(kText2)).empty(); }, "Text2 to be emptied");
}

int IndexOf(const std::vector<std::wstring>& items, const std::wstring& item) {
    const auto found = std::find(items.begin(), items.end(), item);
    return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

std::vector<std::wstring> SortedLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find(L"\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::wstring::npos ? text.size() : end + 2;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

void Close(Copy& copy) {
    ui::CloseWindow(copy.form);
    EXPECT_TRUE(copy.process.WaitForExit());
    EXPECT_EQ(copy.process.ExitCode(), 0u);
}

TEST(RoomChat, CopiesMeetRenameTalkAndLeave) {
    // One copy alone: its own hello only.
    Copy A = Start();
    const std::wstring a = A.h;
    std::wstring expectA = Arrival(D(a, a));
    ExpectTranscript(A, expectA, "of a copy alone");
    EXPECT_EQ(A.Items(), (std::vector<std::wstring>{kEveryoneItem, D(a, a)}));
    EXPECT_EQ(ui::Selection(A.control(kCombo1)), 0);
    EXPECT_EQ(ui::Text(A.form), D(a, a));
    EXPECT_EQ(ui::Text(A.control(kLabel1)), L"我是:" + D(a, a));
    EXPECT_EQ(ui::Text(A.control(kText2)), L"\\rename 新的名字\r\n");
    EXPECT_EQ(ui::Text(A.control(kCommand1)), L"发送");

    // The initial input sent unchanged: the line break belongs to the name. The button is
    // reached by Tab from Combo1, twice: the second time the button still looks like the
    // default button, so the dialog manager sends the form its message 1024 (DM_GETDEFID),
    // which greets nobody.
    const std::wstring nameA = L"新的名字\r\n";
    for (int twice = 0; twice < 2; ++twice) {
        ui::PressKeys(A.control(kCombo1), {{VK_TAB}});
        ui::WaitUntil([&] { return ui::FocusedWindow(A.form) == A.control(kCommand1); }, "Tab to reach the button");
    }
    ui::PressKeys(A.control(kCommand1), {{VK_SPACE}});
    expectA += Rename(D(a, a), nameA);
    ExpectTranscript(A, expectA, "after the first rename");
    EXPECT_EQ(ui::Text(A.form), D(nameA, a));
    EXPECT_EQ(ui::Text(A.control(kLabel1)), L"我是:" + D(nameA, a));
    EXPECT_EQ(A.Items(), (std::vector<std::wstring>{kEveryoneItem, D(nameA, a)}));
    EXPECT_EQ(ui::Text(A.control(kText2)), L"");

    // A second copy: the example sequence, names learned on both sides.
    Copy B = Start();
    const std::wstring b = B.h;
    std::wstring expectB = Arrival(D(b, b)) + Connection(D(a, a)) + Rename(D(a, a), nameA);
    ExpectTranscript(B, expectB, "of the second copy");
    expectA += Arrival(D(b, b)) + Rename(D(b, b), b);
    ExpectTranscript(A, expectA, "when the second copy came");
    EXPECT_EQ(B.Items(), (std::vector<std::wstring>{kEveryoneItem, D(b, b), D(nameA, a)}));
    EXPECT_EQ(A.Items(), (std::vector<std::wstring>{kEveryoneItem, D(nameA, a), D(b, b)}));

    const std::wstring nameB = L"小红";
    Send(B, L"\\rename " + nameB);
    expectB += Rename(D(b, b), nameB);
    expectA += Rename(D(b, b), nameB);
    ExpectTranscript(B, expectB, "after B's rename");
    ExpectTranscript(A, expectA, "after B's rename");
    EXPECT_EQ(ui::Text(B.form), D(nameB, b));
    EXPECT_EQ(A.Items(), (std::vector<std::wstring>{kEveryoneItem, D(nameA, a), D(nameB, b)}));

    // A third copy: a hello and a name query to each other copy, only a hello to itself
    // (it writes no rename line of its own). Its table follows the order of the answers.
    Copy C = Start();
    const std::wstring c = C.h;
    expectA += Arrival(D(c, c)) + Rename(D(c, c), c);
    expectB += Arrival(D(c, c)) + Rename(D(c, c), c);
    ExpectTranscript(A, expectA, "when the third copy came");
    ExpectTranscript(B, expectB, "when the third copy came");
    const std::wstring joined =
        Arrival(D(c, c)) + Connection(D(a, a)) + Rename(D(a, a), nameA) + Connection(D(b, b)) + Rename(D(b, b), nameB);
    ui::WaitUntil([&] { return SortedLines(C.Transcript()) == SortedLines(joined); }, "the third copy's lines");
    std::wstring expectC = C.Transcript();
    EXPECT_EQ(SortedLines(expectC), SortedLines(joined)) << expectC;
    EXPECT_EQ(expectC.rfind(Arrival(D(c, c)), 0), 0u) << "its own arrival comes first";
    const bool aFirst = expectC.find(Connection(D(a, a))) < expectC.find(Connection(D(b, b)));
    EXPECT_EQ(C.Items(), aFirst ? (std::vector<std::wstring>{kEveryoneItem, D(c, c), D(nameA, a), D(nameB, b)})
                                : (std::vector<std::wstring>{kEveryoneItem, D(c, c), D(nameB, b), D(nameA, a)}));

    // Public texts by Ctrl+Enter and Ctrl+Shift+Enter; the line break that the text box
    // makes of Ctrl+Enter is sent with the text.
    // Enter alone only starts a new line.
    Type(B, L"大家");
    ui::PressKeys(B.control(kText2), {{VK_END, true}, {VK_RETURN}});
    ui::WaitUntil([&] { return ui::Text(B.control(kText2)) == L"大家\r\n"; }, "Enter alone to start a new line");
    Type(B, L"大家好");
    ui::PressKeys(B.control(kText2), {{VK_END, true}, {VK_RETURN, true}});
    for (std::wstring* e : {&expectA, &expectB, &expectC}) *e += Public(D(nameB, b), L"大家好\r\n");
    ExpectTranscript(A, expectA, "after B's Ctrl+Enter");
    ExpectTranscript(B, expectB, "after B's Ctrl+Enter");
    ExpectTranscript(C, expectC, "after B's Ctrl+Enter");
    EXPECT_EQ(ui::Text(B.control(kText2)), L"");

    Type(C, L"你们好");
    ui::PressKeys(C.control(kText2), {{VK_END, true}, {VK_RETURN, true, true}});
    // The text box adds no line break for Ctrl+Shift+Enter.
    for (std::wstring* e : {&expectA, &expectB, &expectC}) *e += Public(D(c, c), L"你们好");
    ExpectTranscript(A, expectA, "after C's Ctrl+Shift+Enter");
    ExpectTranscript(B, expectB, "after C's Ctrl+Shift+Enter");
    ExpectTranscript(C, expectC, "after C's Ctrl+Shift+Enter");
    EXPECT_EQ(ui::Text(C.control(kText2)), L"");

    // Private: at the sender at once, at the addressee only; to oneself, twice.
    ui::Select(C.control(kCombo1), IndexOf(C.Items(), D(nameA, a)));
    Send(C, L"悄悄话");
    expectC += Private(D(c, c), D(nameA, a), L"悄悄话");
    expectA += Private(D(c, c), D(nameA, a), L"悄悄话");
    ExpectTranscript(C, expectC, "after C's private text");
    ExpectTranscript(A, expectA, "after C's private text");

    ui::Select(A.control(kCombo1), 1);
    Send(A, L"自言自语");
    expectA += Private(D(nameA, a), D(nameA, a), L"自言自语") + Private(D(nameA, a), D(nameA, a), L"自言自语");
    ExpectTranscript(A, expectA, "after A's private text to itself");

    // "\rename " alone does nothing; other spellings are texts.
    ui::Select(A.control(kCombo1), 0);
    Send(A, L"\\rename ");
    Send(A, L"\\Rename x");
    Send(A, L"\\rename");
    for (std::wstring* e : {&expectA, &expectB, &expectC})
        *e += Public(D(nameA, a), L"\\Rename x") + Public(D(nameA, a), L"\\rename");
    ExpectTranscript(A, expectA, "after the texts that look like commands");
    ExpectTranscript(B, expectB, "after the texts that look like commands (and no private text of C)");
    ExpectTranscript(C, expectC, "after the texts that look like commands");
    EXPECT_EQ(ui::Text(A.form), D(nameA, a));

    // A leaves. B's table is B, A, C: C's item is gone, so B falls back to everyone;
    // C keeps its selected position, which then shows the next peer.
    ui::Select(B.control(kCombo1), 3);
    ui::Select(C.control(kCombo1), 2);
    ui::WaitUntil([&] { return ui::Selection(B.control(kCombo1)) == 3 && ui::Selection(C.control(kCombo1)) == 2; },
                  "the selections");
    Close(A);
    expectB += Departure(D(nameA, a));
    expectC += Departure(D(nameA, a));
    ExpectTranscript(B, expectB, "after A left");
    ExpectTranscript(C, expectC, "after A left");
    EXPECT_EQ(B.Items(), (std::vector<std::wstring>{kEveryoneItem, D(nameB, b), D(c, c)}));
    EXPECT_EQ(ui::Selection(B.control(kCombo1)), 0);
    EXPECT_EQ(C.Items(), (std::vector<std::wstring>{kEveryoneItem, D(c, c), D(nameB, b)}));
    EXPECT_EQ(ui::Selection(C.control(kCombo1)), 2);

    // A's name stays: a text announced under A's handle now (with no board) shows it.
    PostMessageW(B.form, WM_ROOM_PUBLIC_TEXT, static_cast<WPARAM>(common::HandleValue(A.form)), 0);
    expectB += Public(D(nameA, a), L"");
    ExpectTranscript(B, expectB, "of a text from A's handle after A left");

    Close(B);
    expectC += Departure(D(nameB, b));
    ExpectTranscript(C, expectC, "after B left");
    EXPECT_EQ(C.Items(), (std::vector<std::wstring>{kEveryoneItem, D(c, c)}));
    EXPECT_EQ(ui::Selection(C.control(kCombo1)), 0);
    Close(C);
}

// --- A foreign program: a window of the room's class that is no copy ------------------

std::vector<std::pair<UINT, WPARAM>> g_foreignReceived;

LRESULT CALLBACK ForeignProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsRoomMessage(message)) {
        g_foreignReceived.push_back({message, wParam});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

common::UniqueWindow MakeForeignWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ForeignProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kRoomWindowClass;
    RegisterClassW(&wc);
    return common::UniqueWindow(CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                                wc.hInstance, nullptr));
}

// The length field of a window's board, as a reader sees it (-1: no board).
std::int32_t BoardLength(HWND owner) {
    common::UniqueHandle mapping = OpenBoard(common::HandleValue(owner));
    if (!mapping) return -1;
    common::MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view) return -1;
    std::int32_t length = 0;
    std::memcpy(&length, view.get(), sizeof length);
    return length;
}

TEST(RoomChat, ForeignMessagesBoardsAndTheTranscriptCut) {
    // The copy finds the foreign window by its class: a hello and a name query, which
    // it never answers, so the copy is alone in its table.
    common::UniqueWindow foreign = MakeForeignWindow();
    ASSERT_TRUE(foreign);
    const std::wstring f = common::HandleText(foreign.get());
    Copy X = Start();
    const std::wstring x = X.h;
    std::wstring expect = Arrival(D(x, x));
    ExpectTranscript(X, expect, "of the copy");
    EXPECT_EQ(X.Items(), (std::vector<std::wstring>{kEveryoneItem, D(x, x)}));
    const auto post = [&](UINT message, HWND to) {
        PostMessageW(to, message, static_cast<WPARAM>(common::HandleValue(foreign.get())), 0);
    };
    const auto welcomed = [&](size_t count) {
        ui::WaitUntil([&] { return g_foreignReceived.size() >= count; }, "the copy's answers");
    };

    // Its board does not exist: every text reads as empty, and nothing fails.
    struct Step {
        UINT message;
        std::wstring line;
        size_t answers;
    };
    const std::wstring noName = D(L"", f);
    const Step kSteps[] = {
        {WM_ROOM_HELLO, Arrival(D(f, f)), 3},
        {WM_ROOM_HELLO, L"", 4},  // known: no line, but answered
        {WM_ROOM_WELCOME, L"", 4},
        {WM_ROOM_NAME_QUERY, Rename(D(f, f), L""), 5},
        {WM_ROOM_NAME_CHANGED, Rename(noName, L""), 5},
        {WM_ROOM_PUBLIC_TEXT, Public(noName, L""), 5},
        {WM_ROOM_PRIVATE_TEXT, Private(noName, D(x, x), L""), 5},
        {WM_ROOM_LEAVE, Departure(noName), 5},
        {WM_ROOM_LEAVE, L"", 5},  // not in the table any more
    };
    for (const Step& step : kSteps) {
        post(step.message, X.form);
        // Room messages addressed to another window of the copy do nothing there.
        post(step.message, X.control(kText1));
        post(step.message, X.control(kCombo1));
        welcomed(step.answers);
        expect += step.line;
        ExpectTranscript(X, expect, "after a foreign message");
    }
    // Outside the table, its public texts are still shown: a board of its own now.
    OwnBoard board = CreateBoard(common::HandleValue(foreign.get()));
    ASSERT_TRUE(board.view);
    const std::wstring full(kBoardMaxLength, L'满');
    WriteBoardText(board.view.get(), full);
    post(WM_ROOM_PUBLIC_TEXT, X.form);
    expect += Public(noName, full);
    ExpectTranscript(X, expect, "after a foreign board of 2046 units");
    WriteBoardText(board.view.get(), full + L"!");
    post(WM_ROOM_PUBLIC_TEXT, X.form);
    expect += Public(noName, L"");
    ExpectTranscript(X, expect, "after a board of 2047 units");
    const std::int32_t self = common::HandleValue(X.form);
    const auto from = static_cast<WPARAM>(self);
    const std::vector<std::pair<UINT, WPARAM>> received{{WM_ROOM_HELLO, from},
                                                        {WM_ROOM_NAME_QUERY, from},
                                                        {WM_ROOM_WELCOME, from},
                                                        {WM_ROOM_WELCOME, from},
                                                        {WM_ROOM_NAME_CHANGED, from}};
    EXPECT_EQ(g_foreignReceived, received);

    // What the copy publishes: 2046 units whole, 2047 as the empty text, the empty text as length 0.
    const std::wstring typed(kBoardMaxLength, L'字');
    struct Publish {
        std::wstring input;
        std::int32_t length;
        std::wstring shown;
    };
    const Publish kPublished[] = {{typed, 2046, typed}, {typed + L"字", 2047, L""}, {L"", 0, L""}};
    for (const Publish& p : kPublished) {
        Send(X, p.input);
        expect += Public(D(x, x), p.shown);
        ExpectTranscript(X, expect, "after publishing a text");
        EXPECT_EQ(BoardLength(X.form), p.length);
        EXPECT_EQ(ReadBoardOf(OpenBoard(self).get()), p.shown);
    }
    // The foreign window has left the table: the copy's public texts went to itself only.
    // (Any such text was queued for us before the copy showed its own line.)
    for (MSG queued; PeekMessageW(&queued, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&queued);
    EXPECT_EQ(g_foreignReceived, received);

    // A name query is answered with the copy's name, put back on its board over its last text.
    Send(X, L"最后一句");
    expect += Public(D(x, x), L"最后一句");
    ExpectTranscript(X, expect, "after the last text");
    post(WM_ROOM_NAME_QUERY, X.form);
    welcomed(6);
    expect += Rename(noName, L"");
    ExpectTranscript(X, expect, "after a name query outside the table");
    EXPECT_EQ(g_foreignReceived.back(), std::make_pair(WM_ROOM_NAME_CHANGED, from));
    EXPECT_EQ(ReadBoardOf(OpenBoard(self).get()), x);

    // Combo1 as the table changes under a selection: the position stays while it exists,
    // else "[所有人]"; without the last entry only "[所有人]" is left. The senders 11 to 13
    // name no window; the leave of the copy's own handle is one that it never posts itself.
    const auto postFrom = [&](UINT message, std::int32_t sender) {
        PostMessageW(X.form, message, static_cast<WPARAM>(sender), 0);
    };
    const std::wstring dx = D(x, x), d11 = D(L"11", L"11"), d12 = D(L"12", L"12"), d13 = D(L"13", L"13");
    struct TableStep {
        UINT message;
        std::int32_t sender;
        int select;  // -1: left as it is
        std::wstring line;
        std::vector<std::wstring> items;
        int selected;
    };
    const std::wstring all = kEveryoneItem;
    const TableStep kTableSteps[] = {
        {WM_ROOM_HELLO, 11, -1, Arrival(d11), {all, dx, d11}, 0},
        {WM_ROOM_HELLO, 12, -1, Arrival(d12), {all, dx, d11, d12}, 0},
        {WM_ROOM_HELLO, 13, 3, Arrival(d13), {all, dx, d11, d12, d13}, 3},
        {WM_ROOM_LEAVE, 11, 3, Departure(d11), {all, dx, d12, d13}, 3},  // now showing 13
        {WM_ROOM_LEAVE, 12, 3, Departure(d12), {all, dx, d13}, 0},       // position 3 is gone
        {WM_ROOM_LEAVE, 13, 1, Departure(d13), {all, dx}, 1},
        {WM_ROOM_LEAVE, self, 1, Departure(dx), {all}, 0},
        {WM_ROOM_HELLO, self, -1, Arrival(dx), {all, dx}, 0},
    };
    for (const TableStep& step : kTableSteps) {
        if (step.select >= 0) ui::Select(X.control(kCombo1), step.select);
        postFrom(step.message, step.sender);
        expect += step.line;
        ExpectTranscript(X, expect, "after a change of the table");
        EXPECT_EQ(X.Items(), step.items) << step.line;
        EXPECT_EQ(ui::Selection(X.control(kCombo1)), step.selected) << step.line;
    }

    // The transcript keeps its newest 65535 units, the newest line whole.
    std::wstring newest, previous;
    for (wchar_t letter = L'A'; letter < L'A' + 33; ++letter) {
        previous = newest;
        newest = std::wstring(kBoardMaxLength, letter);
        WriteBoardText(board.view.get(), newest);
        post(WM_ROOM_PUBLIC_TEXT, X.form);
        const std::wstring end = L" :\r\n" + newest + L"\r\n";
        WaitForTranscriptEnd(X.control(kText1), end, "the next long line");
    }
    const std::wstring transcript = ui::Text(X.control(kText1));
    EXPECT_EQ(transcript.size(), kTranscriptMaxLength);
    const std::wstring lastTwo = Public(noName, previous) + Public(noName, newest);
    EXPECT_EQ(WithoutTimes(transcript).substr(WithoutTimes(transcript).size() - lastTwo.size()), lastTwo);
    EXPECT_EQ(WithoutTimes(transcript).find(Arrival(D(x, x))), std::wstring::npos) << "the oldest line was kept";
    Close(X);
}

// --- Hostile input ------------------------------------------------------------------

TEST(RoomChat, OversizedMessagesNeitherEndNorStallACopy) {
    Copy A = Start();
    Copy B = Start();
    const std::wstring a = A.h, b = B.h;
    ui::WaitUntil([&] { return A.Items().size() == 3 && B.Items().size() == 3; }, "the two copies to meet");

    // Under Wine a message from another process that carries about 2.5 MB or more cannot
    // be handed over at all (the attacker waits 2 s for an answer that never comes); a
    // smaller text reaches the box it is meant for.
    struct Attack {
        const char* name;
        std::wstring arguments;
    };
    const std::wstring form = ui::HandleArgument(A.form);
    const std::wstring text1 = ui::HandleArgument(A.control(kText1)), text2 = ui::HandleArgument(A.control(kText2));
    const Attack kAttacks[] = {
        {"3 MB WM_COPYDATA to the window", L"copydata " + form + L" 3145728 2000"},
        {"1 MB WM_COPYDATA to the window", L"copydata " + form + L" 1048576"},
        {"2 M characters into Text2", L"settext " + text2 + L" 2097152 2000"},
        {"2 M characters into Text1", L"settext " + text1 + L" 2097152 2000"},
        {"900000 characters into Text1", L"settext " + text1 + L" 900000"},
    };
    for (const Attack& attack : kAttacks) {
        ui::Attack(attack.arguments);
        ASSERT_TRUE(A.process.Running()) << attack.name << " ended the copy";
        EXPECT_TRUE(ui::Answers(A.form)) << attack.name;
    }
    // The transcript that a foreign text made too long is cut to its newest 65535 units
    // by the next line.
    // (The foreign text ends with no line break, so the line's time follows its last x.)
    Send(B, L"还在吗");
    const std::wstring end = D(b, b) + L" :\r\n还在吗\r\n";
    WaitForTranscriptEnd(A.control(kText1), end, "B's text in A");
    const std::wstring transcript = ui::Text(A.control(kText1));
    EXPECT_EQ(transcript.size(), kTranscriptMaxLength);
    const std::size_t kTimeLength = 9;
    EXPECT_EQ(transcript.find_first_not_of(L'x'), kTranscriptMaxLength - end.size() - kTimeLength)
        << "x, then the line";

    // Nothing is lost: A still talks, and its leave still reaches B when it closes.
    std::wstring expectB = B.Transcript();
    Send(A, L"在");
    expectB += Public(D(a, a), L"在");
    ExpectTranscript(B, expectB, "after A's text");
    Close(A);
    expectB += Departure(D(a, a));
    ExpectTranscript(B, expectB, "after A left");
    EXPECT_EQ(B.Items(), (std::vector<std::wstring>{kEveryoneItem, D(b, b)}));
    Close(B);
}

// Waits until the copy has handled every room message posted to it so far: the answer
// to a name query from the foreign window comes after them.
void Settle(const Copy& copy, HWND foreign) {
    const auto answers = [] {
        return std::count_if(g_foreignReceived.begin(), g_foreignReceived.end(),
                             [](const auto& m) { return m.first == WM_ROOM_NAME_CHANGED; });
    };
    const auto before = answers();
    PostMessageW(copy.form, WM_ROOM_NAME_QUERY, static_cast<WPARAM>(common::HandleValue(foreign)), 0);
    ui::WaitUntil([&] { return answers() > before; }, "the copy to handle what was posted");
}

// Many peers that come, take names and go: Combo1 shows the table and the names as
// they are, item by item, with the selection kept at its place.
TEST(RoomChat, Combo1FollowsManyHellosRenamesAndLeaves) {
    Copy X = Start();
    const std::int32_t self = common::HandleValue(X.form);
    ui::WaitUntil([&] { return X.Items().size() == 2; }, "the copy's own hello");
    common::UniqueWindow foreign = MakeForeignWindow();  // asks, outside the table, to settle
    ASSERT_TRUE(foreign);
    PeerTable peers;
    NameList names;
    peers.AddPeer(self);
    names.SetPeerName(self, X.h);
    std::vector<OwnBoard> boards;  // the names of the senders that rename themselves
    const auto post = [&](UINT message, std::int32_t sender) {
        PostMessageW(X.form, message, static_cast<WPARAM>(sender), 0);
    };
    const auto expected = [&] {
        std::vector<std::wstring> items;
        for (const std::wstring& item : PeerComboItems(peers, names)) items.push_back(Shown(item));
        return items;
    };
    const auto check = [&](const char* where, int selected) {
        Settle(X, foreign.get());
        EXPECT_EQ(X.Items(), expected()) << where;
        EXPECT_EQ(ui::Selection(X.control(kCombo1)), selected) << where;
    };

    // 300 senders that name no window say hello.
    constexpr std::int32_t kFirst = 90001, kCount = 300;
    for (std::int32_t s = kFirst; s < kFirst + kCount; ++s) {
        post(WM_ROOM_HELLO, s);
        peers.AddPeer(s);
    }
    check("after 300 hellos", 0);
    // A burst's lines reach Text1 together, all of them and in order.
    std::wstring arrivals = Arrival(D(X.h, X.h));
    for (std::int32_t s = kFirst; s < kFirst + kCount; ++s)
        arrivals += Arrival(D(std::to_wstring(s), std::to_wstring(s)));
    const std::wstring f = common::HandleText(foreign.get());
    EXPECT_EQ(X.Transcript(), arrivals + Rename(D(f, f), L""));

    // Every seventh renames itself, one of them to a name with a NUL; the selected item
    // keeps its place while items around and at it change.
    ui::Select(X.control(kCombo1), 50);
    ui::WaitUntil([&] { return ui::Selection(X.control(kCombo1)) == 50; }, "the selection");
    for (std::int32_t s = kFirst; s < kFirst + kCount; s += 7) {
        boards.push_back(CreateBoard(s));
        ASSERT_TRUE(boards.back().view);
        const std::wstring name = s == kFirst + 49 ? std::wstring(L"名\0字", 3) : L"名" + std::to_wstring(s);
        WriteBoardText(boards.back().view.get(), name);
        post(s % 2 ? WM_ROOM_NAME_CHANGED : WM_ROOM_NAME_QUERY, s);
        names.SetPeerName(s, name);
    }
    check("after the renames", 50);
    EXPECT_EQ(X.Items()[51], L"名\u2400字(" + std::to_wstring(kFirst + 49) + L")");

    // Every third leaves, the selected one among them, and one that was never there.
    for (std::int32_t s = kFirst; s < kFirst + kCount; s += 3) {
        post(WM_ROOM_LEAVE, s);
        peers.RemovePeer(s);
    }
    post(WM_ROOM_LEAVE, kFirst + kCount + 5);
    check("after the leaves", 50);
    // A hello and a leave of peers before the selection move the entries under it.
    ui::Select(X.control(kCombo1), peers.Count());
    ui::WaitUntil([&] { return ui::Selection(X.control(kCombo1)) == peers.Count(); }, "the last item selected");
    post(WM_ROOM_LEAVE, kFirst + 1);
    peers.RemovePeer(kFirst + 1);
    check("after a leave before the last item", 0);
    post(WM_ROOM_HELLO, kFirst);
    peers.AddPeer(kFirst);
    check("after a hello again", 0);

    // A burst of long texts: Text1 keeps the newest 65535 units, the newest lines whole.
    const std::int32_t talker = kFirst + 7;
    const std::wstring longText(kBoardMaxLength, L'长');
    WriteBoardText(boards[1].view.get(), longText);
    for (int i = 0; i < 40; ++i) post(WM_ROOM_PUBLIC_TEXT, talker);
    Settle(X, foreign.get());
    const std::wstring transcript = ui::Text(X.control(kText1));
    EXPECT_EQ(transcript.size(), kTranscriptMaxLength);
    const std::wstring lastTwo = Public(D(L"名" + std::to_wstring(talker), std::to_wstring(talker)), longText);
    const std::wstring tail = WithoutTimes(transcript);
    // (The settling window named itself with the empty text at its first query.)
    const std::wstring expectedTail = lastTwo + lastTwo + Rename(D(L"", f), L"");
    EXPECT_EQ(tail.substr(tail.size() - expectedTail.size()), expectedTail);
    Close(X);
}

// A NUL that a board carries shows as the symbol for NUL in the transcript, in Combo1,
// in the caption and in Label1; what follows it, and the line break, stay.
TEST(RoomChat, ANulOnABoardShowsAsASymbol) {
    common::UniqueWindow foreign = MakeForeignWindow();
    ASSERT_TRUE(foreign);
    const std::wstring f = common::HandleText(foreign.get());
    Copy X = Start();
    const std::wstring x = X.h;
    std::wstring expect = Arrival(D(x, x));
    ExpectTranscript(X, expect, "of the copy");
    OwnBoard board = CreateBoard(common::HandleValue(foreign.get()));
    ASSERT_TRUE(board.view);
    const auto post = [&](UINT message) {
        PostMessageW(X.form, message, static_cast<WPARAM>(common::HandleValue(foreign.get())), 0);
    };
    // Each text is read when its message is handled, so the next waits for that.
    post(WM_ROOM_HELLO);
    WriteBoardText(board.view.get(), std::wstring(L"甲\0乙", 3));
    post(WM_ROOM_NAME_CHANGED);
    // The rename shown, not just the hello: the board is written anew next.
    ui::WaitUntil([&] { return X.Items().size() == 3 && X.Items()[2].rfind(L"甲", 0) == 0; }, "the foreign name");
    WriteBoardText(board.view.get(), std::wstring(L"第一行\0还在\r\n第二行", 11));
    post(WM_ROOM_PUBLIC_TEXT);
    const std::wstring named = D(L"甲\u2400乙", f);
    expect += Arrival(D(f, f)) + Rename(D(f, f), L"甲\u2400乙") + Public(named, L"第一行\u2400还在\r\n第二行");
    ExpectTranscript(X, expect, "after a foreign name and text with a NUL");
    EXPECT_EQ(X.Items(), (std::vector<std::wstring>{kEveryoneItem, D(x, x), named}));

    // Anyone can write on the copy's own board: a name with a NUL, announced as its own.
    common::UniqueHandle own = OpenBoard(common::HandleValue(X.form));
    ASSERT_TRUE(own);
    common::MappedView view(MapViewOfFile(own.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_TRUE(view);
    WriteBoardText(view.get(), std::wstring(L"我\0你", 3));
    PostMessageW(X.form, WM_ROOM_NAME_CHANGED, static_cast<WPARAM>(common::HandleValue(X.form)), 0);
    const std::wstring self = D(L"我\u2400你", x);
    expect += Rename(D(x, x), L"我\u2400你");
    ExpectTranscript(X, expect, "after its own name with a NUL");
    EXPECT_EQ(ui::Text(X.form), self);
    EXPECT_EQ(ui::Text(X.control(kLabel1)), L"我是:" + self);
    EXPECT_EQ(X.Items(), (std::vector<std::wstring>{kEveryoneItem, self, named}));
    Close(X);
}

// --- Layout ----------------------------------------------------------------------

constexpr int kCommandWidth = 73, kCommandHeight = 25;

struct Placed {
    RECT text1, label1, text2, combo1, command1;
};

Placed Read(const Copy& copy) {
    return {ui::ChildRect(copy.control(kText1)), ui::ChildRect(copy.control(kLabel1)),
            ui::ChildRect(copy.control(kText2)), ui::ChildRect(copy.control(kCombo1)),
            ui::ChildRect(copy.control(kCommand1))};
}

bool Same(const RECT& a, const RECT& b) {
    return EqualRect(&a, &b) != FALSE;
}
bool Same(const Placed& a, const Placed& b) {
    return Same(a.text1, b.text1) && Same(a.label1, b.label1) && Same(a.text2, b.text2) && Same(a.combo1, b.combo1) &&
           Same(a.command1, b.command1);
}
int Width(const RECT& r) {
    return r.right - r.left;
}
int Height(const RECT& r) {
    return r.bottom - r.top;
}

// Resizes the window so that its client area is width x height. The window is not asked
// first, so that it can be made narrower than the smallest width a user can drag it to.
void ResizeClient(const Copy& copy, int width, int height) {
    const RECT outer = ui::WindowRectOf(copy.form), client = ui::ClientRectOf(copy.form);
    SetWindowPos(copy.form, nullptr, 0, 0, width + Width(outer) - client.right, height + Height(outer) - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
    ui::WaitUntil(
        [&] {
            const RECT now = ui::ClientRectOf(copy.form);
            return now.right == width && now.bottom == height;
        },
        "the new size");
}

// Text1 takes 61 %, the rest follows with gaps of 2, 3 and 3 pixels.
void ExpectFullLayout(const Copy& copy, const char* where) {
    const RECT client = ui::ClientRectOf(copy.form);
    const int W = client.right, H = client.bottom;
    ui::WaitUntil([&] { return ui::ChildRect(copy.control(kCommand1)).bottom == H - 3; }, where);
    const Placed p = Read(copy);
    EXPECT_EQ(p.text1.left, 0) << where;
    EXPECT_EQ(p.text1.top, 0) << where;
    EXPECT_EQ(Width(p.text1), W) << where;
    EXPECT_NEAR(Height(p.text1), 0.61 * H, 0.5) << where;
    EXPECT_EQ(p.label1.left, 0) << where;
    EXPECT_EQ(p.label1.top, p.text1.bottom + 2) << where;
    EXPECT_EQ(Width(p.label1), W) << where;
    EXPECT_EQ(p.text2.left, 0) << where;
    EXPECT_EQ(p.text2.top, p.label1.bottom + 2) << where;
    EXPECT_EQ(Width(p.text2), W) << where;
    EXPECT_EQ(p.combo1.left, 0) << where;
    EXPECT_EQ(p.combo1.top, p.text2.bottom + 3) << where;
    EXPECT_EQ(p.combo1.right, W - kCommandWidth - 6) << where;
    EXPECT_EQ(p.command1.left, p.combo1.right + 3) << where;
    EXPECT_EQ(p.command1.top, p.combo1.top) << where;
    EXPECT_EQ(Width(p.command1), kCommandWidth) << where;
    EXPECT_EQ(Height(p.command1), kCommandHeight) << where;
    EXPECT_EQ(p.command1.right, W - 3) << where;
    EXPECT_EQ(p.command1.bottom, H - 3) << where;
}

TEST(RoomChat, LayoutFollowsEveryResize) {
    Copy X = Start();
    ExpectFullLayout(X, "as first shown");
    ResizeClient(X, 420, 431);
    ExpectFullLayout(X, "at 420 x 431");
    const Placed normal = Read(X);

    // Minimized, nothing moves; restored to a new size, everything does.
    ShowWindow(X.form, SW_MINIMIZE);
    ui::WaitUntil([&] { return IsIconic(X.form) != FALSE; }, "the window to be minimized");
    EXPECT_TRUE(Same(Read(X), normal));
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(X.form, &placement);
    placement.rcNormalPosition.right += 60;
    placement.rcNormalPosition.bottom += 40;
    placement.showCmd = SW_SHOWMINNOACTIVE;
    SetWindowPlacement(X.form, &placement);
    EXPECT_TRUE(Same(Read(X), normal));
    ShowWindow(X.form, SW_RESTORE);
    ui::WaitUntil([&] { return !IsIconic(X.form); }, "the window to be restored");
    ExpectFullLayout(X, "restored");
    ResizeClient(X, 420, 431);
    ExpectFullLayout(X, "at 420 x 431 again");

    // Too low for the input box: Text2 keeps its place, the bottom row goes below it.
    ResizeClient(X, 300, 90);
    ui::WaitUntil([&] { return ui::ChildRect(X.control(kCommand1)).right == 297; }, "the bottom row to move");
    const Placed low = Read(X);
    EXPECT_NEAR(Height(low.text1), 0.61 * 90, 0.5);
    EXPECT_EQ(Width(low.text1), 300);
    EXPECT_EQ(low.label1.top, low.text1.bottom + 2);
    EXPECT_TRUE(Same(low.text2, normal.text2));
    EXPECT_EQ(low.combo1.top, normal.text2.bottom + 3);
    EXPECT_EQ(Width(low.combo1), 300 - kCommandWidth - 6);
    EXPECT_EQ(low.command1.top, low.combo1.top);
    EXPECT_EQ(low.command1.left, low.combo1.right + 3);

    // Too narrow for the bottom row: Combo1 keeps its width, Command1 goes right of it.
    ResizeClient(X, 60, 431);
    ui::WaitUntil([&] { return Width(ui::ChildRect(X.control(kText1))) == 60; }, "the narrow layout");
    const Placed narrow = Read(X);
    EXPECT_EQ(Width(narrow.text2), 60);
    EXPECT_EQ(narrow.text2.bottom, 431 - 31);
    EXPECT_EQ(Width(narrow.combo1), Width(low.combo1));
    EXPECT_EQ(narrow.combo1.top, low.combo1.top) << "the skipped step moved nothing";
    EXPECT_EQ(narrow.command1.left, Width(low.combo1) + 3);
    EXPECT_EQ(narrow.command1.top, narrow.text2.bottom + 3);

    ResizeClient(X, 420, 431);
    ExpectFullLayout(X, "wide again");
    Close(X);
}

// --- The keyboard alone ---------------------------------------------------------------

TEST(RoomChat, TheKeyboardAloneReachesAndUsesEveryControl) {
    // B watches A: every line that A sends reaches B, and so would A's leave.
    Copy B = Start();
    const std::wstring b = B.h;
    ExpectTranscript(B, Arrival(D(b, b)), "of the first copy alone");
    Copy A = Start();
    const std::wstring a = A.h;
    std::wstring expectB = Arrival(D(b, b)) + Arrival(D(a, a)) + Rename(D(a, a), a);
    ExpectTranscript(B, expectB, "when A came");
    const std::wstring met = Arrival(D(a, a)) + Connection(D(b, b)) + Rename(D(b, b), b);
    ui::WaitUntil([&] { return SortedLines(A.Transcript()) == SortedLines(met); }, "A to meet B");
    ui::WaitUntil([&] { return A.Items().size() == 3; }, "A's list of addressees");
    std::wstring expectA = A.Transcript();
    const int itemB = IndexOf(A.Items(), D(b, b));
    ASSERT_GT(itemB, 0);

    // The focus starts in the first control made, the transcript.
    ui::WaitUntil([&] { return ui::FocusedWindow(A.form) == A.control(kText1); }, "the focus to start in Text1");

    // What a screen reader reads; the visible texts stay as they are.
    struct NameCase {
        int id;
        const wchar_t* name;
    };
    const NameCase kNames[] = {
        {kText1, L"聊天记录"}, {kText2, L"要发送的消息"}, {kCombo1, L"发送给"}, {kCommand1, L"发送"}};
    for (const NameCase& c : kNames) EXPECT_EQ(ui::AccessibleName(A.control(c.id)), c.name) << "control " << c.id;
    EXPECT_EQ(ui::Text(A.control(kLabel1)), L"我是:" + D(a, a));
    EXPECT_EQ(ui::Text(A.control(kCommand1)), L"发送");

    // Tab walks the controls in the order they are made, out of the multi-line boxes too,
    // and round; Shift+Tab walks back. Label1 takes no focus. Esc, wherever the focus is,
    // closes nothing and starts no leave (B's transcript below shows none).
    const ui::Key kTab{VK_TAB}, kShiftTab{VK_TAB, false, true}, kEsc{VK_ESCAPE};
    struct WalkStep {
        ui::Key key;
        int reaches;
    };
    const WalkStep kWalk[] = {{kTab, kText2},         {kTab, kCombo1},      {kTab, kCommand1},   {kTab, kText1},
                              {kShiftTab, kCommand1}, {kShiftTab, kCombo1}, {kShiftTab, kText2}, {kShiftTab, kText1}};
    for (size_t i = 0; i < std::size(kWalk); ++i) {
        ui::PressKeysInForm(A.form, {kWalk[i].key});
        EXPECT_EQ(ui::FocusedWindow(A.form), A.control(kWalk[i].reaches)) << "walk step " << i;
        ui::PressKeysInForm(A.form, {kEsc});
        ASSERT_TRUE(IsWindow(A.form)) << "Esc at walk step " << i;
        EXPECT_EQ(ui::FocusedWindow(A.form), A.control(kWalk[i].reaches)) << "Esc at walk step " << i;
    }
    EXPECT_EQ(A.Transcript(), expectA) << "Esc typed nothing";

    // The transcript takes what the user types (Tab selected it all, Ctrl+End goes to its
    // end): Ctrl+Tab types a tab there, Enter a line break.
    ui::PressKeysInForm(A.form, {{VK_END, true}, {VK_TAB, true}, {VK_RETURN}});
    expectA += L"\t\r\n";
    EXPECT_EQ(A.Transcript(), expectA);
    EXPECT_EQ(ui::FocusedWindow(A.form), A.control(kText1));

    // The input, reached by Tab with its text selected: typing replaces it, Enter starts a
    // new line, Ctrl+Tab types a tab, and Ctrl+Enter sends (with the line break it makes).
    ui::PressKeysInForm(A.form, {kTab});
    ASSERT_EQ(ui::FocusedWindow(A.form), A.control(kText2));
    ui::TypeTextInForm(A.form, L"大家");
    ui::PressKeysInForm(A.form, {{VK_RETURN}});
    ui::TypeTextInForm(A.form, L"好");
    ui::PressKeysInForm(A.form, {{VK_TAB, true}});
    ui::TypeTextInForm(A.form, L"!");
    EXPECT_EQ(ui::Text(A.control(kText2)), L"大家\r\n好\t!");
    EXPECT_EQ(ui::FocusedWindow(A.form), A.control(kText2));
    ui::PressKeysInForm(A.form, {{VK_RETURN, true}});
    expectA += Public(D(a, a), L"大家\r\n好\t!\r\n");
    expectB += Public(D(a, a), L"大家\r\n好\t!\r\n");
    ExpectTranscript(A, expectA, "after Ctrl+Enter");
    ExpectTranscript(B, expectB, "after A's Ctrl+Enter");
    EXPECT_EQ(ui::Text(A.control(kText2)), L"");
    EXPECT_EQ(ui::FocusedWindow(A.form), A.control(kText2));

    // Combo1's list opens with Alt+Down; Esc or Enter closes it (Enter with the item the
    // arrow keys chose), and neither closes the form.
    const auto dropped = [&] { return SendMessageW(A.control(kCombo1), CB_GETDROPPEDSTATE, 0, 0) != 0; };
    ui::PressKeysInForm(A.form, {kTab});
    ASSERT_EQ(ui::FocusedWindow(A.form), A.control(kCombo1));
    ui::PressKeysInForm(A.form, {{VK_DOWN, false, false, true}});
    EXPECT_TRUE(dropped()) << "after Alt+Down";
    ui::PressKeysInForm(A.form, {kEsc});
    EXPECT_FALSE(dropped()) << "after Esc";
    ASSERT_TRUE(IsWindow(A.form));
    ui::PressKeysInForm(A.form, {{VK_DOWN, false, false, true}, {VK_DOWN}, {VK_RETURN}});
    EXPECT_FALSE(dropped()) << "after Enter";
    EXPECT_EQ(ui::Selection(A.control(kCombo1)), 1);
    EXPECT_EQ(ui::FocusedWindow(A.form), A.control(kCombo1));
    ui::PressKeysInForm(A.form, {kShiftTab});
    ASSERT_EQ(ui::FocusedWindow(A.form), A.control(kText2));

    // Typed into the input, addressed in Combo1 with Home and the arrow keys, sent from the
    // button with Enter or Space; back to the input with Shift+Tab.
    const std::wstring newName = L"小明";
    struct SendCase {
        const wchar_t* input;
        int item;  // of Combo1
        WORD key;  // pressed on Command1
        std::wstring atA, atB;
    };
    const SendCase kSends[] = {
        {L"各位", 0, VK_RETURN, Public(D(a, a), L"各位"), Public(D(a, a), L"各位")},
        {L"悄悄话", itemB, VK_RETURN, Private(D(a, a), D(b, b), L"悄悄话"), Private(D(a, a), D(b, b), L"悄悄话")},
        {L"\\rename 小明", 0, VK_SPACE, Rename(D(a, a), newName), Rename(D(a, a), newName)},
    };
    for (const SendCase& c : kSends) {
        const std::string what = common::ToUtf8(c.input);
        ui::TypeTextInForm(A.form, c.input);
        ui::PressKeysInForm(A.form, {kTab});
        EXPECT_EQ(ui::FocusedWindow(A.form), A.control(kCombo1)) << what;
        std::vector<ui::Key> choose{{VK_HOME}};
        choose.insert(choose.end(), static_cast<size_t>(c.item), ui::Key{VK_DOWN});
        ui::PressKeysInForm(A.form, choose);
        EXPECT_EQ(ui::Selection(A.control(kCombo1)), c.item) << what;
        ui::PressKeysInForm(A.form, {kTab});
        EXPECT_EQ(ui::FocusedWindow(A.form), A.control(kCommand1)) << what;
        ui::PressKeysInForm(A.form, {{c.key}});
        expectA += c.atA;
        expectB += c.atB;
        ExpectTranscript(A, expectA, ("after sending " + what).c_str());
        ExpectTranscript(B, expectB, ("after A sent " + what).c_str());
        EXPECT_EQ(ui::Text(A.control(kText2)), L"") << what;
        ui::PressKeysInForm(A.form, {kShiftTab, kShiftTab});
        EXPECT_EQ(ui::FocusedWindow(A.form), A.control(kText2)) << what;
    }
    EXPECT_EQ(ui::Text(A.form), D(newName, a));
    EXPECT_EQ(ui::Text(A.control(kLabel1)), L"我是:" + D(newName, a));

    // Alt+F4 leaves the room.
    ui::PressKeysInForm(A.form, {{VK_F4, false, false, true}});
    EXPECT_TRUE(A.process.WaitForExit());
    expectB += Departure(D(newName, a));
    ExpectTranscript(B, expectB, "after A left");
    Close(B);
}

// A 32-bit and a 64-bit copy in one room: the room's messages carry only window handles,
// which both bitnesses hold alike, and the boards are read with the system's messages.
class RoomChatMixedPair : public ::testing::TestWithParam<ui::PartnerIs> {};

TEST_P(RoomChatMixedPair, CopiesOfBothBitnessesMeetRenameAndTalk) {
    SKIP_UNLESS_MIXED_RUN();
    Copy A = Start(ui::BuildOfFirst(GetParam()));
    ASSERT_TRUE(A.form) << ui::BitsOf(ui::BuildOfFirst(GetParam()));
    ui::ExpectBitsOf(A.process, ui::BuildOfFirst(GetParam()));
    const std::wstring a = A.h;
    std::wstring expectA = Arrival(D(a, a));
    ExpectTranscript(A, expectA, "of the first copy alone");

    Copy B = Start(ui::BuildOfSecond(GetParam()));
    ASSERT_TRUE(B.form) << ui::BitsOf(ui::BuildOfSecond(GetParam()));
    ui::ExpectBitsOf(B.process, ui::BuildOfSecond(GetParam()));
    const std::wstring b = B.h;
    std::wstring expectB = Arrival(D(b, b)) + Connection(D(a, a)) + Rename(D(a, a), a);
    ExpectTranscript(B, expectB, "of the second copy");
    expectA += Arrival(D(b, b)) + Rename(D(b, b), b);
    ExpectTranscript(A, expectA, "when the second copy came");

    const std::wstring nameB = L"小红";
    Send(B, L"\\rename " + nameB);
    expectB += Rename(D(b, b), nameB);
    expectA += Rename(D(b, b), nameB);
    ExpectTranscript(A, expectA, "after the second copy's rename");
    EXPECT_EQ(A.Items(), (std::vector<std::wstring>{kEveryoneItem, D(a, a), D(nameB, b)}));

    Send(A, L"从第一个来");
    expectA += Public(D(a, a), L"从第一个来");
    expectB += Public(D(a, a), L"从第一个来");
    ExpectTranscript(B, expectB, "after the first copy spoke");
    Send(B, L"从第二个来");
    expectA += Public(D(nameB, b), L"从第二个来");
    expectB += Public(D(nameB, b), L"从第二个来");
    ExpectTranscript(A, expectA, "after the second copy spoke");
    ExpectTranscript(B, expectB, "after the second copy spoke");

    Close(B);
    expectA += Departure(D(nameB, b));
    ExpectTranscript(A, expectA, "after the second copy left");
    Close(A);
}

INSTANTIATE_MIXED_PAIR(RoomChatMixedPair);

}  // namespace
