// The accessible object of a control, as a screen reader asks for it (WM_GETOBJECT):
// the system's own object for the control's kind, with the name the program gave it,
// and for a list of rows the names of its rows. Used by the forms layer.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace forms::accessible {

// What a control says beyond the system's object; empty parts leave the system's answer.
struct Names {
    std::wstring name;
    std::function<std::wstring(int item)> itemName;  // 0-based row
};

// Looks the names up anew on each call of a reader: null once the control is gone, so
// an object a reader keeps after that answers with the system's object alone.
using NamesLookup = const Names* (*)(HWND control);

// The answer to WM_GETOBJECT for the control's client area; 0 for any other object
// asked for, or when the object cannot be made (the caller then lets the system answer).
LRESULT AnswerGetObject(HWND control, WPARAM wParam, LPARAM lParam, NamesLookup lookup);

}  // namespace forms::accessible
