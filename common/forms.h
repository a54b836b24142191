// A small forms layer: one top-level window per form, standard child controls with
// fixed ids, events as virtual handlers, timers, message boxes and the message loop.
// Every program of the suite is a Form subclass whose handlers read like its design.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accessible.h"
#include "handles.h"

namespace forms {

// Positions and sizes are in design pixels, 1/96 inch, whatever the screen's resolution:
// each form turns them into its window's pixels by the window's DPI, and its controls'
// font follows the same DPI. Twips converts the 1/1440-inch unit of the designs.
int Twips(int twips);
// The resolution of a window, of this program or another: that of its monitor where the
// system tells it per window, the screen's otherwise.
int WindowDpi(HWND window);

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
};

// Shift state as key handlers receive it.
enum ShiftMask : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };
unsigned CurrentShiftState();

class Form;

// What a control is, fixed at its creation: it decides which notifications reach
// which handler.
enum class ControlKind { kTextBox, kButton, kLabel, kFrame, kListBox, kComboBox, kOther };

// A child control owned by its form. The window handle lives as long as the form.
class Control {
public:
    Control(Form& form, HWND handle, int id, ControlKind kind = ControlKind::kOther)
        : form_(form), handle_(handle), id_(id), kind_(kind) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    HWND Handle() const { return handle_; }
    int Id() const { return id_; }
    ControlKind Kind() const { return kind_; }

    std::wstring Text() const;
    void SetText(std::wstring_view text);
    void Move(const Rect& r);
    Rect Bounds() const;  // in the parent's client coordinates
    // Design pixels in this control's pixels, for calls that take pixels directly.
    int Scale(int designPixels) const;
    void Enable(bool enabled);  // disabled with the focus, it hands the focus on first
    void Show(bool visible);
    void Focus();
    void SetTip(std::wstring_view tip);  // tooltip text shown on hover; empty removes it
    // The name a screen reader reads for the control, where its own text or the label
    // before it does not say what it is for; the visible text stays as it is.
    void SetAccessibleName(std::wstring_view name);
    // For a list of rows whose item text does not say what a row holds (a grid whose
    // first column is empty): the name of each row, 0-based, asked when a reader reads it.
    void SetAccessibleItemNames(std::function<std::wstring(int item)> name);

private:
    friend class Form;
    Rect PixelBounds() const;

    Form& form_;
    HWND handle_;
    int id_;
    ControlKind kind_;
    std::wstring tip_;
    accessible::Names accessible_;
};

class TextBox : public Control {
public:
    TextBox(Form& form, HWND handle, int id) : Control(form, handle, id, ControlKind::kTextBox) {}
    void Select(int start, int length);  // length -1: to the end
    void ScrollToEnd();
    int Length() const;
    // Adds text at the end: the control repaints only what is new, which costs far less
    // than setting the whole text again. The length limit grows to fit.
    void Append(std::wstring_view text);
};

class Button : public Control {
public:
    Button(Form& form, HWND handle, int id) : Control(form, handle, id, ControlKind::kButton) {}
};

class Label : public Control {
public:
    Label(Form& form, HWND handle, int id) : Control(form, handle, id, ControlKind::kLabel) {}
};

class Frame : public Control {
public:
    Frame(Form& form, HWND handle, int id) : Control(form, handle, id, ControlKind::kFrame) {}
};

// List box and combo box share the list members of the design (-1 means no item).
class ListControl : public Control {
public:
    ListControl(Form& form, HWND handle, int id, ControlKind kind) : Control(form, handle, id, kind) {}
    int AddItem(std::wstring_view text);                // appended, returns its index
    int InsertItem(int index, std::wstring_view text);  // the index it took
    void RemoveItem(int index);
    void Clear();
    int Count() const;
    std::wstring Item(int index) const;
    int ListIndex() const;
    void SetListIndex(int index);
    LPARAM ItemData(int index) const;
    void SetItemData(int index, LPARAM data);
    void SetTopIndex(int index);

private:
    UINT Msg(UINT listMsg, UINT comboMsg) const { return Kind() == ControlKind::kComboBox ? comboMsg : listMsg; }
};

class ListBox : public ListControl {
public:
    ListBox(Form& form, HWND handle, int id) : ListControl(form, handle, id, ControlKind::kListBox) {}
};

class ComboBox : public ListControl {
public:
    ComboBox(Form& form, HWND handle, int id) : ListControl(form, handle, id, ControlKind::kComboBox) {}
};

