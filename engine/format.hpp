#pragma once
// Rounding and the fixed-point number texts used by every display, dialog,
// settings file and export. All texts are exact: the decimal expansion of the
// stored binary value is rounded half away from zero at the last decimal.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace hh {

// The engine's exact texts and Round hold for any binary long double of 64
// (x87 extended) to 113 (IEEE binary128) significand bits.
constexpr int kLongDoubleDigits = std::numeric_limits<long double>::digits;
static_assert(std::numeric_limits<long double>::radix == 2 && kLongDoubleDigits >= 64 && kLongDoubleDigits <= 113,
              "the engine needs a binary long double of 64 to 113 significand bits");

// Rounding and exact texts for any binary floating type T of Digits
// significand bits (64 to 113), so that other formats can be checked too.
namespace exact {

template <class T>
constexpr T PowerOfTwo(int n) {
    T p = 1;
    for (; n > 0; --n) p *= 2;
    return p;
}

// Round for |x| < 2^52: adding and taking away 1.5·2^(Digits-1) rounds x to
// the integer next to it (ties to even), exactly, and the exact remainder
// then turns a tie away from zero. The integer is then exact as a double
// too, whose conversion needs no change of the x87 mode.
template <class T, int Digits>
inline std::int64_t RoundBelow2To52(T x) {
    constexpr T kShift = T(1.5) * PowerOfTwo<T>(Digits - 1);
    const T nearest = (x + kShift) - kShift;
    auto r = static_cast<std::int64_t>(static_cast<double>(nearest));
    const T remainder = x - nearest;
    if (remainder == T(0.5)) {
        if (x > 0) ++r;
    } else if (remainder == T(-0.5)) {
        if (x < 0) --r;
    }
    return r;
}

// Round for every other x: saturates at the int64 range, NaN gives 0.
// Below 2^63 the truncated integer and the remainder x - r are exact.
template <class T, int Digits>
std::int64_t RoundFrom2To52(T x) {
    if (x != x) return 0;
    if (x >= PowerOfTwo<T>(63) - T(0.5)) return std::numeric_limits<std::int64_t>::max();  // rounds to 2^63 or above
    if (x <= -PowerOfTwo<T>(63)) return std::numeric_limits<std::int64_t>::min();
    auto r = static_cast<std::int64_t>(x);
    const T remainder = x - static_cast<T>(r);
    if (remainder >= T(0.5)) ++r;
    else if (remainder <= T(-0.5)) --r;
    return r;
}

template <class T, int Digits>
std::int64_t Round(T x) {
    if (!(x < PowerOfTwo<T>(52) && x > -PowerOfTwo<T>(52))) return RoundFrom2To52<T, Digits>(x);
    return RoundBelow2To52<T, Digits>(x);
}

// A finite binary value: (-1)^negative · significand · 2^exponent.
struct BinaryValue {
    bool negative;
    unsigned __int128 significand;  // below 2^113
    int exponent;
};

// The BinaryValue of finite v, given fraction and e with |v| = fraction·2^e
// and fraction 0 or in [0.5, 1) (what frexp of |v| gives).
template <int Digits, class T>
BinaryValue Split(T v, T fraction, int e) {
    const T scaled = fraction * PowerOfTwo<T>(Digits);  // an integer below 2^Digits
    unsigned __int128 significand;
    if constexpr (Digits <= 64) significand = static_cast<std::uint64_t>(scaled);
    else significand = static_cast<unsigned __int128>(scaled);
    return {v < 0, significand, e - Digits};
}

// FormatFixed and FormatSettingsReal of a finite value.
std::string FixedText(const BinaryValue& v, int width, int decimals);
std::string SettingsRealText(const BinaryValue& v);

// x rounded to a 64-bit significand, ties to even: x itself in the x87
// format (Digits 64). In IEEE binary128 (Digits 113) the lowest 49 of the
// 112 stored significand bits are rounded off in the bit pattern; a carry
// runs on into the exponent, as the next binade or infinity needs. Both
// formats have the same exponent range, so subnormals come out on the x87
// grid of 2^-16445 too; infinities and NaN stay.
template <class T, int Digits>
inline T RoundToX87(T x) {
    static_assert(Digits == 64 || (Digits == 113 && sizeof(T) == 16),
                  "64-bit rounding is defined for the x87 and the IEEE binary128 formats");
    if constexpr (Digits == 64) {
        return x;
    } else {
        using Bits = unsigned __int128;
        constexpr int kDropped = Digits - 64;
        constexpr Bits kUnit = Bits{1} << kDropped;
        constexpr Bits kHalf = kUnit >> 1;
        Bits bits;
        std::memcpy(&bits, &x, sizeof bits);
        if (((bits >> 112) & 0x7fff) == 0x7fff) return x;
        const Bits dropped = bits & (kUnit - 1);
        bits -= dropped;
        if (dropped > kHalf || (dropped == kHalf && (bits & kUnit) != 0)) bits += kUnit;
        std::memcpy(&x, &bits, sizeof bits);
        return x;
    }
}

}  // namespace exact

