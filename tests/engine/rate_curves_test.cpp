// The rate curves against closed forms, against the rate source a run uses,
// and against a clamped run's gates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/rate_curves.hpp"

namespace hh {
namespace {

MembraneConstants Defaults() {
    MembraneConstants c{};
    SetDefaultConstants(c);
    return c;
}

// The 1952 formulas written out with the library's exponential.
struct ClosedForms {
    long double an, bn, am, bm, ah, bh;
};
ClosedForms At(long double v) {
    return {0.01L * (v + 10) / (expl((v + 10) / 10) - 1), 0.125L * expl(v / 80),
            0.1L * (v + 25) / (expl((v + 25) / 10) - 1),   4 * expl(v / 18),
            0.07L * expl(v / 20),                          1 / (expl((v + 30) / 10) + 1)};
}

void ExpectRelative(long double got, long double want, long double tolerance, const char* what, long double v) {
    EXPECT_LE(fabsl(got - want), tolerance * fabsl(want)) << what << " at V = " << static_cast<double>(v) << ": got "
                                                          << static_cast<double>(got) << ", want "
                                                          << static_cast<double>(want);
}

TEST(RateCurves, AgreeWithTheClosedFormsAtTheDefaults) {
    const RateSource formulas;
    // The references are taken with the library's expl, which may be no more
    // precise than double (as where long double is binary128 in a browser).
    const long double tol = 1e-14L;
    // alpha n at 0 mV is 0.01·10/(e - 1); the others have no singular point nearby.
    ExpectRelative(GateRatesAt(Defaults(), formulas, 0).n.alpha, 0.01L * 10 / (expl(1) - 1), tol, "alpha n", 0);
    for (long double v : {-120.0L, -50.0L, -30.0L, -1.0L, 0.0L, 7.5L, 40.0L, 80.0L}) {
        const RateCurvePoint p = GateRatesAt(Defaults(), formulas, v);
        const ClosedForms f = At(v);
        ExpectRelative(p.n.alpha, f.an, tol, "alpha n", v);
        ExpectRelative(p.n.beta, f.bn, tol, "beta n", v);
        ExpectRelative(p.m.alpha, f.am, tol, "alpha m", v);
        ExpectRelative(p.m.beta, f.bm, tol, "beta m", v);
        ExpectRelative(p.h.alpha, f.ah, tol, "alpha h", v);
        ExpectRelative(p.h.beta, f.bh, tol, "beta h", v);
        ExpectRelative(p.n.steady, f.an / (f.an + f.bn), tol, "n steady", v);
        ExpectRelative(p.m.tau, 1 / (f.am + f.bm), tol, "tau m", v);
        ExpectRelative(p.h.tau, 1 / (f.ah + f.bh), tol, "tau h", v);
    }
    // The singular points give the limits the formulas tend to there.
    EXPECT_EQ(GateRatesAt(Defaults(), formulas, -10).n.alpha, 0.1L);
    EXPECT_EQ(GateRatesAt(Defaults(), formulas, -25).m.alpha, 1.0L);
}

// Every rate is the source's own value scaled as a run scales it, and the
// steady state and time constant are those rates' alpha/(alpha+beta) and
// 1/(alpha+beta), bit for bit; at 0 mV the steady states are a run's first gates.
TEST(RateCurves, AreTheRunsOwnNumbers) {
    struct Case {
        long double temp, multiplierN, multiplierM, multiplierH;
    };
    for (const Case& k : {Case{6.3L, 1, 1, 1}, Case{18.5L, 1, 1, 1}, Case{6.3L, 2, 0.5L, 3}, Case{-4, 1.5L, 1, 0.25L}}) {
        MembraneConstants c = Defaults();
        c.temp = k.temp;
        c.dxdtMultiplierN = k.multiplierN;
        c.dxdtMultiplierM = k.multiplierM;
        c.dxdtMultiplierH = k.multiplierH;
        const RateSource formulas;
        const long double phi = TemperatureFactor(k.temp);
        for (const Convention& shown : {Convention{}, Convention{SignConvention::Modern, -65}, Convention{SignConvention::Modern, -70.25L}}) {
            const std::vector<RateCurvePoint> curves = RateCurves(c, formulas, shown);
            ASSERT_EQ(curves.size(), 201u);
            for (std::size_t i = 0; i < curves.size(); ++i) {
                const RateCurvePoint& p = curves[i];
                ASSERT_EQ(p.shown, kRateCurveFrom + static_cast<long double>(i));
                ASSERT_EQ(p.v, StoredPotential(shown, p.shown));
                struct Gate {
                    const GateRates& g;
                    RateSlot alpha, beta;
                    long double multiplier;
                };
                for (const Gate& g : {Gate{p.n, kAlphaN, kBetaN, k.multiplierN}, Gate{p.m, kAlphaM, kBetaM, k.multiplierM},
                                      Gate{p.h, kAlphaH, kBetaH, k.multiplierH}}) {
                    ASSERT_EQ(g.g.alpha, formulas.Rate(g.alpha, p.v) * phi * g.multiplier) << static_cast<double>(p.v);
                    ASSERT_EQ(g.g.beta, formulas.Rate(g.beta, p.v) * phi * g.multiplier) << static_cast<double>(p.v);
                    ASSERT_EQ(g.g.steady, g.g.alpha / (g.g.alpha + g.g.beta));
                    ASSERT_EQ(g.g.tau, 1 / (g.g.alpha + g.g.beta));
                }
            }
        }
        // A multiplier changes the time constant and leaves the steady state.
        const RateCurvePoint scaled = GateRatesAt(c, formulas, -20), plain = GateRatesAt(Defaults(), formulas, -20);
        EXPECT_NEAR(scaled.h.tau * phi * k.multiplierH, plain.h.tau, 1e-15L * plain.h.tau);
        EXPECT_NEAR(scaled.n.steady, plain.n.steady, 1e-17L);

        MembraneModel model;
        model.Initialise(0, c, 0, 0, formulas);
        const RateCurvePoint rest = GateRatesAt(c, formulas, 0);
        EXPECT_EQ(rest.n.steady, model.nTable.value);
        EXPECT_EQ(rest.m.steady, model.mTable.value);
        EXPECT_EQ(rest.h.steady, model.hTable.value);
    }
}

// A source with other references or with rate tables gives its own rates.
TEST(RateCurves, FollowTheRateSourceInForce) {
    RateSource halved;
    halved.SetReferences({[](long double v) { return AlphaN(v) / 2; }, AlphaM, AlphaH, BetaN, BetaM,
                          [](long double v) { return BetaH(v) / 2; }});
    const RateCurvePoint p = GateRatesAt(Defaults(), halved, -30), f = GateRatesAt(Defaults(), RateSource{}, -30);
    EXPECT_EQ(p.n.alpha, f.n.alpha / 2);
    EXPECT_EQ(p.h.beta, f.h.beta / 2);
    EXPECT_EQ(p.m.alpha, f.m.alpha);
}

// A gate whose rates are multiplied by 0 does not move: no time constant,
// and the steady state a run starts it at.
TEST(RateCurves, AGateMultipliedByZeroKeepsItsRestingValue) {
    MembraneConstants c = Defaults();
    c.dxdtMultiplierM = 0;
    const RateSource formulas;
    MembraneModel model;
    model.Initialise(0, c, 0, 0, formulas);
    const RateCurvePoint rest = GateRatesAt(c, formulas, 0);
    EXPECT_EQ(rest.m.tau, std::numeric_limits<long double>::infinity());
    EXPECT_EQ(rest.m.steady, model.mTable.value);
    EXPECT_EQ(rest.m.alpha, 0.0L);
}

// Under a clamp each gate of a run relaxes exponentially to the curves'
// steady state at the clamp potential with the curves' time constant, at a
// raised temperature and multiplier too.
TEST(RateCurves, DescribeAClampedRunsGates) {
    MembraneConstants c = Defaults();
    c.temp = 11.3L;
    c.dxdtMultiplierH = 2;
    const RateSource formulas;
    for (long double vc : {-60.0L, -20.0L, 30.0L}) {
        MembraneModel model;
        model.Initialise(0, c, 0, 0, formulas);
        const long double x0[] = {model.nTable.value, model.mTable.value, model.hTable.value};
        const RateCurvePoint p = GateRatesAt(c, formulas, vc);
        const GateRates* gates[] = {&p.n, &p.m, &p.h};
        const DifferenceTable* tables[] = {&model.nTable, &model.mTable, &model.hTable};
        model.StartClamp(vc);
        while (model.time < 12) {
            model.Step(formulas);
            if (model.time < 2) continue;  // the corrector's start-up error after the jump has died away
            for (int g = 0; g < 3; ++g) {
                const long double x = gates[g]->steady + (x0[g] - gates[g]->steady) * expl(-model.time / gates[g]->tau);
                ASSERT_NEAR(tables[g]->value, x, 1e-3L) << "gate " << "nmh"[g] << " at " << static_cast<double>(vc)
                                                        << " mV, t " << static_cast<double>(model.time);
            }
        }
    }
}

}  // namespace
}  // namespace hh
