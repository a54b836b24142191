// The loopback socket's bare side, shared by the benchmark and its bare peer: a socket
// owner, whole sends and receives on blocking sockets, and the frame both speak (a
// 4-byte little-endian length, then that many bytes).
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <vector>

#include "common/handles.h"
#include "common/sockets.h"

namespace bench {

using common::UniqueSocket;
using common::WinsockSession;

inline bool SendAll(SOCKET s, const char* bytes, size_t size) {
    while (size > 0) {
        const int chunk = size > (1u << 30) ? 1 << 30 : static_cast<int>(size);
        const int sent = send(s, bytes, chunk, 0);
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

inline bool ReceiveAll(SOCKET s, char* bytes, size_t size) {
    while (size > 0) {
        const int chunk = size > (1u << 30) ? 1 << 30 : static_cast<int>(size);
        const int got = recv(s, bytes, chunk, 0);
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// One frame in one send, so that the length never waits alone for an acknowledgement.
inline std::vector<char> Frame(const void* bytes, size_t size) {
    const std::uint32_t length = static_cast<std::uint32_t>(size);
    std::vector<char> frame;
    frame.reserve(4 + size);
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
    const char* first = static_cast<const char*>(bytes);
    frame.insert(frame.end(), first, first + size);
    return frame;
}

inline bool ReceiveLength(SOCKET s, std::uint32_t& length) {
    unsigned char bytes[4];
    if (!ReceiveAll(s, reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
    length = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
             static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return true;
}

// Small frames go at once, as an exchange of messages wants.
inline void SendAtOnce(SOCKET s) {
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace bench
