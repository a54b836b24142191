// Starting copies of korvel_54 and reading them, for the end-to-end tests and the demo.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/testing/automation.h"
#include "guid-messenger/ids.h"
#include "guid-messenger/identity.h"

namespace guid_messenger::testing {

struct Copy {
    automation::Process process;
    HWND form = nullptr;

    HWND Control(int id) const { return automation::Control(form, id); }
    std::wstring Guid() const { return automation::Text(Control(kTxtGUID)); }
    std::vector<std::wstring> Friends() const { return automation::Items(Control(kLstFriends)); }
    std::vector<std::wstring> Arrivals() const { return automation::Items(Control(kLstArrival)); }

    // The hidden message window of this copy; 0 when it has none (any more).
    HWND MessageWindow() const {
        for (HWND w = FindWindowExW(nullptr, nullptr, kMessageClass, kMessageCaption); w;
             w = FindWindowExW(nullptr, w, kMessageClass, kMessageCaption)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == process.Id()) return w;
        }
        return nullptr;
    }
};

// Starts a copy and waits until its window shows and it lists itself.
inline Copy StartCopy(automation::Build build = automation::Build::Own) {
    Copy copy{automation::Process(automation::ProgramPath(L"korvel_54.exe", build)), nullptr};
    copy.form = copy.process.WaitForWindow(L"", kFormCaption);
    if (copy.form) automation::WaitUntil([&] { return !copy.Friends().empty(); }, "the copy to list itself");
    return copy;
}

// Selects the friend in the copy's list, as a click on it does.
inline void SelectFriend(Copy& from, const std::wstring& friendGuid) {
    const auto friends = from.Friends();
    for (int i = 0; i < static_cast<int>(friends.size()); ++i) {
        if (friends[i] != friendGuid) continue;
        automation::Select(from.Control(kLstFriends), i);
        automation::WaitUntil([&] { return automation::Selection(from.Control(kLstFriends)) == i; },
                              "the friend to be selected");
    }
}

// Selects the friend, puts the text into the message box and presses Enter.
inline void SendTo(Copy& from, const std::wstring& friendGuid, const std::wstring& text) {
    SelectFriend(from, friendGuid);
    automation::SetText(from.Control(kTxtMessage), text);
    automation::PressEnter(from.Control(kTxtMessage));
}

}  // namespace guid_messenger::testing
