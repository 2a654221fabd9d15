// Whole calculation runs: sampling, drawing cadence, stimulation protocols,
// plot coordinates, pause and settings handed over during a run.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "words/words.hpp"

namespace hh {
namespace {

// Collects what a run tells the outside at the window's drawing cadence;
// hooks act as the window thread would.
struct Recorder : BatchDrawingObserver {
    Recorder() : BatchDrawingObserver(400) {}
    struct Text {
        std::string text;
        long double time;  // the model's time when it was posted
    };
    struct Batch {
        int lastDrawn, newest;
        bool portAnimation;
    };
    std::vector<Text> texts;
    std::vector<Batch> batches;
    int started = 0, ended = 0, shown = 0;
    bool activeAtEnd = true;
    std::function<void(const SampleRecord&)> onShowSample;
    // The run's model: texts come from inside a step, in the run's thread
    // with the step lock held, so its time can be read there.
    const MembraneModel* model = nullptr;
    const Simulation* sim = nullptr;

    void RunStarted(const SampleRecord& initial) override {
        ++started;
        BatchDrawingObserver::RunStarted(initial);
    }
    void DrawBatch(TraceAccess&, int lastDrawn, int newest, const SampleRecord&, bool portAnimation) override {
        batches.push_back({lastDrawn, newest, portAnimation});
    }
    void ShowSample(const SampleRecord& r) override {
        ++shown;
        if (onShowSample) onShowSample(r);
    }
    // The events' strip texts as the window words them (1952).
    void VoltageStepApplied(const VoltageStepEvent& e) override { texts.push_back({words::StripText(e), model->time}); }
    void CurrentPulseStep(const CurrentPulseEvent& e) override { texts.push_back({words::StripText(e), model->time}); }
    void CorrectorError(const CorrectorErrorEvent& e) override { texts.push_back({words::StripText(e), model->time}); }
    void RunEnded(const RunStatistics&) override {
        ++ended;
        activeAtEnd = sim->IsCalcActive();
    }
    std::vector<Text> TextsStartingWith(const std::string& prefix) const {
        std::vector<Text> out;
        for (const Text& t : texts)
            if (t.text.compare(0, prefix.size(), prefix) == 0) out.push_back(t);
        return out;
    }
};

class RunTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }

    // The start-up state, without the multitask yield.
    void Reset() {
        sim.Reset();
        sim.step.Lock()->Parameters.considerMultitask = false;
    }
    // A change of the records as the window thread makes it: under the step lock.
    template <class F>
    void Change(F f) {
        sim.step.With([&](StepState& s) { f(s.Parameters); });
    }

    void Run(int width = 400) {
        recorder.SetClientWidth(width);
        recorder.model = &sim.step.Lock()->Model;
        recorder.sim = &sim;
        sim.Run(recorder);
    }

    SampleRecord Sample(int i) const { return sim.traces.Read()->samples[static_cast<std::size_t>(i)]; }
    int Count() const { return sim.traces.Read()->sampleCount; }
    SampleRecord Last() const { return Sample(Count()); }
    std::vector<SampleRecord> Samples() const { return sim.traces.Read()->samples; }
    MembraneModel Model() const { return sim.step.Read()->Model; }

    // The most negative V of the run and its time.
    static std::pair<float, float> Peak(const TraceStore& store) {
        std::pair<float, float> p{0, 0};
        for (int i = 1; i <= store.sampleCount; ++i) {
            const SampleRecord& r = store.samples[static_cast<std::size_t>(i)];
            if (r.V < p.first) p = {r.V, r.t};
        }
        return p;
    }
    std::pair<float, float> Peak() const { return Peak(*sim.traces.Read()); }

    Simulation sim;
    Recorder recorder;
};

