// Hostile partners of SocketListener (loopback-socket/): connections to its socket (a TCP
// port on 127.0.0.1, or an AF_UNIX socket's path) that say nothing, come in a flood, announce a frame of 4 GB, present
// a wrong token, or send garbage after the right one. Each waits a bounded time for the listener to close the
// connection and prints what it saw.
//
//   attacker socket-silent <port|path> <connections> <milliseconds>
//                 opens that many connections (at most 200) and sends nothing on them
//   attacker socket-frame <port|path> <announced bytes> <milliseconds>
//                 sends only the four bytes of a frame's length, as a first frame
//   attacker socket-token <port|path> <token> <after> <milliseconds>
//                 presents the token (any text), then sends <after>: "nothing", "huge"
//                 (a frame announcing 4 GB), "odd" (a frame of 3 bytes) or "flood" (1000
//                 frames "<n> fff...", 1000 characters each, as fast as they are taken,
//                 then the end of its sending, and waits for the peer to close)
//   attacker socket-fake-listener <rendezvous file> <answer> <milliseconds>
//                 squats the rendezvous: listens on 127.0.0.1 itself, writes its own port
//                 into the file, takes one caller and answers its token with "huge" (a
//                 frame announcing 4 GB) or "hello" (a frame, but not "ready")
//
// attacker.exe links only user32: Winsock is loaded at run time.
#include <winsock2.h>
#include <afunix.h>

#include <cstdio>
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "../attacker.h"

namespace {

// The Winsock functions the attacks use, from ws2_32.dll.
struct Winsock {
    decltype(&::WSAStartup) startup = nullptr;
    decltype(&::socket) open = nullptr;
    decltype(&::connect) connect = nullptr;
    decltype(&::send) send = nullptr;
    decltype(&::recv) recv = nullptr;
    decltype(&::closesocket) close = nullptr;
    decltype(&::ioctlsocket) ioctl = nullptr;
    decltype(&::shutdown) shutdown = nullptr;
    decltype(&::bind) bind = nullptr;
    decltype(&::listen) listen = nullptr;
    decltype(&::accept) accept = nullptr;
    decltype(&::getsockname) getsockname = nullptr;
    decltype(&::WSAGetLastError) lastError = nullptr;

    bool Load() {
        HMODULE dll = LoadLibraryW(L"ws2_32.dll");
        if (!dll) return false;
        startup = Get<decltype(startup)>(dll, "WSAStartup");
        open = Get<decltype(open)>(dll, "socket");
        connect = Get<decltype(connect)>(dll, "connect");
        send = Get<decltype(send)>(dll, "send");
        recv = Get<decltype(recv)>(dll, "recv");
        close = Get<decltype(close)>(dll, "closesocket");
        ioctl = Get<decltype(ioctl)>(dll, "ioctlsocket");
        shutdown = Get<decltype(shutdown)>(dll, "shutdown");
        bind = Get<decltype(bind)>(dll, "bind");
        listen = Get<decltype(listen)>(dll, "listen");
        accept = Get<decltype(accept)>(dll, "accept");
        getsockname = Get<decltype(getsockname)>(dll, "getsockname");
        lastError = Get<decltype(lastError)>(dll, "WSAGetLastError");
        WSADATA data;
        return startup && open && connect && send && recv && close && ioctl && shutdown && bind && listen && accept &&
               getsockname && lastError && startup(MAKEWORD(2, 2), &data) == 0;
    }

