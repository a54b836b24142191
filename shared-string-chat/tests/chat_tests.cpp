// Ardan and Bemlo, started for real under Wine (code page 936) and driven through their
// windows. The test also holds the shared string "Zarn" itself, to read what the
// programs wrote and, where a case needs it, to write as a foreign peer would.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/handles.h"
#include "common/testing/automation.h"
#include "common/testing/mixed.h"
#include "common/text.h"
#include "shared-string-chat/ids.h"
#include "shared-string-chat/shared_area.h"

namespace {

namespace ui = automation;

using ids::kCommand1;
using ids::kCommand2;
using ids::kText1;
using ids::kText2;

const std::wstring kArdanGreetsAlone = L"Ardan说道：不见Bemlo，快请他上来吧！\r\nArdan说道：我来了。";
const std::wstring kBemloGreetsAlone = L"Bemlo说道：不见Ardan，快请他上来吧！\r\nBemlo说道：我来了。";
const std::wstring kArdanGreetsBemlo = L"Ardan说道：Bemlo你来啦！老兄我来迟了。今天聊什么话题？\r\nArdan说道：我来了。";
const std::wstring kBemloGreetsArdan = L"Bemlo说道：Ardan你来啦！老弟我来迟了。今天聊什么话题？\r\nBemlo说道：我来了。";
const std::wstring kArdanFarewell = L"Ardan说道：老弟你要走了？好走！我也走了。拜拜！";
const std::wstring kBemloFarewell = L"Bemlo说道：老兄你要走了？好走！我也走了。拜拜！";

// The test's own hold on "Zarn": the area stays readable after both programs ended.
class SharedString {
public:
    SharedString()
        : mapping_(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(shared_area::kAreaSize), "Zarn")),
          view_(mapping_ ? MapViewOfFile(mapping_.get(), FILE_MAP_WRITE, 0, 0, 0) : nullptr) {
        EXPECT_TRUE(view_) << "the test could not map Zarn";
    }
    std::wstring Read() const { return view_ ? shared_area::LoadText(Area()) : L"(no area)"; }
    void Write(const std::wstring& text) {
        if (view_) shared_area::StoreText(Area(), text);
    }
    bool WaitFor(const std::wstring& expected) const {
        const bool ok = ui::WaitUntil([&] { return Read() == expected; }, "Zarn to hold " + common::ToUtf8(expected));
        if (!ok) ADD_FAILURE() << "Zarn holds " << Read();
        return ok;
    }

private:
    std::uint8_t* Area() const { return static_cast<std::uint8_t*>(view_.get()); }
    common::UniqueHandle mapping_;
    common::MappedView view_;
};

struct Chat {
    ui::Process process;
    HWND form = nullptr;
    HWND Text2() const { return ui::Control(form, kText2); }
    HWND Text1() const { return ui::Control(form, kText1); }
    HWND Command1() const { return ui::Control(form, kCommand1); }
    HWND Command2() const { return ui::Control(form, kCommand2); }
};

std::wstring CaptionOf(const std::wstring& name) {
    return name == L"Ardan" ? ids::kArdanCaption : ids::kBemloCaption;
}

Chat Start(const wchar_t* name) {
    Chat chat{ui::Process(ui::ProgramPath(std::wstring(name) + L".exe")), nullptr};
    chat.form = chat.process.WaitForWindow(ids::kFormClass, CaptionOf(name));
    return chat;
}

bool WaitForText(HWND control, const std::wstring& expected) {
    const bool ok =
        ui::WaitUntil([&] { return ui::Text(control) == expected; }, "the text " + common::ToUtf8(expected));
    if (!ok) ADD_FAILURE() << "the control shows " << ui::Text(control);
    return ok;
}

// Lets the program's timers tick a few times while the test watches nothing.
void LetTicksPass() {
    ui::WaitUntil([start = GetTickCount()] { return GetTickCount() - start >= 600; }, "ticks");
}

HWND FocusOf(HWND form) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &info);
    return info.hwndFocus;
}

// Makes the window the active one, as a click on its title bar would.
void Activate(HWND form) {
    const DWORD target = GetWindowThreadProcessId(form, nullptr);
    AttachThreadInput(GetCurrentThreadId(), target, TRUE);
    SetForegroundWindow(form);
    SetActiveWindow(form);
    AttachThreadInput(GetCurrentThreadId(), target, FALSE);
    ui::WaitUntil([&] { return GetForegroundWindow() == form; }, "the window to become active");
}