TEST_F(RunTest, SamplingRules) {
    struct Case {
        long double initialVoltage, maxTime;
        int samples;
        long steps, stepsTolerance;
        float lastT;  // negative: not checked beyond lying within one step of maxTime
    };
    const Case cases[] = {
        {0, 10, 800, 1000, 0, 10.0f},     // rest: 0.01 ms steps throughout
        {-15, 10, 800, 1535, 5, 10.008f}, // action potential: shorter steps, still 800 samples
        {0, 4, 400, 400, 0, 4.0f},        // steps longer than the interval: one sample per step
        {-15, 4, 800, -1, 0, -1},          // the short steps of the action potential let the samples catch up
        {250, 10, 0, 0, 0, 0},            // |V| >= 200: no step at all
        {0, 0, 0, 0, 0, 0},               // maxTime <= 0: no step at all
        {0, -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "V0 " << static_cast<double>(c.initialVoltage) << " maxTime "
                                        << static_cast<double>(c.maxTime));
        Reset();
        Change([&](ParameterSet& p) {
            p.initialVoltage = c.initialVoltage;
            p.maxTime = c.maxTime;
        });
        Run();
        EXPECT_EQ(Count(), c.samples);
        if (c.steps >= 0) {
            EXPECT_NEAR(sim.LastRun().steps, c.steps, c.stepsTolerance);
        }
        if (c.samples > 0) {
            if (c.lastT >= 0) {
                EXPECT_NEAR(Last().t, c.lastT, 1e-4);
            }
            EXPECT_GE(Last().t, c.maxTime);
            EXPECT_LT(Last().t, c.maxTime + 0.0101L);
        } else {
            // Only the initial point is stored, uncounted.
            SampleRecord initial{};
            Model().ReadSample(initial);
            ToPlotCoordinates(initial);
            auto traces = sim.traces.Read();
            EXPECT_EQ(traces->tracePoints[TraceV][0].y, initial.yV);
            EXPECT_EQ(traces->tracePoints[TraceV][0].x, 0);
        }
        EXPECT_EQ(sim.LastRun().calcErrors, (std::array<long, 4>{}));
    }
}

TEST_F(RunTest, StoreHoldsEachSampleAsARecordAndAPointOneBelow) {
    const SampleRecord startUp = Sample(0);
    Change([](ParameterSet& p) { p.initialVoltage = -15; });
    Run();
    ASSERT_EQ(Count(), 800);
    const SampleRecord record0 = Sample(0);
    EXPECT_EQ(std::memcmp(&record0, &startUp, sizeof startUp), 0);  // no run writes record 0
    const auto traces = sim.traces.Read();
    const auto Sample = [&](int i) -> const SampleRecord& { return traces->samples[static_cast<std::size_t>(i)]; };
    for (int i = 1; i <= 800; ++i) {
        const SampleRecord& r = Sample(i);
        const auto& p = traces->tracePoints;
        const std::size_t k = static_cast<std::size_t>(i - 1);
        ASSERT_EQ(p[TraceV][k].x, r.x) << i;
        ASSERT_EQ(p[TraceV][k].y, r.yV) << i;
        ASSERT_EQ(p[TraceN][k].y, r.yN) << i;
        ASSERT_EQ(p[TraceM][k].y, r.yM) << i;
        ASSERT_EQ(p[TraceH][k].y, r.yH) << i;
        ASSERT_EQ(p[TraceGK][k].y, r.yGK) << i;
        ASSERT_EQ(p[TraceGNa][k].y, r.yGNa) << i;
        ASSERT_EQ(p[TraceIi][k].y, r.yIi) << i;
        if (i > 1) {
            ASSERT_GT(r.t, Sample(i - 1).t) << i;
        }
    }
    EXPECT_EQ(traces->tracePoints[TraceV][800].x, 0);  // nothing of this run in point 800
    // The action potential: about -102 mV near 1.5 ms.
    auto [v, t] = Peak(*traces);
    EXPECT_NEAR(v, -102, 1.0);
    EXPECT_NEAR(t, 1.5, 0.15);
    EXPECT_EQ(recorder.started, 1);
    EXPECT_EQ(recorder.ended, 1);
    EXPECT_FALSE(recorder.activeAtEnd);
    EXPECT_FALSE(sim.IsCalcActive());
}

TEST_F(RunTest, WithoutStimulusFiveMillivoltsGiveNoActionPotential) {
    Change([](ParameterSet& p) { p.initialVoltage = -5; });
    Run();
    EXPECT_GT(Peak().first, -6);
}

