// Bit-exact results: a hash of every stored sample, every plot point, every
// posted text and the final model state, for runs that go through every path
// of the integrator and the stimulus checks. The expected values were taken
// from the straightforward implementation; a change of any expression's
// order or precision changes them. The engine's own exponential (engine/exp.hpp)
// makes them the same on every x86-64 processor.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <ios>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/engine.hpp"
#include "engine/fileio.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "tests/engine/export_table.hpp"
#include "words/words.hpp"

namespace hh {
namespace {

// FNV-1a over exactly the bytes that hold a value (no padding).
class Hash {
public:
    void Bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) {
            h_ ^= b[i];
            h_ *= 1099511628211ull;
        }
    }
    // The 80-bit value only: the six bytes after it are padding.
    void Add(long double v) { Bytes(&v, 10); }
    void Add(float v) { Bytes(&v, sizeof v); }
    void Add(std::int32_t v) { Bytes(&v, sizeof v); }
    void Add(long v) {  // as 8 bytes, whatever the width of long
        const std::int64_t wide = v;
        Bytes(&wide, sizeof wide);
    }
    void Add(std::uint8_t v) { Bytes(&v, 1); }
    void Add(bool v) { Add(static_cast<std::uint8_t>(v)); }
    void Add(const std::string& s) {
        Add(static_cast<long>(s.size()));
        Bytes(s.data(), s.size());
    }
    void Add(const DifferenceTable& t) {
        for (long double v : {t.value, t.increment, t.derivative, t.firstDifference, t.secondDifference, t.curvature})
            Add(v);
    }
    void Add(const SampleRecord& r) {
        for (float v : {r.t, r.dt, r.V, r.n, r.m, r.h, r.gKActual, r.gNaActual, r.Ii}) Add(v);
        for (std::int32_t v : {r.x, r.yV, r.yN, r.yM, r.yH, r.yGK, r.yGNa, r.yIi}) Add(v);
    }
    void Add(const MembraneModel& m) {
        Add(m.nTable);
        Add(m.mTable);
        Add(m.hTable);
        Add(m.vTable);
        for (long double v : {m.gKActual, m.gNaActual, m.stimulusCurrent, m.time, m.timeStep, m.clampVoltage}) Add(v);
        Add(m.clampOn);
        const MembraneConstants& c = m.constants;
        for (long double v : {c.vK, c.vNa, c.vL, c.gK, c.gNa, c.gL, c.cm, c.k, c.temp, c.tempFactor,
                              c.dxdtMultiplierN, c.dxdtMultiplierM, c.dxdtMultiplierH})
            Add(v);
        Add(c.powerN);
        Add(c.powerM);
        Add(c.powerH);
    }
    std::uint64_t Value() const { return h_; }

private:
    std::uint64_t h_ = 14695981039346656037ull;
};

// The strip texts of the run's events, as the window words them (1952).
struct Texts : RunObserver {
    std::vector<std::string> texts;
    void VoltageStepApplied(const VoltageStepEvent& e) override { texts.push_back(words::StripText(e)); }
    void CurrentPulseStep(const CurrentPulseEvent& e) override { texts.push_back(words::StripText(e)); }
    void CorrectorError(const CorrectorErrorEvent& e) override { texts.push_back(words::StripText(e)); }
};

long double DoubledAlphaN(long double v) { return 2 * AlphaN(v); }

struct HashCase;

class ResultsHash : public ::testing::Test {
public:
    void TearDown() override {
        if (!tableFile.empty()) std::filesystem::remove(tableFile);
    }

    void UseRateTables(Simulation& sim) {
        tableFile = (std::filesystem::temp_directory_path() / ("hh_hash_" + std::to_string(::getpid()) + ".tbl")).string();
        WriteFileReplacing(tableFile, BuildRateTableFile());
        sim.SelectRateSource(true, tableFile);
        ASSERT_TRUE(sim.step.Read()->Rates.UsesTables());
    }

    // sim set up for case c, without the multitask yield.
    void SetUpCase(Simulation& sim, const HashCase& c);

