// Extreme but valid membranes: every run ends by itself, keeps to the store,
// and a potential that stops being finite or runs away ends it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/guarded.hpp"

namespace hh {
namespace {

struct TextCounter : RunObserver {
    int texts = 0;
    int ended = 0;
    void VoltageStepApplied(const VoltageStepEvent&) override { ++texts; }
    void CurrentPulseStep(const CurrentPulseEvent&) override { ++texts; }
    void CorrectorError(const CorrectorErrorEvent&) override { ++texts; }
    void RunEnded(const RunStatistics&) override { ++ended; }
};

enum class Outcome {
    Any,            // only the general rules are checked
    WholeRun,       // the run reaches maxTime with finite values
    EndsEarly,      // the potential leaves the finite range before maxTime
};

struct ExtremeCase {
    const char* name;
    std::function<void(ParameterSet&)> set;
    Outcome outcome;
};

void PrintTo(const ExtremeCase& c, std::ostream* os) { *os << c.name; }

bool Finite(const SampleRecord& r) {
    for (float v : {r.t, r.dt, r.V, r.n, r.m, r.h, r.gKActual, r.gNaActual, r.Ii})
        if (!std::isfinite(v)) return false;
    return true;
}

class ExtremeRun : public ::testing::TestWithParam<ExtremeCase> {
protected:
    void SetUp() override {
        auto s = sim.step.Lock();
        s->Parameters.considerMultitask = false;
        s->Parameters.initialVoltage = -15;  // an action potential at the defaults
    }