TEST_F(RunTest, DrawingCadenceFollowsTheWindowWidth) {
    struct Case {
        int width;
        std::vector<int> firstSamples;  // sample numbers (newest + 1) of the first drawings
    };
    const Case cases[] = {{400, {9, 12, 15}}, {1000, {5, 7, 9}}, {800, {5, 7, 9}}, {100, {33, 42, 51}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Reset();
        recorder = Recorder{};
        Run(c.width);
        ASSERT_GE(recorder.batches.size(), c.firstSamples.size());
        int last = 0;
        for (std::size_t i = 0; i < c.firstSamples.size(); ++i) {
            EXPECT_EQ(recorder.batches[i].newest + 1, c.firstSamples[i]);
            EXPECT_EQ(recorder.batches[i].lastDrawn, last);
            EXPECT_TRUE(recorder.batches[i].portAnimation);
            last = recorder.batches[i].newest;
        }
        EXPECT_EQ(recorder.shown, static_cast<int>(recorder.batches.size()));
    }
    // A window without width must not divide by zero: it draws rarely, but the run completes.
    Reset();
    recorder = Recorder{};
    Run(0);
    EXPECT_EQ(Count(), 800);
    EXPECT_TRUE(recorder.batches.empty());
}

TEST_F(RunTest, HyperpolarisationOfOneHundredMillivoltsBreaksTheMCorrector) {
    Change([](ParameterSet& p) {
        p.initialVoltage = 100;
        p.maxTime = 0.05L;
    });
    Run();
    ASSERT_FALSE(recorder.texts.empty());
    EXPECT_EQ(recorder.texts[0].text, "Error in calculation of m.");
    EXPECT_GE(sim.LastRun().calcErrors[1], 1);
    EXPECT_EQ(sim.LastRun().calcErrors[0], 0);
    // The error does not stop the run: the non-finite potential after the step does.
    EXPECT_EQ(sim.LastRun().steps, 1);
    EXPECT_FALSE(std::isfinite(Model().vTable.value));
    EXPECT_EQ(recorder.ended, 1);
}

TEST_F(RunTest, ConstantKChangesNoResult) {
    Change([](ParameterSet& p) { p.initialVoltage = -15; });
    Run();
    const auto reference = Samples();
    Reset();
    Change([](ParameterSet& p) {
        p.initialVoltage = -15;
        p.constants.k = 1000;
    });
    Run();
    {
        const auto now = Samples();
        ASSERT_EQ(now.size(), reference.size());
        EXPECT_EQ(std::memcmp(reference.data(), now.data(), reference.size() * sizeof reference[0]), 0);
    }
}

TEST_F(RunTest, AbortEndsTheRunBeforeTheNextStep) {
    recorder.onShowSample = [this](const SampleRecord&) { sim.Abort(); };
    Run();
    EXPECT_EQ(Count(), 9);  // the first drawing, at sample 9
    EXPECT_EQ(recorder.ended, 1);
}

TEST_F(RunTest, AnAbortBeforeAStartedRunBeginsIsKept) {
    // The window's Start arms the run before the thread exists; an Abort in
    // that moment must end the run at once.
    ASSERT_TRUE(sim.Arm());
    EXPECT_FALSE(sim.Arm());  // a second Start while it is armed changes nothing
    sim.Abort();
    Run();
    EXPECT_EQ(sim.LastRun().steps, 0);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(recorder.ended, 1);
    EXPECT_FALSE(recorder.activeAtEnd);

    // A run that its caller did not arm arms itself and goes to its end.
    Run();
    EXPECT_EQ(Count(), 800);
}

TEST_F(RunTest, RaisingMaxTimeDuringARunStopsAtTheEndOfTheStore) {
    recorder.onShowSample = [this](const SampleRecord&) { Change([](ParameterSet& p) { p.maxTime = 20; }); };
    Run();
    EXPECT_EQ(Count(), 800);
    EXPECT_LT(Last().t, 10.1f);  // the old interval, and no sample past record 800
    for (const auto& trace : sim.traces.Read()->tracePoints) EXPECT_EQ(trace[800].x, 0);
}

// Plot coordinates: Round of the long double product of the 32-bit value and the constant.
TEST(PlotCoordinates, RoundHalvesAwayFromZero) {
    SampleRecord r{};
    r.t = 10;
    r.V = -115.25f;
    r.n = 0.5f;
    r.m = 1.0f / 2048;  // 0.5: away from zero
    r.h = 0.25f;
    r.gKActual = -1.0f / 1024;  // -0.5
    r.gNaActual = 0.3f;
    r.Ii = 1;
    ToPlotCoordinates(r);
    EXPECT_EQ(r.x, 5120);
    EXPECT_EQ(r.yV, 59008);
    EXPECT_EQ(r.yN, 512);
    EXPECT_EQ(r.yM, 1);
    EXPECT_EQ(r.yH, 256);
    EXPECT_EQ(r.yGK, -1);
    EXPECT_EQ(r.yGNa, 154);  // 153.6000061...
    EXPECT_EQ(r.yIi, 102);   // 102.4

    struct Case {
        float t, V, Ii;
        int x, yV, yIi;
    };
    const Case cases[] = {{1.0f / 1024, 1.0f / 1024, -1, 1, -1, -102},
                          {-1.0f / 1024, -1.0f / 1024, 5, -1, 1, 512},
                          {0.0009765f, 0.00293f, 0.004f, 0, -2, 0}};
    for (const Case& c : cases) {
        SampleRecord s{};
        s.t = c.t;
        s.V = c.V;
        s.Ii = c.Ii;
        ToPlotCoordinates(s);
        EXPECT_EQ(s.x, c.x) << c.t;
        EXPECT_EQ(s.yV, c.yV) << c.V;
        EXPECT_EQ(s.yIi, c.yIi) << c.Ii;
    }
}

// ------------------------------------------------------------ stimulation

struct Protocol {
    const char* name;
    std::vector<VoltageStep> steps;
    std::vector<StimulusPulse> pulses;
    std::vector<StimulusPulse> clamps;
    long double initialVoltage = 0;
};

class ProtocolTest : public RunTest {
protected:
    void RunProtocol(const Protocol& p) {
        Reset();
        {
            auto s = sim.step.Lock();
            s->Parameters.initialVoltage = p.initialVoltage;
            s->Stimuli = Stimulation(p.steps, p.pulses, p.clamps);
        }
        recorder = Recorder{};
        Run();
    }
};

TEST_F(ProtocolTest, ActionPotentialsFromPulsesAndSteps) {
    struct Case {
        Protocol protocol;
        float peak, peakTolerance;
        float peakTime, timeTolerance;
    };
    const Case cases[] = {
        {{"current -30 from 1 to 1.5", {}, {{1, 1.5L, -30}}, {}}, -101, 1.5f, 3.4f, 0.2f},
        {{"current -10 from 1 to 1.5", {}, {{1, 1.5L, -10}}, {}}, -3.4f, 0.3f, 1.5f, 0.2f},
        {{"voltage step -15 at 1", {{1, -15}}, {}, {}}, -102, 1.5f, 2.5f, 0.2f},
        // At 0 ms a voltage step is due at the first check, like an initial voltage one step later.
        {{"voltage step -15 at 0", {{0, -15}}, {}, {}}, -102, 1.5f, 1.5f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol.name);
        RunProtocol(c.protocol);
        auto [v, t] = Peak();
        EXPECT_NEAR(v, c.peak, c.peakTolerance);
        EXPECT_NEAR(t, c.peakTime, c.timeTolerance);
    }
}

TEST_F(ProtocolTest, CurrentPulseTextsAndCurrentFollowEveryCheckInsideThePulse) {
    RunProtocol({"current 10", {}, {{1, 1.5L, 10}}, {}});
    auto texts = recorder.TextsStartingWith("Current");
    ASSERT_EQ(texts.size(), 50u);  // checks at t = 1.00 ... 1.49 at 0.01 ms steps
    EXPECT_NEAR(texts.front().time, 1.0L, 0.011L);
    EXPECT_LT(texts.back().time, 1.5L);
    // At rest V is a little below 0: "-0.00" for both potentials at the start.
    EXPECT_EQ(texts.front().text, "Current 10.00 microA -0.00 -0.00 mV");
    // Hyperpolarising current: V rises while it flows and is positive at its end.
    EXPECT_EQ(texts[1].text.substr(0, 26), "Current 10.00 microA -0.00");
    EXPECT_EQ(texts.back().text.size(), std::string("Current 10.00 microA  0.00  1.23 mV").size());
    EXPECT_GT(std::stof(texts.back().text.substr(26, 6)), 0.5f);
    // The run's place: past the one pulse, none in progress.
    EXPECT_EQ(sim.LastRun().stimulus.nextPulse, 1u);
    EXPECT_FALSE(sim.LastRun().stimulus.pulseActive);
}

TEST_F(ProtocolTest, ClampHoldsFromTheStepAfterItsStartUntilItsEnd) {
    RunProtocol({"clamp -50 from 2 to 4", {}, {}, {{2, 4, -50}}});
    bool sawRelease = false;
    for (int i = 1; i <= Count(); ++i) {
        const SampleRecord& r = Sample(i);
        if (r.t < 1.999f) {
            EXPECT_NE(r.V, -50.0f) << r.t;
        }
        if (r.t > 2.015f && r.t < 3.995f) {
            EXPECT_EQ(r.V, -50.0f) << r.t;
        }
        if (r.t > 4.015f) sawRelease |= r.V != -50.0f;
    }
    EXPECT_TRUE(sawRelease);
    EXPECT_TRUE(recorder.texts.empty());  // the clamp posts no text
    EXPECT_FALSE(Model().clampOn);
}

TEST_F(ProtocolTest, VoltageStepsApplyAtTheFirstCheckAtOrAfterTheirTime) {
    // Find the first step that follows a shrink of the step size in the action potential at -15 mV.
    Change([](ParameterSet& p) {
        p.initialVoltage = -15;
        p.maxTime = 4;  // every 0.01 ms step is a sample
    });
    Run();
    int k = 2;
    while (k <= Count() && !(Sample(k - 1).dt == 0.01f && Sample(k).dt < 0.01f)) ++k;
    ASSERT_LE(k, Count());
    const float before = Sample(k - 1).t, shrunk = Sample(k).t;  // checks with dt 0.01 and then 0.005
    ASSERT_NEAR(shrunk - before, 0.01f, 1e-5f);

    // A step 0.002 ms after the check `before` is first seen at `shrunk`, where t - at >= dt.
    const long double at = before + 0.002L;
    Protocol p{"steps", {{at, 10}, {3, -40}, {3.5L, 5}}, {}, {}, -15};
    RunProtocol(p);
    auto texts = recorder.TextsStartingWith("Valtage");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "Valtage 10.00 mV");
    EXPECT_NEAR(static_cast<double>(texts[0].time), shrunk, 1e-5);
    EXPECT_EQ(texts[1].text, "Valtage-40.00 mV");
    EXPECT_GE(texts[1].time, 3.0L);
    EXPECT_LT(texts[1].time, 3.011L);
    EXPECT_EQ(texts[2].text, "Valtage  5.00 mV");
    EXPECT_EQ(sim.LastRun().stimulus.nextStep, 3u);
    // The displacement shows from the next sample on: after +10 mV the action potential is cut short.
    for (int i = 1; i <= Count(); ++i) {
        if (Sample(i).t > shrunk + 0.001f && Sample(i).t < shrunk + 0.02f) {
            EXPECT_GT(Sample(i).V, 5.0f);
        }
    }
}

