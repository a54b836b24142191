// The fixed ids of frmMain's controls, for the window code and for whoever drives it.
#pragma once

namespace guid_messenger {

constexpr int kFrmGUID = 101;
constexpr int kTxtGUID = 102;
constexpr int kFraFriends = 103;
constexpr int kLstFriends = 104;
constexpr int kLblMessage = 105;
constexpr int kTxtMessage = 106;
constexpr int kFraArrival = 107;
constexpr int kLstArrival = 108;

inline constexpr wchar_t kFormCaption[] = L"Korvel 54";

}  // namespace guid_messenger
