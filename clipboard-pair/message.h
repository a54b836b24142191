// The clipboard message: the sender's key (the handle text of its window) followed by
// the message text, with no separator, length or terminator. A receiver recognises
// it only by comparing with the key it computes itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace clipboard_pair {

// The key of a lookup that found no window: the handle text of 0.
inline constexpr wchar_t kNoWindowKey[] = L"0";

std::wstring ClipboardMessage(std::wstring_view senderKey, std::wstring_view text);

// True when the text begins with the key, compared exactly. An empty key is no key.
bool IsMessageFrom(std::wstring_view clipboardText, std::wstring_view partnerKey);

// Every occurrence of the key taken out, found from left to right without overlap,
// the pieces between them joined. An empty key leaves the text as it is.
std::wstring RemoveKey(std::wstring_view text, std::wstring_view key);

// The text of a clipboard block of `count` characters: up to its first NUL, or the
// whole block when another program left the terminator out.
std::wstring TextFromBlock(const wchar_t* block, std::size_t count);

}  // namespace clipboard_pair
