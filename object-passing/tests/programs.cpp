/*
 * Helpers that let a test find a running program's window, read its registry entries and check
 * what its grid holds. A test first gets a Window from FindProgramWindow, then passes it to the
 * grid functions, which read the FG control afresh on each call. Waiting is done by polling with a
 * predicate, so IsSampleGrid and IsEmptyGrid judge a plain Grid value and touch no window.
 */
#include "tests/programs.h"

#include "common/text.h"
#include "frmMain.h"
#include "tests/drive.h"

namespace object_passing::testing {

namespace ui = automation;

Platform ProgramPlatform(const std::wstring& exePath) {
    DWORD kind = 0;
    // A file whose type can't be read counts as Win32, the same as a 32-bit program.
    return GetBinaryTypeW(exePath.c_str(), &kind) && kind == SCS_64BIT_BINARY ? Platform::Win64 : Platform::Win32;
}

REGSAM ProgramsView() {
    return RegistryView(ProgramPlatform(ui::ProgramPath(L"Korvel_54_A.exe")));
}

bool TwoArchitectures() {
    BOOL wow64 = FALSE;
    // A 32-bit test process runs under WOW64 only on a 64-bit system, so that answers for it.
    return kOwnPlatform == Platform::Win64 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

std::wstring DefaultValue(HKEY root, const std::wstring& path, REGSAM view) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return L"(none)";
    wchar_t data[512] = {};
    // One zeroed wchar_t is held back, 1022 of 1024 bytes offered, because registry strings may
    // lack their terminator.
    DWORD bytes = sizeof data - sizeof(wchar_t);
    RegQueryValueExW(opened, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &bytes);
    RegCloseKey(opened);
    return data;
}

HWND Window::Picture1() const {
    return ui::Control(form, kPicture1);
}

HWND Window::FG() const {
    return ui::Control(form, kFG);
}

Window FindProgramWindow(const wchar_t* caption, DWORD timeout) {
    Window w;
    ui::WaitUntil(
        [&] {
            w.form = FindWindowW(nullptr, caption);
            return w.form && IsWindowVisible(w.form);
        },
        "the window " + common::ToUtf8(caption), timeout);
    if (!w.form) return w;
    DWORD id = 0;
    GetWindowThreadProcessId(w.form, &id);
    // SYNCHRONIZE is what Ended needs to wait on the process after its window is gone.
    w.process.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id));
    return w;
}

bool IsShowing(const wchar_t* caption) {
    HWND form = FindWindowW(nullptr, caption);
    return form && IsWindowVisible(form);
}

Grid ReadGrid(const Window& w) {
    return ReadListView(w.FG());
}

Grid WaitForGrid(const Window& w, const std::function<bool(const Grid&)>& check, const std::string& what) {
    Grid grid;
    ui::WaitUntil(
        [&] {
            grid = ReadGrid(w);
            return check(grid) && ReadGrid(w) == grid;
        },
        what);
    return grid;
}

Grid SendNewSample(const Window& sender, const Window& receiver, const Grid& before) {
    ui::Click(ui::Control(sender.form, kCommand2));
    // The previous sample also passes IsSampleGrid, so `before` must be read ahead of the click.
    const Grid sent = WaitForGrid(
        sender, [&](const Grid& g) { return IsSampleGrid(g) && g != before; },
        "the sender's grid to show its new sample");
    WaitForGrid(
        receiver, [&](const Grid& g) { return g == sent; }, "the receiver's grid to show the sender's sample");
    return sent;
}

bool IsEmptyGrid(const Grid& grid) {
    if (grid.size() != static_cast<size_t>(kFGRows)) return false;
    for (const auto& row : grid) {
        if (row.size() != static_cast<size_t>(kFGCols)) return false;
        for (const auto& cell : row)
            if (!cell.empty()) return false;
    }
    return true;
}

bool IsSampleGrid(const Grid& grid) {
    if (grid.size() != 9 || grid[0] != std::vector<std::wstring>{L"", L"f1", L"f2", L"f3"}) return false;
    for (size_t r = 1; r < grid.size(); ++r) {
        if (grid[r].size() != 4 || !grid[r][0].empty()) return false;
        for (size_t c = 1; c < 4; ++c) {
            const std::wstring& v = grid[r][c];
            // "0" passes but "07" fails; at most five digits also keeps std::stoi below from
            // overflowing.
            if (v.empty() || v.size() > 5 || (v.size() > 1 && v[0] == L'0')) return false;
            for (wchar_t ch : v)
                if (ch < L'0' || ch > L'9') return false;
            if (std::stoi(v) > 89999) return false;
        }
    }
    return true;
}

}  // namespace object_passing::testing
