/*
 * Converts the block's name to ANSI and copies its one integer into and out of a mapped view. A
 * read first walks the memory regions under the bytes, so a page that is only reserved gives an
 * empty result instead of a fault. A write makes no such check and needs a view mapped for
 * writing.
 */
#include "block.h"

#include "common/text.h"

namespace named_mapping {

std::string BlockNameAnsi() {
    return common::ToAnsi(kBlockName);
}

void WriteBlockValue(void* view, std::int32_t value) {
    RtlMoveMemory(view, &value, sizeof value);
}

std::optional<std::int32_t> ReadBlockValue(const void* view) {
    if (!IsReadableMemory(view, kBlockSize)) return std::nullopt;
    std::int32_t value = 0;
    RtlMoveMemory(&value, view, sizeof value);
    return value;
}

bool IsReadableMemory(const void* address, std::size_t bytes) {
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // The bytes may span regions of different states: each one is asked in turn.
    auto at = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t end = at + bytes;
    // A sum that wraps ends below the start; the loop would then be skipped and the answer would
    // be true.
    if (end < at) return false;
    while (at < end) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) != sizeof region) return false;
        if (region.State != MEM_COMMIT || (region.Protect & kReadable) == 0 || (region.Protect & PAGE_GUARD) != 0)
            return false;
        // Four bytes at offset 4094 of a 4096-byte region end at 4098, so a second pass asks about
        // the region after it.
        const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (next <= at) return next == 0;  // 0: the region reaches the top of the address space
        at = next;
    }
    return true;
}

void HeldBlock::HoldHandle(HANDLE handle) {
    if (handle) handle_.reset(handle);
}

}  // namespace named_mapping
