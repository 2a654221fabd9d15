#pragma once
// Rounding and the fixed-point number texts used by every display, dialog,
// settings file and export. All texts are exact: the decimal expansion of the
// stored binary value is rounded half away from zero at the last decimal.
#include <cstdint>
#include <string>
#include <string_view>

static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64, "Round needs the x86 80-bit long double");

namespace hh {

// Round for magnitudes of 2^52 and above, infinities and NaN; out of line.
std::int64_t RoundLarge(long double x);

// Nearest integer, halves away from zero. Saturates at the int64 range; NaN gives 0.
// Inline and exact for every long double: adding and taking away 1.5·2^63
// rounds |x| < 2^52 to the integer next to it (ties to even), exactly, and
// the exact remainder then turns a tie away from zero. The integer is then
// exact as a double too, whose conversion needs no change of the x87 mode.
inline std::int64_t Round(long double x) {
    if (!(x < 0x1p52L && x > -0x1p52L)) [[unlikely]] return RoundLarge(x);
    constexpr long double kShift = 0x1.8p63L;
    const long double nearest = (x + kShift) - kShift;
    auto r = static_cast<std::int64_t>(static_cast<double>(nearest));
    const long double remainder = x - nearest;
    if (remainder == 0.5L) {
        if (x > 0) ++r;
    } else if (remainder == -0.5L) {
        if (x < 0) --r;
    }
    return r;
}

// Fixed point with `decimals` digits, a minus sign for negative values, a 0
// before the point for magnitudes below 1, right-aligned with blanks to
// `width`; a longer text is never cut. Non-finite values read "NaN", "Inf", "-Inf".
std::string FormatFixed(long double value, int width, int decimals);

// A real of a settings file: 23 characters, sign character (blank or '-'),
// d.dddddddddddddd, 'E', exponent sign and 4 exponent digits; 15 significant
// digits rounded half up.
std::string FormatSettingsReal(long double value);

// The number syntax of entry fields and settings files: optional sign, digits
// with an optional fraction (".5" and "5." included), optional exponent
// (E or e, optional sign, digits). Nothing may precede or follow.
// Returns false for anything else and for values out of the long double range.
bool ParseNumber(std::string_view text, long double& value);

// A value as a message quotes it: in double quotes, control characters as
// \xNN, so that the bytes of a damaged file or option neither cut nor garble
// a one-line message.
std::string QuotedText(std::string_view text);

// The shortest decimal text that ParseNumber reads back as exactly `value`
// (finite): at most 21 significant digits, plain notation with a point and
// at least one fraction digit ("12.0", "-10.6", "0.0125") for magnitudes
// from 1e-5 to below 1e16, else d.ddde±x ("1.5e-7", "2.0e+20").
// Non-finite values read "nan", "inf", "-inf".
std::string FormatRoundTrip(long double value);
// The same for a 32-bit sample value: the shortest text whose nearest float is `value`.
std::string FormatRoundTrip(float value);

// An integer token: optional minus sign and decimal digits (fits in int64).
bool ParseInteger(std::string_view text, std::int64_t& value);

}  // namespace hh
