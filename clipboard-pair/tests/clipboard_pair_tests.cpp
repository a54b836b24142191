// Vallo1 and Vallo2, started for real and driven through their windows, with the
// real clipboard. The test also plays the other programs of the desktop: it puts
// texts on the clipboard and holds it open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clipboard-pair/clipboard.h"
#include "clipboard-pair/ids.h"
#include "common/handles.h"
#include "common/testing/automation.h"
#include "common/testing/mixed.h"
#include "common/text.h"

namespace {

namespace ui = automation;
using namespace clipboard_pair;

constexpr int kClipboardAttempts = 100;  // the programs' polls hold it for moments
constexpr wchar_t kNotYet[] = L"(not yet)";

struct Vallo {
    ui::Process process;
    HWND form = nullptr;
    HWND txtSendData = nullptr;
    HWND cmdSendData = nullptr;
    HWND txtGetData = nullptr;

    std::wstring Key() const { return common::HandleText(form); }
    bool ButtonEnabled() const { return ui::Enabled(cmdSendData); }
};

Vallo Start(const Role& role) {
    Vallo v;
    v.process = ui::Process(ui::ProgramPath(std::wstring(role.caption) + L".exe"));
    v.form = v.process.WaitForWindow(role.formName, role.caption);
    v.txtSendData = ui::Control(v.form, kTxtSendData);
    v.cmdSendData = ui::Control(v.form, kCmdSendData);
    v.txtGetData = ui::Control(v.form, kTxtGetData);
    return v;
}

void Close(Vallo& v) {
    ui::CloseWindow(v.form);
    v.process.WaitForExit();
}

// The test's own window, to own what it puts on the clipboard.
class Desktop {
public:
    Desktop()
        : window_(
              CreateWindowExW(0, L"STATIC", L"clipboard fixture", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr)) {}

    std::wstring ClipboardText() const {
        ClipboardSession clipboard(window_.get(), kClipboardAttempts);
        EXPECT_TRUE(clipboard.IsOpen()) << "the test could not open the clipboard";
        return clipboard.ReadText();
    }

    // As a Unicode program puts a text on the clipboard.
    void PutUnicode(const std::wstring& text) const {
        ClipboardSession clipboard(window_.get(), kClipboardAttempts);
        EXPECT_TRUE(clipboard.ReplaceText(text)) << "the test could not put " << text;
    }

    // As an older program puts a text: in the ANSI code page only.
    void PutAnsi(const std::wstring& text) const {
        ClipboardSession clipboard(window_.get(), kClipboardAttempts);
        ASSERT_TRUE(clipboard.IsOpen() && EmptyClipboard());
        const std::string bytes = common::ToAnsi(text);
        common::UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1));
        ASSERT_TRUE(block);
        void* target = GlobalLock(block.get());
        ASSERT_TRUE(target);
        std::memcpy(target, bytes.c_str(), bytes.size() + 1);
        GlobalUnlock(block.get());
        ASSERT_TRUE(SetClipboardData(CF_TEXT, block.get()));
        block.release();
    }

    HWND Window() const { return window_.get(); }

private:
    common::UniqueWindow window_;
};

// Both programs running and seeing each other.
class ClipboardPair : public testing::Test {
protected:
    void SetUp() override {
        vallo1 = Start(kVallo1);
        vallo2 = Start(kVallo2);
        ui::WaitUntil([&] { return vallo1.ButtonEnabled() && vallo2.ButtonEnabled(); }, "both buttons to be enabled");
    }
    void TearDown() override {
        Close(vallo1);
        Close(vallo2);
    }

    // Sends the text from one program and waits until the other shows what it
    // should; the receiver's box is marked first, so that an unchanged text counts
    // only once it has been shown again.
    void SendAndExpect(Vallo& from, Vallo& to, const std::wstring& text, const std::wstring& shown) {
        ui::SetText(to.txtGetData, kNotYet);
        ui::SetText(from.txtSendData, text);
        ui::Click(from.cmdSendData);
        ui::WaitUntil([&] { return ui::Text(to.txtGetData) == shown; }, "'" + common::ToUtf8(shown) + "' to arrive");
        EXPECT_EQ(desktop.ClipboardText(), shown) << "the clipboard after " << text;
        EXPECT_EQ(ui::Text(from.txtSendData), text) << "the sender's text is kept";
    }

