// The room's rules without windows, the window procedure module on a window of the
// test's own, and the real Form1 giving back its window procedure when it unloads.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "common/forms.h"
#include "common/text.h"
#include "room-chat/board.h"
#include "room-chat/form1.h"
#include "room-chat/layout.h"
#include "room-chat/mproc.h"
#include "room-chat/room.h"

namespace {

using namespace room_chat;

// --- Name board ------------------------------------------------------------------

std::int32_t LengthOn(const std::vector<unsigned char>& board) {
    std::int32_t length = 0;
    // The length is read straight from the first four bytes and not through ReadBoardText, so a
    // test can see a stored length that the reader would refuse.
    std::memcpy(&length, board.data(), sizeof length);
    return length;
}

TEST(NameBoard, TextsAreWrittenAndReadBack) {
    struct Case {
        std::size_t length;
        std::int32_t stored;
        bool readsBack;
        std::size_t flushed;
    };
    // The last column is four bytes of length plus two for each character: 1 gives 6 and 2046
    // gives 4096, a full board. From 2047 on, the length is still stored but the reader answers
    // with an empty text.
    const Case kCases[] = {
        {0, 0, false, 4},          {1, 1, true, 6},           {2046, 2046, true, 4096},
        {2047, 2047, false, 4096}, {5000, 5000, false, 4096},
    };
    for (const auto& c : kCases) {
        // The filler makes the first four bytes a negative number, so the case of length 0 passes
        // only if the write really stores a zero.
        std::vector<unsigned char> board(kBoardSize, 0xAB);
        const std::wstring text(c.length, L'字');
        EXPECT_EQ(WriteBoardText(board.data(), text), c.flushed) << c.length;
        EXPECT_EQ(LengthOn(board), c.stored) << c.length;
        EXPECT_EQ(ReadBoardText(board.data()), c.readsBack ? text : std::wstring()) << c.length;
    }
}

TEST(NameBoard, ATooLongTextLeavesTheOldTextBytesAndReadsEmpty) {
    std::vector<unsigned char> board(kBoardSize, 0);
    WriteBoardText(board.data(), L"old");
    // 2047 is one character more than fits: the write changes the length and leaves the characters
    // alone.
    WriteBoardText(board.data(), std::wstring(2047, L'x'));
    EXPECT_EQ(ReadBoardText(board.data()), L"");
    // The characters start after the four length bytes; 6 bytes are the three letters of two bytes
    // each, without a terminator.
    EXPECT_EQ(std::memcmp(board.data() + 4, L"old", 6), 0);
    // The board carries only the length: setting it back shows the old text again.
    const std::int32_t three = 3;
    std::memcpy(board.data(), &three, sizeof three);
    EXPECT_EQ(ReadBoardText(board.data()), L"old");
}

TEST(NameBoard, LengthsOutsideOneTo2046ReadAsEmpty) {
    // The smallest 32-bit number is written as a subtraction because the literal 2147483648 does
    // not fit an int, and a braced list with mixed types would not compile in this loop.
    for (std::int32_t length : {0, -1, -2147483647 - 1, 2047, 2147483647}) {
        // The whole board is filled with readable characters, so an empty result can only come
        // from the check of the length.
        std::vector<unsigned char> board(kBoardSize, 'a');
        std::memcpy(board.data(), &length, sizeof length);
        EXPECT_EQ(ReadBoardText(board.data()), L"") << length;
    }
}

// The number is the window handle as a signed 32-bit value, so a handle with its top bit set gives
// a name with a minus sign.
TEST(NameBoard, NamesAreHPlusTheHandleText) {
    EXPECT_EQ(BoardName(5), "H5");
    EXPECT_EQ(BoardName(0), "H0");
    EXPECT_EQ(BoardName(-5), "H-5");
    EXPECT_EQ(BoardName(2147483647), "H2147483647");
}

TEST(NameBoard, OwnBoardIsSharedByNameAndAMissingOneReadsEmpty) {
    // Any number will do, as the name is made from the number alone. The tests here use different
    // ones so that they do not meet on the same name.
    constexpr std::int32_t kWindow = 7654321;
    OwnBoard own = CreateBoard(kWindow);
    ASSERT_TRUE(own.view) << own.error;
    WriteBoardText(own.view.get(), L"新的名字\r\n");
    // The board is opened a second time by name while own is still in scope; a named kernel object
    // disappears when its last handle is closed.
    common::UniqueHandle opened = OpenBoard(kWindow);
    ASSERT_TRUE(opened);
    EXPECT_EQ(ReadBoardOf(opened.get()), L"新的名字\r\n");

    EXPECT_FALSE(OpenBoard(7654322));
    EXPECT_EQ(ReadBoardOf(nullptr), L"");
}

TEST(NameBoard, ANameHeldByAnObjectOfAnotherKindGivesNoBoard) {
    constexpr std::int32_t kWindow = 7654323;
    // Windows keeps mutexes, events, semaphores and file mappings in one namespace, so a living
    // mutex is enough to keep an object of another kind from being created under the same name.
    common::UniqueHandle mutex(CreateMutexA(nullptr, FALSE, BoardName(kWindow).c_str()));
    ASSERT_TRUE(mutex);
    const OwnBoard own = CreateBoard(kWindow);
    EXPECT_FALSE(own.view);
    EXPECT_NE(own.error, static_cast<DWORD>(ERROR_SUCCESS));
}

// --- Peer table, names and Combo1 --------------------------------------------------

TEST(PeerTable, KeepsArrivalOrderAndEachWindowOnce) {
    PeerTable peers;
    EXPECT_TRUE(peers.AddPeer(10));
    EXPECT_TRUE(peers.AddPeer(-20));
    EXPECT_TRUE(peers.AddPeer(30));
    // Adding a known window again reports false and does not move it to the end: the order below
    // is still 10, -20, 30.
    EXPECT_FALSE(peers.AddPeer(-20));
    EXPECT_EQ(peers.Entries(), (std::vector<std::int32_t>{10, -20, 30}));
    EXPECT_FALSE(peers.RemovePeer(99));
    EXPECT_TRUE(peers.RemovePeer(10));
    EXPECT_EQ(peers.Entries(), (std::vector<std::int32_t>{-20, 30}));
    EXPECT_TRUE(peers.RemovePeer(30));
    EXPECT_TRUE(peers.RemovePeer(-20));
    EXPECT_EQ(peers.Count(), 0);
    EXPECT_FALSE(peers.RemovePeer(-20));
    EXPECT_FALSE(peers.Contains(-20));
}

TEST(PeerTable, IndexOfFollowsRemovals) {
    PeerTable peers;
    for (std::int32_t p : {7, 8, 9}) peers.AddPeer(p);
    // An index is a place in arrival order and not a lasting key: when 7 leaves, 9 moves from 2 to
    // 1, and 7 comes back at the end with index 2. An index must not be kept across a removal.
    EXPECT_EQ(peers.IndexOf(9), 2);
    EXPECT_EQ(peers.IndexOf(5), -1);
    peers.RemovePeer(7);
    EXPECT_EQ(peers.IndexOf(9), 1);
    EXPECT_EQ(peers.IndexOf(7), -1);
    EXPECT_TRUE(peers.AddPeer(7));
    EXPECT_EQ(peers.IndexOf(7), 2);
}

TEST(NameList, DisplayNames) {
    NameList names;
    EXPECT_EQ(names.DisplayName(5), L"5(5)");
    EXPECT_EQ(names.DisplayName(-5), L"-5(-5)");
    names.SetPeerName(5, L"小明");
    EXPECT_EQ(names.DisplayName(5), L"小明(5)");
    // An empty name is a name: it shows as \"(5)\", while a window for which no name was ever set
    // shows its number in the name's place, as \"5(5)\".
    names.SetPeerName(5, L"");
    EXPECT_EQ(names.DisplayName(5), L"(5)");
    // Line ends in a name are kept as they are, since the text of the input box arrives with them.
    names.SetPeerName(6, L"新的名字\r\n");
    EXPECT_EQ(names.DisplayName(6), L"新的名字\r\n(6)");
}

TEST(PeerCombo, SelectionFollowsThePosition) {
    struct Case {
        int previous, peerCount, selected;
    };
    // Entry 0 stands for everyone and the peers take 1 to peerCount, so a previous position in 0
    // to peerCount is kept and anything else falls back to 0. With two peers, 2 is the last valid
    // place and 3 is past the end.
    const Case kCases[] = {{-1, 3, 0}, {0, 3, 0}, {3, 3, 3}, {3, 2, 0}, {2, 2, 2}, {1, 0, 0}, {0, 0, 0}};
    for (const auto& c : kCases)
        EXPECT_EQ(PeerComboSelection(c.previous, c.peerCount), c.selected) << c.previous << " of " << c.peerCount;
}

TEST(PeerCombo, RemovingTheFirstOfThree) {
    // The table A, B, C; A leaves.
    constexpr std::int32_t A = 1, B = 2, C = 3;
    NameList names;
    // Only C gets a name, so A and B show their numbers twice.
    names.SetPeerName(C, L"C");
    PeerTable peers;
    for (auto p : {A, B, C}) peers.AddPeer(p);
    EXPECT_EQ(PeerComboItems(peers, names), (std::vector<std::wstring>{kEveryone, L"1(1)", L"2(2)", L"C(3)"}));
    peers.RemovePeer(A);
    const auto items = PeerComboItems(peers, names);
    EXPECT_EQ(items, (std::vector<std::wstring>{kEveryone, L"2(2)", L"C(3)"}));
    EXPECT_EQ(PeerComboSelection(3, peers.Count()), 0) << "C was selected: its place is gone";
    const int keptB = PeerComboSelection(2, peers.Count());
    EXPECT_EQ(keptB, 2) << "B was selected: the place stays";
    // What is kept is the position and not the peer: entry 2 was B while A was there, and is C
    // once A has left.
    EXPECT_EQ(items[static_cast<size_t>(keptB)], L"C(3)");
}

// --- Transcript --------------------------------------------------------------------

TEST(Transcript, TheSixLines) {
    struct Case {
        int kind;
        const wchar_t* line;
    };
    // The kind picks the wording. The text argument is a message in kinds 0 and 5 and the new name
    // in kind 4; the last argument, the addressee, appears only in kind 5. A kind outside 0 to 5
    // gives an empty line.
    const Case kCases[] = {
        {0, L"09:05:07 甲(1) :\r\n你好\r\n"},
        {1, L"09:05:07 甲(1) 来了\r\n"},
        {2, L"09:05:07 和 甲(1) 取得连接\r\n"},
        {3, L"09:05:07 甲(1) 走了\r\n"},
        {4, L"09:05:07 甲(1) 改名为 你好\r\n"},
        {5, L"09:05:07 甲(1) 对 乙(2) 说:\r\n你好\r\n"},
        {6, L""},
        {-1, L""},
    };
    SYSTEMTIME time{};
    time.wHour = 9;
    time.wMinute = 5;
    time.wSecond = 7;
    // The time text ends with a space, so MakeLine can put the name directly behind it. Hour,
    // minute and second are padded to two digits.
    const std::wstring t = TimeText(time);
    EXPECT_EQ(t, L"09:05:07 ");
    for (const auto& c : kCases) EXPECT_EQ(MakeLine(c.kind, t, L"甲(1)", L"你好", L"乙(2)"), c.line) << c.kind;
    time.wHour = 23;
    time.wMinute = 59;
    time.wSecond = 0;
    EXPECT_EQ(TimeText(time), L"23:59:00 ");
}

TEST(Transcript, TheCutKeepsTheNewestText) {
    struct Case {
        const wchar_t* transcript;
        const wchar_t* line;
        const wchar_t* kept;
    };
    // With a limit of 6, whatever is over the limit goes from the front of the joined text:
    // \"123\" and four more characters make 7, so one is dropped. A line that is longer than the
    // limit by itself loses its own beginning, as the last case shows.
    const Case kCases[] = {
        {L"", L"ab\r\n", L"ab\r\n"},      {L"12", L"ab\r\n", L"12ab\r\n"},       // exactly the limit: nothing cut
        {L"123", L"ab\r\n", L"23ab\r\n"}, {L"x\r", L"\nabc\r\n", L"\nabc\r\n"},  // the cut may part CR from LF
        {L"", L"abcdefgh", L"cdefgh"},
    };
    for (const auto& c : kCases) EXPECT_EQ(AppendCut(c.transcript, c.line, 6), c.kept) << c.transcript;

    // The joined text is longer than the limit that applies when none is passed, so the result
    // must have exactly that length and still end with the complete new line.
    const std::wstring full(65000, L'a');
    const std::wstring line = L"12:00:00 1(1) :\r\n" + std::wstring(2046, L'b') + L"\r\n";
    const std::wstring cut = AppendCut(full, line);
    EXPECT_EQ(cut.size(), kTranscriptMaxLength);
    EXPECT_EQ(cut.substr(cut.size() - line.size()), line);
}

TEST(Transcript, TheFrontCutLeavesTheSameTextAsTheWholeCut) {
    struct Case {
        std::size_t length, line, cut;
    };
    // The cut is how many old characters must go before the line is appended: 3 + 4 - 6 = 1, and 0
    // when both fit. No line here is longer than the limit, so the cut never exceeds the old text.
    const Case kCases[] = {{0, 4, 0}, {2, 4, 0}, {3, 4, 1}, {6, 4, 4}, {6, 6, 6}};
    for (const auto& c : kCases) {
        EXPECT_EQ(FrontCut(c.length, c.line, 6), c.cut) << c.length << " + " << c.line;
        const std::wstring transcript(c.length, L't'), line(c.line, L'l');
        // Both ways must agree: removing the front first and then appending gives the same text as
        // joining everything and cutting afterwards.
        EXPECT_EQ(transcript.substr(FrontCut(c.length, c.line, 6)) + line, AppendCut(transcript, line, 6));
    }
    EXPECT_EQ(FrontCut(65000, 2070), 65000u + 2070u - kTranscriptMaxLength);
}

TEST(Shown, ANulShowsAsTheSymbolForNulAndTheRestStays) {
    struct Case {
        std::wstring_view text;
        const wchar_t* shown;
    };
    // Texts with a NUL inside need their length spelled out, because a view made from a bare
    // pointer ends at the first NUL.
    const Case kCases[] = {
        {L"", L""},
        {L"名字", L"名字"},
        {std::wstring_view(L"a\0b\r\n", 5), L"a\u2400b\r\n"},
        {std::wstring_view(L"\0\0", 2), L"\u2400\u2400"},
    };
    for (const auto& c : kCases) EXPECT_EQ(Shown(c.text), c.shown) << ::testing::PrintToString(std::wstring(c.text));
}

// --- Input -------------------------------------------------------------------------

TEST(Input, CommandsAndTexts) {
    struct Case {
        const wchar_t* typed;
        InputKind kind;
        const wchar_t* value;
    };
    // The command is recognised only at the very start, in lower case and with its one space. All
    // that follows that space is the value, further spaces and line ends included; without the
    // space the input is ordinary text.
    const Case kCases[] = {
        {L"\\rename 新的名字\r\n", InputKind::Rename, L"新的名字\r\n"},
        {L"\\rename  a b ", InputKind::Rename, L" a b "},
        {L"\\rename ", InputKind::EmptyRename, L""},
        {L"\\rename", InputKind::Text, L"\\rename"},
        {L"\\Rename x", InputKind::Text, L"\\Rename x"},
        {L" \\rename x", InputKind::Text, L" \\rename x"},
        {L"\\ren", InputKind::Text, L"\\ren"},
        {L"", InputKind::Text, L""},
        {L"你好\r\n", InputKind::Text, L"你好\r\n"},
    };
    for (const auto& c : kCases) {
        const Input input = ClassifyInput(c.typed);
        EXPECT_EQ(input.kind, c.kind) << c.typed;
        EXPECT_EQ(input.value, c.value) << c.typed;
    }
}

// --- Layout ------------------------------------------------------------------------

bool Same(const forms::Rect& a, const forms::Rect& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

std::string Show(const forms::Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

TEST(Layout, StepsAndSkippedSteps) {
    // Label1 13 high, Combo1 21 high, Command1 73 x 25, as the controls bring them.
    const Placement start{{0, 0, 10, 10}, {0, 0, 40, 13}, {5, 6, 7, 8}, {0, 0, 50, 21}, {0, 0, 73, 25}};
    struct Case {
        const char* name;
        int width, height;
        Placement from, to;
    };
    // For 351 x 312: Text1 gets 61 % of the height, 190.32, so 190. Label1 follows 2 lower at 192
    // and Text2 at 192 + 13 + 2 = 207. The row stands at 312 - 25 - 3 = 284, and Text2 ends 3
    // above it, which leaves 74. Combo1 gets 351 - 73 - 6 = 272 and Command1 starts 3 right of it.
    const Placement normal{
        {0, 0, 351, 190}, {0, 192, 351, 13}, {0, 207, 351, 74}, {0, 284, 272, 21}, {275, 284, 73, 25}};
    // The cases that start from the normal placement show which values survive a skipped step: a
    // control whose new size would be negative keeps the old one. At width 79 Combo1 gets exactly
    // 0, which is still allowed.
    const Case kCases[] = {
        {"design size", 351, 312, start, normal},
        // 0.39 x 100 leaves no room for the input: Text2 stays, the row goes below it.
        {"too low",
         351,
         100,
         normal,
         {{0, 0, 351, 61}, {0, 63, 351, 13}, {0, 207, 351, 74}, {0, 284, 272, 21}, {275, 284, 73, 25}}},
        // Narrower than Command1 + 6: Combo1 keeps its width, Command1 goes right of it.
        {"too narrow",
         70,
         312,
         normal,
         {{0, 0, 70, 190}, {0, 192, 70, 13}, {0, 207, 70, 74}, {0, 284, 272, 21}, {275, 284, 73, 25}}},
        {"too narrow, then too low",
         70,
         100,
         normal,
         {{0, 0, 70, 61}, {0, 63, 70, 13}, {0, 207, 351, 74}, {0, 284, 272, 21}, {275, 284, 73, 25}}},
        {"exactly wide enough",
         79,
         312,
         normal,
         {{0, 0, 79, 190}, {0, 192, 79, 13}, {0, 207, 79, 74}, {0, 284, 0, 21}, {3, 284, 73, 25}}},
        {"61 % rounds to the nearest pixel",
         200,
         401,
         start,
         {{0, 0, 200, 245}, {0, 247, 200, 13}, {0, 262, 200, 108}, {0, 373, 121, 21}, {124, 373, 73, 25}}},
    };
    for (const auto& c : kCases) {
        const Placement p = LayOut(c.width, c.height, c.from);
        EXPECT_TRUE(Same(p.text1, c.to.text1)) << c.name << ": Text1 " << Show(p.text1);
        EXPECT_TRUE(Same(p.label1, c.to.label1)) << c.name << ": Label1 " << Show(p.label1);
        EXPECT_TRUE(Same(p.text2, c.to.text2)) << c.name << ": Text2 " << Show(p.text2);
        EXPECT_TRUE(Same(p.combo1, c.to.combo1)) << c.name << ": Combo1 " << Show(p.combo1);
        EXPECT_TRUE(Same(p.command1, c.to.command1)) << c.name << ": Command1 " << Show(p.command1);
    }
}

// --- MProc -------------------------------------------------------------------------

struct Call {
    const char* handler;
    // The sender comes first; the second value is used only by OnPrivateText and is 0 for the
    // other handlers.
    std::int32_t first, second;
};

// Stands in for the form behind mainForm: each handler only notes its name and arguments, so a
// test can tell which one was called and with what.
class FakeRoom : public RoomHandlers {
public:
    explicit FakeRoom(HWND window) : window_(window) {}
    HWND Handle() const override { return window_; }
    void OnHello(std::int32_t s) override { calls.push_back({"OnHello", s, 0}); }
    void OnWelcome(std::int32_t s) override { calls.push_back({"OnWelcome", s, 0}); }
    void OnNameQuery(std::int32_t s) override { calls.push_back({"OnNameQuery", s, 0}); }
    void OnNameChanged(std::int32_t s) override { calls.push_back({"OnNameChanged", s, 0}); }
    void OnPublicText(std::int32_t s) override { calls.push_back({"OnPublicText", s, 0}); }
    void OnPrivateText(std::int32_t f, std::int32_t t) override { calls.push_back({"OnPrivateText", f, t}); }
    void OnLeave(std::int32_t s) override { calls.push_back({"OnLeave", s, 0}); }
    std::vector<Call> calls;

private:
    HWND window_;
};

// The window's own procedure: it records what reaches it and answers with a mark.
std::vector<UINT> g_reachedOwnProcedure;
LRESULT CALLBACK OwnProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages below 1023 take the default way, so the traffic of creating a window is not
    // recorded. 1023 is included to test the number just below the room's range.
    if (message >= WM_USER - 1) {
        g_reachedOwnProcedure.push_back(message);
        // The answer depends on the message, so a caller can see that this procedure's result came
        // back unchanged through RoomWindowProc.
        return 7000 + message;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeWindow() {
    // A class name can be registered only once per process, so the static keeps later calls from
    // trying again. All windows made here start with OwnProcedure.
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnProcedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"RoomChatUnitTestWindow";
        return RegisterClassW(&wc);
    }();
    (void)atom;
    return CreateWindowExW(0, L"RoomChatUnitTestWindow", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

TEST(MProc, RoomMessagesReachTheirHandlerAndThenTheOwnProcedure) {
    common::UniqueWindow window(MakeWindow());
    common::UniqueWindow other(MakeWindow());
    ASSERT_TRUE(window && other);
    FakeRoom room(window.get());
    // The window procedure finds its room through this global, so it must be set before the first
    // room message is sent.
    mainForm = &room;
    g_reachedOwnProcedure.clear();
    EXPECT_EQ(SetWindowProc(window.get(), RoomWindowProc), OwnProcedure);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window.get(), GWLP_WNDPROC)), RoomWindowProc);

    // A private text is reported with two handles, the sender's and the receiving window's own,
    // hence the expected second value.
    const std::int32_t self = common::HandleValue(window.get());
    struct Case {
        UINT message;
        const char* handler;
        std::int32_t second;
    };
    // The room's messages run from 1024 to 1030; the numbers on either side must pass without
    // reaching a handler.
    const Case kCases[] = {
        {1023, nullptr, 0},         {1024, "OnHello", 0},      {1025, "OnWelcome", 0},        {1026, "OnNameQuery", 0},
        {1027, "OnNameChanged", 0}, {1028, "OnPublicText", 0}, {1029, "OnPrivateText", self}, {1030, "OnLeave", 0},
        {1031, nullptr, 0},
    };
    for (const auto& c : kCases) {
        room.calls.clear();
        g_reachedOwnProcedure.clear();
        // A negative sender handle arrives as the signed number.
        const LRESULT result = SendMessageW(window.get(), c.message, static_cast<WPARAM>(-42), 99);
        EXPECT_EQ(result, static_cast<LRESULT>(7000 + c.message)) << c.message;
        EXPECT_EQ(g_reachedOwnProcedure, std::vector<UINT>{c.message}) << c.message;
        if (!c.handler) {
            EXPECT_TRUE(room.calls.empty()) << c.message;
            continue;
        }
        ASSERT_EQ(room.calls.size(), 1u) << c.message;
        EXPECT_STREQ(room.calls[0].handler, c.handler);
        EXPECT_EQ(room.calls[0].first, -42) << c.message;
        EXPECT_EQ(room.calls[0].second, c.second) << c.message;
    }

    // The dialog manager's DM_GETDEFID bears the hello's number but names no sender.
    room.calls.clear();
    g_reachedOwnProcedure.clear();
    EXPECT_EQ(SendMessageW(window.get(), DM_GETDEFID, 0, 0), 7000 + DM_GETDEFID);
    EXPECT_TRUE(room.calls.empty());
    EXPECT_EQ(g_reachedOwnProcedure, std::vector<UINT>{DM_GETDEFID});

    // A room message for another window passes through without a handler.
    room.calls.clear();
    g_reachedOwnProcedure.clear();
    // The procedure is called directly because the other window still has its own one. The sender
    // 5 is not zero, so it is the foreign window alone that keeps the handler from being called.
    EXPECT_EQ(RoomWindowProc(other.get(), 1028, 5, 0), 7000 + 1028);
    EXPECT_TRUE(room.calls.empty());
    EXPECT_EQ(g_reachedOwnProcedure, std::vector<UINT>{1028});

    // A null procedure means giving back: the call returns the one that was in place and restores
    // the one it had replaced.
    EXPECT_EQ(SetWindowProc(window.get(), nullptr), RoomWindowProc);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window.get(), GWLP_WNDPROC)), OwnProcedure);
    // The room is a local object, so the global must not go on pointing to it after the test.
    mainForm = nullptr;
}

