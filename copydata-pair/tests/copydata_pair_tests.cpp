// CopyData1 and CopyData2, started for real and driven through their windows; attacker.exe
// plays the hostile programs of the desktop (common/testing/attacks/copydata-pair.cpp).
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "common/handles.h"
#include "common/testing/automation.h"
#include "common/testing/mixed.h"
#include "common/text.h"
#include "copydata-pair/ids.h"
#include "copydata-pair/message.h"

namespace {

namespace ui = automation;
using namespace copydata_pair;

struct Program {
    ui::Process process;
    HWND form = nullptr;
    HWND txtText = nullptr;
    HWND cmdSend = nullptr;
    HWND lblStatus = nullptr;
    HWND lstArrived = nullptr;

    std::wstring Status() const { return ui::Text(lblStatus); }
    std::vector<std::wstring> Lines() const { return ui::Items(lstArrived); }
    std::wstring LastLine() const {
        const auto lines = Lines();
        return lines.empty() ? std::wstring() : lines.back();
    }
    std::wstring Handle() const { return ui::HandleArgument(form); }
    std::wstring ProcessText() const { return L"(process " + std::to_wstring(process.Id()) + L")"; }
};

Program Start(const Role& role) {
    Program p;
    p.process = ui::Process(ui::ProgramPath(std::wstring(role.caption) + L".exe"));
    p.form = p.process.WaitForWindow(kWindowClass, role.caption);
    p.txtText = ui::Control(p.form, kTxtText);
    p.cmdSend = ui::Control(p.form, kCmdSend);
    p.lblStatus = ui::Control(p.form, kLblStatus);
    p.lstArrived = ui::Control(p.form, kLstArrived);
    return p;
}

void Close(Program& p) {
    ui::CloseWindow(p.form);
    p.process.WaitForExit();
}

// '*' stands for any text, everything else for itself.
bool Matches(std::wstring_view text, std::wstring_view pattern) {
    const auto star = pattern.find(L'*');
    if (star == std::wstring_view::npos) return text == pattern;
    if (text.substr(0, star) != pattern.substr(0, star)) return false;
    const std::wstring_view rest = pattern.substr(star + 1);
    for (std::size_t at = star; at <= text.size(); ++at)
        if (Matches(text.substr(at), rest)) return true;
    return false;
}

void WaitForLastLine(const Program& p, const std::wstring& pattern, ui::Where where = ui::Where::Here()) {
    ui::WaitUntil([&] { return Matches(p.LastLine(), pattern); }, "the last line '" + common::ToUtf8(pattern) + "'",
                  [&] { return common::ToUtf8(p.LastLine()); }, ui::kDefaultTimeout, where);
}

void WaitForStatus(const Program& p, const std::wstring& pattern, ui::Where where = ui::Where::Here()) {
    ui::WaitUntil([&] { return Matches(p.Status(), pattern); }, "the status '" + common::ToUtf8(pattern) + "'",
                  [&] { return common::ToUtf8(p.Status()); }, ui::kDefaultTimeout, where);
}

const std::wstring kTagText = std::to_wstring(kTag);
const std::wstring kNotRunning = L"CopyData2 is not running: nothing was sent.";

// Both programs running.
class CopyDataPair : public testing::Test {
protected:
    void SetUp() override {
        one = Start(kCopyData1);
        two = Start(kCopyData2);
    }
    void TearDown() override {
        Close(one);
        Close(two);
    }

    // Sends the text with the button and waits until the partner lists it.
    // The text arrives as the receiver's last line, or (kAmongOthers) anywhere in its list,
    // for a text sent while others arrive too. The sender tells once its send has returned,
    // which may be a moment after the receiver has listed the text.
    enum class Arrival { kLast, kAmongOthers };
    void SendAndExpect(Program& from, Program& to, const std::wstring& text, const Role& sender,
                       Arrival arrival = Arrival::kLast, ui::Where where = ui::Where::Here()) {
        ui::SetText(from.txtText, text);
        ui::Click(from.cmdSend);
        const std::wstring line = ArrivalLine(sender.caption, from.process.Id(), text);
        if (arrival == Arrival::kLast)
            WaitForLastLine(to, line, where);
        else
            ui::WaitUntil([&] { return Shows(to, line); }, "the line '" + common::ToUtf8(line) + "' among the others",
                          ui::kDefaultTimeout, where);
        WaitForStatus(from, std::wstring(L"Sent to ") + sender.partnerCaption + L" " + to.ProcessText() + L".", where);
        EXPECT_EQ(ui::Text(from.txtText), L"") << "a text that was taken leaves the box";
    }

