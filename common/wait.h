// How a window learns that a kernel object was signalled without ever waiting on it: a
// wait of the system's thread pool posts the window a message, and the window does the
// work on its own thread when it takes that message.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

namespace common {

// A message to one window that is on its way at most once: posting it again before the
// window has taken it does nothing, so a partner that signals thousands of times costs the
// window one message per look, not one per signal. Post from any thread; Taken() on the
// window's thread, before it looks, so that what happens from then on posts again.
class WakeMessage {
public:
    WakeMessage(HWND window, UINT message) : window_(window), message_(message) {}
    WakeMessage(const WakeMessage&) = delete;
    WakeMessage& operator=(const WakeMessage&) = delete;

    void Post(WPARAM wParam = 0);
    void Taken() { posted_ = false; }

private:
    HWND window_;
    UINT message_;
    std::atomic<bool> posted_{false};
};

// A wait of the thread pool on an object: each time the object is signalled the wake is
// posted with wParam FALSE, and with TRUE when the time-out passes first. The wake may be
// the wait's own (Start with a window and a message) or shared by several waits, which
// then wake their window once between them. Cancel, and going, return only once no
// callback runs any more, so that the wake it posts through is still there.
class PoolWait {
public:
    PoolWait() = default;
    ~PoolWait() { Cancel(); }
    PoolWait(const PoolWait&) = delete;
    PoolWait& operator=(const PoolWait&) = delete;

    // False, with the system's last error, if the wait could not be registered.
    bool Start(HANDLE object, HWND window, UINT message, DWORD timeoutMilliseconds = INFINITE);
    // The wake must outlive the wait.
    bool Start(HANDLE object, WakeMessage& wake, DWORD timeoutMilliseconds = INFINITE);
    void Cancel();
    bool Active() const { return wait_ != nullptr; }
    // The window has the wait's own wake and looks now.
    void Taken() {
        if (ownWake_) ownWake_->Taken();
    }

private:
    static VOID CALLBACK Signalled(PVOID context, BOOLEAN timedOut);
    HANDLE wait_ = nullptr;
    std::unique_ptr<WakeMessage> ownWake_;
};

}  // namespace common
