#include "partner.h"

#include "common/handles.h"
#include "message.h"

namespace copydata_pair {

namespace {

std::wstring WindowText(HWND window) {
    // For a window of another process this reads the caption the system keeps; no
    // message goes to that process, so a hung one cannot hold us here.
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::wstring Named(HWND window) {
    return L"window " + std::to_wstring(static_cast<long>(reinterpret_cast<LONG_PTR>(window)));
}

bool SameFileName(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

Identity VerifyPartnerWindow(HWND window, const Role& role) {
    Identity identity;
    if (!window) {
        identity.refusal = L"the message names no window";
        return identity;
    }
    if (!IsWindow(window)) {
        identity.refusal = L"the message names " + Named(window) + L", which does not exist";
        return identity;
    }
    if (GetAncestor(window, GA_ROOT) != window) {
        identity.refusal = L"the message names " + Named(window) + L", which is not a top-level window";
        return identity;
    }
    const std::wstring className = ClassOf(window);
    if (className != kWindowClass) {
        identity.refusal =
            L"the message names " + Named(window) + L" of class \"" + className + L"\", not " + kWindowClass;
        return identity;
    }
    const std::wstring caption = WindowText(window);
    if (caption != role.partnerCaption) {
        identity.refusal =
            L"the message names " + Named(window) + L" captioned \"" + caption + L"\", not " + role.partnerCaption;
        return identity;
    }
    DWORD processId = 0;
    if (!GetWindowThreadProcessId(window, &processId) || processId == 0) {
        identity.refusal = L"the process of " + Named(window) + L" is unknown";
        return identity;
    }
    identity.processId = processId;
    if (processId == GetCurrentProcessId()) {
        identity.refusal = Named(window) + L" is one of our own";
        return identity;
    }
    const std::wstring process = L"process " + std::to_wstring(processId);
    common::UniqueHandle handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!handle) {
        identity.refusal =
            L"the image of " + process + L" cannot be asked (error " + std::to_wstring(GetLastError()) + L")";
        return identity;
    }
    std::wstring image(MAX_PATH, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(handle.get(), 0, image.data(), &length)) {
        identity.refusal =
            L"the image of " + process + L" cannot be read (error " + std::to_wstring(GetLastError()) + L")";
        return identity;
    }
    image.resize(length);
    const std::wstring_view file = FileNameOf(image);
    if (!SameFileName(file, role.partnerImage)) {
        identity.refusal =
            Named(window) + L" belongs to " + std::wstring(file) + L" (" + process + L"), not " + role.partnerImage;
        return identity;
    }
    identity.verified = true;
    return identity;
}

PartnerSearch FindPartner(const Role& role) {
    PartnerSearch search;
    // Another program may squat on the caption: the text goes only to a window that
    // passes the same check as a sender does.
    for (HWND window = FindWindowExW(nullptr, nullptr, kWindowClass, role.partnerCaption); window;
         window = FindWindowExW(nullptr, window, kWindowClass, role.partnerCaption)) {
        search.anyFound = true;
        search.identity = VerifyPartnerWindow(window, role);
        if (search.identity.verified) {
            search.window = window;
            break;
        }
    }
    return search;
}

SendOutcome SendMessageTo(HWND partner, HWND ourWindow, const std::vector<unsigned char>& message) {
    COPYDATASTRUCT data{kTag, static_cast<DWORD>(message.size()), const_cast<unsigned char*>(message.data())};
    DWORD_PTR taken = FALSE;
    // SMTO_BLOCK is left out on purpose: a partner that sends to us at the same moment
    // must be answered while we wait, or both would wait out the time-out.
    if (!SendMessageTimeoutW(partner, WM_COPYDATA, reinterpret_cast<WPARAM>(ourWindow), reinterpret_cast<LPARAM>(&data),
                             SMTO_ABORTIFHUNG, kSendTimeout, &taken))
        return SendOutcome::kNoAnswer;
    return taken == TRUE ? SendOutcome::kTaken : SendOutcome::kRefused;
}

bool AdmitCopyDataOnly(HWND window, DWORD& error) {
    // Windows 7 and later; looked up at run time so that the program starts without it
    // and says so.
    using FilterFunction = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto filter = user32 ? reinterpret_cast<FilterFunction>(
                                     reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilterEx")))
                               : nullptr;
    if (!filter) {
        error = ERROR_PROC_NOT_FOUND;
        return false;
    }
    constexpr DWORD kAllow = 1;  // MSGFLT_ALLOW
    if (!filter(window, WM_COPYDATA, kAllow, nullptr)) {
        error = GetLastError();
        return false;
    }
    error = 0;
    return true;
}

}  // namespace copydata_pair
