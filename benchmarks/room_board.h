// The room's side of the wire as the benchmarks speak it, as a foreign peer would: its
// messages, its window class and a name board of our own ("H" + our window's handle).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/handles.h"
#include "common/text.h"

namespace bench {

// The room's messages (window messages 1024 and up); wParam names the sender's window.
constexpr UINT WM_ROOM_HELLO = 1024;
constexpr UINT WM_ROOM_NAME_QUERY = 1026;
constexpr UINT WM_ROOM_NAME_CHANGED = 1027;
constexpr UINT WM_ROOM_PUBLIC_TEXT = 1028;
constexpr wchar_t kRoomClass[] = L"ThunderRT6FormDC";
// A board: a 32-bit length, then that many UTF-16 code units.
constexpr int kBoardBytes = 4096;
constexpr int kBoardMaxLength = 2046;

class Board {
public:
    explicit Board(HWND owner) {
        mapping_.reset(
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBoardBytes, Name(owner).c_str()));
        if (mapping_) view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
    bool Ready() const { return static_cast<bool>(view_); }
    bool Write(const std::wstring& text) {
        if (!view_) return false;
        const std::int32_t length = static_cast<std::int32_t>(text.size());
        auto* bytes = static_cast<char*>(view_.get());
        std::memcpy(bytes, &length, 4);
        if (length >= 1 && length <= kBoardMaxLength) std::memcpy(bytes + 4, text.data(), 2 * text.size());
        FlushViewOfFile(view_.get(), 4 + 2 * text.size());
        return true;
    }
    static std::wstring Read(HWND owner) {
        common::UniqueHandle mapping(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, Name(owner).c_str()));
        if (!mapping) return {};
        common::MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!view) return {};
        std::int32_t length = 0;
        std::memcpy(&length, view.get(), 4);
        if (length < 1 || length > kBoardMaxLength) return {};
        return std::wstring(reinterpret_cast<const wchar_t*>(static_cast<const char*>(view.get()) + 4),
                            static_cast<size_t>(length));
    }

private:
    static std::string Name(HWND owner) { return "H" + common::ToAnsi(common::HandleText(owner)); }

    common::UniqueHandle mapping_;
    common::MappedView view_;
};

}  // namespace bench
