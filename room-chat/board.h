// The name board: the one text a copy publishes, in 4096 bytes of named shared memory
// that belong to its window. Layout: a signed 32-bit length in UTF-16 code units at
// offset 0, then the text as UTF-16LE with no terminator.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/handles.h"

namespace room_chat {

constexpr DWORD kBoardSize = 4096;
constexpr std::int32_t kBoardMaxLength = 2046;  // 4 + 2 * 2046 fills the block exactly
constexpr DWORD kBoardAccess = FILE_MAP_ALL_ACCESS;

// "H" + the handle text of the owning window (ASCII only, so the same in every code page).
std::string BoardName(std::int32_t window);

// Writes the length, and the text when 1 to 2046 units long; a longer text leaves the
// old text bytes, which readers never look at. Returns how many bytes to flush.
std::size_t WriteBoardText(void* view, std::wstring_view text);
// The text on the board, or the empty text when the length is outside 1 to 2046.
std::wstring ReadBoardText(const void* view);

// The own board: the mapping and its view, both kept for the life of the window.
struct OwnBoard {
    common::UniqueHandle mapping;
    common::MappedView view;
    DWORD error = ERROR_SUCCESS;  // why there is no view, when there is none
};
// Creates the board of the window, or opens it when it already exists, and maps it whole.
OwnBoard CreateBoard(std::int32_t window);

// Opens the board of another window; empty when it has none.
common::UniqueHandle OpenBoard(std::int32_t window);
// Maps the board, reads its text and unmaps it; the empty text when no view can be made.
std::wstring ReadBoardOf(HANDLE mapping);

}  // namespace room_chat
