#include "engine/format.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <vector>

namespace hh {
namespace {

// Number texts never depend on the user's locale (Qt sets LC_ALL from the
// environment): every conversion runs under the C locale of this thread.
class CLocale {
public:
    CLocale() : old_(uselocale(Locale())) {}
    ~CLocale() { uselocale(old_); }
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

private:
    static locale_t Locale() {
        static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        return c;
    }
    locale_t old_;
};

// The exact decimal expansion of |v|: integer digits, '.', all fraction
// digits. significand·2^-k is significand·5^k / 10^k, so k fraction digits
// hold it all; the integer is built in base 10^9 limbs.
std::string ExactDigits(const exact::BinaryValue& v) {
    constexpr std::uint32_t kBase = 1000000000;
    std::vector<std::uint32_t> limbs;  // least significant first
    for (unsigned __int128 m = v.significand; m != 0; m /= kBase) limbs.push_back(static_cast<std::uint32_t>(m % kBase));
    auto multiply = [&limbs](std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs) {
            carry += static_cast<std::uint64_t>(limb) * factor;
            limb = static_cast<std::uint32_t>(carry % kBase);
            carry /= kBase;
        }
        for (; carry != 0; carry /= kBase) limbs.push_back(static_cast<std::uint32_t>(carry % kBase));
    };
    const int fractionDigits = v.exponent < 0 ? -v.exponent : 0;
    if (v.exponent >= 0) {
        for (int n = v.exponent; n > 0; n -= 31) multiply(std::uint32_t{1} << std::min(n, 31));
    } else {
        static constexpr std::uint32_t kPowersOf5[] = {1,       5,        25,        125,        625,
                                                       3125,    15625,    78125,     390625,     1953125,
                                                       9765625, 48828125, 244140625, 1220703125};
        for (int n = fractionDigits; n > 0; n -= 13) multiply(kPowersOf5[std::min(n, 13)]);
    }
    std::string s;
    if (!limbs.empty()) {
        s = std::to_string(limbs.back());
        char group[16];
        for (std::size_t i = limbs.size() - 1; i-- > 0;) {
            std::snprintf(group, sizeof group, "%09u", static_cast<unsigned>(limbs[i]));
            s += group;
        }
    }
    const auto fraction = static_cast<std::size_t>(fractionDigits);
    if (s.size() <= fraction) s.insert(0, fraction + 1 - s.size(), '0');
    s.insert(s.size() - fraction, ".");
    if (fraction == 0) s += '0';
    return s;
}

int BitLength(unsigned __int128 m) {
    const auto high = static_cast<std::uint64_t>(m >> 64);
    return high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<std::uint64_t>(m));
}

exact::BinaryValue Split(long double v) {
    int e = 0;
    const long double fraction = std::frexp(std::fabs(v), &e);
    return exact::Split<kLongDoubleDigits>(v, fraction, e);
}

// Adds one unit at the last position of a digit string; returns true on a
// carry out of the first digit.
bool Increment(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return false;
        }
    }
    return true;
}

std::string PadLeft(std::string s, int width) {
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}

}  // namespace

std::int64_t RoundLarge(long double x) { return exact::RoundFrom2To52<long double, kLongDoubleDigits>(x); }