    // Returns once each program has run a whole poll of the clipboard since the call: a
    // poll that finds no partner disables the button and reads nothing, the next one that
    // finds it enables the button and then reads, and the button disabled once more shows
    // that this read is over.
    void WaitForWholePolls() {
        for (bool found : {false, true, false, true}) {
            ui::SetText(vallo1.form, found ? kVallo1.caption : L"(away)");
            ui::SetText(vallo2.form, found ? kVallo2.caption : L"(away)");
            ui::WaitUntil([&] { return vallo1.ButtonEnabled() == found && vallo2.ButtonEnabled() == found; },
                          found ? "both to find their partner again" : "both to miss their partner");
        }
    }

    Desktop desktop;
    Vallo vallo1;
    Vallo vallo2;
};

TEST(ClipboardPairAlone, TheButtonFollowsThePartnerAndAMessageGoesEachWay) {
    Desktop desktop;
    // Looks like a message from "no window": a program without its partner leaves it.
    desktop.PutUnicode(L"0hello");

    Vallo vallo1 = Start(kVallo1);
    EXPECT_EQ(ui::Text(vallo1.txtSendData), L"0123456789");
    EXPECT_EQ(ui::Text(vallo1.cmdSendData), L"SendData");
    EXPECT_EQ(ui::Text(ui::Control(vallo1.form, kLblData)), L"GetData");
    EXPECT_EQ(ui::Text(vallo1.txtGetData), L"");
    ui::WaitUntil([&] { return !vallo1.ButtonEnabled(); }, "Vallo1's button to be disabled without Vallo2");
    EXPECT_EQ(desktop.ClipboardText(), L"0hello");
    EXPECT_EQ(ui::Text(vallo1.txtGetData), L"");

    Vallo vallo2 = Start(kVallo2);
    EXPECT_EQ(ui::Text(vallo2.txtSendData), L"9876543210");
    ui::WaitUntil([&] { return vallo1.ButtonEnabled() && vallo2.ButtonEnabled(); }, "both buttons to be enabled");

    ui::Click(vallo1.cmdSendData);
    ui::WaitUntil([&] { return ui::Text(vallo2.txtGetData) == L"0123456789"; }, "Vallo1's text to reach Vallo2");
    EXPECT_EQ(desktop.ClipboardText(), L"0123456789");

    ui::Click(vallo2.cmdSendData);
    ui::WaitUntil([&] { return ui::Text(vallo1.txtGetData) == L"9876543210"; }, "Vallo2's text to reach Vallo1");
    EXPECT_EQ(desktop.ClipboardText(), L"9876543210");
    EXPECT_EQ(ui::Text(vallo2.txtGetData), L"0123456789") << "Vallo2 took its own message";

    Close(vallo2);
    ui::WaitUntil([&] { return !vallo1.ButtonEnabled(); }, "Vallo1's button to be disabled once Vallo2 closed");
    vallo2 = Start(kVallo2);
    ui::WaitUntil([&] { return vallo1.ButtonEnabled(); }, "Vallo1's button to be enabled once Vallo2 is back");
    Close(vallo2);
    Close(vallo1);
}

TEST_F(ClipboardPair, MessageTextsArriveWithEveryOccurrenceOfTheSenderKeyTakenOut) {
    const std::wstring key1 = vallo1.Key();
    const std::wstring key2 = vallo2.Key();
    const std::wstring longText(100000, L'x');
    struct Case {
        Vallo* from;
        Vallo* to;
        std::wstring text;
        std::wstring shown;
    };
    const Case kCases[] = {
        {&vallo1, &vallo2, L"", L""},
        {&vallo1, &vallo2, L"a" + key1 + L"b", L"ab"},
        {&vallo1, &vallo2, key1 + key1, L""},
        {&vallo2, &vallo1, L"Grüße, 你好", L"Grüße, 你好"},
        {&vallo2, &vallo1, L"only " + key2 + L" goes, " + key1 + L" stays", L"only  goes, " + key1 + L" stays"},
        {&vallo2, &vallo1, longText, longText},
        {&vallo1, &vallo2, L"two\r\nlines", L"two\r\nlines"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "sent: " << c.text.substr(0, 40));
        SendAndExpect(*c.from, *c.to, c.text, c.shown);
    }
    EXPECT_EQ(vallo1.Key(), key1) << "the programs keep their windows";
    EXPECT_EQ(vallo2.Key(), key2);
}

