#pragma once
// The gates' rates against the potential, as a run at given constants sees
// them: alpha and beta with the temperature factor and the dx/dt multiplier
// applied, the steady state alpha/(alpha+beta) and the time constant
// 1/(alpha+beta). Computed from the rate source's own values (the formulas,
// or the tables while they are in force), never from a second formula.
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"

namespace hh {

struct GateRates {
    long double alpha;   // 1/ms, scaled as the model scales it
    long double beta;    // 1/ms
    long double steady;  // alpha/(alpha+beta)
    long double tau;     // ms, 1/(alpha+beta); +Inf for a gate whose rates are multiplied by 0
};

struct RateCurvePoint {
    long double shown;  // mV, the potential as shown: V in 1952, E in the modern convention
    long double v;      // mV, the stored (1952) potential the rates are taken at
    GateRates n, m, h;
};

// The three gates at potential v (stored), with shown = v. Each rate is the
// source's value at v times the temperature factor of c.temp times the
// gate's multiplier, the products a run's start forms; a gate whose scaled
// rates sum to 0 gets the steady state of its unscaled rates, as a run's
// start does.
RateCurvePoint GateRatesAt(const MembraneConstants& c, const RateSource& rates, long double v);

// The rate curves over shown potentials from -120 to +80 mV in steps of
// 1 mV in convention `shown` (V in 1952, E in the modern one).
constexpr int kRateCurveFrom = -120, kRateCurveTo = 80;  // mV, shown
std::vector<RateCurvePoint> RateCurves(const MembraneConstants& c, const RateSource& rates, const Convention& shown);

}  // namespace hh
