// Hostile peers of korvel_54 (guid-messenger/).
//
//   attacker messenger-vanish <hwnd> <message> <wParam> <bytes> <rounds>
//       each round a block of that size, filled with 'x', written into the window's process
//       and posted as lParam, then freed again at a random moment while the receiver may be
//       taking it. It is freed only while the receiving thread is stopped and the block is
//       still exactly the one written: a receiver that has taken and released it already
//       may have put its own memory in that place (a heap segment that grows into it looks
//       the same from its first page), and freeing that would end the receiver for a fault
//       of ours, not of its own. A freed block's place is reserved at once (no access), so
//       no later block and none of the receiver's memory lies there while its notice may
//       still be on the way: whatever the receiver lists came whole from a block of ours.
//   attacker messenger-busy <milliseconds> <hwnd>
//       holds the window's program to one processor and keeps that processor busy for that
//       long, so that a race runs beside a load: the program is cut short as often as on a
//       machine whose every processor is busy, and the other processors stay free. The
//       program gets its processors back when the time has run out (not when this is ended).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../../handles.h"
#include "../attacker.h"

namespace {

using attacker::ToNumber;
using attacker::ToWindow;

constexpr double kMinWaitMicroseconds = 5;
constexpr double kMaxWaitMicroseconds = 20000;
constexpr DWORD kAnswerTimeoutMs = 10000;

double Seconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

SIZE_T PageSize() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    return system.dwPageSize ? system.dwPageSize : 4096;
}

// The block is still the allocation we made (one region of exactly its pages, nothing of
// the same allocation after it) and still holds what we wrote.
bool StillOurBlock(HANDLE process, char* block, const std::vector<char>& record) {
    const SIZE_T page = PageSize();
    const SIZE_T size = (record.size() + page - 1) / page * page;
    MEMORY_BASIC_INFORMATION at{}, next{};
    if (!VirtualQueryEx(process, block, &at, sizeof at) || at.BaseAddress != block || at.AllocationBase != block ||
        at.State != MEM_COMMIT || at.Protect != PAGE_READWRITE || at.RegionSize != size)
        return false;
    if (VirtualQueryEx(process, block + size, &next, sizeof next) && next.State != MEM_FREE &&
        next.AllocationBase == block)
        return false;
    std::vector<char> now(record.size());
    SIZE_T read = 0;
    return ReadProcessMemory(process, block, now.data(), now.size(), &read) && read == now.size() && now == record;
}

// The receiving thread held still: SuspendThread only asks, the context is there once
// the thread has stopped.
class Stopped {
public:
    explicit Stopped(HANDLE thread) : thread_(thread) {
        if (SuspendThread(thread_) == static_cast<DWORD>(-1)) return;
        suspended_ = true;
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(thread_, &context);
    }
    ~Stopped() {
        if (suspended_) ResumeThread(thread_);
    }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    explicit operator bool() const { return suspended_; }

private:
    HANDLE thread_;
    bool suspended_ = false;
};

