#pragma once
// Rounding and the fixed-point number texts used by every display, dialog,
// settings file and export. All texts are exact: the decimal expansion of the
// stored binary value is rounded half away from zero at the last decimal.
#include <cstdint>
#include <string>
#include <string_view>

namespace hh {

// Nearest integer, halves away from zero. Saturates at the int64 range; NaN gives 0.
std::int64_t Round(long double x);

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

// An integer token: optional minus sign and decimal digits (fits in int64).
bool ParseInteger(std::string_view text, std::int64_t& value);

}  // namespace hh
