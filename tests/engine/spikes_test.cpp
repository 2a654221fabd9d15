// The spike rule on steps made by hand: a leak-only membrane whose ionic
// current at each step is chosen through vL (Ii = V - vL with gL = 1), and
// real runs where a spike and a stimulus's push past the criterion meet.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "engine/spikes.hpp"

namespace hh {
namespace {

struct Step {
    long double t, v, ii;  // ii > 0: inward
    bool clamped = false;
};

MembraneModel LeakModel(const Step& s) {
    MembraneModel m{};
    m.constants.gL = 1;
    m.constants.vL = s.v - s.ii;
    m.time = s.t;
    m.vTable.value = s.v;
    m.clampOn = s.clamped;
    return m;
}

std::vector<long double> Detect(const std::vector<Step>& steps, long double criterion = -50) {
    SpikeDetector d(criterion);
    d.Start(LeakModel(steps.front()));
    for (std::size_t i = 1; i < steps.size(); ++i) d.Step(LeakModel(steps[i]));
    return d.Times();
}

TEST(SpikeRule, TheMembranesOwnExcursionPastTheCriterionCounts) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<long double> spikes;
    } cases[] = {
        {"crossing with an inward current, at the crossing between the steps",
         {{0, -40, 1}, {1, -45, 1}, {2, -55, 10}, {3, -90, 20}}, {1.5L}},
        {"at the criterion exactly", {{0, -40, 1}, {1, -50, 3}}, {1}},
        {"pushed past against an outward current: none", {{0, -40, -1}, {1, -60, -5}, {2, -52, -3}, {3, -40, -1}}, {}},
        {"pushed past, then the membrane takes over: where the current turns inward",
         {{0, -40, -1}, {1, -60, -5}, {2, -60, 15}, {3, -90, 30}}, {1.25L}},
        {"one spike until V is back above the criterion",
         {{0, -40, 1}, {1, -60, 5}, {2, -50, -5}, {3, -60, 5}, {4, -49, -1}, {5, -51, 1}},
         {0.5L, 4.5L}},
        {"a clamp past the criterion is no spike", {{0, -40, 1}, {1, -60, 5, true}, {2, -60, 5, true}}, {}},
        {"an initial V past the criterion counts once the current is inward",
         {{0, -60, -10}, {1, -61, -10}, {2, -65, 10}, {3, -90, 20}}, {1.5L}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Detect(c.steps), c.spikes);
    }
}

TEST(SpikeRule, ARunEndsAtTheSpikeItWaitsFor) {
    // A pulse that fires at 1 ms; a 40 ms run stopped at its first spike.
    struct Stopping final : RunObserver {
        SpikeDetector spikes{-50, 1};
        SpikeDetector* Spikes() override { return &spikes; }
    } observer;
    Simulation sim;
    {
        auto s = sim.step.Lock();
        s->Parameters.maxTime = 40;
        s->Stimuli = s->Stimuli.WithCurrentPulses({{1, 1.5L, -30}});
    }
    sim.Run(observer);
    ASSERT_EQ(observer.spikes.Count(), 1u);
    EXPECT_GT(observer.spikes.Times()[0], 1);
    EXPECT_LT(sim.LastRun().endT, 5);
    EXPECT_EQ(sim.traces.Read()->spikeCount, 1u);
}

}  // namespace
}  // namespace hh
