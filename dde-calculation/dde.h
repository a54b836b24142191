// DDE between the main windows of two programs, on the platform's DDEML: a source that
// answers one service and topic and hands each execute command to a handler, and a
// manual outgoing link that sends execute commands and waits for their acknowledgement
// while the program keeps handling its messages (incoming commands included).
#pragma once

#include <windows.h>
// DDEML uses the types of windows.h, so it comes second.
#include <ddeml.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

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

// The program's DDE source: one per program, as DDEML calls back without a context of
// its own. Commands travel as text in the system ANSI code page.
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

private:
    friend HDDEDATA CALLBACK Callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR);
    HDDEDATA OnCallback(UINT type, HSZ hsz1, HSZ hsz2, HDDEDATA data);

    DWORD instance_ = 0;
    std::unique_ptr<StringHandle> service_;
    std::unique_ptr<StringHandle> topic_;
    ExecuteHandler onExecute_;
};

// One manual outgoing link (a form's picDDE): closed, then opened for every exchange.
// Each conversation has a DDEML client instance of its own, which it ends with it.
// Why: once a connect to a service and topic has failed, or a partner on it has ended,
// Wine's DDEML refuses every later connect to that service and topic from the same
// instance, even when a program answers it again. A fresh instance per conversation
// lets the client reach a restarted server, and the server a restarted client.
class Link {
public:
    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Ends the conversation, if any. A command still waiting on it keeps it until done.
    void Close();
    // Starts a conversation with service|topic; false when no program answers.
    bool Open(std::wstring_view service, std::wstring_view topic);
    // Sends the command and handles messages until it is acknowledged or the time is up.
    ExecuteResult Execute(std::wstring_view command, DWORD timeoutMilliseconds);

private:
    class Conversation;
    std::shared_ptr<Conversation> conversation_;
};

}  // namespace dde