TEST_F(ProtocolTest, ClearAllDuringARunStopsEveryStimulus) {
    // Clear All as the window thread does it, under the step lock, at the first drawing after 1.5 ms,
    // while the clamp is on and before the pulse and the step are due.
    float clearedAt = -1;
    recorder.onShowSample = [&](const SampleRecord& r) {
        if (clearedAt >= 0 || r.t < 1.5f) return;
        sim.Commit({.stimulation = Stimulation{}});
        clearedAt = r.t;
    };
    {
        auto s = sim.step.Lock();
        s->Parameters.maxTime = 4;  // every step is a sample
        s->Stimuli = s->Stimuli.WithVoltageSteps({{3, -15}});
        s->Stimuli = s->Stimuli.WithCurrentPulses({{2.5L, 3.5L, -5}});
        s->Stimuli = s->Stimuli.WithClampIntervals({{1, 3.5L, -30}});
    }
    Run();
    ASSERT_GE(clearedAt, 1.5f);
    EXPECT_TRUE(recorder.texts.empty());  // neither the step nor the pulse ever acted
    int held = 0;
    for (int i = 1; i <= Count(); ++i) {
        const SampleRecord& r = Sample(i);
        if (r.t < clearedAt && r.t > 1.015f) {
            EXPECT_EQ(r.V, -30.0f) << r.t;
        }
        if (r.t > clearedAt) {
            EXPECT_NE(r.V, 0.0f) << r.t;  // no one-step clamp at 0 mV from entry 0
            held += r.V == -30.0f;
        }
    }
    EXPECT_LE(held, 1);  // the clamp is released at the next check
    EXPECT_FALSE(Model().clampOn);
}