    template <typename F>
    static F Get(HMODULE dll, const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    }
};

Winsock ws;

// A TCP port on 127.0.0.1 (never any other address), or else an AF_UNIX socket's path.
bool ValidTarget(const wchar_t* target) {
    const long port = attacker::ToNumber(target);
    return (port > 0 && port <= 65535) ||
           (std::wcschr(target, L'\\') && std::wcslen(target) < sizeof(sockaddr_un::sun_path));
}

// A connection to the target, made nonblocking once connected.
SOCKET Connect(const wchar_t* target) {
    const long port = attacker::ToNumber(target);
    SOCKET s = ws.open(port > 0 ? AF_INET : AF_UNIX, SOCK_STREAM, port > 0 ? IPPROTO_TCP : 0);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in tcp{};
    tcp.sin_family = AF_INET;
    tcp.sin_addr.s_addr = 0x0100007F;  // 127.0.0.1 in network order
    tcp.sin_port = static_cast<u_short>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
    sockaddr_un path{};
    path.sun_family = AF_UNIX;
    for (std::size_t i = 0; target[i] && i + 1 < sizeof path.sun_path; ++i)
        path.sun_path[i] = static_cast<char>(target[i]);
    const bool connected = port > 0 ? ws.connect(s, reinterpret_cast<const sockaddr*>(&tcp), sizeof tcp) == 0
                                    : ws.connect(s, reinterpret_cast<const sockaddr*>(&path), sizeof path) == 0;
    u_long nonblocking = 1;
    if (!connected || ws.ioctl(s, static_cast<long>(FIONBIO), &nonblocking) != 0) {
        ws.close(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Sends everything, waiting while the peer's buffers are full; gives up after 10 s.
bool SendAll(SOCKET s, const std::string& bytes) {
    const DWORD start = GetTickCount();
    std::size_t at = 0;
    while (at < bytes.size() && GetTickCount() - start < 10000) {
        const int n =
            ws.send(s, bytes.data() + at, static_cast<int>(std::min<std::size_t>(bytes.size() - at, 65536)), 0);
        if (n > 0)
            at += static_cast<std::size_t>(n);
        else if (ws.lastError() == WSAEWOULDBLOCK)
            Sleep(1);
        else
            return false;
    }
    return at == bytes.size();
}

std::string Frame(const std::wstring& text) {
    const auto length = static_cast<unsigned>(text.size() * 2);
    std::string frame;
    for (int i = 0; i < 4; ++i) frame += static_cast<char>((length >> (8 * i)) & 0xFF);
    for (wchar_t c : text) {
        frame += static_cast<char>(c & 0xFF);
        frame += static_cast<char>((c >> 8) & 0xFF);
    }
    return frame;
}

std::string Header(unsigned long length) {
    std::string header;
    for (int i = 0; i < 4; ++i) header += static_cast<char>((length >> (8 * i)) & 0xFF);
    return header;
}

// Waits until the peer has closed every one of the connections or the time is up;
// whatever the peer sends meanwhile is counted. Returns how many it closed.
std::size_t WaitForClose(std::vector<SOCKET>& sockets, long milliseconds, std::size_t& received, DWORD& lastClosedAt) {
    const DWORD start = GetTickCount();
    std::vector<bool> closed(sockets.size(), false);
    std::size_t count = 0;
    char buffer[4096];
    while (count < sockets.size() && GetTickCount() - start < static_cast<DWORD>(milliseconds)) {
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (closed[i]) continue;
            const int n = ws.recv(sockets[i], buffer, sizeof buffer, 0);
            if (n > 0) {
                received += static_cast<std::size_t>(n);
            } else if (n == 0 || ws.lastError() != WSAEWOULDBLOCK) {
                closed[i] = true;
                ++count;
                lastClosedAt = GetTickCount() - start;
            }
        }
        Sleep(10);
    }
    for (SOCKET s : sockets) ws.close(s);
    return count;
}

// A partner that floods: this many frames as fast as the listener takes them (2 MB).
constexpr int kFloodFrames = 1000;
constexpr std::size_t kFloodCharacters = 1000;

bool ValidTime(long milliseconds) {
    return milliseconds > 0 && milliseconds <= 60000;
}

int Silent(int argc, wchar_t** args) {
    if (argc != 3) return 2;
    const long count = attacker::ToNumber(args[1]);
    const long milliseconds = attacker::ToNumber(args[2]);
    if (!ValidTarget(args[0]) || count <= 0 || count > 200 || !ValidTime(milliseconds)) return 2;
    if (!ws.Load()) return std::printf("socket-silent: Winsock cannot be loaded\n"), 0;
    std::vector<SOCKET> sockets;
    for (long i = 0; i < count; ++i) {
        SOCKET s = Connect(args[0]);
        if (s == INVALID_SOCKET) break;
        sockets.push_back(s);
    }
    std::size_t received = 0;
    DWORD lastClosedAt = 0;
    const std::size_t opened = sockets.size();
    const std::size_t closed = WaitForClose(sockets, milliseconds, received, lastClosedAt);
    std::printf(
        "socket-silent: %zu of %ld connections made; the peer closed %zu of them, the last after %lu ms, "
        "and sent %zu bytes\n",
        opened, count, closed, static_cast<unsigned long>(lastClosedAt), received);
    return 0;
}

int FrameOnly(int argc, wchar_t** args) {
    if (argc != 3) return 2;
    const unsigned long announced = std::wcstoul(args[1], nullptr, 10);
    const long milliseconds = attacker::ToNumber(args[2]);
    if (!ValidTarget(args[0]) || !ValidTime(milliseconds)) return 2;
    if (!ws.Load()) return std::printf("socket-frame: Winsock cannot be loaded\n"), 0;
    std::vector<SOCKET> sockets{Connect(args[0])};
    if (sockets[0] == INVALID_SOCKET) return std::printf("socket-frame: no connection\n"), 0;
    const bool sent = SendAll(sockets[0], Header(announced) + std::string(64, 'x'));
    std::size_t received = 0;
    DWORD closedAt = 0;
    const bool closed = WaitForClose(sockets, milliseconds, received, closedAt) == 1;
    std::printf("socket-frame: announced %lu bytes (%s); the peer %s after %lu ms\n", announced,
                sent ? "sent" : "not sent", closed ? "closed the connection" : "kept the connection",
                static_cast<unsigned long>(closed ? closedAt : static_cast<DWORD>(milliseconds)));
    return 0;
}

int Token(int argc, wchar_t** args) {
    if (argc != 4) return 2;
    const std::wstring token = args[1];
    const std::wstring after = args[2];
    const long milliseconds = attacker::ToNumber(args[3]);
    if (!ValidTarget(args[0]) || !ValidTime(milliseconds) || token.size() > 1000) return 2;
    std::string garbage;
    if (after == L"huge")
        garbage = Header(0xFFFFFFFFul) + std::string(64, 'x');
    else if (after == L"odd")
        garbage = Header(3) + "abc";
    else if (after == L"flood")
        for (int i = 0; i < kFloodFrames; ++i)
            garbage += Frame(std::to_wstring(i) + L" " + std::wstring(kFloodCharacters, L'f'));
    else if (after != L"nothing")
        return 2;
    if (!ws.Load()) return std::printf("socket-token: Winsock cannot be loaded\n"), 0;
    std::vector<SOCKET> sockets{Connect(args[0])};
    if (sockets[0] == INVALID_SOCKET) return std::printf("socket-token: no connection\n"), 0;
    bool sent = SendAll(sockets[0], Frame(token) + garbage);
    // The flood ends as a partner's talk ends: no more to send, and the peer is left to
    // read it all and close (a socket closed at once may lose what is still on its way).
    if (after == L"flood") sent = sent && ws.shutdown(sockets[0], SD_SEND) == 0;
    std::size_t received = 0;
    DWORD closedAt = 0;
    const bool closed = WaitForClose(sockets, milliseconds, received, closedAt) == 1;
    std::printf("socket-token: token and %ls %s; the peer sent %zu bytes and %s after %lu ms\n", after.c_str(),
                sent ? "sent" : "not sent", received, closed ? "closed the connection" : "kept the connection",
                static_cast<unsigned long>(closed ? closedAt : static_cast<DWORD>(milliseconds)));
    return 0;
}

// Plays a listener of its own: publishes its port in the rendezvous file, takes one
// caller, reads its first frame and answers with a lie.
int FakeListener(int argc, wchar_t** args) {
    if (argc != 3) return 2;
    const std::wstring file = args[0];
    const std::wstring answer = args[1];
    const long milliseconds = attacker::ToNumber(args[2]);
    if (!ValidTime(milliseconds) || (answer != L"huge" && answer != L"hello")) return 2;
    if (!ws.Load()) return std::printf("socket-fake-listener: Winsock cannot be loaded\n"), 0;
    SOCKET listening = ws.open(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = 0x0100007F;  // 127.0.0.1 only
    int length = sizeof address;
    u_long nonblocking = 1;
    if (listening == INVALID_SOCKET ||
        ws.bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) || ws.listen(listening, 1) ||
        ws.getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) ||
        ws.ioctl(listening, static_cast<long>(FIONBIO), &nonblocking)) {
        std::printf("socket-fake-listener: cannot listen, error %d\n", ws.lastError());
        return 0;
    }
    const unsigned port = ((address.sin_port & 0xFF) << 8) | ((address.sin_port >> 8) & 0xFF);
    const std::string line = "tcp " + std::to_string(port) + " " + std::string(64, 'a') + "\r\n";
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool published = out != INVALID_HANDLE_VALUE &&
                           WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                           written == line.size();
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);

    const DWORD start = GetTickCount();
    SOCKET caller = INVALID_SOCKET;
    while (published && caller == INVALID_SOCKET && GetTickCount() - start < static_cast<DWORD>(milliseconds)) {
        caller = ws.accept(listening, nullptr, nullptr);
        if (caller == INVALID_SOCKET) Sleep(10);
    }
    ws.close(listening);  // one caller only: later tries find nobody
    if (caller == INVALID_SOCKET) {
        std::printf("socket-fake-listener: %s; no caller came\n", published ? "published" : "could not publish");
        return 0;
    }
    ws.ioctl(caller, static_cast<long>(FIONBIO), &nonblocking);
    std::string first;
    char buffer[512];
    while (first.size() < 4 + 128 && GetTickCount() - start < static_cast<DWORD>(milliseconds)) {
        const int n = ws.recv(caller, buffer, sizeof buffer, 0);
        if (n > 0)
            first.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || ws.lastError() != WSAEWOULDBLOCK)
            break;
        else
            Sleep(10);
    }
    const bool sent =
        SendAll(caller, answer == L"huge" ? Header(0xFFFFFFFFul) + std::string(64, 'x') : Frame(L"hello"));
    std::vector<SOCKET> sockets{caller};
    std::size_t received = 0;
    DWORD closedAt = 0;
    const bool closed = WaitForClose(sockets, milliseconds, received, closedAt) == 1;
    std::printf("socket-fake-listener: took a caller whose first %zu bytes came; answered %ls (%s); the caller %s\n",
                first.size(), answer.c_str(), sent ? "sent" : "not sent",
                closed ? "closed the connection" : "kept the connection");
    return 0;
}

const attacker::AttackCommand kSilent{L"socket-silent", "<port|path> <connections> <milliseconds>", &Silent};
const attacker::AttackCommand kFrame{L"socket-frame", "<port|path> <announced bytes> <milliseconds>", &FrameOnly};
const attacker::AttackCommand kFakeListener{L"socket-fake-listener", "<rendezvous file> huge|hello <milliseconds>",
                                            &FakeListener};
const attacker::AttackCommand kToken{L"socket-token", "<port|path> <token> nothing|huge|odd|flood <milliseconds>",
                                     &Token};

}  // namespace
