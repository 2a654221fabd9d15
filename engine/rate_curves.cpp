// The rate curves: the rates a run's steps would use, at a list of potentials.
#include "engine/rate_curves.hpp"

namespace hh {

namespace {

GateRates Gate(long double tempFactor, long double multiplier, long double a0, long double b0) {
    GateRates g;
    // The same products as a run's first state forms (a0·tempFactor·multiplier).
    g.alpha = a0 * tempFactor * multiplier;
    g.beta = b0 * tempFactor * multiplier;
    const long double s = g.alpha + g.beta;
    g.steady = s == 0 ? a0 / (a0 + b0) : g.alpha / s;
    g.tau = 1 / s;  // +Inf when s is 0: the gate does not move
    return g;
}

}  // namespace

RateCurvePoint GateRatesAt(const MembraneConstants& c, const RateSource& rates, long double v) {
    RateValues r;
    rates.Evaluate(v, r);
    const long double tempFactor = TemperatureFactor(c.temp);
    RateCurvePoint p;
    p.shown = v;
    p.v = v;
    p.n = Gate(tempFactor, c.dxdtMultiplierN, r.alphaN, r.betaN);
    p.m = Gate(tempFactor, c.dxdtMultiplierM, r.alphaM, r.betaM);
    p.h = Gate(tempFactor, c.dxdtMultiplierH, r.alphaH, r.betaH);
    return p;
}

std::vector<RateCurvePoint> RateCurves(const MembraneConstants& c, const RateSource& rates, const Convention& shown) {
    std::vector<RateCurvePoint> out;
    for (int e = kRateCurveFrom; e <= kRateCurveTo; ++e) {
        RateCurvePoint p = GateRatesAt(c, rates, StoredPotential(shown, e));
        p.shown = e;
        out.push_back(p);
    }
    return out;
}

}  // namespace hh