    // One message, so that a flood cannot push the line out of the list during a reading.
    static bool Shows(const Program& p, const std::wstring& line) {
        DWORD_PTR index = static_cast<DWORD_PTR>(LB_ERR);
        SendMessageTimeoutW(p.lstArrived, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(line.c_str()), SMTO_NORMAL, 5000, &index);
        return static_cast<LRESULT>(index) != LB_ERR;
    }

    Program one;
    Program two;
};

TEST(CopyDataPairAlone, SaysWhenThePartnerIsAbsentOrAnImpostorAndKeepsTheText) {
    Program one = Start(kCopyData1);
    EXPECT_EQ(ui::Text(ui::Control(one.form, kLblText)), L"Text to send:");
    EXPECT_EQ(ui::Text(one.cmdSend), L"Send");
    EXPECT_EQ(ui::Text(ui::Control(one.form, kLblArrived)), L"Arrived:");
    EXPECT_EQ(one.Status(), L"") << "the message filter was set";
    EXPECT_TRUE(one.Lines().empty());
    EXPECT_EQ(ui::AccessibleName(one.txtText), L"Text to send to CopyData2");
    EXPECT_EQ(ui::AccessibleName(one.cmdSend), L"Send");
    EXPECT_EQ(ui::AccessibleName(one.lstArrived), L"Arrived from CopyData2, and refused messages");

    // A keyboard user: the text box has the focus, Enter sends from there.
    ui::TypeTextInForm(one.form, L"anyone there?");
    ui::PressKeysInForm(one.form, {{VK_RETURN}});
    WaitForStatus(one, kNotRunning);
    EXPECT_EQ(ui::Text(one.txtText), L"anyone there?");
    EXPECT_EQ(ui::AccessibleName(one.lblStatus), kNotRunning);
    // Tab order is creation order; Esc closes nothing.
    ui::PressKeysInForm(one.form, {{VK_TAB}});
    EXPECT_EQ(ui::FocusedWindow(one.form), one.cmdSend);
    ui::PressKeysInForm(one.form, {{VK_TAB}});
    EXPECT_EQ(ui::FocusedWindow(one.form), one.lstArrived);
    ui::PressKeysInForm(one.form, {{VK_TAB, false, true}, {VK_ESCAPE}});
    EXPECT_EQ(ui::FocusedWindow(one.form), one.cmdSend);
    EXPECT_TRUE(IsWindow(one.form));
    // Enter on the button sends too.
    ui::SetText(one.txtText, L"");
    ui::PressKeysInForm(one.form, {{VK_RETURN}});
    WaitForStatus(one, L"Type a text to send first.");

    ui::SetText(one.txtText, std::wstring(kMaxTextLength + 1, L'z'));
    ui::Click(one.cmdSend);
    WaitForStatus(one, L"The text has 32769 characters; one message takes at most 32768. Nothing was sent.");
    EXPECT_EQ(ui::Text(one.txtText).size(), kMaxTextLength + 1);

    // Another program's window with the partner's class and caption gets nothing.
    ui::Process squatter(ui::ProgramPath(L"attacker.exe"),
                         std::wstring(L"copydata-squat ") + kWindowClass + L" CopyData2 20000");
    // (attacker.exe is a console program: the library's wait for a program's window,
    // which waits for its input idle first, does not apply.)
    HWND impostor = nullptr;
    ui::WaitUntil([&] { return (impostor = FindWindowW(kWindowClass, L"CopyData2")) != nullptr; },
                  "the impostor's window");
    ui::SetText(one.txtText, L"secret");
    ui::Click(one.cmdSend);
    WaitForStatus(one, L"No window captioned CopyData2 is the real program (window " + ui::HandleArgument(impostor) +
                           L" belongs to attacker.exe (process " + std::to_wstring(squatter.Id()) +
                           L"), not CopyData2.exe): nothing was sent.");
    EXPECT_EQ(ui::Text(one.txtText), L"secret");

    // With the real partner beside the impostor, the text goes to the partner only.
    Program two = Start(kCopyData2);
    ui::Click(one.cmdSend);
    WaitForLastLine(two, ArrivalLine(L"CopyData1", one.process.Id(), L"secret"));
    EXPECT_EQ(one.Status(), L"Sent to CopyData2 " + two.ProcessText() + L".");
    squatter.Kill();

    Close(two);
    ui::SetText(one.txtText, L"gone?");
    ui::Click(one.cmdSend);
    WaitForStatus(one, kNotRunning);
    Close(one);
}

TEST_F(CopyDataPair, TextsGoBothWaysWithTheSenderAsTheReceiverVerifiedIt) {
    // Typed and sent with Enter, as a keyboard user does.
    ui::TypeTextInForm(one.form, L"Hello");
    ui::PressKeysInForm(one.form, {{VK_RETURN}});
    WaitForLastLine(two, L"from CopyData1 " + one.ProcessText() + L": Hello");
    EXPECT_EQ(one.Status(), L"Sent to CopyData2 " + two.ProcessText() + L".");
    EXPECT_EQ(ui::Text(one.txtText), L"");

    const std::wstring kTexts[] = {L"Grüße, 你好 😀", L"x", std::wstring(kMaxTextLength, L'y'), L"tab\there"};
    for (const auto& text : kTexts) {
        SCOPED_TRACE(common::ToUtf8(text.substr(0, 20)));
        SendAndExpect(two, one, text, kCopyData2);
        SendAndExpect(one, two, text, kCopyData1);
    }
    EXPECT_EQ(one.Lines().size(), 4u);
    EXPECT_EQ(two.Lines().size(), 5u);
}

TEST_F(CopyDataPair, EachLieIsRefusedWithALineAndThePartnerStillGetsThrough) {
    // A window that is gone, by its handle.
    common::UniqueWindow gone(
        CreateWindowExW(0, L"STATIC", L"gone", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(gone);
    const std::wstring goneText = ui::HandleArgument(gone.get());
    gone.reset();

    const std::wstring target = two.Handle();
    const std::wstring frame = L"copydata-frame " + target + L" ";
    const std::wstring from1 = one.Handle() + L" " + kTagText + L" ";
    const std::wstring child = ui::HandleArgument(one.txtText);
    struct Case {
        std::wstring attack;
        std::wstring line;  // '*' for what the test cannot know
    };
    const Case kCases[] = {
        // The suite's generic WM_COPYDATA: tag 0x4B31, no window.
        {L"copydata " + target + L" 100", L"refused: tag 0x00004B31 is not this pair's"},
        {frame + one.Handle() + L" 0 1 2 12", L"refused: tag 0x00000000 is not this pair's"},
        // Sizes that lie, in the name of the real partner.
        {frame + from1 + L"1 10 32", L"refused: the header says 10 characters, but 12 came"},
        {frame + from1 + L"1 100 12", L"refused: the header says 100 characters, but 2 came"},
        {frame + from1 + L"1 2 13", L"refused: 13 bytes: the text is no whole number of UTF-16 units"},
        {frame + from1 + L"1 0 4", L"refused: 4 bytes: shorter than the 8-byte header"},
        {frame + from1 + L"1 32769 65546", L"refused: 65546 bytes: more than 65544, the largest message"},
        {frame + from1 + L"2 1 10", L"refused: version 2: only version 1 is understood"},
        // Well-formed, in the name of a window that is not the partner.
        {frame + L"0 " + kTagText + L" 1 2 12", L"refused: the message names no window"},
        {frame + goneText + L" " + kTagText + L" 1 2 12",
         L"refused: the message names window " + goneText + L", which does not exist"},
        {frame + child + L" " + kTagText + L" 1 2 12",
         L"refused: the message names window " + child + L", which is not a top-level window"},
        {frame + target + L" " + kTagText + L" 1 2 12",
         L"refused: the message names window " + target + L" captioned \"CopyData2\", not CopyData1"},
        {frame + L"AttackerWindow/attacker " + kTagText + L" 1 2 12",
         L"refused: the message names window * of class \"AttackerWindow\", not CopyDataPairForm"},
        {frame + kWindowClass + L"/CopyData1 " + kTagText + L" 1 2 12",
         L"refused: window * belongs to attacker.exe (process *), not CopyData1.exe"},
        // WM_COPYDATA cannot be posted (PostMessage fails with ERROR_MESSAGE_SYNC_ONLY,
        // under Wine too): the receiver never sees an address that means nothing to it.
        {L"post " + target + L" 74 " + one.Handle() + L" 4096",
         L"refused: window * belongs to attacker.exe (process *), not CopyData1.exe"},
        // A window handle proves nothing of who sent the message: naming the real
        // partner's window, anyone is taken for the partner.
        {frame + from1 + L"1 3 14", L"from CopyData1 " + one.ProcessText() + L": xxx"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(common::ToUtf8(c.attack));
        const std::size_t before = two.Lines().size();
        ui::Attack(c.attack);
        WaitForLastLine(two, c.line);
        EXPECT_LE(two.Lines().size(), before + 1);
        EXPECT_TRUE(two.process.Running());
        EXPECT_TRUE(ui::Answers(two.form));
    }
    EXPECT_EQ(two.Lines().size(), std::size(kCases) - 1) << "one line for each but the post";

    SendAndExpect(one, two, L"still here", kCopyData1);
    SendAndExpect(two, one, L"me too", kCopyData2);
    EXPECT_TRUE(one.Lines().size() == 1) << "CopyData1 was not touched";
}

TEST_F(CopyDataPair, AFloodIsOneCountedLineTheListStaysBoundedAndNothingRealIsLost) {
    const std::wstring impostor = std::wstring(kWindowClass) + L"/CopyData1 ";
    ui::Attack(L"copydata-frame " + two.Handle() + L" " + impostor + kTagText + L" 1 2 12 500");
    WaitForLastLine(two, L"refused: window * belongs to attacker.exe (process *), not CopyData1.exe (500 times)");
    EXPECT_EQ(two.Lines().size(), 1u);

    // A flood in the real partner's name, while the partner itself sends.
    ui::Process flood(ui::ProgramPath(L"attacker.exe"),
                      L"copydata-frame " + two.Handle() + L" " + one.Handle() + L" " + kTagText + L" 1 3 14 520");
    SendAndExpect(one, two, L"during the flood", kCopyData1, Arrival::kAmongOthers);
    EXPECT_TRUE(ui::Answers(one.form));
    // Each of the flood's 520 messages is a line of the receiver's list, taken before the
    // next is sent: a few seconds when the cores are free, and over 30 s seen while every
    // core was shared by several full test runs. A flood that held the receiver for good
    // would never end.
    constexpr DWORD kFloodTaken = 120000;
    ASSERT_TRUE(flood.WaitForExit(kFloodTaken));
    EXPECT_EQ(two.Lines().size(), 500u) << "the list keeps the newest lines";

    // 3 MB with a foreign tag: Windows hands it over and the receiver refuses it by its tag
    // at once; under Wine a message that large is never handed over (the attacker gives up
    // after 2 s). Either way the receiver goes on.
    ui::Attack(L"copydata " + two.Handle() + L" 3145728 2000");
    EXPECT_TRUE(ui::Answers(two.form));
    SendAndExpect(one, two, L"after the flood", kCopyData1);
    SendAndExpect(two, one, L"fine here", kCopyData2);
}

TEST_F(CopyDataPair, AHungPartnerDoesNotFreezeTheSender) {
    DWORD threadId = GetWindowThreadProcessId(two.form, nullptr);
    common::UniqueHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, threadId));
    ASSERT_TRUE(thread);
    ASSERT_NE(SuspendThread(thread.get()), static_cast<DWORD>(-1));
    ui::SetText(one.txtText, L"are you there?");
    ui::Click(one.cmdSend);
    EXPECT_TRUE(ui::Answers(one.form)) << "the sender answers while it waits";
    WaitForStatus(one, L"CopyData2 did not answer within 2 seconds; the text stays in the box.");
    EXPECT_EQ(ui::Text(one.txtText), L"are you there?");
    ASSERT_NE(ResumeThread(thread.get()), static_cast<DWORD>(-1));

    // The partner may still take the message it had not answered; a new one goes through.
    SendAndExpect(one, two, L"back again?", kCopyData1);
}

TEST_F(CopyDataPair, ASecondCopyEndsAtOnceAndTheFirstKeepsWorking) {
    for (const Role* role : {&kCopyData1, &kCopyData2}) {
        SCOPED_TRACE(common::ToUtf8(role->caption));
        ui::Process second(ui::ProgramPath(std::wstring(role->caption) + L".exe"));
        ASSERT_TRUE(second.WaitForExit());
        EXPECT_EQ(second.ExitCode(), 0u);
    }
    SendAndExpect(one, two, L"still one of each", kCopyData1);
}

// CopyData1 and CopyData2 of different bitness: the system copies the message's bytes
// across, and each checks the other's window and process as it does its own bitness's.
class CopyDataPairMixedPair : public CopyDataPair, public ::testing::WithParamInterface<ui::PartnerIs> {
protected:
    void SetUp() override {
        SKIP_UNLESS_MIXED_RUN();
        const ui::PairOfBuilds builds(GetParam(), L"CopyData1.exe", L"CopyData2.exe");
        CopyDataPair::SetUp();
    }
    void TearDown() override {
        if (one.form || two.form) CopyDataPair::TearDown();
    }
};

TEST_P(CopyDataPairMixedPair, TextsGoBothWaysBetweenBitnesses) {
    ui::ExpectBitsOf(one.process, ui::BuildOfFirst(GetParam()));
    ui::ExpectBitsOf(two.process, ui::BuildOfSecond(GetParam()));
    const std::wstring kTexts[] = {L"Grüße, 你好 😀", std::wstring(kMaxTextLength, L'y')};
    for (const auto& text : kTexts) {
        SCOPED_TRACE(common::ToUtf8(text.substr(0, 20)));
        SendAndExpect(one, two, text, kCopyData1);
        SendAndExpect(two, one, text, kCopyData2);
    }
}

INSTANTIATE_MIXED_PAIR(CopyDataPairMixedPair);

}  // namespace
