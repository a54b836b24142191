/*
 * Joins, recognises and strips key-prefixed texts with plain string functions that keep no state
 * between calls.
 */
#include "message.h"

namespace clipboard_pair {

std::wstring ClipboardMessage(std::wstring_view senderKey, std::wstring_view text) {
    std::wstring message(senderKey);
    message += text;
    return message;
}

bool IsMessageFrom(std::wstring_view clipboardText, std::wstring_view partnerKey) {
    return !partnerKey.empty() && clipboardText.substr(0, partnerKey.size()) == partnerKey;
}

std::wstring RemoveKey(std::wstring_view text, std::wstring_view key) {
    // An empty key would match at the same place forever, so the loop below would never end.
    if (key.empty()) return std::wstring(text);
    std::wstring rest;
    std::size_t from = 0;
    // The joined result is not searched again: taking 12 out of 1122 leaves 12.
    for (std::size_t at = text.find(key); at != std::wstring_view::npos; at = text.find(key, from)) {
        rest += text.substr(from, at - from);
        from = at + key.size();
    }
    rest += text.substr(from);
    return rest;
}

std::wstring TextFromBlock(const wchar_t* block, std::size_t count) {
    if (!block) return {};
    const std::wstring_view whole(block, count);
    // Without a NUL, find gives npos and substr keeps all count characters.
    return std::wstring(whole.substr(0, whole.find(L'\0')));
}

}  // namespace clipboard_pair
