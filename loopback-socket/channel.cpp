#include "channel.h"

#include <ws2tcpip.h>
#include <afunix.h>
#include <iphlpapi.h>
#include <sddl.h>

#include <vector>

#include "common/text.h"

namespace loopback_socket {

namespace {

constexpr int kBacklog = SOMAXCONN;
// With kReadsPerEvent at 16, one turn takes at most 16 * 4096 = 65536 bytes off the socket, unless
// Receive is told to read to the end.
constexpr int kReadChunk = 4096;
// Reads per FD_READ: a partner that floods gets another turn with the next message,
// after the window's other messages.
constexpr int kReadsPerEvent = 16;

std::wstring CallFailed(const wchar_t* call, int error) {
    return std::wstring(call) + L" failed with error " + std::to_wstring(error);
}

// GetEnvironmentVariableW and GetTempPathW return 0 on failure and the size needed when the buffer
// is too small, so a length of MAX_PATH or more means that the buffer holds no usable path. The
// result is empty if neither gives one. The folder is only named here; the callers create it.
std::wstring Folder() {
    wchar_t buffer[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        length = GetTempPathW(MAX_PATH, buffer);
        if (length == 0 || length >= MAX_PATH) return {};
    }
    std::wstring folder(buffer, length);
    if (folder.back() != L'\\') folder += L'\\';
    return folder + L"ipc-suite";
}

bool MakeNonblockingAndSelect(SOCKET s, HWND window, UINT message, std::wstring& failure) {
    // WSAAsyncSelect makes the socket nonblocking too.
    if (WSAAsyncSelect(s, window, message, kSocketEvents) != 0) {
        failure = CallFailed(L"WSAAsyncSelect", WSAGetLastError());
        return false;
    }
    return true;
}

std::optional<Listening> ListenOnUnixSocket(HWND window, UINT message, std::wstring& failure) {
    UniqueSocket s(socket(AF_UNIX, SOCK_STREAM, 0));
    if (!s) {
        failure = CallFailed(L"socket(AF_UNIX)", WSAGetLastError());
        return std::nullopt;
    }
    const std::wstring folder = Folder();
    // The result is not checked because the folder usually exists already; if it is really
    // missing, bind fails below and reports it.
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\loopback-socket.sock";
    const std::string ansiPath = common::ToAnsi(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A size equal to the array's is refused too, since the terminating NUL needs the last byte.
    // The copy below adds none; it comes from the zeroed address.
    if (ansiPath.size() >= sizeof address.sun_path) {
        failure = L"the socket's path is too long for AF_UNIX";
        return std::nullopt;
    }
    ansiPath.copy(address.sun_path, ansiPath.size());
    // A socket file of an earlier listener that ended without cleaning up.
    DeleteFileW(path.c_str());
    if (bind(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        failure = CallFailed(L"bind(AF_UNIX)", WSAGetLastError());
        return std::nullopt;
    }
    if (listen(s.get(), kBacklog) != 0) {
        failure = CallFailed(L"listen(AF_UNIX)", WSAGetLastError());
        return std::nullopt;
    }
    if (!MakeNonblockingAndSelect(s.get(), window, message, failure)) return std::nullopt;
    Listening listening;
    listening.socket = std::move(s);
    listening.where.transport = Rendezvous::Transport::kUnix;
    listening.where.path = ansiPath;
    return listening;
}

std::optional<Listening> ListenOnTcpLoopback(HWND window, UINT message, std::wstring& failure) {
    UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s) {
        failure = CallFailed(L"socket(AF_INET)", WSAGetLastError());
        return std::nullopt;
    }
    // No other program may bind the same port beside ours.
    BOOL exclusive = TRUE;
    if (setsockopt(s.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0) {
        failure = CallFailed(L"setsockopt(SO_EXCLUSIVEADDRUSE)", WSAGetLastError());
        return std::nullopt;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
    address.sin_port = 0;                              // the system picks a free port
    if (bind(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        failure = CallFailed(L"bind", WSAGetLastError());
        return std::nullopt;
    }
    if (listen(s.get(), kBacklog) != 0) {
        failure = CallFailed(L"listen", WSAGetLastError());
        return std::nullopt;
    }
    int length = sizeof address;
    // Port 0 was bound, so the number the system chose is known only from here on. It comes in
    // network byte order: 50000 is stored as C3 50, which a little-endian machine would read as
    // 20675 without ntohs.
    if (getsockname(s.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        failure = CallFailed(L"getsockname", WSAGetLastError());
        return std::nullopt;
    }
    if (!MakeNonblockingAndSelect(s.get(), window, message, failure)) return std::nullopt;
    Listening listening;
    listening.socket = std::move(s);
    listening.where.port = ntohs(address.sin_port);
    return listening;
}

// The SID of the user running this program, as text; empty if the system does not say.
std::wstring CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    common::UniqueHandle ownedToken(token);
    DWORD size = 0;
    // This call is meant to fail: without a buffer it only reports the size that the second call
    // needs.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    wchar_t* text = nullptr;
    // The SID that TOKEN_USER points to lies in the same buffer, so the buffer must live until the
    // conversion is done. The text is allocated by the system; the return copies it into a
    // std::wstring before ownedText frees it.
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
    common::UniqueLocal ownedText(text);
    return text;
}

// Asks for one byte more than allowed, so that a file over the limit comes back longer than
// maxBytes instead of passing for a complete one. A missing, unreadable or empty file gives an
// empty string. Sharing for deletion lets WithdrawRendezvous remove the file while a reader has it
// open.
std::string ReadSmallFile(const std::wstring& path, std::size_t maxBytes) {
    common::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    std::string bytes(maxBytes + 1, '\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) return {};
    bytes.resize(read);
    return bytes;
}

}  // namespace

std::optional<Listening> Listen(HWND window, UINT message, std::wstring& failure) {
    // Windows 10 from version 1803 on has AF_UNIX stream sockets: a path in the user's
    // folder, and the system names the peer's process. Elsewhere, TCP on loopback.
    std::wstring unixFailure;
    // The first reason is kept in a string of its own, so that failure is not filled when TCP then
    // succeeds; if both fail, the caller gets both reasons.
    if (auto listening = ListenOnUnixSocket(window, message, unixFailure)) return listening;
    if (auto listening = ListenOnTcpLoopback(window, message, failure)) return listening;
    failure = unixFailure + L"; " + failure;
    return std::nullopt;
}

UniqueSocket StartConnect(const Rendezvous& where, HWND window, UINT message, std::wstring& failure) {
    const bool unixSocket = where.transport == Rendezvous::Transport::kUnix;
    UniqueSocket s(unixSocket ? socket(AF_UNIX, SOCK_STREAM, 0) : socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s) {
        failure = CallFailed(L"socket", WSAGetLastError());
        return {};
    }
    // Selecting before connect makes the attempt nonblocking, so the window's thread does not wait
    // for it, and the outcome comes as a message.
    if (!MakeNonblockingAndSelect(s.get(), window, message, failure)) return {};
    int result = 0;
    if (unixSocket) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        where.path.copy(address.sun_path, sizeof address.sun_path - 1);
        result = connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(where.port);
        result = connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    // WSAEWOULDBLOCK is the usual answer of a nonblocking connect. The socket returned may
    // therefore still be connecting, and FD_CONNECT brings success or failure later.
    if (result != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
        failure = CallFailed(L"connect", WSAGetLastError());
        return {};
    }
    return s;
}

std::wstring Describe(const Rendezvous& where) {
    if (where.transport == Rendezvous::Transport::kUnix) return L"AF_UNIX " + common::FromAnsi(where.path);
    return L"TCP 127.0.0.1:" + std::to_wstring(where.port);
}

// The new frame goes behind whatever is still unsent, so frames leave in the order of the calls.
// True means sent or waiting in outgoing_, not received by the partner; false means that the
// connection has failed.
bool Connection::Send(std::wstring_view text) {
    outgoing_ += EncodeFrame(text);
    return Flush();
}

bool Connection::Flush() {
    while (!outgoing_.empty()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(outgoing_.size(), 65536));
        const int sent = send(socket_.get(), outgoing_.data(), chunk, 0);
        if (sent == SOCKET_ERROR) {
            // The socket's buffer is full: FD_WRITE tells when to go on.
            return WSAGetLastError() == WSAEWOULDBLOCK;
        }
        // send may accept only a part: of 100 bytes with 60 taken, the last 40 stay at the front
        // for the next round or the next FD_WRITE. Erasing more would break the frame for the
        // partner.
        outgoing_.erase(0, static_cast<std::size_t>(sent));
    }
    return true;
}

// kOpen means that the socket is drained for now, kMore that the reads of this turn are used up
// and more may be waiting. kClosed covers both an orderly end and a failed connection. Frames
// completed before a close or a refusal are already in frames, so the caller has them whatever the
// result. refusal is written only with kRefused.
Connection::ReadResult Connection::Receive(std::vector<std::wstring>& frames, FrameReader::Status& refusal,
                                           bool toTheEnd) {
    char chunk[kReadChunk];
    for (int i = 0; toTheEnd || i < kReadsPerEvent; ++i) {
        const int received = recv(socket_.get(), chunk, sizeof chunk, 0);
        if (received == 0) return ReadResult::kClosed;
        if (received == SOCKET_ERROR)
            return WSAGetLastError() == WSAEWOULDBLOCK ? ReadResult::kOpen : ReadResult::kClosed;
        reader_.Append(chunk, static_cast<std::size_t>(received));
        std::wstring text;
        // One read can hold several frames or just a piece of one, so the reader is emptied before
        // the next recv; an unfinished rest stays in reader_.
        for (;;) {
            const FrameReader::Status status = reader_.Next(text);
            if (status == FrameReader::Status::kNeedMore) break;
            if (status != FrameReader::Status::kFrame) {
                refusal = status;
                return ReadResult::kRefused;
            }
            frames.push_back(std::move(text));
        }
    }
    return ReadResult::kMore;
}

DWORD PeerProcessId(SOCKET connected) {
    sockaddr_storage local{}, peer{};
    int localLength = sizeof local, peerLength = sizeof peer;
    if (getsockname(connected, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) return 0;
    // The socket's own family decides the way: AF_UNIX names the peer directly, while for TCP it
    // has to be looked up in the system's table. On either way 0 means that the process is not
    // known.
    if (local.ss_family == AF_UNIX) {
        ULONG processId = 0;
        DWORD returned = 0;
        if (WSAIoctl(connected, SIO_AF_UNIX_GETPEERPID, nullptr, 0, &processId, sizeof processId, &returned, nullptr,
                     nullptr) != 0)
            return 0;
        return processId;
    }
    if (local.ss_family != AF_INET || getpeername(connected, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return 0;
    const auto& ours = reinterpret_cast<const sockaddr_in&>(local);
    const auto& theirs = reinterpret_cast<const sockaddr_in&>(peer);

    // The table of every TCP connection with its owner: the peer's end is the row whose
    // local end is its address and whose remote end is ours.
    std::vector<unsigned char> table;
    ULONG size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    // A table that is too small makes the call store the size needed in size. If 10000 bytes are
    // needed, the first try with 4096 fails and the second offers 14096. The table can grow
    // between two calls, hence the repetition, and four tries keep it from going on without end.
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        table.resize(size + 4096);  // room for connections made meanwhile
        size = static_cast<ULONG>(table.size());
        result = GetExtendedTcpTable(table.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    }
    if (result != NO_ERROR) return 0;
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = rows->table[i];
        // A loopback connection has two rows, one for each end. With us on port 50000 and the peer
        // on 50001, the row wanted has local 50001 and remote 50000; the mirrored row would name
        // our own process. Ports and addresses are in network byte order on both sides, and only
        // the low 16 bits of the table's ports count.
        if (row.dwLocalAddr == theirs.sin_addr.s_addr && static_cast<u_short>(row.dwLocalPort) == theirs.sin_port &&
            row.dwRemoteAddr == ours.sin_addr.s_addr && static_cast<u_short>(row.dwRemotePort) == ours.sin_port)
            return row.dwOwningPid;
    }
    return 0;
}

std::wstring ProcessImageName(DWORD processId) {
    common::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) return {};
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &length)) return {};
    const std::wstring full(path, length);
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // kept.
    return full.substr(full.find_last_of(L"\\/") + 1);
}

std::wstring DescribePeer(SOCKET connected) {
    const DWORD processId = PeerProcessId(connected);
    if (processId == 0) return L"a process the system does not name";
    const std::wstring image = ProcessImageName(processId);
    return L"process " + std::to_wstring(processId) + L" (" + (image.empty() ? L"image unknown" : image) + L")";
}

std::wstring RendezvousPath() {
    return Folder() + L"\\loopback-socket.txt";
}

// Writes the line to a temporary file and then renames it over the published one, so that a reader
// does not meet a half-written line. On failure after the temporary file was made, it is deleted
// again.
bool PublishRendezvous(const Rendezvous& where, std::wstring& failure) {
    const std::wstring folder = Folder();
    if (folder.empty()) {
        failure = L"no folder of the user's was found";
        return false;
    }
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        failure = CallFailed(L"CreateDirectory", static_cast<int>(GetLastError()));
        return false;
    }
    // Only this user may open the file: the token in it is the key to the listener.
    const std::wstring sid = CurrentUserSid();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // D:P is an access list that inherits nothing from the folder, and its single entry grants
    // full access to the user's SID. Without the P, entries of the folder could let others in.
    if (sid.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW((L"D:P(A;;FA;;;" + sid + L")").c_str(),
                                                                             SDDL_REVISION_1, &descriptor, nullptr)) {
        failure = CallFailed(L"ConvertStringSecurityDescriptorToSecurityDescriptor", static_cast<int>(GetLastError()));
        return false;
    }
    common::UniqueLocal ownedDescriptor(descriptor);
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};

    const std::wstring path = RendezvousPath();
    const std::wstring temporary = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    const std::string line = FormatRendezvous(where);
    {
        // The file is opened without sharing, so this scope must close it before the move. For the
        // same reason the failure path resets the handle before deleting, after the error code has
        // been read.
        common::UniqueFile file(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, &security, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            failure = CallFailed(L"CreateFile", static_cast<int>(GetLastError()));
            return false;
        }
        DWORD written = 0;
        if (!WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
            written != line.size() || !FlushFileBuffers(file.get())) {
            failure = CallFailed(L"WriteFile", static_cast<int>(GetLastError()));
            file.reset();
            DeleteFileW(temporary.c_str());
            return false;
        }
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failure = CallFailed(L"MoveFileEx", static_cast<int>(GetLastError()));
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<Rendezvous> ReadRendezvous() {
    return ParseRendezvous(ReadSmallFile(RendezvousPath(), kMaxRendezvousBytes));
}

void WithdrawRendezvous(const Rendezvous& where) {
    const auto published = ReadRendezvous();
    // A later listener may have replaced the file with its own rendezvous. Comparing tokens leaves
    // that one in place and deletes only what was published for where.
    if (published && SameToken(published->token, where.token)) DeleteFileW(RendezvousPath().c_str());
    // Closing an AF_UNIX socket does not remove the file that bind created, so it is deleted by
    // name.
    if (where.transport == Rendezvous::Transport::kUnix) DeleteFileW(common::FromAnsi(where.path).c_str());
}

}  // namespace loopback_socket