    std::string tableFile;
};

// The store, the texts, the statistics and the model after a run.
std::uint64_t RunHash(Simulation& sim) {
    Texts observer;
    sim.Run(observer);
    Hash h;
    {
        auto traces = sim.traces.Read();
        h.Add(static_cast<long>(traces->sampleCount));
        for (int i = 0; i <= traces->sampleCount; ++i) h.Add(traces->samples[static_cast<std::size_t>(i)]);
        for (const auto& trace : traces->tracePoints)
            for (int i = 0; i <= traces->sampleCount && i < kStorePoints; ++i) {
                h.Add(trace[static_cast<std::size_t>(i)].x);
                h.Add(trace[static_cast<std::size_t>(i)].y);
            }
    }
    h.Add(sim.LastRun().steps);
    for (long e : sim.LastRun().calcErrors) h.Add(e);
    h.Add(static_cast<long>(observer.texts.size()));
    for (const std::string& t : observer.texts) h.Add(t);
    h.Add(sim.step.Read()->Model);
    return h.Value();
}

// The runs that the hashes cover, each with the hash of its x87 bytes and
// the hash of what it shows (export table, texts, step and error counts),
// which every long double format gives alike.
struct HashCase {
    const char* name;
    std::function<void(StepState&)> setUp;
    std::uint64_t expected;
    std::uint64_t exportExpected;
    bool rateTables = false;
};

void ResultsHash::SetUpCase(Simulation& sim, const HashCase& c) {
    if (c.rateTables) UseRateTables(sim);
    auto s = sim.step.Lock();
    s->Parameters.considerMultitask = false;
    c.setUp(*s);
}

std::vector<HashCase> HashCases() {
    return {
        {"default -15 mV", [](StepState& s) { s.Parameters.initialVoltage = -15; }, 0xde6fdd1a6de94867ull, 0x3fdf3b50071c15ffull},
        {"at rest", [](StepState&) {}, 0x924d5dce2fdf0ec5ull, 0xd0fd317153d5396bull},
        {"current pulse -30 from 1 to 1.5",
         [](StepState& s) {
             s.Stimuli = s.Stimuli.WithCurrentPulses({{1, 1.5L, -30}});
         },
         0xe3127f5dd3520788ull, 0x1675ca399f409f0ull},
        {"clamp 2 to 4 at -50",
         [](StepState& s) {
             s.Stimuli = s.Stimuli.WithClampIntervals({{2, 4, -50}});
         },
         0xf8fa979bf13c0dd5ull, 0x7f0732c76bb1ead6ull},
        {"voltage steps -15 at 1 and +10 at 6",
         [](StepState& s) {
             s.Stimuli = s.Stimuli.WithVoltageSteps({{1, -15}, {6, 10}});
         },
         0xe84259c56e928e97ull, 0xa35a46a8f5ec15c4ull},
        {"+100 mV: corrector errors", [](StepState& s) { s.Parameters.initialVoltage = 100; }, 0x61f1bf5ae2312e21ull, 0x904d51ead17a556full},
        {"rate tables at -15 mV",
         [](StepState& s) { s.Parameters.initialVoltage = -15; },
         0x61a6d7f38f8f3b7eull, 0x29c53328144be079ull, true},
        {"temperature 26.3 at -15 mV",
         [](StepState& s) {
             s.Parameters.constants.temp = 26.3L;
             s.Parameters.initialVoltage = -15;
         },
         0x4e6cd35d7386cf4cull, 0xb1a41fde8be85165ull},
        {"powers 2 and 5 at -15 mV",
         [](StepState& s) {
             s.Parameters.constants.powerN = 2;
             s.Parameters.constants.powerM = 5;
             s.Parameters.initialVoltage = -15;
         },
         0x71474ad5adf266c8ull, 0x41e4a6403c5f348bull},
        {"maxTime 4 at -15 mV",
         [](StepState& s) {
             s.Parameters.maxTime = 4;
             s.Parameters.initialVoltage = -15;
         },
         0xb8ee9696f6630b9aull, 0x3b4a522210704685ull},
        {"repetitive firing under -10 for 40 ms",
         [](StepState& s) {
             s.Parameters.maxTime = 40;
             s.Stimuli = s.Stimuli.WithCurrentPulses({{0, 40, -10}});
         },
         0xbcbc963bd0c60b4aull, 0xbf5294ac389ec2b2ull},
        {"current pulse of -0 from 1 to 2 at -15 mV",
         [](StepState& s) {
             s.Stimuli = s.Stimuli.WithCurrentPulses({{1, 2, -0.0L}});
             s.Parameters.initialVoltage = -15;
         },
         0x6232c45420bc22e6ull, 0xcd8adae983d03806ull},
        {"true current pulse -40 from 1 to 2",
         [](StepState& s) {
             s.Parameters.trueCurrent = true;
             s.Stimuli = s.Stimuli.WithCurrentPulses({{1, 2, -40}});
         },
         0x58c6a3ef8a3b8562ull, 0x36b5bf2bfa1fe0a2ull},
        {"rates through other references at -15 mV",
         [](StepState& s) {
             s.Rates.SetReferences({DoubledAlphaN, AlphaM, AlphaH, BetaN, BetaM, BetaH});
             s.Parameters.initialVoltage = -15;
         },
         0x8a19b2da67678efeull, 0x266ad23914b91309ull},
    };
}

