// The loopback socket's protocol as plain functions, apart from any window or socket:
// frames (a 4-byte little-endian length, then that many bytes of UTF-16 text), the
// token that the caller presents first, and the rendezvous text that tells the caller
// where the listener is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace loopback_socket {

constexpr std::size_t kFrameHeaderBytes = 4;
// The longest text a frame may carry, checked before a byte of it is stored.
constexpr std::uint32_t kMaxFrameBytes = 64 * 1024;
// The token is 32 random bytes, written as 64 hex digits: its frame is this long.
constexpr std::size_t kTokenBytes = 32;
constexpr std::uint32_t kTokenFrameBytes = kTokenBytes * 2 * sizeof(wchar_t);
// What the listener answers to a good token: from then on the caller may send.
inline constexpr wchar_t kReadyText[] = L"ready";

// The frame that carries the text.
std::string EncodeFrame(std::wstring_view text);

// Collects the bytes of one connection and cuts them into frames. Partial reads
// accumulate; a length above the reader's maximum or an odd one (half a character) is
// refused as soon as its four bytes are in, so nothing is stored for it.
class FrameReader {
public:
    enum class Status { kNeedMore, kFrame, kTooLong, kOddLength };

    // The first frame may have a maximum of its own: the token's length, before the
    // connection has shown that it is the partner.
    explicit FrameReader(std::uint32_t maxBytes = kMaxFrameBytes, std::uint32_t firstFrameMaxBytes = kMaxFrameBytes)
        : maxBytes_(maxBytes), firstFrameMaxBytes_(firstFrameMaxBytes) {}
    // Bytes as they came from the socket. The caller takes every frame out (Next) before
    // it appends more, so the buffer never holds more than a frame and a read.
    void Append(const char* bytes, std::size_t count);
    // The next whole frame's text, if one is in. After kTooLong or kOddLength the stream
    // cannot be followed any more: the caller closes the connection.
    Status Next(std::wstring& text);
    // The length the current frame announced (for the line that says why it was refused).
    std::uint32_t Announced() const { return announced_; }
    std::size_t Buffered() const { return buffer_.size(); }

private:
    std::uint32_t maxBytes_;
    std::uint32_t firstFrameMaxBytes_;
    bool firstFrameTaken_ = false;
    std::uint32_t announced_ = 0;
    std::string buffer_;
};

// 32 random bytes from the system's generator as 64 lowercase hex digits; empty if
// the generator failed.
std::wstring MakeToken();
// Compares in time that depends only on the length, never on where the texts differ.
bool SameToken(std::wstring_view presented, std::wstring_view expected);
bool IsTokenText(std::wstring_view text);

// Where the listener waits: a TCP port on 127.0.0.1, or an AF_UNIX socket's path.
struct Rendezvous {
    enum class Transport { kTcp, kUnix };
    Transport transport = Transport::kTcp;
    std::uint16_t port = 0;  // kTcp
    std::string path;        // kUnix, in the ANSI code page as sockaddr_un takes it
    std::wstring token;
};

// One line: "tcp <port> <token>" or "unix <token> <path>" (the path last: it may hold
// blanks), ended by CR LF.
std::string FormatRendezvous(const Rendezvous& where);
// Strict: a line of either form and nothing else, a port from 1 to 65535, a token of
// 64 hex digits, a path that fits sockaddr_un. Anything else is no rendezvous.
std::optional<Rendezvous> ParseRendezvous(std::string_view text);
constexpr std::size_t kMaxRendezvousBytes = 512;

}  // namespace loopback_socket
