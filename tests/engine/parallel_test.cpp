// Simulations side by side: fifteen different protocols run at once, each in
// a thread of its own, give exactly the bytes that each gives alone.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "tests/common/store_bytes.hpp"
#include "engine/engine.hpp"
#include "engine/fileio.hpp"
#include "words/words.hpp"
#include "engine/guarded.hpp"

namespace hh {
namespace {

// Takes a reference result from each protocol run on its own, then prepares one fresh simulation
// per protocol, runs them all in concurrent threads and compares the outcomes index by index. Both
// passes go through Prepare, which applies a protocol to a simulation's step state, and then
// Collect, which runs it and gathers what it left. Preparation stays on the main thread, so a
// worker thread only runs and collects. Protocols with rate tables share one table file, which
// exists from before the first run until the test ends.
long double DoubledAlphaN(long double v) { return 2 * AlphaN(v); }

struct Protocol {
    const char* name;
    std::function<void(StepState&)> setUp;
    bool rateTables = false;
};

// Adds to the pulses already set instead of replacing them, so calls accumulate: the protocol with
// two pulses ends up with {1, 1.5, -30} and {6, 6.5, -30}.
void Pulse(StepState& s, long double from, long double to, long double strength) {
    std::vector<StimulusPulse> pulses = s.Stimuli.CurrentPulses();
    pulses.push_back({from, to, strength});
    s.Stimuli = s.Stimuli.WithCurrentPulses(pulses);
}

const std::vector<Protocol>& Protocols() {
    // Built once, on the first call, so the returned reference stays valid and an index names the
    // same protocol in both passes.
    static const std::vector<Protocol> protocols = {
        {"-15 mV", [](StepState& s) { s.Parameters.initialVoltage = -15; }},
        {"at rest", [](StepState&) {}},
        {"pulse -30 from 1 to 1.5", [](StepState& s) { Pulse(s, 1, 1.5L, -30); }},
        {"clamp 2 to 4 at -50",
         [](StepState& s) {
             s.Stimuli = s.Stimuli.WithClampIntervals({{2, 4, -50}});
         }},
        {"steps -15 at 1 and +10 at 6",
         [](StepState& s) {
             s.Stimuli = s.Stimuli.WithVoltageSteps({{1, -15}, {6, 10}});
         }},
        {"+100 mV: corrector errors", [](StepState& s) { s.Parameters.initialVoltage = 100; }},
        {"tables at -15 mV", [](StepState& s) { s.Parameters.initialVoltage = -15; }, true},
        {"26.3 degrees at -15 mV",
         [](StepState& s) {
             s.Parameters.constants.temp = 26.3L;
             s.Parameters.initialVoltage = -15;
         }},
        {"powers 2 and 5 at -15 mV",
         [](StepState& s) {
             s.Parameters.constants.powerN = 2;
             s.Parameters.constants.powerM = 5;
             s.Parameters.initialVoltage = -15;
         }},
        {"maxTime 4 at -15 mV",
         [](StepState& s) {
             s.Parameters.maxTime = 4;
             s.Parameters.initialVoltage = -15;
         }},
        {"repetitive firing for 40 ms",
         [](StepState& s) {
             s.Parameters.maxTime = 40;
             Pulse(s, 0, 40, -10);
         }},
        {"doubled alpha n at -15 mV",
         [](StepState& s) {
             // Only the first of the six references differs: alpha n at 0 mV goes from about
             // 0.0582 to about 0.1164.
             s.Rates.SetReferences({DoubledAlphaN, AlphaM, AlphaH, BetaN, BetaM, BetaH});
             s.Parameters.initialVoltage = -15;
         }},
        {"two pulses 5 ms apart",
         [](StepState& s) {
             s.Parameters.maxTime = 20;
             Pulse(s, 1, 1.5L, -30);
             Pulse(s, 6, 6.5L, -30);
         }},
        {"tables under a clamp at -60",
         [](StepState& s) {
             s.Stimuli = s.Stimuli.WithClampIntervals({{1, 6, -60}});
         },
         true},
        {"no sodium at -15 mV",
         [](StepState& s) {
             s.Parameters.constants.gNa = 0;
             s.Parameters.initialVoltage = -15;
         }},
    };
    return protocols;
}

// Everything a run leaves: the store's bytes, its counters and its texts.
struct Result {
    std::vector<unsigned char> store;
    RunStatistics stats;
    std::vector<std::string> texts;
};

// The strip texts of the run's events, as the window words them (1952).
struct Texts : RunObserver {
    // Kept in the order the events arrive, so a changed order fails the comparison as well as a
    // changed wording.
    std::vector<std::string> texts;
    void VoltageStepApplied(const VoltageStepEvent& e) override { texts.push_back(words::StripText(e)); }
    void CurrentPulseStep(const CurrentPulseEvent& e) override { texts.push_back(words::StripText(e)); }
    void CorrectorError(const CorrectorErrorEvent& e) override { texts.push_back(words::StripText(e)); }
};

class ParallelRuns : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time from overwriting or
        // removing each other's table.
        tableFile = (std::filesystem::temp_directory_path() / ("hh_parallel_" + std::to_string(::getpid()) + ".tbl"))
                        .string();
        WriteFileReplacing(tableFile, BuildRateTableFile());
    }
    void TearDown() override { std::filesystem::remove(tableFile); }

