#include "automation.h"

#include <objbase.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "../forms.h"
#include "../text.h"

namespace automation {

namespace {

struct FindData {
    DWORD processId;
    bool visibleOnly;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectTop(HWND window, LPARAM data) {
    auto* find = reinterpret_cast<FindData*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == find->processId && (!find->visibleOnly || IsWindowVisible(window))) find->found.push_back(window);
    return TRUE;
}

constexpr DWORD kAnswerTimeout = 5000;

std::string Hex(const void* value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(value)));
    return text;
}

// Waits for an answer for the whole time given: not SMTO_ABORTIFHUNG, which gives up at
// once on a thread that has taken no message for 5 s. On a loaded machine a busy program
// is such a thread a moment before it answers, and under Wine even one that answers at
// once can be taken for it.
constexpr UINT kWaitForTheAnswer = SMTO_NORMAL;

// A window as a failure names it: its handle, class and text.
std::string Describe(HWND window) {
    if (!window) return "no window";
    wchar_t text[80] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 80, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 1000, &copied);
    return Hex(window) + " (" + common::ToUtf8(ClassName(window)) + " \"" + common::ToUtf8(text) + "\")";
}

bool IsCombo(HWND list) {
    return _wcsicmp(ClassName(list).c_str(), L"COMBOBOX") == 0;
}

// Our thread shares the input state of the program that owns the window, as long as
// this lives: keys typed, the focus and the key state are the program's.
class SharedInput {
public:
    explicit SharedInput(HWND window)
        : self_(GetCurrentThreadId()), target_(GetWindowThreadProcessId(window, nullptr)) {
        AttachThreadInput(self_, target_, TRUE);
    }
    ~SharedInput() { AttachThreadInput(self_, target_, FALSE); }
    SharedInput(const SharedInput&) = delete;
    SharedInput& operator=(const SharedInput&) = delete;

private:
    DWORD self_;
    DWORD target_;
};

// Called with the program's input shared (SharedInput).
void FocusControl(HWND control, Where where) {
    HWND top = GetAncestor(control, GA_ROOT);
    const DWORD target = GetWindowThreadProcessId(control, nullptr);
    SetForegroundWindow(top);
    SetActiveWindow(top);
    SetFocus(control);
    // Let the target take the focus before the keys arrive.
    WaitUntil(
        [&] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            return GetGUIThreadInfo(target, &info) && info.hwndFocus == control;
        },
        "the focus to reach the control " + Hex(control) + " (" + common::ToUtf8(ClassName(control)) + ")",
        [&] { return "the focus in " + Describe(FocusedWindow(control)); }, 3000, where);
}

INPUT KeyInput(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// Waits until the program that owns the control has handled every key sent so far, so
// that a click posted next cannot overtake the last keys. While our thread shares the
// program's input state (SharedInput), its key state changes only when the program takes
// a key from its queue; a key that no control uses (F24), sent last, shows when all
// before it were taken, and each one is handled before the next is taken.
void WaitForKeysHandled(HWND control, Where where) {
    constexpr DWORD kKeysTimeout = 3000;
    // Under Wine a marker now and then never shows in the shared key state although the
    // desktop saw it (right after Enter in some programs, every time); one sent again
    // does, and costs nothing, since no control uses the key.
    constexpr DWORD kMarkerRepeat = 500;
    const DWORD target = GetWindowThreadProcessId(control, nullptr);
    for (bool up : {false, true}) {
        INPUT marker = KeyInput(VK_F24, up);
        SendInput(1, &marker, sizeof(INPUT));
        // The keys may end the program or move the focus to another thread's window;
        // then there is nothing left to wait for, and no failure.
        const DWORD start = GetTickCount();
        DWORD sent = start;
        while ((GetKeyState(VK_F24) < 0) == up && IsWindow(control) &&
               GetWindowThreadProcessId(GetForegroundWindow(), nullptr) == target) {
            const DWORD now = GetTickCount();
            if (now - start >= kKeysTimeout) {
                ReportFailure("gave up after " + std::to_string(kKeysTimeout) +
                                  " ms waiting for the program to take the keys typed into window " + Hex(control) +
                                  " (" + common::ToUtf8(ClassName(control)) + "); the focus was in " +
                                  Describe(FocusedWindow(control)),
                              where);
                return;
            }
            if (now - sent >= kMarkerRepeat) {
                SendInput(1, &marker, sizeof(INPUT));
                sent = now;
            }
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(5);
        }
    }
}

// Ends a process that still runs; false when it did not end within 5 s.
bool EndIfRunning(HANDLE process) {
    if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT) return true;
    TerminateProcess(process, 1);
    return WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
}

}  // namespace

