/*
 * Checks the handle and code page conversions, and how a failed assertion prints a wide string.
 * The tests share no state and open no window: the handles are plain numbers cast to HWND.
 */
#include <gtest/gtest.h>

#include "common/text.h"

namespace {

TEST(HandleText, DecimalOfTheSigned32BitValue) {
    struct Case {
        std::int32_t handle;
        const wchar_t* text;
    };
    // The lowest value is a subtraction because 2147483648 does not fit an int, so negating it
    // would start from another type.
    const Case kCases[] = {
        {0, L"0"},
        {7, L"7"},
        {131200, L"131200"},
        {-5, L"-5"},
        {2147483647, L"2147483647"},
        {-2147483647 - 1, L"-2147483648"},
    };
    for (const auto& c : kCases) EXPECT_EQ(common::HandleText(c.handle), c.text) << c.handle;
}

TEST(HandleText, OfAWindowHandleKeepsTheSign) {
    EXPECT_EQ(common::HandleText(common::HandleFromValue(-42)), L"-42");
    EXPECT_EQ(common::HandleValue(common::HandleFromValue(123456)), 123456);
}

TEST(AnsiText, RoundTripsWhatTheCodePageHolds) {
    const std::wstring text = L"Korvel 54 - abc";
    EXPECT_EQ(common::ToAnsi(text), "Korvel 54 - abc");
    EXPECT_EQ(common::FromAnsi(common::ToAnsi(text)), text);
    EXPECT_EQ(common::ToAnsi(L""), "");
    EXPECT_EQ(common::FromAnsi(""), L"");
}

TEST(Utf8Text, RoundTripsChinese) {
    const std::wstring text = L"记录1982";
    // The literal is split because a hex escape takes every hex digit after it: \x95 would swallow
    // 1982.
    EXPECT_EQ(common::ToUtf8(text),
              "\xE8\xAE\xB0\xE5\xBD\x95"
              "1982");
    EXPECT_EQ(common::FromUtf8(common::ToUtf8(text)), text);
}

// How a failed test shows a wide string (common/testing/printing.h).
TEST(FailureMessages, ShowWideStringsAsQuotedUtf8WithControlsEscaped) {
    struct Case {
        std::wstring text;
        const char* shown;
    };
    // The row with a NUL passes its length, 3; without it the string would end after x.
    const Case kCases[] = {
        {L"", "\"\""},
        {L"\u6211\u662F:", "\"\xE6\x88\x91\xE6\x98\xAF:\""},
        {L"a\r\nb\tc", "\"a\\r\\nb\\tc\""},
        {L"say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
        {std::wstring(L"x\0y", 3), "\"x\\x00y\""},
        {L"\U0001F600", "\"\xF0\x9F\x98\x80\""},
    };
    for (const auto& c : kCases) EXPECT_EQ(::testing::PrintToString(c.text), c.shown) << "row " << &c - kCases;
}

}  // namespace
