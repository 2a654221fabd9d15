// Rounding, fixed-point texts, settings-file reals and the number syntax.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/format.hpp"

namespace {

using hh::FormatFixed;
using hh::FormatSettingsReal;
using hh::ParseInteger;
using hh::ParseNumber;
using hh::Round;

// The next of a reproducible series of values: a 64-bit xorshift step, whose
// state read as a fraction below 1 is scaled by 2^(lowest + state % binades).
long double RandomValue(std::uint64_t& state, int binades, int lowest) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return std::ldexp(static_cast<long double>(state) / 0x1p64L, static_cast<int>(state % binades) + lowest);
}

TEST(Round, HalvesGoAwayFromZero) {
    struct Case {
        long double x;
        std::int64_t expected;
    } cases[] = {
        {0.5L, 1},   {-0.5L, -1}, {1.5L, 2},   {2.5L, 3},    {-2.5L, -3},
        {std::nextafterl(0.5L, 0.0L), 0}, {-std::nextafterl(0.5L, 0.0L), 0}, {-1.4999L, -1},
        {59008.0L, 59008},
    };
    for (const Case& c : cases) EXPECT_EQ(Round(c.x), c.expected) << static_cast<double>(c.x);
}

TEST(Round, SaturatesAndMapsNaNToZero) {
    EXPECT_EQ(Round(1e30L), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Round(-1e30L), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Round(std::numeric_limits<long double>::infinity()), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Round(std::numeric_limits<long double>::quiet_NaN()), 0);
}

// Against the C library's llroundl (halves away from zero) on halves, their
// neighbours, every binade up to 2^63 and pseudo-random values of all sizes.
TEST(Round, AgreesWithTheLibraryForEveryMagnitude) {
    std::vector<long double> xs = {0.0L, -0.0L, 0.25L, 0.75L, 1.0L, 3.5L, -3.5L, 4.5L, -4.5L, 1e-4000L, -1e-4000L,
                                   std::numeric_limits<long double>::denorm_min()};
    for (int e = -3; e <= 63; ++e) {
        const long double p = std::ldexp(1.0L, e);
        for (long double base : {p, p + 0.5L, p - 0.5L, p * 1.5L, p * 1.5L + 0.5L, p - 1}) {
            for (long double x : {base, std::nextafterl(base, 0.0L), std::nextafterl(base, 1e30L)}) {
                xs.push_back(x);
                xs.push_back(-x);
            }
        }
    }
    std::uint64_t state = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        const long double x = RandomValue(state, 70, -4);
        xs.push_back(x);
        xs.push_back(-x);
        const long double half = std::floor(x) + 0.5L;  // an exact half where the binade allows one
        xs.push_back(half);
        xs.push_back(-half);
    }
    for (long double x : xs) {
        if (x >= 0x1p63L - 0.5L || x < -0x1p63L) continue;  // the library's result is unspecified there
        ASSERT_EQ(Round(x), std::llroundl(x)) << std::hexfloat << static_cast<double>(x) << " " << x;
    }
    // Exactly 2^63 and above saturate; the largest value below it is exact.
    EXPECT_EQ(Round(0x1p63L), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Round(std::nextafterl(0x1p63L, 0.0L)), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Round(0x1p63L - 4096), std::numeric_limits<std::int64_t>::max() - 4095);
    EXPECT_EQ(Round(-0x1p63L), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Round(-0x1p63L + 4096), std::numeric_limits<std::int64_t>::min() + 4096);
    EXPECT_EQ(Round(-std::numeric_limits<long double>::infinity()), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Round(-std::numeric_limits<long double>::quiet_NaN()), 0);
}

TEST(FormatFixed, RoundsTheStoredValueHalfUp) {
    struct Case {
        long double value;
        int width, decimals;
        const char* expected;
    } cases[] = {
        // 0.625 is exact in binary: half up gives 0.63 where printf's even rounding gives 0.62.
        {0.625f, 8, 2, "    0.63"},
        {-0.625f, 8, 2, "   -0.63"},
        // 2.675f is stored as 2.67499995…: the stored value decides.
        {2.675f, 8, 2, "    2.67"},
        {0.125L, 0, 2, "0.13"},
        {2.5L, 0, 0, "3"},
        {-2.5L, 0, 0, "-3"},
        {999.5L, 0, 0, "1000"},
        {9.96875L, 0, 1, "10.0"},
        {0.5L, 8, 6, "0.500000"},
        {2.5L, 8, 2, "    2.50"},
        {-30.0L, 6, 2, "-30.00"},
        {-30.0L, 8, 2, "  -30.00"},
        {0.0L, 8, 2, "    0.00"},
        {0.3L, 4, 2, "0.30"},
        {-0.25L, 0, 1, "-0.3"},
        {42.0L, 5, 0, "   42"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFixed(c.value, c.width, c.decimals), c.expected)
            << static_cast<double>(c.value) << " width " << c.width << " decimals " << c.decimals;
    }
}