// --- Form1 gives its window procedure back -------------------------------------------

HWND g_watched = nullptr;
// Filled in by the hook during destruction, because a window can no longer be asked for its
// procedure once Unload has returned.
WNDPROC g_procedureAfterUnload = nullptr;

LRESULT CALLBACK AfterEachMessage(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    // This kind of hook runs after the window procedure has handled the message. When WM_DESTROY
    // returns, the form has done its unloading but the window still exists, so its procedure can
    // be read. The code is tested first, as lParam is only meaningful for HC_ACTION.
    if (code == HC_ACTION && message->hwnd == g_watched && message->message == WM_DESTROY)
        g_procedureAfterUnload = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(message->hwnd, GWLP_WNDPROC));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(Form1, AfterUnloadTheWindowHasTheProcedureItWasCreatedWith) {
    Form1 form;
    mainForm = &form;
    ASSERT_TRUE(form.Create(Form1::Design()));
    HWND window = form.Handle();
    // The class holds the procedure each of its windows is created with, so it gives the expected
    // value even though the form has already put RoomWindowProc in its place.
    const auto created = reinterpret_cast<WNDPROC>(GetClassLongPtrW(window, GCLP_WNDPROC));
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)), RoomWindowProc);
    // Alone in this desktop: its own hello makes its arrival line.
    HWND transcript = GetDlgItem(window, kText1);
    // The hello is a message to the form itself, so messages have to be pumped before its line can
    // appear; the wait ends after five seconds at the latest.
    EXPECT_TRUE(forms::PumpUntil([&] { return GetWindowTextLengthW(transcript) > 0; }, 5000));

    g_watched = window;
    // The hook covers this thread only, which is why it needs no module handle.
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, AfterEachMessage, nullptr, GetCurrentThreadId());
    ASSERT_TRUE(hook);
    form.Unload();
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(g_procedureAfterUnload, created);
    mainForm = nullptr;
    MSG quit;
    // A quit message left in the queue would end the message loop of a later test on this thread.
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);  // the form ends the loop it would run in
}

