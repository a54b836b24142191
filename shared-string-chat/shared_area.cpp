/*
 * Converts between a UTF-16 string and the counted ANSI record in the mapped memory. StoreText
 * cuts, converts and pads; LoadText checks the count, converts the whole field back and drops the
 * padding. Neither checks the area's size, so ViewHoldsArea has to pass first.
 */
#include "shared_area.h"

#include <windows.h>

#include <algorithm>

#include "common/text.h"

namespace shared_area {

bool ViewHoldsArea(const void* view) {
    MEMORY_BASIC_INFORMATION region{};
    if (!view || VirtualQuery(view, &region, sizeof region) != sizeof region) return false;
    constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // RegionSize counts whole pages: with 4096-byte pages a 100-byte mapping reports 4096 and
    // fails, one of 65535 bytes reports 65536 and passes.
    return region.State == MEM_COMMIT && (region.Protect & kWritable) != 0 && region.RegionSize >= kAreaSize;
}

std::wstring_view FitText(std::wstring_view text) {
    if (text.size() <= static_cast<std::size_t>(kLongestText)) return text;
    std::size_t length = static_cast<std::size_t>(kLongestText);
    if (IS_HIGH_SURROGATE(text[length - 1])) --length;  // half a character is no character
    return text.substr(0, length);
}

void StoreText(std::uint8_t* area, std::wstring_view text) {
    text = FitText(text);
    const std::int32_t count = static_cast<std::int32_t>(text.size());
    RtlMoveMemory(area, &count, kCountSize);

    const std::string bytes = common::ToAnsi(text);
    // "abc" has count 3 and a field of 6: three bytes are copied and three zeroed, which also
    // wipes an older text there.
    const std::size_t field = 2 * static_cast<std::size_t>(count);
    // A double-byte code page needs at most two bytes a code unit; a code page that
    // needs more still gets no byte past the field.
    const std::size_t copied = std::min(bytes.size(), field);
    RtlMoveMemory(area + kTextOffset, bytes.data(), copied);
    RtlZeroMemory(area + kTextOffset + copied, field - copied);
}

std::wstring LoadText(const std::uint8_t* area) {
    std::int32_t count = 0;
    RtlMoveMemory(&count, area, kCountSize);
    // Must come before the count sizes the buffer and the read below.
    if (count <= 0 || count > kLongestText) return {};

    std::string bytes(2 * static_cast<std::size_t>(count), '\0');
    RtlMoveMemory(bytes.data(), area + kTextOffset, bytes.size());
    std::wstring text = common::FromAnsi(bytes);
    // The padding came through the conversion as NULs; a field filled with single-byte characters
    // has none and yields up to 2N characters.
    const std::size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
    return text;
}

}  // namespace shared_area
