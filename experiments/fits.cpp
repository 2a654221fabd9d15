// The fits of the two-pulse clamps.
#include "experiments/fits.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

namespace hh::experiments {

namespace {

// Fits two curves to measured (x, y) points by least squares, after Finite drops the points with
// an infinite or NaN coordinate. The Boltzmann fit reads a starting half and slope off the sorted
// data and improves both together by damped steps, each accepted only if BoltzmannSquares falls.
// The exponential fit searches over log tau alone, since LinearPart solves a and b directly for a
// given tau. Both return nullopt when too few points remain or the data give nothing to start
// from.
std::vector<std::pair<long double, long double>> Finite(const std::vector<std::pair<long double, long double>>& points) {
    std::vector<std::pair<long double, long double>> out;
    for (const auto& p : points)
        if (std::isfinite(p.first) && std::isfinite(p.second)) out.push_back(p);
    return out;
}

// At x = half the exponent is 0 and the result 1/2. If exp overflows to infinity the quotient is
// 0, so far points need no special case; slope must not be 0.
long double Boltzmann(long double x, long double half, long double slope) {
    return 1 / (1 + std::exp((half - x) / slope));
}

long double BoltzmannSquares(const std::vector<std::pair<long double, long double>>& p, long double half,
                             long double slope) {
    long double sum = 0;
    for (const auto& [x, y] : p) {
        const long double r = y - Boltzmann(x, half, slope);
        sum += r * r;
    }
    return sum;
}

}  // namespace

std::optional<BoltzmannFit> FitBoltzmann(const std::vector<std::pair<long double, long double>>& points) {
    std::vector<std::pair<long double, long double>> p = Finite(points);
    if (p.size() < 3) return std::nullopt;
    // crossing compares neighbours, and front and back are taken as the ends of the x range, so
    // the points must be in x order.
    std::stable_sort(p.begin(), p.end());
    // Start: where the data cross 0.5, and a slope from the spread of x
    // between the crossings of 0.25 and 0.75 (4·slope·ln 3 / 2 apart).
    std::optional<long double> half;
    // Interpolates in the first neighbouring pair that straddles level: (-10, 0.8) and (0, 0.4)
    // cross 0.5 at -10 + 10·0.75 = -2.5. Two equal y on the level are passed over, as they would
    // divide by zero.
    auto crossing = [&](long double level) -> std::optional<long double> {
        for (std::size_t i = 1; i < p.size(); ++i) {
            const auto& [x0, y0] = p[i - 1];
            const auto& [x1, y1] = p[i];
            if ((y0 - level) * (y1 - level) <= 0 && y0 != y1) return x0 + (x1 - x0) * (level - y0) / (y1 - y0);
        }
        return std::nullopt;
    };
    half = crossing(0.5L);
    if (!half) return std::nullopt;
    const bool rising = p.back().second > p.front().second;
    long double slope = (p.back().first - p.front().first) / 10;
    const auto q1 = crossing(0.25L), q3 = crossing(0.75L);
    if (q1 && q3 && *q1 != *q3) slope = std::fabs(*q3 - *q1) / (2 * std::log(3.0L));
    // Equal x values give a zero spread, and Boltzmann divides by slope.
    if (!(slope > 0)) slope = 1;
    if (!rising) slope = -slope;

    long double h = *half, k = slope;
    long double sum = BoltzmannSquares(p, h, k);
    long double lambda = 1e-3L;
    for (int iteration = 0; iteration < 200; ++iteration) {
        // The normal equations of the residuals' Jacobian in (half, slope).
        long double jtj[2][2] = {{0, 0}, {0, 0}}, jtr[2] = {0, 0};
        for (const auto& [x, y] : p) {
            const long double f = Boltzmann(x, h, k);
            const long double d = f * (1 - f);  // df/du of f = 1/(1+e^-u), u = (x - h)/k
            const long double dh = -d / k;
            const long double dk = -d * (x - h) / (k * k);
            const long double r = y - f;
            jtj[0][0] += dh * dh;
            jtj[0][1] += dh * dk;
            jtj[1][1] += dk * dk;
            jtr[0] += dh * r;
            jtr[1] += dk * r;
        }
        bool improved = false;
        // Raises lambda tenfold until a step lowers the sum; if none does before 1e12, improved
        // stays false and the outer loop ends.
        while (lambda < 1e12L) {
            // A large lambda makes the diagonal dominate and the step short, a small one
            // approaches the plain Gauss-Newton step.
            const long double a = jtj[0][0] * (1 + lambda), b = jtj[0][1], c = jtj[1][1] * (1 + lambda);
            const long double det = a * c - b * b;
            if (!(std::fabs(det) > 0)) {
                lambda *= 10;
                continue;
            }
            const long double stepH = (c * jtr[0] - b * jtr[1]) / det;
            const long double stepK = (a * jtr[1] - b * jtr[0]) / det;
            const long double nh = h + stepH, nk = k + stepK;
            // A step that takes k to zero or across it counts as infinitely bad, so the curve
            // keeps the direction read from the data.
            const long double ns = (nk != 0 && (nk > 0) == (k > 0)) ? BoltzmannSquares(p, nh, nk) : INFINITY;
            if (ns < sum) {
                const bool done = std::fabs(stepH) <= 1e-12L * (1 + std::fabs(h)) && std::fabs(stepK) <= 1e-12L * std::fabs(k);
                h = nh;
                k = nk;
                sum = ns;
                lambda = std::max(lambda / 10, 1e-12L);
                improved = !done;
                break;
            }
            lambda *= 10;
        }
        if (!improved) break;
    }
    return BoltzmannFit{h, k, std::sqrt(sum / p.size())};
}

namespace {

// a and b of the straight line y = a - b·e for e = exp(-x / tau), and the sum of squares.
struct Linear {
    long double a, b, squares;
};

Linear LinearPart(const std::vector<std::pair<long double, long double>>& p, long double tau) {
    long double se = 0, see = 0, sy = 0, sey = 0;
    const long double n = static_cast<long double>(p.size());
    for (const auto& [x, y] : p) {
        const long double e = std::exp(-x / tau);
        se += e;
        see += e * e;
        sy += y;
        sey += e * y;
    }
    // Zero when e is the same at each point, as when tau is so small that they all underflow to 0;
    // the flat line at the mean of y then stands.
    const long double det = n * see - se * se;
    Linear l{sy / n, 0, 0};
    if (std::fabs(det) > 0) {
        const long double slope = (n * sey - se * sy) / det;  // y = a + slope·e
        l.b = -slope;
        l.a = (sy - slope * se) / n;
    }
    for (const auto& [x, y] : p) {
        const long double r = y - (l.a - l.b * std::exp(-x / tau));
        l.squares += r * r;
    }
    return l;
}

}  // namespace

std::optional<ExponentialFit> FitExponentialRecovery(const std::vector<std::pair<long double, long double>>& points) {
    const std::vector<std::pair<long double, long double>> p = Finite(points);
    if (p.size() < 3) return std::nullopt;
    long double lo = p[0].first, hi = p[0].first, step = INFINITY;
    for (const auto& q : p) {
        lo = std::min(lo, q.first);
        hi = std::max(hi, q.first);
    }
    if (!(hi > lo)) return std::nullopt;
    // Order does not matter and equal x are skipped; hi > lo ensures that at least one gap is
    // found, so step becomes finite.
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < p.size(); ++j)
            if (p[j].first > p[i].first) step = std::min(step, p[j].first - p[i].first);
    // Time constants from a tenth of the finest spacing to ten times the span,
    // scanned at 200 points on a log scale; the best bracketed and refined.
    const long double from = std::log(step / 10), to = std::log(10 * (hi - lo));
    constexpr int kScan = 200;
    int best = 0;
    long double bestSquares = INFINITY;
    for (int i = 0; i <= kScan; ++i) {
        const long double s = LinearPart(p, std::exp(from + (to - from) * i / kScan)).squares;
        if (s < bestSquares) {
            bestSquares = s;
            best = i;
        }
    }
    long double a = from + (to - from) * std::max(best - 1, 0) / kScan;
    long double b = from + (to - from) * std::min(best + 1, kScan) / kScan;
    // With g·g = 1 - g, one inner point serves again after each cut, so a round costs one
    // LinearPart: from [0, 1] with c = 0.382 and d = 0.618, dropping the right end leaves d =
    // 0.382 and needs only c = 0.236.
    const long double g = (std::sqrt(5.0L) - 1) / 2;
    long double c = b - g * (b - a), d = a + g * (b - a);
    long double fc = LinearPart(p, std::exp(c)).squares, fd = LinearPart(p, std::exp(d)).squares;
    for (int i = 0; i < 200 && b - a > 1e-15L; ++i) {
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = LinearPart(p, std::exp(c)).squares;
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = LinearPart(p, std::exp(d)).squares;
        }
    }
    const long double tau = std::exp((a + b) / 2);
    const Linear l = LinearPart(p, tau);
    return ExponentialFit{l.a, l.b, tau, std::sqrt(l.squares / p.size())};
}

}  // namespace hh::experiments
