// Reads the cells of another process's list view (its messages carry pointers, so the
// buffers live in that process for the time of each message).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace object_passing::testing {

// Row 0: the header texts; then one row per item, one text per column.
std::vector<std::vector<std::wstring>> ReadListView(HWND list);

}  // namespace object_passing::testing
