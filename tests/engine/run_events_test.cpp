// A run reports its voltage steps, pulse steps and corrector errors as typed
// events carrying their numbers; the words layer makes the strip's texts of
// them, in the 1952 convention the program's own and in the modern one the
// same words with converted numbers.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "engine/spike_measures.hpp"
#include "words/words.hpp"

namespace hh {
namespace {

// Every event of a run with the model's time and potential when it came.
struct EventRecorder : RunObserver {
    struct Entry {
        RunEvent event;
        long double time;
        long double potential;
    };
    const Simulation* sim = nullptr;
    const MembraneModel* model = nullptr;  // read in the run's thread, with the step lock held
    std::vector<Entry> entries;
    void VoltageStepApplied(const VoltageStepEvent& e) override { Add(e); }
    void CurrentPulseStep(const CurrentPulseEvent& e) override { Add(e); }
    void CorrectorError(const CorrectorErrorEvent& e) override { Add(e); }
    void Add(const RunEvent& e) { entries.push_back({e, model->time, model->vTable.value}); }
    template <class E>
    std::vector<E> Of() const {
        std::vector<E> out;
        for (const Entry& entry : entries)
            if (const E* e = std::get_if<E>(&entry.event)) out.push_back(*e);
        return out;
    }
};

class RunEvents : public ::testing::Test {
protected:
    void SetUp() override {
        recorder.sim = &sim;
        auto s = sim.step.Lock();
        s->Parameters.considerMultitask = false;
        recorder.model = &s->Model;
    }
    Simulation sim;
    EventRecorder recorder;
};

TEST_F(RunEvents, VoltageStepsAndPulseStepsCarryTheirNumbers) {
    {
        auto s = sim.step.Lock();
        s->Parameters.maxTime = 5;
        s->Stimuli = s->Stimuli.WithVoltageSteps({{0.5L, -7.25L}});
        s->Stimuli = s->Stimuli.WithCurrentPulses({{2, 2.5L, 12.5L}});
    }
    sim.Run(recorder);

    const auto steps = recorder.Of<VoltageStepEvent>();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].strength, -7.25L);
    EXPECT_EQ(words::StripText(steps[0]), "Valtage -7.25 mV");

    // One event per step inside the pulse, the strength and start potential
    // the same in all, the start potential that of the pulse's first step.
    const auto pulse = recorder.Of<CurrentPulseEvent>();
    ASSERT_EQ(pulse.size(), 50u);  // checks at t = 2.00 ... 2.49 at 0.01 ms steps
    for (const CurrentPulseEvent& e : pulse) {
        EXPECT_EQ(e.strength, 12.5L);
        EXPECT_EQ(e.startVoltage, pulse.front().voltage);
    }
    // A hyperpolarising current: the potential rises while it flows.
    EXPECT_GT(pulse.back().voltage, pulse.front().voltage + 0.5L);
    for (const auto& entry : recorder.entries)
        if (const auto* e = std::get_if<CurrentPulseEvent>(&entry.event)) {
            EXPECT_GE(entry.time, 2.0L - 1e-9L);
            EXPECT_LT(entry.time, 2.5L + 0.011L);
            EXPECT_EQ(static_cast<float>(e->voltage), static_cast<float>(entry.potential));
        }
    EXPECT_TRUE(recorder.Of<CorrectorErrorEvent>().empty());
}

TEST_F(RunEvents, ACorrectorErrorNamesItsVariableAndIsCounted) {
    // A hyperpolarisation of 100 mV: m's corrector does not settle.
    {
        auto s = sim.step.Lock();
        s->Parameters.initialVoltage = 100;
        s->Parameters.maxTime = 0.05L;
    }
    sim.Run(recorder);
    const auto errors = recorder.Of<CorrectorErrorEvent>();
    ASSERT_FALSE(errors.empty());
    long m = 0;
    for (const CorrectorErrorEvent& e : errors) m += e.variable == ModelVariable::M;
    EXPECT_EQ(m, sim.LastRun().calcErrors[1]);
    EXPECT_EQ(words::StripText(errors.front()), "Error in calculation of m.");
}

