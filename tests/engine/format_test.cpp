// Rounding, fixed-point texts, settings-file reals and the number syntax.
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ios>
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
        {"1E+3", 1000.0L},  {"1e-3", hh::RoundToX87(1e-3L)},     {"-0", 0.0L},       {"007", 7.0L},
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

// Round and the exact texts in every significand width the engine may meet:
// the build's long double and, where the C library offers it, IEEE binary128
// (113 bits, the long double of WebAssembly and 64-bit ARM). The reference is
// the C library's own exact decimal expansion, rounded half up by hand.
struct LongDoubleFormat {
    using T = long double;
    static constexpr int kDigits = hh::kLongDoubleDigits;
    static T Frexp(T v, int* e) { return std::frexp(v, e); }
    static T Ldexp(T v, int e) { return std::ldexp(v, e); }
    static T Next(T v, T toward) { return std::nextafterl(v, toward); }
    static long long LibraryRound(T v) { return std::llroundl(v); }
    static T Parse(const char* text) { return std::strtold(text, nullptr); }
    static std::string Expansion(T v, int decimals) {
        std::string s(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.*Lf", decimals, v)) + 1, '\0');
        s.resize(static_cast<std::size_t>(std::snprintf(s.data(), s.size(), "%.*Lf", decimals, v)));
        return s;
    }
    static std::int64_t Round(T v) { return hh::Round(v); }
    static std::string Fixed(T v, int width, int decimals) { return hh::FormatFixed(v, width, decimals); }
    static std::string SettingsReal(T v) { return hh::FormatSettingsReal(v); }
};

#if defined(__HAVE_FLOAT128) && __HAVE_FLOAT128 && __LDBL_MANT_DIG__ != 113
#define HH_TEST_BINARY128 1
struct Binary128Format {
    using T = _Float128;
    static constexpr int kDigits = 113;
    static T Frexp(T v, int* e) { return frexpf128(v, e); }
    static T Ldexp(T v, int e) { return ldexpf128(v, e); }
    static T Next(T v, T toward) { return nextafterf128(v, toward); }
    static long long LibraryRound(T v) { return llroundf128(v); }
    static T Parse(const char* text) { return strtof128(text, nullptr); }
    static std::string Expansion(T v, int decimals) {
        const std::string format = "%." + std::to_string(decimals) + "f";
        std::string s(static_cast<std::size_t>(strfromf128(nullptr, 0, format.c_str(), v)) + 1, '\0');
        s.resize(static_cast<std::size_t>(strfromf128(s.data(), s.size(), format.c_str(), v)));
        return s;
    }
    static std::int64_t Round(T v) { return hh::exact::Round<T, kDigits>(v); }
    static hh::exact::BinaryValue Split(T v) {
        int e = 0;
        const T fraction = frexpf128(v < 0 ? -v : v, &e);
        return hh::exact::Split<kDigits>(v, fraction, e);
    }
    static std::string Fixed(T v, int width, int decimals) { return hh::exact::FixedText(Split(v), width, decimals); }
    static std::string SettingsReal(T v) { return hh::exact::SettingsRealText(Split(v)); }
};
using Formats = ::testing::Types<LongDoubleFormat, Binary128Format>;
#else
using Formats = ::testing::Types<LongDoubleFormat>;
#endif

template <class F>
class ExactInEveryFormat : public ::testing::Test {
protected:
    using T = typename F::T;

    // All decimal digits of |v|: a value m·2^(e-Digits) has Digits - e of them at most.
    static std::string AllDigits(T v) {
        int e = 0;
        F::Frexp(v, &e);
        const T magnitude = v < 0 ? -v : (v == 0 ? T(0) : v);  // -0 printed without its sign
        return F::Expansion(magnitude, std::max(1, F::kDigits - e));
    }

