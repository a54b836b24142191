// Hostile events around Fennow1 and Fennow2 (text-relay/): a copy that the system ends in
// the middle of an exchange, as a crash or a kill does.
//
//   attacker kill-when-listed <list hwnd> <entries> <window hwnd> <milliseconds>
//                 watches the list box and, as soon as it holds that many entries, ends the
//                 process of the window with TerminateProcess (no unload, nothing cleaned
//                 up); gives up after that many milliseconds. Sets the event
//                 "attacker.watching" once it watches, so that the exchange can start.
#include <windows.h>

#include <cstdio>

#include "../attacker.h"

namespace {

constexpr wchar_t kWatchingEvent[] = L"attacker.watching";

int KillWhenListed(int argc, wchar_t** args) {
    if (argc != 4) return 2;
    HWND list = attacker::ToWindow(args[0]);
    const long entries = attacker::ToNumber(args[1]);
    HWND window = attacker::ToWindow(args[2]);
    const long milliseconds = attacker::ToNumber(args[3]);
    if (milliseconds <= 0 || milliseconds > 600000) return 2;

    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = processId ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId) : nullptr;
    if (!process) {
        std::printf("kill-when-listed: cannot open the window's process, error %lu\n",
                    static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    HANDLE watching = CreateEventW(nullptr, TRUE, FALSE, kWatchingEvent);
    if (watching) SetEvent(watching);

    // Asked as often as the list answers: the kill should land within a send or two.
    const DWORD start = GetTickCount();
    DWORD_PTR count = 0;
    bool reached = false;
    while (GetTickCount() - start < static_cast<DWORD>(milliseconds)) {
        if (SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 1000, &count) &&
            static_cast<long>(count) >= entries) {
            reached = true;
            break;
        }
        Sleep(0);
    }
    if (reached) {
        const BOOL ended = TerminateProcess(process, 1);
        WaitForSingleObject(process, 5000);
        std::printf("kill-when-listed: the list held %lu entries; the process %s\n", static_cast<unsigned long>(count),
                    ended ? "was ended" : "could not be ended");
    } else {
        std::printf("kill-when-listed: the list held %lu entries after %ld ms; nothing ended\n",
                    static_cast<unsigned long>(count), milliseconds);
    }
    if (watching) CloseHandle(watching);
    CloseHandle(process);
    return 0;
}

const attacker::AttackCommand kKillWhenListed{L"kill-when-listed", "<list hwnd> <entries> <window hwnd> <milliseconds>",
                                              &KillWhenListed};

}  // namespace
