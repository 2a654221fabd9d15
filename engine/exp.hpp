// The engine's exponential and natural logarithm in long double, built from
// the basic IEEE operations only (add, subtract, multiply, divide, compare,
// integer and bit operations). The library's expl and logl on x86-64 go
// through the x87 instructions f2xm1 and fyl2x, whose results differ between
// processor makers in the last bit; these give the same bits on every
// processor of a format, and within about half an ulp of the true value.
// The constants come from engine/exp_constants.hpp (MPFR, correctly rounded).
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "engine/exp_constants.hpp"

namespace hh {

namespace exp_detail {

constexpr int kDigits = LDBL_MANT_DIG;
constexpr int kBias = 16383;   // both formats have a 15-bit exponent
constexpr int kMinExponent = -16382;  // of a normal number
constexpr int kMaxExponent = 16383;

// The biased exponent field of x (0 for zero and subnormals).
inline int BiasedExponent(long double x) {
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &x, sizeof x);
    // Little-endian in both formats: the sign and exponent are the two bytes
    // after the 64-bit significand (x87) or the top two bytes (binary128).
    constexpr std::size_t at = kDigits == 64 ? 8 : 14;
    return ((bytes[at + 1] & 0x7F) << 8) | bytes[at];
}

// 2^e for a normal exponent e, built from its bits.
inline long double Pow2(int e) {
    unsigned char bytes[sizeof(long double)] = {};
    const unsigned biased = static_cast<unsigned>(e + kBias);
    if constexpr (kDigits == 64) {
        bytes[7] = 0x80;  // the explicit integer bit
        bytes[8] = static_cast<unsigned char>(biased & 0xFF);
        bytes[9] = static_cast<unsigned char>(biased >> 8);
    } else {
        bytes[14] = static_cast<unsigned char>(biased & 0xFF);
        bytes[15] = static_cast<unsigned char>(biased >> 8);
    }
    long double x;
    std::memcpy(&x, bytes, sizeof x);
    return x;
}

// 2^e for |e| <= 64, exact, from a table (no bit assembly in the common case).
inline constexpr auto kSmallPowers = [] {
    struct Table {
        long double v[129];
    } t{};
    long double p = 1;
    for (int e = 0; e <= 64; ++e, p *= 2) {
        t.v[64 + e] = p;
        t.v[64 - e] = 1 / p;
    }
    return t;
}();

// s·2^e for s near 1 and any e that gives a representable or overflowing
// result: one rounding, also where the result is subnormal.
inline long double Scale(long double s, int e) {
    if (e >= -64 && e <= 64) [[likely]] return s * kSmallPowers.v[e + 64];
    if (e > kMaxExponent - 64) return (s * Pow2(e - 128)) * Pow2(128);
    if (e < kMinExponent + 64) return (s * Pow2(e + 256)) * Pow2(-256);
    return s * Pow2(e);
}

}  // namespace exp_detail

// e^x. NaN gives NaN, +inf +inf, -inf 0; overflow gives +inf, underflow
// subnormal values and then 0.
[[gnu::always_inline]] inline long double Exp(long double x) {
    namespace c = exp_constants;
    using exp_detail::kDigits;
    if (x != x) return x + x;
    if (x > 11357.0L) return std::numeric_limits<long double>::infinity();
    if (x < (kDigits == 64 ? -11400.0L : -11434.0L)) return 0;
    // k = round(x·64/ln 2), found in double by adding and subtracting
    // 1.5·2^52 (SSE arithmetic: no x87 control-word change for the integer);
    // an x whose double is a neighbour's may get the other nearest k, which
    // only moves r a little past ln2/128, where the polynomial still holds.
    const double kd = (static_cast<double>(x) * c::kInvLn2By64Double + 0x1.8p52) - 0x1.8p52;
    const auto kn = static_cast<std::int32_t>(kd);
    const long double k = kd;
    // r = x - k·ln2/64 as rHi + rLo: k·kLn2By64Hi and the subtraction are exact.
    const long double rHi = x - k * c::kLn2By64Hi;
    const long double rLo = -(k * c::kLn2By64Lo);
    const long double r = rHi + rLo;
    const long double rErr = (rHi - r) + rLo;
    // exp(r) - 1 for |r| <= about ln2/128: r + r²·p(r).
    const long double r2 = r * r;
    long double p;
    if constexpr (std::size(c::kExpPoly) == 6) {
        // Estrin's scheme: three independent pairs, a shorter chain than Horner's.
        const long double* q = c::kExpPoly;
        p = (q[0] + q[1] * r) + r2 * ((q[2] + q[3] * r) + r2 * (q[4] + q[5] * r));
    } else {
        p = c::kExpPoly[std::size(c::kExpPoly) - 1];
        for (std::size_t i = std::size(c::kExpPoly) - 1; i-- > 0;) p = c::kExpPoly[i] + r * p;
    }
    const long double expm1 = r + (rErr + r2 * p);
    // e^x = 2^(k/64)·e^r = 2^m·2^(j/64)·(1 + expm1).
    const int j = kn & 63;
    const int m = kn >> 6;  // floor(k/64): an arithmetic shift
    const long double hi = c::kExp2Hi[j];
    const long double s = hi + (c::kExp2Lo[j] + hi * expm1);
    return exp_detail::Scale(s, m);
}

// The natural logarithm: NaN and negative arguments give NaN, 0 gives -inf,
// +inf +inf.
inline long double Log(long double x) {
    namespace c = exp_constants;
    using namespace exp_detail;
    if (x != x) return x + x;
    if (x < 0) return std::numeric_limits<long double>::quiet_NaN();
    if (x == 0) return -std::numeric_limits<long double>::infinity();
    if (x == std::numeric_limits<long double>::infinity()) return x;
    int e = 0;
    if (BiasedExponent(x) == 0) {  // subnormal: make it normal first
        x *= Pow2(128);
        e = -128;
    }
    const int binade = BiasedExponent(x) - kBias;
    e += binade;
    // x = 2^e·m with m in [sqrt(1/2), sqrt(2)); the scaling is exact (2^-16383
    // is not normal: the largest binade takes a halving first).
    long double m = binade == kMaxExponent ? (x * 0.5L) * Pow2(1 - binade) : x * Pow2(-binade);
    if (m >= c::kSqrt2) {
        m *= 0.5L;
        ++e;
    }
    // log(1+f) = f - (f²/2 - s·(f²/2 + R)), s = f/(2+f), R = s^-1·(log(1+f) - 2s).
    const long double f = m - 1;  // exact
    const long double s = f / (2 + f);
    const long double z = s * s;
    long double q = c::kLogPoly[std::size(c::kLogPoly) - 1];
    for (std::size_t i = std::size(c::kLogPoly) - 1; i-- > 0;) q = c::kLogPoly[i] + z * q;
    const long double R = z * q;
    const long double halfSquare = 0.5L * f * f;
    const long double ee = static_cast<long double>(e);
    return ee * c::kLn2Hi - ((halfSquare - (s * (halfSquare + R) + ee * c::kLn2Lo)) - f);
}

}  // namespace hh
