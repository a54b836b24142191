#include "mdlWndProc.h"

#include "common/forms.h"
#include "common/text.h"

namespace mdlWndProc {

namespace {

using namespace guid_messenger;

void OnIdentity(const Listener& to, WPARAM wParam, LPARAM lParam, bool isAnswer) {
    // Only a live message window of a copy is a friend we may answer and write to.
    HWND sender = common::HandleFromValue(static_cast<std::int32_t>(wParam));
    if (!IsPeerWindow(sender)) return;
    const auto record = to.receiver->TakeRecord(lParam, kIdentityRecordSize, GetMessageTime());
    if (!record) return;
    to.form->AddFriend(sender, ReadIdentityRecord(*record), isAnswer);
}

void OnText(const Listener& to, WPARAM wParam, LPARAM lParam) {
    const auto length = static_cast<std::int32_t>(wParam);
    if (!IsSaneTextLength(length)) return;
    const auto textBytes = static_cast<std::size_t>(length);
    const auto record = to.receiver->TakeRecord(lParam, textBytes + kSenderFieldSize, GetMessageTime());
    if (!record) return;
    const TextArrival arrival = ReadTextRecord(*record, textBytes);
    to.form->ShowArrival(common::HandleFromValue(arrival.sender), arrival.text);
}

void OnBye(const Listener& to, LPARAM lParam) {
    // A leaving copy destroys its window before it says goodbye; a goodbye naming a
    // window that is still a copy's comes from someone else.
    HWND leaving = common::HandleFromValue(static_cast<std::int32_t>(lParam));
    if (IsPeerWindow(leaving)) return;
    to.form->RemoveFriend(leaving);
}

void OnNotice(const Listener& to, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_FRIEND_HELLO:
            OnIdentity(to, wParam, lParam, false);
            break;
        case WM_FRIEND_ANSWER:
            OnIdentity(to, wParam, lParam, true);
            break;
        case WM_FRIEND_TEXT:
            OnText(to, wParam, lParam);
            break;
        case WM_FRIEND_BYE:
            OnBye(to, lParam);
            break;
        default:
            break;
    }
}

}  // namespace

bool Install(HWND messageWindow, const Listener& listener, forms::ReplacedProcedure& replaced) {
    // The procedure the system calls runs each notice guarded: an out-of-memory while
    // listing loses that one notice, nothing more.
    return replaced.Install(messageWindow, [&listener](HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
        return WndProc(listener, hWnd, message, wParam, lParam);
    });
}

std::optional<LRESULT> WndProc(const Listener& listener, HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!listener.form || !listener.receiver) return std::nullopt;
    switch (message) {
        case WM_FRIEND_HELLO:
        case WM_FRIEND_ANSWER:
        case WM_FRIEND_TEXT:
        case WM_FRIEND_BYE:
            OnNotice(listener, message, wParam, lParam);
            return 0;
        default:
            return std::nullopt;
    }
}

}  // namespace mdlWndProc
