/*
 * Keeps one handle number in a small file and decides which of two places that file is in.
 * FindRendezvous picks the place to read or delete; the WriteRendezvous that takes places picks
 * where to write and leaves the bytes to the overload that takes one path. An empty virtualStore
 * switches the second place off in both. Nothing is remembered between calls, so each one looks at
 * the disk anew.
 */
#include "rendezvous.h"

#include <shlobj.h>

#include "common/handles.h"
#include "common/text.h"
#include "relay.h"

namespace text_relay {

namespace {

// A first line longer than this cannot hold a 32-bit number and its blanks sensibly;
// the file is not read further.
constexpr size_t kMaxLineBytes = 4096;

}  // namespace

std::string NumberLine(std::int32_t value) {
    // 5 becomes " 5 " and -5 becomes "-5 "; ReadHandleNumber strips these blanks again.
    std::string line = value < 0 ? "" : " ";
    line += std::to_string(value);
    line += " \r\n";
    return line;
}

std::optional<std::string> FirstLine(std::string_view content) {
    if (content.empty()) return std::nullopt;
    // Without a line end the whole content is the line. Content that starts with a line end gives
    // an empty line, which ReadHandleNumber then rejects.
    return std::string(content.substr(0, content.find_first_of("\r\n")));
}

bool RendezvousExists(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    // A missing file ends here, as does one whose attributes cannot be read.
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

std::optional<std::int32_t> ReadRendezvous(const wchar_t* path) {
    // Sharing read, write and delete lets other copies open, rewrite or remove the file during the
    // read.
    common::UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    std::string content;
    char chunk[256];
    DWORD read = 0;
    // Reading stops at the first line end. At exactly 4096 bytes one more chunk is still read, so
    // content can reach 4352 bytes and the line's length is tested again below.
    while (content.find_first_of("\r\n") == std::string::npos && content.size() <= kMaxLineBytes &&
           ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
        content.append(chunk, read);
    const auto line = FirstLine(content);
    if (!line || line->size() > kMaxLineBytes) return std::nullopt;
    return ReadHandleNumber(common::FromAnsi(*line));
}

DWORD WriteRendezvous(std::int32_t handle, const wchar_t* path) {
    DWORD error = 0;
    {
        // The inner block closes the file before the deletion below; the handle does not share
        // delete access, so DeleteFileW would fail while it is open.
        common::UniqueFile file(
            CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return GetLastError();
        const std::string line = NumberLine(handle);
        DWORD written = 0;
        if (!WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
            error = GetLastError();
        else if (written != line.size())
            error = ERROR_HANDLE_DISK_FULL;
    }
    // A file without the whole line would only mislead the next copy.
    if (error) DeleteFileW(path);
    return error;
}

DWORD DeleteRendezvous(const wchar_t* path) {
    return DeleteFileW(path) ? 0 : GetLastError();
}

std::wstring VirtualStorePath(std::wstring_view localAppData, std::wstring_view path) {
    std::wstring result(localAppData);
    // The separator is added only where it is lacking: "D:\L" and "C:\x.dat" give
    // "D:\L\VirtualStore\x.dat".
    if (!result.empty() && result.back() != L'\\') result += L'\\';
    result += L"VirtualStore\\";
    // "C:\" and any further backslashes before the first folder or file name go.
    if (path.size() >= 2 && path[1] == L':') path.remove_prefix(2);
    while (!path.empty() && path.front() == L'\\') path.remove_prefix(1);
    result += path;
    return result;
}

std::wstring UserVirtualStorePath(const wchar_t* path) {
    wchar_t folder[MAX_PATH] = {};
    // The empty result leaves a 64-bit copy with the file itself as its only place.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
    return VirtualStorePath(folder, path);
}

RendezvousPlaces ThisBuildsPlaces() {
#ifdef _WIN64
    return {kRendezvousPath, UserVirtualStorePath(kRendezvousPath)};
#else
    return {kRendezvousPath, {}};
#endif
}

std::optional<std::wstring> FindRendezvous(const RendezvousPlaces& places) {
    // The order matters: when both files exist, this one hides the other, and WriteRendezvous
    // relies on the same precedence.
    if (!places.virtualStore.empty() && RendezvousExists(places.virtualStore.c_str())) return places.virtualStore;
    if (RendezvousExists(places.path.c_str())) return places.path;
    return std::nullopt;
}

RendezvousWritten WriteRendezvous(const RendezvousPlaces& places, std::int32_t handle) {
    RendezvousWritten written;
    const bool redirect = !places.virtualStore.empty();
    // An existing VirtualStore copy is written directly, since a line put into the file itself
    // would stay hidden behind it from FindRendezvous.
    if (!redirect || !RendezvousExists(places.virtualStore.c_str())) {
        written.error = WriteRendezvous(handle, places.path.c_str());
        if (!written.error) {
            written.place = places.path;
            return written;
        }
        // Windows redirects only a write that is denied; any other failure stays one.
        if (!redirect || written.error != ERROR_ACCESS_DENIED) return written;
        // The file lies in the root, so its VirtualStore folder is the only one to make.
        const std::wstring& store = places.virtualStore;
        // The result is not tested: the folder may exist already, and a real failure shows up in
        // the write that follows.
        CreateDirectoryW(store.substr(0, store.find_last_of(L'\\')).c_str(), nullptr);
    }
    written.virtualStoreError = WriteRendezvous(handle, places.virtualStore.c_str());
    // After a redirected write, error still holds ERROR_ACCESS_DENIED, so success is told by a
    // filled place and not by error being 0.
    if (!written.virtualStoreError) written.place = places.virtualStore;
    return written;
}

}  // namespace text_relay
