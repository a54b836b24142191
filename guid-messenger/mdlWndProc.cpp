#include "mdlWndProc.h"

#include "common/forms.h"
#include "common/text.h"

namespace mdlWndProc {

namespace {

using namespace guid_messenger;

Friends* g_form = nullptr;
Receiver* g_receiver = nullptr;

void OnIdentity(WPARAM wParam, LPARAM lParam, bool isAnswer) {
    // Only a live message window of a copy is a friend we may answer and write to.
    HWND sender = common::HandleFromValue(static_cast<std::int32_t>(wParam));
    if (!IsPeerWindow(sender)) return;
    const auto record = g_receiver->TakeRecord(lParam, kIdentityRecordSize, GetMessageTime());
    if (!record) return;
    g_form->AddFriend(sender, ReadIdentityRecord(*record), isAnswer);
}

void OnText(WPARAM wParam, LPARAM lParam) {
    const auto length = static_cast<std::int32_t>(wParam);
    if (!IsSaneTextLength(length)) return;
    const auto textBytes = static_cast<std::size_t>(length);
    const auto record = g_receiver->TakeRecord(lParam, textBytes + kSenderFieldSize, GetMessageTime());
    if (!record) return;
    const TextArrival arrival = ReadTextRecord(*record, textBytes);
    g_form->ShowArrival(common::HandleFromValue(arrival.sender), arrival.text);
}

void OnBye(LPARAM lParam) {
    // A leaving copy destroys its window before it says goodbye; a goodbye naming a
    // window that is still a copy's comes from someone else.
    HWND leaving = common::HandleFromValue(static_cast<std::int32_t>(lParam));
    if (IsPeerWindow(leaving)) return;
    g_form->RemoveFriend(leaving);
}

void OnNotice(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_FRIEND_HELLO: OnIdentity(wParam, lParam, false); break;
    case WM_FRIEND_ANSWER: OnIdentity(wParam, lParam, true); break;
    case WM_FRIEND_TEXT: OnText(wParam, lParam); break;
    case WM_FRIEND_BYE: OnBye(lParam); break;
    default: break;
    }
}

}  // namespace

void Attach(Friends& form, Receiver& receiver) {
    g_form = &form;
    g_receiver = &receiver;
}

LRESULT CALLBACK WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!g_form || !g_receiver) return DefWindowProcW(hWnd, message, wParam, lParam);
    switch (message) {
    case WM_FRIEND_HELLO:
    case WM_FRIEND_ANSWER:
    case WM_FRIEND_TEXT:
    case WM_FRIEND_BYE:
        // An out-of-memory while listing loses that one notice, nothing more.
        forms::Guarded([&] { OnNotice(message, wParam, lParam); });
        return 0;
    default:
        return DefWindowProcW(hWnd, message, wParam, lParam);
    }
}

}  // namespace mdlWndProc
