#include "forms.h"

#include <commctrl.h>

#include <map>
#include <optional>
#include <system_error>

#include "text.h"

namespace forms {

namespace {

constexpr int kDesignDpi = 96;        // the designs' pixels are 1/96 inch
constexpr UINT kDpiChanged = 0x02E0;  // WM_DPICHANGED (Windows 8.1 on)
constexpr int kComboListRoom = 200;   // design pixels below a combo box for its dropped list

// The functions of newer systems, looked up once; null where the system has none.
template <typename Function>
Function User32Function(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using SystemParametersInfoForDpiFunction = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

// The resolution of the screen as the whole program sees it.
int SystemDpi() {
    static const int dpi = [] {
        const common::WindowDc screen(nullptr);
        const int value = screen ? GetDeviceCaps(screen.get(), LOGPIXELSX) : kDesignDpi;
        return value > 0 ? value : kDesignDpi;
    }();
    return dpi;
}

}  // namespace

int WindowDpi(HWND window) {
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    const int dpi = getDpiForWindow && window ? static_cast<int>(getDpiForWindow(window)) : 0;
    return dpi > 0 ? dpi : SystemDpi();
}

namespace {

// The message font of the system, made for the resolution; one per resolution, kept
// for the program's life (controls of every form share it).
HFONT ControlFont(int dpi) {
    static std::map<int, common::UniqueGdiObject> fonts;
    auto& font = fonts[dpi];
    if (font) return static_cast<HFONT>(font.get());
    static const auto forDpi = User32Function<SystemParametersInfoForDpiFunction>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi))) {
        font.reset(CreateFontIndirectW(&metrics.lfMessageFont));
    } else if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        // The metrics come at the system's resolution.
        metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, SystemDpi());
        font.reset(CreateFontIndirectW(&metrics.lfMessageFont));
    }
    return font ? static_cast<HFONT>(font.get()) : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// The outer size of a window whose client area has the given size.
RECT OuterRect(int width, int height, DWORD style, DWORD exStyle, int dpi) {
    static const auto forDpi = User32Function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
    RECT rc{0, 0, width, height};
    if (!forDpi || !forDpi(&rc, style, FALSE, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&rc, style, FALSE, exStyle);
    return rc;
}

// The resolutions a DPI change may name (50 % to 1000 %).
constexpr int kLowestDpi = 48;
constexpr int kHighestDpi = 960;

// Device pixels of one resolution to another, sizes and positions alike.
int Rescale(int value, int toDpi, int fromDpi) {
    return value == CW_USEDEFAULT ? value : MulDiv(value, toDpi, fromDpi);
}

void InitControlsOnce() {
    static const bool done = [] {
        INITCOMMONCONTROLSEX init{sizeof init, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
        InitCommonControlsEx(&init);
        return true;
    }();
    (void)done;
}

// The subclass of our controls; its data is the Control.
constexpr UINT_PTR kSubclassId = 1;

HWND g_mainForm = nullptr;
ExceptionHook g_exceptionHook = nullptr;

// A message only the system sends, taken from the queue: someone posted it.
bool IsForged(const MSG& msg) {
    return msg.message == kDpiChanged;
}

// Forged messages are dropped wherever they are taken from the queue: in our loops, and
// in a modal loop of the system's (a message box, the move loop of a window), which runs
// its own. The hook sees every message any loop of the thread takes.
LRESULT CALLBACK DropForgedMessages(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && lParam) {
        auto* msg = reinterpret_cast<MSG*>(lParam);
        if (IsForged(*msg)) msg->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Once per thread that makes forms; the hook goes with the thread.
void DropForgedMessagesOnThisThread() {
    thread_local const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, DropForgedMessages, nullptr, GetCurrentThreadId());
    (void)hook;
}

bool IsFormMessage(MSG& msg) {
    // Tab, arrow keys and the default button work as in a dialog.
    HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (!top || !GetPropW(top, L"forms.Form")) return false;
    return IsDialogMessageW(top, &msg) != FALSE;
}

// A multi-line text box the user may type into: Ctrl+Tab types a tab there.
bool TakesTabs(HWND box) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(box, GWL_STYLE));
    return (style & ES_MULTILINE) && !(style & ES_READONLY);
}

}  // namespace

