// The pipe itself: its instances and their security, the identity of the process at the
// other end, and PipeEnd, one connection whose reads and writes are overlapped so that
// the window that owns it never waits on the pipe.
#pragma once

#include <windows.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/handles.h"
#include "common/wait.h"
#include "message.h"

namespace named_pipe {

// The name of the pipe of this program's logon session.
std::wstring SessionPipeName();

// The SID of the user this program runs as, in its text form; empty if it cannot be read.
std::wstring CurrentUserSid();

// A security descriptor that admits the current user only, for CreateNamedPipeW.
class OwnerOnlySecurity {
public:
    OwnerOnlySecurity();
    bool Ok() const { return static_cast<bool>(descriptor_); }
    SECURITY_ATTRIBUTES* Attributes() { return Ok() ? &attributes_ : nullptr; }

private:
    common::UniqueLocal descriptor_;
    SECURITY_ATTRIBUTES attributes_{};
};

// The flags every instance is made with: message mode both ways, overlapped, local
// clients only. The first instance adds FILE_FLAG_FIRST_PIPE_INSTANCE, so that a name
// someone else already holds fails (ERROR_ACCESS_DENIED) instead of joining theirs.
constexpr DWORD kOpenMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
constexpr DWORD kPipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
constexpr DWORD kMaxInstances = 8;

// A new instance of the pipe; an invalid handle with the last error set if it failed.
common::UniqueFile CreateInstance(const std::wstring& name, bool first, OwnerOnlySecurity& security);
// The client's end, opened for overlapped message reads; the server may identify the
// client but never act as it. Invalid, with the last error, if it failed.
common::UniqueFile OpenClientEnd(const std::wstring& name);

// A process at the other end of a pipe: its id, and its program's file name where the
// process could be asked (empty otherwise).
struct Peer {
    DWORD processId = 0;
    std::wstring program;
    std::wstring Text() const { return ProcessText(processId, program); }
};
// The client's process (asked on the server's end) or the server's (on the client's).
std::optional<Peer> ClientOf(HANDLE serverEnd);
std::optional<Peer> ServerOf(HANDLE clientEnd);

// What PipeEnd::Poll found.
struct PipeEvent {
    enum Kind { kConnected, kMessage, kRefused, kClosed } kind;
    std::wstring text;  // the message, what was refused, or why the end closed
};

// One end of a connection. The window starts each read, write and connect overlapped;
// when one finishes, the system sets its event, a wait of the thread pool posts wakeMessage
// to the window (at most one on its way per end), and the window calls Poll, which
// finishes whatever is done, on the window's own thread, without waiting. Stays at one
// address (the system holds its OVERLAPPEDs).
class PipeEnd {
public:
    PipeEnd(HWND window, UINT wakeMessage);
    ~PipeEnd();
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;

    bool Ready() const { return read_.wait.Active() && write_.wait.Active(); }  // its events and waits exist
    bool Open() const { return static_cast<bool>(pipe_); }
    bool Connected() const { return connected_; }
    HANDLE Handle() const { return pipe_.get(); }

    // Server: waits for a client on this instance. False (last error set) if it cannot.
    bool Listen(common::UniqueFile instance);
    // Client: the end is connected already, to the server it has checked; reads start.
    void Adopt(common::UniqueFile clientEnd, const Peer& server);
    // The process at the other end, as the pipe told it when the connection came: a
    // server's end asks for its client before it reads a byte, so that a client that
    // sends and leaves at once is still known. Nothing when the pipe did not tell; then
    // nothing is read, and the owner drops the connection.
    const std::optional<Peer>& Partner() const { return partner_; }
    // Queues the text; false, nothing queued, when the partner has left so many unread
    // that more would only pile up.
    bool Send(std::wstring_view text);
    // Finishes what is done; never waits.
    std::vector<PipeEvent> Poll();
    // Server: drops the client and waits for the next on the same instance.
    bool Relisten();
    // Cancels what is under way and closes the end.
    void Close();

    static constexpr std::size_t kMaxQueued = 32;  // messages written, not yet taken
    // Messages taken per wake-up before the window takes its other messages. Each becomes a
    // line of the window's list; 64 of them took over 5 s while every core was shared, and
    // 8 leave the user room there too.
    static constexpr int kMessagesPerPoll = 8;

private:
    struct Operation {
        OVERLAPPED overlapped{};
        common::UniqueHandle event;
        common::PoolWait wait;
        bool pending = false;
    };
    bool Prepare(Operation& op);
    void StartRead(std::vector<PipeEvent>& events);
    void StartWrite(std::vector<PipeEvent>& events);
    void Cancel(Operation& op);
    void Lost(std::vector<PipeEvent>& events, const std::wstring& why);
    // A read that failed with the error: the end is lost, a partner that left told as such.
    void LostRead(std::vector<PipeEvent>& events, DWORD error);

    // Before the operations: their waits post through it until they go.
    common::WakeMessage wake_;
    common::UniqueFile pipe_;
    bool connected_ = false;
    std::optional<Peer> partner_;
    bool reading_ = false;  // the connection has been announced and reads run
    Operation read_;
    Operation write_;
    std::vector<char> readBuffer_;
    std::size_t messageBytes_ = 0;         // of the message being read, across ERROR_MORE_DATA parts
    std::deque<std::vector<char>> queue_;  // front() is being written while write_ is pending
};

// A Windows error as a short text ("error 5: Access is denied.").
std::wstring ErrorText(DWORD error);

}  // namespace named_pipe
