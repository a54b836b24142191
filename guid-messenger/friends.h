// The friend registry (a keyed collection whose keys compare without regard to case)
// and the text of an arrivals entry.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace guid_messenger {

class KeyedCollection {
public:
    // A friend's GUID text maps to its window handle; "hwnd_" + handle maps to the GUID text.
    using Item = std::variant<std::int32_t, std::wstring>;

    bool Add(const std::wstring& key, Item item);  // false when the key is there already
    std::optional<Item> Find(const std::wstring& key) const;
    bool Remove(const std::wstring& key);
    std::size_t Count() const { return items_.size(); }

private:
    struct NoCase {
        bool operator()(const std::wstring& a, const std::wstring& b) const;
    };
    std::map<std::wstring, Item, NoCase> items_;
};

// "hwnd_" followed by the handle text.
std::wstring HandleKey(std::int32_t handle);

constexpr wchar_t kShownNul = L'\u2400';  // how a NUL in an arrived text shows
// "[" + time + "] " + text + ".", the time of day as HH:mm:ss.
std::wstring ArrivalEntry(const SYSTEMTIME& localTime, std::wstring_view text);

}  // namespace guid_messenger
