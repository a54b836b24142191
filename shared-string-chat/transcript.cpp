#include "transcript.h"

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

}  // namespace transcript