// ------------------------------------------------------------ the order of use

// A run goes idle, armed, running, idle: a Run while another Run of the same
// simulation goes on is refused with a logic_error and disturbs nothing; an
// armed run that will not start can be disarmed; a run that ends by an
// exception leaves the simulation idle, ready for the next.
TEST_F(RunTest, ASecondRunOfARunningSimulationIsRefusedAndTheFirstGoesOnUndisturbed) {
    Change([](ParameterSet& p) { p.initialVoltage = -15; });
    Run();
    const auto reference = Samples();
    const long steps = sim.LastRun().steps;

    EXPECT_FALSE(sim.Disarm());  // idle: nothing to disarm
    ASSERT_TRUE(sim.Arm());
    EXPECT_TRUE(sim.IsCalcActive());
    EXPECT_FALSE(sim.Arm());
    EXPECT_TRUE(sim.Disarm());
    EXPECT_FALSE(sim.IsCalcActive());

    Reset();
    Change([](ParameterSet& p) { p.initialVoltage = -15; });
    std::mutex m;
    std::condition_variable cv;
    bool atSample = false, release = false;
    recorder = Recorder{};
    recorder.onShowSample = [&](const SampleRecord&) {
        // The first sample shown waits until the other thread has tried its Run.
        std::unique_lock<std::mutex> lock(m);
        if (release) return;
        atSample = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    recorder.model = &sim.step.Lock()->Model;
    recorder.sim = &sim;
    ASSERT_TRUE(sim.Arm());
    std::thread calc([&] { sim.Run(recorder); });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return atSample; });
    }
    Recorder second;
    second.sim = &sim;
    EXPECT_THROW(sim.Run(second), std::logic_error);
    EXPECT_EQ(second.started, 0);
    EXPECT_EQ(second.ended, 0);
    EXPECT_TRUE(sim.IsCalcActive());
    EXPECT_FALSE(sim.Arm());
    EXPECT_FALSE(sim.Disarm());  // running, not armed
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    calc.join();
    EXPECT_EQ(recorder.ended, 1);
    EXPECT_FALSE(sim.IsCalcActive());
    EXPECT_EQ(sim.LastRun().steps, steps);
    {
        const auto now = Samples();
        ASSERT_EQ(now.size(), reference.size());
        EXPECT_EQ(std::memcmp(reference.data(), now.data(), reference.size() * sizeof reference[0]), 0);
    }

    // An observer's exception ends the run and leaves the simulation idle.
    struct Failing : Recorder {
        void RunStarted(const SampleRecord&) override { throw std::runtime_error("observer failed"); }
    } failing;
    failing.sim = &sim;
    EXPECT_THROW(sim.Run(failing), std::runtime_error);
    EXPECT_FALSE(sim.IsCalcActive());
    EXPECT_TRUE(sim.Arm());
    EXPECT_TRUE(sim.Disarm());
}

