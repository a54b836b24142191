// Bag entries and recordset fields are found by name whatever the case of its letters.
#pragma once

#include <cwctype>
#include <string_view>

namespace object_passing {

inline bool SameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towupper(a[i]) != std::towupper(b[i])) return false;
    return true;
}

}  // namespace object_passing
