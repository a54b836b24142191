// The named objects of a ring: the section and its two events, made for the current
// user only, and opened on the partner's side with what can be verified checked.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>

#include "common/handles.h"

namespace shared_ring {

// Memory the system hands out with LocalAlloc (a security descriptor from SDDL, a SID's
// text), freed with LocalFree.
struct LocalFreeRelease {
    void operator()(void* block) const { LocalFree(block); }
};
using LocalMemory = common::Owner<void*, LocalFreeRelease>;

// A wait of the system's thread pool on an object: when the object is signalled (or the
// time-out passes) the pool posts the message to the window, with wParam TRUE for a
// time-out. One message at a time: no other is posted until the window calls Taken(),
// so that a partner that signals thousands of times costs the window one message per
// look, not one per signal. Going, it waits until no callback runs any more.
class RegisteredWait {
public:
    RegisteredWait() = default;
    ~RegisteredWait() { Cancel(); }
    RegisteredWait(const RegisteredWait&) = delete;
    RegisteredWait& operator=(const RegisteredWait&) = delete;
    // False, with the system's last error, if the wait could not be registered.
    bool Start(HANDLE object, HWND window, UINT message, DWORD timeoutMilliseconds = INFINITE);
    void Cancel();
    bool Active() const { return wait_ != nullptr; }
    // The window has the message and looks now: the next signal posts another.
    void Taken() {
        if (target_) InterlockedExchange(&target_->posted, 0);
    }

private:
    struct Target {
        HWND window;
        UINT message;
        volatile LONG posted;  // a message is on its way and not yet taken
    };
    static VOID CALLBACK Signalled(PVOID context, BOOLEAN timedOut);
    HANDLE wait_ = nullptr;
    std::unique_ptr<Target> target_;
};

// The security of our objects: owner and primary group the current user, full access
// for the current user and for nobody else, inherited from nowhere.
class UserOnlySecurity {
public:
    UserOnlySecurity();
    // Null if the descriptor could not be made (the system's last error says why).
    SECURITY_ATTRIBUTES* Attributes() { return descriptor_ ? &attributes_ : nullptr; }

private:
    LocalMemory descriptor_;
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// The ring we write into: made by us, for us.
struct OwnRing {
    common::UniqueHandle section;
    common::MappedView view;
    common::UniqueHandle dataEvent;
    common::UniqueHandle spaceEvent;
};
// Makes the section and events named after our caption and process id, readable and
// writable by the current user only. Empty on success, else what failed (an object of
// the name that was there before us is refused: someone else would control it).
std::wstring CreateOwnRing(const std::wstring& caption, OwnRing& ring);

// The partner's ring, as we read it.
struct PartnerRing {
    common::UniqueHandle section;
    common::MappedView view;
    common::UniqueHandle dataEvent;
    common::UniqueHandle spaceEvent;
};
enum class OpenResult { kOpened, kNotYet, kRefused };
// Opens the ring of the process that owns the partner's window. Refused, with the reason
// in `problem`, when the section or its events are not owned by the current user, its
// header is not a ring's, or it claims another writer process.
OpenResult OpenPartnerRing(const std::wstring& partnerCaption, DWORD partnerProcessId, PartnerRing& ring,
                           std::wstring& problem);

// The system's text for an error code, without the line break.
std::wstring ErrorText(DWORD error);

}  // namespace shared_ring
