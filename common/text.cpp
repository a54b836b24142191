/*
 * Converts window handles to and from signed 32-bit numbers and their text, and strings between
 * UTF-16 and bytes. The public string functions differ only in the code page they hand to Narrow
 * or Widen.
 */
#include "text.h"

namespace common {

std::wstring HandleText(std::int32_t handle) {
    return std::to_wstring(handle);
}

std::wstring HandleText(HWND window) {
    return HandleText(HandleValue(window));
}

std::int32_t HandleValue(HWND window) {
    // Window handles are 32-bit values on every Windows; the sign is kept.
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(window));
}

HWND HandleFromValue(std::int32_t value) {
    // Going through intptr_t extends the sign: in a 64-bit build -42 becomes 0xFFFFFFFFFFFFFFD6,
    // which HandleValue cuts back to -42.
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(value));
}

namespace {

std::string Narrow(UINT codePage, std::wstring_view text) {
    // The API treats a length of 0 as an error, so empty text ends here.
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    // Without a buffer the call only measures; the explicit length keeps a terminator out of the
    // count.
    const int size = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), length, result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring Widen(UINT codePage, std::string_view bytes) {
    if (bytes.empty()) return {};
    const int length = static_cast<int>(bytes.size());
    const int size = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    std::wstring result(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), length, result.data(), size);
    return result;
}

}  // namespace

std::string ToAnsi(std::wstring_view text) {
    return Narrow(CP_ACP, text);
}
std::wstring FromAnsi(std::string_view bytes) {
    return Widen(CP_ACP, bytes);
}
std::string ToUtf8(std::wstring_view text) {
    return Narrow(CP_UTF8, text);
}
std::wstring FromUtf8(std::string_view bytes) {
    return Widen(CP_UTF8, bytes);
}

}  // namespace common
