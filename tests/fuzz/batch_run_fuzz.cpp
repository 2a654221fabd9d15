// A whole run as batch mode makes it, from constants, powers, run settings and
// stimuli decoded from the bytes (any values: 0, negative, huge, NaN and
// infinity among them; the maximum time stays within ±50 ms so that one input
// stays quick). The run must end, store at most 800 samples, take no more
// steps than its length allows, and give an export table of one well-formed
// line per stored record.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/fileio.hpp"
#include "engine/format.hpp"
#include "settings/settings.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "words/words.hpp"

namespace {

using Limits = std::numeric_limits<long double>;

std::string TablePath;

// The simulation every input runs on, set back to its start-up state first.
hh::Simulation& Sim() {
    static hh::Simulation sim;
    return sim;
}

// The client width a window has by default, which sets the drawing cadence.
constexpr int kClientWidth = 400;

long double AnyReal(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
        case 0: return 0;
        case 1: return -0.0L;
        case 2: return Limits::quiet_NaN();
        case 3: return Limits::infinity();
        case 4: return -Limits::infinity();
        case 5: return 1e300L;
        case 6: return -1e300L;
        case 7: return Limits::max();
        case 8: return -Limits::max();
        case 9: return Limits::denorm_min();
        case 10: return 1e-300L;
        case 11: return in.ConsumeIntegralInRange<int>(-300, 300);
        case 12:
        case 13: return in.ConsumeFloatingPointInRange<double>(-1000, 1000);
        default: {
            // Any double, NaN payloads and subnormals included.
            const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
    }
}

// Mostly a time within the run, sometimes anything.
long double AnyTime(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeFloatingPointInRange<double>(-5, 55);
    return AnyReal(in);
}

long double MaxTime(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: return 0;
        case 1: return Limits::quiet_NaN();
        case 2: return Limits::denorm_min();
        case 3: return -in.ConsumeFloatingPointInRange<double>(0, 50);
        case 4: return in.ConsumeFloatingPointInRange<double>(0, 50);
        default: return in.ConsumeFloatingPointInRange<double>(0, 10);
    }
}

void MaybeSet(FuzzedDataProvider& in, long double& field) {
    if (in.ConsumeBool()) field = AnyReal(in);
}

std::vector<hh::StimulusPulse> FillPulses(FuzzedDataProvider& in) {
    const int count = in.ConsumeIntegralInRange<int>(0, hh::kMaxStimuli);
    std::vector<hh::StimulusPulse> pulses;
    for (int i = 1; i <= count; ++i) pulses.push_back(hh::StimulusPulse{AnyTime(in), AnyTime(in), AnyReal(in)});
    return pulses;
}

// Records what the run reports, checking the drawing ranges.
class CheckingObserver : public hh::BatchDrawingObserver {
public:
    CheckingObserver() : BatchDrawingObserver(kClientWidth) {}
    void RunStarted(const hh::SampleRecord& initial) override {
        BatchDrawingObserver::RunStarted(initial);
        ++started;
    }
    void DrawBatch(hh::TraceAccess&, int lastDrawn, int newest, const hh::SampleRecord&, bool) override {
        HH_FUZZ_CHECK(0 <= lastDrawn && lastDrawn <= newest && newest < hh::kStorePoints,
                      "draw " + std::to_string(lastDrawn) + ".." + std::to_string(newest));
    }
    // The events as the strip words them: each text is one of the run's own.
    void VoltageStepApplied(const hh::VoltageStepEvent& e) override { CheckText(hh::words::StripText(e), "Valtage"); }
    void CurrentPulseStep(const hh::CurrentPulseEvent& e) override { CheckText(hh::words::StripText(e), "Current"); }
    void CorrectorError(const hh::CorrectorErrorEvent& e) override {
        const char v = hh::words::VariableLetter(e.variable);
        HH_FUZZ_CHECK(v == 'n' || v == 'm' || v == 'h' || v == 'v', std::string("corrector error of ") + v);
        CheckText(hh::words::StripText(e), "Error in calculation of ");
    }
    static void CheckText(const std::string& text, const char* start) { HH_FUZZ_CHECK(text.rfind(start, 0) == 0, text); }
    void RunEnded(const hh::RunStatistics&) override {
        HH_FUZZ_CHECK(!Sim().IsCalcActive(), "the run ended while marked active");
        ++ended;
    }
    int started = 0, ended = 0;
};

std::string Trimmed(const std::string& s) {
    const std::size_t start = s.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : s.substr(start);
}

