/*
 * Turns text into doubles and doubles back into text, and rounds doubles to 32-bit integers.
 * ReadNumber drops blanks and hands the rest to a hexadecimal, octal or decimal reader; each takes
 * the longest start that reads as a number, ignores what follows, and gives 0 when there is none.
 * Reading accepts only a point as decimal separator, while WriteNumber uses the one it is given or
 * the user's locale setting, so text written with a comma reads back only up to the comma.
 */
#include "number.h"

#include <windows.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace common {

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n';
}
bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// 99 is above both radixes in use, so any other character ends the scan in ReadRadix.
int DigitValue(wchar_t c) {
    if (IsDigit(c)) return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return 99;
}

double ReadRadix(std::wstring_view s, int radix) {
    double value = 0;  // exact up to 2^53, far beyond the 32 bits that matter
    bool any = false;
    for (wchar_t c : s) {
        const int digit = DigitValue(c);
        if (digit >= radix) break;
        value = value * radix + digit;
        any = true;
    }
    // FFFFFFFF is 4294967295 and becomes -1; 100000000 (hex) needs 33 bits and stays 4294967296.
    if (!any) return 0;
    // Up to 32 bits: a two's-complement 32-bit value.
    if (value >= 2147483648.0 && value <= 4294967295.0) value -= 4294967296.0;
    return value;
}

double ReadDecimal(std::wstring_view s) {
    std::string number;  // ASCII copy of the part that reads as a number
    size_t i = 0;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) number += static_cast<char>(s[i++]);
    bool point = false;
    int digits = 0;
    int integerDigits = 0;  // significant digits before the point, for overflow
    bool significant = false;
    for (; i < s.size(); ++i) {
        const wchar_t c = s[i];
        if (IsDigit(c)) {
            ++digits;
            if (c != L'0') significant = true;
            // Leading zeros do not count: 007.5 gives 1, and 0.05 gives 0.
            if (!point && significant) ++integerDigits;
            number += static_cast<char>(c);
        } else if (c == L'.' && !point) {
            point = true;
            number += '.';
        } else {
            break;
        }
    }
    if (digits == 0) return 0;
    long long exponent = 0;
    if (i < s.size() && (s[i] == L'E' || s[i] == L'e')) {
        // A separate index looks ahead, so an E without digits after it adds nothing: "5E+" reads
        // as 5.
        size_t j = i + 1;
        bool negative = false;
        if (j < s.size() && (s[j] == L'+' || s[j] == L'-')) negative = s[j++] == L'-';
        if (j < s.size() && IsDigit(s[j])) {
            // The cap stops the exponent from overflowing, yet the loop still passes over the
            // remaining digits.
            for (; j < s.size() && IsDigit(s[j]); ++j)
                if (exponent < 100000) exponent = exponent * 10 + (s[j] - L'0');
            if (negative) exponent = -exponent;
            number += 'e' + std::to_string(exponent);
        }
    }
    const char* first = number.data();
    // from_chars accepts a leading minus but no plus.
    if (*first == '+') ++first;
    double value = 0;
    const auto result = std::from_chars(first, number.data() + number.size(), value);
    // from_chars leaves value untouched here, so the size decides: 1E400 gives 1 + 400 > 0, an
    // infinity; 1E-400 gives -399, a zero.
    if (result.ec == std::errc::result_out_of_range) {
        const bool negative = number[0] == '-';
        if (integerDigits + exponent > 0) return negative ? -HUGE_VAL : HUGE_VAL;
        return negative ? -0.0 : 0.0;
    }
    return value;
}

}  // namespace

double ReadNumber(std::wstring_view text) {
    std::wstring s;
    s.reserve(text.size());
    // Blanks go even between digits: "1 234" reads as 1234.
    for (wchar_t c : text)
        if (!IsBlank(c)) s += c;
    if (s.size() >= 2 && s[0] == L'&') {
        if (s[1] == L'H' || s[1] == L'h') return ReadRadix(std::wstring_view(s).substr(2), 16);
        if (s[1] == L'O' || s[1] == L'o') return ReadRadix(std::wstring_view(s).substr(2), 8);
        return 0;
    }
    return ReadDecimal(s);
}

std::wstring WriteNumber(double value, std::wstring_view decimalSeparator) {
    if (std::isnan(value)) return L"NaN";
    if (std::isinf(value)) return value < 0 ? L"-Infinity" : L"Infinity";
    if (value == 0) return L"0";

    // 15 significant digits, correctly rounded by the C library: d.dddddddddddddde±x
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    std::string digits;
    const char* p = buffer;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    // Taken after rounding, so 999999999999999.9 has already become 1.00000000000000e+15 and is
    // written as 1E+15.
    const int exponent = *p ? std::atoi(p + 1) : 0;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::wstring out = value < 0 ? L"-" : L"";
    auto appendDigits = [&out](const std::string& d) { out.append(d.begin(), d.end()); };
    if (exponent >= 15 || exponent < -4) {
        appendDigits(digits.substr(0, 1));
        if (digits.size() > 1) {
            out += decimalSeparator;
            appendDigits(digits.substr(1));
        }
        char tail[16];
        std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        appendDigits(tail);
    } else if (exponent >= 0) {
        const size_t whole = static_cast<size_t>(exponent) + 1;
        // 1200 has digits "12" and whole 4, so two zeros are added; 1234.5 splits after 1234.
        if (digits.size() <= whole) {
            appendDigits(digits + std::string(whole - digits.size(), '0'));
        } else {
            appendDigits(digits.substr(0, whole));
            out += decimalSeparator;
            appendDigits(digits.substr(whole));
        }
    } else {
        out += L'0';
        out += decimalSeparator;
        // 0.00123 has exponent -3, hence two zeros before "123".
        appendDigits(std::string(static_cast<size_t>(-exponent - 1), '0') + digits);
    }
    return out;
}

std::wstring LocaleDecimalSeparator() {
    wchar_t separator[8] = L".";
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) == 0) return L".";
    return separator;
}

std::wstring WriteNumber(double value) {
    return WriteNumber(value, LocaleDecimalSeparator());
}

std::optional<std::int32_t> RoundToInt32(double value) {
    if (std::isnan(value)) return std::nullopt;
    const double rounded = std::nearbyint(value);  // the default mode rounds ties to even
    // Tested after rounding and before the cast, which is undefined outside the range:
    // 2147483647.4 fits, 2147483647.5 rounds to 2147483648 and gives nullopt, as do infinities.
    if (rounded < -2147483648.0 || rounded > 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

}  // namespace common
