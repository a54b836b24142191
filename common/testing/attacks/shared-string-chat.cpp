// Hostile peers of Ardan and Bemlo (shared-string-chat/): a foreign program that writes into the shared string
// "Zarn" while both hold it.
//
//   attacker zarn-fill <name> <count> <bytes> <character>
//                                   opens the existing mapping of that name, writes the count
//                                   at offset 0 and that many bytes of the character (a
//                                   decimal byte value) after it, then ends; nothing past
//                                   the area is written
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../../handles.h"
#include "../attacker.h"

namespace {

constexpr SIZE_T kCountSize = 4;

int ZarnFill(int argc, wchar_t** args) {
    if (argc != 4) return 2;
    const wchar_t* name = args[0];
    const auto count = static_cast<std::int32_t>(attacker::ToNumber(args[1]));
    const auto bytes = static_cast<SIZE_T>(attacker::ToNumber(args[2]));
    const auto character = static_cast<int>(attacker::ToNumber(args[3]));

    const common::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_WRITE, FALSE, name));
    if (!mapping) {
        std::printf("zarn-fill: not opened, error %lu\n", static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    const common::MappedView mapped(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    if (!mapped) {
        std::printf("zarn-fill: not mapped, error %lu\n", static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    auto* view = static_cast<char*>(mapped.get());
    MEMORY_BASIC_INFORMATION region{};
    const SIZE_T size = VirtualQuery(view, &region, sizeof region) == sizeof region ? region.RegionSize : 0;
    const SIZE_T filled = size < kCountSize ? 0 : (bytes < size - kCountSize ? bytes : size - kCountSize);
    if (size >= kCountSize) {
        // The text first and the count last, so that no reader sees the count without it.
        std::memset(view + kCountSize, character, filled);
        std::memcpy(view, &count, kCountSize);
    }
    std::printf("zarn-fill: count %ld, %lu bytes of %d written\n", static_cast<long>(count),
                static_cast<unsigned long>(filled), character);
    return 0;
}

const attacker::AttackCommand kZarnFill{L"zarn-fill", "<name> <count> <bytes> <character>", &ZarnFill};

}  // namespace
