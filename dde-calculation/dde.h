// DDE between the main windows of two programs, on the platform's DDEML: a source that
// answers one service and topic and hands each execute command to a handler, and a
// manual outgoing link that sends execute commands and waits for their acknowledgement
// while the program keeps handling its messages (incoming commands included).
#pragma once

#include <windows.h>

#include <ddeml.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dde {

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

// The program's DDE instance and its source: one per program, as the callback has no
// context of its own. Commands travel as text in the system ANSI code page.
class Source {
public:
    // Returns true to accept the command (positive acknowledgement).
    using ExecuteHandler = std::function<bool(const std::wstring& command)>;

    Source() = default;
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Starts DDEML and answers conversations for service|topic; false if DDEML refused.
    bool Start(std::wstring_view service, std::wstring_view topic, ExecuteHandler onExecute);
    DWORD Instance() const { return instance_; }

private:
    friend class Link;
    struct Wait {
        HCONV conversation;
        DWORD transaction;
        bool done = false;
        ExecuteResult result = ExecuteResult::kTimedOut;
    };

    static HDDEDATA CALLBACK Callback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                                      HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);
    HDDEDATA OnCallback(UINT type, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data);
    void Finish(HCONV conversation, DWORD transaction, ExecuteResult result);
    void FinishAll(HCONV conversation, ExecuteResult result);

    DWORD instance_ = 0;
    std::unique_ptr<StringHandle> service_;
    std::unique_ptr<StringHandle> topic_;
    ExecuteHandler onExecute_;
    std::vector<Wait*> waits_;  // the commands being waited for, innermost last
};

// One manual outgoing link (a form's picDDE): closed, then opened for every exchange.
class Link {
public:
    explicit Link(Source& source) : source_(source) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Ends the conversation, if any. A command still waiting on it keeps it until done.
    void Close();
    // Starts a conversation with service|topic; false when no program answers.
    bool Open(std::wstring_view service, std::wstring_view topic);
    bool IsOpen() const { return conversation_ != nullptr; }
    // Sends the command and handles messages until it is acknowledged or the time is up.
    ExecuteResult Execute(std::wstring_view command, DWORD timeoutMilliseconds);

private:
    struct Conversation;
    Source& source_;
    std::shared_ptr<Conversation> conversation_;
};

}  // namespace dde
