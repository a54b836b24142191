#include "delivery.h"

#include <cwchar>

#include "common/forms.h"
#include "common/handles.h"

namespace guid_messenger {

namespace {

Region Query(std::uintptr_t address, DWORD* allocationProtect = nullptr) {
    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info)) return {};
    if (allocationProtect) *allocationProtect = info.AllocationProtect;
    return ToRegion(info);
}

// Asked only of a block that a 32-bit receiver could not reach: the delivery's own handle
// has no right to ask. A receiver we cannot ask about counts as a 32-bit one.
bool Is32BitProcess(DWORD processId) {
    const common::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    BOOL wow64 = FALSE;
    return !process || (IsWow64Process(process.get(), &wow64) && wow64);
}

}  // namespace

bool Deliver(HWND window, UINT notice, WPARAM wParam, const Bytes& record) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == 0) return false;
    common::UniqueHandle process(OpenProcess(kDeliveryAccess, FALSE, processId));
    if (!process) return false;
    // Freed again unless the notice went out: then the receiver releases it.
    common::RemoteBlock block(process.get(), record.size());
    if (!block) return false;
    // A 64-bit sender's block may lie above what a 32-bit receiver can be told of.
    const auto address = reinterpret_cast<std::uintptr_t>(block.get());
    if (!ReceiverCanReach(address, true) && !ReceiverCanReach(address, Is32BitProcess(processId))) return false;
    if (!WriteProcessMemory(process.get(), block.get(), record.data(), record.size(), nullptr)) return false;
    if (!PostMessageW(window, notice, wParam, reinterpret_cast<LPARAM>(block.get()))) return false;
    block.release();
    return true;
}

Receiver::Receiver() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    if (system.dwPageSize) pageSize_ = system.dwPageSize;
    Survey();
    // Nobody knows our message window yet, so all of this is ours: date it back
    // beyond any hand-over, so that no notice is ever believed about it.
    for (auto& entry : firstSeen_) entry.second.tick -= kHandOverMs + 1;
}

void Receiver::Survey() noexcept {
    // Out of memory: the last survey stays; what came since counts as new until the next.
    forms::Guarded([&] { SurveyNow(); });
}

void Receiver::SurveyNow() {
    std::map<std::uintptr_t, Seen> now;
    const DWORD tick = GetTickCount();
    std::uintptr_t address = 0;
    for (;;) {
        DWORD allocationProtect = 0;
        const Region region = Query(address, &allocationProtect);
        if (region.size == 0) break;
        if (region.state != MEM_FREE && region.type == MEM_PRIVATE) {
            // Made again in the same place since the last survey (freed from outside, as a
            // sender may): new, like any allocation not seen before.
            const auto known = firstSeen_.find(region.allocationBase);
            const bool same = known != firstSeen_.end() && known->second.allocationProtect == allocationProtect;
            now.emplace(region.allocationBase, Seen{same ? known->second.tick : tick, allocationProtect});
        }
        if (region.base + region.size <= address) break;  // the top of the address space
        address = region.base + region.size;
    }
    firstSeen_.swap(now);  // freed allocations are forgotten, so a reused address is new
}

