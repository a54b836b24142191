// Driving the programs' windows as a user does, for the tests and the demo.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/testing/automation.h"

namespace object_passing::testing {

// Reads the cells of another process's list view (its messages carry pointers, so the
// buffers live in that process for the time of each message).
// Row 0: the header texts; then one row per item, one text per column.
std::vector<std::vector<std::wstring>> ReadListView(HWND list);
// The same for one row (-1: the header), and the number of rows below the header: for a
// list too large to read whole.
std::vector<std::wstring> ReadListViewRow(HWND list, int row);
int ListViewRows(HWND list);

// The file-name box of the open-file dialog (an edit, inside a combo box in the newer
// layout); null if the dialog has none.
HWND FileNameBox(HWND dialog);

// Clicks the form's Command1 and answers the open-file dialog: types the file name and
// presses Open, or presses Cancel when the name is empty. False if no dialog showed or
// the name did not arrive in full.
bool ChoosePicture(const automation::Process& program, HWND form, const std::wstring& path);

}  // namespace object_passing::testing