// A window that is gone is no failure here (the caller sees an empty answer); one that
// does not answer in time is: a test would go on with a reading it never made.
bool SendTimeout(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, DWORD_PTR* result, Where where) {
    DWORD_PTR value = 0;
    SetLastError(0);
    const LRESULT ok = SendMessageTimeoutW(window, msg, wParam, lParam, kWaitForTheAnswer, kAnswerTimeout, &value);
    if (!ok && GetLastError() == ERROR_TIMEOUT && IsWindow(window))
        ReportFailure("gave up after " + std::to_string(kAnswerTimeout) + " ms waiting for window " + Hex(window) +
                          " (" + common::ToUtf8(ClassName(window)) + ") to answer message " + std::to_string(msg),
                      where);
    if (result) *result = value;
    return ok != 0;
}

bool UnderWine() {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

namespace {

// A demo run with a partner build (scripts/run.sh --mixed) names the programs it takes from
// there in SUITE_PARTNER_PROGRAMS, separated by ';'.
std::vector<std::wstring> ProgramsTheRunNames() {
    wchar_t names[1024] = {};
    const DWORD length = GetEnvironmentVariableW(L"SUITE_PARTNER_PROGRAMS", names, 1024);
    std::vector<std::wstring> programs;
    if (length == 0 || length >= 1024) return programs;
    std::wstring rest(names, length);
    for (std::size_t at = 0; at <= rest.size();) {
        const std::size_t end = std::min(rest.find(L';', at), rest.size());
        if (end > at) programs.push_back(rest.substr(at, end - at));
        at = end + 1;
    }
    return programs;
}

std::vector<std::wstring> g_partnerPrograms = ProgramsTheRunNames();  // those PartnerPrograms names

}  // namespace

PartnerPrograms::PartnerPrograms(std::vector<std::wstring> exeNames) : previous_(std::move(exeNames)) {
    g_partnerPrograms.swap(previous_);
}

PartnerPrograms::~PartnerPrograms() {
    g_partnerPrograms.swap(previous_);
}

std::wstring ProgramPath(const std::wstring& exeName) {
    if (MixedRun())
        for (const auto& name : g_partnerPrograms)
            if (_wcsicmp(name.c_str(), exeName.c_str()) == 0) return PartnerProgramPath(exeName);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L"\\/") + 1);
    return path + exeName;
}

namespace {

// SUITE_PARTNER_BIN as a Windows folder with its separator; empty when not set.
std::wstring PartnerFolder() {
    static const std::wstring folder = [] {
        wchar_t value[MAX_PATH] = {};
        const DWORD length = GetEnvironmentVariableW(L"SUITE_PARTNER_BIN", value, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return std::wstring();
        std::wstring path(value, length);
        // Under Wine the runner names a Unix folder; Wine shows the root as drive Z:.
        if (path[0] == L'/') path = L"Z:" + path;
        for (auto& c : path)
            if (c == L'/') c = L'\\';
        if (path.back() != L'\\') path += L'\\';
        return path;
    }();
    return folder;
}

}  // namespace

bool MixedRun() {
    const std::wstring folder = PartnerFolder();
    return !folder.empty() && GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring PartnerProgramPath(const std::wstring& exeName) {
    const std::wstring folder = PartnerFolder();
    return folder.empty() ? std::wstring() : folder + exeName;
}

std::wstring ProgramPath(const std::wstring& exeName, Build build) {
    if (build == Build::Partner) return PartnerProgramPath(exeName);
    const PartnerPrograms none({});
    return ProgramPath(exeName);
}

int OwnBits() {
    return sizeof(void*) == 8 ? 64 : 32;
}

int PartnerBits() {
    return OwnBits() == 64 ? 32 : 64;
}

int ProcessBits(HANDLE process) {
    BOOL wow64 = FALSE;
    if (OwnBits() == 64) return IsWow64Process(process, &wow64) && wow64 ? 32 : 64;
    // A 32-bit caller: the system is a 64-bit one only when this process runs under its
    // 32-bit layer, and then a process outside that layer is a 64-bit one.
    BOOL selfWow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &selfWow64) || !selfWow64) return 32;
    return IsWow64Process(process, &wow64) && !wow64 ? 64 : 32;
}

int ProcessBits(DWORD processId) {
    const common::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    return process ? ProcessBits(process.get()) : OwnBits();
}

