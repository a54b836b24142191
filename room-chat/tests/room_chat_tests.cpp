// Copies of talmor started for real and driven through their windows; the test also
// plays a foreign program that posts room messages and owns a board of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "common/handles.h"
#include "common/testing/automation.h"
#include "common/text.h"
#include "room-chat/board.h"
#include "room-chat/room.h"

namespace {

namespace a = automation;
using namespace room_chat;

constexpr int kText1 = 101;
constexpr int kLabel1 = 102;
constexpr int kText2 = 103;
constexpr int kCombo1 = 104;
constexpr int kCommand1 = 105;
const std::wstring kEveryoneItem = L"[所有人]";

std::string Utf8(const std::wstring& text) { return common::ToUtf8(text); }

struct Copy {
    a::Process process;
    HWND form = nullptr;
    std::wstring h;  // handle text
    HWND control(int id) const { return a::Control(form, id); }
    std::wstring Transcript() const;
    std::vector<std::wstring> Items() const { return a::Items(control(kCombo1)); }
};

Copy Start() {
    Copy copy{a::Process(a::ProgramPath(L"talmor.exe")), nullptr, {}};
    copy.form = copy.process.WaitForWindow(L"ThunderRT6FormDC");
    copy.h = common::HandleText(copy.form);
    return copy;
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

std::wstring Copy::Transcript() const { return WithoutTimes(a::Text(control(kText1))); }

// The lines of the design, with T for the time.
std::wstring D(const std::wstring& name, const std::wstring& h) { return name + L"(" + h + L")"; }
std::wstring Public(const std::wstring& d, const std::wstring& x) { return L"T " + d + L" :\r\n" + x + L"\r\n"; }
std::wstring Arrival(const std::wstring& d) { return L"T " + d + L" 来了\r\n"; }
std::wstring Connection(const std::wstring& d) { return L"T 和 " + d + L" 取得连接\r\n"; }
std::wstring Departure(const std::wstring& d) { return L"T " + d + L" 走了\r\n"; }
std::wstring Rename(const std::wstring& d, const std::wstring& x) { return L"T " + d + L" 改名为 " + x + L"\r\n"; }
std::wstring Private(const std::wstring& from, const std::wstring& to, const std::wstring& x) {
    return L"T " + from + L" 对 " + to + L" 说:\r\n" + x + L"\r\n";
}

// Waits until the transcript is the expected one; messages are queued in order, so a
// transcript that reaches a later expected line has written nothing in between.
void ExpectTranscript(const Copy& copy, const std::wstring& expected, const char* where) {
    a::WaitUntil([&] { return copy.Transcript() == expected; }, std::string("the transcript ") + where, 5000);
    EXPECT_EQ(Utf8(copy.Transcript()), Utf8(expected)) << where;
}

void Type(const Copy& copy, const std::wstring& input) { a::SetText(copy.control(kText2), input); }

void Send(const Copy& copy, const std::wstring& input) {
    Type(copy, input);
    a::Click(copy.control(kCommand1));
    a::WaitUntil([&] { return a::Text(copy.control(kText2)).empty(); }, "Text2 to be emptied");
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
    a::CloseWindow(copy.form);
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
    EXPECT_EQ(a::Selection(A.control(kCombo1)), 0);
    EXPECT_EQ(a::Text(A.form), D(a, a));
    EXPECT_EQ(Utf8(a::Text(A.control(kLabel1))), Utf8(L"我是:" + D(a, a)));
    EXPECT_EQ(Utf8(a::Text(A.control(kText2))), Utf8(L"\\rename 新的名字\r\n"));
    EXPECT_EQ(Utf8(a::Text(A.control(kCommand1))), Utf8(L"发送"));

    // The initial input sent unchanged: the line break belongs to the name.
    const std::wstring nameA = L"新的名字\r\n";
    a::Click(A.control(kCommand1));
    expectA += Rename(D(a, a), nameA);
    ExpectTranscript(A, expectA, "after the first rename");
    EXPECT_EQ(Utf8(a::Text(A.form)), Utf8(D(nameA, a)));
    EXPECT_EQ(Utf8(a::Text(A.control(kLabel1))), Utf8(L"我是:" + D(nameA, a)));
    EXPECT_EQ(A.Items(), (std::vector<std::wstring>{kEveryoneItem, D(nameA, a)}));
    EXPECT_EQ(a::Text(A.control(kText2)), L"");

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
    EXPECT_EQ(Utf8(a::Text(B.form)), Utf8(D(nameB, b)));
    EXPECT_EQ(A.Items(), (std::vector<std::wstring>{kEveryoneItem, D(nameA, a), D(nameB, b)}));

    // A third copy: a hello and a name query to each other copy, only a hello to itself
    // (it writes no rename line of its own). Its table follows the order of the answers.
    Copy C = Start();
    const std::wstring c = C.h;
    expectA += Arrival(D(c, c)) + Rename(D(c, c), c);
    expectB += Arrival(D(c, c)) + Rename(D(c, c), c);
    ExpectTranscript(A, expectA, "when the third copy came");
    ExpectTranscript(B, expectB, "when the third copy came");
    const std::wstring joined = Arrival(D(c, c)) + Connection(D(a, a)) + Rename(D(a, a), nameA) +
                                Connection(D(b, b)) + Rename(D(b, b), nameB);
    a::WaitUntil([&] { return SortedLines(C.Transcript()) == SortedLines(joined); }, "the third copy's lines");
    std::wstring expectC = C.Transcript();
    EXPECT_EQ(SortedLines(expectC), SortedLines(joined)) << Utf8(expectC);
    EXPECT_EQ(expectC.rfind(Arrival(D(c, c)), 0), 0u) << "its own arrival comes first";
    const bool aFirst = expectC.find(Connection(D(a, a))) < expectC.find(Connection(D(b, b)));
    EXPECT_EQ(C.Items(), aFirst ? (std::vector<std::wstring>{kEveryoneItem, D(c, c), D(nameA, a), D(nameB, b)})
                                : (std::vector<std::wstring>{kEveryoneItem, D(c, c), D(nameB, b), D(nameA, a)}));

    // Public texts by Ctrl+Enter and Ctrl+Shift+Enter; the line break that the text box
    // makes of Ctrl+Enter is sent with the text.
    Type(B, L"大家好");
    a::PressKeys(B.control(kText2), {{VK_END, true}, {VK_RETURN, true}});
    for (std::wstring* e : {&expectA, &expectB, &expectC}) *e += Public(D(nameB, b), L"大家好\r\n");
    ExpectTranscript(A, expectA, "after B's Ctrl+Enter");
    ExpectTranscript(B, expectB, "after B's Ctrl+Enter");
    ExpectTranscript(C, expectC, "after B's Ctrl+Enter");
    EXPECT_EQ(a::Text(B.control(kText2)), L"");

    Type(C, L"你们好");
    a::PressKeys(C.control(kText2), {{VK_END, true}, {VK_RETURN, true, true}});
    // The text box adds no line break for Ctrl+Shift+Enter.
    for (std::wstring* e : {&expectA, &expectB, &expectC}) *e += Public(D(c, c), L"你们好");
    ExpectTranscript(A, expectA, "after C's Ctrl+Shift+Enter");
    ExpectTranscript(B, expectB, "after C's Ctrl+Shift+Enter");
    ExpectTranscript(C, expectC, "after C's Ctrl+Shift+Enter");
    EXPECT_EQ(a::Text(C.control(kText2)), L"");

    // Private: at the sender at once, at the addressee only; to oneself, twice.
    a::Select(C.control(kCombo1), IndexOf(C.Items(), D(nameA, a)));
    Send(C, L"悄悄话");
    expectC += Private(D(c, c), D(nameA, a), L"悄悄话");
    expectA += Private(D(c, c), D(nameA, a), L"悄悄话");
    ExpectTranscript(C, expectC, "after C's private text");
    ExpectTranscript(A, expectA, "after C's private text");

    a::Select(A.control(kCombo1), 1);
    Send(A, L"自言自语");
    expectA += Private(D(nameA, a), D(nameA, a), L"自言自语") + Private(D(nameA, a), D(nameA, a), L"自言自语");
    ExpectTranscript(A, expectA, "after A's private text to itself");

    // "\rename " alone does nothing; other spellings are texts.
    a::Select(A.control(kCombo1), 0);
    Send(A, L"\\rename ");
    Send(A, L"\\Rename x");
    Send(A, L"\\rename");
    for (std::wstring* e : {&expectA, &expectB, &expectC})
        *e += Public(D(nameA, a), L"\\Rename x") + Public(D(nameA, a), L"\\rename");
    ExpectTranscript(A, expectA, "after the texts that look like commands");
    ExpectTranscript(B, expectB, "after the texts that look like commands (and no private text of C)");
    ExpectTranscript(C, expectC, "after the texts that look like commands");
    EXPECT_EQ(Utf8(a::Text(A.form)), Utf8(D(nameA, a)));

    // A leaves. B's table is B, A, C: C's item is gone, so B falls back to everyone;
    // C keeps its selected position, which then shows the next peer.
    a::Select(B.control(kCombo1), 3);
    a::Select(C.control(kCombo1), 2);
    a::WaitUntil([&] { return a::Selection(B.control(kCombo1)) == 3 && a::Selection(C.control(kCombo1)) == 2; },
                 "the selections");
    Close(A);
    expectB += Departure(D(nameA, a));
    expectC += Departure(D(nameA, a));
    ExpectTranscript(B, expectB, "after A left");
    ExpectTranscript(C, expectC, "after A left");
    EXPECT_EQ(B.Items(), (std::vector<std::wstring>{kEveryoneItem, D(nameB, b), D(c, c)}));
    EXPECT_EQ(a::Selection(B.control(kCombo1)), 0);
    EXPECT_EQ(C.Items(), (std::vector<std::wstring>{kEveryoneItem, D(c, c), D(nameB, b)}));
    EXPECT_EQ(a::Selection(C.control(kCombo1)), 2);

    // A's name stays: a text announced under A's handle now (with no board) shows it.
    PostMessageW(B.form, WM_ROOM_PUBLIC_TEXT, static_cast<WPARAM>(common::HandleValue(A.form)), 0);
    expectB += Public(D(nameA, a), L"");
    ExpectTranscript(B, expectB, "of a text from A's handle after A left");

    Close(B);
    expectC += Departure(D(nameB, b));
    ExpectTranscript(C, expectC, "after B left");
    EXPECT_EQ(C.Items(), (std::vector<std::wstring>{kEveryoneItem, D(c, c)}));
    EXPECT_EQ(a::Selection(C.control(kCombo1)), 0);
    Close(C);
}

}  // namespace
