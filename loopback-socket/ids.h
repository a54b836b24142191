// The names SocketListener and SocketCaller share with their demo and tests: window
// classes, captions, control ids, the socket message and the timers.
#pragma once

#include <windows.h>

namespace loopback_socket {

// What makes the two programs two: the listener publishes a port and a token and waits;
// the caller reads them and connects. Everything else is one body of code built twice.
struct Role {
    const wchar_t* formName;  // also the window class
    const wchar_t* caption;
    const wchar_t* partnerCaption;
    const wchar_t* initialText;  // what txtMessage starts with
    bool listens;
};

inline constexpr Role kSocketListener{L"frmSocketListener", L"SocketListener", L"SocketCaller",
                                      L"Hello from SocketListener", true};
inline constexpr Role kSocketCaller{L"frmSocketCaller", L"SocketCaller", L"SocketListener", L"Hello from SocketCaller",
                                    false};

// The controls' fixed ids, which the tests find them by.
constexpr int kLblTransport = 101;  // which kind of socket is in use, and where
constexpr int kLblPartner = 102;    // who the partner is, as the system told it
constexpr int kLblMessage = 103;
constexpr int kTxtMessage = 104;
constexpr int kCmdSend = 105;
constexpr int kLblArrived = 106;
constexpr int kLstArrived = 107;  // what arrived, and every connection refused

// Winsock tells the form of its sockets' events with this message (WSAAsyncSelect):
// wParam the socket, lParam the event and its error.
constexpr UINT WM_SOCKET_EVENT = WM_APP + 1;

constexpr UINT kTimerDeadlines = 1;           // closes connections that did not present the token in time
constexpr UINT kDeadlineCheckInterval = 250;  // ms
constexpr UINT kTimerConnect = 2;             // the caller looks for the listener again
constexpr UINT kConnectInterval = 500;        // ms

}  // namespace loopback_socket