namespace {
struct RegistryKeyClose {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
}  // namespace

std::wstring RegistryText(HKEY root, const std::wstring& path, const std::wstring& name, int bits) {
    const REGSAM view = bits == 64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return {};
    const common::Owner<HKEY, RegistryKeyClose> key(opened);
    wchar_t text[1024] = {};
    DWORD bytes = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(key.get(), nullptr, name.empty() ? nullptr : name.c_str(), RRF_RT_REG_SZ, nullptr, text, &bytes) !=
        ERROR_SUCCESS)
        return {};
    return text;
}

std::vector<MEMORY_BASIC_INFORMATION> MemoryRegions(HANDLE process) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const auto top = reinterpret_cast<ULONG_PTR>(system.lpMaximumApplicationAddress);
    std::vector<MEMORY_BASIC_INFORMATION> regions;
    ULONG_PTR at = 0;
    MEMORY_BASIC_INFORMATION info{};
    while (at <= top && VirtualQueryEx(process, reinterpret_cast<void*>(at), &info, sizeof info) == sizeof info) {
        const auto base = reinterpret_cast<ULONG_PTR>(info.BaseAddress);
        // A region that does not lie ahead of the last, or one whose end this process
        // cannot name, is the end of what it sees.
        if (base < at || info.RegionSize == 0) break;
        regions.push_back(info);
        if (base + info.RegionSize <= base) break;
        at = base + info.RegionSize;
    }
    return regions;
}

bool Answers(HWND window, DWORD timeout) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, kWaitForTheAnswer, timeout, &ignored) != 0;
}

bool WaitUntil(const std::function<bool()>& condition, const std::string& what, DWORD timeout, Where where) {
    return WaitUntil(condition, what, nullptr, timeout, where);
}

bool WaitUntil(const std::function<bool()>& condition, const std::string& what,
               const std::function<std::string()>& seen, DWORD timeout, Where where) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (GetTickCount() - start >= timeout) {
            ReportFailure("timed out after " + std::to_string(timeout) + " ms waiting for " + what +
                              (seen ? "; last seen: " + seen() : std::string()),
                          where);
            return false;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(20);
    }
}

// --- Process -----------------------------------------------------------------

Process::Process(const std::wstring& exePath, const std::wstring& arguments,
                 const std::vector<std::wstring>& environment, Where where) {
    std::wstring commandLine = L"\"" + exePath + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    std::wstring folder = exePath.substr(0, exePath.find_last_of(L"\\/") + 1);

    std::vector<wchar_t> block;
    if (!environment.empty()) {
        std::map<std::wstring, std::wstring> vars;  // sorted, as the system expects
        wchar_t* current = GetEnvironmentStringsW();
        for (const wchar_t* p = current; *p; p += wcslen(p) + 1) {
            std::wstring entry(p);
            const size_t eq = entry.find(L'=', 1);
            if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        FreeEnvironmentStringsW(current);
        for (const auto& entry : environment) {
            const size_t eq = entry.find(L'=', 1);
            if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [name, value] : vars) {
            std::wstring entry = name + L"=" + value;
            block.insert(block.end(), entry.begin(), entry.end());
            block.push_back(L'\0');
        }
        block.push_back(L'\0');
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const auto start = [&] {
        return CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                              block.empty() ? nullptr : block.data(), folder.c_str(), &startup, &info);
    };
    bool started = start();
    DWORD error = started ? ERROR_SUCCESS : GetLastError();
    // Wine: on a loaded machine, starting a program now and then fails with error 1359 (an
    // internal error) or 193 (not a program, for one that started a moment before; Wine's
    // loader could not be started) and works when tried again; Windows does not do that.
    const auto wineFailedToStart = [](DWORD e) { return e == ERROR_INTERNAL_ERROR || e == ERROR_BAD_EXE_FORMAT; };
    for (int retry = 0; !started && wineFailedToStart(error) && UnderWine() && retry < 3; ++retry) {
        Sleep(500);
        started = start();
        error = started ? ERROR_SUCCESS : GetLastError();
    }
    if (!started) {
        ReportFailure("could not start " + common::ToUtf8(exePath) + " (error " + std::to_string(error) + ")", where);
        return;
    }
    const common::UniqueHandle thread(info.hThread);  // only the process is watched
    process_.reset(info.hProcess);
    id_ = info.dwProcessId;
}

void EndProcessRelease::operator()(HANDLE process) const {
    EndIfRunning(process);
    CloseHandle(process);
}

bool Process::Running() const {
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

bool Process::WaitForExit(DWORD timeout, Where where) {
    if (!process_) return true;
    return WaitUntil([&] { return !Running(); }, "process " + std::to_string(Id()) + " to end",
                     [&] { return "it still ran, showing " + WindowsSeen(); }, timeout, where);
}

DWORD Process::ExitCode() const {
    DWORD code = STILL_ACTIVE;
    if (process_) GetExitCodeProcess(process_.get(), &code);
    return code;
}

void Process::Kill(Where where) {
    if (process_ && !EndIfRunning(process_.get()))
        ReportFailure("gave up after 5000 ms waiting for process " + std::to_string(id_) + " to end once killed",
                      where);
}

void Process::Release() {
    const common::UniqueHandle unwatched(process_.release());  // closed, not ended
}

HWND Process::FindWindow(const std::wstring& className, const std::wstring& caption, Where where) const {
    for (HWND w : TopWindows(Id())) {
        if (!className.empty() && ClassName(w) != className) continue;
        if (!caption.empty() && Text(w, where) != caption) continue;
        return w;
    }
    return nullptr;
}

HWND Process::WaitForWindow(const std::wstring& className, const std::wstring& caption, DWORD timeout,
                            Where where) const {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindWindow(className, caption, where)) != nullptr; },
              "a window of class '" + common::ToUtf8(className) + "' captioned '" + common::ToUtf8(caption) +
                  "' in process " + std::to_string(Id()),
              [&] { return WindowsSeen(); }, timeout, where);
    if (found) WaitIdle(kDefaultTimeout, where);
    return found;
}

