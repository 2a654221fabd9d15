// The number syntax of entry fields and settings files on any text, with the
// fixed-point texts made from what it accepts. The first byte picks the width
// and decimals of FormatFixed; the rest is the text.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <regex>
#include <string>
#include <string_view>

#include "engine/format.hpp"
#include "settings/settings.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

// Longer texts are only parsed: the pattern check below is a backtracking matcher.
constexpr std::size_t kPatternLimit = 400;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of the leading nonzero digit of a text that follows
// the syntax (10^e <= |value| < 10^(e+1) before rounding), or false for a zero.
bool LeadingExponent(std::string_view t, long long& e) {
    std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    long long position = -1;  // of the first nonzero digit, relative to the point
    long long intDigits = 0;
    for (; i < t.size() && IsDigit(t[i]); ++i) {
        if (position < 0 && t[i] != '0') position = 0, intDigits = 0;
        if (position >= 0) ++intDigits;
    }
    long long lead = position >= 0 ? intDigits - 1 : 0;
    bool nonzero = position >= 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        for (long long k = 1; i < t.size() && IsDigit(t[i]); ++i, ++k) {
            if (!nonzero && t[i] != '0') {
                nonzero = true;
                lead = -k;
            }
        }
    }
    long long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        for (; i < t.size() && IsDigit(t[i]); ++i) {
            if (exponent < 1000000000) exponent = exponent * 10 + (t[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    e = lead + exponent;
    return nonzero;
}

std::string Trimmed(const std::string& s) {
    const std::size_t start = s.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : s.substr(start);
}

void CheckInteger(std::string_view text) {
    std::int64_t v = 0;
    const bool accepted = hh::ParseInteger(text, v);
    std::size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
    bool digits = i < text.size();
    for (std::size_t k = i; k < text.size(); ++k) digits = digits && IsDigit(text[k]);
    if (!digits) {
        HH_FUZZ_CHECK(!accepted, std::string(text));
        return;
    }
    std::string canonical(text.substr(i));
    canonical.erase(0, std::min(canonical.find_first_not_of('0'), canonical.size() - 1));
    const std::size_t significant = canonical.size();
    if (i == 1 && canonical != "0") canonical.insert(0, "-");
    // Up to 18 digits always fit in 64 bits; 20 or more never do.
    if (significant <= 18) HH_FUZZ_CHECK(accepted, std::string(text));
    if (significant >= 20) HH_FUZZ_CHECK(!accepted, std::string(text));
    if (accepted) HH_FUZZ_CHECK(std::to_string(v) == canonical, std::string(text) + " read as " + std::to_string(v));
}

void CheckFixed(long double v, int width, int decimals, std::string_view text) {
    const std::string fixed = hh::FormatFixed(v, width, decimals);
    HH_FUZZ_CHECK(static_cast<int>(fixed.size()) >= width, fixed);
    if (static_cast<int>(fixed.size()) > width) HH_FUZZ_CHECK(fixed[0] != ' ', fixed);
    const std::string number = Trimmed(fixed);
    if (decimals > 0) {
        const std::size_t point = number.find('.');
        HH_FUZZ_CHECK(point != std::string::npos && number.size() - point - 1 == static_cast<std::size_t>(decimals),
                      fixed);
    } else {
        HH_FUZZ_CHECK(number.find('.') == std::string::npos, fixed);
    }
    long double back = 0;
    HH_FUZZ_CHECK(hh::ParseNumber(number, back), std::string(text) + " gives " + fixed);
    // Rounded at the last decimal: off by at most half a unit there, plus
    // what reading the text back to binary can add.
    const long double unit = std::pow(10.0L, -decimals);
    const long double magnitude = std::fmax(std::fabs(v), std::fabs(back));
    const long double slack = 4 * magnitude * std::numeric_limits<long double>::epsilon() +
                              unit * 1e-15L + std::numeric_limits<long double>::denorm_min();
    HH_FUZZ_CHECK(std::fabs(back - v) <= unit / 2 + slack, std::string(text) + " gives " + fixed);
    if (v != 0 && std::fabs(v) >= unit / 2 * (1 + 1e-15L)) HH_FUZZ_CHECK(std::signbit(back) == std::signbit(v), fixed);
}

void CheckRound(long double v) {
    if (!(std::fabs(v) < 4e18L)) return;
    const long double r = static_cast<long double>(hh::Round(v));
    const long double off = r - v;
    HH_FUZZ_CHECK(std::fabs(off) <= 0.5L, "Round");
    if (std::fabs(off) == 0.5L) HH_FUZZ_CHECK(std::fabs(r) > std::fabs(v), "Round: a half goes away from zero");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int decimals = data[0] % 21;
    const int width = data[0] / 21;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    long double v = 0;
    const bool accepted = hh::ParseNumber(text, v);
    CheckInteger(text);

    // The leading-blank rule of the entry fields: any number of spaces before
    // the number, nothing after it.
    const std::size_t firstNonSpace = std::min(text.find_first_not_of(' '), text.size());
    long double unspaced = 0;
    const bool numberAfterSpaces =
        firstNonSpace < text.size() && hh::ParseNumber(text.substr(firstNonSpace), unspaced);
    for (const char* prefix : {"", " ", "   "}) {
        long double w = 0;
        const bool entry = hh::settings::ReadEntryNumber(std::string(prefix) + std::string(text), w);
        HH_FUZZ_CHECK(entry == numberAfterSpaces, std::string(text));
        if (entry) HH_FUZZ_CHECK(hh::fuzz::SameValue(unspaced, w), std::string(text));
    }
    long double ignored = 0;
    HH_FUZZ_CHECK(!hh::settings::ReadEntryNumber(std::string(text) + " ", ignored), std::string(text));
    HH_FUZZ_CHECK(!hh::settings::ReadEntryNumber("\t" + std::string(text), ignored), std::string(text));

    if (text.size() <= kPatternLimit) {
        static const std::regex pattern("[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?");
        const bool matches = std::regex_match(text.begin(), text.end(), pattern);
        if (!matches) {
            HH_FUZZ_CHECK(!accepted, std::string(text));
            return 0;
        }
        long long e = 0;
        if (!LeadingExponent(text, e)) {
            HH_FUZZ_CHECK(accepted && v == 0, std::string(text));
        } else if (e <= 4931) {
            HH_FUZZ_CHECK(accepted, std::string(text) + " is in range but refused");
        } else if (e >= 4933) {
            HH_FUZZ_CHECK(!accepted, std::string(text) + " is out of range but accepted");
        }
        if (accepted && v != 0 && e > -4900 && e <= 4931) {
            const long double lg = std::log10(std::fabs(v));
            HH_FUZZ_CHECK(lg >= static_cast<long double>(e) - 1e-12L && lg <= static_cast<long double>(e) + 1 + 1e-12L,
                          std::string(text));
        }
    }
    if (!accepted) return 0;

    HH_FUZZ_CHECK(std::isfinite(v), std::string(text));
    const bool negativeText = !text.empty() && text[0] == '-';
    HH_FUZZ_CHECK(v == 0 || (v < 0) == negativeText, std::string(text));

    // The settings-file form of the value reads back to the same text.
    const std::string real = hh::FormatSettingsReal(v);
    HH_FUZZ_CHECK(real.size() == 23, real);
    long double back = 0;
    HH_FUZZ_CHECK(hh::ParseNumber(Trimmed(real), back), real);
    HH_FUZZ_CHECK(hh::FormatSettingsReal(back) == real, real + " / " + hh::FormatSettingsReal(back));

    CheckFixed(v, width, decimals, text);
    CheckRound(v);
    return 0;
}