int FirstVisibleLine(HWND text) {
    return static_cast<int>(SendMessageW(text, EM_GETFIRSTVISIBLELINE, 0, 0));
}

// Holds a program's thread still. A marker the partner writes is answered within one
// 100 ms tick; the test freezes the program, lets the marker be written and posts the
// click, so that the click (posted messages come before timer ticks) meets the marker.
class Frozen {
public:
    explicit Frozen(HWND form)
        : thread_(OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(form, nullptr))) {
        EXPECT_TRUE(thread_);
        if (thread_) SuspendThread(thread_.get());
    }
    ~Frozen() {
        if (thread_) ResumeThread(thread_.get());
    }

private:
    common::UniqueHandle thread_;
};

size_t CountWindows(const std::wstring& caption) {
    size_t count = 0;
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, ids::kFormClass, caption.c_str())) != nullptr) ++count;
    return count;
}

TEST(SharedStringChat, BemloAloneThenASecondCopyThenArdanThenTalkAndLeaveFromBemlo) {
    SharedString zarn;

    Chat bemlo = Start(L"Bemlo");
    zarn.WaitFor(kBemloGreetsAlone);
    WaitForText(bemlo.Text2(), kBemloGreetsAlone);
    EXPECT_EQ(ui::Text(bemlo.Text1()), L"");
    EXPECT_EQ(FocusOf(bemlo.form), bemlo.Command1());
    EXPECT_EQ(ui::Text(bemlo.Command1()), L"发送");
    EXPECT_EQ(ui::Text(bemlo.Command2()), L"打招呼离开");
    const RECT place = ui::WindowRectOf(bemlo.form);
    EXPECT_EQ(place.left, MulDiv(5800, 96, 1440));
    EXPECT_EQ(place.top, MulDiv(3000, 96, 1440));

    // A second copy leaves its notice and ends without a window; the first stays.
    {
        ui::Process second(ui::ProgramPath(L"Bemlo.exe"));
        EXPECT_TRUE(second.WaitForExit());
        EXPECT_EQ(second.ExitCode(), 0u);
    }
    zarn.WaitFor(L"Bemlo说道：老弟我已在台上了！");
    WaitForText(bemlo.Text2(), L"Bemlo说道：老弟我已在台上了！");
    EXPECT_TRUE(bemlo.process.Running());
    EXPECT_EQ(CountWindows(ids::kBemloCaption), 1u);

    Chat ardan = Start(L"Ardan");
    zarn.WaitFor(kArdanGreetsBemlo);
    WaitForText(ardan.Text2(), kArdanGreetsBemlo);
    WaitForText(bemlo.Text2(), kArdanGreetsBemlo);
    EXPECT_EQ(ui::WindowRectOf(ardan.form).left, MulDiv(2200, 96, 1440));

    // A send with Enter, then an empty one: the prefix alone.
    ui::SetText(bemlo.Text1(), L"你好，Ardan！");
    ui::PressEnter(bemlo.Text1());
    std::wstring expected = kArdanGreetsBemlo + L"\r\nBemlo说道：你好，Ardan！";
    zarn.WaitFor(expected);
    WaitForText(ardan.Text2(), expected);
    EXPECT_EQ(ui::Text(bemlo.Text1()), L"");
    ui::PressEnter(bemlo.Text1());
    expected += L"\r\nBemlo说道：";
    zarn.WaitFor(expected);
    WaitForText(ardan.Text2(), expected);

    // While the focus is in Ardan's Text1 its view stands still; a send makes it live.
    ui::SetText(ardan.Text1(), L"在吗");
    ui::PressKeys(ardan.Text1(), {{VK_END}});
    expected += L"\r\nBemlo说道：有人吗";
    zarn.Write(expected);
    WaitForText(bemlo.Text2(), expected);
    LetTicksPass();
    EXPECT_EQ(ui::Text(ardan.Text2()).find(L"有人吗"), std::wstring::npos) << "Ardan's view moved while typing";
    ui::PressEnter(ardan.Text1());
    expected += L"\r\nArdan说道：在吗";
    zarn.WaitFor(expected);
    WaitForText(ardan.Text2(), expected);
    EXPECT_EQ(ui::Text(ardan.Text1()), L"");
    EXPECT_EQ(FocusOf(ardan.form), ardan.Text1());

    // A long transcript shows its newest line; the user's scrolling is left alone
    // until the text changes again.
    for (int line = 1; line <= 30; ++line) expected += L"\r\nBemlo说道：第" + std::to_wstring(line) + L"行";
    zarn.Write(expected);
    WaitForText(ardan.Text2(), expected);
    EXPECT_GT(FirstVisibleLine(ardan.Text2()), 0) << "the newest line is not in view";
    SendMessageW(ardan.Text2(), WM_VSCROLL, SB_TOP, 0);
    LetTicksPass();
    EXPECT_EQ(FirstVisibleLine(ardan.Text2()), 0) << "the view was reset while nothing changed";
    expected += L"\r\nBemlo说道：最后一行";
    zarn.Write(expected);
    WaitForText(ardan.Text2(), expected);
    EXPECT_GT(FirstVisibleLine(ardan.Text2()), 0);

    // Closing Ardan while Bemlo runs: the window stays and Bemlo reproaches it.
    ui::CloseWindow(ardan.form);
    WaitForText(ardan.Text2(), L"Bemlo说道：喂！老兄呀，怎么不打声招呼就想走？");
    EXPECT_TRUE(ardan.process.Running());
    EXPECT_TRUE(IsWindowVisible(ardan.form));

    // Bemlo says goodbye; a send that Ardan makes while the request stands sends nothing.
    ui::SetText(ardan.Text1(), L"等等");
    {
        Frozen hold(ardan.form);
        ui::Click(bemlo.Command2());
        zarn.WaitFor(L"Bemlo要走了");
        ui::Click(ardan.Command1());
    }
    zarn.WaitFor(kArdanFarewell);
    EXPECT_EQ(ui::Text(ardan.Text1()), L"等等");
    // Ardan's pause keeps its events running: its own view shows the farewell too.
    WaitForText(ardan.Text2(), kArdanFarewell);
    WaitForText(bemlo.Text2(), kArdanFarewell);
    EXPECT_TRUE(ardan.process.WaitForExit());
    EXPECT_TRUE(bemlo.process.WaitForExit());
    EXPECT_EQ(zarn.Read(), L"Ardan已走了");
}

