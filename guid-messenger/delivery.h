// Moving records between copies: the sender writes a record into a block it allocates
// inside the receiving process and posts a notice with the block's address; the
// receiver copies the record out and releases the block. Also how copies find
// each other's message windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "records.h"

namespace guid_messenger {

// Access that is enough to allocate, write and (on failure) release a block.
constexpr DWORD kDeliveryAccess = PROCESS_VM_OPERATION | PROCESS_VM_WRITE;  // 40

// Writes the record into the process that owns the window and posts the notice with
// the block's address as lParam. True when the notice was posted; on any failure the
// block (if one was made) is released again and nothing is posted.
bool Deliver(HWND window, UINT notice, WPARAM wParam, const Bytes& record);

// The receiving side. Any process may post our notices, so an address is only read
// and released when it looks exactly like a sender's block and was not already part
// of this process when it started.
class Receiver {
public:
    Receiver();  // remembers the allocations this process has before anyone knows it

    // The recordSize bytes at address, and the block released; nothing (and nothing
    // touched) when the address is not a delivered block of that size.
    std::optional<Bytes> TakeRecord(LPARAM address, std::size_t recordSize) const;

private:
    std::vector<std::uintptr_t> ownAllocations_;  // sorted
    std::size_t pageSize_ = 4096;
};

// The message window: a hidden top-level window of our own class "Message".
HWND CreateMessageWindow();
// Every top-level window of class "Message" captioned "Korvel 54 Message Window",
// in the order the system returns them.
std::vector<HWND> FindPeers();
bool IsPeerWindow(HWND window);

}  // namespace guid_messenger
