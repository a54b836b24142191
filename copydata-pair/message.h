// The message the pair sends in a WM_COPYDATA, and the lines the window shows. Plain
// functions: no window, no system call, unit tested on their own.
//
// COPYDATASTRUCT.dwData is the pair's tag; lpData points at a header and the text:
//   uint32 version   always 1
//   uint32 length    the text's length in UTF-16 units
//   length UTF-16 units of text, no terminator
// The receiver checks the tag and the size first, without touching the data; only then
// the header, against the size it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace copydata_pair {

// 'C' 'D' 'P' '1': the dwData of every message of this pair.
inline constexpr std::uintptr_t kTag = 0x43445031;
inline constexpr std::uint32_t kVersion = 1;
// The longest text one message carries: 32768 UTF-16 units, 64 KB.
inline constexpr std::size_t kMaxTextLength = 32768;

struct MessageHeader {
    std::uint32_t version;
    std::uint32_t length;
};
inline constexpr std::size_t kHeaderBytes = sizeof(MessageHeader);
inline constexpr std::size_t kMaxMessageBytes = kHeaderBytes + kMaxTextLength * sizeof(wchar_t);

// The bytes of the message for a text of at most kMaxTextLength units.
std::vector<unsigned char> PackMessage(std::wstring_view text);

// Why a message of this tag and size cannot be ours, or nothing when it may be: looked
// at before anything else, and before a single byte of the data is read.
std::optional<std::wstring> CheckEnvelope(std::uintptr_t tag, std::size_t bytes);

// The text of a message that passed CheckEnvelope, or why it is refused. data may be
// null only when bytes is 0.
struct ReadResult {
    std::optional<std::wstring> text;
    std::wstring refusal;  // set when there is no text
};
ReadResult ReadMessage(const void* data, std::size_t bytes);

// The lines of lstArrived.
std::wstring ArrivalLine(std::wstring_view senderCaption, unsigned long processId, std::wstring_view text);
std::wstring RefusalLine(std::wstring_view reason);
// A line that came again `count` times in a row is shown once, with the count.
std::wstring RepeatedLine(std::wstring_view line, unsigned long count);

// The file name of a full image path ("C:\x\CopyData2.exe" -> "CopyData2.exe").
std::wstring_view FileNameOf(std::wstring_view path);

}  // namespace copydata_pair
