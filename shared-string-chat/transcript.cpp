#include "transcript.h"

#include <windows.h>

#include "shared_area.h"

namespace transcript {

std::optional<std::wstring> AppendLine(std::wstring_view transcript, std::wstring_view line) {
    const std::size_t limit = static_cast<std::size_t>(shared_area::kLongestText);
    if (line.size() > limit) return std::nullopt;

    std::wstring result(transcript);
    if (!result.empty()) result += kLineBreak;
    result += line;
    const std::wstring_view breakText(kLineBreak);
    while (result.size() > limit) {
        const std::size_t end = result.find(breakText);
        // The new line is the last one and fits, so a break is always left to cut at.
        result.erase(0, end + breakText.size());
    }
    return result;
}

std::size_t PieceLength(std::wstring_view text, std::size_t from, std::size_t longest) {
    if (from >= text.size()) return 0;
    const std::size_t rest = text.size() - from;
    // Two code units, so that a piece that steps back one still holds one.
    const std::size_t length = longest < 2 ? 2 : longest;
    if (rest <= length) return rest;
    const wchar_t last = text[from + length - 1];
    const bool splitsLineBreak = last == L'\r' && text[from + length] == L'\n';
    return splitsLineBreak || IS_HIGH_SURROGATE(last) ? length - 1 : length;
}

}  // namespace transcript
