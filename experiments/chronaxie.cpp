// The chronaxie, and the logarithm and exponential it interpolates with.
// This file is compiled with -ffp-contract=off: a fused multiply-add would
// round once where the other targets round twice and change the last bits.
#include "experiments/chronaxie.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <type_traits>

namespace hh::experiments {

namespace detail {

namespace {
// ln 2 as a high part with its low 32 significand bits zero (so that k·kLn2Hi
// is exact for |k| < 2^20) and the rest.
constexpr double kLn2Hi = 0x1.62e42feep-1;
constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
}  // namespace

double Log(double x) {
    if (x != x || x < 0) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0) return -std::numeric_limits<double>::infinity();
    if (x == std::numeric_limits<double>::infinity()) return x;
    // x = m·2^e with m in [√½, √2).
    int e = 0;
    double m = std::frexp(x, &e);
    if (m < 0x1.6a09e667f3bcdp-1) {
        m *= 2;
        --e;
    }
    // log m = 2·artanh s = 2(s + s³/3 + s⁵/5 + ...), s = (m-1)/(m+1), |s| < 0.172;
    // the series to s²³ leaves less than 2^-60 of s.
    const double f = m - 1;  // exact
    const double s = f / (2 + f);
    const double z = s * s;
    double q = 0;
    for (int k = 11; k >= 1; --k) q = z * (1.0 / (2 * k + 1) + q);
    const double logM = 2 * s + 2 * s * q;
    return e * kLn2Hi + (e * kLn2Lo + logM);
}

double Exp(double x) {
    if (x != x) return x;
    if (x > 709.8) return std::numeric_limits<double>::infinity();
    if (x < -745.2) return 0;
    // e^x = e^r·2^k, k the integer nearest x/ln 2, |r| <= about ½ln 2.
    const double k = std::round(x / (kLn2Hi + kLn2Lo));
    const double r = (x - k * kLn2Hi) - k * kLn2Lo;
    // e^r = 1 + r(1 + r/2(1 + r/3(...))), to r^16/16!: less than 2^-60 left.
    double p = 1;
    for (int n = 16; n >= 1; --n) p = 1 + r / n * p;
    return std::ldexp(p, static_cast<int>(k));
}

}  // namespace detail

Cell Chronaxie(std::vector<std::pair<long double, Cell>> curve, const Cell& rheobase) {
    if (!rheobase || *rheobase == 0) return std::nullopt;
    std::sort(curve.begin(), curve.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const long double target = 2 * std::fabs(*rheobase);
    for (std::size_t i = curve.size(); i-- > 1;) {
        const auto& [dLong, tLong] = curve[i];
        const auto& [dShort, tShort] = curve[i - 1];
        if (!tLong) continue;
        const long double aLong = std::fabs(*tLong);
        // No threshold up to the limit lies above any target.
        if (!tShort) return dShort;
        const long double aShort = std::fabs(*tShort);
        if (aLong <= target && aShort >= target) {
            // In double from here: its rounding is the same on every target.
            const double t = static_cast<double>(target), lo = static_cast<double>(aLong),
                         hi = static_cast<double>(aShort);
            if (hi == lo) return dLong;
            const double f = (t - lo) / (hi - lo);
            if (f == 0) return dLong;
            if (f == 1) return dShort;
            const double ratio = static_cast<double>(dShort) / static_cast<double>(dLong);
            return static_cast<long double>(static_cast<double>(dLong) * detail::Exp(f * detail::Log(ratio)));
        }
    }
    return std::nullopt;
}

}  // namespace hh::experiments