    Simulation sim;
};

TEST_P(ExtremeRun, EndsCleanlyWithinTheStore) {
    const ExtremeCase& c = GetParam();
    c.set(sim.step.Lock()->Parameters);
    const SampleRecord startUp = sim.traces.Read()->samples[0];

    TextCounter observer;
    sim.Run(observer);

    EXPECT_EQ(observer.ended, 1);
    EXPECT_FALSE(sim.IsCalcActive());
    // Copies, each taken under its lock: nobody holds both.
    const StepState state = *sim.step.Read();
    const TraceStore Traces = *sim.traces.Read();
    const ParameterSet& Parameters = state.Parameters;
    const MembraneModel& Model = state.Model;
    const RunStatistics& LastRun = sim.LastRun();
    const int count = Traces.sampleCount;
    ASSERT_LE(count, kStorePoints - 1);
    EXPECT_EQ(std::memcmp(&Traces.samples[0], &startUp, sizeof startUp), 0);

    // The loop stops at maxTime or at the first potential outside (-200, 200),
    // a non-finite one included: so every sample but the last one was taken
    // while the potential was still in range.
    const float endV = static_cast<float>(Model.vTable.value);
    const bool reachedEnd = Model.time >= Parameters.maxTime;
    const bool ranAway = !(endV < 200 && endV > -200);
    EXPECT_TRUE(reachedEnd || ranAway) << "t " << static_cast<double>(Model.time) << ", V " << endV;
    for (int i = 1; i < count; ++i) {
        const SampleRecord& r = Traces.samples[static_cast<std::size_t>(i)];
        ASSERT_TRUE(r.V < 200 && r.V > -200) << "sample " << i << " of " << count << ": V " << r.V;
        if (i > 1) {
            ASSERT_GE(r.t, Traces.samples[static_cast<std::size_t>(i - 1)].t) << "sample " << i;
        }
        SampleRecord expected = r;
        ToPlotCoordinates(expected, Traces.timeShift);  // in the run's stored time unit
        ASSERT_EQ(std::memcmp(&expected, &r, sizeof r), 0) << "sample " << i;
    }

    switch (c.outcome) {
    case Outcome::WholeRun:
        EXPECT_TRUE(reachedEnd);
        EXPECT_EQ(count, 800);
        for (int i = 1; i <= count; ++i)
            ASSERT_TRUE(Finite(Traces.samples[static_cast<std::size_t>(i)])) << "sample " << i;
        break;
    case Outcome::EndsEarly:
        EXPECT_FALSE(reachedEnd);
        EXPECT_TRUE(ranAway);
        EXPECT_LT(count, 800);
        break;
    case Outcome::Any:
        break;
    }
    RecordProperty("samples", count);
    RecordProperty("steps", static_cast<int>(LastRun.steps));
    RecordProperty("corrector_errors", observer.texts);
}

INSTANTIATE_TEST_SUITE_P(
    Membranes, ExtremeRun,
    ::testing::Values(
        // dV/dt divides by the capacity: the first step makes V infinite or NaN.
        ExtremeCase{"NoCapacity", [](ParameterSet& p) { p.constants.cm = 0; }, Outcome::EndsEarly},
        // No current flows at all: V keeps its value (see the test below).
        ExtremeCase{"NoConductances",
                    [](ParameterSet& p) { p.constants.gK = p.constants.gNa = p.constants.gL = 0; },
                    Outcome::WholeRun},
        // Rates some 30 000 times faster than at 6.3 °C: the corrector may not
        // settle at these step lengths.
        ExtremeCase{"Hot", [](ParameterSet& p) { p.constants.temp = 100; }, Outcome::Any},
        // Gates some 600 times slower: the depolarisation only decays.
        ExtremeCase{"Frozen", [](ParameterSet& p) { p.constants.temp = -50; }, Outcome::WholeRun},
        ExtremeCase{"FastGates",
                    [](ParameterSet& p) {
                        p.constants.dxdtMultiplierN = p.constants.dxdtMultiplierM = p.constants.dxdtMultiplierH = 1000;
                    },
                    Outcome::Any},
        // Rates multiplied by 0: the gates stay at their resting values (see the test below).
        ExtremeCase{"StillGates",
                    [](ParameterSet& p) {
                        p.constants.dxdtMultiplierN = p.constants.dxdtMultiplierM = p.constants.dxdtMultiplierH = 0;
                    },
                    Outcome::WholeRun},
        // Every gate power 0: constant conductances, V settles between the potentials.
        ExtremeCase{"PowersZero",
                    [](ParameterSet& p) { p.constants.powerN = p.constants.powerM = p.constants.powerH = 0; },
                    Outcome::WholeRun},
        // Gate values below 1 to the power 255 vanish: only the leak is left.
        ExtremeCase{"Powers255",
                    [](ParameterSet& p) { p.constants.powerN = p.constants.powerM = p.constants.powerH = 255; },
                    Outcome::WholeRun},
        ExtremeCase{"TenSeconds", [](ParameterSet& p) { p.maxTime = 10000; }, Outcome::WholeRun},
        ExtremeCase{"TenSecondsHotAndFast",
                    [](ParameterSet& p) {
                        p.maxTime = 10000;
                        p.constants.temp = 100;
                        p.constants.dxdtMultiplierM = 1000;
                    },
                    Outcome::Any}),
    [](const auto& info) { return std::string(info.param.name); });

// With no conductance at all and no stimulus, nothing changes the potential:
// it keeps its initial value for the whole run (the stimulus term, current
// over total conductance, is 0 and not 0/0 when no current flows).
TEST(ExtremeMembrane, WithoutConductancesThePotentialStaysWhereItStarts) {
    Simulation sim;
    {
        auto s = sim.step.Lock();
        ParameterSet& Parameters = s->Parameters;
        Parameters.considerMultitask = false;
        Parameters.initialVoltage = -15;
        Parameters.constants.gK = Parameters.constants.gNa = Parameters.constants.gL = 0;
    }
    RunObserver quiet;
    sim.Run(quiet);
    auto traces = sim.traces.Read();
    const TraceStore& Traces = *traces;
    ASSERT_EQ(Traces.sampleCount, 800);
    for (int i = 1; i <= 800; ++i) ASSERT_EQ(Traces.samples[static_cast<std::size_t>(i)].V, -15.0f) << "sample " << i;
}

// A gate whose rates are multiplied by 0 keeps the resting value that every
// other multiplier gives it, for the whole run, while V still moves.
TEST(ExtremeMembrane, GatesWithRatesTimesZeroStayAtRest) {
    Simulation sim;
    {
        auto s = sim.step.Lock();
        s->Parameters.considerMultitask = false;
        s->Parameters.initialVoltage = -15;
        s->Parameters.constants.dxdtMultiplierM = 0;
    }
    RunObserver quiet;
    sim.Run(quiet);
    const float rest = sim.traces.Read()->samples[0].m;  // the start-up state, multiplier 1
    auto traces = sim.traces.Read();
    ASSERT_EQ(traces->sampleCount, 800);
    for (int i = 1; i <= 800; ++i) ASSERT_EQ(traces->samples[static_cast<std::size_t>(i)].m, rest) << "sample " << i;
    EXPECT_GT(traces->samples[800].V, -15.0f);  // no action potential: the depolarisation decays
}

}  // namespace
}  // namespace hh
