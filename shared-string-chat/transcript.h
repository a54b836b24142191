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

}  // namespace transcript
