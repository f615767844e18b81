#pragma once

// The text forms of the numbers typed into and shown by the numeric fields.
// None of this follows the C library's locale: the decimal point is always
// "." and the thousands separator of the up-down buttons is always ",".

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta {

// The general form with up to 15 significant digits: trailing zeros dropped,
// no decimal point for whole numbers, no thousands separator (60, 7.5, -3,
// 0.333333333333333). After rounding to 15 digits, a number below 0.00001 in
// magnitude or with more than 15 digits before the point is written as a
// mantissa, "E", and the exponent without "+" or leading zeros: 1E-6, 1E15,
// -2.5E20. Zero, of either sign, is "0". Infinities and NaN, which only reach
// a field through a range that was set to infinity, show as "INF", "-INF"
// and "NAN".
std::string formatGeneral15(double value);

// The largest whole number not greater than value + 0.5, computed without
// the rounding error of the addition: 2.5 -> 3, -2.5 -> -2, -2.7 -> -3, and
// 0.49999999999999994 -> 0 (floor(x + 0.5) would give 1 there).
double roundHalfUp(double value);

// The leading decimal number of text, read the way the C library's strtod
// reads one in the "C" locale: blanks (space, \t, \n, \v, \f, \r) skipped,
// an optional sign, digits with an optional "." and fraction (at least one
// digit in all), an optional exponent ("e" or "E", optional sign, digits).
// Reading stops at the first character that does not fit. Only decimal
// numbers count: "inf", "nan" and "0x1p3" read as 0 (or as the "0" of
// "0x..."), since they cannot be typed into a field and a pasted one should
// not turn into an unbounded value. A number too large for a double reads as
// an infinity, one too small as 0, as with strtod.
// Returns the number of characters read, 0 when text holds no number (value
// is then 0).
std::size_t scanLeadingNumber(std::string_view text, double &value);

// scanLeadingNumber without the count: text that holds no number reads as 0.
double parseLeadingNumber(std::string_view text);

// A whole number as text, with "," between groups of three digits when
// thousands is true: 1000 -> "1,000", -25000 -> "-25,000"; "1000" without.
std::string formatWholeNumber(long long value, bool thousands);

} // namespace orvanta