namespace exact {
namespace {

// FixedText for up to 6 decimals in integer arithmetic: |value| is m·2^-k,
// so m·10^decimals shifted right by k, rounded half up on the exact
// remainder, is the text's digits. The product must fit in 128 bits and the
// digits in 64: up to 4 decimals for m < 2^113 and magnitudes below 2^50,
// 5 or 6 (the export's gate columns) for m < 2^108 and magnitudes below
// 2^44. Returns false where it does not apply.
bool FixedTextShort(const BinaryValue& v, int width, int decimals, std::string& out) {
    static constexpr std::uint32_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    if (decimals > 6) return false;
    const unsigned __int128 m = v.significand;
    const int bits = BitLength(m);
    const int maxBits = decimals <= 4 ? 113 : 108, maxMagnitude = decimals <= 4 ? 50 : 44;
    if (bits > maxBits || (m != 0 && bits + v.exponent > maxMagnitude)) return false;
    // The value of the significand's last bit is 2^-k.
    const int k = -v.exponent;
    if (k <= 0) return false;
    const unsigned __int128 n = m * kPowers[decimals];
    std::uint64_t q = 0;
    if (k < 128) {
        q = static_cast<std::uint64_t>(n >> k);
        const unsigned __int128 remainder = n - (static_cast<unsigned __int128>(q) << k);
        if (remainder >= static_cast<unsigned __int128>(1) << (k - 1)) ++q;
    }
    char digits[32];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + q % 10);
        q /= 10;
    } while (q != 0);
    while (len < decimals + 1) digits[len++] = '0';  // a 0 before the point and the fraction's zeros
    char text[40];
    int t = 0;
    if (v.negative) text[t++] = '-';
    for (int i = len - 1; i >= 0; --i) {
        if (i == decimals - 1) text[t++] = '.';
        text[t++] = digits[i];
    }
    out.assign(text, static_cast<std::size_t>(t));
    if (t < width) out.insert(0, static_cast<std::size_t>(width - t), ' ');
    return true;
}

}  // namespace

std::string FixedText(const BinaryValue& v, int width, int decimals) {
    if (decimals < 0) decimals = 0;
    if (std::string fast; FixedTextShort(v, width, decimals, fast)) return fast;
    std::string exact = ExactDigits(v);
    std::size_t point = exact.find('.');
    std::string intPart = exact.substr(0, point);
    std::string frac = exact.substr(point + 1);
    // Large values come with fewer fraction digits than asked for: pad them.
    if (frac.size() < static_cast<std::size_t>(decimals)) frac.append(static_cast<std::size_t>(decimals) - frac.size(), '0');
    std::string kept = intPart + frac.substr(0, static_cast<std::size_t>(decimals));
    if (frac.size() > static_cast<std::size_t>(decimals) && frac[static_cast<std::size_t>(decimals)] >= '5') {
        if (Increment(kept)) kept.insert(0, "1");
    }
    std::size_t intLen = kept.size() - static_cast<std::size_t>(decimals);
    std::string text = kept.substr(0, intLen);
    // Strip leading zeros of the integer part, keeping one.
    std::size_t nz = text.find_first_not_of('0');
    text = nz == std::string::npos ? "0" : text.substr(nz);
    if (decimals > 0) text += "." + kept.substr(intLen);
    if (v.negative) text.insert(0, "-");
    return PadLeft(text, width);
}

std::string SettingsRealText(const BinaryValue& v) {
    if (v.significand == 0) return " 0.00000000000000E+0000";
    std::string exact = ExactDigits(v);
    std::size_t point = exact.find('.');
    std::string all = exact.substr(0, point) + exact.substr(point + 1);
    std::size_t first = all.find_first_not_of('0');
    int exponent = static_cast<int>(point) - static_cast<int>(first) - 1;
    std::string digits = all.substr(first, 15);
    digits.resize(15, '0');
    if (first + 15 < all.size() && all[first + 15] >= '5') {
        if (Increment(digits)) {
            digits = "1" + digits.substr(0, 14);
            ++exponent;
        }
    }
    char exp[16];
    std::snprintf(exp, sizeof exp, "%c%04d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return std::string(1, v.negative ? '-' : ' ') + digits.substr(0, 1) + "." + digits.substr(1) + "E" + exp;
}

}  // namespace exact

std::string FormatFixed(long double value, int width, int decimals) {
    if (std::isnan(value)) return PadLeft("NaN", width);
    if (std::isinf(value)) return PadLeft(value < 0 ? "-Inf" : "Inf", width);
    return exact::FixedText(Split(value), width, decimals);
}

std::string FormatSettingsReal(long double value) {
    if (!std::isfinite(value)) {
        // Not representable in the file's form; written so that a reader refuses it.
        return std::string(1, value < 0 ? '-' : ' ') + (std::isnan(value) ? "NaN" : "Inf");
    }
    return exact::SettingsRealText(Split(value));
}

