// Desktop automation for end-to-end tests: start the real programs, find their
// windows and controls, read and drive them as a user would. Every wait has a
// time-out and reports what did not appear; nothing here waits for ever.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "../handles.h"

namespace automation {

constexpr DWORD kDefaultTimeout = 10000;

// Where a call of this library was made. Every function here that can give up takes it
// as its last argument, filled in at the caller's line by default, so that a failure
// names the line of the test that waited, not a line of this library.
struct Where {
    const char* file;
    int line;
    static constexpr Where Here(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        return {file, line};
    }
};

// A wait that gave up or a program that did not start: fails the running test at the
// caller's line (report_gtest.cpp, in the tests) or says so on the error output
// (report_console.cpp, in the demos).
void ReportFailure(const std::string& message, Where where = Where::Here());

// --- Where Wine and Windows differ ------------------------------------------------
// A test states what Windows does. Where Wine answers otherwise, the test takes Wine's
// answer only under Wine, through WindowsOrWine, with the difference named beside it:
//   EXPECT_EQ(found, a::WindowsOrWine(false, true));  // Wine: FindWindowEx sees message-only windows

// Whether this runs under Wine (its ntdll says so).
bool UnderWine();
// The value a test expects: Windows' own, or Wine's known different one under Wine.
template <typename T>
T WindowsOrWine(T windows, T wine) {
    return UnderWine() ? wine : windows;
}

// Where the programs under test are: the folder of the running test executable.
std::wstring ProgramPath(const std::wstring& exeName);

// --- Programs of the other bitness -------------------------------------------------
// A mixed run pairs a program of the test's own build with one of the build of the other
// bitness (its partner build), whose bin folder SUITE_PARTNER_BIN names (a Unix path under
// Wine, a Windows one on Windows). Tests of a mixed pair skip unless it is set.

// Whether this is a mixed run: the partner build's folder is named and is there.
bool MixedRun();
// The program of that name in the partner build, as a Windows path (Z: and the Unix path
// under Wine); empty when this is no mixed run.
std::wstring PartnerProgramPath(const std::wstring& exeName);
// Where a test takes a program from: its own build or the partner build.
enum class Build { Own, Partner };
std::wstring ProgramPath(const std::wstring& exeName, Build build);
// The bitness of this test (32 or 64), of the partner build, and of a running process
// (IsWow64Process tells a 32-bit one on 64-bit Windows; a 32-bit system runs only those).
int OwnBits();
int PartnerBits();
int ProcessBits(HANDLE process);
int ProcessBits(DWORD processId);
// A registry value's text as a program of that bitness reads it: the registry view of its
// bitness (KEY_WOW64_32KEY or KEY_WOW64_64KEY), which under a 64-bit system keeps some keys
// (CLSID, Interface, most of HKLM\Software) apart for the 32-bit programs. Empty when the
// value is not there; an empty name reads the key's default value.
std::wstring RegistryText(HKEY root, const std::wstring& path, const std::wstring& name, int bits);
// For as long as it lives, ProgramPath(exeName) of the programs named gives the partner
// build's (in a mixed run), so that a fixture that starts a pair starts a mixed one.
class PartnerPrograms {
public:
    explicit PartnerPrograms(std::vector<std::wstring> exeNames);
    ~PartnerPrograms();
    PartnerPrograms(const PartnerPrograms&) = delete;
    PartnerPrograms& operator=(const PartnerPrograms&) = delete;

private:
    std::vector<std::wstring> previous_;
};

// Fails the current test (GoogleTest) with the message when the condition does not
// come true in time; the condition is polled while this thread's messages are handled.
bool WaitUntil(const std::function<bool()>& condition, const std::string& what, DWORD timeout = kDefaultTimeout,
               Where where = Where::Here());
// The same, and a failure also says what seen() told last, as the condition saw it.
bool WaitUntil(const std::function<bool()>& condition, const std::string& what,
               const std::function<std::string()>& seen, DWORD timeout = kDefaultTimeout, Where where = Where::Here());

// The window's thread still takes its messages: a message sent to it is answered in
// time (a hostile peer must leave a program alive and responsive).
bool Answers(HWND window, DWORD timeout = 5000);

// Sends a message and waits 5 s for the answer (into result, when given). A window that
// does not answer in time fails the test at the caller; one that is gone does not (false
// either way), so a reading of a program stuck in a call cannot hold the test.
bool SendTimeout(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr,
                 Where where = Where::Here());

// --- Another process's memory ------------------------------------------------------
// The regions of another process's address space, bottom up. The walk ends at the top of
// what this process can name: of a 64-bit process, a 32-bit caller sees only the part below
// its own highest address, and a walk that went on would wrap round to the bottom.
std::vector<MEMORY_BASIC_INFORMATION> MemoryRegions(HANDLE process);

// Ends a process that still runs, then closes its handle.
struct EndProcessRelease {
    void operator()(HANDLE process) const;
};

// A program under test, ended if it still runs when this object goes or is assigned
// another. Moves, never copies.
class Process {
public:
    Process() = default;
    // Starts the program; extra environment entries (NAME=value) are added to ours.
    explicit Process(const std::wstring& exePath, const std::wstring& arguments = L"",
                     const std::vector<std::wstring>& environment = {}, Where where = Where::Here());
    bool Started() const { return static_cast<bool>(process_); }
    DWORD Id() const { return process_ ? id_ : 0; }  // 0 once moved from or released
    HANDLE Handle() const { return process_.get(); }
    bool Running() const;
    // Waits for the program to end; false (and a test failure) if it does not.
    bool WaitForExit(DWORD timeout = kDefaultTimeout, Where where = Where::Here());
    DWORD ExitCode() const;
    void Kill(Where where = Where::Here());
    // Lets the program run on after this object goes.
    void Release();