TEST_F(ClipboardPair, ATextFromAnotherProgramIsTakenWhenItBeginsWithThePartnerKey) {
    const std::wstring key1 = vallo1.Key();
    const std::wstring key2 = vallo2.Key();
    struct Case {
        bool ansi;
        std::wstring put;
        Vallo* taker;
        std::wstring shown;
    };
    const Case kCases[] = {
        {true, key1 + L"来自别处", &vallo2, L"来自别处"},
        {false, key2 + L"from elsewhere " + key2, &vallo1, L"from elsewhere "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "put: " << c.put);
        ui::SetText(c.taker->txtGetData, kNotYet);
        if (c.ansi)
            desktop.PutAnsi(c.put);
        else
            desktop.PutUnicode(c.put);
        ui::WaitUntil([&] { return ui::Text(c.taker->txtGetData) == c.shown; }, "the text to be taken");
        EXPECT_EQ(desktop.ClipboardText(), c.shown);
    }

    // A key that does not stand at the start is no message: the text stays as it is.
    ui::SetText(vallo1.txtGetData, kNotYet);
    ui::SetText(vallo2.txtGetData, kNotYet);
    const std::wstring notAMessage = L" " + key1 + key2;
    desktop.PutUnicode(notAMessage);
    WaitForWholePolls();
    EXPECT_EQ(desktop.ClipboardText(), notAMessage);
    EXPECT_EQ(ui::Text(vallo1.txtGetData), kNotYet);
    EXPECT_EQ(ui::Text(vallo2.txtGetData), kNotYet);
}

TEST_F(ClipboardPair, ATextReplacedUnderTheProgramThatPutTheLastOneIsTakenToo) {
    // After a delivery the clipboard holds the receiver's own text, and the receiver still
    // owns it. Another program may put a text on it without emptying it first (so the owner
    // stays): the receiver must read the new text, not the one it put itself.
    SendAndExpect(vallo1, vallo2, L"first", L"first");
    WaitForWholePolls();
    ui::SetText(vallo2.txtGetData, kNotYet);
    {
        ClipboardSession clipboard(desktop.Window(), kClipboardAttempts);
        ASSERT_TRUE(clipboard.IsOpen());
        const std::wstring text = vallo1.Key() + L"put over it";
        common::UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t)));
        ASSERT_TRUE(block);
        void* target = GlobalLock(block.get());
        ASSERT_TRUE(target);
        std::memcpy(target, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(block.get());
        ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, block.get()));
        block.release();
        EXPECT_EQ(GetClipboardOwner(), vallo2.form) << "the owner is still the receiver";
    }
    ui::WaitUntil([&] { return ui::Text(vallo2.txtGetData) == L"put over it"; }, "the new text to be taken");
    EXPECT_EQ(desktop.ClipboardText(), L"put over it");
    SendAndExpect(vallo2, vallo1, L"and on", L"and on");
}

TEST_F(ClipboardPair, ASendWhileAnotherProgramHoldsTheClipboardSaysSoAndLosesNothing) {
    ui::SetText(vallo2.txtGetData, kNotYet);
    ui::SetText(vallo1.txtSendData, L"wait for me");
    {
        ClipboardSession held(desktop.Window(), kClipboardAttempts);
        ASSERT_TRUE(held.IsOpen());
        ui::Click(vallo1.cmdSendData);
        HWND box = vallo1.process.WaitForMessageBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(ui::Text(box), L"Vallo1");
        EXPECT_EQ(ui::MessageBoxText(box),
                  L"The clipboard is in use by another program, so nothing was sent. Press SendData to try again.");
        ui::PressOk(box);
        ui::WaitUntil([&] { return !vallo1.process.FindMessageBox(); }, "the message box to close");
    }
    // The partner's polls found the clipboard held too and said nothing.
    EXPECT_FALSE(vallo2.process.FindMessageBox());
    EXPECT_EQ(ui::Text(vallo2.txtGetData), kNotYet);
    SendAndExpect(vallo1, vallo2, L"wait for me", L"wait for me");
}