// The hashes add the bytes of x87 values: other formats compare exports.
constexpr bool kX87 = kLongDoubleDigits == 64;
constexpr const char* kNotX87 = "the hashes are of x87 extended bytes; this long double has another format";

TEST_F(ResultsHash, RunsGiveTheSameBitsAsBefore) {
    if (!kX87) GTEST_SKIP() << kNotX87;
    for (const HashCase& c : HashCases()) {
        SCOPED_TRACE(c.name);
        Simulation sim;
        SetUpCase(sim, c);
        std::uint64_t got = RunHash(sim);
        EXPECT_EQ(got, c.expected) << std::hex << "0x" << got;
    }
}

// What the runs show is the same in every long double format, x87 or
// binary128: the same steps sampled, the same end, the same texts.
TEST_F(ResultsHash, RunsShowTheSameInEveryFormat) {
    for (const HashCase& c : HashCases()) {
        SCOPED_TRACE(c.name);
        Simulation sim;
        SetUpCase(sim, c);
        Texts observer;
        sim.Run(observer);
        Hash h;
        h.Add(ExportTable(*sim.traces.Read()));
        h.Add(sim.LastRun().steps);
        for (long e : sim.LastRun().calcErrors) h.Add(e);
        h.Add(static_cast<long>(observer.texts.size()));
        for (const std::string& t : observer.texts) h.Add(t);
        EXPECT_EQ(h.Value(), c.exportExpected) << std::hex << "0x" << h.Value();
    }
}

// Every step's whole model state, not only the samples' 32-bit values.
TEST_F(ResultsHash, EveryStepOfTheModelGivesTheSameBitsAsBefore) {
    if (!kX87) GTEST_SKIP() << kNotX87;
    MembraneConstants c;
    SetDefaultConstants(c);
    const RateSource formulas;
    MembraneModel Model;
    Model.Initialise(0, c, -15, 0, formulas);
    Hash h;
    for (int i = 0; i < 2000; ++i) {
        if (i == 700) Model.SetStimulusCurrent(-20);
        if (i == 1200) Model.StartClamp(-30);
        if (i == 1300) Model.EndClamp();
        if (i == 1500) Model.DisplaceVoltage(-40);
        Model.Step(formulas);
        h.Add(Model);
        SampleRecord r{};
        Model.ReadSample(r);
        ToPlotCoordinates(r);
        h.Add(r);
    }
    EXPECT_EQ(h.Value(), 0x5bd657aef2d56cfaull) << std::hex << "0x" << h.Value();
}

}  // namespace
}  // namespace hh