TEST(SharedStringChat, ArdanAloneKeepsTheTranscriptInTheAreaAndClosesAtOnce) {
    SharedString zarn;
    Chat ardan = Start(L"Ardan");
    zarn.WaitFor(kArdanGreetsAlone);
    WaitForText(ardan.Text2(), kArdanGreetsAlone);

    // A full transcript loses its oldest line so that the newest fits.
    const std::wstring oldest = L"Bemlo说道：最早的一行";
    const std::wstring line = L"Ardan说道：新的一行";
    const std::wstring filler = [&] {
        const std::size_t size = shared_area::kLongestText - oldest.size() - 2;  // the area just full
        std::wstring lines;
        while (lines.size() + 40 < size) lines += L"Bemlo说道：一句又一句，一行又一行。\r\n";
        return lines + std::wstring(size - lines.size(), L'句');
    }();
    zarn.Write(oldest + L"\r\n" + filler);
    ui::SetText(ardan.Text1(), L"新的一行");
    ui::Click(ardan.Command1());
    zarn.WaitFor(filler + L"\r\n" + line);
    WaitForText(ardan.Text2(), filler + L"\r\n" + line);

    // A line too long for the area is refused and stays in Text1.
    const std::wstring overlong(shared_area::kLongestText, L'长');
    ui::SetText(ardan.Text1(), overlong);
    ui::Click(ardan.Command1());
    HWND box = ardan.process.WaitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_NE(ui::MessageBoxText(box).find(L"Nothing was sent"), std::wstring::npos);
    ui::PressOk(box);
    ui::WaitUntil([&] { return !ardan.process.FindMessageBox(); }, "the message box to close");
    EXPECT_TRUE(ui::Text(ardan.Text1()) == overlong);
    EXPECT_TRUE(zarn.Read() == filler + L"\r\n" + line);

    // Nobody to say goodbye to: the window closes at once.
    ui::CloseWindow(ardan.form);
    EXPECT_TRUE(ardan.process.WaitForExit());
    EXPECT_EQ(ardan.process.ExitCode(), 0u);
}

