// DDE between the main windows of two programs: a source on the platform's DDEML that
// answers one service and topic and hands each execute command to a handler, and a
// manual outgoing link that sends execute commands and waits for their acknowledgement
// while the program keeps handling its messages (incoming commands included).
#pragma once

#include <windows.h>
// DDEML uses the types of windows.h, so it comes second.
#include <dde.h>
#include <ddeml.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/handles.h"

namespace dde {

struct UnhookRelease {
    void operator()(HHOOK hook) const { UnhookWindowsHookEx(hook); }
};

// How an execute command over an outgoing link ended.
enum class ExecuteResult {
    kAccepted,    // positive acknowledgement
    kRefused,     // negative acknowledgement
    kTimedOut,    // no acknowledgement in time; the command was abandoned
    kLinkClosed,  // the partner ended the conversation before acknowledging
    kNoLink,      // no link is open
    kFailed,      // DDEML would not start the transaction
};

// A DDEML string handle, freed when it goes.
class StringHandle {
public:
    StringHandle(DWORD instance, std::wstring_view text);
    ~StringHandle();
    StringHandle(const StringHandle&) = delete;
    StringHandle& operator=(const StringHandle&) = delete;
    HSZ get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    DWORD instance_;
    HSZ handle_;
};

// Why a source could not start: the step that failed, with its error code.
struct StartResult {
    enum class Step {
        kNone,           // it started
        kWindowClass,    // RegisterClass: a system error code
        kWindow,         // CreateWindowEx: a system error code
        kInitialize,     // DdeInitialize: a DDEML error (DMLERR_...)
        kStringHandles,  // DdeCreateStringHandle: a DDEML error
        kNameService,    // DdeNameService: a DDEML error
        kSecondSource,   // a source runs already: one per program
    };
    Step step = Step::kNone;
    DWORD error = 0;
    explicit operator bool() const { return step == Step::kNone; }
};

// The program's DDE source: one per program, as DDEML calls back without a context of
// its own. Commands travel as text in the system ANSI code page.
// A command is handled outside DDEML's callback: the callback blocks the transaction
// (CBR_BLOCK), the handler runs from the message loop and DDEML is then asked for the
// transaction again, which gets the answer. Why: the handler waits for the answer's
// acknowledgement while handling messages, and Wine's DDEML frees a conversation whose
// partner ends meanwhile under the callback that still uses it (the program crashed).
// The message loop is reached by a message posted to a hidden window of the source; a
// zero-length timer would do too, but a timer waits at least 10 ms.
class Source {
public:
    // Whether the sender of the command being handled still waits for its
    // acknowledgement: false once it has ended the conversation.
    using Awaited = std::function<bool()>;
    // Returns true to accept the command (positive acknowledgement).
    using ExecuteHandler = std::function<bool(const std::wstring& command, const Awaited& awaited)>;

    Source() = default;
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Starts DDEML and answers conversations for service|topic; says which step failed.
    // From then on no window of this thread keeps a data block posted to it (the
    // program asks nobody for data, so every WM_DDE_DATA is freed unread).
    StartResult Start(std::wstring_view service, std::wstring_view topic, ExecuteHandler onExecute);

private:
    friend HDDEDATA CALLBACK Callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR);
    friend LRESULT CALLBACK SourceWindowProc(HWND, UINT, WPARAM, LPARAM);
    HDDEDATA OnCallback(UINT type, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data);
    HDDEDATA OnExecute(HCONV conversation, HDDEDATA data);
    void ScheduleCommands();
    void RunNextCommand();

    // Commands in the order they came; a conversation's commands run one after another.
    struct Command {
        unsigned id;
        HCONV conversation;
        std::wstring text;
        bool started = false;
        bool done = false;
        bool accepted = false;
        bool abandoned = false;  // the sender ended the conversation while it ran
    };
    bool Awaits(unsigned id) const;
    std::deque<Command> commands_;
    unsigned lastId_ = 0;

    DWORD instance_ = 0;
    common::UniqueWindow window_;  // where the commands are scheduled
    std::unique_ptr<StringHandle> service_;
    std::unique_ptr<StringHandle> topic_;
    ExecuteHandler onExecute_;
    common::Owner<HHOOK, UnhookRelease> dataGuard_;  // frees the data posted to our windows
};

// How opening an outgoing link ended.
enum class OpenResult {
    kOpened,
    kNoAnswer,        // every window was asked and none serves the service and topic
    kNoAnswerInTime,  // none served it, and some windows did not answer in time
    kNoAtoms,         // the names could not be made global atoms: no window was asked
    kFailed,          // the link's own window could not be made: no window was asked
};

// One manual outgoing link (a form's picDDE): closed, then opened for every exchange.
// It speaks the DDE messages itself instead of DDEML's DdeConnect. Why: DdeConnect
// asks every top-level window in turn and waits for each; under Wine a program that
// waits in a synchronous DdeClientTransaction answers no window messages, so every
// connect on the desktop waited for it, the server's link back to the client too,
// while that very program waited for the server. This link asks all windows at once,
// takes the first that serves the name and waits for none of the others.
class Link {
public:
    // How long opening a link waits for windows that have not answered yet.
    static constexpr DWORD kOpenTimeout = 2000;  // milliseconds

    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Ends the conversation, if any. A command still waiting on it keeps it until done.
    void Close();
    // Starts a conversation with service|topic; handles messages while it waits.
    OpenResult Open(std::wstring_view service, std::wstring_view topic);
    // The system error code of the last Open that ended kNoAtoms or kFailed.
    DWORD OpenError() const { return openError_; }
    // Sends the command and handles messages until it is acknowledged or the time is up.
    ExecuteResult Execute(std::wstring_view command, DWORD timeoutMilliseconds);

private:
    class Conversation;
    std::shared_ptr<Conversation> conversation_;
    std::wstring service_, topic_;  // of the last Open, to ask again
    DWORD openError_ = 0;
};

}  // namespace dde