// ------------------------------------------------------------ pause and hand-over

TEST_F(RunTest, PauseFromAnotherThreadContinuesTheSameRun) {
    Change([](ParameterSet& p) { p.initialVoltage = -15; });
    Run();
    const auto reference = Samples();
    const long steps = sim.LastRun().steps;

    Reset();
    Change([](ParameterSet& p) { p.initialVoltage = -15; });
    std::mutex m;
    std::condition_variable cv;
    bool atBatch = false, pauseRequested = false;
    recorder = Recorder{};
    recorder.onShowSample = [&](const SampleRecord&) {
        // At the first drawing, wait until the other thread has asked for a pause.
        std::unique_lock<std::mutex> lock(m);
        if (pauseRequested) return;
        atBatch = true;
        cv.notify_all();
        cv.wait(lock, [&] { return pauseRequested; });
    };
    recorder.model = &sim.step.Lock()->Model;
    recorder.sim = &sim;
    ASSERT_TRUE(sim.Arm());  // as the window's Start does before the thread exists
    std::thread calc([&] { sim.Run(recorder); });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return atBatch; });
        sim.RequestPause();
        pauseRequested = true;
        cv.notify_all();
    }
    // While paused the run holds no lock and makes no step.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        // Each in turn: nobody holds both.
        {
            auto draw = sim.traces.TryLock();
            ASSERT_TRUE(draw.has_value());
            EXPECT_EQ((*draw)->sampleCount, 9);
        }
        auto step = sim.step.TryLock();
        ASSERT_TRUE(step.has_value());
        EXPECT_TRUE(sim.IsCalcActive());
        EXPECT_TRUE(sim.PauseRequested());
    }
    sim.ResumeRun();
    calc.join();
    EXPECT_FALSE(sim.PauseRequested());
    EXPECT_EQ(sim.LastRun().steps, steps);
    {
        const auto now = Samples();
        ASSERT_EQ(now.size(), reference.size());
        EXPECT_EQ(std::memcmp(reference.data(), now.data(), reference.size() * sizeof reference[0]), 0);
    }
}

