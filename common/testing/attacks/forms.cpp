// Attacks on what every form shares: changes of DPI that the system never sent.
#include <cstdio>

#include "../attacker.h"

namespace {

constexpr UINT kDpiChanged = 0x02E0;  // WM_DPICHANGED
constexpr DWORD kSettleMilliseconds = 500;

//   attacker dpi-change <hwnd> <dpi> <count> [move]
// Posts the change count times, naming that DPI and a place far off screen written into
// the window's process (as the system's own change points at one). With "move" the
// window's move loop is started first (a posted SC_MOVE), so that the changes arrive in
// the system's modal loop, not the program's own; Esc ends that loop afterwards.
int DpiChange(int argc, wchar_t** args) {
    if (argc != 3 && !(argc == 4 && std::wcscmp(args[3], L"move") == 0)) return 2;
    const HWND target = attacker::ToWindow(args[0]);
    const auto dpi = static_cast<WORD>(attacker::ToNumber(args[1]));
    const long count = attacker::ToNumber(args[2]);
    DWORD processId = 0;
    GetWindowThreadProcessId(target, &processId);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
    if (!process) {
        std::printf("dpi-change: the window's process cannot be opened, error %lu\n", GetLastError());
        return 0;
    }
    const RECT farOff{30000, 30000, 32000, 31000};
    void* place = VirtualAllocEx(process, nullptr, sizeof farOff, MEM_COMMIT, PAGE_READWRITE);
    if (!place || !WriteProcessMemory(process, place, &farOff, sizeof farOff, nullptr)) {
        std::printf("dpi-change: no place written, error %lu\n", GetLastError());
        CloseHandle(process);
        return 0;
    }
    const bool move = argc == 4;
    if (move) {
        PostMessageW(target, WM_SYSCOMMAND, SC_MOVE, 0);
        Sleep(kSettleMilliseconds);
    }
    long posted = 0;
    for (long i = 0; i < count; ++i)
        if (PostMessageW(target, kDpiChanged, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(place))) ++posted;
    // The window takes posted messages in its own time; it has them all once it has
    // answered a sent one and a while has passed.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result);
    Sleep(kSettleMilliseconds);
    if (move) {
        // Esc ends the move loop and puts the window back where it was (the pointer may
        // have dragged it meanwhile); done once the system no longer says it is moving.
        PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0000001);
        const DWORD thread = GetWindowThreadProcessId(target, nullptr);
        const DWORD start = GetTickCount();
        for (;;) {
            SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result);
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            if (!GetGUIThreadInfo(thread, &info) || !(info.flags & GUI_INMOVESIZE)) break;
            if (GetTickCount() - start > 10000) {
                std::printf("dpi-change: the move loop did not end\n");
                break;
            }
            Sleep(20);
        }
    }
    std::printf("dpi-change: %ld of %ld changes to %u DPI posted%s\n", posted, count, dpi,
                move ? " in the move loop" : "");
    // The place stays: the window may still look at a change in its queue.
    CloseHandle(process);
    return 0;
}

const attacker::AttackCommand kDpiChange{L"dpi-change", "<hwnd> <dpi> <count> [move]", &DpiChange};

}  // namespace
