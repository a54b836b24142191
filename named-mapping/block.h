// The named block that send and get share: 4 bytes of paging-file memory holding one
// signed 32-bit little-endian integer at offset 0.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/handles.h"

namespace named_mapping {

// Both programs convert the name to the ANSI code page the same way, so they agree on it.
inline const wchar_t kBlockName[] = L"Korvel擂台54期";
constexpr DWORD kBlockSize = 4;
constexpr DWORD kViewAccess = FILE_MAP_WRITE | FILE_MAP_READ;  // 6

std::string BlockNameAnsi();

// One 4-byte copy to or from offset 0 of a view.
void WriteBlockValue(void* view, std::int32_t value);
// None when the 4 bytes are not committed, readable memory: a block made by another
// program may hold pages that were only reserved, and reading those faults.
std::optional<std::int32_t> ReadBlockValue(const void* view);

// Every byte from the address on is committed memory that may be read.
bool IsReadableMemory(const void* address, std::size_t bytes);

// What a form holds of the block: the handle of its latest click, which it closes when it
// unloads, and the view of its latest mapping, which stays until the program ends. A
// click's handle or view replaces the one before, which is released: both name the same
// block, since the one held kept the name alive. So the block never vanishes while the
// program that created or read it runs, and a thousand clicks hold no more than one.
class HeldBlock {
public:
    // A failed call (0) keeps what is held: it may be all that keeps the block alive.
    void HoldHandle(HANDLE handle);
    void KeepView(common::MappedView view) { view_ = std::move(view); }
    void CloseHandle() { handle_.reset(); }

private:
    common::UniqueHandle handle_;
    common::MappedView view_;
};

}  // namespace named_mapping
