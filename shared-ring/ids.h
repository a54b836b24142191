// What makes Ring1 and Ring2 two programs, and what the tests and the demo find them by:
// the window classes, captions and control ids. Everything else is one body of code.
#pragma once

namespace shared_ring {

struct Role {
    const wchar_t* className;         // our window class
    const wchar_t* caption;           // our caption, and the name our ring is known by
    const wchar_t* partnerClassName;  // whom the timer looks for
    const wchar_t* partnerCaption;
    const wchar_t* initialText;  // what txtMessage starts with
};

inline constexpr Role kRing1{L"frmRing1", L"Ring1", L"frmRing2", L"Ring2", L"Hello from Ring1"};
inline constexpr Role kRing2{L"frmRing2", L"Ring2", L"frmRing1", L"Ring1", L"Hello from Ring2"};

// The controls' fixed ids.
constexpr int kTxtMessage = 101;
constexpr int kCmdSend = 102;
constexpr int kCmdSendBulk = 103;
constexpr int kLblArrived = 104;
constexpr int kLstArrived = 105;
constexpr int kLblPartner = 106;
constexpr int kLblStatus = 107;

constexpr unsigned kPartnerTimer = 1;
constexpr unsigned kPartnerTimerInterval = 200;  // ms: how soon a started partner is found

}  // namespace shared_ring
