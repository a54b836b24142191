/*
 * Makes and opens the kernel objects behind a ring. CreateOwnRing builds a section, fills in its
 * header and then makes the two events, all with the security descriptor from UserOnlySecurity.
 * OpenPartnerRing goes the other way: it opens the three objects by name, compares their owners
 * with the current user, maps the section and checks its header before reporting kOpened. Both
 * sides derive the names from a caption and a process id, so these must match exactly.
 */
#include "objects.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "layout.h"
#include "ring.h"

namespace shared_ring {

namespace {

// The SID of the user this process runs as, or an empty vector.
std::vector<BYTE> CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    common::UniqueHandle owned(token);
    DWORD size = 0;
    // Called without a buffer just to learn the size; this call is expected to fail and the size
    // check below covers the rest.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    // The SID lies inside buffer, which dies on return, so its bytes are copied out.
    return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

// True when the object's owner is the current user.
bool OwnedByUser(HANDLE object, std::wstring& problem, const wchar_t* what) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                        nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        problem = std::wstring(L"the owner of its ") + what + L" cannot be read: " + ErrorText(error);
        return false;
    }
    // owner points into this descriptor, so it may be used only while ownedDescriptor is in scope.
    common::UniqueLocal ownedDescriptor(descriptor);
    std::vector<BYTE> user = CurrentUserSid();
    if (user.empty() || !owner || !EqualSid(owner, user.data())) {
        problem = std::wstring(L"its ") + what + L" belongs to another user";
        return false;
    }
    return true;
}

// Makes an auto-reset event, initially unset: one SetEvent releases one wait and the event clears
// itself. CreateEventW also succeeds when the name exists, handing back the existing event, so
// only the last error tells the two cases apart.
common::UniqueHandle CreateOwnEvent(const std::wstring& name, SECURITY_ATTRIBUTES* security, std::wstring& problem) {
    common::UniqueHandle event(CreateEventW(security, FALSE, FALSE, name.c_str()));
    if (!event) {
        problem = L"the event " + name + L" cannot be made: " + ErrorText(GetLastError());
    } else if (GetLastError() == ERROR_ALREADY_EXISTS) {
        problem = L"another program made the event " + name + L" first";
        event.reset();
    }
    return event;
}

}  // namespace

// Each failure returns early with descriptor_ empty, which is what makes Attributes() give null.
UserOnlySecurity::UserOnlySecurity() {
    std::vector<BYTE> sid = CurrentUserSid();
    wchar_t* sidText = nullptr;
    if (sid.empty() || !ConvertSidToStringSidW(sid.data(), &sidText)) return;
    common::UniqueLocal ownedText(sidText);
    const std::wstring user(sidText);
    // O: names the owner explicitly because OwnedByUser compares it on the partner's side; the
    // default owner of an elevated administrator's objects can be the Administrators group
    // instead. D:P is an access list closed to inheritance, with one entry granting GA, all
    // access.
    const std::wstring sddl = L"O:" + user + L"G:" + user + L"D:P(A;;GA;;;" + user + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return;
    descriptor_.reset(descriptor);
    // Points at memory that descriptor_ owns, so the attributes are valid only as long as this
    // object lives.
    attributes_.lpSecurityDescriptor = descriptor;
}

std::wstring CreateOwnRing(const std::wstring& caption, OwnRing& ring) {
    const DWORD self = GetCurrentProcessId();
    UserOnlySecurity security;
    if (!security.Attributes())
        return L"the security descriptor for the current user cannot be made: " + ErrorText(GetLastError());
    const std::wstring name = SectionName(caption, self);
    // INVALID_HANDLE_VALUE backs the section with the paging file rather than a file on disk.
    ring.section.reset(
        CreateFileMappingW(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE, 0, kSectionSize, name.c_str()));
    if (!ring.section) return L"the section " + name + L" cannot be made: " + ErrorText(GetLastError());
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        ring.section.reset();
        return L"another program made the section " + name + L" first";
    }
    ring.view.reset(MapViewOfFile(ring.section.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kSectionSize));
    if (!ring.view) return L"the section cannot be mapped: " + ErrorText(GetLastError());
    // The header is filled before the events exist. OpenPartnerRing answers kNotYet until it can
    // open both events, so a partner arriving in between does not judge a half-made header.
    InitializeRing(ring.view.get(), self);
    std::wstring problem;
    ring.dataEvent = CreateOwnEvent(DataEventName(caption, self), security.Attributes(), problem);
    if (!ring.dataEvent) return problem;
    ring.spaceEvent = CreateOwnEvent(SpaceEventName(caption, self), security.Attributes(), problem);
    if (!ring.spaceEvent) return problem;
    return {};
}