// The decisions of a run (which step a sample comes from, when the run
// ends) compare the accumulated model time and sample schedule. Those sums
// are kept at a 64-bit significand in every format, so that they are the x87
// sums bit for bit: rounding an exact sum once to 64 bits is what the x87
// addition does, and a binary128 sum of two 64-bit values is exact while
// their exponents lie at most 48 apart (the sum then has at most 113
// significant bits). On x87 this is the value itself and costs nothing.
inline long double RoundToX87(long double x) { return exact::RoundToX87<long double, kLongDoubleDigits>(x); }

// Round for magnitudes of 2^52 and above, infinities and NaN; out of line.
std::int64_t RoundLarge(long double x);

// Nearest integer, halves away from zero. Saturates at the int64 range; NaN
// gives 0. Inline and exact for every long double.
inline std::int64_t Round(long double x) {
    if (!(x < 0x1p52L && x > -0x1p52L)) [[unlikely]] return RoundLarge(x);
    return exact::RoundBelow2To52<long double, kLongDoubleDigits>(x);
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
// The same reading, telling a text that is no number from a number beyond
// the long double range (whose magnitude would be infinite). A magnitude too
// small for it reads as 0 or a denormal, as ParseNumber reads it.
enum class NumberText { Valid, NotANumber, OutOfRange };
NumberText ReadNumber(std::string_view text, long double& value);

// At most this many characters of a value or key are quoted in a message.
inline constexpr std::size_t kQuotedChars = 60;
// A value as a message quotes it: in double quotes, control characters and
// bytes that are not valid UTF-8 as \xNN, so that the bytes of a damaged
// file or option neither cut nor garble a one-line message; a longer text by
// its first kQuotedChars characters, "..." and its length in bytes.
std::string QuotedText(std::string_view text);
// A key or name as a message gives it: whole up to kQuotedChars characters,
// else its start, "..." and its length.
std::string ShortText(std::string_view text);

// The shortest decimal text that ParseNumber reads back as exactly `value`
// (finite): at most 21 significant digits, plain notation with a point and
// at least one fraction digit ("12.0", "-10.6", "0.0125") for magnitudes
// from 1e-5 to below 1e16, else d.ddde±x ("1.5e-7", "2.0e+20").
// Non-finite values read "nan", "inf", "-inf".
std::string FormatRoundTrip(long double value);
// The same for a 32-bit sample value: the shortest text whose nearest float is `value`.
std::string FormatRoundTrip(float value);
// The same for a 64-bit double: the shortest text (at most 17 significant
// digits) that reads back as `value`, the same text for the same double on
// every platform whatever its long double.
std::string FormatRoundTrip(double value);
// A computed value as the CSV files write it: the double it rounds to,
// rounded to the x87 64 bits first so that a wider long double (the
// browser's) gives the desktop's text.
inline std::string FormatCsvValue(long double value) {
    return FormatRoundTrip(static_cast<double>(RoundToX87(value)));
}

// a - b as a person reckons it: the long double nearest to the exact
// difference of the two values' shortest round-trip decimals (so 65 - 54.4
// gives the nearest value to 10.6, not the binary difference). Non-finite
// operands, a zero and operands whose decimals lie too far apart get the
// binary difference.
long double DecimalDifference(long double a, long double b);

// An integer token: optional minus sign and decimal digits (fits in int64).
bool ParseInteger(std::string_view text, std::int64_t& value);

}  // namespace hh
