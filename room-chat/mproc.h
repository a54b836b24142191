// MProc: the replacement window procedure through which every room message arrives,
// and the routine that installs it and puts the window's own procedure back.
#pragma once

#include <windows.h>

#include <cstdint>

namespace room_chat {

// What the window does with each room message; the form implements it.
class RoomHandlers {
public:
    virtual HWND Handle() const = 0;
    virtual void OnHello(std::int32_t sender) = 0;
    virtual void OnWelcome(std::int32_t sender) = 0;
    virtual void OnNameQuery(std::int32_t sender) = 0;
    virtual void OnNameChanged(std::int32_t sender) = 0;
    virtual void OnPublicText(std::int32_t sender) = 0;
    virtual void OnPrivateText(std::int32_t from, std::int32_t to) = 0;
    virtual void OnLeave(std::int32_t sender) = 0;

protected:
    ~RoomHandlers() = default;
};

// MProc's module variables, as the design has them.
// The one window of the program; the window procedure reaches it through this.
extern RoomHandlers* mainForm;
// The procedure that the last SetWindowProc call replaced.
extern WNDPROC previousWindowProc;

// Installs the procedure and returns the one that was in place; with null, puts back
// previousWindowProc. Returns null when the window system refused.
WNDPROC SetWindowProc(HWND window, WNDPROC procedure);

// Calls the room handler for messages 1024 to 1030 addressed to mainForm's window that
// name a sender (the dialog manager's DM_GETDEFID is 1024 with none), then
// passes every message on to previousWindowProc and returns its result.
LRESULT CALLBACK RoomWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace room_chat