int Twips(int twips) {
    return MulDiv(twips, kDesignDpi, 1440);
}

unsigned CurrentShiftState() {
    unsigned shift = 0;
    if (GetKeyState(VK_SHIFT) < 0) shift |= kShift;
    if (GetKeyState(VK_CONTROL) < 0) shift |= kCtrl;
    if (GetKeyState(VK_MENU) < 0) shift |= kAlt;
    return shift;
}

// --- Control -----------------------------------------------------------------

std::wstring Control::Text() const {
    const int length = GetWindowTextLengthW(handle_);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(handle_, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

void Control::SetText(std::wstring_view text) {
    SetWindowTextW(handle_, std::wstring(text).c_str());
}

void Control::Move(const Rect& r) {
    Rect design = r;
    // A combo box's window holds its dropped list too: the height given is the closed
    // box's, and the list gets its room below it, as when the box was made.
    if (kind_ == ControlKind::kComboBox) design.height += kComboListRoom;
    const Rect p = form_.ToPixels(design);
    MoveWindow(handle_, p.left, p.top, p.width, p.height, TRUE);
}

Rect Control::Bounds() const {
    return form_.ToDesign(PixelBounds());
}

Rect Control::PixelBounds() const {
    RECT rc{};
    GetWindowRect(handle_, &rc);
    MapWindowPoints(nullptr, GetParent(handle_), reinterpret_cast<POINT*>(&rc), 2);
    return {rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
}

int Control::Scale(int designPixels) const {
    return form_.Scale(designPixels);
}

void Control::Enable(bool enabled) {
    // A control that goes grey with the focus would leave the keyboard nowhere: the focus
    // moves on first, as Tab moves it.
    if (!enabled && GetFocus() == handle_) form_.NextControl(FALSE, 0);
    EnableWindow(handle_, enabled ? TRUE : FALSE);
}
void Control::Show(bool visible) {
    ShowWindow(handle_, visible ? SW_SHOW : SW_HIDE);
}
void Control::Focus() {
    form_.lastFocus_ = handle_;  // kept for when the form becomes active
    SetFocus(handle_);
}

void Control::SetAccessibleName(std::wstring_view name) {
    accessible_.name = name;
}

void Control::SetAccessibleItemNames(std::function<std::wstring(int item)> name) {
    accessible_.itemName = std::move(name);
}

void Control::SetTip(std::wstring_view tip) {
    form_.EnsureTooltip();
    tip_ = tip;
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = form_.Handle();
    info.uId = reinterpret_cast<UINT_PTR>(handle_);
    info.lpszText = tip_.data();
    if (!SendMessageW(form_.tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info)) || tip_.empty()) {
        SendMessageW(form_.tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
        if (!tip_.empty()) SendMessageW(form_.tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    }
}

// --- TextBox -----------------------------------------------------------------

void TextBox::Select(int start, int length) {
    const int end = length < 0 ? -1 : start + length;
    SendMessageW(Handle(), EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
}

void TextBox::ScrollToEnd() {
    const int length = Length();
    SendMessageW(Handle(), EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
    SendMessageW(Handle(), EM_SCROLLCARET, 0, 0);
}

int TextBox::Length() const {
    return GetWindowTextLengthW(Handle());
}

void TextBox::Append(std::wstring_view text) {
    const std::wstring added(text);
    const auto end = static_cast<WPARAM>(Length());
    const auto needed = end + added.size();
    if (needed > static_cast<size_t>(SendMessageW(Handle(), EM_GETLIMITTEXT, 0, 0)))
        SendMessageW(Handle(), EM_SETLIMITTEXT, needed, 0);
    SendMessageW(Handle(), EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageW(Handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
}

// --- ListControl -------------------------------------------------------------

int ListControl::AddItem(std::wstring_view text) {
    const std::wstring item(text);
    return static_cast<int>(
        SendMessageW(Handle(), Msg(LB_ADDSTRING, CB_ADDSTRING), 0, reinterpret_cast<LPARAM>(item.c_str())));
}

int ListControl::InsertItem(int index, std::wstring_view text) {
    const std::wstring item(text);
    return static_cast<int>(SendMessageW(Handle(), Msg(LB_INSERTSTRING, CB_INSERTSTRING), static_cast<WPARAM>(index),
                                         reinterpret_cast<LPARAM>(item.c_str())));
}

void ListControl::RemoveItem(int index) {
    SendMessageW(Handle(), Msg(LB_DELETESTRING, CB_DELETESTRING), static_cast<WPARAM>(index), 0);
}

void ListControl::Clear() {
    SendMessageW(Handle(), Msg(LB_RESETCONTENT, CB_RESETCONTENT), 0, 0);
}

int ListControl::Count() const {
    return static_cast<int>(SendMessageW(Handle(), Msg(LB_GETCOUNT, CB_GETCOUNT), 0, 0));
}

std::wstring ListControl::Item(int index) const {
    const LRESULT length = SendMessageW(Handle(), Msg(LB_GETTEXTLEN, CB_GETLBTEXTLEN), static_cast<WPARAM>(index), 0);
    if (length < 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(Handle(), Msg(LB_GETTEXT, CB_GETLBTEXT), static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

int ListControl::ListIndex() const {
    return static_cast<int>(SendMessageW(Handle(), Msg(LB_GETCURSEL, CB_GETCURSEL), 0, 0));
}

void ListControl::SetListIndex(int index) {
    SendMessageW(Handle(), Msg(LB_SETCURSEL, CB_SETCURSEL), static_cast<WPARAM>(index), 0);
}

LPARAM ListControl::ItemData(int index) const {
    return SendMessageW(Handle(), Msg(LB_GETITEMDATA, CB_GETITEMDATA), static_cast<WPARAM>(index), 0);
}

void ListControl::SetItemData(int index, LPARAM data) {
    SendMessageW(Handle(), Msg(LB_SETITEMDATA, CB_SETITEMDATA), static_cast<WPARAM>(index), data);
}

void ListControl::SetTopIndex(int index) {
    SendMessageW(Handle(), Msg(LB_SETTOPINDEX, CB_SETTOPINDEX), static_cast<WPARAM>(index), 0);
}

// --- Form --------------------------------------------------------------------

Form::~Form() {
    if (handle_ == g_mainForm) g_mainForm = nullptr;  // gone without its unload (its load failed)
    if (handle_) {
        RemovePropW(handle_, L"forms.Form");
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
}

bool Form::Create(const FormOptions& options) {
    InitControlsOnce();
    DropForgedMessagesOnThisThread();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (!GetClassInfoExW(instance, options.className.c_str(), &existing)) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = FormProc;
        wc.hInstance = instance;
        wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
        if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = options.className.c_str();
        if (!RegisterClassExW(&wc)) return false;
    }
    mainForm_ = options.mainForm;
    // Made at the program's resolution; a window that the system puts on a monitor of
    // another resolution is scaled once it is there, before its controls are made.
    dpi_ = SystemDpi();
    Rect b = ToPixels(options.bounds);
    if (options.clientSize) {
        const RECT rc = OuterRect(b.width, b.height, options.style, options.exStyle, dpi_);
        b.width = rc.right - rc.left;
        b.height = rc.bottom - rc.top;
    }
    handle_ = CreateWindowExW(options.exStyle | WS_EX_CONTROLPARENT, options.className.c_str(), options.caption.c_str(),
                              options.style, b.left, b.top, b.width, b.height, nullptr, nullptr, instance, this);
    if (!handle_) return false;
    if (const int actual = WindowDpi(handle_); actual != dpi_) {
        RECT rc{};
        GetWindowRect(handle_, &rc);
        dpi_ = actual;
        SetWindowPos(handle_, nullptr, 0, 0, Rescale(rc.right - rc.left, actual, SystemDpi()),
                     Rescale(rc.bottom - rc.top, actual, SystemDpi()), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (mainForm_ && !g_mainForm) g_mainForm = handle_;
    const bool loaded = Guarded([&] { OnLoad(); });
    return loaded && handle_ && IsWindow(handle_);
}

void Form::Show(int command) {
    ShowWindow(handle_, command);
    UpdateWindow(handle_);
}

std::wstring Form::Caption() const {
    const int length = GetWindowTextLengthW(handle_);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(handle_, text.data(), length + 1)));
    return text;
}

void Form::SetCaption(std::wstring_view caption) {
    SetWindowTextW(handle_, std::wstring(caption).c_str());
}
void Form::Close() {
    SendMessageW(handle_, WM_CLOSE, 0, 0);
}
void Form::Unload() {
    if (handle_) DestroyWindow(handle_);
}

Rect Form::ClientRect() const {
    RECT rc{};
    GetClientRect(handle_, &rc);
    return ToDesign({0, 0, rc.right, rc.bottom});
}

void Form::MoveWindow(const Rect& outer) {
    const Rect p = ToPixels(outer);
    ::MoveWindow(handle_, p.left, p.top, p.width, p.height, TRUE);
}

int Form::Scale(int designPixels) const {
    return MulDiv(designPixels, dpi_, kDesignDpi);
}

Rect Form::ToPixels(const Rect& design) const {
    return {Rescale(design.left, dpi_, kDesignDpi), Rescale(design.top, dpi_, kDesignDpi),
            Rescale(design.width, dpi_, kDesignDpi), Rescale(design.height, dpi_, kDesignDpi)};
}

Rect Form::ToDesign(const Rect& pixels) const {
    return {MulDiv(pixels.left, kDesignDpi, dpi_), MulDiv(pixels.top, kDesignDpi, dpi_),
            MulDiv(pixels.width, kDesignDpi, dpi_), MulDiv(pixels.height, kDesignDpi, dpi_)};
}

std::optional<RECT> Form::SuggestedPlace(WPARAM wParam, LPARAM lParam) const {
    const int dpi = LOWORD(wParam);
    if (dpi == dpi_ || dpi < kLowestDpi || dpi > kHighestDpi) return std::nullopt;
    // The system sends the change from the window's own thread (a posted one is dropped
    // by every loop of the thread); one sent from elsewhere counts only when it names the
    // window's true DPI.
    if (InSendMessage() && dpi != WindowDpi(handle_)) return std::nullopt;
    // Copied so that a pointer that is no place of ours fails softly.
    RECT suggested{};
    SIZE_T copied = 0;
    if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(lParam), &suggested, sizeof suggested,
                           &copied) ||
        copied != sizeof suggested || suggested.right <= suggested.left || suggested.bottom <= suggested.top)
        return std::nullopt;
    return suggested;
}

void Form::RescaleForDpi(int dpi, const RECT& suggested) {
    const int old = dpi_;
    dpi_ = dpi;
    for (const auto& control : controls_) {
        HWND child = control->Handle();
        const Rect r = control->PixelBounds();
        // Our font in its size for the new resolution; a program's own font scaled the same way.
        const auto font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
        HFONT scaled = nullptr;
        LOGFONTW description{};
        if (font == ControlFont(old)) {
            scaled = ControlFont(dpi);
        } else if (font && GetObjectW(font, sizeof description, &description)) {
            description.lfHeight = MulDiv(description.lfHeight, dpi, old);
            scaledFonts_.emplace_back(CreateFontIndirectW(&description));
            scaled = static_cast<HFONT>(scaledFonts_.back().get());
        }
        if (scaled) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(scaled), TRUE);
        // Moved after the font, which sizes a combo box anew to its closed box: its window
        // gets back the room of its dropped list, as when it was made.
        int height = Rescale(r.height, dpi, old);
        if (control->Kind() == ControlKind::kComboBox) height += MulDiv(kComboListRoom, dpi, kDesignDpi);
        ::MoveWindow(child, Rescale(r.left, dpi, old), Rescale(r.top, dpi, old), Rescale(r.width, dpi, old), height,
                     TRUE);
    }
    SetWindowPos(handle_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

template <typename T>
T& Form::AddChild(const wchar_t* windowClass, int id, std::wstring_view text, const Rect& r, DWORD style,
                  DWORD exStyle) {
    const Rect p = ToPixels(r);
    HWND child = CreateWindowExW(exStyle, windowClass, std::wstring(text).c_str(), WS_CHILD | WS_VISIBLE | style,
                                 p.left, p.top, p.width, p.height, handle_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    // Refused at once: a control without a window would take every notification
    // that names no window (lParam 0) for its own.
    if (!child) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateWindowExW");
    auto control = std::make_unique<T>(*this, child, id);
    T& ref = *control;
    controls_.push_back(std::move(control));
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(ControlFont(dpi_)), TRUE);
    SetWindowSubclass(child, ControlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(&ref));
    return ref;
}

TextBox& Form::AddTextBox(int id, std::wstring_view text, const Rect& r, DWORD style) {
    if (!(style & ES_MULTILINE)) style |= ES_AUTOHSCROLL;
    return AddChild<TextBox>(L"EDIT", id, text, r, WS_TABSTOP | style, WS_EX_CLIENTEDGE);
}

Button& Form::AddButton(int id, std::wstring_view caption, const Rect& r, DWORD style) {
    return AddChild<Button>(L"BUTTON", id, caption, r, WS_TABSTOP | BS_PUSHBUTTON | style, 0);
}

Label& Form::AddLabel(int id, std::wstring_view caption, const Rect& r, DWORD style) {
    return AddChild<Label>(L"STATIC", id, caption, r, SS_NOPREFIX | style, 0);
}

Frame& Form::AddFrame(int id, std::wstring_view caption, const Rect& r) {
    return AddChild<Frame>(L"BUTTON", id, caption, r, BS_GROUPBOX, 0);
}

ListBox& Form::AddListBox(int id, const Rect& r, DWORD style) {
    return AddChild<ListBox>(L"LISTBOX", id, L"", r,
                             WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | style, WS_EX_CLIENTEDGE);
}

ComboBox& Form::AddComboBox(int id, const Rect& r, DWORD style) {
    // The height given is that of the closed box; the drop-down list gets room below it.
    Rect withList = r;
    withList.height = r.height + kComboListRoom;
    return AddChild<ComboBox>(L"COMBOBOX", id, L"", withList, WS_TABSTOP | WS_VSCROLL | style, 0);
}

Control& Form::AddControl(const wchar_t* windowClass, int id, std::wstring_view text, const Rect& r, DWORD style,
                          DWORD exStyle) {
    return AddChild<Control>(windowClass, id, text, r, style, exStyle);
}

Control* Form::ControlOf(HWND child) const {
    DWORD_PTR data = 0;
    if (!child || !GetWindowSubclass(child, ControlProc, kSubclassId, &data)) return nullptr;
    auto* control = reinterpret_cast<Control*>(data);
    return &control->form_ == this ? control : nullptr;
}

const accessible::Names* Form::AccessibleNamesOf(HWND child) {
    DWORD_PTR data = 0;
    if (!child || !GetWindowSubclass(child, ControlProc, kSubclassId, &data) || !data) return nullptr;
    return &reinterpret_cast<Control*>(data)->accessible_;
}

Button* Form::FocusedButton() const {
    Control* focused = ControlOf(GetFocus());
    if (!focused || focused->Kind() != ControlKind::kButton) return nullptr;
    return static_cast<Button*>(focused);
}

void Form::NextControl(WPARAM wParam, LPARAM lParam) {
    // As a dialog does: lParam set names the control in wParam; otherwise wParam says
    // backwards (Shift+Tab) or forwards.
    HWND focus = GetFocus();
    HWND next = lParam ? reinterpret_cast<HWND>(wParam)
                       : GetNextDlgTabItem(handle_, IsChild(handle_, focus) ? focus : nullptr, wParam != 0);
    if (!next || !IsChild(handle_, next)) return;
    // A text box reached by Tab has its text selected, so that typing replaces it.
    if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(next, EM_SETSEL, 0, -1);
    SetFocus(next);
}

void Form::SetDefaultButton(Button* button) {
    if (defaultButton_) SendMessageW(defaultButton_->Handle(), BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    defaultButton_ = button;
    if (button) SendMessageW(button->Handle(), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

void Form::StartTimer(UINT id, UINT milliseconds) {
    SetTimer(handle_, id, milliseconds, nullptr);
}
void Form::StopTimer(UINT id) {
    KillTimer(handle_, id);
}

void Form::EnsureTooltip() {
    if (tooltip_) return;
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, handle_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
}

LRESULT CALLBACK Form::FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* form = static_cast<Form*>(create->lpCreateParams);
        form->handle_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        SetPropW(hwnd, L"forms.Form", reinterpret_cast<HANDLE>(form));
    }
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!form) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return Guarded(LRESULT{0}, [&] { return form->Dispatch(msg, wParam, lParam); });
}

LRESULT Form::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (OnMessage(msg, wParam, lParam, result)) return result;
    switch (msg) {
        case WM_COMMAND:
            // A menu or an accelerator names no window, and the dialog manager's IDCANCEL on
            // Esc none either: only notifications of our own controls are routed.
            if (Control* control = ControlOf(reinterpret_cast<HWND>(lParam))) {
                OnCommand(*control, HIWORD(wParam));
                return 0;
            }
            break;
        case DM_GETDEFID:
            // Asked by the dialog keys on Enter: the focused push button is the one to
            // press, as in a dialog, else the form's default button.
            if (const Button* focused = FocusedButton()) return MAKELRESULT(focused->Id(), DC_HASDEFID);
            if (defaultButton_) return MAKELRESULT(defaultButton_->Id(), DC_HASDEFID);
            return 0;
        case WM_NEXTDLGCTL:
            // A multi-line text box answers Tab with this message, as in a dialog.
            NextControl(wParam, lParam);
            return 0;
        case WM_TIMER:
            OnTimer(static_cast<UINT>(wParam));
            return 0;
        case WM_SIZE:
            OnResize();
            return 0;
        case kDpiChanged:
            if (const auto suggested = SuggestedPlace(wParam, lParam)) RescaleForDpi(LOWORD(wParam), *suggested);
            return 0;
        case WM_ACTIVATE: {
            if (LOWORD(wParam) == WA_INACTIVE) break;
            // The default handling gives the focus to the form itself, where no key does
            // anything; as in a dialog, it goes back to the control that had it, or to the
            // first control that takes it. The Activate handler runs last and may move it.
            const LRESULT r = DefWindowProcW(handle_, msg, wParam, lParam);
            if (!HIWORD(wParam)) {
                HWND target = lastFocus_ && IsChild(handle_, lastFocus_) && IsWindowEnabled(lastFocus_)
                                  ? lastFocus_
                                  : GetNextDlgTabItem(handle_, nullptr, FALSE);
                if (target) SetFocus(target);
            }
            OnActivate();
            return r;
        }
        case WM_CLOSE:
            if (OnQueryUnload()) DestroyWindow(handle_);
            return 0;
        case WM_DESTROY:
            Guarded([&] { OnUnload(); });  // a failed unload still ends the program
            if (handle_ == g_mainForm) {
                g_mainForm = nullptr;  // a later main form takes its place
                PostQuitMessage(0);
            }
            return 0;
        case WM_NCDESTROY:
            RemovePropW(handle_, L"forms.Form");
            SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
            handle_ = nullptr;
            tooltip_ = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(handle_, msg, wParam, lParam);
}

void Form::OnCommand(Control& control, WORD code) {
    switch (control.Kind()) {
        case ControlKind::kTextBox:
            if (code == EN_CHANGE) OnChange(control);
            break;
        case ControlKind::kListBox:
            if (code == LBN_SELCHANGE) OnSelChange(control);
            break;
        case ControlKind::kComboBox:
            if (code == CBN_SELCHANGE) OnSelChange(control);
            break;
        case ControlKind::kButton:
        case ControlKind::kLabel:
        case ControlKind::kFrame:
        case ControlKind::kOther:
            if (code == BN_CLICKED) OnClick(control);
            break;
    }
}

LRESULT CALLBACK Form::ControlProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto& control = *reinterpret_cast<Control*>(data);
    return Guarded(LRESULT{0}, [&] { return control.form_.DispatchControl(control, msg, wParam, lParam); });
}

LRESULT Form::DispatchControl(Control& control, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = control.Handle();
    switch (msg) {
        case WM_GETDLGCODE: {
            LRESULT code = DefSubclassProc(hwnd, msg, wParam, lParam);
            const MSG* m = reinterpret_cast<const MSG*>(lParam);
            const bool enter = m && (m->message == WM_KEYDOWN || m->message == WM_CHAR) && m->wParam == VK_RETURN;
            if (enter && control.Kind() != ControlKind::kButton) {
                // With a default button Enter clicks it; without one the control gets the key.
                // A push button leaves Enter to the dialog keys, which press it.
                if (defaultButton_)
                    code &= ~(DLGC_WANTALLKEYS | DLGC_WANTMESSAGE);
                else
                    code |= DLGC_WANTMESSAGE;
            }
            return code;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:  // a key pressed with Alt
            if (OnKeyDown(control, static_cast<UINT>(wParam), CurrentShiftState())) return 0;
            if (msg == WM_KEYDOWN && control.Kind() == ControlKind::kTextBox) {
                // A multi-line text box under the dialog keys answers Esc by closing the
                // form; ours have no cancel button, so Esc closes nothing.
                if (wParam == VK_ESCAPE) return 0;
                // Tab leaves it; Ctrl+Tab types the tab where the box takes text.
                if (wParam == VK_TAB && (CurrentShiftState() & kCtrl) && TakesTabs(hwnd)) {
                    SendMessageW(hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"\t"));
                    return 0;
                }
            }
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP: {  // a key released with Alt
            // The control handles the key first; the handler then sees its new content.
            const LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
            OnKeyUp(control, static_cast<UINT>(wParam), CurrentShiftState());
            return r;
        }
        case WM_CHAR: {
            // The tab of Ctrl+Tab is typed already.
            if (wParam == L'\t' && (CurrentShiftState() & kCtrl) && TakesTabs(hwnd)) return 0;
            wchar_t character = static_cast<wchar_t>(wParam);
            OnKeyPress(control, character);
            if (character == 0) return 0;
            return DefSubclassProc(hwnd, msg, character, lParam);
        }
        case WM_SETFOCUS: {
            lastFocus_ = hwnd;
            const LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
            OnGotFocus(control);
            return r;
        }
        case WM_KILLFOCUS: {
            const LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
            OnLostFocus(control);
            return r;
        }
        case WM_LBUTTONUP: {
            const LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
            if (control.Kind() == ControlKind::kListBox) OnListClick(control);
            return r;
        }
        case WM_GETOBJECT:
            // A screen reader asks: the system's object, with the names the program gave.
            if (!control.accessible_.name.empty() || control.accessible_.itemName)
                if (const LRESULT answer = accessible::AnswerGetObject(hwnd, wParam, lParam, &AccessibleNamesOf))
                    return answer;
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(hwnd, ControlProc, kSubclassId);
            break;
        default:
            break;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// --- Windows that the system calls back ----------------------------------------

namespace {
constexpr wchar_t kReplacedProperty[] = L"forms.ReplacedProcedure";
}  // namespace

bool MessageWindow::Create(const Options& options, WindowHandler handler) {
    window_.reset();
    handler_ = std::move(handler);
    ansi_ = options.ansi;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Registered without asking first: a system class of the same name (as "Message")
    // would answer the question, and ours must still be made.
    BOOL registered = FALSE;
    if (ansi_) {
        const std::string name = common::ToAnsi(options.className);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.hInstance = instance;
        wc.lpszClassName = name.c_str();
        registered = RegisterClassExA(&wc) != 0;
    } else {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.hInstance = instance;
        wc.lpszClassName = options.className.c_str();
        registered = RegisterClassExW(&wc) != 0;
    }
    if (!registered && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    HWND parent = options.findable ? nullptr : HWND_MESSAGE;
    // The window finds this object from its creation on.
    HWND window =
        ansi_ ? CreateWindowExA(0, common::ToAnsi(options.className).c_str(), common::ToAnsi(options.caption).c_str(),
                                0, 0, 0, 0, 0, parent, nullptr, instance, this)
              : CreateWindowExW(0, options.className.c_str(), options.caption.c_str(), 0, 0, 0, 0, 0, parent, nullptr,
                                instance, this);
    window_.reset(window);
    return window != nullptr;
}

LRESULT CALLBACK MessageWindow::Proc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    const bool unicode = IsWindowUnicode(window) != FALSE;
    if (msg == WM_NCCREATE) {
        void* self = unicode ? reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams
                             : reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams;
        if (unicode)
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        else
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MessageWindow*>(unicode ? GetWindowLongPtrW(window, GWLP_USERDATA)
                                                          : GetWindowLongPtrA(window, GWLP_USERDATA));
    std::optional<LRESULT> answer;
    if (self && self->handler_ && msg != WM_NCCREATE)
        answer =
            Guarded(std::optional<LRESULT>{LRESULT{0}}, [&] { return self->handler_(window, msg, wParam, lParam); });
    if (msg == WM_NCDESTROY) {
        if (unicode)
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        else
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    }
    if (answer) return *answer;
    return unicode ? DefWindowProcW(window, msg, wParam, lParam) : DefWindowProcA(window, msg, wParam, lParam);
}

ReplacedProcedure::~ReplacedProcedure() {
    Remove();
}

bool ReplacedProcedure::Install(HWND window, WindowHandler handler) {
    Remove();
    if (!window || !SetPropW(window, kReplacedProperty, this)) return false;
    handler_ = std::move(handler);
    // The Unicode call keeps a Unicode window one, so its texts keep every character.
    SetLastError(ERROR_SUCCESS);
    const LONG_PTR replaced = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc));
    if (!replaced && GetLastError() != ERROR_SUCCESS) {
        RemovePropW(window, kReplacedProperty);
        return false;
    }
    window_ = window;
    previous_ = reinterpret_cast<WNDPROC>(replaced);
    return true;
}

void ReplacedProcedure::Remove() {
    if (!window_) return;
    if (IsWindow(window_)) {
        // Put back only our own: a procedure put in front of ours later stays, and calls
        // ours, which then passes everything on.
        if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window_, GWLP_WNDPROC)) == &Proc) {
            SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
            RemovePropW(window_, kReplacedProperty);
        }
    }
    handler_ = nullptr;
    window_ = nullptr;
}

LRESULT CALLBACK ReplacedProcedure::Proc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<ReplacedProcedure*>(GetPropW(window, kReplacedProperty));
    if (!self) return DefWindowProcW(window, msg, wParam, lParam);
    const WNDPROC previous = self->previous_;
    std::optional<LRESULT> answer;
    if (self->handler_)
        answer = Guarded(std::optional<LRESULT>{}, [&] { return self->handler_(window, msg, wParam, lParam); });
    if (msg == WM_NCDESTROY) {
        RemovePropW(window, kReplacedProperty);
        self->window_ = nullptr;
    }
    if (answer) return *answer;
    return CallWindowProcW(previous, window, msg, wParam, lParam);
}

// --- Loop and waits ----------------------------------------------------------

int RunMessageLoop() {
    MSG msg;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) break;  // WM_QUIT
        // A message the system could not hand over (-1, or under Wine an error code for one
        // sent from another process with a few megabytes of data) is lost to us, but it must
        // not end the program: the sender's call fails and we go on with the next message.
        if (got < 0) continue;
        if (IsFormMessage(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

int RunMainForm(Form& form, const FormOptions& options, int show) {
    if (!form.Create(options)) return 1;
    form.Show(show);
    return RunMessageLoop();
}

bool DoEvents() {
    MSG msg;
    BOOL got;
    while ((got = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) != 0) {
        // As in the main loop: a message that could not be handed over leaves msg
        // undefined, and is skipped.
        if (got < 0) continue;
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the main loop
            return false;
        }
        if (IsFormMessage(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMilliseconds) {
    const DWORD start = GetTickCount();
    for (;;) {
        const bool running = DoEvents();
        if (done && done()) return true;
        if (!running) return false;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMilliseconds) return false;
        // Woken by a message or after a short while: done() may change without one.
        const DWORD kLookEveryMilliseconds = 10;
        const DWORD left = timeoutMilliseconds - elapsed;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, left < kLookEveryMilliseconds ? left : kLookEveryMilliseconds,
                                  QS_ALLINPUT);
    }
}

int ShowMessage(HWND owner, std::wstring_view text, std::wstring_view title, UINT flags) {
    return MessageBoxW(owner, std::wstring(text).c_str(), std::wstring(title).c_str(), flags);
}

bool AnotherCopyRunning(std::wstring_view mutexName) {
    static common::UniqueHandle marker;  // held until the program ends
    static const bool another = [&] {
        marker.reset(CreateMutexW(nullptr, FALSE, std::wstring(mutexName).c_str()));
        return marker && GetLastError() == ERROR_ALREADY_EXISTS;
    }();
    return another;
}

void SetExceptionHook(ExceptionHook hook) {
    g_exceptionHook = hook;
}

void HandleEscapedException() noexcept {
    if (!g_exceptionHook) return;
    try {
        g_exceptionHook();
    } catch (...) {
    }
}

}  // namespace forms
