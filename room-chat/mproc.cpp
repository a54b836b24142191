#include "mproc.h"

#include "common/forms.h"
#include "common/text.h"
#include "room.h"

namespace room_chat {

RoomHandlers* mainForm = nullptr;
WNDPROC previousWindowProc = nullptr;

WNDPROC SetWindowProc(HWND window, WNDPROC procedure) {
    if (!procedure) procedure = previousWindowProc;
    // The Unicode call keeps the window a Unicode window, so captions keep every character.
    SetLastError(ERROR_SUCCESS);
    const LONG_PTR replaced = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
    if (!replaced && GetLastError() != ERROR_SUCCESS) return nullptr;
    previousWindowProc = reinterpret_cast<WNDPROC>(replaced);
    return previousWindowProc;
}

namespace {

void CallRoomHandler(RoomHandlers& form, HWND window, UINT message, std::int32_t sender) {
    switch (message) {
        case WM_ROOM_HELLO:
            form.OnHello(sender);
            break;
        case WM_ROOM_WELCOME:
            form.OnWelcome(sender);
            break;
        case WM_ROOM_NAME_QUERY:
            form.OnNameQuery(sender);
            break;
        case WM_ROOM_NAME_CHANGED:
            form.OnNameChanged(sender);
            break;
        case WM_ROOM_PUBLIC_TEXT:
            form.OnPublicText(sender);
            break;
        case WM_ROOM_PRIVATE_TEXT:
            form.OnPrivateText(sender, common::HandleValue(window));
            break;
        case WM_ROOM_LEAVE:
            form.OnLeave(sender);
            break;
        default:
            break;
    }
}

}  // namespace

// Every room message names its sender. The dialog manager that gives the form its Tab
// key sends it DM_GETDEFID, which bears the hello's number, with no sender: no room message.
constexpr WPARAM kNoSender = 0;

LRESULT CALLBACK RoomWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (mainForm && window == mainForm->Handle() && IsRoomMessage(message) && wParam != kNoSender) {
        // A failed handler just ends.
        forms::Guarded([&] { CallRoomHandler(*mainForm, window, message, static_cast<std::int32_t>(wParam)); });
    }
    // Handled or not, the message goes on to the window's own procedure.
    return CallWindowProcW(previousWindowProc, window, message, wParam, lParam);
}

}  // namespace room_chat
