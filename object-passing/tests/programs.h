// The two programs as an end-to-end test sees them: their windows, whoever started
// them, and what their grids show.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/handles.h"
#include "common/testing/automation.h"
#include "registration.h"

namespace object_passing::testing {

inline constexpr wchar_t kA[] = L"Korvel_54_A";
inline constexpr wchar_t kB[] = L"Korvel_54_B";
inline constexpr wchar_t kProgIdB[] = L"Korvel_54_B.cPassing";

using Grid = std::vector<std::vector<std::wstring>>;

// The architecture a program was built for, read from its file.
Platform ProgramPlatform(const std::wstring& exePath);
// The registry view in which the programs of this test's own folder register their class.
REGSAM ProgramsView();
// Whether the system runs programs of both architectures (a 64-bit Windows or Wine prefix),
// and so keeps the machine's class and interface keys once per architecture.
bool TwoArchitectures();
// The default value of a registry key as the programs of one registry view read it, or
// "(none)" when the key is missing.
std::wstring DefaultValue(HKEY root, const std::wstring& path, REGSAM view);

// A program's window, whoever started it; the process is held to see it end.
struct Window {
    HWND form = nullptr;
    common::UniqueHandle process;
    HWND Picture1() const;
    HWND FG() const;
    bool Ended(DWORD timeout) const { return WaitForSingleObject(process.get(), timeout) == WAIT_OBJECT_0; }
};

Window FindProgramWindow(const wchar_t* caption, DWORD timeout = automation::kDefaultTimeout);
bool IsShowing(const wchar_t* caption);

Grid ReadGrid(const Window& w);
// Waits until the grid holds what the check accepts. A program may refill its grid
// between two cells read here, so a grid counts once two reads agree.
Grid WaitForGrid(const Window& w, const std::function<bool(const Grid&)>& check, const std::string& what);
bool IsEmptyGrid(const Grid& grid);
// The sample: f1, f2, f3 over 8 records, every value an integer from 0 to 89999.
bool IsSampleGrid(const Grid& grid);
// The sender's Command2 makes a new sample and sends it: waits until the sender shows a
// sample other than `before`, then until the receiver shows that one, and returns it.
Grid SendNewSample(const Window& sender, const Window& receiver, const Grid& before);

}  // namespace object_passing::testing
