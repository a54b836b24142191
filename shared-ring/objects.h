// The named objects of a ring: the section and its two events, made for the current
// user only, and opened on the partner's side with what can be verified checked.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "common/handles.h"
#include "common/wait.h"

namespace shared_ring {

// The security of our objects: owner and primary group the current user, full access
// for the current user and for nobody else, inherited from nowhere.
class UserOnlySecurity {
public:
    UserOnlySecurity();
    // Null if the descriptor could not be made (the system's last error says why).
    SECURITY_ATTRIBUTES* Attributes() { return descriptor_ ? &attributes_ : nullptr; }

private:
    common::UniqueLocal descriptor_;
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
