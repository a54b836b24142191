// The named block that send and get share: 4 bytes of paging-file memory holding one
// signed 32-bit little-endian integer at offset 0.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace named_mapping {

// Both programs convert the name to the ANSI code page the same way, so they agree on it.
inline const wchar_t kBlockName[] = L"Korvel擂台54期";
constexpr DWORD kBlockSize = 4;
constexpr DWORD kViewAccess = FILE_MAP_WRITE | FILE_MAP_READ;  // 6

std::string BlockNameAnsi();

// One 4-byte copy to or from offset 0 of a view.
void WriteBlockValue(void* view, std::int32_t value);
std::int32_t ReadBlockValue(const void* view);

}  // namespace named_mapping
