// The separate ionic currents of a run's samples, which sum to the sample's
// Ii, and the sample's dV/dt.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "engine/ionic_currents.hpp"
#include "engine/sample_recorder.hpp"

namespace hh {
namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Protocol {
    const char* name;
    long double initialVoltage, maxTime;
    std::vector<StimulusPulse> pulses, clamps;
    std::vector<VoltageStep> steps;
    bool trueCurrent = false;
};

// Every stimulus path: a free spike, a pulse train, clamps, a voltage step,
// a membrane that fires repetitively under true current.
const std::vector<Protocol>& Protocols() {
    static const std::vector<Protocol> p = {
        {"spike", -15, 10, {}, {}, {}},
        {"pulses", 0, 20, {{1, 1.5L, -30}, {10, 10.5L, -30}}, {}, {}},
        {"clamps", 0, 15, {}, {{1, 6, -60}, {8, 12, 20}}, {}},
        {"step", 0, 10, {}, {}, {{2, -30}}},
        {"true current", 0, 50, {{1, 50, -10}}, {}, {}, true},
    };
    return p;
}

void Apply(const Protocol& p, StepState& s) {
    s.Parameters.initialVoltage = p.initialVoltage;
    s.Parameters.maxTime = p.maxTime;
    s.Parameters.trueCurrent = p.trueCurrent;
    s.Stimuli = Stimulation(p.steps, p.pulses, p.clamps);
}

TEST(IonicCurrents, SumToTheModelsIonicCurrentBitForBit) {
    MembraneConstants c{};
    SetDefaultConstants(c);
    MembraneModel m;
    m.Initialise(0, c, -15, 0, RateSource{});
    for (int step = 0; step < 2000; ++step) {
        m.Step(RateSource{});
        for (long double v : {m.vTable.value, static_cast<long double>(static_cast<float>(m.vTable.value)), -115.0L, 12.0L}) {
            const IonicCurrents i = SeparateCurrents(m, v);
            ASSERT_EQ((i.potassium + i.sodium) + i.leak, m.IonicCurrent(v)) << "step " << step;
        }
    }
    // Each part vanishes at its own equilibrium potential.
    EXPECT_EQ(SeparateCurrents(m, c.vNa).sodium, 0.0L);
    EXPECT_EQ(SeparateCurrents(m, c.vK).potassium, 0.0L);
    EXPECT_EQ(SeparateCurrents(m, c.vL).leak, 0.0L);
}

// The recorder holds the run's start and each stored sample as the store
// holds it, with currents whose sum, rounded as a sample is, is its Ii.
TEST(IonicCurrents, RecordedWithEverySampleSumToItsIi) {
    for (const Protocol& p : Protocols()) {
        Simulation sim;
        Apply(p, *sim.step.Lock());
        RunObserver quiet;
        SampleRecorder recorder(quiet);
        sim.Run(recorder);
        const auto traces = sim.traces.Read();
        ASSERT_EQ(recorder.Samples().size(), traces->sampleCount + 1u) << p.name;
        ASSERT_EQ(recorder.Currents().size(), recorder.Samples().size()) << p.name;
        EXPECT_EQ(recorder.Samples()[0].t, 0.0f) << p.name;
        EXPECT_EQ(recorder.Samples()[0].V, static_cast<float>(p.initialVoltage)) << p.name;
        float largestSodium = 0;
        for (std::size_t k = 0; k < recorder.Samples().size(); ++k) {
            const SampleRecord& r = recorder.Samples()[k];
            if (k > 0) {
                ASSERT_EQ(std::memcmp(&r, &traces->samples[k], sizeof r), 0) << p.name << " sample " << k;
            }
            const IonicCurrents& i = recorder.Currents()[k];
            ASSERT_TRUE(SameBits(static_cast<float>((i.potassium + i.sodium) + i.leak), r.Ii))
                << p.name << " sample " << k << ": " << static_cast<double>(i.potassium + i.sodium + i.leak) << " against "
                << r.Ii;
            largestSodium = std::max(largestSodium, static_cast<float>(i.sodium));
        }
        // A spike's upstroke is carried by an inward (in 1952 positive) sodium current.
        if (std::string(p.name) == "spike") {
            EXPECT_GT(largestSodium, 100.0f);
        }
    }
}

// Without sodium and potassium conductance dV/dt = -(V - vL)·gL/Cm; a
// clamped potential does not change; a spike's dV/dt follows its samples.
TEST(SampleRecorder, KeepsEachSamplesDerivative) {
    {
        Simulation sim;
        {
            auto s = sim.step.Lock();
            s->Parameters.constants.gNa = 0;
            s->Parameters.constants.gK = 0;
            s->Parameters.initialVoltage = -15;
        }
        RunObserver quiet;
        SampleRecorder recorder(quiet);
        sim.Run(recorder);
        const MembraneConstants c = sim.step.Read()->Parameters.constants;
        ASSERT_GT(recorder.Samples().size(), 700u);
        for (std::size_t k = 0; k < recorder.Samples().size(); ++k) {
            const long double v = recorder.Samples()[k].V, want = -(v - c.vL) * c.gL / c.cm;
            ASSERT_NEAR(recorder.Derivatives()[k], want, 2e-3L * fabsl(want) + 1e-6L) << "sample " << k;
        }
    }
    for (const Protocol& p : Protocols()) {
        Simulation sim;
        Apply(p, *sim.step.Lock());
        RunObserver quiet;
        SampleRecorder recorder(quiet);
        sim.Run(recorder);
        const auto& r = recorder.Samples();
        const auto& d = recorder.Derivatives();
        ASSERT_EQ(d.size(), r.size());
        int compared = 0;
        for (std::size_t k = 1; k + 1 < r.size(); ++k) {
            const bool held = !p.clamps.empty() && r[k - 1].V == r[k].V && r[k].V == r[k + 1].V;
            if (held) {
                ASSERT_EQ(d[k], 0.0L) << p.name << " sample " << k;
                continue;
            }
            // The three-point difference of the samples (unevenly spaced) on
            // the spike's smooth stretches (its peak bends within a sample
            // interval, a step or pulse edge jumps).
            const long double h1 = r[k].t - r[k - 1].t, h2 = r[k + 1].t - r[k].t;
            const long double v0 = r[k - 1].V, v1 = r[k].V, v2 = r[k + 1].V;
            const long double difference =
                (-v0 * h2 / (h1 * (h1 + h2)) + v1 * (h2 - h1) / (h1 * h2) + v2 * h1 / (h2 * (h1 + h2)));
            const long double bend = fabsl((v2 - v1) / h2 - (v1 - v0) / h1);
            if (std::string(p.name) == "spike" && bend < 2) {
                ASSERT_NEAR(d[k], difference, 0.01L * fabsl(difference) + 0.05L)
                    << p.name << " sample " << k << " t " << r[k].t << " V " << r[k].V;
                ++compared;
            }
        }
        if (std::string(p.name) == "spike") {
            EXPECT_GT(compared, 600) << "samples on smooth stretches";
        }
    }
}

}  // namespace
}  // namespace hh