TEST_F(ClipboardPair, OversizedMessagesFromAForeignProgramEndNeitherProgramAndLoseNothing) {
    SendAndExpect(vallo1, vallo2, L"before", L"before");
    SendAndExpect(vallo2, vallo1, L"mine", L"mine");
    // Under Wine a message of about 2.5 MB or more cannot be handed over: the program
    // never gets it; the attacker's call comes back with 0 or times out (10 s). The attacks
    // run side by side, and the programs must go on meanwhile as if nothing had been sent.
    const std::wstring kAttacks[] = {
        L"copydata " + ui::HandleArgument(vallo2.form) + L" 3145728",
        L"settext " + ui::HandleArgument(vallo2.txtSendData) + L" 2097152",
        L"settext " + ui::HandleArgument(vallo2.txtGetData) + L" 2097152",
        L"copydata " + ui::HandleArgument(vallo1.form) + L" 3145728",
    };
    std::vector<ui::Process> attackers;
    for (const auto& attack : kAttacks) attackers.emplace_back(ui::ProgramPath(L"attacker.exe"), attack);
    Sleep(500);  // the attacks are under way
    EXPECT_TRUE(ui::Answers(vallo1.form));
    EXPECT_TRUE(ui::Answers(vallo2.form));
    SendAndExpect(vallo2, vallo1, L"during", L"during");
    for (auto& attacker : attackers) EXPECT_TRUE(attacker.WaitForExit(30000));

    for (Vallo* v : {&vallo1, &vallo2}) {
        EXPECT_TRUE(v->process.Running());
        EXPECT_TRUE(ui::Answers(v->form));
    }
    EXPECT_EQ(ui::Text(vallo2.txtSendData), L"during");
    EXPECT_EQ(ui::Text(vallo2.txtGetData), L"before");
    EXPECT_EQ(ui::Text(vallo1.txtGetData), L"during");

    // A text that can be handed over (half a million characters, 1 MB) is shown and sent whole.
    const std::wstring large(500000, L'x');
    ui::Attack(L"settext " + ui::HandleArgument(vallo2.txtSendData) + L" " + std::to_wstring(large.size()));
    EXPECT_TRUE(ui::Text(vallo2.txtSendData) == large) << ui::Text(vallo2.txtSendData).size() << " characters";
    ui::SetText(vallo1.txtGetData, kNotYet);
    ui::Click(vallo2.cmdSendData);
    ui::WaitUntil([&] { return ui::Text(vallo1.txtGetData).size() == large.size(); }, "the large text to arrive");
    EXPECT_TRUE(ui::Text(vallo1.txtGetData) == large);

    // And both go on as before.
    SendAndExpect(vallo1, vallo2, L"after", L"after");
    SendAndExpect(vallo2, vallo1, L"still", L"still");
}

TEST_F(ClipboardPair, ASecondCopyEndsAtOnceAndTheFirstKeepsWorking) {
    for (const Role* role : {&kVallo1, &kVallo2}) {
        SCOPED_TRACE(role->caption);
        ui::Process second(ui::ProgramPath(std::wstring(role->caption) + L".exe"));
        ASSERT_TRUE(second.WaitForExit());
        EXPECT_EQ(second.ExitCode(), 0u);
    }
    EXPECT_EQ(FindWindowW(nullptr, L"Vallo1"), vallo1.form);
    EXPECT_EQ(FindWindowW(nullptr, L"Vallo2"), vallo2.form);
    SendAndExpect(vallo1, vallo2, L"still here", L"still here");
    SendAndExpect(vallo2, vallo1, L"me too", L"me too");
}

}  // namespace

// --- Keyboard alone ---------------------------------------------------------------
// A user who has only the keyboard: the keys go to whichever control has the focus, as
// the program moved it; nothing is clicked and no focus is set from outside.

