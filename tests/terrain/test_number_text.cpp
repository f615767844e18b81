// The number texts of the numeric fields: the 15-digit general form, the
// half-up rounding, the leading-number reading and the thousands grouping.
#include "terrain/text/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

using namespace orvanta;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FormatGeneral15, Table) {
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {60, "60"},
        {100, "100"},
        {7.5, "7.5"},
        {-3, "-3"},
        {12.25, "12.25"},
        {1.0 / 3, "0.333333333333333"},
        {-2.0 / 3, "-0.666666666666667"},
        {0.1 + 0.2, "0.3"}, // the binary error lies beyond 15 digits
        {123456.7890123456, "123456.789012346"},
        // Small numbers: fixed down to 0.00001, exponent form below.
        {1e-6, "1E-6"},
        {-1.5e-7, "-1.5E-7"},
        {0.00001, "0.00001"},
        {0.0000123, "0.0000123"},
        {0.000009999, "9.999E-6"},
        {9.9999999999999999e-6, "0.00001"}, // 1E-5 once rounded to 15 digits
        {5e-324, "4.94065645841247E-324"},
        // Large numbers: fixed up to 15 digits before the point.
        {1e14, "100000000000000"},
        {999999999999999, "999999999999999"},
        {-999999999999999, "-999999999999999"},
        {999999999999999.9, "1E15"}, // rounds up to 16 digits
        {1e15, "1E15"},
        {1e16, "1E16"},
        {1234567890123456, "1.23456789012346E15"},
        {-2.5e20, "-2.5E20"},
        {1e300, "1E300"},
        {kInf, "INF"},
        {-kInf, "-INF"},
        {std::nan(""), "NAN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatGeneral15(c.value), c.text) << "value " << c.value;
}

TEST(FormatGeneral15, ReadsBackToTheSameText) {
    // What a field shows must read back as a number that shows the same, or
    // every validation would drift the value.
    const double values[] = {1.0 / 3,
                             2.0 / 3,
                             0.1,
                             59.999999999999999,
                             1e-5,
                             7.123456789012345e-9,
                             123456789012.345,
                             4.2e17,
                             -0.000123456789012345};
    for (const double v : values) {
        const std::string shown = formatGeneral15(v);
        EXPECT_EQ(formatGeneral15(parseLeadingNumber(shown)), shown) << shown;
    }
}

TEST(RoundHalfUp, Table) {
    const struct {
        double value, rounded;
    } cases[] = {
        {2.5, 3},
        {2.4, 2},
        {-2.5, -2},
        {-2.7, -3},
        {-5, -5},
        {12.6, 13},
        {-0.5, 0},
        {-1000.4, -1000},
        {0.49999999999999994, 0},                 // floor(x + 0.5) gives 1
        {4503599627370497.0, 4503599627370497.0}, // floor(x + 0.5) gives ...498
        {1e20, 1e20},
    };
    for (const auto &c : cases)
        EXPECT_EQ(roundHalfUp(c.value), c.rounded) << "value " << c.value;
    EXPECT_EQ(roundHalfUp(kInf), kInf);
    EXPECT_TRUE(std::isnan(roundHalfUp(std::nan(""))));
}

TEST(ParseLeadingNumber, Table) {
    const struct {
        const char *text;
        double value;
        std::size_t used;
    } cases[] = {
        {"  12abc", 12, 4},
        {"-3.5e2x", -350, 6},
        {".5", 0.5, 2},
        {"5.", 5, 2},
        {"+7", 7, 2},
        {"1,234", 1, 1},
        {"1234,567", 1234, 4},
        {"", 0, 0},
        {"abc", 0, 0},
        {"-", 0, 0},
        {".", 0, 0},
        {"-.", 0, 0},
        {"- 5", 0, 0}, // no blank after the sign
        {"--5", 0, 0},
        {" \t\n\v\f\r8", 8, 7},
        {"2E3", 2000, 3},
        {"1e", 1, 1}, // an exponent needs a digit...
        {"1e+", 1, 1},
        {"1e-x", 1, 1},
        {"1.5e-2", 0.015, 6},
        {"000123.4500", 123.45, 11},
        {"1.5.3", 1.5, 3},
        {"12 34", 12, 2},
        {"0.1", 0.1, 3},
        // Only decimal numbers: these are 0, or the "0" in front of "x".
        {"inf", 0, 0},
        {"-infinity", 0, 0},
        {"nan", 0, 0},
        {"0x1A", 0, 1},
        // Beyond a double's range, as strtod: an infinity or 0.
        {"1e999", kInf, 5},
        {"-1e999", -kInf, 6},
        {"0.0001e309", 1e305, 10},
        {"1000e-400", 0, 9},
        {"1e-999", 0, 6},
        {"0.000e99999", 0, 11},
        {"1e99999999999999999999", kInf, 22},
    };
    for (const auto &c : cases) {
        double value = -1;
        EXPECT_EQ(scanLeadingNumber(c.text, value), c.used) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(parseLeadingNumber(c.text), c.value) << '"' << c.text << '"';
    }
    EXPECT_TRUE(std::signbit(parseLeadingNumber("-0")));
}

TEST(FormatWholeNumber, Table) {
    const struct {
        long long value;
        const char *grouped, *plain;
    } cases[] = {
        {0, "0", "0"},
        {999, "999", "999"},
        {1000, "1,000", "1000"},
        {-1000, "-1,000", "-1000"},
        {-250, "-250", "-250"},
        {30000, "30,000", "30000"},
        {1234567, "1,234,567", "1234567"},
        {LLONG_MIN, "-9,223,372,036,854,775,808", "-9223372036854775808"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatWholeNumber(c.value, true), c.grouped);
        EXPECT_EQ(formatWholeNumber(c.value, false), c.plain);
    }
}

} // namespace
