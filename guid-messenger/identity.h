// The identity of a copy, its text form, and the message window's protocol: the
// class, the caption and the four notices every copy understands.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

namespace guid_messenger {

// The 16 bytes exactly as CoCreateGuid stores a GUID.
using Identity = std::array<std::uint8_t, 16>;

inline constexpr wchar_t kMessageClass[] = L"Message";
inline constexpr wchar_t kMessageCaption[] = L"Korvel 54 Message Window";

constexpr UINT WM_FRIEND_HELLO = WM_USER + 256;   // 1280: wants an answer
constexpr UINT WM_FRIEND_ANSWER = WM_USER + 257;  // 1281: no answer wanted
constexpr UINT WM_FRIEND_TEXT = WM_USER + 258;    // 1282: a message for us
constexpr UINT WM_FRIEND_BYE = WM_USER + 259;     // 1283: sent, the sender's window is gone

// The 36-character GUID text: two uppercase hex digits per byte in storage order,
// "-" after bytes 3, 5, 7 and 9. The first three groups therefore read reversed
// against the registry notation.
std::wstring FormatGUID(const Identity& bytes);

}  // namespace guid_messenger