TEST(RunEventWords, TheStripTextsOfEachEventInBothConventions) {
    const Convention modern{SignConvention::Modern, -65};
    const struct {
        RunEvent event;
        std::string hh1952, modern;
    } cases[] = {
        {VoltageStepEvent{-15}, "Valtage-15.00 mV", "Valtage-50.00 mV"},
        {VoltageStepEvent{10}, "Valtage 10.00 mV", "Valtage-75.00 mV"},
        {VoltageStepEvent{-100.004L}, "Valtage-100.00 mV", "Valtage 35.00 mV"},
        {CurrentPulseEvent{-30, 0, -3.4L}, "Current-30.00 microA  0.00 -3.40 mV", "Current 30.00 microA-65.00-61.60 mV"},
        {CurrentPulseEvent{10, -100, -101.25L}, "Current 10.00 microA-100.00-101.25 mV",
         "Current-10.00 microA 35.00 36.25 mV"},
        {CurrentPulseEvent{10, -0.001L, -0.001L}, "Current 10.00 microA -0.00 -0.00 mV",
         "Current-10.00 microA-65.00-65.00 mV"},
        {CorrectorErrorEvent{ModelVariable::N}, "Error in calculation of n.", "Error in calculation of n."},
        {CorrectorErrorEvent{ModelVariable::V}, "Error in calculation of v.", "Error in calculation of v."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(words::StripText(c.event), c.hh1952);
        EXPECT_EQ(words::StripText(c.event, modern), c.modern) << c.hh1952;
        // The modern words are the 1952 text's numbers converted.
        EXPECT_EQ(words::StripText(c.event, modern), ConvertStimulusText(c.hh1952, modern));
    }
    // A pulse's text made after one of another pulse or convention is its own.
    EXPECT_EQ(words::StripText(CurrentPulseEvent{-30, 0, -3.4L}, modern), "Current 30.00 microA-65.00-61.60 mV");
    EXPECT_EQ(words::StripText(CurrentPulseEvent{-30, 0, -3.4L}, Convention{SignConvention::Modern, -70}),
              "Current 30.00 microA-70.00-66.60 mV");
    EXPECT_EQ(words::StripText(CurrentPulseEvent{-30, 0, -3.4L}), "Current-30.00 microA  0.00 -3.40 mV");
}

// The sentence a screen reader says at a run's end: its end time, how many
// spikes, and the first one's peak in the convention, numbers without
// trailing zeros; an experiment's: its status and its figures' lines.
TEST(ResultWords, SayARunsAndAnExperimentsResult) {
    SpikeMeasures spike;
    spike.onset = 0.61L;
    spike.peak = -102.4825L;
    spike.timeToPeak = 0.85L;
    SpikeMeasures unmeasured;  // a spike the run ended in
    unmeasured.onset = 9.5L;
    const Convention modern{SignConvention::Modern, -65};
    const struct {
        long double endT;
        std::vector<SpikeMeasures> spikes;
        Convention convention;
        std::string want;
    } cases[] = {
        {10, {spike}, {}, "Run ended at 10 ms; one spike, peak -102.5 mV at 1.46 ms"},
        {4.25L, {}, {}, "Run ended at 4.25 ms; no spike"},
        {50, {spike, spike, unmeasured}, {}, "Run ended at 50 ms; 3 spikes, the first peak -102.5 mV at 1.46 ms"},
        {10, {spike}, modern, "Run ended at 10 ms; one spike, peak 37.5 mV at 1.46 ms"},
        {12.5L, {unmeasured}, {}, "Run ended at 12.5 ms; one spike"},
        {0, {}, {}, "Run ended at 0 ms; no spike"},
    };
    for (const auto& c : cases) EXPECT_EQ(words::RunEndedText(c.endT, c.spikes, c.convention), c.want);

    EXPECT_EQ(words::ExperimentEndedText("Done: 14 runs", "threshold = -19.03 \u00b5A/cm\u00b2\n"),
              "Done: 14 runs; threshold = -19.03 \u00b5A/cm\u00b2");
    EXPECT_EQ(words::ExperimentEndedText("Done: 3 runs", "half = -40 mV\nslope = 4 mV\n"),
              "Done: 3 runs; half = -40 mV; slope = 4 mV");
    EXPECT_EQ(words::ExperimentEndedText("Done: 3 runs", ""), "Done: 3 runs");
}

}  // namespace
}  // namespace hh