TEST(SharedStringChat, ArdanSaysGoodbyeAndASendAfterBemloLeftSendsNothing) {
    SharedString zarn;
    Chat ardan = Start(L"Ardan");
    zarn.WaitFor(kArdanGreetsAlone);
    Chat bemlo = Start(L"Bemlo");
    zarn.WaitFor(kBemloGreetsArdan);
    WaitForText(ardan.Text2(), kBemloGreetsArdan);

    // Back in a window the user left, the focus is where it was, so keys work at once.
    Activate(bemlo.form);
    Activate(ardan.form);
    ui::WaitUntil([&] { return FocusOf(ardan.form) == ardan.Command1(); }, "the focus to return to 发送");

    ui::SetText(ardan.Text1(), L"别走");
    ui::Click(ardan.Command2());
    WaitForText(ardan.Text2(), kBemloFarewell);
    {
        Frozen hold(ardan.form);
        zarn.WaitFor(L"Bemlo已走了");
        EXPECT_TRUE(bemlo.process.WaitForExit());
        ui::Click(ardan.Command1());
    }
    EXPECT_TRUE(ardan.process.WaitForExit());
    EXPECT_EQ(zarn.Read(), L"Bemlo已走了");
}

TEST(SharedStringChat, AnErrorNothingCatchesEndsWithItsReport) {
    // Another kind of object holds the name, so the shared string cannot be made.
    common::UniqueHandle squatter(CreateEventA(nullptr, TRUE, FALSE, "Zarn"));
    ASSERT_TRUE(squatter);
    ui::Process bemlo(ui::ProgramPath(L"Bemlo.exe"));
    HWND box = bemlo.WaitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(ui::Text(box), L"Bemlo");
    const std::wstring report = ui::MessageBoxText(box);
    EXPECT_NE(report.find(L"-2147221498"), std::wstring::npos) << report;  // system error 6
    EXPECT_NE(report.find(L"Bemlo.Windows"), std::wstring::npos) << report;
    char description[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        ERROR_INVALID_HANDLE, 0, description, sizeof description, nullptr);
    ASSERT_GT(length, 0u);
    EXPECT_NE(report.find(common::FromAnsi(std::string(description, length))), std::wstring::npos) << report;
    EXPECT_FALSE(bemlo.FindWindow(ids::kFormClass));
    ui::PressOk(box);
    EXPECT_TRUE(bemlo.WaitForExit());
    EXPECT_NE(bemlo.ExitCode(), 0u);
}

TEST(SharedStringChat, OversizedMessagesFromAForeignProgramEndNeitherProgramAndLoseNothing) {
    SharedString zarn;
    Chat bemlo = Start(L"Bemlo");
    zarn.WaitFor(kBemloGreetsAlone);
    Chat ardan = Start(L"Ardan");
    zarn.WaitFor(kArdanGreetsBemlo);
    WaitForText(bemlo.Text2(), kArdanGreetsBemlo);
    ui::SetText(ardan.Text1(), L"还没发");

    // Under Wine a message of about 2.5 MB or more cannot be handed over: the program
    // never gets it; the attacker's call comes back with 0 or times out. The attacks run
    // side by side, and the chat goes on meanwhile.
    const std::wstring kAttacks[] = {
        L"copydata " + ui::HandleArgument(ardan.form) + L" 3145728",
        L"settext " + ui::HandleArgument(ardan.Text1()) + L" 2097152",
        L"settext " + ui::HandleArgument(ardan.Text2()) + L" 2097152",
        L"copydata " + ui::HandleArgument(bemlo.form) + L" 3145728",
    };
    std::vector<ui::Process> attackers;
    for (const auto& attack : kAttacks) attackers.emplace_back(ui::ProgramPath(L"attacker.exe"), attack);
    LetTicksPass();
    EXPECT_TRUE(ui::Answers(ardan.form));
    EXPECT_TRUE(ui::Answers(bemlo.form));
    ui::SetText(bemlo.Text1(), L"还在吗");
    ui::Click(bemlo.Command1());
    std::wstring expected = kArdanGreetsBemlo + L"\r\nBemlo说道：还在吗";
    zarn.WaitFor(expected);
    WaitForText(ardan.Text2(), expected);
    for (auto& attacker : attackers) EXPECT_TRUE(attacker.WaitForExit(30000));

    for (Chat* chat : {&ardan, &bemlo}) {
        EXPECT_TRUE(chat->process.Running());
        EXPECT_TRUE(ui::Answers(chat->form));
    }
    EXPECT_EQ(ui::Text(ardan.Text1()), L"还没发");
    EXPECT_EQ(ui::Text(ardan.Text2()), expected);
    EXPECT_EQ(zarn.Read(), expected);

    // Ardan sends what its user had typed; both still leave by the handshake.
    ui::Click(ardan.Command1());
    expected += L"\r\nArdan说道：还没发";
    zarn.WaitFor(expected);
    WaitForText(bemlo.Text2(), expected);
    ui::Click(ardan.Command2());
    EXPECT_TRUE(bemlo.process.WaitForExit());
    EXPECT_TRUE(ardan.process.WaitForExit());
    EXPECT_EQ(zarn.Read(), L"Bemlo已走了");
}

