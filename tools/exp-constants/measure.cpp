// Measures the engine's exponential and logarithm against MPFR: the largest
// error in ulps and the share of correctly rounded results, over random
// arguments in the rate functions' range, the whole range of the exponential
// and the gate variables' range of the logarithm; and the same for the
// library's expl and logl, for comparison. (tools/make-exp-constants.sh --measure)
#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>

#include "engine/exp.hpp"

namespace {

struct Tally {
    double maxUlps = 0;
    long correct = 0, count = 0;
};

// |y - f(x)| in ulps of the format at the true value, and whether y is f(x) rounded.
void Measure(Tally& t, long double x, long double y, bool log) {
    mpfr_t exact, got, rounded;
    mpfr_inits2(256, exact, got, static_cast<mpfr_ptr>(nullptr));
    mpfr_init2(rounded, LDBL_MANT_DIG);
    mpfr_set_ld(got, x, MPFR_RNDN);
    if (log) mpfr_log(exact, got, MPFR_RNDN); else mpfr_exp(exact, got, MPFR_RNDN);
    mpfr_set(rounded, exact, MPFR_RNDN);
    const long double r = mpfr_get_ld(rounded, MPFR_RNDN);
    mpfr_set_ld(got, y, MPFR_RNDN);
    mpfr_sub(got, got, exact, MPFR_RNDN);
    // One ulp at the exact value's binade.
    const long double ulp = std::ldexp(1.0L, static_cast<int>(mpfr_get_exp(exact)) - LDBL_MANT_DIG);
    const double ulps = std::fabs(mpfr_get_d(got, MPFR_RNDN) / static_cast<double>(ulp));
    if (ulps > t.maxUlps) t.maxUlps = ulps;
    t.correct += (y == r);
    ++t.count;
    mpfr_clears(exact, got, rounded, static_cast<mpfr_ptr>(nullptr));
}

void Report(const char* what, const Tally& ours, const Tally& library) {
    std::printf("%-34s ours: max %.4f ulp, %.3f %% correctly rounded | library: max %.4f ulp, %.3f %%\n", what,
                ours.maxUlps, 100.0 * ours.correct / ours.count, library.maxUlps,
                100.0 * library.correct / library.count);
}

}  // namespace

int main() {
    std::mt19937_64 random(7);
    const int n = 1000000;
    struct Range {
        const char* name;
        double lo, hi;
    };
    for (Range range : {Range{"exp on [-25, 25]", -25, 25}, Range{"exp on [-11355, 11356]", -11355, 11356}}) {
        std::uniform_real_distribution<double> d(range.lo, range.hi), fine(-1, 1);
        Tally ours, library;
        for (int i = 0; i < n; ++i) {
            const long double x = static_cast<long double>(d(random)) + fine(random) * 0x1p-42L * std::fabs(range.hi);
            Measure(ours, x, hh::Exp(x), false);
            Measure(library, x, expl(x), false);
        }
        Report(range.name, ours, library);
    }
    {
        std::uniform_real_distribution<double> d(0, 1), fine(-1, 1);
        Tally ours, library;
        for (int i = 0; i < n; ++i) {
            const long double x = static_cast<long double>(d(random)) + 0x1p-60L + fine(random) * 0x1p-62L;
            Measure(ours, x, hh::Log(x), true);
            Measure(library, x, logl(x), true);
        }
        Report("log on (0, 1]", ours, library);
    }
    return 0;
}
