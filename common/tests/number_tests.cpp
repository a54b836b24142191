/*
 * Pins down the conversions between numbers and text, and the rounding to 32-bit integers, with
 * tables of inputs and exact expected results. Reading takes the longest usable start of a text
 * and gives 0 when there is none, while writing keeps at most 15 significant digits and takes its
 * decimal separator from the caller. Rounding reports a value that does not fit as an empty
 * result. The tests share no state, so a new rule is usually one more table row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/number.h"

namespace {

TEST(ReadNumber, Cases) {
    struct Case {
        const wchar_t* text;
        double value;
    };
    // Spaces, tabs and line feeds are skipped even inside a number, so "1e 2" is 100, but a
    // carriage return ends it: "12\r3" is 12. An exponent without digits is dropped, as in "1E+".
    // Hex values of up to eight significant digits wrap to signed 32 bits, so &HFFFFFFFF is -1,
    // while &H100000000 has nine and stays positive. Leading zeros do not count towards the eight.
    const Case kCases[] = {
        {L"9527", 9527},
        {L"1 2", 12},
        {L"1\t2\n3", 123},
        {L"  -7.5", -7.5},
        {L"+4", 4},
        {L"abc", 0},
        {L"", 0},
        {L"-", 0},
        {L".", 0},
        {L"12abc", 12},
        {L"1,000", 1},
        {L"2.5E2", 250},
        {L"2.5e-1", 0.25},
        {L"1E", 1},
        {L"1E+", 1},
        {L"1e 2", 100},
        {L".5", 0.5},
        {L"-.5", -0.5},
        {L"1.2.3", 1.2},
        {L"3.", 3},
        {L"1D2", 1},
        {L"&H10", 16},
        {L"&h1f", 31},
        {L"&HFFFFFFFF", -1},
        {L"&H7FFFFFFF", 2147483647},
        {L"&H80000000", -2147483648.0},
        {L"&H100000000", 4294967296.0},
        {L"&H00000000010", 16},
        {L"& H 1 0", 16},
        {L"&O17", 15},
        {L"&o8", 0},
        {L"&H", 0},
        {L"&X1", 0},
        {L"&", 0},
        {L"１２", 0},
        {L"12\r3", 12},
        {L"1e-400", 0},
        {L"0e999999", 0},
        {L"1e-310", 1e-310},
        {L"-4.9e-324", -4.9e-324},
    };
    // Compares exactly, without a tolerance, so the subnormal rows such as 1e-310 fail if the
    // reader flushes tiny values to zero.
    for (const auto& c : kCases)
        EXPECT_EQ(common::ReadNumber(c.text), c.value) << "reading " << ::testing::PrintToString(std::wstring(c.text));
}

TEST(ReadNumber, TooLargeForADoubleIsInfinite) {
    EXPECT_EQ(common::ReadNumber(L"1e999"), HUGE_VAL);
    EXPECT_EQ(common::ReadNumber(L"-1e999"), -HUGE_VAL);
    // The exponent itself is too big for a 32-bit integer, so a reader that let it wrap could
    // return something small instead of infinity.
    EXPECT_EQ(common::ReadNumber(L"1e99999999999999"), HUGE_VAL);
}

TEST(WriteNumber, Cases) {
    struct Case {
        double value;
        const wchar_t* text;
    };
    // Rounding to 15 digits comes before the choice of form: 999999999999999.5 rounds up to 1E+15,
    // while 123456789012345 stays plain. Trailing zeros go, so the root of two, 1.41421356237310
    // at 15 digits, loses its last one. Small values turn to exponent form between 0.0001 and
    // 0.00001, and exponents have at least two digits. Negative zero loses its sign.
    const Case kCases[] = {
        {3, L"3"},
        {0.5, L"0.5"},
        {-0.5, L"-0.5"},
        {0, L"0"},
        {-0.0, L"0"},
        {16, L"16"},
        {std::sqrt(2.0), L"1.4142135623731"},
        {std::sqrt(3.0), L"1.73205080756888"},
        {100, L"100"},
        {123456789012345.0, L"123456789012345"},
        {1e15, L"1E+15"},
        {1.5e20, L"1.5E+20"},
        {-2.5e100, L"-2.5E+100"},
        {0.0001, L"0.0001"},
        {0.00001, L"1E-05"},
        {1.5e-7, L"1.5E-07"},
        {0.1 + 0.2, L"0.3"},
        {999999999999999.5, L"1E+15"},
        {1.7976931348623157e308, L"1.79769313486232E+308"},
        {-12.25, L"-12.25"},
    };
    for (const auto& c : kCases) EXPECT_EQ(common::WriteNumber(c.value, L"."), c.text) << c.value;
}

TEST(WriteNumber, UsesTheGivenSeparator) {
    EXPECT_EQ(common::WriteNumber(std::sqrt(2.0), L","), L"1,4142135623731");
    EXPECT_EQ(common::WriteNumber(0.5, L","), L"0,5");
    EXPECT_EQ(common::WriteNumber(1.5e-7, L","), L"1,5E-07");
    EXPECT_EQ(common::WriteNumber(3, L","), L"3");
}

TEST(WriteNumber, NotANumber) {
    EXPECT_EQ(common::WriteNumber(HUGE_VAL, L"."), L"Infinity");
    EXPECT_EQ(common::WriteNumber(-HUGE_VAL, L"."), L"-Infinity");
    EXPECT_EQ(common::WriteNumber(std::numeric_limits<double>::quiet_NaN(), L"."), L"NaN");
}

TEST(RoundToInt32, TiesToEvenAndRange) {
    struct Case {
        double value;
        bool inRange;
        std::int32_t rounded;
    };
    // The range applies to the rounded value, not the input. 2147483647.5 ties to the even
    // 2147483648 and is out, while -2147483648.5 ties to -2147483648 and is in. The lowest value
    // is written as a subtraction because 2147483648 does not fit an int literal.
    const Case kCases[] = {
        {2.5, true, 2},
        {3.5, true, 4},
        {-2.5, true, -2},
        {-7.5, true, -8},
        {0.4999, true, 0},
        {1.5000001, true, 2},
        {2147483647, true, 2147483647},
        {2147483647.4, true, 2147483647},
        {2147483647.5, false, 0},
        {-2147483648.0, true, -2147483647 - 1},
        {-2147483648.5, true, -2147483647 - 1},
        {-2147483648.6, false, 0},
        {3e9, false, 0},
        {HUGE_VAL, false, 0},
        {-HUGE_VAL, false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const auto& c : kCases) {
        const auto r = common::RoundToInt32(c.value);
        EXPECT_EQ(r.has_value(), c.inRange) << c.value;
        // Dereferencing an empty result is undefined, so the value is compared only when there is
        // one. The 0 in the out-of-range rows is a filler that is not compared.
        if (r && c.inRange) {
            EXPECT_EQ(*r, c.rounded) << c.value;
        }
    }
}

}  // namespace
