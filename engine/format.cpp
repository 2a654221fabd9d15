#include "engine/format.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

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

// The exact decimal expansion of |v| (finite): integer digits, '.', all
// fraction digits. A long double is m·2^(e-64) with m < 2^64, so 64 - e
// fraction digits always suffice.
std::string ExactDigits(long double v) {
    int e = 0;
    std::frexp(v, &e);
    int prec = 64 - e;
    if (prec < 1) prec = 1;
    CLocale c;
    int n = std::snprintf(nullptr, 0, "%.*Lf", prec, std::fabs(v));
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), "%.*Lf", prec, std::fabs(v));
    s.resize(static_cast<std::size_t>(n));
    return s;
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

std::int64_t RoundLarge(long double x) {
    if (std::isnan(x)) return 0;
    if (x >= 0x1p63L - 0.5L) return std::numeric_limits<std::int64_t>::max();  // rounds to 2^63 or above
    if (x <= -0x1p63L) return std::numeric_limits<std::int64_t>::min();
    return std::llroundl(x);  // halves away from zero, exact in the int64 range
}

// FormatFixed for up to 4 decimals and magnitudes below 2^50, in integer
// arithmetic: |value| is m·2^-k with a 64-bit m, so m·10^decimals (below
// 2^78) shifted right by k, rounded half up on the exact remainder, is the
// text's digits. Returns false where it does not apply.
static bool FormatFixedShort(long double value, int width, int decimals, std::string& out) {
    static constexpr std::uint32_t kPowers[] = {1, 10, 100, 1000, 10000};
    if (decimals > 4) return false;
    std::uint64_t m;
    std::uint16_t signAndExponent;
    std::memcpy(&m, &value, sizeof m);
    std::memcpy(&signAndExponent, reinterpret_cast<const unsigned char*>(&value) + 8, sizeof signAndExponent);
    const int exponent = signAndExponent & 0x7FFF;
    if (exponent >= 16383 + 50) return false;
    // The value of the significand's last bit is 2^-k; denormals share the smallest exponent.
    const int k = 16383 + 63 - (exponent == 0 ? 1 : exponent);
    const unsigned __int128 n = static_cast<unsigned __int128>(m) * kPowers[decimals];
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
    if (value < 0) text[t++] = '-';
    for (int i = len - 1; i >= 0; --i) {
        if (i == decimals - 1) text[t++] = '.';
        text[t++] = digits[i];
    }
    out.assign(text, static_cast<std::size_t>(t));
    if (t < width) out.insert(0, static_cast<std::size_t>(width - t), ' ');
    return true;
}

std::string FormatFixed(long double value, int width, int decimals) {
    if (std::isnan(value)) return PadLeft("NaN", width);
    if (std::isinf(value)) return PadLeft(value < 0 ? "-Inf" : "Inf", width);
    if (decimals < 0) decimals = 0;
    if (std::string fast; FormatFixedShort(value, width, decimals, fast)) return fast;
    std::string exact = ExactDigits(value);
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
    if (value < 0) text.insert(0, "-");
    return PadLeft(text, width);
}

std::string FormatSettingsReal(long double value) {
    char sign = value < 0 ? '-' : ' ';
    if (!std::isfinite(value)) {
        // Not representable in the file's form; written so that a reader refuses it.
        return std::string(1, sign) + (std::isnan(value) ? "NaN" : "Inf");
    }
    if (value == 0) return " 0.00000000000000E+0000";
    std::string exact = ExactDigits(value);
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
    return std::string(1, sign) + digits.substr(0, 1) + "." + digits.substr(1) + "E" + exp;
}

bool ParseNumber(std::string_view text, long double& value) {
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
    if (intDigits + fracDigits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    if (i != n) return false;
    std::string s(text);
    CLocale c;
    long double v = std::strtold(s.c_str(), nullptr);
    if (std::isinf(v)) return false;
    value = v;
    return true;
}

namespace {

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
    // 21 significant digits tell any two 64-bit-mantissa values apart.
    return ShortestText(
        value, 21, [](char* b, std::size_t n, int p, long double v) { std::snprintf(b, n, "%.*Le", p, v); },
        [](const char* b) { return std::strtold(b, nullptr); });
}

std::string FormatRoundTrip(float value) {
    return ShortestText(
        value, 9, [](char* b, std::size_t n, int p, float v) { std::snprintf(b, n, "%.*e", p, static_cast<double>(v)); },
        [](const char* b) { return std::strtof(b, nullptr); });
}

std::string QuotedText(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += ch;
        }
    }
    return out + "\"";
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