bool ParseNumber(std::string_view text, long double& value) { return ReadNumber(text, value) == NumberText::Valid; }

NumberText ReadNumber(std::string_view text, long double& value) {
    std::size_t i = 0, n = text.size();
    auto digits = [&] {
        std::size_t s = i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
        return i - s;
    };
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t intDigits = digits();
    std::size_t fracDigits = 0;
    if (i < n && text[i] == '.') {
        ++i;
        fracDigits = digits();
    }
    if (intDigits + fracDigits == 0) return NumberText::NotANumber;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return NumberText::NotANumber;
    }
    if (i != n) return NumberText::NotANumber;
    std::string s(text);
    CLocale c;
    // At a 64-bit significand in every long double format: the x87 value.
    long double v = RoundToX87(std::strtold(s.c_str(), nullptr));
    if (std::isinf(v)) return NumberText::OutOfRange;
    value = v;
    return NumberText::Valid;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of s (no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t Utf8SequenceLength(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
    }
    return n;
}

// Digits d1..dn (no point) and the decimal exponent of d1, written as a
// number text in plain or exponent notation.
std::string LayOutDigits(bool negative, std::string digits, int exponent) {
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = negative ? "-" : "";
    if (exponent >= -5 && exponent < 16) {
        if (exponent < 0) {
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else {
            auto intDigits = static_cast<std::size_t>(exponent + 1);
            if (digits.size() <= intDigits) {
                out += digits + std::string(intDigits - digits.size(), '0') + ".0";
            } else {
                out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
            }
        }
    } else {
        out += digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0") + "e" +
               (exponent < 0 ? "-" : "+") + std::to_string(exponent < 0 ? -exponent : exponent);
    }
    return out;
}

// The significant digits and exponent of "%.*e" output ("-1.2345e+02").
void SplitExponentText(const char* text, bool& negative, std::string& digits, int& exponent) {
    negative = *text == '-';
    if (negative) ++text;
    digits.clear();
    for (; *text != 'e'; ++text)
        if (*text != '.') digits += *text;
    exponent = std::atoi(text + 1);
}

template <class T, class Print, class Read>
std::string ShortestText(T value, int maxDigits, Print print, Read read) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    CLocale c;
    char buf[64];
    for (int digits = 1;; ++digits) {
        print(buf, sizeof buf, digits - 1, value);
        if (digits >= maxDigits || read(buf) == value) break;
    }
    bool negative = false;
    std::string d;
    int exponent = 0;
    SplitExponentText(buf, negative, d, exponent);
    return LayOutDigits(negative, d, exponent);
}

}  // namespace

std::string FormatRoundTrip(long double value) {
    // 21 significant digits tell any two 64-bit-mantissa values apart. Where
    // long double is wider, a text is read back at a 64-bit significand, so
    // that a value on that grid gets the x87 text.
    return ShortestText(
        value, 21, [](char* b, std::size_t n, int p, long double v) { std::snprintf(b, n, "%.*Le", p, v); },
        [](const char* b) { return RoundToX87(std::strtold(b, nullptr)); });
}

std::string FormatRoundTrip(float value) {
    return ShortestText(
        value, 9, [](char* b, std::size_t n, int p, float v) { std::snprintf(b, n, "%.*e", p, static_cast<double>(v)); },
        [](const char* b) { return std::strtof(b, nullptr); });
}

std::string FormatRoundTrip(double value) {
    return ShortestText(
        value, 17, [](char* b, std::size_t n, int p, double v) { std::snprintf(b, n, "%.*e", p, v); },
        [](const char* b) { return std::strtod(b, nullptr); });
}

