// One window of every subsystem at 144 and at 120 DPI, beside itself at 96: the forms
// layer scales its controls by the window's DPI and their font the same way, so every
// text fits the control that shows it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/testing/automation.h"
#include "common/text.h"
#include "guid-messenger/ids.h"

namespace {

namespace ui = automation;

constexpr int kDesignDpi = 96;
constexpr int kHighDpis[] = {144, 120};

struct Program {
    const wchar_t* exe;
    int ownFontControl;  // the id of a control with a font of the program's own, or 0
    LOGFONTW ownFont;    // that font at 96 DPI
};

LOGFONTW CourierNew(int height) {
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    wcscpy(font.lfFaceName, L"Courier New");
    return font;
}

// One window of each subsystem; korvel_54 shows its GUID in a font of its own.
const Program kPrograms[] = {
    {L"talmor.exe", 0, {}},  {L"korvel_54.exe", guid_messenger::kTxtGUID, CourierNew(-12)},
    {L"Ardan.exe", 0, {}},   {L"Korvel_54_A.exe", 0, {}},
    {L"Fennow1.exe", 0, {}}, {L"send.exe", 0, {}},
    {L"Vallo1.exe", 0, {}},  {L"Client.exe", 0, {}},
};

struct Child {
    HWND window;
    std::wstring className;
    SIZE size;
};

struct Shown {
    ui::Process process;
    HWND form = nullptr;
    std::vector<Child> children;  // in z-order
};

Shown Start(const Program& program, int dpi) {
    ui::SetScreenDpi(dpi);
    Shown shown{ui::Process(ui::ProgramPath(program.exe)), nullptr, {}};
    shown.form = shown.process.WaitForWindow();
    if (!shown.form) return shown;
    for (HWND child : ui::Children(shown.form)) {
        const RECT r = ui::ChildRect(child);
        shown.children.push_back({child, ui::ClassName(child), {r.right - r.left, r.bottom - r.top}});
    }
    return shown;
}

void Close(Shown& shown) {
    ui::CloseWindow(shown.form);
    if (!shown.process.WaitForExit()) shown.process.Kill();
}

LONG Style(HWND window) {
    return GetWindowLongW(window, GWL_STYLE);
}
bool Is(const Child& child, const wchar_t* className) {
    return _wcsicmp(child.className.c_str(), className) == 0;
}

// The texts a control shows, each on one line.
std::vector<std::wstring> Texts(const Child& child) {
    if (Is(child, L"ListBox") || Is(child, L"ComboBox")) return ui::Items(child.window);
    if (Is(child, L"Edit") && (Style(child.window) & ES_MULTILINE)) return {};  // wraps and scrolls
    if (Is(child, L"Edit") || Is(child, L"Button") || Is(child, L"Static")) {
        const std::wstring text = ui::Text(child.window);
        if (!text.empty()) return {text};
    }
    return {};
}

// The room a control leaves its text: its client area less what it draws around it.
SIZE Room(const Child& child, const LOGFONTW& font) {
    const RECT client = ui::ClientRectOf(child.window);
    SIZE room{client.right, client.bottom};
    if (Is(child, L"Edit")) {
        DWORD_PTR margins = 0;
        SendMessageTimeoutW(child.window, EM_GETMARGINS, 0, 0, SMTO_ABORTIFHUNG, 5000, &margins);
        room.cx -= LOWORD(margins) + HIWORD(margins);
    } else if (Is(child, L"Button")) {
        // A frame's caption stands in from its left edge; a button's text from its edges.
        room.cx -= 2 * ui::TextExtent(font, L"0").cx;
    } else if (Is(child, L"ComboBox")) {
        room.cx -= client.bottom;  // the drop-down button, as wide as the box is high
    }
    return room;
}

std::string Name(const Program& program, const Child& child, int index) {
    return common::ToUtf8(program.exe) + " child " + std::to_string(index) + " (" + common::ToUtf8(child.className) +
           ")";
}

void CheckScaled(const Program& program, int dpi) {
    Shown design = Start(program, kDesignDpi);
    ASSERT_TRUE(design.form) << "no window at 96 DPI";
    Close(design);
    Shown high = Start(program, dpi);
    ASSERT_TRUE(high.form) << "no window at " << dpi << " DPI";
    ASSERT_EQ(high.children.size(), design.children.size());

    const double factor = static_cast<double>(dpi) / kDesignDpi;
    const LOGFONTW messageFont = ui::MessageFont(dpi);
    for (size_t i = 0; i < high.children.size(); ++i) {
        const Child& child = high.children[i];
        const std::string name = Name(program, child, static_cast<int>(i));
        // Larger by the DPI, give or take the rounding of each edge; a combo box's
        // closed height follows its font alone.
        const SIZE was = design.children[i].size;
        EXPECT_NEAR(child.size.cx, was.cx * factor, 3 + was.cx * 0.03) << name << " width";
        if (!Is(child, L"ComboBox")) {
            EXPECT_NEAR(child.size.cy, was.cy * factor, 3 + was.cy * 0.03) << name << " height";
        }

        LOGFONTW font = messageFont;
        if (program.ownFontControl && GetDlgCtrlID(child.window) == program.ownFontControl) {
            font = program.ownFont;
            font.lfHeight = MulDiv(font.lfHeight, dpi, kDesignDpi);
        }
        if (Is(child, L"ListBox")) {
            // The list's own line height shows that it draws in the font measured here.
            DWORD_PTR itemHeight = 0;
            SendMessageTimeoutW(child.window, LB_GETITEMHEIGHT, 0, 0, SMTO_ABORTIFHUNG, 5000, &itemHeight);
            EXPECT_EQ(static_cast<int>(itemHeight), ui::FontHeight(font)) << name << " line height";
        }
        const SIZE room = Room(child, font);
        for (const std::wstring& text : Texts(child)) {
            const SIZE needed = ui::TextExtent(font, text);
            EXPECT_LE(needed.cx, room.cx) << name << ": \"" << common::ToUtf8(text) << "\" is cut";
            EXPECT_LE(needed.cy, room.cy) << name << ": \"" << common::ToUtf8(text) << "\" is cut at the bottom";
        }
    }
    Close(high);
}

TEST(HighDpi, EveryWindowScalesItsControlsAndItsTextsFit) {
    for (const int dpi : kHighDpis) {
        for (const Program& program : kPrograms) {
            SCOPED_TRACE(common::ToUtf8(program.exe) + " at " + std::to_string(dpi) + " DPI");
            CheckScaled(program, dpi);
        }
    }
    ui::SetScreenDpi(kDesignDpi);
}

// What a window shows of its layout: its own place and size and each child's.
std::vector<RECT> Layout(HWND form) {
    std::vector<RECT> layout{ui::WindowRectOf(form)};
    for (HWND child : ui::Children(form)) layout.push_back(ui::ChildRect(child));
    return layout;
}

bool Same(const std::vector<RECT>& one, const std::vector<RECT>& other) {
    return one.size() == other.size() &&
           std::equal(one.begin(), one.end(), other.begin(),
                      [](const RECT& x, const RECT& y) { return EqualRect(&x, &y) != FALSE; });
}

// Only the system changes a window's DPI, and it sends the change from the window's own
// thread. One that another program posts is dropped wherever the window takes it: in the
// program's own loop, in the system's move loop, in a message box's loop; a flood of them
// leaves the layout as it was.
TEST(ForgedDpi, APostedChangeScalesAndMovesNothingInAnyLoop) {
    ui::SetScreenDpi(kDesignDpi);
    struct Case {
        const char* what;
        const wchar_t* exe;
        const wchar_t* attack;  // after the window's handle
        bool messageBox;        // get's error box is open meanwhile
    };
    const Case kCases[] = {
        {"get, in its move loop", L"get.exe", L" 192 1 move", false},
        {"get, a message box open, 960 DPI", L"get.exe", L" 960 20", true},
        {"get, a message box open, 48 DPI", L"get.exe", L" 48 20", true},
        {"korvel_54, a flood in its own loop", L"korvel_54.exe", L" 192 2000", false},
        {"korvel_54, in its move loop", L"korvel_54.exe", L" 144 50 move", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ui::Process program(ui::ProgramPath(c.exe));
        const HWND form = program.WaitForWindow();
        ASSERT_TRUE(form);
        program.WaitIdle();
        const std::vector<RECT> before = Layout(form);
        HWND box = nullptr;
        if (c.messageBox) {
            // No block named by send: get says so in a message box.
            ui::Click(ui::ControlByClass(form, L"Button"));
            box = program.WaitForMessageBox();
            ASSERT_TRUE(box);
        }
        ui::Attack(L"dpi-change " + ui::HandleArgument(form) + c.attack);
        EXPECT_TRUE(ui::Answers(form));
        EXPECT_TRUE(Same(Layout(form), before)) << "the window moved or its controls changed size";
        if (box) ui::PressOk(box);
        ui::CloseWindow(form);
        if (!program.WaitForExit()) program.Kill();
    }
}

}  // namespace
