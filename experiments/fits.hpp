#pragma once
// Least-squares fits of the two-pulse clamps' curves: a Boltzmann curve
// through steady-state inactivation and a single exponential through
// recovery. Standard C++ only.
#include <optional>
#include <utility>
#include <vector>

namespace hh::experiments {

// y = 1 / (1 + exp((half - x) / slope)): rising with x for a positive
// slope, falling for a negative one; half is where it is 0.5.
struct BoltzmannFit {
    long double half;
    long double slope;
    long double rms;  // root mean square of the residuals
};
// The least-squares Boltzmann curve through the points (Levenberg-Marquardt
// from the half-way crossing of the data). None with fewer than three
// finite points, or when the data have no crossing of 0.5 to start from.
std::optional<BoltzmannFit> FitBoltzmann(const std::vector<std::pair<long double, long double>>& points);

// y = a - b·exp(-x / tau).
struct ExponentialFit {
    long double a, b, tau;
    long double rms;
};
// The least-squares curve: for each tau, a and b are linear (a straight-line
// fit of y against exp(-x / tau)); tau is found by a golden-section search on
// log tau around the best of a coarse scan. None with fewer than three finite
// points or all x equal.
std::optional<ExponentialFit> FitExponentialRecovery(const std::vector<std::pair<long double, long double>>& points);

}  // namespace hh::experiments