// Up to four decimals the text is made in integer arithmetic; it must agree
// with the exact decimal expansion (70 decimals, all of it for these
// magnitudes) rounded half up by hand.
TEST(FormatFixed, ShortFormsAgreeWithTheExactExpansion) {
    auto reference = [](long double v, int decimals) {
        std::string exact = FormatFixed(v, 0, 70);
        const bool negative = exact[0] == '-';
        if (negative) exact.erase(0, 1);
        const std::size_t point = exact.find('.');
        std::string kept = exact.substr(0, point) + exact.substr(point + 1, static_cast<std::size_t>(decimals));
        if (exact[point + 1 + static_cast<std::size_t>(decimals)] >= '5') {
            std::size_t i = kept.size();
            while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
            if (i == 0) kept.insert(0, "1");
            else ++kept[i - 1];
        }
        std::string text = kept.substr(0, kept.size() - static_cast<std::size_t>(decimals));
        if (decimals > 0) text += "." + kept.substr(kept.size() - static_cast<std::size_t>(decimals));
        return (negative ? "-" : "") + text;
    };
    std::vector<long double> values = {0.0L, -0.0L, 0.005L, 0.015L, 0.625L, -0.625L, 9.995L, 99.995L, -99.995L,
                                       0.00005L, 0.5L, 1.5L, 2.5L, 1e-5L, -1e-5L, 0x1p49L, -0x1p49L + 0.25L, 1e14L};
    for (int d = 1; d <= 4; ++d) {
        const long double unit = std::pow(10.0L, -d);
        for (long double k : {1.0L, 3.0L, 12345.0L}) {
            const long double half = (k + 0.5L) * unit;  // near a half of the last decimal
            for (long double x : {half, std::nextafterl(half, 0.0L), std::nextafterl(half, 1.0L)}) {
                values.push_back(x);
                values.push_back(-x);
            }
        }
    }
    std::uint64_t state = 2463534242ull;
    for (int i = 0; i < 5000; ++i) {
        const long double x = RandomValue(state, 40, -6);
        values.push_back(x);
        values.push_back(-x);
    }
    for (long double v : values) {
        for (int d = 0; d <= 4; ++d) {
            if (std::fabs(v) < 0x1p-6L && v != 0) continue;  // 70 decimals would not hold its whole expansion
            ASSERT_EQ(FormatFixed(v, 0, d), reference(v, d)) << std::hexfloat << static_cast<double>(v) << " d " << d;
        }
    }
    EXPECT_EQ(FormatFixed(-0.001L, 6, 2), " -0.00");  // the sign of a negative value stays
    EXPECT_EQ(FormatFixed(-0.0L, 6, 2), "  0.00");
    EXPECT_EQ(FormatFixed(1e-4000L, 0, 4), "0.0000");
}

TEST(FormatFixed, NeverCutsAWideValue) {
    EXPECT_EQ(FormatFixed(123456.78L, 8, 2), "123456.78");
    EXPECT_EQ(FormatFixed(123456.78f, 8, 2), "123456.78");  // the float is 123456.78125
    EXPECT_EQ(FormatFixed(-1234567.5L, 8, 2), "-1234567.50");
    // Above 2^63 a long double has no binary fraction digits left; the decimals are still written.
    EXPECT_EQ(FormatFixed(1e20L, 8, 2), "100000000000000000000.00");
    EXPECT_EQ(FormatFixed(-18446744073709551616.0L, 0, 6), "-18446744073709551616.000000");
    EXPECT_EQ(FormatFixed(12.0L, 1, 2), "12.00");
}

TEST(FormatFixed, NonFiniteValuesAreNamed) {
    const long double inf = std::numeric_limits<long double>::infinity();
    EXPECT_EQ(FormatFixed(std::numeric_limits<long double>::quiet_NaN(), 6, 2), "   NaN");
    EXPECT_EQ(FormatFixed(inf, 6, 2), "   Inf");
    EXPECT_EQ(FormatFixed(-inf, 6, 2), "  -Inf");
}

TEST(FormatSettingsReal, WritesTheFileForm) {
    struct Case {
        long double value;
        const char* expected;
    } cases[] = {
        {12.0L, " 1.20000000000000E+0001"},
        {-115.0L, "-1.15000000000000E+0002"},
        {-10.6L, "-1.06000000000000E+0001"},
        {0.3L, " 3.00000000000000E-0001"},
        {1.0L, " 1.00000000000000E+0000"},
        {0.0L, " 0.00000000000000E+0000"},
        {1e-5L, " 1.00000000000000E-0005"},
        {-2.5e100L, "-2.50000000000000E+0100"},
        {1e-300L, " 1.00000000000000E-0300"},
        {1e4000L, " 1.00000000000000E+4000"},
        // The 16th significant digit is an exact 5: half up at the 15th.
        {1234567890123455.0L, " 1.23456789012346E+0015"},
        {-1234567890123455.0L, "-1.23456789012346E+0015"},
        {1234567890123454.0L, " 1.23456789012345E+0015"},
        // Rounding carries into a new leading digit and raises the exponent.
        {9999999999999995.0L, " 1.00000000000000E+0016"},
        {1.0L / 3.0L, " 3.33333333333333E-0001"},
        {2.0L / 3.0L, " 6.66666666666667E-0001"},
    };
    for (const Case& c : cases) {
        std::string text = FormatSettingsReal(c.value);
        EXPECT_EQ(text, c.expected) << static_cast<double>(c.value);
        EXPECT_EQ(text.size(), 23u);
    }
}

