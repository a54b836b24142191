// How a failing test shows a wide string. GoogleTest prints std::wstring as escape codes
// (L"\x6211\x662F:"), which makes a failed comparison of Chinese texts unreadable; here
// it shows as UTF-8 text in quotes. Every test file gets this header (add_suite_test
// includes it first), so that one printer holds in the whole test executable.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common/text.h"

namespace automation {

// The text in quotes; line breaks, tabs, quotes and other control characters escaped,
// so that a trailing CR LF or a stray NUL shows.
inline void PrintTo(const std::wstring& text, std::ostream* os) {
    std::wstring shown = L"\"";
    for (wchar_t c : text) {
        switch (c) {
            case L'\r':
                shown += L"\\r";
                break;
            case L'\n':
                shown += L"\\n";
                break;
            case L'\t':
                shown += L"\\t";
                break;
            case L'"':
                shown += L"\\\"";
                break;
            case L'\\':
                shown += L"\\\\";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    const wchar_t* hex = L"0123456789ABCDEF";
                    shown += L"\\x";
                    shown += hex[(c >> 4) & 15];
                    shown += hex[c & 15];
                } else {
                    shown += c;  // a surrogate pair stays whole for the conversion
                }
        }
    }
    *os << common::ToUtf8(shown + L"\"");
}

}  // namespace automation

// GoogleTest finds a printer of its own for std::wstring before any PrintTo of ours (an
// overload beside it would be ambiguous), so its printer for the type is replaced.
namespace testing::internal {
template <>
class UniversalPrinter<std::wstring> {
public:
    static void Print(const std::wstring& text, std::ostream* os) { automation::PrintTo(text, os); }
};
}  // namespace testing::internal
