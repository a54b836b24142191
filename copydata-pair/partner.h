// The partner's window: found by class and caption, its process checked by the image it
// runs, a message sent to it with a bound; and the window's message filter.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ids.h"

namespace copydata_pair {

// What a window handle that claims to be the partner turned out to be.
struct Identity {
    bool verified = false;
    DWORD processId = 0;
    std::wstring refusal;  // why not, when not verified
};

// Whether the window is a live top-level window of our class with the partner's caption,
// in a process other than ours that runs the partner's program. A window handle proves
// nothing about who sent a message: this checks the window that the message names.
Identity VerifyPartnerWindow(HWND window, const Role& role);

// The first window of our class with the partner's caption that passes the check.
struct PartnerSearch {
    HWND window = nullptr;  // none passed
    bool anyFound = false;  // some window had the class and caption
    Identity identity;      // of the window taken, or why the last one found was not
};
PartnerSearch FindPartner(const Role& role);

// How a send ended.
enum class SendOutcome { kTaken, kRefused, kNoAnswer };

// Sends the message to the partner as WM_COPYDATA, naming our window. It waits at most
// kSendTimeout, and not at all for a partner the system already knows to be hung; while
// it waits, messages sent to us (the partner's own sends) are still handled.
constexpr UINT kSendTimeout = 2000;  // ms
SendOutcome SendMessageTo(HWND partner, HWND ourWindow, const std::vector<unsigned char>& message);

// Lets WM_COPYDATA, and nothing else, through to the window from programs of a lower
// integrity level, for when this program runs elevated. False (and the error) if the
// system has no such filter or refused it.
bool AdmitCopyDataOnly(HWND window, DWORD& error);

}  // namespace copydata_pair
