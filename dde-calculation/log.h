// Both programs log into a list box that keeps its newest line in view.
#pragma once

#include <string_view>

#include "common/forms.h"

namespace calculation {

inline void AddLogLine(forms::ListBox& list, std::wstring_view line) {
    list.SetTopIndex(list.AddItem(line));
}

}  // namespace calculation