// The true current rule switched on during a run acts from the next step:
// the samples up to the switch are those of the established rule, the later
// ones relax from there towards vL + I/gL with tau = Cm/gL. Off, the run
// is the established one bit for bit.
TEST_F(RunTest, TrueCurrentSwitchedOnDuringARunActsFromTheNextStep) {
    const long double current = -1;
    const auto passivePulse = [&](ParameterSet& p) {
        p.constants.gNa = 0;
        p.constants.gK = 0;
        p.maxTime = 40;
    };
    const auto setUp = [&] {
        Change(passivePulse);
        sim.step.With([&](StepState& s) {
            s.Stimuli = s.Stimuli.WithCurrentPulses({{0, 50, current}});
        });
    };
    setUp();
    Run();
    ASSERT_EQ(Count(), 800);
    const auto established = Samples();

    Reset();
    setUp();
    float switchedAt = -1;
    recorder.onShowSample = [&](const SampleRecord& r) {
        if (switchedAt < 0 && r.t >= 10) {
            switchedAt = r.t;
            Change([](ParameterSet& p) { p.trueCurrent = true; });
        }
    };
    Run();
    ASSERT_EQ(Count(), 800);
    ASSERT_GT(switchedAt, 0);
    const ParameterSet& p = sim.step.Read()->Parameters;
    const long double tau = p.constants.cm / p.constants.gL;
    const long double target = p.constants.vL + current / p.constants.gL;
    const auto after = Samples();
    int i = 1;
    for (; after[static_cast<std::size_t>(i)].t <= switchedAt; ++i)
        ASSERT_EQ(std::memcmp(&after[static_cast<std::size_t>(i)], &established[static_cast<std::size_t>(i)], sizeof after[0]), 0)
            << "sample " << i;
    const long double v0 = after[static_cast<std::size_t>(i - 1)].V;
    for (; i <= 800; ++i) {
        const SampleRecord& r = after[static_cast<std::size_t>(i)];
        const long double expected = target + (v0 - target) * expl(-(r.t - switchedAt) / tau);
        // The first step after the switch integrates over the jump of dV/dt:
        // an error of about half a step times that jump, which then decays.
        ASSERT_NEAR(r.V, expected, 0.01L) << "t = " << r.t;
    }
    // By the established rule the run heads for vL + I/gL² instead.
    const long double oldTarget = p.constants.vL + current / (p.constants.gL * p.constants.gL);
    EXPECT_NEAR(established[800].V, oldTarget * (1 - expl(-established[800].t / tau)), 0.01L);
}

TEST_F(RunTest, ConstantsChangedDuringAPauseActFromTheNextStepAndKeepTheTemperatureFactor) {
    Change([](ParameterSet& p) { p.constants.temp = 16.3L; });
    recorder.onShowSample = [&](const SampleRecord&) {
        if (recorder.shown != 1) return;
        sim.RequestPause();
        std::thread window([this] {
            // The window thread's commit: the new constants go to the model under the step lock.
            auto s = sim.step.Lock();
            s->Parameters.constants.gNa = 0;
            s->Parameters.constants.temp = 26.3L;
            s->Parameters.portAnimation = false;
            s->Model.SetConstants(s->Parameters.constants);
            sim.ResumeRun();
        });
        window.join();
    };
    Run();
    ASSERT_EQ(Count(), 800);
    EXPECT_NEAR(Model().constants.tempFactor, 3.0L, 1e-15L);
    EXPECT_EQ(Model().constants.temp, 26.3L);
    EXPECT_GT(Sample(9).gNaActual, 0.0f);
    EXPECT_EQ(Sample(10).gNaActual, 0.0f);
    EXPECT_TRUE(recorder.batches[0].portAnimation);
    EXPECT_FALSE(recorder.batches[1].portAnimation);
}

}  // namespace
}  // namespace hh