    // A visible top-level window of this process, by class and/or caption (empty: any).
    HWND FindWindow(const std::wstring& className = L"", const std::wstring& caption = L"",
                    Where where = Where::Here()) const;
    HWND WaitForWindow(const std::wstring& className = L"", const std::wstring& caption = L"",
                       DWORD timeout = kDefaultTimeout, Where where = Where::Here()) const;
    // The process's message box (a dialog of class #32770), if one is shown.
    HWND FindMessageBox() const;
    HWND WaitForMessageBox(DWORD timeout = kDefaultTimeout, Where where = Where::Here()) const;
    // Waits until the program is idle and waiting for input.
    void WaitIdle(DWORD timeout = kDefaultTimeout, Where where = Where::Here()) const;

private:
    // The visible windows of the process, for a failure that says what it saw.
    std::string WindowsSeen() const;
    common::Owner<HANDLE, EndProcessRelease> process_;
    DWORD id_ = 0;
};

// The full path of the program that runs the window ("(unknown)" if the system does not say).
std::wstring ProgramOfWindow(HWND window);

// All top-level windows of a process (visible or not, any desktop of ours).
std::vector<HWND> TopWindows(DWORD processId, bool visibleOnly = true);

// Controls, by their fixed id or by class and order among the siblings (0 = first).
HWND Control(HWND parent, int id);
HWND ControlByClass(HWND parent, const std::wstring& className, int index = 0);
std::vector<HWND> Children(HWND parent);  // direct children, in z-order

std::wstring ClassName(HWND window);
// Readers and writers send the window a message; one it does not answer within 5 s
// fails the test.
std::wstring Text(HWND window, Where where = Where::Here());                       // WM_GETTEXT
void SetText(HWND window, const std::wstring& text, Where where = Where::Here());  // WM_SETTEXT, as pasting it in
bool Enabled(HWND window);
bool Visible(HWND window);
// The window that has the keyboard focus in the thread that owns the given window.
HWND FocusedWindow(HWND window);
RECT ClientRectOf(HWND window);
RECT WindowRectOf(HWND window);  // screen coordinates
RECT ChildRect(HWND child);      // in its parent's client coordinates
// Moves a window to a place given in 1/96 inch, as the designs give sizes, scaled by the
// window's DPI, so that an arrangement of windows keeps its proportions at any DPI; a
// width or height of 0 keeps the window's size.
void PlaceWindow(HWND window, int left, int top, int width = 0, int height = 0);

// List box or combo box (detected from the class).
std::vector<std::wstring> Items(HWND list, Where where = Where::Here());
int Selection(HWND list, Where where = Where::Here());  // -1: none
LPARAM ItemData(HWND list, int index, Where where = Where::Here());
// Selects an item as a user's click does (the owner is told of the change).
void Select(HWND list, int index, Where where = Where::Here());

// A button click as the user makes it (posted, so that a message box it opens does
// not block the test).
void Click(HWND button);

// Keys typed into a control: the control gets the focus and the keys go through the
// system's input queue, with the shift state the receiver sees.
struct Key {
    WORD vk;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};
void PressKeys(HWND control, const std::vector<Key>& keys, Where where = Where::Here());
void PressEnter(HWND control, bool ctrl = false, bool shift = false, Where where = Where::Here());
void TypeText(HWND control, const std::wstring& text, Where where = Where::Here());  // as typed characters
// The same for a keyboard-only user: the form becomes the active window (as Alt+Tab
// makes it) and the keys go to whichever of its controls has the focus; none is set
// from outside.
void PressKeysInForm(HWND form, const std::vector<Key>& keys, Where where = Where::Here());
void TypeTextInForm(HWND form, const std::wstring& text, Where where = Where::Here());

// One step of a keyboard-only walk through a form: the keys pressed, then a text typed
// (null: none); the form must then still be open and the control with the id focusId have
// the focus. A step that does not hold fails, named by what.
void KeyStepInForm(HWND form, const std::vector<Key>& keys, const wchar_t* typed, int focusId, const std::string& what,
                   Where where = Where::Here());

// The name a screen reader reads for a window, through the platform's accessibility
// interface: the control itself (child 0) or one of its items (1-based).
std::wstring AccessibleName(HWND window, LONG child = 0);

// Message boxes: the text shown, and the OK button.
std::wstring MessageBoxText(HWND box);
void PressOk(HWND box);

// Asks a window to close, as its close box does.
void CloseWindow(HWND window);

// Runs the hostile peer (attacker.exe beside the tests, see attacker.cpp) with the given
// command line and waits until it has made its attack.
void Attack(const std::wstring& arguments, DWORD timeout = 30000, Where where = Where::Here());
// The handle text of a window, as attacker.exe takes it.
std::wstring HandleArgument(HWND window);

// Sets the resolution (DPI) of the test's Wine prefix, as a user does in the display
// settings: programs started afterwards see it, running ones keep theirs.
void SetScreenDpi(int dpi, Where where = Where::Here());
// The system's message font as a program that follows the DPI gets it at that DPI.
LOGFONTW MessageFont(int dpi, Where where = Where::Here());
// The size of a text drawn on one line in the font (GetTextExtentPoint32), and the
// height of the font's character cell.
SIZE TextExtent(const LOGFONTW& font, const std::wstring& text);
int FontHeight(const LOGFONTW& font);

}  // namespace automation
