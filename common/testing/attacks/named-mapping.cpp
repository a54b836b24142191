// Hostile peers of send and get (named-mapping/): a foreign program that takes the block's
// name first, in a form the two do not expect.
//
//   attacker mapping-reserved <name> <bytes> <seconds> [<count>]
//                 creates the named paging-file mapping first with SEC_RESERVE, so that its
//                 pages are only reserved, and holds it for that many seconds; with a count,
//                 commits the first page and writes the count at offset 0 (then every view
//                 of the block can read it). The name goes to CreateFileMappingA in the ANSI
//                 code page, as send and get hand it over. Sets the event
//                 "attacker.mapping-reserved" once the block is ready.
#include <windows.h>

#include <cstdio>
#include <string>

#include "../attacker.h"

namespace {

constexpr wchar_t kReadyEvent[] = L"attacker.mapping-reserved";

const char* StateName(DWORD state) {
    switch (state) {
        case MEM_COMMIT:
            return "committed";
        case MEM_RESERVE:
            return "reserved";
        case MEM_FREE:
            return "free";
        default:
            return "unknown";
    }
}

std::string Ansi(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string ansi(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, ansi.data(), size, nullptr, nullptr);
    ansi.resize(static_cast<size_t>(size) - 1);
    return ansi;
}

int MappingReserved(int argc, wchar_t** args) {
    if (argc != 3 && argc != 4) return 2;
    const std::string name = Ansi(args[0]);
    const auto bytes = static_cast<DWORD>(attacker::ToNumber(args[1]));
    const auto seconds = attacker::ToNumber(args[2]);
    const bool commit = argc == 4;
    if (name.empty() || bytes == 0 || seconds <= 0 || seconds > 600) return 2;

    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0, bytes, name.c_str());
    const DWORD created = GetLastError();
    if (!mapping) {
        std::printf("mapping-reserved: not created, error %lu\n", static_cast<unsigned long>(created));
        return 0;
    }
    if (created == ERROR_ALREADY_EXISTS) {
        std::printf("mapping-reserved: the name existed already; nothing done\n");
        CloseHandle(mapping);
        return 0;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    if (!view) {
        std::printf("mapping-reserved: not mapped, error %lu\n", static_cast<unsigned long>(GetLastError()));
        CloseHandle(mapping);
        return 0;
    }
    if (commit) {
        if (VirtualAlloc(view, bytes, MEM_COMMIT, PAGE_READWRITE)) {
            const long count = attacker::ToNumber(args[3]);
            CopyMemory(view, &count, bytes < sizeof count ? bytes : sizeof count);
        } else {
            std::printf("mapping-reserved: commit failed, error %lu\n", static_cast<unsigned long>(GetLastError()));
        }
    }
    MEMORY_BASIC_INFORMATION region{};
    VirtualQuery(view, &region, sizeof region);
    std::printf("mapping-reserved: %lu bytes, the first page %s, held for %ld s\n", static_cast<unsigned long>(bytes),
                StateName(region.State), seconds);
    std::fflush(stdout);

    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kReadyEvent);
    if (ready) SetEvent(ready);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    if (ready) CloseHandle(ready);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return 0;
}

const attacker::AttackCommand kMappingReserved{L"mapping-reserved", "<name> <bytes> <seconds> [<count>]",
                                               &MappingReserved};

}  // namespace
