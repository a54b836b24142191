/*
 * Starts a program, finds its windows through its process id, reads its CPU time and peak memory,
 * and closes it again. Start keeps the process handle and id that the later calls work on, and
 * Close gives them up. Waiting goes through PumpUntil, so this thread goes on handling its own
 * messages while another process starts or ends. CPU time comes from the host's /proc entry when
 * one is found, else from the system's process times. Failures come back as null, false, -1 or an
 * empty string.
 */
#include "launch.h"

#include <psapi.h>

#include <cstdio>
#include <utility>

#include "common/text.h"

namespace bench {

namespace {

struct ChildData {
    std::wstring className;
    std::vector<HWND> found;
};

// Returning TRUE keeps the enumeration going, so all matches are collected. The comparison ignores
// case because window class names do.
BOOL CALLBACK CollectChild(HWND window, LPARAM data) {
    auto* find = reinterpret_cast<ChildData*>(data);
    if (_wcsicmp(ClassName(window).c_str(), find->className.c_str()) == 0) find->found.push_back(window);
    return TRUE;
}

// A FILETIME counts units of 100 ns, so 25,000,000 units give 2.5 seconds.
double FileTimeSeconds(const FILETIME& t) {
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return static_cast<double>(v.QuadPart) / 1e7;
}

// Reads until a read brings no bytes instead of asking for the size first, because files under
// /proc report a size of 0. A file that cannot be opened gives the same empty string as an empty
// one.
std::string ReadWholeFile(const std::wstring& path) {
    common::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) content.append(buffer, read);
    return content;
}

// Wine runs each program as a host process whose command line is the program's
// path and whose environment names our prefix; the host's /proc is drive Z:.
constexpr wchar_t kHostProc[] = L"Z:\\proc\\";

// Gives the entry's folder with its trailing backslash, ready for a file name to be added, or an
// empty string when WINEPREFIX is not set or no entry matches. The path alone is not enough, since
// the same program may run under another prefix.
std::wstring FindHostProcess(const std::wstring& exePath) {
    wchar_t prefix[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH)) return {};
    const std::string wantedPrefix = "WINEPREFIX=" + common::ToUtf8(prefix);
    const std::string wantedExe = common::ToUtf8(exePath);
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((std::wstring(kHostProc) + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return {};
    std::wstring found;
    do {
        // Processes are the folders with a number for a name; the first character is enough to
        // pass over entries such as "self" or "meminfo".
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || entry.cFileName[0] < L'0' ||
            entry.cFileName[0] > L'9')
            continue;
        const std::wstring folder = std::wstring(kHostProc) + entry.cFileName + L"\\";
        const std::string commandLine = ReadWholeFile(folder + L"cmdline");
        if (commandLine.find(wantedExe) == std::string::npos) continue;
        std::string environment = ReadWholeFile(folder + L"environ");
        // The entries of environ end in NUL. With a line break on both sides of the wanted text
        // only a whole entry matches: a prefix "/a" is not found in "WINEPREFIX=/a/b".
        for (char& c : environment)
            if (c == '\0') c = '\n';
        if (("\n" + environment + "\n").find("\n" + wantedPrefix + "\n") == std::string::npos) continue;
        found = folder;
        break;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

// utime and stime, fields 14 and 15 of /proc/N/stat, in clock ticks.
double HostCpuSeconds(const std::wstring& folder) {
    const std::string stat = ReadWholeFile(folder + L"stat");
    // The command name stands in parentheses and may itself hold spaces or a ')', so counting
    // fields is reliable only after the last ')'.
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    unsigned long long user = 0, system = 0;
    // Fields after the command: state(3) ... utime(14) stime(15).
    if (std::sscanf(stat.c_str() + end + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) !=
        2)
        return -1;
    // With 150 user and 100 system ticks the result is 2.5 seconds.
    constexpr double kTicksPerSecond = 100;
    return static_cast<double>(user + system) / kTicksPerSecond;
}

}  // namespace

void Progress(const std::string& what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
}

double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / frequency;
}

bool FileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

long long FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    // The high half is widened before the shift, which would otherwise push it out of 32 bits:
    // high 1 and low 0 give 4294967296.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Program::~Program() {
    Close();
}