std::string Process::WindowsSeen() const {
    if (!Running()) return "the process had ended (exit code " + std::to_string(ExitCode()) + ")";
    std::string seen;
    for (HWND w : TopWindows(Id())) seen += (seen.empty() ? "" : ", ") + Describe(w);
    return seen.empty() ? "no visible window" : seen;
}

HWND Process::FindMessageBox() const {
    return FindWindow(L"#32770");
}

HWND Process::WaitForMessageBox(DWORD timeout, Where where) const {
    HWND box = nullptr;
    WaitUntil([&] { return (box = FindMessageBox()) != nullptr && !MessageBoxText(box).empty(); },
              "a message box in process " + std::to_string(Id()), [&] { return WindowsSeen(); }, timeout, where);
    return box;
}

void Process::WaitIdle(DWORD timeout, Where where) const {
    if (!process_) return;
    const DWORD result = WaitForInputIdle(process_.get(), timeout);
    // A program that has ended meanwhile has nothing left to wait for.
    if (result != 0 && Running())
        ReportFailure(
            (result == WAIT_TIMEOUT ? "timed out after " + std::to_string(timeout) + " ms" : std::string("failed")) +
                " waiting for process " + std::to_string(id_) + " to be idle, waiting for input",
            where);
}

// --- Windows and controls ----------------------------------------------------

std::wstring ProgramOfWindow(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    common::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    wchar_t path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    if (!process || !QueryFullProcessImageNameW(process.get(), 0, path, &length)) return L"(unknown)";
    return path;
}

std::vector<HWND> TopWindows(DWORD processId, bool visibleOnly) {
    FindData find{processId, visibleOnly, {}};
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

HWND Control(HWND parent, int id) {
    return GetDlgItem(parent, id);
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    return children;
}

HWND ControlByClass(HWND parent, const std::wstring& className, int index) {
    for (HWND c : Children(parent))
        if (_wcsicmp(ClassName(c).c_str(), className.c_str()) == 0 && index-- == 0) return c;
    return nullptr;
}

std::wstring ClassName(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::wstring Text(HWND window, Where where) {
    DWORD_PTR length = 0;
    if (!SendTimeout(window, WM_GETTEXTLENGTH, 0, 0, &length, where)) return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendTimeout(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), &copied, where);
    text.resize(std::min<size_t>(copied, length));
    return text;
}

void SetText(HWND window, const std::wstring& text, Where where) {
    SendTimeout(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), nullptr, where);
}

bool Enabled(HWND window) {
    return IsWindowEnabled(window) != FALSE;
}
bool Visible(HWND window) {
    return IsWindowVisible(window) != FALSE;
}

