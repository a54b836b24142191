// The conversation as the shared string holds it: lines separated by CR LF, each a
// speaker prefix followed by a text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace transcript {

inline constexpr wchar_t kLineBreak[] = L"\r\n";

// The transcript with the line added at its end (the empty transcript gets no line
// break). When the result would outgrow the shared string, the oldest lines go, so
// that the newest line fits. Empty when the line alone is too long for it.
std::optional<std::wstring> AppendLine(std::wstring_view transcript, std::wstring_view line);

// The length of the piece of the text that starts at `from`: at most `longest` code
// units (at least one), never ending between CR and LF or inside a surrogate pair,
// so that each piece added to a view ends where a whole text could.
std::size_t PieceLength(std::wstring_view text, std::size_t from, std::size_t longest);

}  // namespace transcript
