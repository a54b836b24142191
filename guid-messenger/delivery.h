// Moving records between copies: the sender writes a record into a block it allocates
// inside the receiving process and posts a notice with the block's address; the
// receiver copies the record out and releases the block. Also how copies find
// each other's message windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "common/forms.h"
#include "records.h"

namespace guid_messenger {

// Access that is enough to allocate, write and (on failure) release a block.
constexpr DWORD kDeliveryAccess = PROCESS_VM_OPERATION | PROCESS_VM_WRITE;  // 40

// Writes the record into the process that owns the window and posts the notice with
// the block's address as lParam. True when the notice was posted; on any failure the
// block (if one was made) is released again and nothing is posted.
bool Deliver(HWND window, UINT notice, WPARAM wParam, const Bytes& record);

// The receiving side. Any process may post our notices, so an address is only read
// and released when it looks exactly like a sender's block and did not lie in our
// memory well before the notice was posted (our own heaps, stacks, bitmaps...).
class Receiver {
public:
    Receiver();  // everything allocated so far is ours: nobody knows us yet
    // Notes the allocations that appeared since the last survey; run it often.
    void Survey() noexcept;

    // The recordSize bytes at address, and the block released; nothing (and nothing
    // touched) when the address is not a delivered block of that size.
    std::optional<Bytes> TakeRecord(LPARAM address, std::size_t recordSize, DWORD postedAt);

private:
    void SurveyNow();

    // An allocation as a survey saw it: when it was first seen, and the protection it was
    // made with, which it keeps as long as it lives.
    struct Seen {
        DWORD tick;
        DWORD allocationProtect;
    };
    std::map<std::uintptr_t, Seen> firstSeen_;  // private allocation base -> what was seen
    std::size_t pageSize_ = 4096;
};

// When the receiver surveys: a while after this thread has taken a message from its
// queue, and never while it takes none. Our memory changes only while our one thread
// handles messages (its paints, lists, texts), so an idle copy has nothing new to note,
// and a timer that surveyed four times a second cost an idle copy 0.3 % of a core.
// One per thread: it watches the thread's messages through a hook.
class SurveyAfterActivity {
public:
    // The survey runs in the handler of the window's timer timerId, delay ms after the
    // first message taken since the last survey; that timer's own message is no activity.
    SurveyAfterActivity(HWND window, UINT timerId, UINT delayMs);
    ~SurveyAfterActivity();
    SurveyAfterActivity(const SurveyAfterActivity&) = delete;
    SurveyAfterActivity& operator=(const SurveyAfterActivity&) = delete;
    // The timer went off: it stays off until the next message taken.
    void Fired();

private:
    static LRESULT CALLBACK OnMessageTaken(int code, WPARAM removed, LPARAM message);
    void Taken(const MSG& message);

    HWND window_;
    UINT timerId_;
    UINT delayMs_;
    bool armed_ = false;
    HHOOK hook_ = nullptr;
};

// The message window: a hidden top-level window of our own class "Message", which other
// copies find by class and caption. What it does is put in front of it (mdlWndProc).
bool CreateMessageWindow(forms::MessageWindow& window);
// Every top-level window of class "Message" captioned "Korvel 54 Message Window",
// in the order the system returns them.
std::vector<HWND> FindPeers();
bool IsPeerWindow(HWND window);

}  // namespace guid_messenger
