// Text helpers shared by every program: the handle text and the one place where
// UTF-16 meets the system ANSI code page.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// Decimal text of a window handle taken as a signed 32-bit integer:
// no leading zeros, no plus sign, "-" when negative, "0" for 0.
std::wstring HandleText(std::int32_t handle);
std::wstring HandleText(HWND window);

// A window handle as the signed 32-bit integer that names it.
std::int32_t HandleValue(HWND window);
HWND HandleFromValue(std::int32_t value);

// UTF-16 <-> the system ANSI code page (CP_ACP). Characters the code page
// cannot hold become the code page's default character.
std::string ToAnsi(std::wstring_view text);
std::wstring FromAnsi(std::string_view bytes);

// UTF-8 <-> UTF-16, for file names and texts that come from the build or tests.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view bytes);

}  // namespace common
