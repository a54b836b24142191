// Starting the suite's programs for a measurement and reading what the system knows
// about them: their windows, CPU time, working set. Nothing here fails a test; a
// step that does not come off returns a value that says so, and the row reads n/a.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/handles.h"
#include "common/testing/automation.h"

namespace bench {

// A line on the error stream about what the run is doing.
void Progress(const std::string& what);

// The high-resolution clock, in seconds.
double Now();

// Where the programs are: the folder of the running benchmark executable.
using automation::ProgramPath;
bool FileExists(const std::wstring& path);
long long FileSize(const std::wstring& path);  // -1 when missing

class Program {
public:
    Program() = default;
    ~Program();  // closes the program, and ends it if it does not close
    Program(Program&&) noexcept;
    Program& operator=(Program&&) noexcept;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts the program; false when it could not be started.
    bool Start(const std::wstring& exePath);
    bool Running() const;
    DWORD Id() const { return id_; }
    HANDLE Handle() const { return process_.get(); }

    // The first visible top-level window of the process, or 0.
    HWND MainWindow() const;
    // Waits until the main window is shown and the program answers a message from its
    // message loop; 0 when that does not happen in time.
    HWND WaitUntilIdle(DWORD timeoutMs) const;

    // Asks every window to close, waits, and ends the program if it is still there.
    void Close(DWORD graceMs = 3000);

    // User + kernel time so far; -1 unknown. Under Wine, read from the host's process
    // table, since the system's process times of another process are not kept there.
    double CpuSeconds() const;
    double PeakWorkingSetMb() const;  // -1 unknown

private:
    common::UniqueHandle process_;
    DWORD id_ = 0;
    std::wstring exePath_;
    mutable std::wstring hostProcess_;  // the host's /proc entry of the process, once found
};

// Window discovery is the test automation's: one way to find and read windows.
using automation::ClassName;
using automation::TopWindows;
inline std::wstring WindowText(HWND window) {
    return automation::Text(window);
}
// Every descendant of a window of the given class, in the order EnumChildWindows gives.
std::vector<HWND> Descendants(HWND parent, const std::wstring& className);
// A message to a window of another process that gives up after the time-out.
bool SendWithTimeout(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr,
                     DWORD timeoutMs = 5000);

// Handles this thread's waiting messages.
void Pump();
// Pumps messages and sleeps 1 ms between looks until done() holds or the time is up.
template <typename Done>
bool PumpUntil(Done done, DWORD timeoutMs) {
    const double end = Now() + timeoutMs / 1000.0;
    for (;;) {
        Pump();
        if (done()) return true;
        if (Now() > end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
}

// For conditions that are polled across processes: no sleep between looks, so the
// figure is not rounded up to the timer's tick.
template <typename Done>
bool SpinUntil(Done done, DWORD timeoutMs) {
    const double end = Now() + timeoutMs / 1000.0;
    for (;;) {
        Pump();
        if (done()) return true;
        if (Now() > end) return false;
    }
}

}  // namespace bench
