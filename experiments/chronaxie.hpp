#pragma once
// The chronaxie of a strength-duration curve, computed so that the x87
// (desktop) and the binary128 (browser) long double give the same bits: in
// double, with a logarithm and an exponential made only of IEEE basic
// operations (correctly rounded on every target), not the C library's.
#include <utility>
#include <vector>

#include "experiments/experiments.hpp"

namespace hh::experiments {

// The duration at which the threshold is twice the rheobase, linear in
// (log duration, threshold) between the two durations that bracket it.
// curve: (duration, signed threshold, none where none was found up to the
// limit), in any order. None without a rheobase, with a zero one, or when no
// two durations bracket the target. The shorter one of a pair whose
// threshold is missing is the answer (a missing threshold lies above any).
// An end of the bracket that is at the target exactly, and a bracket whose
// thresholds are equal (the longer duration), give a table duration
// unchanged.
Cell Chronaxie(std::vector<std::pair<long double, Cell>> curve, const Cell& rheobase);

namespace detail {

// The natural logarithm, within a few ulp: -inf at 0, NaN below 0 and for
// NaN, +inf at +inf.
double Log(double x);
// e^x within a few ulp: 0 below about -745, +inf above about 709.78.
double Exp(double x);

}  // namespace detail
}  // namespace hh::experiments