struct FormOptions {
    std::wstring className;
    std::wstring caption;
    DWORD style = WS_OVERLAPPEDWINDOW;
    DWORD exStyle = 0;
    Rect bounds{CW_USEDEFAULT, CW_USEDEFAULT, 400, 300};  // outer size, as the designs give it
    bool clientSize = false;                              // bounds give the client area instead of the outer size
    bool mainForm = true;                                 // closing it ends the message loop
};

class Form {
public:
    Form() = default;
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Creates the window (hidden), calls OnLoad, and returns false if either failed
    // (OnLoad threw, or closed the window).
    bool Create(const FormOptions& options);
    void Show(int command = SW_SHOW);
    HWND Handle() const { return handle_; }
    std::wstring Caption() const;
    void SetCaption(std::wstring_view caption);
    void Close();   // as the user closing the window: OnQueryUnload may keep it
    void Unload();  // closes without asking
    Rect ClientRect() const;
    void MoveWindow(const Rect& outer);
    // The window's resolution, and design pixels in its pixels (for calls that take
    // pixels directly, such as a font's height).
    int Dpi() const { return dpi_; }
    int Scale(int designPixels) const;

    // A control that cannot be created is refused: the call throws, which ends the
    // handler that made it (a load handler that fails this way fails the Create).
    TextBox& AddTextBox(int id, std::wstring_view text, const Rect& r, DWORD style = 0);
    Button& AddButton(int id, std::wstring_view caption, const Rect& r, DWORD style = 0);
    Label& AddLabel(int id, std::wstring_view caption, const Rect& r, DWORD style = 0);
    Frame& AddFrame(int id, std::wstring_view caption, const Rect& r);
    ListBox& AddListBox(int id, const Rect& r, DWORD style = 0);
    ComboBox& AddComboBox(int id, const Rect& r, DWORD style = CBS_DROPDOWNLIST);
    // Any other window class (list view, picture holder): a plain Control.
    Control& AddControl(const wchar_t* windowClass, int id, std::wstring_view text, const Rect& r, DWORD style,
                        DWORD exStyle = 0);

    // The keyboard works as in a dialog: Tab and Shift+Tab walk the controls in the order
    // they were made (out of a multi-line text box too; Ctrl+Tab types a tab there), and
    // Esc closes nothing. Enter presses the focused push button, else the default button
    // below, else goes to the focused control's key handlers.
    // Enter anywhere else in the form clicks this button (as a dialog's default button).
    void SetDefaultButton(Button* button);

    void StartTimer(UINT id, UINT milliseconds);
    void StopTimer(UINT id);

protected:
    virtual void OnLoad() {}
    virtual bool OnQueryUnload() { return true; }  // false keeps the window open
    virtual void OnUnload() {}
    virtual void OnResize() {}
    virtual void OnActivate() {}
    virtual void OnClick(Control&) {}      // buttons
    virtual void OnChange(Control&) {}     // text boxes: the text changed
    virtual void OnSelChange(Control&) {}  // list and combo boxes: the user picked an item
    virtual void OnListClick(Control&) {}  // a list box was clicked with the mouse
    virtual bool OnKeyDown(Control&, UINT /*key*/, unsigned /*shift*/) { return false; }  // true swallows it
    virtual void OnKeyUp(Control&, UINT /*key*/, unsigned /*shift*/) {}                   // the key was released
    virtual void OnKeyPress(Control&, wchar_t& /*character*/) {}                          // set to 0 to swallow it
    virtual void OnGotFocus(Control&) {}
    virtual void OnLostFocus(Control&) {}
    virtual void OnTimer(UINT /*id*/) {}
    // Any message to the form's own window, before the forms layer routes it (a message
    // the program posts itself, a notification of a control): true, with the result set,
    // answers it here.
    virtual bool OnMessage(UINT /*msg*/, WPARAM, LPARAM, LRESULT& /*result*/) { return false; }

private:
    static LRESULT CALLBACK FormProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK ControlProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT DispatchControl(Control& control, UINT msg, WPARAM wParam, LPARAM lParam);
    void OnCommand(Control& control, WORD code);
    // The window moved to a monitor of another resolution: the suggested place, and
    // every control and font scaled.
    void RescaleForDpi(int dpi, const RECT& suggested);
    // The place a DPI change suggests, if the change is one to follow.
    std::optional<RECT> SuggestedPlace(WPARAM wParam, LPARAM lParam) const;
    Rect ToPixels(const Rect& design) const;
    Rect ToDesign(const Rect& pixels) const;
    // Our control that a child window is, from its subclass data; null for any other.
    Control* ControlOf(HWND child) const;
    // What a control of ours tells a screen reader; null for any other window.
    static const accessible::Names* AccessibleNamesOf(HWND child);
    // The push button of ours that has the focus, if any.
    Button* FocusedButton() const;
    // Moves the focus as Tab, Shift+Tab or a program's WM_NEXTDLGCTL asks.
    void NextControl(WPARAM wParam, LPARAM lParam);
    template <typename T>
    T& AddChild(const wchar_t* windowClass, int id, std::wstring_view text, const Rect& r, DWORD style, DWORD exStyle);
    void EnsureTooltip();
    friend class Control;

