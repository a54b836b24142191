// The two records a copy writes into another copy's memory, and the rule by which
// the receiver decides that an address really is a block a sender handed over.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "identity.h"

namespace guid_messenger {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kIdentityRecordSize = 16;
constexpr std::size_t kSenderFieldSize = 4;
// The longest message txtMessage takes; a text notice announcing more is not ours.
constexpr std::int32_t kMaxMessageUnits = 32767;
constexpr std::int32_t kMaxTextBytes = kMaxMessageUnits * 2;

Bytes IdentityRecord(const Identity& identity);
Identity ReadIdentityRecord(const Bytes& record);  // the first 16 bytes

// The text as UTF-16 little-endian code units, then the sender's handle (4 bytes LE).
Bytes TextRecord(std::wstring_view text, std::int32_t sender);

// A text length the receiver accepts: even, above 0 and within kMaxTextBytes.
bool IsSaneTextLength(std::int32_t length);

struct TextArrival {
    std::int32_t sender = 0;
    std::wstring text;
};
// The record of a text of textBytes bytes (record.size() must be textBytes + 4).
TextArrival ReadTextRecord(const Bytes& record, std::size_t textBytes);

// What VirtualQuery tells about one region of memory.
struct Region {
    std::uintptr_t base = 0;
    std::uintptr_t allocationBase = 0;
    std::size_t size = 0;
    DWORD state = MEM_FREE;
    DWORD protect = 0;
    DWORD type = 0;
};
Region ToRegion(const MEMORY_BASIC_INFORMATION& info);
bool SameRegion(const Region& a, const Region& b);

// True when address is what a sender's VirtualAllocEx of recordSize bytes gives: the
// base of an allocation that is one committed, read/write, private region of exactly
// the pages the record needs. `at` describes the region at address, `next` the one
// right after it (free, or another allocation's).
bool IsDeliveredBlock(std::uintptr_t address, std::size_t recordSize, const Region& at, const Region& next,
                      std::size_t pageSize);

// The block's address a notice carries in lParam. A 32-bit sender's address of 2 GB or
// more reaches a 64-bit receiver sign-extended (lParam is signed); no block of a user's
// process lies where the upper half of an address is all ones, so such a value is read as
// the 32-bit address it was.
std::uintptr_t BlockAddress(LPARAM lParam);

// Whether a block at that address can be named to the receiver in lParam: a 32-bit
// receiver gets only its low 32 bits, so a 64-bit sender must not name one at 4 GB or
// more there (it would arrive as another address).
bool ReceiverCanReach(std::uintptr_t block, bool receiverIs32Bit);

// A sender posts its notice right after it has written the block, so a block that was
// already in our memory this long before the notice was posted was not handed over
// with it: it is our own.
constexpr DWORD kHandOverMs = 2000;
bool PredatesNotice(DWORD firstSeen, DWORD postedAt);  // tick counts, wrapping

}  // namespace guid_messenger