using Keys = std::vector<ui::Key>;
const ui::Key kTab{VK_TAB}, kShiftTab{VK_TAB, false, true}, kEnter{VK_RETURN}, kSpace{VK_SPACE}, kEsc{VK_ESCAPE},
    kEnd{VK_END}, kShiftHome{VK_HOME, false, true}, kCopy{'C', true}, kAltF4{VK_F4, false, false, true};

// One step in one program: keys, then text typed, then where the focus must be.
struct KeyStep {
    const char* what;
    Vallo* in;
    Keys keys;
    const wchar_t* typed;
    int focus;
};

void RunKeySteps(const std::vector<KeyStep>& steps) {
    for (const auto& step : steps) ui::KeyStepInForm(step.in->form, step.keys, step.typed, step.focus, step.what);
}

TEST_F(ClipboardPair, BothProgramsByKeysAlone) {
    for (Vallo* v : {&vallo1, &vallo2}) {
        EXPECT_EQ(ui::AccessibleName(v->txtSendData), L"Text to send");
        EXPECT_EQ(ui::AccessibleName(v->cmdSendData), L"SendData");
        EXPECT_EQ(ui::AccessibleName(v->txtGetData), L"Text received");
        EXPECT_EQ(ui::Text(ui::Control(v->form, kLblData)), L"GetData") << "the visible texts stay";
        ui::PressKeysInForm(v->form, {});  // the form becomes the active window
        EXPECT_TRUE(ui::WaitUntil([&] { return ui::FocusedWindow(v->form) == v->txtSendData; },
                                  "the first control, txtSendData, to have the focus"));
    }

    // Tab walks the controls in their order; Esc closes nothing; Enter in a text box sends
    // nothing (there is no default button).
    ui::SetText(vallo2.txtGetData, kNotYet);
    RunKeySteps({
        {"Tab", &vallo1, {kTab}, nullptr, kCmdSendData},
        {"Tab again", &vallo1, {kTab}, nullptr, kTxtGetData},
        {"Tab from the last control", &vallo1, {kTab}, nullptr, kTxtSendData},
        {"Shift+Tab", &vallo1, {kShiftTab}, nullptr, kTxtGetData},
        {"Shift+Tab again", &vallo1, {kShiftTab}, nullptr, kCmdSendData},
        {"Esc on the button", &vallo1, {kEsc}, nullptr, kCmdSendData},
        {"a text typed over the old one", &vallo1, {kShiftTab, kEnd, kShiftHome}, L"by keys", kTxtSendData},
        {"Enter in the text box", &vallo1, {kEnter}, nullptr, kTxtSendData},
        {"Esc in the text box", &vallo1, {kEsc}, nullptr, kTxtSendData},
    });
    WaitForWholePolls();
    EXPECT_EQ(ui::Text(vallo2.txtGetData), kNotYet) << "Enter in the text box sent";

    // Enter or Space on the focused button sends.
    RunKeySteps({{"Enter on the button", &vallo1, {kTab, kEnter}, nullptr, kCmdSendData}});
    EXPECT_TRUE(ui::WaitUntil([&] { return ui::Text(vallo2.txtGetData) == L"by keys"; }, "the text sent by Enter"));
    RunKeySteps({{"Vallo2 answers", &vallo2, {kEnd, kShiftHome}, L"答复", kTxtSendData},
                 {"Space on the button", &vallo2, {kTab, kSpace}, nullptr, kCmdSendData}});
    EXPECT_TRUE(ui::WaitUntil([&] { return ui::Text(vallo1.txtGetData) == L"答复"; }, "the text sent by Space"));

    // The text received, copied from its box by keys.
    RunKeySteps({{"the text received, copied", &vallo1, {kTab, kEnd, kShiftHome, kCopy}, nullptr, kTxtGetData}});
    EXPECT_EQ(desktop.ClipboardText(), L"答复");

    // The partner goes while the button has the focus: the focus moves on with Tab's order
    // rather than being lost with the button, and Tab passes over the disabled button.
    RunKeySteps({{"to the button", &vallo1, {kShiftTab}, nullptr, kCmdSendData}});
    ui::SetText(vallo2.form, L"(away)");
    EXPECT_TRUE(ui::WaitUntil([&] { return !vallo1.ButtonEnabled(); }, "Vallo1's button to be disabled"));
    EXPECT_EQ(ui::FocusedWindow(vallo1.form), vallo1.txtGetData);
    RunKeySteps({{"Tab past the disabled button", &vallo1, {kTab, kTab}, nullptr, kTxtGetData}});
    ui::SetText(vallo2.form, kVallo2.caption);
    EXPECT_TRUE(ui::WaitUntil([&] { return vallo1.ButtonEnabled(); }, "Vallo1's button to be enabled again"));
    // The same while another window is the active one: back in the form, the focus is on
    // its first control.
    RunKeySteps({{"to the button once more", &vallo1, {kShiftTab}, nullptr, kCmdSendData},
                 {"to the other program", &vallo2, {}, nullptr, kCmdSendData}});
    ui::SetText(vallo2.form, L"(away)");
    EXPECT_TRUE(ui::WaitUntil([&] { return !vallo1.ButtonEnabled(); }, "Vallo1's button to be disabled"));
    RunKeySteps({{"back in the form: the first control", &vallo1, {}, nullptr, kTxtSendData},
                 {"Tab past the disabled button again", &vallo1, {kTab}, nullptr, kTxtGetData}});
    ui::SetText(vallo2.form, kVallo2.caption);
    EXPECT_TRUE(ui::WaitUntil([&] { return vallo1.ButtonEnabled(); }, "Vallo1's button to be enabled again"));

    // A message box closes with Esc; the form stays.
    {
        ClipboardSession held(desktop.Window(), kClipboardAttempts);
        ASSERT_TRUE(held.IsOpen());
        ui::PressKeysInForm(vallo2.form, {kEnter});  // on the button, which has the focus
        HWND box = vallo2.process.WaitForMessageBox();
        ASSERT_TRUE(box);
        ui::PressKeysInForm(box, {kEsc});
        EXPECT_TRUE(ui::WaitUntil([&] { return !vallo2.process.FindMessageBox(); }, "the message box to close"));
    }
    RunKeySteps({{"after the message box", &vallo2, {}, nullptr, kCmdSendData}});

    // Alt+F4 closes a program; the other's button follows.
    ui::PressKeysInForm(vallo2.form, {kAltF4});
    EXPECT_TRUE(vallo2.process.WaitForExit());
    EXPECT_TRUE(ui::WaitUntil([&] { return !vallo1.ButtonEnabled(); }, "Vallo1's button to be disabled"));
    ui::PressKeysInForm(vallo1.form, {kAltF4});
    EXPECT_TRUE(vallo1.process.WaitForExit());
}