namespace {

// The shortest round-trip digits of a finite, non-zero `value` as an integer
// text and the power of ten it is scaled by: value = digits × 10^scale.
void ShortestDecimal(long double value, bool& negative, std::string& digits, int& scale) {
    CLocale c;
    char buf[64];
    for (int n = 1;; ++n) {
        std::snprintf(buf, sizeof buf, "%.*Le", n - 1, value);
        if (n >= 21 || RoundToX87(std::strtold(buf, nullptr)) == value) break;
    }
    int exponent = 0;
    SplitExponentText(buf, negative, digits, exponent);
    scale = exponent - static_cast<int>(digits.size()) + 1;
}

// |a| - |b| or |a| + |b| of two digit strings of equal length (|a| >= |b| when subtracting).
std::string AddDigits(const std::string& a, const std::string& b, bool subtract) {
    std::string out(a.size() + 1, '0');
    int carry = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        int d = (a[i] - '0') + (subtract ? -(b[i] - '0') : (b[i] - '0')) + carry;
        carry = 0;
        if (d < 0) {
            d += 10;
            carry = -1;
        } else if (d >= 10) {
            d -= 10;
            carry = 1;
        }
        out[i + 1] = static_cast<char>('0' + d);
    }
    out[0] = static_cast<char>('0' + carry);
    return out;
}

}  // namespace

long double DecimalDifference(long double a, long double b) {
    if (!std::isfinite(a) || !std::isfinite(b) || a == 0 || b == 0) return a - b;
    bool na = false, nb = false;
    std::string da, db;
    int sa = 0, sb = 0;
    ShortestDecimal(a, na, da, sa);
    ShortestDecimal(b, nb, db, sb);
    nb = !nb;  // a - b = a + (-b)
    const int scale = std::min(sa, sb);
    // Operands of very different size: their binary difference is as near as it gets.
    if (std::max(sa, sb) - scale > 64) return a - b;
    da += std::string(static_cast<std::size_t>(sa - scale), '0');
    db += std::string(static_cast<std::size_t>(sb - scale), '0');
    const std::size_t width = std::max(da.size(), db.size());
    da.insert(0, width - da.size(), '0');
    db.insert(0, width - db.size(), '0');
    std::string digits;
    bool negative = na;
    if (na == nb) {
        digits = AddDigits(da, db, false);
    } else if (da >= db) {
        digits = AddDigits(da, db, true);
    } else {
        digits = AddDigits(db, da, true);
        negative = nb;
    }
    if (digits.find_first_not_of('0') == std::string::npos) return 0;
    long double v = 0;
    const std::string text = (negative ? "-" : "") + digits + "e" + std::to_string(scale);
    return ParseNumber(text, v) ? v : a - b;
}

std::string QuotedText(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    std::size_t shown = 0;  // characters
    for (std::size_t i = 0; i < text.size(); ++shown) {
        if (shown == kQuotedChars) {
            // A long text is quoted by its start: a message stays one readable line.
            out += "...\" (" + std::to_string(text.size()) + " bytes)";
            return out;
        }
        const auto u = static_cast<unsigned char>(text[i]);
        std::size_t n = u < 0x80 ? (u < 0x20 || u == 0x7F ? 0 : 1) : Utf8SequenceLength(text.substr(i));
        if (n == 0) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out + "\"";
}

std::string ShortText(std::string_view text) {
    std::size_t i = 0;
    for (std::size_t shown = 0; i < text.size() && shown < kQuotedChars; ++shown) {
        const auto u = static_cast<unsigned char>(text[i]);
        const std::size_t n = u < 0x80 ? 1 : Utf8SequenceLength(text.substr(i));
        i += n == 0 ? 1 : n;
    }
    if (i >= text.size()) return std::string(text);
    return std::string(text.substr(0, i)) + "... (" + std::to_string(text.size()) + " bytes)";
}

bool ParseInteger(std::string_view text, std::int64_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    if (i == text.size()) return false;
    std::uint64_t acc = 0;
    for (; i < text.size(); ++i) {
        char ch = text[i];
        if (ch < '0' || ch > '9') return false;
        if (acc > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - (ch - '0')) / 10) return false;
        acc = acc * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    value = negative ? -static_cast<std::int64_t>(acc) : static_cast<std::int64_t>(acc);
    return true;
}

}  // namespace hh
