#include "terrain/text/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace orvanta {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The blanks that strtod skips in the "C" locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

} // namespace

std::string formatGeneral15(double value) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0)
        return "0"; // also -0: a field never shows "-0"

    // Rounding to 15 significant digits is done by to_chars, exactly and in
    // the "C" form whatever the locale: "-d.dddddddddddddde-XX".
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

    const bool negative = sci.front() == '-';
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, ePos))
        if (isDigit(c))
            digits += c;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // The exponent of the first digit: value = d.ddd * 10^exponent.
    int exponent = 0;
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+'), sci.data() + sci.size(), exponent);

    std::string out = negative ? "-" : "";
    if (exponent >= 15 || exponent < -5) {
        // More than 15 digits before the point, or below 0.00001.
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'E';
        out += std::to_string(exponent);
    } else if (exponent >= 0) {
        const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits;
            out.append(whole - digits.size(), '0');
        } else {
            out.append(digits, 0, whole);
            out += '.';
            out.append(digits, whole);
        }
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    }
    return out;
}

double roundHalfUp(double value) {
    if (!std::isfinite(value))
        return value;
    // value - floor(value) is exact for every finite double, so comparing it
    // with 0.5 gives the mathematically exact floor(value + 0.5).
    const double down = std::floor(value);
    return value - down >= 0.5 ? down + 1.0 : down;
}

std::size_t scanLeadingNumber(std::string_view text, double &value) {
    value = 0;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    // The mantissa, remembering where its first significant digit stands so
    // that a value out of a double's range can be told big from small.
    const std::size_t start = i;
    std::size_t digitCount = 0;
    long long sigIntDigits = 0; // integer digits from the first non-zero one on
    while (i < n && isDigit(text[i])) {
        if (sigIntDigits > 0 || text[i] != '0')
            ++sigIntDigits;
        ++digitCount;
        ++i;
    }
    bool seenNonZero = sigIntDigits > 0;
    long long leadMagnitude = sigIntDigits - 1; // decimal exponent of the first non-zero digit
    if (i < n && text[i] == '.') {
        ++i;
        long long place = -1;
        while (i < n && isDigit(text[i])) {
            if (!seenNonZero && text[i] != '0') {
                seenNonZero = true;
                leadMagnitude = place;
            }
            --place;
            ++digitCount;
            ++i;
        }
    }
    if (digitCount == 0)
        return 0; // "", "-", ".", "abc", "inf": no number

    // An exponent counts only when at least one digit follows "e" and its sign.
    long long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < n && (text[j] == '+' || text[j] == '-')) {
            expNegative = text[j] == '-';
            ++j;
        }
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j])) {
                if (exponent < 100000) // saturate: far beyond any double already
                    exponent = exponent * 10 + (text[j] - '0');
                ++j;
            }
            if (expNegative)
                exponent = -exponent;
            i = j;
        }
    }

    double magnitude = 0;
    const auto res = std::from_chars(text.data() + start, text.data() + i, magnitude, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range)
        magnitude = leadMagnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    value = negative ? -magnitude : magnitude;
    return i;
}

double parseLeadingNumber(std::string_view text) {
    double value = 0;
    scanLeadingNumber(text, value);
    return value;
}

std::string formatWholeNumber(long long value, bool thousands) {
    // The magnitude as unsigned, so that the most negative value has one too.
    unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    std::string reversed;
    int inGroup = 0;
    do {
        if (thousands && inGroup == 3) {
            reversed += ',';
            inGroup = 0;
        }
        reversed += static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++inGroup;
    } while (magnitude != 0);
    if (value < 0)
        reversed += '-';
    return std::string(reversed.rbegin(), reversed.rend());
}

} // namespace orvanta
