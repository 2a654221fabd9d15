// The engine's exponential and logarithm against correctly rounded values
// (MPFR, tests/engine/fixtures/exp_reference.inc), at their edges and on
// dense grids.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>

#include "engine/exp.hpp"

namespace hh {
namespace {

constexpr long double kInf = std::numeric_limits<long double>::infinity();
enum Function { kExp, kLog };
struct Reference {
    Function function;
    long double x, x87, binary128;
};
// The binary128 column only where long double is binary128: some of its
// values lie below the x87 format's range.
#if LDBL_MANT_DIG == 113
#define B128(x) x
#else
#define B128(x) 0.0L
#endif
const Reference kReferences[] = {
#include "tests/engine/fixtures/exp_reference.inc"
};
#undef B128

// How many representable values lie between a and b (0: the same value).
long Steps(long double a, long double b) {
    long n = 0;
    for (long double v = std::fmin(a, b), hi = std::fmax(a, b); v < hi && n < 100; ++n) v = nextafterl(v, hi);
    return n;
}

TEST(Exp, WithinOneUlpOfTheCorrectlyRoundedValues) {
    long exact[2] = {0, 0}, count[2] = {0, 0};
    for (const Reference& r : kReferences) {
        const long double expected = LDBL_MANT_DIG == 64 ? r.x87 : r.binary128;
        const long double got = r.function == kExp ? Exp(r.x) : Log(r.x);
        const char* name = r.function == kExp ? "exp" : "log";
        if (std::isinf(expected) || expected == 0) {
            EXPECT_EQ(got, expected) << name << "(" << r.x << ")";
        } else {
            EXPECT_LE(Steps(got, expected), 1) << name << "(" << r.x << ") = " << got << ", expected " << expected;
        }
        exact[r.function] += got == expected;
        ++count[r.function];
    }
    // Nearly all are correctly rounded: an error of a whole ulp would show here.
    EXPECT_GT(exact[kExp], count[kExp] * 99 / 100);
    EXPECT_GT(exact[kLog], count[kLog] * 9 / 10);
}

TEST(Exp, SpecialValuesAndExactResults) {
    EXPECT_EQ(Exp(0), 1.0L);
    EXPECT_EQ(Exp(-0.0L), 1.0L);
    EXPECT_EQ(Exp(kInf), kInf);
    EXPECT_EQ(Exp(-kInf), 0.0L);
    EXPECT_TRUE(std::isnan(Exp(std::numeric_limits<long double>::quiet_NaN())));
    EXPECT_EQ(Exp(12000), kInf);
    EXPECT_EQ(Exp(-12000), 0.0L);
    // The smallest results are subnormal, not flushed to zero.
    const long double tiny = Exp(-11390);
    EXPECT_GT(tiny, 0.0L);
    EXPECT_LT(tiny, LDBL_MIN);

    EXPECT_EQ(Log(1), 0.0L);
    EXPECT_EQ(Log(0), -kInf);
    EXPECT_EQ(Log(kInf), kInf);
    EXPECT_TRUE(std::isnan(Log(-1)));
    EXPECT_TRUE(std::isnan(Log(std::numeric_limits<long double>::quiet_NaN())));
    EXPECT_LT(Steps(Log(std::numeric_limits<long double>::denorm_min()),
                    -(LDBL_MANT_DIG + 16381) * 0.693147180559945309417232121458176568L),
              3);
    EXPECT_LT(Steps(Log(std::numeric_limits<long double>::max()), 11356.5234062941439494919310779707648912L), 3);
}

TEST(Exp, MonotoneOnDenseGrids) {
    // Across the rate functions' range...
    long double previous = Exp(-30);
    for (int i = 1; i <= 600000; ++i) {
        const long double x = -30 + i * 1e-4L;
        const long double y = Exp(x);
        ASSERT_GE(y, previous) << "at x = " << x;
        previous = y;
    }
    // ...and value by value across the points where the reduction switches
    // from one table entry to the next, and around 0.
    const long double ln2By64 = 0.0108304246962491454410225331477527586L;
    for (long double centre : {0.0L, 0.5L * ln2By64, 1.5L * ln2By64, -0.5L * ln2By64, 10.5L * ln2By64,
                               (-921 + 0.5L) * ln2By64, (64 * 7 + 0.5L) * ln2By64}) {
        long double x = centre;
        for (int i = 0; i < 2000; ++i) x = nextafterl(x, -kInf);
        previous = Exp(x);
        for (int i = 0; i < 4000; ++i) {
            x = nextafterl(x, kInf);
            const long double y = Exp(x);
            ASSERT_GE(y, previous) << "at x = " << x;
            previous = y;
        }
    }
    previous = Log(1e-6L);
    for (int i = 1; i <= 200000; ++i) {
        const long double x = 1e-6L + i * 5e-6L;
        const long double y = Log(x);
        ASSERT_GE(y, previous) << "at x = " << x;
        previous = y;
    }
}

// Under a preloaded library whose expl and logl round differently (as
// another processor's x87 instructions do), the result hashes still hold:
// ctest runs the ResultsHash tests and this one with that library.
TEST(OtherProcessors, TheLibrarysExponentialIsPerturbedHere) {
    if (!std::getenv("HH_PERTURBED_LIBM")) GTEST_SKIP() << "only under the perturbed library (engine_under_perturbed_libm)";
    auto* nudges = static_cast<std::atomic<long>*>(dlsym(RTLD_DEFAULT, "hh_perturbed_libm_nudges"));
    ASSERT_NE(nudges, nullptr) << "the perturbed library is not preloaded";
    const long before = nudges->load();
    volatile long double sum = 0;
    for (int i = 0; i < 1000; ++i) {
        volatile long double x = -25 + i * 0.05L;
        sum = sum + expl(x) + logl(x + 26);
    }
    EXPECT_GT(nudges->load(), before + 20);
}

}  // namespace
}  // namespace hh
