// How the suite turns typed text into numbers and numbers back into text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// The number reading rule.
//
// Blanks, tabs and line feeds are dropped wherever they stand. From the start of
// what remains: an optional sign, decimal digits with at most one full stop (whatever
// the locale), and an optional exponent (E or e, an optional sign, digits). Reading
// stops at the first character that cannot continue the number. "&H" + hexadecimal
// digits and "&O" + octal digits read as integers in that base (H and O in either
// case). A text that does not begin with a number, the empty text included, gives 0.
//
// Choices of our own:
// - Only E and e introduce an exponent; D does not ("1D2" reads as 1).
// - A radix number of at most 32 bits is a 32-bit two's-complement value
//   (&HFFFFFFFF is -1, &H7FFFFFFF is 2147483647); one of more than 32 bits keeps its
//   full unsigned value (&H100000000 is 4294967296), so callers that need 32 bits see
//   it as out of range. The sign rule counts bits from the value, so leading zeros
//   never matter.
// - Only the ASCII digits 0-9 are digits; full-width digits end the number.
// - A decimal number too large for a double reads as +/- infinity (1e999); callers
//   that cannot show it test with std::isinf. A too small one reads as 0.
double ReadNumber(std::wstring_view text);

// The number writing rule: at most 15 significant digits, no trailing zeros, a 0
// before the separator for magnitudes below 1, "-" for negatives, no plus sign and
// no grouping. Magnitudes of 1E+15 and more, and below 1E-4, are written in exponent
// form: the mantissa by the same rules, "E", a sign and at least two digits
// (1E+15, 1.5E-05). Infinities and NaN are written "Infinity", "-Infinity" and "NaN".
std::wstring WriteNumber(double value, std::wstring_view decimalSeparator);

// The same with the user's locale decimal separator.
std::wstring WriteNumber(double value);
std::wstring LocaleDecimalSeparator();

// Rounds to the nearest integer, ties to the even neighbour (2.5 -> 2, -7.5 -> -8).
// Empty when the rounded value lies outside -2147483648..2147483647 or is no number.
std::optional<std::int32_t> RoundToInt32(double value);

}  // namespace common
