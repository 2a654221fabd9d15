// The membrane integrator against the resting state, closed forms and its step-size rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"

namespace hh {
namespace {

class ModelTest : public ::testing::Test {
protected:
    MembraneConstants Defaults() {
        MembraneConstants c{};
        SetDefaultConstants(c);
        return c;
    }

    MembraneModel Model;
    const RateSource formulas{};
};

TEST_F(ModelTest, StartUpRecordsHoldTheDefaults) {
    Simulation sim;
    // Copies, each taken under its lock: nobody holds both.
    const StepState stateCopy = *sim.step.Read();
    const StepState* state = &stateCopy;
    const ParameterSet& Parameters = state->Parameters;
    const TraceStore Traces = *sim.traces.Read();
    const MembraneConstants& c = Parameters.constants;
    const long double expected[] = {12, -115, -10.6L, 36, 120, 0.3L, 2, 3.5L, 6.3L, 1, 1, 1};
    const long double got[] = {c.vK, c.vNa, c.vL, c.gK,  c.gNa, c.gL, c.cm, c.k,
                               c.temp, c.dxdtMultiplierN, c.dxdtMultiplierM, c.dxdtMultiplierH};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(got[i], expected[i]) << "field " << i;
    EXPECT_EQ(c.powerN, 4);
    EXPECT_EQ(c.powerM, 3);
    EXPECT_EQ(c.powerH, 1);
    EXPECT_EQ(Parameters.maxTime, 10.0L);
    EXPECT_EQ(Parameters.initialVoltage, 0.0L);
    EXPECT_TRUE(Parameters.considerMultitask);
    EXPECT_TRUE(Parameters.portAnimation);
    EXPECT_FALSE(Parameters.loadAlphaBetaTables);
    EXPECT_EQ(Parameters.settingsFileName, "ZELB.hxl");
    EXPECT_EQ(Parameters.recordSize, sizeof(ParameterSet));
    // Record 0 is the start-up state with its coordinates at 0; the store is empty.
    const SampleRecord& r0 = Traces.samples[0];
    EXPECT_EQ(Traces.sampleCount, 0);
    EXPECT_EQ(r0.t, 0.0f);
    EXPECT_EQ(r0.V, 0.0f);
    EXPECT_NEAR(r0.n, 0.3177, 1e-4);
    EXPECT_EQ(r0.x, 0);
    EXPECT_EQ(r0.yN, 0);
    // No stimulus of any kind, the formulas in force.
    EXPECT_EQ(state->Rates.UsesTables(), false);
    EXPECT_TRUE(state->Stimuli.Empty());
    EXPECT_EQ(state->Stimuli, Stimulation{});
}

TEST_F(ModelTest, RestsAtTheDefaults) {
    Model.Initialise(0, Defaults(), 0, 0, formulas);
    EXPECT_NEAR(Model.IonicCurrent(0), 0.0003L, 0.0002L);  // close to, but not exactly, zero
    EXPECT_NE(Model.IonicCurrent(0), 0.0L);
    long double drift = 0;
    for (int i = 0; i < 1000; ++i) {
        Model.Step(formulas);
        EXPECT_EQ(Model.timeStep, RoundToX87(0.01L)) << "step " << i;
        drift = std::max(drift, fabsl(Model.vTable.value));
    }
    EXPECT_NEAR(Model.time, 10.0L, 1e-12L);
    EXPECT_LT(drift, 0.001L);
    EXPECT_NEAR(Model.nTable.value, 0.3177L, 1e-4L);
    EXPECT_NEAR(Model.mTable.value, 0.0529L, 1e-4L);
    EXPECT_NEAR(Model.hTable.value, 0.5961L, 1e-4L);
}

// The model time is the x87 sum of its steps in every long double format:
// 100000 steps of 0.01 ms at rest end 6e-13 ms past 1000 ms, as the x87
// additions round, where exact sums would end elsewhere.
TEST_F(ModelTest, TimeIsTheX87SumOfTheSteps) {
    Model.Initialise(0, Defaults(), 0, 0, formulas);
    for (int i = 0; i < 100000; ++i) Model.Step(formulas);
    EXPECT_EQ(Model.time, 0xf.a00000000002a92p+6L) << static_cast<double>(Model.time - 1000);
}

TEST_F(ModelTest, FirstStepSizeFollowsTheInitialVoltage) {
    struct Case {
        long double v;
        long double step;
    };
    // The step lengths are the x87 values of 0.01, 0.005 and 0.001 in every format.
    const long double l = RoundToX87(0.01L), m = RoundToX87(0.005L), s = RoundToX87(0.001L);
    const Case cases[] = {{0, l}, {19.9L, l}, {-19.9L, l}, {20, m}, {-20, m}, {100, m}, {101, s}, {-101, s}};
    for (const Case& c : cases) {
        Model.Initialise(0, Defaults(), c.v, 0, formulas);
        EXPECT_EQ(Model.timeStep, c.step) << "V0 = " << static_cast<double>(c.v);
        EXPECT_EQ(Model.vTable.value, c.v);
        EXPECT_EQ(Model.vTable.secondDifference, 0.0L);
    }
}

// Under a clamp each gate relaxes exponentially to its steady state at the clamp voltage.
TEST_F(ModelTest, ClampHoldsVExactlyWhileTheGatesRelax) {
    const long double vc = -50;
    Model.Initialise(0, Defaults(), 0, 0, formulas);
    const long double n0 = Model.nTable.value, m0 = Model.mTable.value, h0 = Model.hTable.value;
    Model.StartClamp(vc);
    struct Gate {
        const char* name;
        long double alpha, beta, x0;
        const DifferenceTable* table;
    };
    const Gate gates[] = {{"n", AlphaN(vc), BetaN(vc), n0, &Model.nTable},
                          {"m", AlphaM(vc), BetaM(vc), m0, &Model.mTable},
                          {"h", AlphaH(vc), BetaH(vc), h0, &Model.hTable}};
    while (Model.time < 8) {
        Model.Step(formulas);
        ASSERT_EQ(Model.vTable.value, vc);
        for (const Gate& g : gates) {
            long double s = g.alpha + g.beta;
            long double expected = g.alpha / s + (g.x0 - g.alpha / s) * expl(-s * Model.time);
            // The sudden jump of the potential costs the corrector a start-up error
            // that dies away with the gate's own time constant.
            long double tolerance = Model.time < 2 ? 2e-2L : 1e-3L;
            EXPECT_NEAR(g.table->value, expected, tolerance) << g.name << " at t = " << static_cast<double>(Model.time);
        }
    }
    // The sample's ionic current is the clamp current at the held potential.
    SampleRecord r{};
    Model.ReadSample(r);
    EXPECT_EQ(r.V, -50.0f);
    EXPECT_FLOAT_EQ(r.Ii, static_cast<float>(Model.IonicCurrent(vc)));
    Model.EndClamp();
    Model.Step(formulas);
    EXPECT_NE(Model.vTable.value, vc);
}

// Without sodium and potassium conductance V decays to vL with tau = Cm/gL.
TEST_F(ModelTest, PassiveMembraneDecaysWithTauCmOverGL) {
    MembraneConstants c = Defaults();
    c.gNa = 0;
    c.gK = 0;
    const long double v0 = -15;
    Model.Initialise(0, c, v0, 0, formulas);
    const long double tau = c.cm / c.gL;
    while (Model.time < 20) {
        Model.Step(formulas);
        long double expected = c.vL + (v0 - c.vL) * expl(-Model.time / tau);
        EXPECT_NEAR(Model.vTable.value, expected, 2e-5L * fabsl(v0 - c.vL))
            << "t = " << static_cast<double>(Model.time);
    }
}

// A true current stimulus with only the leak: Cm·dV/dt = I - gL·(V - vL),
// so V relaxes from 0 towards vL + I/gL with tau = Cm/gL (by the
// established rule it would head for vL + I/gL², current over conductance).
TEST_F(ModelTest, TrueCurrentRelaxesTowardsVLPlusIOverGL) {
    MembraneConstants c = Defaults();
    c.gNa = 0;
    c.gK = 0;
    const long double tau = c.cm / c.gL;
    for (long double current : {-1.0L, -0.25L, 0.5L}) {
        SCOPED_TRACE(static_cast<double>(current));
        Model.Initialise(0, c, 0, 0, formulas);
        Model.trueCurrent = true;
        const long double target = c.vL + current / c.gL;
        while (Model.time < 40) {
            Model.SetStimulusCurrent(current);  // a pulse sets it before every step
            Model.Step(formulas);
            const long double expected = target * (1 - expl(-Model.time / tau));
            ASSERT_NEAR(Model.vTable.value, expected, 2e-4L * fabsl(target)) << "t = " << static_cast<double>(Model.time);
        }
        EXPECT_NEAR(Model.vTable.value, target, 0.01L * fabsl(target));
    }
}

TEST_F(ModelTest, StimulusCurrentLastsOneStep) {
    Model.Initialise(0, Defaults(), 0, 0, formulas);
    Model.SetStimulusCurrent(-30);
    Model.Step(formulas);
    EXPECT_EQ(Model.stimulusCurrent, 0.0L);
    EXPECT_LT(Model.vTable.value, -0.01L);  // depolarised by the current
}

TEST_F(ModelTest, SetConstantsKeepsTheTemperatureFactorOfInitialise) {
    MembraneConstants c = Defaults();
    c.temp = 16.3L;
    Model.Initialise(0, c, 0, 0, formulas);
    const long double factor = Model.constants.tempFactor;
    EXPECT_NEAR(factor, 3.0L, 1e-15L);
    c.temp = 26.3L;
    c.gNa = 60;
    c.tempFactor = 123;
    Model.SetConstants(c);
    EXPECT_EQ(Model.constants.tempFactor, factor);
    EXPECT_EQ(Model.constants.temp, 26.3L);
    EXPECT_EQ(Model.MaxConductances(), std::make_pair(36.0L, 60.0L));
}

TEST_F(ModelTest, DoubledRateMultiplierKeepsTheRestingValueAndHalvesTheTimeScale) {
    // m under a clamp at -50 mV: its distance from the steady state after time t.
    auto distanceAfter = [&](long double multiplier, long double t) {
        MembraneConstants c = Defaults();
        c.dxdtMultiplierM = multiplier;
        Model.Initialise(0, c, 0, 0, formulas);
        Model.StartClamp(-50);
        while (Model.time < t - 1e-9L) Model.Step(formulas);
        long double a = AlphaM(-50), b = BetaM(-50);
        return Model.mTable.value - a / (a + b);
    };
    MembraneConstants c = Defaults();
    Model.Initialise(0, c, 0, 0, formulas);
    const long double rest = Model.mTable.value;
    c.dxdtMultiplierM = 2;
    Model.Initialise(0, c, 0, 0, formulas);
    EXPECT_NEAR(Model.mTable.value, rest, 1e-18L);
    long double slow = distanceAfter(1, 0.3L), fast = distanceAfter(2, 0.15L);
    EXPECT_NEAR(fast / slow, 1.0L, 0.02L);
    EXPECT_GT(fabsl(distanceAfter(1, 0.15L)) / fabsl(slow), 1.5L);  // the comparison is not trivial
}

}  // namespace
}  // namespace hh
