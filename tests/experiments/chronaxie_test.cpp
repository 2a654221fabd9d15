// The strength-duration figures that must come out the same on every long
// double format: the default durations, the chronaxie and the logarithm and
// exponential it is computed with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/format.hpp"
#include "experiments/chronaxie.hpp"
#include "experiments/experiments.hpp"

namespace hh::experiments {
namespace {

using Curve = std::vector<std::pair<long double, Cell>>;

// How many doubles lie from a to b (0 when equal, 1 when next to each other).
std::int64_t UlpsApart(double a, double b) {
    auto order = [](double x) {
        std::int64_t i;
        std::memcpy(&i, &x, sizeof i);
        return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
    };
    const std::int64_t d = order(a) - order(b);
    return d < 0 ? -d : d;
}

TEST(DefaultDurations, AreTheX87PowersFromAFiftiethToTwentyMilliseconds) {
    const std::vector<long double> d = DefaultDurations();
    ASSERT_EQ(d.size(), 20u);
    // The shortest is what a typed 0.05 reads as, in every format.
    EXPECT_EQ(d[0], RoundToX87(0.05L));
    if constexpr (kLongDoubleDigits != 64) GTEST_SKIP() << "the other values are defined by the x87 powl";
    const long double lo = 0.05L, hi = 20;
    for (int i = 0; i < 19; ++i) EXPECT_EQ(d[static_cast<std::size_t>(i)], lo * std::pow(hi / lo, i / 19.0L)) << i;
    EXPECT_EQ(d[19], 20.0L);
}

// The default curve as the desktop computes it (durations and thresholds).
Curve DefaultCurve() {
    const std::vector<long double> d = DefaultDurations();
    const long double t[] = {-174.6826171875,      -135.986328125,      -99.365234375,       -72.20458984375,
                             -52.032470703125,     -38.26904296875,     -28.0914306640625,   -20.843505859375,
                             -15.2435302734375,    -11.36016845703125,  -8.53729248046875,   -6.534576416015625,
                             -5.092620849609375,   -4.077911376953125,  -3.421783447265625,  -3.063201904296875,
                             -2.9468536376953125,  -2.9354095458984375, -2.9354095458984375, -2.9354095458984375};
    Curve c;
    for (std::size_t i = 0; i < d.size(); ++i) c.emplace_back(d[i], t[i]);
    return c;
}

// d_long·(d_short/d_long)^f in long double: what the chronaxie approximates.
long double Interpolated(long double dShort, long double tShort, long double dLong, long double tLong,
                         long double target) {
    const long double f = (target - tLong) / (tShort - tLong);
    return dLong * std::pow(dShort / dLong, f);
}

TEST(Chronaxie, ATableOfCurves) {
    const std::vector<long double> d = DefaultDurations();
    const long double d7 = d[7], d8 = d[8], d11 = d[11], d12 = d[12];
    const Curve three = {{0.1L, -94.29931640625L}, {1, -9.9029541015625L}, {10, -2.9354095458984375L}};
    const Curve threeShuffled = {three[1], three[2], three[0]};
    struct Case {
        std::string name;
        Curve curve;
        Cell rheobase;
        Cell expected;  // the exact value
    };
    const Case cases[] = {
        // The same bits wherever it is computed (the figures the batch programs print).
        {"the default curve", DefaultCurve(), -2.9354095458984375L, 0x1.db0399fed4fb0p+0L},
        {"three durations", three, -2.9354095458984375L, 0x1.e530cd300d24cp+1L},
        {"three durations in another order", threeShuffled, -2.9354095458984375L, 0x1.e530cd300d24cp+1L},
        // A bracket end at the target exactly is that table duration.
        {"the longer one at the target", {{d7, -8}, {d8, -4}}, -2, d8},
        {"the shorter one at the target", {{d7, -4}, {d8, -3}}, -2, d7},
        {"equal thresholds at the target", {{d11, -4}, {d12, -4}}, -2, d12},
        {"no threshold at the shorter duration", {{0.05L, std::nullopt}, {d8, -3}}, -1, 0.05L},
        {"no threshold at the longest", {{d7, -8}, {d8, -4}, {d12, std::nullopt}}, -2, d8},
        {"never twice the rheobase", {{d7, -3}, {d8, -2.5L}}, -2, std::nullopt},
        {"no rheobase", three, std::nullopt, std::nullopt},
        {"a zero rheobase", three, 0, std::nullopt},
        {"a single duration", {{d8, -4}}, -2, std::nullopt},
    };
    for (const Case& c : cases) {
        const Cell got = Chronaxie(c.curve, c.rheobase);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.name << ": " << FormatRoundTrip(*got);
        }
    }
}

// Between table durations it is the interpolation within a few ulp of double.
TEST(Chronaxie, IsTheLogLinearInterpolationWithinAFewUlp) {
    const std::vector<long double> d = DefaultDurations();
    const Curve c = DefaultCurve();
    const Cell got = Chronaxie(c, -2.9354095458984375L);
    ASSERT_TRUE(got);
    const long double expected = Interpolated(d[11], 6.534576416015625L, d[12], 5.092620849609375L, 2 * 2.9354095458984375L);
    EXPECT_LE(UlpsApart(static_cast<double>(*got), static_cast<double>(expected)), 2);
    // Across a bracket, from just above its longer end to just below its shorter one.
    for (long double target : {4.0001L, 4.5L, 5.25L, 6.0L, 7.9999L}) {
        const Cell g = Chronaxie({{0.1L, -8}, {d[12], -4}}, -target / 2);
        ASSERT_TRUE(g) << target;
        EXPECT_LE(UlpsApart(static_cast<double>(*g), static_cast<double>(Interpolated(0.1L, 8, d[12], 4, target))), 3)
            << target;
    }
}

TEST(LogAndExp, AgainstTheCLibraryWithinTwoUlp) {
    constexpr double kMin = std::numeric_limits<double>::min(), kMax = std::numeric_limits<double>::max();
    const double logs[] = {1,          2,          0.5,      10,       0.05,        20,          1 + 0x1p-52,
                           1 - 0x1p-53, 0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bccp-1, 0x1.7233bd3cea261p+0,
                           0.0025,     400,        kMin,     kMax,     std::numeric_limits<double>::denorm_min()};
    for (double x : logs)
        EXPECT_LE(UlpsApart(detail::Log(x), static_cast<double>(std::log(static_cast<long double>(x)))), 2) << x;
    const double exps[] = {1,    -1,    0.5,   -0.5,  1e-300, -1e-300, 0x1.62e42fefa39efp-2, -0x1.8fa5c310a3378p-3,
                           8.5,  -8.5,  700,   -700,  709.78, -708.3,  -740,                  -745.1};
    for (double x : exps)
        EXPECT_LE(UlpsApart(detail::Exp(x), static_cast<double>(std::exp(static_cast<long double>(x)))), 2) << x;
    // A sweep over durations and their ratios, 2^-30 to 2^30.
    for (int i = -3000; i <= 3000; ++i) {
        const double x = std::ldexp(1 + (i & 255) / 256.0, i / 100);
        ASSERT_LE(UlpsApart(detail::Log(x), static_cast<double>(std::log(static_cast<long double>(x)))), 2) << x;
        const double y = i / 97.0;
        ASSERT_LE(UlpsApart(detail::Exp(y), static_cast<double>(std::exp(static_cast<long double>(y)))), 2) << y;
    }
}

TEST(LogAndExp, ExactAndSpecialValues) {
    constexpr double kInf = std::numeric_limits<double>::infinity(), kNaN = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(detail::Log(1), 0);
    EXPECT_EQ(detail::Exp(0), 1);
    EXPECT_EQ(detail::Log(0), -kInf);
    EXPECT_EQ(detail::Log(kInf), kInf);
    for (double x : {-1.0, -kInf, kNaN}) EXPECT_TRUE(std::isnan(detail::Log(x))) << x;
    EXPECT_EQ(detail::Exp(710), kInf);
    EXPECT_EQ(detail::Exp(kInf), kInf);
    EXPECT_EQ(detail::Exp(-746), 0);
    EXPECT_EQ(detail::Exp(-kInf), 0);
    EXPECT_TRUE(std::isnan(detail::Exp(kNaN)));
}

}  // namespace
}  // namespace hh::experiments
