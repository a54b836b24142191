// The loopback socket under the protocol: Winsock owners, the listening socket (AF_UNIX
// where the system has it, else TCP on 127.0.0.1 with a port the system chooses), one
// nonblocking connection with its frame reader and send queue, the rendezvous file in
// the user's own folder, and who the process at the other end is.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/handles.h"
#include "common/sockets.h"
#include "protocol.h"

namespace loopback_socket {

using common::UniqueSocket;
using common::WinsockSession;

// The events each socket reports to the form's window, as WSAAsyncSelect sends them.
constexpr long kSocketEvents = FD_ACCEPT | FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE;

struct Listening {
    UniqueSocket socket;
    Rendezvous where;  // without the token
};

// A nonblocking listening socket whose events go to the window as the message; the
// failing call's name and error in failure otherwise.
std::optional<Listening> Listen(HWND window, UINT message, std::wstring& failure);
// A nonblocking connect to where the rendezvous points, its events (FD_CONNECT first)
// sent to the window.
UniqueSocket StartConnect(const Rendezvous& where, HWND window, UINT message, std::wstring& failure);
// "TCP 127.0.0.1:49152" or "AF_UNIX C:\...\loopback-socket.sock".
std::wstring Describe(const Rendezvous& where);

// One connection of a form: what came in but makes no whole frame yet, and what could
// not be sent yet because the socket's buffer was full (WSAEWOULDBLOCK).
class Connection {
public:
    enum class ReadResult { kOpen, kMore, kClosed, kRefused };

    Connection(UniqueSocket socket, std::uint32_t firstFrameMaxBytes)
        : socket_(std::move(socket)), reader_(kMaxFrameBytes, firstFrameMaxBytes) {}
    SOCKET Socket() const { return socket_.get(); }
    const FrameReader& Reader() const { return reader_; }

    // Queues the frame and sends what the socket takes now; false if the connection failed.
    bool Send(std::wstring_view text);
    // FD_WRITE: the socket takes data again.
    bool Flush();
    // FD_READ: reads what is there, a bounded number of reads, and takes out every whole
    // frame; kMore: it stopped with more to read. FD_CLOSE: to the end, since no FD_READ
    // follows it. kRefused: the stream broke the framing (the reader says how); kClosed:
    // the partner closed or the connection failed.
    ReadResult Receive(std::vector<std::wstring>& frames, FrameReader::Status& refusal, bool toTheEnd = false);
    std::size_t Queued() const { return outgoing_.size(); }

private:
    UniqueSocket socket_;
    FrameReader reader_;
    std::string outgoing_;
};

// The process at the other end of a connection as the system tells it: the owner of
// the peer's TCP port on loopback (GetExtendedTcpTable), or the peer of an AF_UNIX socket
// (SIO_AF_UNIX_GETPEERPID). 0 if the system does not say.
DWORD PeerProcessId(SOCKET connected);
// The executable's file name of a process ("SocketCaller.exe"), or empty.
std::wstring ProcessImageName(DWORD processId);
// "process 48 (SocketCaller.exe)", or what the system did not tell.
std::wstring DescribePeer(SOCKET connected);

// %LOCALAPPDATA%\ipc-suite\loopback-socket.txt, the user's own folder.
std::wstring RendezvousPath();
// Writes the rendezvous for the caller: to a temporary file that only this user may
// read, then moved over the old one in one step, so a caller reads the old or the new
// line whole, never half of one. False with the failing call's error.
bool PublishRendezvous(const Rendezvous& where, std::wstring& failure);
// The published rendezvous, if there is a valid one.
std::optional<Rendezvous> ReadRendezvous();
// Removes the file if it still holds this rendezvous (a later listener's stays).
void WithdrawRendezvous(const Rendezvous& where);

}  // namespace loopback_socket