std::optional<Bytes> Receiver::TakeRecord(LPARAM lParam, std::size_t recordSize, DWORD postedAt) {
    const std::uintptr_t address = BlockAddress(lParam);
    if (address == 0) return std::nullopt;
    // Our own allocation, there since well before the notice was posted. Unless another
    // process freed what the survey saw here since, and a block came to lie in its place:
    // made with another protection, it is not the allocation seen, and counts as new.
    const auto known = firstSeen_.find(address);
    if (known != firstSeen_.end() && PredatesNotice(known->second.tick, postedAt)) {
        DWORD allocationProtect = 0;
        Query(address, &allocationProtect);
        if (allocationProtect == known->second.allocationProtect) return std::nullopt;
    }
    // The buffer is made before the look at the block: from the look to the release we
    // allocate nothing, so none of our own memory can come to lie where the block was if
    // its sender frees it meanwhile, and the release can only ever hit a sender's block.
    Bytes record(recordSize);
    const Region at = Query(address);
    const Region next = at.size ? Query(at.base + at.size) : Region{};
    if (!IsDeliveredBlock(address, recordSize, at, next, pageSize_)) return std::nullopt;
    // The sender may free the block or take its access away after the look above. On
    // Windows the copy then fails (the system's read reports it instead of faulting);
    // under Wine the read succeeds with whatever the pages give by then, so we look again
    // after it, and a release that fails tells of a block freed after that second look.
    // Either way the notice is dropped, and what is there now is not known to be a
    // block: it stays.
    SIZE_T copied = 0;
    if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), record.data(), recordSize,
                           &copied) ||
        copied != recordSize)
        return std::nullopt;
    if (!SameRegion(Query(address), at)) return std::nullopt;
    if (!VirtualFree(reinterpret_cast<void*>(address), 0, MEM_RELEASE)) return std::nullopt;
    if (known != firstSeen_.end()) firstSeen_.erase(known);
    return record;
}

namespace {
SurveyAfterActivity* g_watching = nullptr;  // the one of this thread
// The system's own timer message (WM_SYSTIMER, not in the headers), which blinks the caret.
constexpr UINT kSystemTimer = 0x0118;
}  // namespace

SurveyAfterActivity::SurveyAfterActivity(HWND window, UINT timerId, UINT delayMs)
    : window_(window), timerId_(timerId), delayMs_(delayMs) {
    g_watching = this;
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, &OnMessageTaken, nullptr, GetCurrentThreadId());
    // Without the hook the survey falls back on a steady timer.
    if (!hook_ && SetTimer(window_, timerId_, delayMs_, nullptr)) armed_ = true;
}

SurveyAfterActivity::~SurveyAfterActivity() {
    if (hook_) UnhookWindowsHookEx(hook_);
    if (armed_) KillTimer(window_, timerId_);
    g_watching = nullptr;
}

void SurveyAfterActivity::Fired() {
    if (!hook_) return;  // the steady timer goes on
    KillTimer(window_, timerId_);
    armed_ = false;
}

void SurveyAfterActivity::Taken(const MSG& message) {
    if (armed_) return;
    if (message.message == WM_TIMER && message.hwnd == window_ && message.wParam == timerId_) return;
    // The caret's blink, twice a second while a text box has the focus, changes no memory.
    if (message.message == kSystemTimer) return;
    if (SetTimer(window_, timerId_, delayMs_, nullptr)) armed_ = true;
}

LRESULT CALLBACK SurveyAfterActivity::OnMessageTaken(int code, WPARAM removed, LPARAM message) {
    // A message only looked at (not removed) is taken later, or handled by someone else.
    if (code == HC_ACTION && removed == PM_REMOVE && g_watching && message)
        g_watching->Taken(*reinterpret_cast<const MSG*>(message));
    return CallNextHookEx(nullptr, code, removed, message);
}

bool CreateMessageWindow(forms::MessageWindow& window) {
    // Wine's search does not find windows of the system's "Message" class, so we make
    // our own class of that name (the forms layer registers it without asking first,
    // which would find the system's).
    return window.Create({kMessageClass, kMessageCaption, true},
                         [](HWND, UINT, WPARAM, LPARAM) { return std::optional<LRESULT>{}; });
}

std::vector<HWND> FindPeers() {
    std::vector<HWND> peers;
    for (HWND window = FindWindowExW(nullptr, nullptr, kMessageClass, kMessageCaption); window;
         window = FindWindowExW(nullptr, window, kMessageClass, kMessageCaption))
        peers.push_back(window);
    return peers;
}

bool IsPeerWindow(HWND window) {
    if (!window || !IsWindow(window) || (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) return false;
    wchar_t name[16] = {};
    wchar_t caption[32] = {};
    GetClassNameW(window, name, 16);
    GetWindowTextW(window, caption, 32);
    return std::wcscmp(name, kMessageClass) == 0 && std::wcscmp(caption, kMessageCaption) == 0;
}

}  // namespace guid_messenger
