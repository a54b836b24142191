// What makes CopyData1 and CopyData2 two programs, and the names the partner, the demo
// and the tests find them by: window class, captions, image names and control ids.
#pragma once

namespace copydata_pair {

// Both programs register one window class; the caption says which of the two it is.
inline constexpr wchar_t kWindowClass[] = L"CopyDataPairForm";

struct Role {
    const wchar_t* caption;         // our address: the partner looks us up by class and caption
    const wchar_t* partnerCaption;  // whom we send to and accept from
    const wchar_t* partnerImage;    // the file name of the partner's program, as its process shows it
};

inline constexpr Role kCopyData1{L"CopyData1", L"CopyData2", L"CopyData2.exe"};
inline constexpr Role kCopyData2{L"CopyData2", L"CopyData1", L"CopyData1.exe"};

// The controls' fixed ids, in creation order (which is also the Tab order).
constexpr int kLblText = 101;
constexpr int kTxtText = 102;
constexpr int kCmdSend = 103;
constexpr int kLblStatus = 104;
constexpr int kLblArrived = 105;
constexpr int kLstArrived = 106;

}  // namespace copydata_pair