// Vallo1 and Vallo2 of different bitness: each finds the other by its window and takes
// the texts that begin with the other's handle text.
class ClipboardPairMixedPair : public ClipboardPair, public ::testing::WithParamInterface<ui::PartnerIs> {
protected:
    void SetUp() override {
        SKIP_UNLESS_MIXED_RUN();
        const ui::PairOfBuilds builds(GetParam(), L"Vallo1.exe", L"Vallo2.exe");
        ClipboardPair::SetUp();
    }
    void TearDown() override {
        if (vallo1.form || vallo2.form) ClipboardPair::TearDown();
    }
};

TEST_P(ClipboardPairMixedPair, MessagesOfBothBitnessesGoEachWay) {
    ui::ExpectBitsOf(vallo1.process, ui::BuildOfFirst(GetParam()));
    ui::ExpectBitsOf(vallo2.process, ui::BuildOfSecond(GetParam()));
    SendAndExpect(vallo1, vallo2, L"a" + vallo1.Key() + L"b", L"ab");
    SendAndExpect(vallo2, vallo1, L"Grüße, 你好", L"Grüße, 你好");
    SendAndExpect(vallo1, vallo2, L"two\r\nlines", L"two\r\nlines");
}

INSTANTIATE_MIXED_PAIR(ClipboardPairMixedPair);
