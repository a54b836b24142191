// The relay's texts: the message one copy writes into its partner's Text1, the split of
// what arrived, the list entry it makes, and the numbers read from a line or a field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text_relay {

constexpr wchar_t kFieldSeparator = L',';

// The handle text of the sender's Text1, the sender's count before this send and the
// sender's Text2, joined by "," with nothing around them.
std::wstring BuildMessage(std::int32_t ownTextHandle, std::int32_t sendCount, std::wstring_view text2);

// Every "," splits: "a,,b" gives three parts, "" gives one empty part.
std::vector<std::wstring> SplitFields(std::wstring_view text);

// The List1 entry for a text of Text1: the whole text, "-", and its third part;
// none when there is no third part.
std::optional<std::wstring> ArrivalEntry(std::wstring_view text, const std::vector<std::wstring>& fields);

// The partner a copy takes from the fields of its Text1 when it knows none yet:
// the first part as a number, when there are at least two parts and it is not 0.
std::optional<std::int32_t> PartnerFromFields(const std::vector<std::wstring>& fields);

// A signed 32-bit decimal integer with an optional sign and blanks or tabs around it;
// anything else, or a value outside the 32-bit range, is no number.
std::optional<std::int32_t> ReadHandleNumber(std::wstring_view text);

// The count raised by one; none when it would overflow.
std::optional<std::int32_t> NextCount(std::int32_t count);

}  // namespace text_relay