HWND FocusedWindow(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

RECT ClientRectOf(HWND window) {
    RECT rc{};
    GetClientRect(window, &rc);
    return rc;
}

RECT WindowRectOf(HWND window) {
    RECT rc{};
    GetWindowRect(window, &rc);
    return rc;
}

void PlaceWindow(HWND window, int left, int top, int width, int height) {
    const int dpi = forms::WindowDpi(window);
    const auto scaled = [dpi](int designPixels) { return MulDiv(designPixels, dpi, 96); };
    const UINT keepSize = width > 0 && height > 0 ? 0 : SWP_NOSIZE;
    SetWindowPos(window, nullptr, scaled(left), scaled(top), scaled(width), scaled(height),
                 keepSize | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT ChildRect(HWND child) {
    RECT rc = WindowRectOf(child);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

std::vector<std::wstring> Items(HWND list, Where where) {
    const bool combo = IsCombo(list);
    DWORD_PTR count = 0;
    SendTimeout(list, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0, &count, where);
    std::vector<std::wstring> items;
    for (int i = 0; i < static_cast<int>(count); ++i) {
        DWORD_PTR length = 0;
        SendTimeout(list, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, i, 0, &length, where);
        std::wstring text(length + 1, L'\0');
        DWORD_PTR copied = 0;
        SendTimeout(list, combo ? CB_GETLBTEXT : LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()), &copied, where);
        text.resize(std::min<size_t>(copied, length));
        items.push_back(text);
    }
    return items;
}

int Selection(HWND list, Where where) {
    DWORD_PTR index = 0;
    SendTimeout(list, IsCombo(list) ? CB_GETCURSEL : LB_GETCURSEL, 0, 0, &index, where);
    return static_cast<int>(static_cast<LRESULT>(index));
}

LPARAM ItemData(HWND list, int index, Where where) {
    DWORD_PTR data = 0;
    SendTimeout(list, IsCombo(list) ? CB_GETITEMDATA : LB_GETITEMDATA, index, 0, &data, where);
    return static_cast<LPARAM>(data);
}

void Select(HWND list, int index, Where where) {
    const bool combo = IsCombo(list);
    SendTimeout(list, combo ? CB_SETCURSEL : LB_SETCURSEL, index, 0, nullptr, where);
    const WORD code = combo ? CBN_SELCHANGE : LBN_SELCHANGE;
    PostMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), code), reinterpret_cast<LPARAM>(list));
}

void Click(HWND button) {
    PostMessageW(button, BM_CLICK, 0, 0);
}

namespace {

// Each key with its shift keys, down and up, into the input queue of the focused window.
void SendKeys(const std::vector<Key>& keys) {
    for (const Key& key : keys) {
        std::vector<INPUT> inputs;
        if (key.ctrl) inputs.push_back(KeyInput(VK_CONTROL, false));
        if (key.shift) inputs.push_back(KeyInput(VK_SHIFT, false));
        if (key.alt) inputs.push_back(KeyInput(VK_MENU, false));
        inputs.push_back(KeyInput(key.vk, false));
        inputs.push_back(KeyInput(key.vk, true));
        if (key.alt) inputs.push_back(KeyInput(VK_MENU, true));
        if (key.shift) inputs.push_back(KeyInput(VK_SHIFT, true));
        if (key.ctrl) inputs.push_back(KeyInput(VK_CONTROL, true));
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    }
}

void SendCharacters(const std::wstring& text) {
    for (wchar_t c : text) {
        INPUT inputs[2]{};
        for (int i = 0; i < 2; ++i) {
            inputs[i].type = INPUT_KEYBOARD;
            inputs[i].ki.wScan = c;
            inputs[i].ki.dwFlags = KEYEVENTF_UNICODE | (i ? KEYEVENTF_KEYUP : 0);
        }
        SendInput(2, inputs, sizeof(INPUT));
    }
}

// Called with the program's input shared (SharedInput): the form becomes the active
// window, as Alt+Tab makes it, and its own focus stays where the program put it.
void ActivateForm(HWND form, Where where) {
    HWND top = GetAncestor(form, GA_ROOT);
    const DWORD target = GetWindowThreadProcessId(top, nullptr);
    SetForegroundWindow(top);
    SetActiveWindow(top);
    WaitUntil(
        [&] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            return GetGUIThreadInfo(target, &info) && info.hwndActive == top;
        },
        "the form " + Hex(form) + " to become the active window",
        [&] { return "the foreground window " + Describe(GetForegroundWindow()); }, 3000, where);
}

}  // namespace

void PressKeys(HWND control, const std::vector<Key>& keys, Where where) {
    SharedInput shared(control);
    FocusControl(control, where);
    SendKeys(keys);
    WaitForKeysHandled(control, where);
}

