// Owners for Winsock: the library started for as long as a session lives, and a socket
// closed when its owner goes. Apart from handles.h, so that only the programs that speak
// sockets include Winsock.
#pragma once

#include <winsock2.h>

#include "handles.h"

namespace common {

// Winsock for as long as this lives.
class WinsockSession {
public:
    WinsockSession() : started_(WSAStartup(MAKEWORD(2, 2), &data_) == 0) {}
    ~WinsockSession() {
        if (started_) WSACleanup();
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool Started() const { return started_; }

private:
    WSADATA data_{};
    bool started_;
};

struct SocketTraits {
    using Value = SOCKET;
    static constexpr SOCKET Empty() { return INVALID_SOCKET; }
    void Release(SOCKET s) const { closesocket(s); }
};
// A socket, closed when the owner goes.
using UniqueSocket = BasicOwner<SocketTraits>;

}  // namespace common
