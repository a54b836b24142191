/*
 * Builds and takes apart the comma-separated text that two copies exchange, keeping no state of
 * its own. An outgoing text comes from BuildMessage, and NextCount gives the number for the one
 * after it. An arrived text goes through SplitFields first, and its parts then feed ArrivalEntry
 * or PartnerFromFields. ReadHandleNumber reads both a message's first field and the line of the
 * rendezvous file, so the two accept the same numbers.
 */
#include "relay.h"

#include <limits>

#include "common/text.h"

namespace text_relay {

std::wstring BuildMessage(std::int32_t ownTextHandle, std::int32_t sendCount, std::wstring_view text2) {
    std::wstring message = common::HandleText(ownTextHandle);
    message += kFieldSeparator;
    message += std::to_wstring(sendCount);
    message += kFieldSeparator;
    message += text2;
    return message;
}

std::vector<std::wstring> SplitFields(std::wstring_view text) {
    std::vector<std::wstring> fields;
    for (;;) {
        const size_t comma = text.find(kFieldSeparator);
        // With no comma left, substr takes the whole rest, so the last part is stored before the
        // return: "a," gives "a" and "".
        fields.emplace_back(text.substr(0, comma));
        if (comma == std::wstring_view::npos) return fields;
        text.remove_prefix(comma + 1);
    }
}

std::optional<std::wstring> ArrivalEntry(std::wstring_view text, const std::vector<std::wstring>& fields) {
    if (fields.size() < 3) return std::nullopt;
    // Commas inside the sender's text split too: "5,0,a,b" is listed as "5,0,a,b-a".
    return std::wstring(text) + L"-" + fields[2];
}

std::optional<std::int32_t> PartnerFromFields(const std::vector<std::wstring>& fields) {
    if (fields.size() < 2) return std::nullopt;
    const auto partner = ReadHandleNumber(fields[0]);
    // 0 is the caller's mark for having no partner.
    if (!partner || *partner == 0) return std::nullopt;
    return partner;
}

std::optional<std::int32_t> ReadHandleNumber(std::wstring_view text) {
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);

    bool negative = false;
    if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) {
        negative = text.front() == L'-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;

    // Summed as a 64-bit magnitude; one digit past the 32-bit range already fails.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        magnitude = magnitude * 10 + (c - L'0');
        // Tested after each digit, so the sum stays below 21474836490 and cannot overflow 64 bits.
        if (magnitude > limit) return std::nullopt;
    }
    // Negated before narrowing, because 2147483648, the magnitude of the smallest value, does not
    // fit in 32 bits.
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::optional<std::int32_t> NextCount(std::int32_t count) {
    if (count == std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return count + 1;
}

}  // namespace text_relay
