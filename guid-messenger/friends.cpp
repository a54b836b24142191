#include "friends.h"

#include <cwchar>

#include "common/text.h"

namespace guid_messenger {

bool KeyedCollection::NoCase::operator()(const std::wstring& a, const std::wstring& b) const {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

bool KeyedCollection::Add(const std::wstring& key, Item item) {
    return items_.emplace(key, std::move(item)).second;
}

std::optional<KeyedCollection::Item> KeyedCollection::Find(const std::wstring& key) const {
    const auto found = items_.find(key);
    if (found == items_.end()) return std::nullopt;
    return found->second;
}

bool KeyedCollection::Remove(const std::wstring& key) {
    return items_.erase(key) > 0;
}

std::wstring HandleKey(std::int32_t handle) {
    return L"hwnd_" + common::HandleText(handle);
}

std::wstring ArrivalEntry(const SYSTEMTIME& localTime, std::wstring_view text) {
    wchar_t time[16] = {};
    std::swprintf(time, 16, L"%02u:%02u:%02u", localTime.wHour, localTime.wMinute, localTime.wSecond);
    std::wstring entry = L"[";
    entry += time;
    entry += L"] ";
    // A list box entry ends at a NUL: one in the text shows as the symbol for NUL, so
    // the rest of the text and the full stop stay.
    for (wchar_t unit : text) entry += unit == L'\0' ? kShownNul : unit;
    entry += L".";
    return entry;
}

}  // namespace guid_messenger
