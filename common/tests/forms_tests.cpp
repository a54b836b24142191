#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/forms.h"
#include "common/handles.h"
#include "common/testing/automation.h"
#include "common/text.h"

namespace {

// A condition that holds for a while and then no longer, with no message to announce
// it (a state of another process, say): the wait must look at it while it holds,
// not only when a message wakes the thread.
TEST(PumpUntil, SeesAConditionThatNoMessageAnnounces) {
    std::atomic<bool> holds{false};
    const DWORD self = GetCurrentThreadId();
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread its queue
    std::thread other([&] {
        Sleep(50);
        holds = true;
        Sleep(1000);
        holds = false;
        PostThreadMessageW(self, WM_NULL, 0, 0);
    });
    const bool seen = forms::PumpUntil([&] { return holds.load(); }, 3000);
    other.join();
    EXPECT_TRUE(seen);
}

// Every key a text box reports going down also comes back up, Alt held or not.
class KeyForm : public forms::Form {
public:
    forms::TextBox* box = nullptr;
    std::vector<UINT> down, up;

protected:
    void OnLoad() override { box = &AddTextBox(1, L"", {0, 0, 100, 20}); }
    bool OnKeyDown(forms::Control&, UINT key, unsigned) override {
        down.push_back(key);
        return false;
    }
    void OnKeyUp(forms::Control&, UINT key, unsigned) override { up.push_back(key); }
};

TEST(FormKeys, UpFollowsDownWithAndWithoutAlt) {
    KeyForm form;
    forms::FormOptions options{L"FormsTestKeys", L"keys"};
    options.mainForm = false;
    ASSERT_TRUE(form.Create(options));
    const HWND box = form.box->Handle();
    SendMessageW(box, WM_KEYDOWN, 'A', 0);
    SendMessageW(box, WM_KEYUP, 'A', 0xC0000001);
    SendMessageW(box, WM_SYSKEYDOWN, VK_MENU, 0x20000001);
    SendMessageW(box, WM_SYSKEYDOWN, 'X', 0x20000001);
    SendMessageW(box, WM_SYSKEYUP, 'X', 0xE0000001);
    SendMessageW(box, WM_SYSKEYUP, VK_MENU, 0xE0000001);
    EXPECT_EQ(form.down, (std::vector<UINT>{'A', VK_MENU, 'X'}));
    EXPECT_EQ(form.up, (std::vector<UINT>{'A', 'X', VK_MENU}));
}

// Every control kind, and which handler each notification reaches.
class RoutingForm : public forms::Form {
public:
    std::vector<forms::Control*> controls;  // in the order of kKinds below
    std::vector<std::wstring> calls;        // "Click 3": handler and control id

protected:
    void OnLoad() override {
        controls = {&AddTextBox(1, L"", {0, 0, 80, 20}),
                    &AddButton(2, L"b", {0, 20, 80, 20}),
                    &AddLabel(3, L"l", {0, 40, 80, 20}),
                    &AddFrame(4, L"f", {0, 60, 80, 20}),
                    &AddListBox(5, {0, 80, 80, 40}),
                    &AddComboBox(6, {0, 120, 80, 20}),
                    &AddControl(L"STATIC", 7, L"", {0, 140, 80, 20}, 0)};
    }
    void OnClick(forms::Control& c) override { Note(L"Click", c); }
    void OnChange(forms::Control& c) override { Note(L"Change", c); }
    void OnSelChange(forms::Control& c) override { Note(L"SelChange", c); }
    void OnListClick(forms::Control& c) override { Note(L"ListClick", c); }

private:
    void Note(const wchar_t* handler, forms::Control& c) {
        calls.push_back(handler + (L" " + std::to_wstring(c.Id())));
    }
};

std::string Joined(const std::vector<std::wstring>& calls) {
    std::string all;
    for (const auto& call : calls) all += (all.empty() ? "" : ", ") + common::ToUtf8(call);
    return all;
}

forms::FormOptions TestForm(const wchar_t* className) {
    forms::FormOptions options{className, L"routing"};
    options.mainForm = false;
    return options;
}

TEST(FormRouting, EachKindHandsItsNotificationsToItsHandler) {
    using K = forms::ControlKind;
    struct Case {
        int id;
        K kind;
        WORD code;
        const wchar_t* handler;  // nullptr: no handler runs
    };
    const Case kCases[] = {
        {1, K::kTextBox, EN_CHANGE, L"Change"},        {1, K::kTextBox, EN_SETFOCUS, nullptr},
        {1, K::kTextBox, BN_CLICKED, nullptr},         {2, K::kButton, BN_CLICKED, L"Click"},
        {2, K::kButton, EN_CHANGE, nullptr},           {2, K::kButton, BN_DOUBLECLICKED, nullptr},
        {3, K::kLabel, STN_CLICKED, L"Click"},         {4, K::kFrame, BN_CLICKED, L"Click"},
        {5, K::kListBox, LBN_SELCHANGE, L"SelChange"}, {5, K::kListBox, LBN_DBLCLK, nullptr},
        {5, K::kListBox, BN_CLICKED, nullptr},         {6, K::kComboBox, CBN_SELCHANGE, L"SelChange"},
        {6, K::kComboBox, CBN_EDITCHANGE, nullptr},    {6, K::kComboBox, BN_CLICKED, nullptr},
        {7, K::kOther, BN_CLICKED, L"Click"},          {7, K::kOther, EN_CHANGE, nullptr},
    };
    RoutingForm form;
    ASSERT_TRUE(form.Create(TestForm(L"FormsTestRouting")));
    for (const Case& c : kCases) {
        forms::Control& control = *form.controls[static_cast<size_t>(c.id - 1)];
        const std::string row = "control " + std::to_string(c.id) + ", notification " + std::to_string(c.code);
        EXPECT_EQ(control.Kind(), c.kind) << row;
        form.calls.clear();
        SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(c.id, c.code), reinterpret_cast<LPARAM>(control.Handle()));
        const std::vector<std::wstring> expected =
            c.handler ? std::vector<std::wstring>{c.handler + (L" " + std::to_wstring(c.id))}
                      : std::vector<std::wstring>{};
        EXPECT_EQ(form.calls, expected) << row << ": got " << Joined(form.calls);
    }
}