    static std::string ReferenceFixed(T v, int decimals) {
        const std::string exact = AllDigits(v);
        const std::size_t point = exact.find('.');
        std::string frac = exact.substr(point + 1);
        frac.resize(std::max(frac.size(), static_cast<std::size_t>(decimals) + 1), '0');
        std::string kept = exact.substr(0, point) + frac.substr(0, static_cast<std::size_t>(decimals));
        if (frac[static_cast<std::size_t>(decimals)] >= '5') Increment(kept);
        std::string text = kept.substr(0, kept.size() - static_cast<std::size_t>(decimals));
        if (decimals > 0) text += "." + kept.substr(kept.size() - static_cast<std::size_t>(decimals));
        return (v < 0 ? "-" : "") + text;
    }

    static std::string ReferenceSettingsReal(T v) {
        if (v == 0) return " 0.00000000000000E+0000";
        std::string exact = AllDigits(v);
        const std::size_t point = exact.find('.');
        exact.erase(point, 1);
        const std::size_t first = exact.find_first_not_of('0');
        int exponent = static_cast<int>(point) - static_cast<int>(first) - 1;
        exact += std::string(16, '0');
        std::string digits = exact.substr(first, 15);
        if (exact[first + 15] >= '5' && Increment(digits)) ++exponent;
        char tail[16];
        std::snprintf(tail, sizeof tail, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return std::string(v < 0 ? "-" : " ") + digits.substr(0, 1) + "." + digits.substr(1, 14) + tail;
    }

    // Adds one at the last digit; a carry out of the first makes a new leading 1.
    static bool Increment(std::string& digits) {
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            digits.insert(0, "1");
            return true;
        }
        ++digits[i - 1];
        return false;
    }