int Vanish(int argc, wchar_t** args) {
    if (argc != 5) return 2;
    HWND target = ToWindow(args[0]);
    const auto message = static_cast<UINT>(ToNumber(args[1]));
    const auto wParam = static_cast<WPARAM>(ToNumber(args[2]));
    const auto bytes = static_cast<SIZE_T>(ToNumber(args[3]));
    const long rounds = ToNumber(args[4]);
    DWORD processId = 0;
    const DWORD threadId = GetWindowThreadProcessId(target, &processId);
    const common::UniqueHandle process(
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ | PROCESS_QUERY_INFORMATION | SYNCHRONIZE,
                    FALSE, processId));
    const common::UniqueHandle thread(OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, threadId));
    if (!process || !thread || bytes == 0) {
        std::printf("messenger-vanish: the window's process or thread cannot be opened, error %lu\n", GetLastError());
        return 0;
    }
    const std::vector<char> record(bytes, 'x');
    long posted = 0, freed = 0, stopped = 0;
    std::vector<void*> tombstones;
    double waitMicroseconds = 200;
    srand(GetTickCount());
    for (long round = 0; round < rounds && IsWindow(target); ++round) {
        auto* block = static_cast<char*>(VirtualAllocEx(process.get(), nullptr, bytes, MEM_COMMIT, PAGE_READWRITE));
        if (!block) break;
        WriteProcessMemory(process.get(), block, record.data(), bytes, nullptr);
        if (!PostMessageW(target, message, wParam, reinterpret_cast<LPARAM>(block))) {
            VirtualFreeEx(process.get(), block, 0, MEM_RELEASE);
            break;
        }
        ++posted;
        // Around the moment the receiver takes its blocks: later when it had not taken the
        // last one yet, sooner when it had, so that many frees fall inside a receipt.
        const double until = Seconds() + waitMicroseconds * (0.5 + (rand() % 1000) / 1000.0) / 1e6;
        while (Seconds() < until) {
        }
        bool ours = false;
        {
            const Stopped hold(thread.get());
            if (hold) ++stopped;
            ours = hold && StillOurBlock(process.get(), block, record);
            if (ours && VirtualFreeEx(process.get(), block, 0, MEM_RELEASE)) {
                ++freed;
                if (void* kept = VirtualAllocEx(process.get(), block, bytes, MEM_RESERVE, PAGE_NOACCESS))
                    tombstones.push_back(kept);
            }
        }
        waitMicroseconds *= ours ? 1.05 : 0.95;
        if (waitMicroseconds < kMinWaitMicroseconds) waitMicroseconds = kMinWaitMicroseconds;
        if (waitMicroseconds > kMaxWaitMicroseconds) waitMicroseconds = kMaxWaitMicroseconds;
        // One notice at a time: the receiver answers once it has handled what came before.
        DWORD_PTR result = 0;
        SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &result);
    }
    // The places are given back once the receiver has handled every notice.
    WaitForInputIdle(process.get(), kAnswerTimeoutMs);
    for (void* kept : tombstones) VirtualFreeEx(process.get(), kept, 0, MEM_RELEASE);
    std::printf(
        "messenger-vanish: %ld notices posted, the receiver stopped %ld times, %ld blocks freed before it "
        "had released them\n",
        posted, stopped, freed);
    return 0;
}

DWORD WINAPI Spin(void* deadline) {
    const DWORD end = *static_cast<const DWORD*>(deadline);
    volatile unsigned long spins = 0;
    while (static_cast<LONG>(end - GetTickCount()) > 0) ++spins;
    return 0;
}

// One of the processors the process may run on, at random: tests side by side share the load.
DWORD_PTR OneProcessorOf(HANDLE process) {
    DWORD_PTR allowed = 0, system = 0;
    if (!GetProcessAffinityMask(process, &allowed, &system) || allowed == 0) return 0;
    std::vector<DWORD_PTR> each;
    for (DWORD_PTR bit = 1; bit != 0; bit <<= 1)
        if (allowed & bit) each.push_back(bit);
    srand(GetTickCount());
    return each[static_cast<std::size_t>(rand()) % each.size()];
}

int Busy(int argc, wchar_t** args) {
    if (argc != 2) return 2;
    const DWORD milliseconds = static_cast<DWORD>(ToNumber(args[0]));
    DWORD processId = 0;
    GetWindowThreadProcessId(ToWindow(args[1]), &processId);
    const common::UniqueHandle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_SET_INFORMATION, FALSE, processId));
    DWORD_PTR before = 0, system = 0;
    const DWORD_PTR processor = process ? OneProcessorOf(process.get()) : 0;
    if (!processor || !GetProcessAffinityMask(process.get(), &before, &system) ||
        !SetProcessAffinityMask(process.get(), processor)) {
        std::printf("messenger-busy: the window's program cannot be held to one processor, error %lu\n",
                    GetLastError());
        return 0;
    }
    const DWORD deadline = GetTickCount() + milliseconds;
    const common::UniqueHandle thread(
        CreateThread(nullptr, 0, Spin, const_cast<DWORD*>(&deadline), CREATE_SUSPENDED, nullptr));
    if (thread) {
        SetThreadAffinityMask(thread.get(), processor);
        ResumeThread(thread.get());
        WaitForSingleObject(thread.get(), INFINITE);
    }
    SetProcessAffinityMask(process.get(), before);
    std::printf("messenger-busy: processor mask %#llx busy beside the program for %lu ms\n",
                static_cast<unsigned long long>(processor), static_cast<unsigned long>(milliseconds));
    return 0;
}

const attacker::AttackCommand kVanish{L"messenger-vanish", "<hwnd> <message> <wParam> <bytes> <rounds>", &Vanish};
const attacker::AttackCommand kBusy{L"messenger-busy", "<milliseconds> <hwnd>", &Busy};

}  // namespace