// --- Form1 whose board name is taken ----------------------------------------------------

common::UniqueHandle g_nameTaker;
std::wstring g_takenName;
std::wstring g_messageShown;

// Before the window exists for its program, an object of another kind takes its board's name.
LRESULT CALLBACK TakeTheBoardName(int code, WPARAM wParam, LPARAM lParam) {
    // HCBT_CREATEWND comes before the window gets its first message, yet wParam already holds its
    // handle, so the name can be taken before the form asks for it. Once a name is taken, later
    // windows such as the message box are passed over.
    if (code == HCBT_CREATEWND && !g_nameTaker) {
        const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs;
        const auto className = reinterpret_cast<ULONG_PTR>(create->lpszClass);
        // The class may be given as an atom instead of a string. The test of the high word comes
        // first so that an atom is never read as a pointer to text.
        if (HIWORD(className) && std::wcscmp(create->lpszClass, kRoomWindowClass) == 0) {
            const std::int32_t window = common::HandleValue(reinterpret_cast<HWND>(wParam));
            g_takenName = common::FromUtf8(BoardName(window));
            g_nameTaker.reset(CreateMutexA(nullptr, FALSE, BoardName(window).c_str()));
        }
    }
    // A nonzero result from this hook would stop the window from being created, so the answer is
    // left to the next hook.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL CALLBACK FindMessageBox(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    // Message boxes are dialogs, and #32770 is the system's dialog class. Returning FALSE ends the
    // search with the handle stored; without a match the caller's variable keeps its null.
    if (std::wcscmp(name, L"#32770") != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// How the user answers the message box: its OK button, or Esc from the keyboard.
enum class Answer { kOk, kEsc };
// Timer procedures take no data of their own, so the test and the two callbacks share these
// variables; they all run on one thread.
Answer g_answer = Answer::kOk;
bool g_escIgnored = false;
UINT_PTR g_escTimer = 0;
constexpr UINT kEscTimeoutMs = 5000;

// A box that is still there long after Esc ignored it; OK ends the wait.
void CALLBACK GiveUpOnEsc(HWND, UINT, UINT_PTR timer, DWORD) {
    // A timer repeats until it is killed, and this one must act only once.
    KillTimer(nullptr, timer);
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindMessageBox, reinterpret_cast<LPARAM>(&box));
    // No box means that Esc has closed it in the meantime, and g_escIgnored stays false.
    if (!box) return;
    g_escIgnored = true;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// Runs inside the message box's own loop: reads it and answers it.
void CALLBACK AnswerMessageBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindMessageBox, reinterpret_cast<LPARAM>(&box));
    // The box is not up yet: the timer keeps running and looks again at its next tick.
    if (!box) return;
    KillTimer(nullptr, timer);
    wchar_t text[512] = {};
    // 0xFFFF is the id of the control that holds a message box's text.
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    g_messageShown = text;
    if (g_answer == Answer::kOk) {
        // Posted and not sent, so that this callback returns before the box handles the button and
        // closes.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return;
    }
    // The key goes through the input queue to the box, which has the focus.
    SetForegroundWindow(box);
    INPUT keys[2]{};
    // Two events make one keystroke: the first presses Esc, the second releases it.
    for (int i = 0; i < 2; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = VK_ESCAPE;
        keys[i].ki.dwFlags = i == 1 ? KEYEVENTF_KEYUP : 0;
    }
    SendInput(2, keys, sizeof(INPUT));
    // A timer without a window gets its id from the system. It is kept so that the test can kill
    // the timer when the box closes in time.
    g_escTimer = SetTimer(nullptr, 0, kEscTimeoutMs, GiveUpOnEsc);
}

