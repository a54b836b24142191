#include "board.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace room_chat {

namespace {

constexpr std::size_t kLengthSize = sizeof(std::int32_t);

bool IsValidLength(std::int32_t length) {
    return length >= 1 && length <= kBoardMaxLength;
}

}  // namespace

// The name goes to the ANSI calls of the mappings.
std::string BoardName(std::int32_t window) {
    return "H" + common::ToAnsi(common::HandleText(window));
}

std::size_t WriteBoardText(void* view, std::wstring_view text) {
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    auto* bytes = static_cast<unsigned char*>(view);
    // The length goes first and always: a text too long for the board thus reads as empty.
    std::memcpy(bytes, &length, kLengthSize);
    if (IsValidLength(length)) std::memcpy(bytes + kLengthSize, text.data(), length * sizeof(wchar_t));
    return std::min<std::size_t>(kLengthSize + 2 * static_cast<std::size_t>(length), kBoardSize);
}

std::wstring ReadBoardText(const void* view) {
    const auto* bytes = static_cast<const unsigned char*>(view);
    std::int32_t length = 0;
    std::memcpy(&length, bytes, kLengthSize);
    if (!IsValidLength(length)) return {};
    // A view is at least one page, and the longest valid text ends at byte 4096,
    // so even a smaller foreign block named like a board is never read past its end.
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    std::memcpy(text.data(), bytes + kLengthSize, text.size() * sizeof(wchar_t));
    return text;
}

OwnBoard CreateBoard(std::int32_t window) {
    OwnBoard board;
    board.mapping.reset(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBoardSize, BoardName(window).c_str()));
    if (!board.mapping) {
        board.error = GetLastError();
        return board;
    }
    board.view.reset(MapViewOfFile(board.mapping.get(), kBoardAccess, 0, 0, 0));
    if (!board.view) board.error = GetLastError();
    return board;
}

common::UniqueHandle OpenBoard(std::int32_t window) {
    return common::UniqueHandle(OpenFileMappingA(kBoardAccess, FALSE, BoardName(window).c_str()));
}

std::wstring ReadBoardOf(HANDLE mapping) {
    if (!mapping) return {};
    common::MappedView view(MapViewOfFile(mapping, kBoardAccess, 0, 0, 0));
    if (!view) return {};
    return ReadBoardText(view.get());
}

}  // namespace room_chat