// A release of the mouse button is a click on a list box only.
TEST(FormRouting, AMouseReleaseIsAListClickOnAListBoxOnly) {
    RoutingForm form;
    ASSERT_TRUE(form.Create(TestForm(L"FormsTestListClick")));
    for (forms::Control* control : form.controls) {
        if (control->Kind() == forms::ControlKind::kButton) continue;  // its release can be a click
        form.calls.clear();
        SendMessageW(control->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        const bool list = control->Kind() == forms::ControlKind::kListBox;
        EXPECT_EQ(form.calls, list ? std::vector<std::wstring>{L"ListClick 5"} : std::vector<std::wstring>{})
            << "control " << control->Id() << ": got " << Joined(form.calls);
    }
}

// Notifications that name no control of ours reach no handler: the dialog manager's
// IDCANCEL on Esc (no window), a child window the form did not make, a window elsewhere.
TEST(FormRouting, ANotificationOfNoControlOfOursReachesNoHandler) {
    RoutingForm form;
    ASSERT_TRUE(form.Create(TestForm(L"FormsTestStrangers")));
    HWND stranger = CreateWindowExW(0, L"BUTTON", L"s", WS_CHILD, 0, 0, 10, 10, form.Handle(), nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    HWND elsewhere = CreateWindowExW(0, L"BUTTON", L"e", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
    for (HWND from : {HWND{}, stranger, elsewhere}) {
        SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(from));
        SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), reinterpret_cast<LPARAM>(from));
    }
    EXPECT_TRUE(form.calls.empty()) << Joined(form.calls);
    DestroyWindow(elsewhere);
}

// A control whose window cannot be made is refused at once, and it takes no
// notification for its own: not even one that names no window.
class FailingChildForm : public forms::Form {
public:
    bool refused = false;
    int clicks = 0;
    bool failInLoad = false;

    void AddFailingChild() {
        try {
            AddControl(L"NoSuchWindowClass", 9, L"", {0, 0, 10, 10}, 0);
        } catch (const std::system_error&) {
            refused = true;
        }
    }

protected:
    void OnLoad() override {
        if (failInLoad) AddControl(L"NoSuchWindowClass", 9, L"", {0, 0, 10, 10}, 0);
    }
    void OnClick(forms::Control&) override { ++clicks; }
};

TEST(FormRouting, AChildThatCannotBeCreatedIsRefused) {
    FailingChildForm form;
    ASSERT_TRUE(form.Create(TestForm(L"FormsTestFailedChild")));
    form.AddFailingChild();
    EXPECT_TRUE(form.refused);
    SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(9, BN_CLICKED), 0);
    SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(form.clicks, 0);
}