TEST(SharedStringChat, AForeignWriteThatFillsTheAreaIsShownWhileTheWindowKeepsAnswering) {
    SharedString zarn;
    Chat ardan = Start(L"Ardan");
    zarn.WaitFor(kArdanGreetsAlone);
    WaitForText(ardan.Text2(), kArdanGreetsAlone);

    // A count of 32765 over 65530 single-byte characters: one line of 65530 characters,
    // twice what the count says, which the box must wrap.
    ui::Attack(L"zarn-fill Zarn 32765 65530 120");
    const std::wstring line(65530, L'x');
    ASSERT_TRUE(zarn.Read() == line);

    // Every look at the window while it takes the line in is answered within the bound.
    constexpr DWORD kAnswerBound = 2000;  // ms; a text given at once kept it silent for 26 s and more
    DWORD slowest = 0;
    const bool shown = ui::WaitUntil(
        [&] {
            DWORD_PTR length = 0;
            const DWORD asked = GetTickCount();
            const bool answered =
                SendMessageTimeoutW(ardan.Text2(), WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kAnswerBound, &length) != 0;
            slowest = std::max(slowest, GetTickCount() - asked);
            return !answered || length == line.size();
        },
        "Text2 to hold the whole line", 20000);
    EXPECT_TRUE(shown);
    EXPECT_LT(slowest, kAnswerBound) << "the window did not answer in time";
    EXPECT_TRUE(ui::Text(ardan.Text2()) == line) << "Text2 holds " << ui::Text(ardan.Text2()).size() << " characters";
    EXPECT_TRUE(zarn.Read() == line);

    // The chat goes on: the new line does not fit beside the long one, which goes.
    ui::SetText(ardan.Text1(), L"还在");
    ui::PressEnter(ardan.Text1());
    zarn.WaitFor(L"Ardan说道：还在");
    WaitForText(ardan.Text2(), L"Ardan说道：还在");
    ui::CloseWindow(ardan.form);
    EXPECT_TRUE(ardan.process.WaitForExit());
}

// --- Keyboard alone ---------------------------------------------------------------
// Users who have only the keyboard: the keys go to whichever control has the focus, as
// the program moved it; nothing is clicked and no focus is set from outside.

using Keys = std::vector<ui::Key>;
const ui::Key kTab{VK_TAB}, kShiftTab{VK_TAB, false, true}, kCtrlTab{VK_TAB, true}, kEnter{VK_RETURN}, kSpace{VK_SPACE},
    kEsc{VK_ESCAPE}, kAltF4{VK_F4, false, false, true};

// One step in one program: keys, then text typed, then where the focus must be.
struct KeyStep {
    const char* what;
    Chat* in;
    Keys keys;
    const wchar_t* typed;
    int focus;
};

void RunKeySteps(const std::vector<KeyStep>& steps) {
    for (const auto& step : steps) ui::KeyStepInForm(step.in->form, step.keys, step.typed, step.focus, step.what);
}