    // Values that use the whole significand: a random one built from two
    // 64-bit states, and near-halves one unit of the last bit away.
    static std::vector<T> Values(int binades, int lowest, int count) {
        std::vector<T> xs;
        std::uint64_t state = 88172645463325252ull;
        for (int i = 0; i < count; ++i) {
            const T high = static_cast<T>(RandomValue(state, 1, 0));
            const T low = static_cast<T>(RandomValue(state, 1, 0));
            const T x = F::Ldexp(high + F::Ldexp(low, -64), static_cast<int>(state % static_cast<std::uint64_t>(binades)) + lowest);
            xs.push_back(x);
            xs.push_back(-x);
        }
        const T lastBit = F::Ldexp(T(1), 1 - F::kDigits);
        for (T half : {T(0.5), T(2.5), T(0.125), T(0.00005), T(12345.5), T(1234567890123455)}) {
            for (T x : {half, half * (1 + lastBit), half * (1 - lastBit / 2), F::Next(half, T(0)), F::Next(half, T(1e30))}) {
                xs.push_back(x);
                xs.push_back(-x);
            }
        }
        return xs;
    }
};

TYPED_TEST_SUITE(ExactInEveryFormat, Formats);

TYPED_TEST(ExactInEveryFormat, RoundAgreesWithTheLibrary) {
    using F = TypeParam;
    using T = typename F::T;
    std::vector<T> xs = this->Values(66, -4, 20000);
    for (int e = -2; e <= 63; ++e) {
        const T p = F::Ldexp(T(1), e);
        for (T base : {p, p + T(0.5), p - T(0.5), p * T(1.5) + T(0.5)}) {
            for (T x : {base, F::Next(base, T(0)), F::Next(base, T(1e30))}) {
                xs.push_back(x);
                xs.push_back(-x);
            }
        }
    }
    const T limit = F::Ldexp(T(1), 63);
    for (T x : xs) {
        if (x >= limit - T(0.5) || x < -limit) continue;  // the library's result is unspecified there
        ASSERT_EQ(F::Round(x), F::LibraryRound(x)) << F::Expansion(x, 40);
    }
    EXPECT_EQ(F::Round(F::Next(limit, T(0))), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(F::Round(-limit), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(F::Round(T(1e30)), std::numeric_limits<std::int64_t>::max());
}

TYPED_TEST(ExactInEveryFormat, FixedTextsAreTheExactExpansionRoundedHalfUp) {
    using F = TypeParam;
    using T = typename F::T;
    std::vector<T> xs = this->Values(90, -20, 3000);
    for (T x : {T(0), T(1e-300), T(1e20), F::Ldexp(T(1), 70) + F::Ldexp(T(1), 70 - F::kDigits + 1)}) {
        xs.push_back(x);
        xs.push_back(-x);
    }
    for (T x : xs) {
        for (int d : {0, 1, 2, 4, 5, 6, 7, 8}) {  // the integer form up to 6 decimals, the expansion above
            ASSERT_EQ(F::Fixed(x, 0, d), this->ReferenceFixed(x, d)) << F::Expansion(x, 40) << " decimals " << d;
        }
    }
    EXPECT_EQ(F::Fixed(T(-0.001), 7, 2), "  -0.00");
}

TYPED_TEST(ExactInEveryFormat, SettingsRealsAreTheExactExpansionRoundedHalfUp) {
    using F = TypeParam;
    using T = typename F::T;
    std::vector<T> xs = this->Values(200, -100, 3000);
    for (T x : {T(0), T(1e-300), T(1e300), T(-115), T(0.3)}) xs.push_back(x);
    // The values next to a tie at the 16th digit: one lies below it, and
    // only its full expansion says so.
    for (const char* tie : {"0.1234567890123455", "2.000000000000005", "6.666666666666665E-7", "9.999999999999995E300"}) {
        const T x = F::Parse(tie);
        for (T y : {x, F::Next(x, T(0)), F::Next(x, T(1e30))}) {
            xs.push_back(y);
            xs.push_back(-y);
        }
    }
    for (T x : xs) {
        const std::string text = F::SettingsReal(x);
        ASSERT_EQ(text, this->ReferenceSettingsReal(x)) << F::Expansion(x, 40);
        ASSERT_EQ(text.size(), 23u);
    }
}

#if HH_TEST_BINARY128 && __LDBL_MANT_DIG__ == 64
// The 64-bit rounding in binary128, checked against the x87 format itself:
// it is the hardware's conversion for every binade (ties, subnormals and
// overflow included), and after a binary128 sum or quotient it gives the x87
// sums and quotients of the run's time keeping.
TEST(RoundToX87, Binary128GivesTheX87Values) {
    using T = _Float128;
    const auto rounded = [](T x) { return hh::exact::RoundToX87<T, 113>(x); };
    const auto same = [](T a, T b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const auto x87 = [](T x) { return static_cast<T>(static_cast<long double>(x)); };
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Any bit pattern of a finite value, and the patterns whose dropped 49
    // bits are a tie, just below or just above one.
    for (int i = 0; i < 200000; ++i) {
        unsigned __int128 bits = (static_cast<unsigned __int128>(next()) << 64) | next();
        if (((bits >> 112) & 0x7fff) == 0x7fff) continue;
        const unsigned __int128 low = (static_cast<unsigned __int128>(1) << 49) - 1;
        const unsigned __int128 tie = static_cast<unsigned __int128>(1) << 48;
        for (unsigned __int128 b : {bits, (bits & ~low) | tie, (bits & ~low) | (tie - 1), (bits & ~low) | (tie + 1)}) {
            T x;
            std::memcpy(&x, &b, sizeof x);
            ASSERT_TRUE(same(rounded(x), x87(x))) << static_cast<long double>(x);
        }
    }
    const auto fromBits = [](unsigned __int128 b) {
        T x;
        std::memcpy(&x, &b, sizeof x);
        return x;
    };
    const unsigned __int128 one = 1;
    const T largest = fromBits((one << 127) - 1 - (one << 112)), infinity = fromBits(one * 0x7fff << 112);
    EXPECT_TRUE(same(rounded(largest), infinity));
    EXPECT_TRUE(same(rounded(-infinity), -infinity));
    EXPECT_TRUE(same(rounded(fromBits(1)), T(0)));  // the least subnormal
    EXPECT_TRUE(same(rounded(fromBits(one << 48 | 1)), fromBits(one << 49)));
    const T nan = fromBits(one * 0xffff8 << 108);
    EXPECT_TRUE(rounded(nan) != rounded(nan));
    // Model times below 2^39 ms plus steps down to 0.001 ms, and the sample
    // interval maxTime / 800 with its sums.
    for (int i = 0; i < 200000; ++i) {
        const long double time = RandomValue(state, 49, -10);
        const long double step = RandomValue(state, 4, -10);
        ASSERT_TRUE(same(rounded(T(time) + T(step)), T(time + step))) << time << " + " << step;
        const long double maxTime = RandomValue(state, 40, -10);
        const long double interval = maxTime / 800;
        ASSERT_TRUE(same(rounded(T(maxTime) / 800), T(interval))) << maxTime << " / 800";
        const long double sampleTime = interval * static_cast<long double>(next() % 801);
        ASSERT_TRUE(same(rounded(T(sampleTime) + T(interval)), T(sampleTime + interval)));
    }
}
#endif

// Control bytes and bytes that are not well-formed UTF-8 are shown as \xNN;
// well-formed characters of every length stay as they are.
TEST(QuotedText, ShowsControlAndInvalidUtf8BytesAsHex) {
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"-12.5", "\"-12.5\""},
        {"a\tb\x7F", "\"a\\x09b\\x7F\""},
        {"2 \xC2\xB5" "F", "\"2 \xC2\xB5" "F\""},                    // U+00B5, two bytes
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xE2\x82\xAC\xF0\x9F\x98\x80\""},  // three and four bytes
        {"\xB5" "F", "\"\\xB5" "F\""},                                 // a lone continuation byte
        {"\xFF\xFE" "1", "\"\\xFF\\xFE" "1\""},                        // never in UTF-8
        {"\xC0\xAF", "\"\\xC0\\xAF\""},                               // overlong '/'
        {"\xE0\x80\xAF", "\"\\xE0\\x80\\xAF\""},                     // overlong, three bytes
        {"\xED\xA0\x80", "\"\\xED\\xA0\\x80\""},                     // a surrogate
        {"\xF4\x90\x80\x80", "\"\\xF4\\x90\\x80\\x80\""},           // above U+10FFFF
        {"x\xE2\x82", "\"x\\xE2\\x82\""},                             // cut short at the end
        {"\xE2\x82" "1", "\"\\xE2\\x82" "1\""},                       // cut short by an ASCII byte
    };
    for (const auto& c : cases) EXPECT_EQ(hh::QuotedText(c.text), c.quoted) << c.quoted;
}

// A message quotes at most 60 characters (not bytes) of a value or key, then
// says how long the whole text is.
TEST(QuotedText, QuotesAtMostSixtyCharactersOfALongText) {
    const std::string sixty(60, 'a');
    EXPECT_EQ(hh::QuotedText(sixty), "\"" + sixty + "\"");
    EXPECT_EQ(hh::ShortText(sixty), sixty);
    const std::string huge(900000, 'k');
    EXPECT_EQ(hh::QuotedText(huge), "\"" + std::string(60, 'k') + "...\" (900000 bytes)");
    EXPECT_EQ(hh::ShortText(huge), std::string(60, 'k') + "... (900000 bytes)");
    // Two-byte characters count once; a byte shown as \xNN counts once too.
    std::string micro;
    for (int i = 0; i < 61; ++i) micro += "\xC2\xB5";
    EXPECT_EQ(hh::QuotedText(micro), "\"" + micro.substr(0, 120) + "...\" (122 bytes)");
    EXPECT_EQ(hh::ShortText(micro), micro.substr(0, 120) + "... (122 bytes)");
    EXPECT_EQ(hh::QuotedText(std::string(61, '\x01')).substr(0, 5), "\"\\x01");
    EXPECT_EQ(hh::QuotedText(std::string(61, '\x01')).size(), 1 + 60 * 4 + std::string("...\" (61 bytes)").size());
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
        {hh::RoundToX87(1.0L / 3), "0.33333333333333333334"},
    };
    for (const Case& c : cases) EXPECT_EQ(hh::FormatRoundTrip(c.value), c.text);
    EXPECT_EQ(hh::FormatRoundTrip(0.1f), "0.1");
    EXPECT_EQ(hh::FormatRoundTrip(-12.345678f), "-12.345678");
    // A double: its shortest text, 17 significant digits at most.
    EXPECT_EQ(hh::FormatRoundTrip(0.1), "0.1");
    EXPECT_EQ(hh::FormatRoundTrip(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(hh::FormatRoundTrip(static_cast<double>(14.999198075380914194L)), "14.999198075380914");
    EXPECT_EQ(hh::FormatRoundTrip(20.0), "20.0");
    EXPECT_EQ(hh::FormatRoundTrip(-2.5e-7), "-2.5e-7");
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
        // A double reads back as the same double.
        const double d = static_cast<double>(v);
        ASSERT_EQ(std::strtod(hh::FormatRoundTrip(d).c_str(), nullptr), d) << hh::FormatRoundTrip(d);
    }
}

// The difference of two values as their decimals give it: the nearest long
// double to the exact difference of their shortest texts.
TEST(DecimalDifference, IsTheDifferenceOfTheDecimals) {
    const auto parsed = [](const char* text) {
        long double v = 0;
        EXPECT_TRUE(ParseNumber(text, v)) << text;
        return v;
    };
    struct Case {
        const char *a, *b, *difference;
    };
    for (const Case& c : {Case{"-65", "-54.4", "-10.6"}, Case{"-65", "-10.6", "-54.4"}, Case{"-70.3", "-10.6", "-59.7"},
                          Case{"-65", "12", "-77"}, Case{"0.1", "0.3", "-0.2"}, Case{"-64.99", "-10.6", "-54.39"},
                          Case{"1.5e-7", "1e-7", "5e-8"}, Case{"123456789.125", "0.000001", "123456789.124999"},
                          Case{"-65", "-65", "0"}, Case{"200", "-1e5", "100200"}}) {
        SCOPED_TRACE(std::string(c.a) + " - " + c.b);
        EXPECT_EQ(hh::DecimalDifference(parsed(c.a), parsed(c.b)), parsed(c.difference));
    }
    // The binary difference is off by its last bit where the decimal one is not.
    EXPECT_NE(parsed("-65") - parsed("-54.4"), parsed("-10.6"));
    // Far apart, zero or not finite: the binary difference.
    EXPECT_EQ(hh::DecimalDifference(parsed("1e40"), parsed("1e-40")), parsed("1e40"));
    EXPECT_EQ(hh::DecimalDifference(parsed("1e30"), parsed("1e-30")), parsed("1e30")) << "the decimals, rounded";
    EXPECT_EQ(hh::DecimalDifference(0, 0.1L), -0.1L);
    EXPECT_TRUE(std::isinf(hh::DecimalDifference(std::numeric_limits<long double>::infinity(), 1)));
    EXPECT_TRUE(std::isnan(hh::DecimalDifference(std::nanl(""), 1)));
}

// What a person types with two decimals, at any Er, comes back as typed:
// through the other convention and back, and shown again.
TEST(DecimalDifference, ATypedValueComesBackAsTyped) {
    std::uint64_t state = 0x2545F4914F6CDD1Du;
    const char* restingPotentials[] = {"-65", "-70.3", "-64.99", "0", "12.5", "-200"};
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const long long hundredths = static_cast<long long>(state % 40001) - 20000;  // -200.00 to 200.00
        char text[32];
        std::snprintf(text, sizeof text, "%lld.%02lld", hundredths / 100, (hundredths < 0 ? -hundredths : hundredths) % 100);
        if (hundredths < 0 && hundredths > -100) std::snprintf(text, sizeof text, "-0.%02lld", -hundredths);
        long double typed = 0, er = 0;
        ASSERT_TRUE(ParseNumber(text, typed)) << text;
        ASSERT_TRUE(ParseNumber(restingPotentials[i % 6], er));
        const long double stored = hh::DecimalDifference(er, typed);
        ASSERT_EQ(hh::DecimalDifference(er, stored), typed) << text << " at Er " << restingPotentials[i % 6];
        ASSERT_EQ(FormatFixed(hh::DecimalDifference(er, stored), 0, 2), FormatFixed(typed, 0, 2)) << text;
    }
}

}  // namespace