TEST(FormatSettingsReal, ReadsBackAsTheValueRoundedTo15Digits) {
    const long double values[] = {-36.0L, -2.5L, -6.3L, 6.3L, 0.3L, -10.6L, 1.0L / 7.0L, -123.456789012345678L};
    for (long double v : values) {
        // A positive value's sign character is a blank, which the number syntax does not take.
        std::string text = FormatSettingsReal(v);
        if (text[0] == ' ') text.erase(0, 1);
        long double back = 0;
        ASSERT_TRUE(ParseNumber(text, back)) << text;
        // 15 significant digits: the relative error stays below half a unit of the 15th digit.
        EXPECT_LE(std::fabs(back - v), std::fabs(v) * 5e-15L) << FormatSettingsReal(v);
        // Writing the value read back gives the same text again.
        EXPECT_EQ(FormatSettingsReal(back), FormatSettingsReal(v));
    }
}

TEST(ParseNumber, AcceptsTheOrdinaryDecimalForms) {
    struct Case {
        const char* text;
        long double expected;
    } cases[] = {
        {"36", 36.0L},      {"36.0", 36.0L},     {"3.6E1", 36.0L},   {"3.6e1", 36.0L},
        {"+5", 5.0L},       {"-5", -5.0L},       {".5", 0.5L},       {"5.", 5.0L},
        {"1E+3", 1000.0L},  {"1e-3", 1e-3L},     {"-0", 0.0L},       {"007", 7.0L},
        {"-1.15000000000000E+0002", -115.0L},    {"1e-5000", 0.0L},
    };
    for (const Case& c : cases) {
        long double v = -999;
        EXPECT_TRUE(ParseNumber(c.text, v)) << c.text;
        EXPECT_EQ(v, c.expected) << c.text;
    }
}

TEST(ParseNumber, RefusesEverythingElseAndKeepsTheValue) {
    const char* bad[] = {"",    "-",   "+",   ".",   "abc", "1e",     "1e+",   "1.2.3", "1,5",  " 1",
                         "1 ",  "0x10", "inf", "nan", "--1", "E5",     "1e5000", "-1e99999", "1.5x", "\t2"};
    for (const char* text : bad) {
        long double v = 42;
        EXPECT_FALSE(ParseNumber(text, v)) << '"' << text << '"';
        EXPECT_EQ(v, 42) << text;
    }
}

TEST(ParseInteger, OptionalMinusAndDigitsOnly) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t expected;
    } cases[] = {
        {"0", true, 0},           {"-0", true, 0},         {"123", true, 123},
        {"-123", true, -123},     {"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", false, 0}, {"+1", false, 0}, {"", false, 0},
        {"-", false, 0},          {"12a", false, 0},       {"1.0", false, 0},
        {" 1", false, 0},
    };
    for (const Case& c : cases) {
        std::int64_t v = 77;
        EXPECT_EQ(ParseInteger(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.expected : 77) << c.text;
    }
}

TEST(FormatRoundTrip, WritesTheShortestTextThatReadsBack) {
    struct Case {
        long double value;
        const char* text;
    } cases[] = {
        {12, "12.0"},        {-10.6L, "-10.6"},     {0.3L, "0.3"},        {0.0125L, "0.0125"},
        {-0.0L, "-0.0"},     {0, "0.0"},            {1e-5L, "0.00001"},   {1.5e-7L, "1.5e-7"},
        {1e16L, "1.0e+16"},  {123456789012345.0L, "123456789012345.0"}, {1e400L, "1.0e+400"},
        {static_cast<long double>(0.1), "0.10000000000000000555"},
        {1.0L / 3, "0.33333333333333333334"},
    };
    for (const Case& c : cases) EXPECT_EQ(hh::FormatRoundTrip(c.value), c.text);
    EXPECT_EQ(hh::FormatRoundTrip(0.1f), "0.1");
    EXPECT_EQ(hh::FormatRoundTrip(-12.345678f), "-12.345678");
    EXPECT_EQ(hh::FormatRoundTrip(std::numeric_limits<long double>::infinity()), "inf");
}

TEST(FormatRoundTrip, EveryValueReadsBackExactly) {
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        long double v = RandomValue(state, 200, -100);
        if (i % 2 == 1) v = -v;
        if (i % 5 == 0) v = static_cast<long double>(static_cast<double>(v));
        long double back = 0;
        const std::string text = hh::FormatRoundTrip(v);
        ASSERT_TRUE(ParseNumber(text, back)) << text;
        ASSERT_EQ(back, v) << text;
        // A sample value reads back as the same float.
        const float f = static_cast<float>(v);
        ASSERT_EQ(std::strtof(hh::FormatRoundTrip(f).c_str(), nullptr), f);
    }
}

}  // namespace
