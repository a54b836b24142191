// The shared string's area: 65535 bytes of paging-file memory that both chat programs
// map under one name. Offset 0 holds N, the signed 32-bit count of UTF-16 code units of
// the text; from offset 4 come 2N bytes: the text in the ANSI code page, padded with
// zero bytes. Every write replaces the whole text, every read returns all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shared_area {

constexpr std::size_t kAreaSize = 0xFFFF;  // 65535 bytes
constexpr std::size_t kCountSize = 4;
constexpr std::size_t kTextOffset = kCountSize;
// 4 + 2N never passes the end of the area.
constexpr std::int32_t kLongestText = static_cast<std::int32_t>((kAreaSize - kCountSize) / 2);  // 32765

// Whether the view at this address gives kAreaSize bytes to read and write. Any program
// can create the name first, with an area of any size; the view is as large as that.
bool ViewHoldsArea(const void* view);

// The longest start of the text that the area holds (a surrogate pair is never split).
std::wstring_view FitText(std::wstring_view text);

// Stores the text (cut by FitText) in an area of kAreaSize bytes: the count first,
// then the text; nothing at or past offset 4 + 2N is touched.
void StoreText(std::uint8_t* area, std::wstring_view text);

// The text in an area of kAreaSize bytes, up to its first NUL. A count outside
// 0..kLongestText (any process can write the area) reads as the empty text.
std::wstring LoadText(const std::uint8_t* area);

}  // namespace shared_area