TEST(FormRouting, ALoadThatCannotCreateItsControlsFailsTheForm) {
    FailingChildForm form;
    form.failInLoad = true;
    EXPECT_FALSE(form.Create(TestForm(L"FormsTestFailedLoad")));
}

// A window moved to a monitor of another DPI: the system suggests its new place, and
// every control and font grows with the DPI while its design size stays.
class DpiForm : public forms::Form {
public:
    forms::TextBox* box = nullptr;
    forms::TextBox* own = nullptr;  // with a font of the program's own
    forms::ComboBox* combo = nullptr;
    common::UniqueGdiObject ownFont;

protected:
    void OnLoad() override {
        box = &AddTextBox(1, L"", {10, 10, 100, 20});
        combo = &AddComboBox(3, {10, 70, 100, 24});
        own = &AddTextBox(2, L"", {10, 40, 100, 20});
        ownFont.reset(CreateFontW(-Scale(12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                                  L"Courier New"));
        SendMessageW(own->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(ownFont.get()), FALSE);
    }
};

// The rectangle a combo box reports for its dropped state.
int DroppedHeight(const forms::ComboBox& combo) {
    RECT dropped{};
    SendMessageW(combo.Handle(), CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    return dropped.bottom - dropped.top;
}

LONG FontHeightOf(HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfHeight;
}

TEST(FormDpi, AChangeOfDpiScalesControlsAndFonts) {
    DpiForm form;
    ASSERT_TRUE(form.Create(TestForm(L"FormsTestDpi")));
    const int dpi = form.Dpi();
    const LONG boxFont = FontHeightOf(form.box->Handle());
    const LONG ownFont = FontHeightOf(form.own->Handle());
    RECT suggested{50, 60, 50 + 700, 60 + 500};
    SendMessageW(form.Handle(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(2 * dpi, 2 * dpi),
                 reinterpret_cast<LPARAM>(&suggested));

    EXPECT_EQ(form.Dpi(), 2 * dpi);
    RECT outer{};
    GetWindowRect(form.Handle(), &outer);
    EXPECT_EQ(outer.left, 50);
    EXPECT_EQ(outer.right - outer.left, 700);
    EXPECT_EQ(outer.bottom - outer.top, 500);
    RECT pixels{};
    GetWindowRect(form.box->Handle(), &pixels);
    MapWindowPoints(nullptr, form.Handle(), reinterpret_cast<POINT*>(&pixels), 2);
    EXPECT_EQ(pixels.left, MulDiv(10, 2 * dpi, 96));
    EXPECT_EQ(pixels.right - pixels.left, MulDiv(100, 2 * dpi, 96));
    const forms::Rect design = form.box->Bounds();
    EXPECT_EQ(design.left, 10);
    EXPECT_EQ(design.width, 100);
    EXPECT_EQ(FontHeightOf(form.box->Handle()), 2 * boxFont);
    EXPECT_EQ(FontHeightOf(form.own->Handle()), 2 * ownFont);
    // A combo box's list keeps the room it was made with, scaled, and keeps it when the
    // box moves. (The dropped rectangle is the list alone under Wine, box and list on
    // Windows.)
    const auto listFits = [&] {
        const int dropped = DroppedHeight(*form.combo);
        return dropped >= MulDiv(200, 2 * dpi, 96) - 2 && dropped <= MulDiv(24 + 200, 2 * dpi, 96) + 2;
    };
    EXPECT_TRUE(listFits()) << DroppedHeight(*form.combo);
    form.combo->Move({10, 80, 120, 24});
    EXPECT_TRUE(listFits()) << DroppedHeight(*form.combo);
}

// Only the system changes a window's DPI: a change that is posted, sent from another
// thread (or process) naming a DPI the window does not have, or pointing at no place,
// changes nothing and harms nothing.
TEST(FormDpi, AChangeThatTheSystemDidNotSendIsIgnored) {
    DpiForm form;
    ASSERT_TRUE(form.Create(TestForm(L"FormsTestForgedDpi")));
    const int dpi = form.Dpi();
    const WPARAM doubled = MAKEWPARAM(2 * dpi, 2 * dpi);
    RECT outer{};
    GetWindowRect(form.Handle(), &outer);
    RECT suggested{0, 0, 900, 900};

    PostMessageW(form.Handle(), 0x02E0, doubled, 1);
    forms::DoEvents();
    std::thread other([&] { SendMessageW(form.Handle(), 0x02E0, doubled, reinterpret_cast<LPARAM>(&suggested)); });
    forms::PumpUntil([] { return false; }, 200);  // takes the other thread's message
    other.join();
    SendMessageW(form.Handle(), 0x02E0, doubled, 1);

    EXPECT_EQ(form.Dpi(), dpi);
    RECT now{};
    GetWindowRect(form.Handle(), &now);
    EXPECT_EQ(now.right - now.left, outer.right - outer.left);
    EXPECT_EQ(form.box->Bounds().width, 100);
}

// --- Windows the system calls back ------------------------------------------------

constexpr UINT kAsk = WM_APP + 7;

TEST(CallbackWindows, AMessageWindowAnswersThroughItsHandlerAndSurvivesOneThatThrows) {
    struct Case {
        const char* what;
        const wchar_t* className;  // a class is made once, by the first window of its name
        bool findable;
        bool ansi;
    };
    const Case kCases[] = {{"message-only", L"FormsTestHidden", false, false},
                           {"findable", L"FormsTestFindable", true, false},
                           {"findable ANSI", L"FormsTestFindableAnsi", true, true}};
    for (const auto& c : kCases) {
        forms::MessageWindow window;
        int asked = 0;
        ASSERT_TRUE(window.Create({c.className, L"callback test", c.findable, c.ansi},
                                  [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                                      if (msg != kAsk) return std::nullopt;
                                      ++asked;
                                      if (wParam == 1) throw std::runtime_error("a handler that fails");
                                      return 42;
                                  }))
            << c.what;
        EXPECT_EQ(SendMessageW(window.Handle(), kAsk, 0, 0), 42) << c.what;
        EXPECT_EQ(SendMessageW(window.Handle(), kAsk, 1, 0), 0) << c.what << ": the throw answers 0";
        EXPECT_EQ(SendMessageW(window.Handle(), kAsk, 0, 0), 42) << c.what << ": still answering";
        EXPECT_EQ(asked, 3) << c.what;
        EXPECT_EQ(IsWindowUnicode(window.Handle()) == FALSE, c.ansi) << c.what;
        const HWND found = FindWindowExW(nullptr, nullptr, c.className, L"callback test");
        // Wine: FindWindowEx without a parent finds message-only windows too.
        EXPECT_EQ(found == window.Handle(), automation::WindowsOrWine(c.findable, true)) << c.what;
        HWND handle = window.Handle();
        window.Destroy();
        EXPECT_FALSE(IsWindow(handle)) << c.what;
    }
}

TEST(CallbackWindows, AReplacedProcedureSeesMessagesFirstAndPassesOnWhatItLeaves) {
    forms::MessageWindow window;
    std::vector<std::string> seen;
    ASSERT_TRUE(
        window.Create({L"FormsTestReplaced", L""}, [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (msg != kAsk) return std::nullopt;
            seen.push_back("window");
            return 1;
        }));
    {
        forms::ReplacedProcedure replaced;
        ASSERT_TRUE(
            replaced.Install(window.Handle(), [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                if (msg != kAsk) return std::nullopt;
                seen.push_back("replacement");
                if (wParam == 1) throw std::runtime_error("a handler that fails");
                if (wParam == 2) return 2;
                return std::nullopt;
            }));
        EXPECT_EQ(SendMessageW(window.Handle(), kAsk, 0, 0), 1);  // seen, passed on
        EXPECT_EQ(SendMessageW(window.Handle(), kAsk, 2, 0), 2);  // answered here
        EXPECT_EQ(SendMessageW(window.Handle(), kAsk, 1, 0), 1);  // failed here, passed on
    }
    EXPECT_EQ(SendMessageW(window.Handle(), kAsk, 0, 0), 1);  // put back
    EXPECT_EQ(seen,
              (std::vector<std::string>{"replacement", "window", "replacement", "replacement", "window", "window"}));
}

// --- The keyboard, as in a dialog -------------------------------------------------

// A multi-line box, a one-line box and a push button, with no default button: the
// three that a dialog's keys once trapped, closed or ignored.
class KeyboardForm : public forms::Form {
public:
    forms::TextBox* notes = nullptr;
    forms::TextBox* line = nullptr;
    forms::Button* go = nullptr;
    int clicks = 0;
    int closeRequests = 0;

protected:
    void OnLoad() override {
        notes = &AddTextBox(1, L"", {0, 0, 200, 60}, ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL);
        line = &AddTextBox(2, L"typed", {0, 64, 200, 20});
        go = &AddButton(3, L"Go", {0, 88, 80, 24});
        line->SetAccessibleName(L"what to send");
    }
    void OnClick(forms::Control& c) override {
        if (&c == go) ++clicks;
    }
    bool OnQueryUnload() override {
        ++closeRequests;
        return false;
    }
};

// Types the keys into this thread's focused window and lets the form's loop take them:
// a key no control uses (F24) sent last shows when all before it were handled.
void Press(std::vector<automation::Key> keys) {
    for (const auto& key : keys) {
        std::vector<INPUT> inputs;
        const auto add = [&](WORD vk, bool up) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = vk;
            input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            inputs.push_back(input);
        };
        if (key.ctrl) add(VK_CONTROL, false);
        if (key.shift) add(VK_SHIFT, false);
        add(key.vk, false);
        add(key.vk, true);
        if (key.shift) add(VK_SHIFT, true);
        if (key.ctrl) add(VK_CONTROL, true);
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    }
    for (bool up : {false, true}) {
        INPUT marker{};
        marker.type = INPUT_KEYBOARD;
        marker.ki.wVk = VK_F24;
        marker.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        SendInput(1, &marker, sizeof(INPUT));
        EXPECT_TRUE(forms::PumpUntil([&] { return (GetKeyState(VK_F24) < 0) != up; }, 3000)) << "keys not taken";
    }
}

TEST(FormKeyboard, TabLeavesAMultiLineBoxEscClosesNothingEnterPressesTheFocusedButton) {
    KeyboardForm form;
    forms::FormOptions options{L"FormsTestKeyboard", L"keyboard"};
    options.mainForm = false;
    ASSERT_TRUE(form.Create(options));
    form.Show();
    SetForegroundWindow(form.Handle());
    ASSERT_TRUE(forms::PumpUntil([&] { return GetForegroundWindow() == form.Handle(); }, 3000));
    // The first control in the order they were made has the focus at start.
    EXPECT_EQ(GetFocus(), form.notes->Handle());

    struct Step {
        const char* keys;
        std::vector<automation::Key> press;
        HWND focus;
    };
    const Step steps[] = {
        {"Tab out of the multi-line box", {{VK_TAB}}, form.line->Handle()},
        {"Tab to the button", {{VK_TAB}}, form.go->Handle()},
        {"Tab round to the first", {{VK_TAB}}, form.notes->Handle()},
        {"Shift+Tab back out of the multi-line box", {{VK_TAB, false, true}}, form.go->Handle()},
        {"Shift+Tab", {{VK_TAB, false, true}}, form.line->Handle()},
        {"Shift+Tab into the multi-line box", {{VK_TAB, false, true}}, form.notes->Handle()},
        {"Ctrl+Tab types a tab and stays", {{VK_TAB, true}}, form.notes->Handle()},
        {"Esc in the multi-line box", {{VK_ESCAPE}}, form.notes->Handle()},
        {"Tab", {{VK_TAB}}, form.line->Handle()},
        {"Esc in the one-line box", {{VK_ESCAPE}}, form.line->Handle()},
    };
    for (const auto& step : steps) {
        Press(step.press);
        EXPECT_EQ(GetFocus(), step.focus) << step.keys;
    }
    EXPECT_EQ(form.notes->Text(), L"\t");
    // Reached by Tab, a one-line box has its text selected, so that typing replaces it.
    DWORD start = 0, end = 0;
    SendMessageW(form.line->Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 5u);
    EXPECT_TRUE(IsWindow(form.Handle()));
    EXPECT_EQ(form.closeRequests, 0) << "Esc asked the form to close";

    Press({{VK_TAB}, {VK_RETURN}});
    EXPECT_EQ(GetFocus(), form.go->Handle());
    EXPECT_EQ(form.clicks, 1) << "Enter on the focused button";
    Press({{VK_SPACE}});
    EXPECT_EQ(form.clicks, 2) << "Space on the focused button";

    // A button that goes grey with the focus hands it on, so the keyboard still works.
    form.go->Enable(false);
    EXPECT_EQ(GetFocus(), form.notes->Handle());
    form.go->Enable(true);

    // What a screen reader reads: the name the program gave, else the system's own (a
    // button's caption).
    EXPECT_EQ(automation::AccessibleName(form.line->Handle()), L"what to send");
    EXPECT_EQ(automation::AccessibleName(form.go->Handle()), L"Go");
}

}  // namespace
