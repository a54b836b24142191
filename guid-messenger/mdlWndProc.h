// The window procedure of the message window: it takes the record a notice points
// at and hands what it holds to the form.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "common/forms.h"
#include "delivery.h"
#include "identity.h"

namespace mdlWndProc {

// What the form does with the notices.
class Friends {
public:
    virtual void AddFriend(HWND handle, const guid_messenger::Identity& identity, bool isAnswer) = 0;
    virtual void RemoveFriend(HWND handle) = 0;
    virtual void ShowArrival(HWND handle, const std::wstring& text) = 0;

protected:
    ~Friends() = default;
};

// Whom a message window serves: the form, and the receiver that takes the records.
// It must outlive the window.
struct Listener {
    Friends* form = nullptr;
    guid_messenger::Receiver* receiver = nullptr;
};

// Puts WndProc in front of the message window's own procedure, serving the listener,
// until `replaced` goes. False when the window refused it.
bool Install(HWND messageWindow, const Listener& listener, forms::ReplacedProcedure& replaced);

// The notices, handed to the listener; anything else goes on to the window's own procedure.
std::optional<LRESULT> WndProc(const Listener& listener, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace mdlWndProc
