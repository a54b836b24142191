// The rendezvous file: the first copy leaves its Text1 handle in it, every later copy
// reads it. The path goes to the file functions as UTF-16, so that it is the same file
// under every ANSI code page; the content is an ANSI text line.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text_relay {

inline const wchar_t kRendezvousPath[] = L"C:\\记录1982.dat";

// The number as the platform displays it: a blank for the sign of a non-negative
// number, the digits, one blank behind; then CR LF.
std::string NumberLine(std::int32_t value);

// The first line of a file's bytes, without its line end; none for an empty file.
std::optional<std::string> FirstLine(std::string_view content);

// A normal file is there (no folder, no hidden or system file).
bool RendezvousExists(const wchar_t* path = kRendezvousPath);

// The handle in the file's first line; none when the file cannot be read or the
// line is no number.
std::optional<std::int32_t> ReadRendezvous(const wchar_t* path = kRendezvousPath);

// Creates or truncates the file and writes the number line; the system's error code,
// 0 when it is written. A file that was created but not written is removed again.
DWORD WriteRendezvous(std::int32_t handle, const wchar_t* path = kRendezvousPath);

// Deletes the file; the system's error code, 0 when it is gone.
DWORD DeleteRendezvous(const wchar_t* path = kRendezvousPath);

}  // namespace text_relay
