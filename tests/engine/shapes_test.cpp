// The shaped currents: their values at given times as a stimulus check sets
// them, the noise's reproducibility and statistics, and the step limit that
// resolves a sine or the noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "engine/shapes.hpp"
#include "tests/common/store_bytes.hpp"

namespace hh {
namespace {

TEST(ShapeCurrents, TheEnginesSineIsTheSine) {
    EXPECT_EQ(SinTwoPi(0), 0);
    EXPECT_EQ(SinTwoPi(0.25L), 1);
    EXPECT_EQ(SinTwoPi(0.5L), 0);
    EXPECT_EQ(SinTwoPi(0.75L), -1);
    EXPECT_EQ(SinTwoPi(-0.25L), -1);
    EXPECT_EQ(SinTwoPi(1000.25L), 1);
    for (long double x = -3; x < 3; x += 0.0123L) {
        const long double expected = std::sin(2 * std::numbers::pi_v<long double> * x);
        EXPECT_NEAR(static_cast<double>(SinTwoPi(x)), static_cast<double>(expected), 1e-15) << static_cast<double>(x);
    }
}

// A model at rest and one stimulus check at time t with the stimulation
// given: the current it sets for the step that follows.
MembraneModel ModelAtRest() {
    MembraneModel model;
    MembraneConstants c{};
    SetDefaultConstants(c);
    model.Initialise(0, c, 0, 0, RateSource{});
    return model;
}

long double CurrentAfterCheck(const Stimulation& stimuli, float t, StimulationProgress& progress) {
    MembraneModel model = ModelAtRest();
    SampleRecord r{};
    r.t = t;
    RunObserver quiet;
    ApplyStimuli(stimuli, progress, model, r, quiet);
    return model.stimulusCurrent;
}

TEST(ShapeCurrents, ACheckSetsTheShapesCurrentsAtTheMiddleOfTheNextStep) {
    const RampStimulus ramp{1, 3, 0, -10};
    const SineStimulus sine{0, 10, 4, 250, 90, -1};
    const NoiseStimulus noise{0.5L, 20, -2, 3, 0.5L, 7};
    const long double half = ModelAtRest().timeStep / 2;  // half the 0.01 ms step at rest, in the engine's format
    struct Case {
        const char* name;
        Stimulation stimuli;
        float t;
        long double expected;
    } cases[] = {
        {"ramp before its start", Stimulation{}.WithRamps({ramp}), 0.99f, 0},
        {"ramp half way", Stimulation{}.WithRamps({ramp}), 2, RampCurrent(ramp, 2 + half)},
        {"ramp at its end: over", Stimulation{}.WithRamps({ramp}), 3, 0},
        {"sine", Stimulation{}.WithSines({sine}), 1, SineCurrent(sine, 1 + half)},
        {"noise", Stimulation{}.WithNoises({noise}), 4, NoiseGenerator(noise).Current(4 + half)},
        {"a pulse and a ramp add up", Stimulation({}, {{1, 2, -30}}, {}).WithRamps({ramp}), 1.5f,
         -30 + RampCurrent(ramp, 1.5L + half)},
        {"two ramps add up", Stimulation{}.WithRamps({ramp, {0, 5, -1, -1}}), 2, RampCurrent(ramp, 2 + half) - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StimulationProgress progress;
        EXPECT_EQ(CurrentAfterCheck(c.stimuli, c.t, progress), c.expected);
    }
    // The values themselves, against their formulas.
    EXPECT_NEAR(static_cast<double>(RampCurrent(ramp, 2.005L)), -5.025, 1e-15);
    EXPECT_NEAR(static_cast<double>(SineCurrent(sine, 1.005L)),
                -1 + 4 * std::sin(2 * std::numbers::pi * (0.25 * 1.005 + 0.25)), 1e-14);
}

TEST(ShapeCurrents, TheSameSeedGivesTheSameNoiseWhateverAsksForIt) {
    const NoiseStimulus noise{0, 100, -2, 3, 0.5L, 12345};
    NoiseGenerator everyStep(noise), once(noise), again(noise);
    long double atFive = 0;
    for (int i = 0; i <= 1000; ++i) {
        const long double v = everyStep.Current(i * 0.01L);
        if (i == 500) atFive = v;
    }
    EXPECT_EQ(once.Current(5), atFive);
    // Asked for an earlier time, a generator starts again and gives the same.
    again.Current(9);
    EXPECT_EQ(again.Current(5), atFive);
    NoiseStimulus other = noise;
    other.seed = 12346;
    EXPECT_NE(NoiseGenerator(other).Current(5), atFive);
}

TEST(ShapeCurrents, TheNoiseHasItsMeanDeviationAndCorrelationTime) {
    const NoiseStimulus noise{0, 4000, -2, 3, 0.5L, 2027};
    NoiseGenerator g(noise);
    const int cells = 2000000;  // 2000 ms, 4000 correlation times
    const int lag = 500;        // one correlation time
    std::vector<double> x(cells);
    for (int i = 0; i < cells; ++i) x[static_cast<std::size_t>(i)] = static_cast<double>(g.Current(i * 0.001L + 0.0005L));
    double mean = 0;
    for (double v : x) mean += v;
    mean /= cells;
    double var = 0, cov = 0;
    for (int i = 0; i < cells; ++i) {
        const double d = x[static_cast<std::size_t>(i)] - mean;
        var += d * d;
        if (i + lag < cells) cov += d * (x[static_cast<std::size_t>(i + lag)] - mean);
    }
    var /= cells;
    cov /= cells - lag;
    // The mean's standard error is sd·sqrt(2τ/T), about 0.067 here.
    EXPECT_NEAR(mean, -2, 0.3);
    EXPECT_NEAR(std::sqrt(var), 3, 0.15);
    EXPECT_NEAR(cov / var, std::exp(-1.0), 0.05);
}

// Runs of one stimulation with every shape at 12 mV of -15 mV initial voltage.
Stimulation AllShapes(std::uint64_t seed) {
    return Stimulation({}, {{1, 1.5L, -5}}, {})
        .WithRamps({{0, 10, 0, -3}})
        .WithSines({{2, 8, 2, 400, 0, 0}})
        .WithNoises({{0, 10, -1, 4, 0.2L, seed}});
}

std::vector<unsigned char> RunBytes(Simulation& sim) {
    RunObserver quiet;
    sim.Run(quiet);
    return hh::testing::StoreBytes(*sim.traces.Read());
}

void Prepare(Simulation& sim, const Stimulation& stimuli) {
    auto s = sim.step.Lock();
    s->Parameters.considerMultitask = false;
    s->Stimuli = stimuli;
}

TEST(ShapeRuns, ANoisyRunGivesTheSameBytesAloneAndBesideOthersOnManyThreads) {
    Simulation alone;
    Prepare(alone, AllShapes(99));
    const std::vector<unsigned char> reference = RunBytes(alone);
    EXPECT_TRUE(RunBytes(alone) == reference);  // and again in the same simulation

    const int n = 8;
    std::vector<std::unique_ptr<Simulation>> sims;
    std::vector<std::vector<unsigned char>> bytes(n);
    for (int i = 0; i < n; ++i) {
        sims.push_back(std::make_unique<Simulation>());
        Prepare(*sims.back(), AllShapes(i % 2 == 0 ? 99 : 100));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) threads.emplace_back([&, i] { bytes[static_cast<std::size_t>(i)] = RunBytes(*sims[static_cast<std::size_t>(i)]); });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < n; i += 2) EXPECT_TRUE(bytes[static_cast<std::size_t>(i)] == reference) << i;
    for (int i = 1; i < n; i += 2) EXPECT_FALSE(bytes[static_cast<std::size_t>(i)] == reference) << i;
    EXPECT_TRUE(bytes[1] == bytes[3]);
}

// The length of every step a run makes, with the time it starts at.
struct StepLengths final : RunObserver, StepWatcher {
    std::vector<std::pair<long double, long double>> steps;  // (start, length)
    long double last = 0;
    StepWatcher* EveryStep() override { return this; }
    void Start(const MembraneModel& m) override { last = m.time; }
    void Step(const MembraneModel& m) override {
        steps.emplace_back(last, m.time - last);
        last = m.time;
    }
};

TEST(ShapeRuns, TheStepResolvesASinesPeriodAndTheNoisesCorrelationTime) {
    struct Case {
        const char* name;
        Stimulation stimuli;
        long double from, to;  // of the shape
        long double longest;   // the longest step inside it
    } cases[] = {
        {"a sine of 100 Hz: the step at rest", Stimulation{}.WithSines({{2, 4, 0.1L, 100}}), 2, 4, 0.01L},
        {"a sine of 5 kHz: 40 steps of 0.005 ms", Stimulation{}.WithSines({{2, 4, 0.1L, 5000}}), 2, 4, 0.005L},
        {"a sine of 20 kHz: the shortest step", Stimulation{}.WithSines({{2, 4, 0.1L, 20000}}), 2, 4, 0.001L},
        {"noise of 1 ms: the step at rest", Stimulation{}.WithNoises({{2, 4, 0, 0.1L, 1, 1}}), 2, 4, 0.01L},
        {"noise of 0.05 ms: 0.005 ms", Stimulation{}.WithNoises({{2, 4, 0, 0.1L, 0.05L, 1}}), 2, 4, 0.005L},
        {"noise of 0.02 ms: the shortest step", Stimulation{}.WithNoises({{2, 4, 0, 0.1L, 0.02L, 1}}), 2, 4, 0.001L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation sim;
        Prepare(sim, c.stimuli);
        StepLengths lengths;
        sim.Run(lengths);
        long double inside = 0, before = 0, after = 0;
        for (const auto& [start, length] : lengths.steps) {
            // The first check at or after `from` limits the steps that follow it.
            if (start > c.from + 0.0105L && start + length <= c.to) inside = std::max(inside, length);
            if (start + length < c.from) before = std::max(before, length);
            if (start > c.to + 0.05L) after = std::max(after, length);
        }
        EXPECT_NEAR(static_cast<double>(inside), static_cast<double>(c.longest), 1e-9);
        EXPECT_NEAR(static_cast<double>(before), 0.01, 1e-9);
        EXPECT_NEAR(static_cast<double>(after), 0.01, 1e-9);  // at rest again: the limit is gone
    }
}

}  // namespace
}  // namespace hh