TEST(SharedStringChatKeyboard, BothProgramsByKeysAlone) {
    SharedString zarn;
    Chat bemlo = Start(L"Bemlo");
    zarn.WaitFor(kBemloGreetsAlone);
    Chat ardan = Start(L"Ardan");
    zarn.WaitFor(kArdanGreetsBemlo);
    for (Chat* chat : {&bemlo, &ardan}) {
        EXPECT_EQ(ui::AccessibleName(chat->Text2()), L"对话");
        EXPECT_EQ(ui::AccessibleName(chat->Text1()), L"要说的话");
        EXPECT_EQ(ui::AccessibleName(chat->Command1()), L"发送");
        EXPECT_EQ(ui::AccessibleName(chat->Command2()), L"打招呼离开");
        // The first activation moved the focus to 发送, and it is there when the form is active.
        ui::PressKeysInForm(chat->form, {});
        EXPECT_TRUE(
            ui::WaitUntil([&] { return ui::FocusedWindow(chat->form) == chat->Command1(); }, "发送 to have the focus"));
    }

    // Tab walks Text2, Text1, 发送 and 打招呼离开 in that order; Esc closes nothing (a close
    // would have left the sneak-off marker in Zarn, and the reproach).
    RunKeySteps({
        {"Tab", &ardan, {kTab}, nullptr, kCommand2},
        {"Tab again", &ardan, {kTab}, nullptr, kText2},
        {"Tab out of the conversation", &ardan, {kTab}, nullptr, kText1},
        {"Tab from the input line", &ardan, {kTab}, nullptr, kCommand1},
        {"Shift+Tab", &ardan, {kShiftTab}, nullptr, kText1},
        {"Shift+Tab again", &ardan, {kShiftTab}, nullptr, kText2},
    });
    // Ctrl+Tab in Text2 types a tab. The view's next tick would put the conversation back at
    // once, so Zarn holds the empty text meanwhile, which the view leaves alone.
    zarn.Write(L"");
    RunKeySteps({{"Ctrl+Tab in the conversation", &ardan, {kCtrlTab}, nullptr, kText2}});
    EXPECT_NE(ui::Text(ardan.Text2()).find(L'\t'), std::wstring::npos) << "no tab typed";
    zarn.Write(kArdanGreetsBemlo);
    WaitForText(ardan.Text2(), kArdanGreetsBemlo);
    RunKeySteps({
        {"Shift+Tab out of the conversation", &ardan, {kShiftTab}, nullptr, kCommand2},
        {"Shift+Tab from the last control", &ardan, {kShiftTab}, nullptr, kCommand1},
        {"Esc on a button", &ardan, {kEsc}, nullptr, kCommand1},
        {"a line typed", &ardan, {kShiftTab}, L"键盘你好", kText1},
        {"Esc in the input line", &ardan, {kEsc}, nullptr, kText1},
        {"Enter in the input line: 发送, the default button", &ardan, {kEnter}, nullptr, kText1},
    });
    std::wstring expected = kArdanGreetsBemlo + L"\r\nArdan说道：键盘你好";
    zarn.WaitFor(expected);
    WaitForText(ardan.Text2(), expected);
    EXPECT_EQ(ui::Text(ardan.Text1()), L"");

    RunKeySteps({{"Enter in the conversation: 发送 too", &ardan, {kShiftTab, kEnter}, nullptr, kText2}});
    expected += L"\r\nArdan说道：";
    zarn.WaitFor(expected);
    WaitForText(ardan.Text2(), expected);

    RunKeySteps({
        {"Bemlo types a line", &bemlo, {kShiftTab}, L"收到", kText1},
        {"Space on 发送", &bemlo, {kTab, kSpace}, nullptr, kCommand1},
    });
    expected += L"\r\nBemlo说道：收到";
    zarn.WaitFor(expected);
    WaitForText(ardan.Text2(), expected);
    WaitForText(bemlo.Text2(), expected);

    // Alt+F4 asks to close: while the partner runs, the close check keeps the window and
    // the partner reproaches.
    ui::PressKeysInForm(ardan.form, {kAltF4});
    WaitForText(ardan.Text2(), L"Bemlo说道：喂！老兄呀，怎么不打声招呼就想走？");
    EXPECT_TRUE(ui::Visible(ardan.form));

    // Enter on 打招呼离开 says goodbye: Bemlo answers, leaves, and Ardan closes too.
    RunKeySteps({{"Enter on 打招呼离开", &ardan, {kTab, kTab, kTab, kEnter}, nullptr, kCommand2}});
    zarn.WaitFor(kBemloFarewell);
    EXPECT_TRUE(bemlo.process.WaitForExit());
    EXPECT_TRUE(ardan.process.WaitForExit());
    EXPECT_EQ(zarn.Read(), L"Bemlo已走了");
}

// The report of a start-up that refused the shared string: the text of the message box,
// after which the program has ended without a window.
std::wstring RefusedStartReport(const wchar_t* name) {
    ui::Process program(ui::ProgramPath(std::wstring(name) + L".exe"));
    HWND box = program.WaitForMessageBox();
    if (!box) return L"(no message box)";
    EXPECT_EQ(ui::Text(box), name);
    const std::wstring report = ui::MessageBoxText(box);
    EXPECT_FALSE(program.FindWindow(ids::kFormClass)) << common::ToUtf8(name);
    ui::PressOk(box);
    EXPECT_TRUE(program.WaitForExit());
    EXPECT_NE(program.ExitCode(), 0u) << common::ToUtf8(name);
    return report;
}