void PressEnter(HWND control, bool ctrl, bool shift, Where where) {
    PressKeys(control, {Key{VK_RETURN, ctrl, shift}}, where);
}

void TypeText(HWND control, const std::wstring& text, Where where) {
    SharedInput shared(control);
    FocusControl(control, where);
    SendCharacters(text);
    WaitForKeysHandled(control, where);
}

void PressKeysInForm(HWND form, const std::vector<Key>& keys, Where where) {
    SharedInput shared(form);
    ActivateForm(form, where);
    SendKeys(keys);
    WaitForKeysHandled(form, where);
}

void TypeTextInForm(HWND form, const std::wstring& text, Where where) {
    SharedInput shared(form);
    ActivateForm(form, where);
    SendCharacters(text);
    WaitForKeysHandled(form, where);
}

void KeyStepInForm(HWND form, const std::vector<Key>& keys, const wchar_t* typed, int focusId, const std::string& what,
                   Where where) {
    PressKeysInForm(form, keys, where);
    if (typed) TypeTextInForm(form, typed, where);
    if (!Visible(form)) {
        ReportFailure(what + ": the form closed", where);
        return;
    }
    const HWND focused = FocusedWindow(form);
    if (focused != Control(form, focusId))
        ReportFailure(what + ": the focus is in " + Describe(focused) + ", not in control " + std::to_string(focusId),
                      where);
}

std::wstring AccessibleName(HWND window, LONG child) {
    // The object comes from the program's thread over COM, which this thread needs too.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring name;
    IAccessible* object = nullptr;
    if (SUCCEEDED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                             reinterpret_cast<void**>(&object))) &&
        object) {
        VARIANT id;
        VariantInit(&id);
        id.vt = VT_I4;
        id.lVal = child;
        BSTR text = nullptr;
        if (SUCCEEDED(object->get_accName(id, &text)) && text) {
            name.assign(text, SysStringLen(text));
            SysFreeString(text);
        }
        object->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return name;
}

std::wstring MessageBoxText(HWND box) {
    HWND text = GetDlgItem(box, 0xFFFF);
    if (text) return Text(text);
    for (HWND c : Children(box))
        if (_wcsicmp(ClassName(c).c_str(), L"Static") == 0 && !Text(c).empty()) return Text(c);
    return {};
}

void PressOk(HWND box) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

void CloseWindow(HWND window) {
    PostMessageW(window, WM_CLOSE, 0, 0);
}

void Attack(const std::wstring& arguments, DWORD timeout, Where where) {
    Process attacker(ProgramPath(L"attacker.exe"), arguments, {}, where);
    if (!attacker.Started()) return;
    attacker.WaitForExit(timeout, where);
}

std::wstring HandleArgument(HWND window) {
    return std::to_wstring(static_cast<long>(reinterpret_cast<LONG_PTR>(window)));
}

// --- Resolution and text measure -----------------------------------------------

void SetScreenDpi(int dpi, Where where) {
    // Wine takes the DPI from here when a program starts.
    const auto value = static_cast<DWORD>(dpi);
    const LSTATUS status =
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &value, sizeof value);
    if (status != ERROR_SUCCESS) ReportFailure("could not set the screen's DPI to " + std::to_string(dpi), where);
}

LOGFONTW MessageFont(int dpi, Where where) {
    using ForDpi = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
    const auto forDpi = reinterpret_cast<ForDpi>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    const bool got = forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi));
    if (!got) ReportFailure("no message font for " + std::to_string(dpi) + " DPI", where);
    return metrics.lfMessageFont;
}

namespace {

// A memory device context with the font selected, for measuring.
struct MeasureDc {
    explicit MeasureDc(const LOGFONTW& description)
        : dc(CreateCompatibleDC(nullptr)), font(CreateFontIndirectW(&description)) {
        if (dc && font) previous = SelectObject(dc.get(), font.get());
    }
    ~MeasureDc() {
        if (previous) SelectObject(dc.get(), previous);
    }
    common::UniqueDc dc;
    common::UniqueGdiObject font;
    HGDIOBJ previous = nullptr;
};

}  // namespace

SIZE TextExtent(const LOGFONTW& font, const std::wstring& text) {
    MeasureDc measure(font);
    SIZE size{};
    GetTextExtentPoint32W(measure.dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

int FontHeight(const LOGFONTW& font) {
    MeasureDc measure(font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(measure.dc.get(), &metrics);
    return metrics.tmHeight;
}

}  // namespace automation