Program::Program(Program&& other) noexcept : process_(std::move(other.process_)), id_(std::exchange(other.id_, 0)) {}

// The program held so far is closed before the other one is taken over. Without the check for
// self-assignment, that Close would end the very program to be kept.
Program& Program::operator=(Program&& other) noexcept {
    if (this != &other) {
        Close();
        process_ = std::move(other.process_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

bool Program::Start(const std::wstring& exePath) {
    Close();
    // The quotes keep a path with spaces together as one argument. The string must be writable,
    // because CreateProcessW may change its command line buffer.
    std::wstring commandLine = L"\"" + exePath + L"\"";
    const std::wstring folder = exePath.substr(0, exePath.find_last_of(L"\\/") + 1);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &info))
        return false;
    // Only the process handle is needed from here on. While it is open the system does not give
    // the id to another process, so looking windows up by id stays correct.
    CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    id_ = info.dwProcessId;
    exePath_ = exePath;
    // A folder found for an earlier process must not supply the CPU time of this one.
    hostProcess_.clear();
    return true;
}

bool Program::Running() const {
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

HWND Program::MainWindow() const {
    if (!process_) return nullptr;
    const auto windows = TopWindows(id_, true);
    return windows.empty() ? nullptr : windows.front();
}

HWND Program::WaitUntilIdle(DWORD timeoutMs) const {
    HWND window = nullptr;
    // The wait also ends when the process exits, so a program that dies at start-up does not use
    // up the whole time-out. The message below gets the full time-out again: with 10000 the call
    // may take nearly 20 seconds.
    if (!PumpUntil([&] { return (window = MainWindow()) != nullptr || !Running(); }, timeoutMs) || !window)
        return nullptr;
    // An answer to a sent message comes only from a thread that takes its messages:
    // the window is up and its message loop runs.
    return SendWithTimeout(window, WM_NULL, 0, 0, nullptr, timeoutMs) ? window : nullptr;
}

void Program::Close(DWORD graceMs) {
    if (!process_) return;
    if (Running()) {
        // The close request is posted, not sent, so a program that hangs cannot block this thread.
        for (HWND w : TopWindows(id_, false)) PostMessageW(w, WM_CLOSE, 0, 0);
        if (!PumpUntil([&] { return !Running(); }, graceMs)) {
            TerminateProcess(process_.get(), 1);
            // TerminateProcess only begins the ending, so the handle is waited on before it is
            // released.
            WaitForSingleObject(process_.get(), 5000);
        }
    }
    process_.reset();
    id_ = 0;
}

double Program::CpuSeconds() const {
    // The search walks the whole process table, so its result is kept; while nothing is found,
    // each call searches again.
    if (hostProcess_.empty() && process_) hostProcess_ = FindHostProcess(exePath_);
    if (!hostProcess_.empty()) return HostCpuSeconds(hostProcess_);
    FILETIME created, exited, kernel, user;
    if (!process_ || !GetProcessTimes(process_.get(), &created, &exited, &kernel, &user)) return -1;
    return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

double Program::PeakWorkingSetMb() const {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!process_ || !GetProcessMemoryInfo(process_.get(), &counters, sizeof counters)) return -1;
    return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

std::vector<HWND> Descendants(HWND parent, const std::wstring& className) {
    ChildData find{className, {}};
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

// The return value tells whether the message was answered, and the answer itself goes to result.
// An answer of 0 is thus no failure; a time-out also leaves 0 in result.
bool SendWithTimeout(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, DWORD_PTR* result, DWORD timeoutMs) {
    DWORD_PTR value = 0;
    const LRESULT ok = SendMessageTimeoutW(window, msg, wParam, lParam, SMTO_NORMAL, timeoutMs, &value);
    if (result) *result = value;
    return ok != 0;
}

// Handles what is waiting and returns without blocking; PumpUntil and SpinUntil rely on this to
// test their condition between calls.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace bench