void CheckExportLine(const std::string& line, const hh::SampleRecord& r, int index) {
    const float values[] = {r.t, r.V, r.gKActual, r.gNaActual, r.n, r.m, r.h, r.Ii};
    const int decimals[] = {2, 2, 2, 2, 6, 6, 6, 2};
    const std::string where = "export line " + std::to_string(index) + ": " + line;
    std::size_t start = 0;
    for (int f = 0; f < 8; ++f) {
        const std::size_t end = f < 7 ? line.find('\t', start) : line.size();
        HH_FUZZ_CHECK(end != std::string::npos, where);
        const std::string field = line.substr(start, end - start);
        HH_FUZZ_CHECK(field.size() >= 8, where);
        const long double value = values[f];
        const std::string number = Trimmed(field);
        if (std::isnan(value)) {
            HH_FUZZ_CHECK(number == "NaN", where);
        } else if (std::isinf(value)) {
            HH_FUZZ_CHECK(number == (value < 0 ? "-Inf" : "Inf"), where);
        } else {
            long double back = 0;
            HH_FUZZ_CHECK(hh::ParseNumber(number, back), where);
            const long double unit = std::pow(10.0L, -decimals[f]);
            HH_FUZZ_CHECK(std::fabs(back - value) <= unit / 2 + 4 * std::fabs(value) * Limits::epsilon() + 1e-30L,
                          where);
        }
        start = end + 1;
    }
}

// What a run left: at most 800 samples, no more steps than its length
// allows, and one well-formed export line per stored record.
void CheckStore(const hh::TraceStore& traces, long double maxTime, const hh::RunStatistics& lastRun) {
    const int count = traces.sampleCount;
    HH_FUZZ_CHECK(count <= hh::kStorePoints - 1, "samples: " + std::to_string(count));
    // Every step lasts at least 0.001 ms, and a run ends at its maximum time
    // (at once when that is 0, negative or NaN).
    const long double mostSteps = maxTime > 0 ? maxTime * 1000 + 2 : 0;
    HH_FUZZ_CHECK(static_cast<long double>(lastRun.steps) <= mostSteps,
                  "steps: " + std::to_string(lastRun.steps));

    const std::string text = hh::settings::FormatExportText(traces.samples.data(), count);
    std::size_t start = 0;
    for (int i = 0; i <= count; ++i) {
        const std::size_t end = text.find("\r\n", start);
        HH_FUZZ_CHECK(end != std::string::npos, "export: line " + std::to_string(i) + " is missing");
        CheckExportLine(text.substr(start, end - start), traces.samples[static_cast<std::size_t>(i)], i);
        start = end + 2;
    }
    HH_FUZZ_CHECK(start == text.size(), "export: text after the last record");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TablePath = hh::fuzz::ScratchFile("/tmp/hh_batch_run_fuzz_XXXXXX");
    hh::WriteFileReplacing(TablePath, hh::BuildRateTableFile());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    hh::Simulation& sim = Sim();
    hh::settings::InitialiseSettings(sim);

    long double maxTime = 0;
    {
        auto state = sim.step.Lock();
        hh::ParameterSet& p = state->Parameters;
        hh::MembraneConstants& c = p.constants;
        for (long double* field : {&c.vK, &c.vNa, &c.vL, &c.gK, &c.gNa, &c.gL, &c.cm, &c.k, &c.temp,
                                   &c.dxdtMultiplierN, &c.dxdtMultiplierM, &c.dxdtMultiplierH}) {
            MaybeSet(in, *field);
        }
        for (std::uint8_t* power : {&c.powerN, &c.powerM, &c.powerH}) {
            if (in.ConsumeBool()) *power = in.ConsumeIntegral<std::uint8_t>();
        }
        p.maxTime = maxTime = MaxTime(in);
        MaybeSet(in, p.initialVoltage);
        p.considerMultitask = false;  // its 1 ms pauses would only slow the fuzzer
        p.portAnimation = in.ConsumeBool();

        const int count = in.ConsumeIntegralInRange<int>(0, hh::kMaxStimuli);
        std::vector<hh::VoltageStep> steps;
        for (int i = 1; i <= count; ++i) steps.push_back({AnyTime(in), AnyReal(in)});
        std::vector<hh::StimulusPulse> pulses = FillPulses(in);
        state->Stimuli = hh::Stimulation(steps, pulses, FillPulses(in));
    }

    const bool tables = in.ConsumeBool();
    if (tables) {
        sim.SelectRateSource(true, TablePath);
        sim.step.Lock()->Parameters.loadAlphaBetaTables = true;
    }

    CheckingObserver observer;
    sim.Run(observer);
    HH_FUZZ_CHECK(observer.started == 1 && observer.ended == 1, "the run did not start and end once");
    HH_FUZZ_CHECK(!sim.IsCalcActive(), "still active after the run");

    {
        const auto traces = sim.traces.Read();
        CheckStore(*traces, maxTime, sim.LastRun());
    }
    if (tables) sim.SelectRateSource(false);
    return 0;
}
