#include "common/wait.h"

namespace common {

void WakeMessage::Post(WPARAM wParam) {
    if (posted_.exchange(true)) return;
    // Not posted (a full queue, a window gone): the next signal tries again.
    if (!PostMessageW(window_, message_, wParam, 0)) posted_ = false;
}

bool PoolWait::Start(HANDLE object, HWND window, UINT message, DWORD timeoutMilliseconds) {
    Cancel();
    ownWake_ = std::make_unique<WakeMessage>(window, message);
    if (Start(object, *ownWake_, timeoutMilliseconds)) return true;
    const DWORD error = GetLastError();
    ownWake_.reset();
    SetLastError(error);
    return false;
}

bool PoolWait::Start(HANDLE object, WakeMessage& wake, DWORD timeoutMilliseconds) {
    Cancel();
    if (&wake != ownWake_.get()) ownWake_.reset();
    // The callback runs on a worker thread of the pool, not in the pool's wait thread
    // (WT_EXECUTEINWAITTHREAD): under Wine 8, UnregisterWaitEx of a wait that runs there
    // while its object is being signalled faults now and then inside ntdll.
    if (RegisterWaitForSingleObject(&wait_, object, &PoolWait::Signalled, &wake, timeoutMilliseconds,
                                    WT_EXECUTEDEFAULT))
        return true;
    wait_ = nullptr;
    return false;
}

void PoolWait::Cancel() {
    if (!wait_) return;
    // INVALID_HANDLE_VALUE: returns only once a callback that runs has ended.
    UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
    wait_ = nullptr;
}

VOID CALLBACK PoolWait::Signalled(PVOID context, BOOLEAN timedOut) {
    // The pool's thread only tells the window; the window does the work on its own thread.
    static_cast<WakeMessage*>(context)->Post(timedOut ? TRUE : FALSE);
}

}  // namespace common