OpenResult OpenPartnerRing(const std::wstring& partnerCaption, DWORD partnerProcessId, PartnerRing& ring,
                           std::wstring& problem) {
    // Drops whatever an earlier attempt left open, since a kNotYet return can leave some handles
    // set.
    ring = PartnerRing{};
    const std::wstring name = SectionName(partnerCaption, partnerProcessId);
    ring.section.reset(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE | READ_CONTROL, FALSE, name.c_str()));
    // READ_CONTROL: to read the owner. A partner that has only just made its window
    // makes its ring a moment later.
    if (!ring.section) return OpenResult::kNotYet;
    // Reading needs to wait on the data event but to signal the space event, so each is opened
    // with just that right, plus READ_CONTROL for the owner check.
    ring.dataEvent.reset(
        OpenEventW(SYNCHRONIZE | READ_CONTROL, FALSE, DataEventName(partnerCaption, partnerProcessId).c_str()));
    ring.spaceEvent.reset(
        OpenEventW(EVENT_MODIFY_STATE | READ_CONTROL, FALSE, SpaceEventName(partnerCaption, partnerProcessId).c_str()));
    if (!ring.dataEvent || !ring.spaceEvent) return OpenResult::kNotYet;

    if (!OwnedByUser(ring.section.get(), problem, L"section") ||
        !OwnedByUser(ring.dataEvent.get(), problem, L"data event") ||
        !OwnedByUser(ring.spaceEvent.get(), problem, L"space event"))
        return OpenResult::kRefused;
    // A size of 0 maps the whole section, so that its real extent can be measured below.
    ring.view.reset(MapViewOfFile(ring.section.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
    if (!ring.view) {
        problem = L"its section cannot be mapped: " + ErrorText(GetLastError());
        return OpenResult::kRefused;
    }
    // The view's size as the system mapped it, not as the header says.
    MEMORY_BASIC_INFORMATION region{};
    if (!VirtualQuery(ring.view.get(), &region, sizeof region)) {
        problem = L"its view cannot be measured: " + ErrorText(GetLastError());
        return OpenResult::kRefused;
    }
    problem = CheckHeader(ring.view.get(), region.RegionSize);
    if (!problem.empty()) return OpenResult::kRefused;
    // Read after CheckHeader, which has established that the view is large enough to hold this
    // field.
    const std::uint32_t claimed = ClaimedWriterProcess(ring.view.get());
    if (claimed != partnerProcessId) {
        problem = L"it claims to be written by process " + std::to_wstring(claimed) + L", not by " +
                  std::to_wstring(partnerProcessId);
        return OpenResult::kRefused;
    }
    return OpenResult::kOpened;
}

std::wstring ErrorText(DWORD error) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in text, hence the
    // cast; UniqueLocal frees it. IGNORE_INSERTS is needed because no arguments are passed for
    // placeholders in the message.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    common::UniqueLocal owned(text);
    std::wstring result = length ? std::wstring(text, length) : L"error " + std::to_wstring(error);
    // The final period goes too, because callers build the text into sentences of their own:
    // "Access is denied.\r\n" becomes "Access is denied".
    while (!result.empty() &&
           (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' ' || result.back() == L'.'))
        result.pop_back();
    return result;
}

}  // namespace shared_ring
