/*
 * Packs identities and texts into the byte records that copies exchange, unpacks them, and holds
 * the arithmetic for judging a block by its memory regions, address and age. A text record is the
 * UTF-16 units, low byte first, then the sender's handle value. It carries no length, so the
 * reader must be given the byte count separately. No state is kept between calls.
 */
#include "records.h"

#include <algorithm>
#include <cstring>

namespace guid_messenger {

Bytes IdentityRecord(const Identity& identity) {
    return Bytes(identity.begin(), identity.end());
}

Identity ReadIdentityRecord(const Bytes& record) {
    Identity identity{};
    // A shorter record leaves the remaining bytes zero; a longer one is cut off.
    std::memcpy(identity.data(), record.data(), std::min(record.size(), identity.size()));
    return identity;
}

Bytes TextRecord(std::wstring_view text, std::int32_t sender) {
    Bytes record;
    record.reserve(text.size() * 2 + kSenderFieldSize);
    for (wchar_t unit : text) {
        record.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        record.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
    }
    const auto value = static_cast<std::uint32_t>(sender);
    // Lowest byte first: 0x00012345 goes out as 45 23 01 00.
    for (int shift = 0; shift < 32; shift += 8) record.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    return record;
}

bool IsSaneTextLength(std::int32_t length) {
    // An odd count would split a UTF-16 unit.
    return length > 0 && length <= kMaxTextBytes && length % 2 == 0;
}

TextArrival ReadTextRecord(const Bytes& record, std::size_t textBytes) {
    TextArrival arrival;
    // Checked before any indexing, because both loops below rely on textBytes.
    if (record.size() != textBytes + kSenderFieldSize) return arrival;
    arrival.text.reserve(textBytes / 2);
    for (std::size_t i = 0; i + 1 < textBytes; i += 2)
        arrival.text += static_cast<wchar_t>(record[i] | (record[i + 1] << 8));
    std::uint32_t sender = 0;
    for (std::size_t i = 0; i < kSenderFieldSize; ++i)
        sender |= static_cast<std::uint32_t>(record[textBytes + i]) << (8 * i);
    arrival.sender = static_cast<std::int32_t>(sender);
    return arrival;
}

Region ToRegion(const MEMORY_BASIC_INFORMATION& info) {
    return {reinterpret_cast<std::uintptr_t>(info.BaseAddress),
            reinterpret_cast<std::uintptr_t>(info.AllocationBase),
            info.RegionSize,
            info.State,
            info.Protect,
            info.Type};
}

bool SameRegion(const Region& a, const Region& b) {
    return a.base == b.base && a.allocationBase == b.allocationBase && a.size == b.size && a.state == b.state &&
           a.protect == b.protect && a.type == b.type;
}

bool IsDeliveredBlock(std::uintptr_t address, std::size_t recordSize, const Region& at, const Region& next,
                      std::size_t pageSize) {
    if (address == 0 || recordSize == 0 || pageSize == 0) return false;
    // Rounds up to whole pages: with 4096-byte pages, 16 bytes take one and 4097 take two.
    const std::size_t pages = (recordSize + pageSize - 1) / pageSize;
    const bool wholeRegion = at.base == address && at.allocationBase == address && at.size == pages * pageSize;
    const bool plainBlock = at.state == MEM_COMMIT && at.protect == PAGE_READWRITE && at.type == MEM_PRIVATE;
    // A heap segment or a stack starts the same way but goes on with more regions.
    const bool endsThere = next.state == MEM_FREE || next.allocationBase != address;
    return wholeRegion && plainBlock && endsThere;
}

std::uintptr_t BlockAddress(LPARAM lParam) {
    auto address = static_cast<std::uintptr_t>(lParam);
    constexpr std::uintptr_t kLowHalf = 0xFFFFFFFFu;
    // Undoes the sign extension of a 32-bit address in a 64-bit build: 0xFFFFFFFF80010000 becomes
    // 0x80010000.
    if (sizeof address > 4 && (address & ~kLowHalf) == ~kLowHalf) address &= kLowHalf;
    return address;
}

bool ReceiverCanReach(std::uintptr_t block, bool receiverIs32Bit) {
    return !receiverIs32Bit || block <= 0xFFFFFFFFu;
}

bool PredatesNotice(DWORD firstSeen, DWORD postedAt) {
    // The signed difference survives the tick counter's wrap: first seen at 0xFFFFFFF0 and posted
    // at 0x10 gives 32. A block first seen after the posting gives a negative number.
    return static_cast<LONG>(postedAt - firstSeen) > static_cast<LONG>(kHandOverMs);
}

}  // namespace guid_messenger
