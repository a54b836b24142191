// Ring1 and Ring2, started for real and driven through their windows; attacker.exe plays
// a program of the same user that opens a writer's section and lies in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/automation.h"
#include "common/testing/mixed.h"
#include "common/text.h"
#include "shared-ring/ids.h"

namespace {

namespace ui = automation;
using namespace shared_ring;

constexpr DWORD kStreamTimeout = 60000;

struct Ring {
    const Role* role = nullptr;
    ui::Process process;
    HWND form = nullptr;

    HWND Get(int id) const { return ui::Control(form, id); }
    std::vector<std::wstring> Lines() const { return ui::Items(Get(kLstArrived)); }
    std::wstring Partner() const { return ui::Text(Get(kLblPartner)); }
    std::wstring Status() const { return ui::Text(Get(kLblStatus)); }
    // The line a text from this program shows at its partner: with the process id of the
    // window the partner found.
    std::wstring From(const std::wstring& text) const {
        return L"From " + std::wstring(role->caption) + L" (process " + std::to_wstring(process.Id()) + L"): " + text;
    }
};

void Start(Ring& ring, const Role& role) {
    ring.role = &role;
    ring.process = ui::Process(ui::ProgramPath(std::wstring(role.caption) + L".exe"));
    ring.form = ring.process.WaitForWindow(role.className, role.caption);
}

void Close(Ring& ring) {
    ui::CloseWindow(ring.form);
    ring.process.WaitForExit();
}

// The last lines and the status, for a failure's message.
std::string Seen(const Ring& ring) {
    const auto lines = ring.Lines();
    std::string seen = std::to_string(lines.size()) + " lines: ";
    for (std::size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i)
        seen += common::ToUtf8(lines[i]) + " | ";
    return seen + "status: " + common::ToUtf8(ring.Status());
}

// How many lines the list holds, and its last one, asked of the list alone: reading
// thousands of lines at every poll would outlast the wait.
int LineCount(const Ring& ring) {
    DWORD_PTR count = 0;
    SendMessageTimeoutW(ring.Get(kLstArrived), LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
    return static_cast<int>(count);
}
std::wstring LastLine(const Ring& ring) {
    const int count = LineCount(ring);
    if (count <= 0) return L"";
    const HWND list = ring.Get(kLstArrived);
    DWORD_PTR length = 0;
    SendMessageTimeoutW(list, LB_GETTEXTLEN, count - 1, 0, SMTO_ABORTIFHUNG, 5000, &length);
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(list, LB_GETTEXT, count - 1, reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG, 5000,
                        &copied);
    text.resize(copied);
    return text;
}

// Waits until the list's last line begins with the text, and returns that line.
std::wstring WaitForLine(const Ring& ring, const std::wstring& start, DWORD timeout = ui::kDefaultTimeout) {
    std::wstring last;
    ui::WaitUntil(
        [&] {
            const auto lines = ring.Lines();
            last = lines.empty() ? L"" : lines.back();
            return last.rfind(start, 0) == 0;
        },
        "a line beginning '" + common::ToUtf8(start) + "'", [&] { return Seen(ring); }, timeout);
    return last;
}

void WaitReading(const Ring& reader, const Ring& writer) {
    const std::wstring reading =
        L"Reading " + std::wstring(writer.role->caption) + L": process " + std::to_wstring(writer.process.Id()) + L" ";
    ui::WaitUntil([&] { return reader.Partner().rfind(reading, 0) == 0; }, "the partner's ring to be opened",
                  [&] { return common::ToUtf8(reader.Partner()); });
}

// Sends the text and waits for it to arrive as one more line.
void Send(Ring& from, Ring& to, const std::wstring& text) {
    const int before = LineCount(to);
    ui::SetText(from.Get(kTxtMessage), text);
    ui::Click(from.Get(kCmdSend));
    const std::wstring expected = from.From(text);
    ui::WaitUntil([&] { return LineCount(to) > before && LastLine(to) == expected; },
                  "'" + common::ToUtf8(expected.substr(0, 60)) + "' to arrive", [&] { return Seen(to); });
    EXPECT_EQ(LineCount(to), before + 1) << "once";
}

void Attack(const Ring& writer, const wchar_t* lie) {
    ui::Attack(L"ring-lie " + std::wstring(writer.role->caption) + L" " + std::to_wstring(writer.process.Id()) + L" " +
               lie);
}

class SharedRing : public testing::Test {
protected:
    void SetUp() override {
        Start(ring1, kRing1);
        Start(ring2, kRing2);
        WaitReading(ring1, ring2);
        WaitReading(ring2, ring1);
    }
    void TearDown() override {
        Close(ring1);
        Close(ring2);
    }
    Ring ring1;
    Ring ring2;
};

TEST_F(SharedRing, TextsGoBothWaysWithTheSenderAsTheReaderFoundIt) {
    EXPECT_EQ(ui::Text(ring1.Get(kTxtMessage)), L"Hello from Ring1");
    EXPECT_EQ(ui::Text(ring1.Get(kLblArrived)), L"Arrived from Ring2:");
    ui::Click(ring1.Get(kCmdSend));
    EXPECT_EQ(WaitForLine(ring2, ring1.From(L"Hello from Ring1")), ring1.From(L"Hello from Ring1"));
    Send(ring2, ring1, L"你好, Ring1!");
    Send(ring1, ring2, L"");
    Send(ring2, ring1, std::wstring(32000, L'z'));
    EXPECT_EQ(ring1.Lines().size(), 2u);
    EXPECT_EQ(ring2.Lines().size(), 2u);

    // Longer than one record carries: refused with a message, the text kept, nothing sent.
    const std::wstring tooLong(40000, L'y');
    ui::SetText(ring1.Get(kTxtMessage), tooLong);
    ui::Click(ring1.Get(kCmdSend));
    HWND box = ring1.process.WaitForMessageBox();
    EXPECT_EQ(ui::MessageBoxText(box),
              L"The text has 40000 characters; one message takes at most 32798. Nothing was sent.");
    ui::PressOk(box);
    EXPECT_EQ(ui::Text(ring1.Get(kTxtMessage)), tooLong);
    Send(ring1, ring2, L"short again");
    // The owner of the partner's section was checked. Wine runs every program as the one
    // user, so a ring of another user, refused on Windows, cannot be played here.
    EXPECT_NE(ring2.Partner().find(L"owned by this user"), std::wstring::npos) << ring2.Partner();
}

TEST_F(SharedRing, TheKeyboardAloneSendsAndEveryControlHasAName) {
    // The text box has the focus when the form opens; Enter presses Send.
    ui::PressKeysInForm(ring2.form, {{VK_END}});
    ui::TypeTextInForm(ring2.form, L"!");
    ui::PressKeysInForm(ring2.form, {{VK_RETURN}});
    WaitForLine(ring1, ring2.From(L"Hello from Ring2!"));
    // Tab walks the controls in the order the form shows them.
    for (int id : {kCmdSend, kCmdSendBulk, kLstArrived, kTxtMessage}) {
        ui::PressKeysInForm(ring2.form, {{VK_TAB}});
        EXPECT_EQ(ui::FocusedWindow(ring2.form), ring2.Get(id)) << id;
    }
    EXPECT_EQ(ui::AccessibleName(ring2.Get(kTxtMessage)), L"Message to send");
    EXPECT_EQ(ui::AccessibleName(ring2.Get(kCmdSend)), L"Send");
    EXPECT_EQ(ui::AccessibleName(ring2.Get(kCmdSendBulk)), L"Send 100 MB");
    EXPECT_EQ(ui::AccessibleName(ring2.Get(kLstArrived)), L"Arrived from Ring1");
}

TEST_F(SharedRing, AHundredMegabytesStreamWithoutStoppingEitherWindow) {
    ui::Click(ring1.Get(kCmdSendBulk));
    // A text sent the other way meanwhile is not held up.
    Send(ring2, ring1, L"while streaming");
    EXPECT_TRUE(ui::Answers(ring2.form));
    const std::wstring line = WaitForLine(ring2, ring1.From(L"100.0 MB in "), kStreamTimeout);
    std::printf("Ring2 shows: %s\n", common::ToUtf8(line).c_str());
    EXPECT_NE(line.find(L"(1600 chunks)"), std::wstring::npos) << line;
    ui::WaitUntil([&] { return ring1.Status() == L"Sent 100 MB."; }, "the sender to say it is done");
    EXPECT_TRUE(ui::Enabled(ring1.Get(kCmdSendBulk)));
    Send(ring1, ring2, L"after the stream");
}

TEST_F(SharedRing, WhatIsSentWhileThePartnerIsAwayWaitsAndAFullRingSaysSo) {
    Close(ring2);
    ui::WaitUntil([&] { return ring1.Partner() == L"Ring2 is not running; what is sent waits in our ring."; },
                  "Ring1 to see Ring2 gone");
    ui::SetText(ring1.Get(kTxtMessage), L"sent while away");
    ui::Click(ring1.Get(kCmdSend));
    ui::Click(ring1.Get(kCmdSendBulk));
    ui::Click(ring1.Get(kCmdSend));
    // The ring holds 1 MB: the stream stops there, and after a while the sender says why.
    ui::WaitUntil([&] { return ring1.Status().rfind(L"Our ring is full and Ring2 has read nothing for 5 s;", 0) == 0; },
                  "the sender to report the full ring", [&] { return common::ToUtf8(ring1.Status()); });
    EXPECT_TRUE(ui::Answers(ring1.form));
    Start(ring2, kRing2);
    WaitForLine(ring2, ring1.From(L"100.0 MB in "), kStreamTimeout);
    const auto lines = ring2.Lines();
    ASSERT_EQ(lines.size(), 3u) << Seen(ring2);
    EXPECT_EQ(lines[0], ring1.From(L"sent while away"));
    EXPECT_EQ(lines[1], ring1.From(L"sent while away"));
}

// A lie about the framing: the reader stops reading that ring, says so, stays alive,
// keeps writing its own, and reads the partner again once it has started anew.
TEST_F(SharedRing, ALyingRingIsDroppedAndTheRestartedPartnerIsReadAgain) {
    struct Case {
        const wchar_t* lie;
        const wchar_t* line;
    };
    const Case kCases[] = {
        {L"head-beyond", L"Stopped reading Ring1's ring: the head "},
        {L"length-overrun",
         L"Stopped reading Ring1's ring: a record of 1000 bytes runs past the head (8 bytes written)"},
        {L"length-huge", L"Stopped reading Ring1's ring: a record claims 4294967295 bytes"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(common::ToUtf8(c.lie));
        Send(ring1, ring2, L"before the lie");
        Attack(ring1, c.lie);
        WaitForLine(ring2, c.line);
        EXPECT_TRUE(ui::Answers(ring2.form));
        Send(ring2, ring1, L"still writing");
        Close(ring1);
        Start(ring1, kRing1);
        WaitReading(ring2, ring1);
        Send(ring1, ring2, L"after the restart");
    }
}

// Lies that leave the framing whole: the reader says so and reads on, nothing twice.
TEST_F(SharedRing, AMovedTailIsPutBackAndAnUnknownRecordSkipped) {
    Send(ring1, ring2, L"first");
    Attack(ring1, L"tail-back");
    WaitForLine(ring2, L"Ring1's ring: another program moved the tail from ");
    Attack(ring1, L"unknown-kind");
    WaitForLine(ring2, L"Refused a record from Ring1: a record of unknown kind 9.");
    EXPECT_TRUE(ui::Answers(ring2.form));
    Send(ring1, ring2, L"second");
    const auto lines = ring2.Lines();
    ASSERT_EQ(lines.size(), 4u) << Seen(ring2);
    EXPECT_EQ(lines[0], ring1.From(L"first"));
}

// A writer of the same user that never pauses: the reader takes the records in steps,
// its window answers throughout, and the real writer goes on after the flood.
TEST_F(SharedRing, AFloodingWriterLeavesTheReaderAnswering) {
    constexpr int kFlood = 2000;
    ui::Attack(L"ring-flood Ring1 " + std::to_wstring(ring1.process.Id()) + L" " + std::to_wstring(kFlood));
    EXPECT_TRUE(ui::Answers(ring2.form));
    // The records name the ring's owner as their sender: the ring is the address.
    const std::wstring last = ring1.From(L"flood " + std::to_wstring(kFlood));
    ui::WaitUntil([&] { return LastLine(ring2) == last; }, "the flood's last record to be shown",
                  [&] { return common::ToUtf8(LastLine(ring2)); }, 20000);
    EXPECT_EQ(LineCount(ring2), kFlood);
    Send(ring1, ring2, L"after the flood");
    Send(ring2, ring1, L"and back");
}

// Ring1 and Ring2 of different bitness: each reads the section the other writes, laid
// out alike in both bitnesses.
class SharedRingMixedPair : public SharedRing, public ::testing::WithParamInterface<ui::PartnerIs> {
protected:
    void SetUp() override {
        SKIP_UNLESS_MIXED_RUN();
        const ui::PairOfBuilds builds(GetParam(), L"Ring1.exe", L"Ring2.exe");
        SharedRing::SetUp();
    }
    void TearDown() override {
        if (ring1.form || ring2.form) SharedRing::TearDown();
    }
};

TEST_P(SharedRingMixedPair, TextsAndAStreamGoBetweenBitnesses) {
    ui::ExpectBitsOf(ring1.process, ui::BuildOfFirst(GetParam()));
    ui::ExpectBitsOf(ring2.process, ui::BuildOfSecond(GetParam()));
    Send(ring2, ring1, L"你好, Ring1!");
    Send(ring1, ring2, std::wstring(32000, L'z'));
    ui::Click(ring1.Get(kCmdSendBulk));
    Send(ring2, ring1, L"while streaming");
    const std::wstring line = WaitForLine(ring2, ring1.From(L"100.0 MB in "), kStreamTimeout);
    EXPECT_NE(line.find(L"(1600 chunks)"), std::wstring::npos) << line;
    ui::WaitUntil([&] { return ring1.Status() == L"Sent 100 MB."; }, "the sender to say it is done");
}

INSTANTIATE_MIXED_PAIR(SharedRingMixedPair);

}  // namespace