TEST(Form1, WithoutItsBoardItTellsTheUserAndDoesNotJoin) {
    // The message box closes with its button and with Esc.
    for (const Answer answer : {Answer::kOk, Answer::kEsc}) {
        SCOPED_TRACE(answer == Answer::kOk ? "answered with OK" : "answered with Esc");
        g_answer = answer;
        g_messageShown.clear();
        g_escIgnored = false;
        HHOOK hook = SetWindowsHookExW(WH_CBT, TakeTheBoardName, nullptr, GetCurrentThreadId());
        ASSERT_TRUE(hook);
        // The timer must be running before Create, which does not return while the message box is
        // open; the box's own message loop is what delivers the ticks.
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, AnswerMessageBox);
        // An earlier test may have left a procedure here; only from null does the check below show
        // that this form replaced nothing.
        previousWindowProc = nullptr;
        Form1 form;
        mainForm = &form;
        const bool created = form.Create(Form1::Design());
        // Hook, timers and global are cleared before the first assertion, because a failing ASSERT
        // leaves the test at once and would leave them behind.
        UnhookWindowsHookEx(hook);
        KillTimer(nullptr, timer);
        if (g_escTimer) KillTimer(nullptr, g_escTimer);
        g_escTimer = 0;
        mainForm = nullptr;
        ASSERT_TRUE(g_nameTaker) << "the test could not take the name";
        EXPECT_FALSE(created) << "the window stayed without a board";
        EXPECT_EQ(form.Handle(), nullptr);
        // The message must name the board that could not be had, in quotation marks.
        EXPECT_NE(g_messageShown.find(L"\"" + g_takenName + L"\""), std::wstring::npos) << g_messageShown;
        EXPECT_EQ(previousWindowProc, nullptr) << "the window procedure was replaced";
        EXPECT_FALSE(g_escIgnored) << "the message box stayed after Esc";
        // Closing the mutex frees the name and also readies the hook for the second round, as it
        // acts only while g_nameTaker is empty.
        g_nameTaker.reset();
        MSG quit;
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
}

}  // namespace
