// What other programs see of a copy's window: its class and its controls' fixed ids
// (the demo and the tests find the controls by them).
#pragma once

namespace room_chat {

// Copies find one another by this class name.
inline const wchar_t kRoomWindowClass[] = L"ThunderRT6FormDC";
inline const char kRoomWindowClassAnsi[] = "ThunderRT6FormDC";

constexpr int kText1 = 101;     // the transcript
constexpr int kLabel1 = 102;    // "我是:" + the display name
constexpr int kText2 = 103;     // the input
constexpr int kCombo1 = 104;    // the addressee
constexpr int kCommand1 = 105;  // "发送"

}  // namespace room_chat
