// The rendezvous file: the first copy leaves its Text1 handle in it, every later copy
// reads it. The path goes to the file functions as UTF-16, so that it is the same file
// under every ANSI code page; the content is an ANSI text line. Where a copy of each
// bitness finds it on Windows: RendezvousPlaces below.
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

// The VirtualStore copy of a path: where Windows puts the writes to it that a 32-bit
// program without an execution level may not make, and where that program then reads
// it. The user's local application data folder, "VirtualStore", and the path without its
// drive: C:\记录1982.dat becomes <folder>\VirtualStore\记录1982.dat.
std::wstring VirtualStorePath(std::wstring_view localAppData, std::wstring_view path);
// The same in this user's own folder; empty when the folder is not known.
std::wstring UserVirtualStorePath(const wchar_t* path = kRendezvousPath);

// Where a copy looks for the rendezvous file. Windows redirects the file of a 32-bit
// copy of a standard user into the VirtualStore; a 64-bit program is never redirected,
// so a 64-bit copy names both places and does for itself what Windows does for a 32-bit
// one. Then copies of both bitnesses see the same file.
struct RendezvousPlaces {
    std::wstring path;          // the file as the design names it
    std::wstring virtualStore;  // its VirtualStore copy; empty where the system redirects (32-bit)
};
// The file itself for a 32-bit build; for a 64-bit build its VirtualStore copy too.
RendezvousPlaces ThisBuildsPlaces();

// The file a copy reads and deletes: the VirtualStore copy when it is there (as Windows
// shows a 32-bit copy), else the file itself; none when neither is there.
std::optional<std::wstring> FindRendezvous(const RendezvousPlaces& places);

struct RendezvousWritten {
    std::wstring place;           // where the line now stands; empty: written nowhere
    DWORD error = 0;              // why the file itself could not be written
    DWORD virtualStoreError = 0;  // why the VirtualStore copy could not, when it was tried
};
// Writes the number line where Windows would put a 32-bit copy's write: into the
// VirtualStore copy when it is there, else into the file itself, and into the VirtualStore
// copy when the file itself is denied.
RendezvousWritten WriteRendezvous(const RendezvousPlaces& places, std::int32_t handle);

}  // namespace text_relay