    Result RunAlone(const Protocol& p) const {
        auto sim = std::make_unique<Simulation>();
        Prepare(*sim, p);
        return Collect(*sim, Texts{});
    }

    void Prepare(Simulation& sim, const Protocol& p) const {
        if (p.rateTables) sim.SelectRateSource(true, tableFile);
        // Held until Prepare returns, so the lock is free again by the time Collect starts the
        // run.
        auto s = sim.step.Lock();
        s->Parameters.considerMultitask = false;
        p.setUp(*s);
    }

    // The observer comes by value and no fixture member is used, so concurrent calls share nothing
    // through this function. The statistics are read after Run, since they describe the latest
    // run.
    static Result Collect(Simulation& sim, Texts observer) {
        sim.Run(observer);
        Result r;
        r.store = hh::testing::StoreBytes(*sim.traces.Read());
        r.stats = sim.LastRun();
        r.texts = std::move(observer.texts);
        return r;
    }

    std::string tableFile;
};

// The closing loops compare all 15·14/2 = 105 pairs of lone results; without them, a setUp that
// had no effect could go unnoticed.
TEST_F(ParallelRuns, FifteenProtocolsAtOnceGiveTheBytesOfEachAlone) {
    const auto& protocols = Protocols();
    ASSERT_EQ(protocols.size(), 15u);
    std::vector<Result> alone;
    for (const Protocol& p : protocols) alone.push_back(RunAlone(p));

    std::vector<std::unique_ptr<Simulation>> sims;
    for (const Protocol& p : protocols) {
        sims.push_back(std::make_unique<Simulation>());
        Prepare(*sims.back(), p);
    }
    // Sized before any thread starts: each thread assigns only its own element and the vector
    // never reallocates, so no mutex is needed.
    std::vector<Result> together(protocols.size());
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it; the vectors captured by
    // reference outlive the threads.
    for (std::size_t i = 0; i < protocols.size(); ++i)
        threads.emplace_back([&, i] { together[i] = Collect(*sims[i], Texts{}); });
    // Every thread must finish before its result is read below.
    for (std::thread& t : threads) t.join();

    for (std::size_t i = 0; i < protocols.size(); ++i) {
        SCOPED_TRACE(protocols[i].name);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both byte vectors.
        EXPECT_TRUE(together[i].store == alone[i].store);
        EXPECT_EQ(together[i].stats.steps, alone[i].stats.steps);
        EXPECT_EQ(together[i].stats.calcErrors, alone[i].stats.calcErrors);
        EXPECT_EQ(together[i].texts, alone[i].texts);
    }
    // The protocols differ: no two leave the same store.
    for (std::size_t i = 0; i < alone.size(); ++i)
        for (std::size_t j = i + 1; j < alone.size(); ++j)
            EXPECT_FALSE(alone[i].store == alone[j].store) << protocols[i].name << " / " << protocols[j].name;
}

}  // namespace
}  // namespace hh