    HWND handle_ = nullptr;
    int dpi_ = 96;
    bool mainForm_ = true;
    Button* defaultButton_ = nullptr;
    HWND tooltip_ = nullptr;
    HWND lastFocus_ = nullptr;  // the control that had the focus when the form was last active
    std::vector<std::unique_ptr<Control>> controls_;
    std::vector<common::UniqueGdiObject> scaledFonts_;  // programs' fonts made anew for a new DPI
};

// --- Windows that the system calls back, besides forms ---------------------------
// Every procedure the system calls runs its handler through Guarded, so that nothing
// throws through the system's code; these two make such procedures for a program.

// What a handler answers: a value, or nothing to leave the message to the window's
// default (or earlier) procedure.
using WindowHandler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// A window of the program's own that gets messages and shows nothing: a message-only
// window, or a top-level one that other programs find by class and caption. Its class
// is registered once per name; the window goes with this object.
class MessageWindow {
public:
    struct Options {
        std::wstring className;
        std::wstring caption;
        bool findable = false;  // top level (FindWindowEx sees it) instead of message-only
        bool ansi = false;      // an ANSI window: the system hands it texts in the ANSI code page
    };
    MessageWindow() = default;
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    // False, with the system's last error, if the class or the window cannot be made.
    bool Create(const Options& options, WindowHandler handler);
    HWND Handle() const { return window_.get(); }
    void Destroy() { window_.reset(); }

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    WindowHandler handler_;
    bool ansi_ = false;
    common::UniqueWindow window_;
};

// A procedure of the program's own put in front of a window's (SetWindowLongPtr): the
// handler sees each message first, and what it leaves goes on to the window's earlier
// procedure. Put back when this goes, if it is still the window's.
class ReplacedProcedure {
public:
    ReplacedProcedure() = default;
    ~ReplacedProcedure();
    ReplacedProcedure(const ReplacedProcedure&) = delete;
    ReplacedProcedure& operator=(const ReplacedProcedure&) = delete;
    // False, with the system's last error, if the window's procedure cannot be replaced.
    bool Install(HWND window, WindowHandler handler);
    void Remove();
    WNDPROC Previous() const { return previous_; }

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    HWND window_ = nullptr;
    WNDPROC previous_ = nullptr;
    WindowHandler handler_;
};

// Runs the message loop until the main form closes; returns the exit code.
int RunMessageLoop();
// The whole of a one-form program's entry point: create, show, run. 1 if creation failed.
int RunMainForm(Form& form, const FormOptions& options, int show = SW_SHOW);
// Handles every message that is waiting, then returns (the toolkit's "yield").
// False once the program is quitting (the quit stays queued for the main loop).
bool DoEvents();
// Keeps handling messages until done() holds, the time is up or the program quits;
// true if done() held.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMilliseconds);

// A message box owned by the window (none: owned by no window); returns the button pressed.
int ShowMessage(HWND owner, std::wstring_view text, std::wstring_view title, UINT flags = MB_OK);

// Whether another copy of this program was already running when this one first asked:
// the first copy holds a mutex of the given name until it ends, and a later copy finds it.
bool AnotherCopyRunning(std::wstring_view mutexName);

// --- The exception backstop ---------------------------------------------------
// Nothing may throw through the system's code. The forms layer runs each handler it
// calls through Guarded, and every other function the system calls (a program's own
// window procedure, a DDE callback, a COM method) does the same. An exception that a
// handler lets through ends that handler only: the program goes on with the next
// message, once the hook, if one is set, has seen it.

// Called inside the catch: it may rethrow to look at the exception, and may end the
// program. What it throws itself is dropped.
using ExceptionHook = void (*)();
void SetExceptionHook(ExceptionHook hook);
// Hands the exception being caught to the hook; call it only inside a catch block.
void HandleEscapedException() noexcept;

// Runs the handler; false if it threw.
template <typename Handler>
bool Guarded(Handler&& handler) noexcept {
    try {
        handler();
        return true;
    } catch (...) {
        HandleEscapedException();
        return false;
    }
}

// Runs the handler and returns its result, or onException if it threw.
template <typename Result, typename Handler>
Result Guarded(Result onException, Handler&& handler) noexcept {
    try {
        return handler();
    } catch (...) {
        HandleEscapedException();
        return onException;
    }
}

}  // namespace forms