TEST(SharedStringChat, AZarnThatAnotherProgramMadeTooSmallIsRefusedAtStartUp) {
    // A foreign program made "Zarn" first, smaller than the shared string, with a count
    // that sends a read far past its end.
    struct Case {
        const wchar_t* program;
        int bytes;
    };
    const Case kCases[] = {{L"Ardan", 100}, {L"Bemlo", 4096}};
    char description[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        ERROR_INSUFFICIENT_BUFFER, 0, description, sizeof description, nullptr);
    ASSERT_GT(length, 0u);
    for (const auto& c : kCases) {
        const std::string what = common::ToUtf8(c.program) + " with " + std::to_string(c.bytes) + " bytes";
        ui::Process attacker(ui::ProgramPath(L"attacker.exe"), L"mapping Zarn " + std::to_wstring(c.bytes) + L" 30000");
        common::UniqueHandle zarn;
        ASSERT_TRUE(ui::WaitUntil(
            [&] {
                zarn.reset(OpenFileMappingA(FILE_MAP_READ, FALSE, "Zarn"));
                return static_cast<bool>(zarn);
            },
            "the attacker's Zarn"))
            << what;

        const std::wstring report = RefusedStartReport(c.program);
        EXPECT_NE(report.find(L"-2147221382"), std::wstring::npos)
            << what << ": " << common::ToUtf8(report);  // system error 122
        EXPECT_NE(report.find(std::wstring(c.program) + L".Windows"), std::wstring::npos) << what;
        EXPECT_NE(report.find(common::FromAnsi(std::string(description, length))), std::wstring::npos)
            << what << ": " << common::ToUtf8(report);

        // The foreign area is left as it was.
        common::MappedView view(MapViewOfFile(zarn.get(), FILE_MAP_READ, 0, 0, 0));
        ASSERT_TRUE(view) << what;
        std::int32_t count = 0;
        std::memcpy(&count, view.get(), sizeof count);
        EXPECT_EQ(count, 30000) << what;
        EXPECT_EQ(static_cast<const char*>(view.get())[c.bytes - 1], 'x') << what;
    }
}

// Ardan and Bemlo of different bitness share one text: the area holds only characters.
class SharedStringChatMixedPair : public ::testing::TestWithParam<ui::PartnerIs> {};

TEST_P(SharedStringChatMixedPair, ArdanAndBemloOfBothBitnessesGreetTalkAndLeave) {
    SKIP_UNLESS_MIXED_RUN();
    const ui::PairOfBuilds builds(GetParam(), L"Ardan.exe", L"Bemlo.exe");
    SharedString zarn;
    Chat bemlo = Start(L"Bemlo");
    ASSERT_TRUE(bemlo.form);
    ui::ExpectBitsOf(bemlo.process, ui::BuildOfSecond(GetParam()));
    zarn.WaitFor(kBemloGreetsAlone);
    Chat ardan = Start(L"Ardan");
    ASSERT_TRUE(ardan.form);
    ui::ExpectBitsOf(ardan.process, ui::BuildOfFirst(GetParam()));
    WaitForText(ardan.Text2(), kArdanGreetsBemlo);
    WaitForText(bemlo.Text2(), kArdanGreetsBemlo);

    ui::SetText(bemlo.Text1(), L"你好，Ardan！");
    ui::PressEnter(bemlo.Text1());
    std::wstring expected = kArdanGreetsBemlo + L"\r\nBemlo说道：你好，Ardan！";
    WaitForText(ardan.Text2(), expected);
    ui::SetText(ardan.Text1(), L"在呢");
    ui::PressEnter(ardan.Text1());
    expected += L"\r\nArdan说道：在呢";
    WaitForText(bemlo.Text2(), expected);

    ui::Click(bemlo.Command2());
    zarn.WaitFor(kArdanFarewell);
    WaitForText(ardan.Text2(), kArdanFarewell);
    EXPECT_TRUE(ardan.process.WaitForExit());
    EXPECT_TRUE(bemlo.process.WaitForExit());
}

INSTANTIATE_MIXED_PAIR(SharedStringChatMixedPair);

}  // namespace
