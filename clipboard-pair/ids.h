// What makes Vallo1 and Vallo2 two programs: four literals each. Everything else,
// the window and the exchange, is one body of code built twice.
#pragma once

namespace clipboard_pair {

struct Role {
    const wchar_t* formName;        // also the window class
    const wchar_t* caption;         // our address: the partner looks us up by it
    const wchar_t* partnerCaption;  // whom the timer looks for
    const wchar_t* initialText;     // what txtSendData starts with
};

inline constexpr Role kVallo1{L"frmVallo1", L"Vallo1", L"Vallo2", L"0123456789"};
inline constexpr Role kVallo2{L"frmVallo2", L"Vallo2", L"Vallo1", L"9876543210"};

// The controls' fixed ids, which the tests find them by.
constexpr int kTxtSendData = 101;
constexpr int kCmdSendData = 102;
constexpr int kTxtGetData = 103;
constexpr int kLblData = 104;

constexpr unsigned kTimer1 = 1;
constexpr unsigned kTimer1Interval = 100;  // ms: bounds the delay of a delivery

}  // namespace clipboard_pair
