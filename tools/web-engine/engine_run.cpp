// One run of the engine from its start-up state, written as the program's
// export table (tab-separated, CRLF lines) on standard output; steps, samples,
// the most negative V and the engine's time on standard error.
// Usage: engine_run [OPTION]...
// The options are those of the desktop batch mode that set up a run, with
// plain numbers: --max-time MS, --initial-voltage MV, --voltage-step AT:MV,
// --current-pulse FROM:TO:UA, --clamp FROM:TO:MV, --ramp FROM:TO:START:END,
// --sine FROM:TO:AMPLITUDE:HZ:PHASE:OFFSET, --noise FROM:TO:MEAN:SD:TAU:SEED
// (up to 10 of each, in the order given), --true-current, --rate-tables FILE;
// and --repeat N, the runs made for the time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/format.hpp"
#include "tests/engine/export_table.hpp"

namespace {

// Ends the process with status 2. The export table is written only after the last run, so a
// refused command line or rate table leaves standard output empty. Being noreturn, it lets callers
// go on without a fallback branch.
[[noreturn]] void Refuse(const std::string& text) {
    std::fprintf(stderr, "engine_run: %s\n", text.c_str());
    std::exit(2);
}

// "a:b:c" as exactly `count` numbers.
std::vector<long double> Numbers(const char* option, const std::string& text, std::size_t count) {
    std::vector<long double> values;
    const char* p = text.c_str();
    for (;;) {
        char* end = nullptr;
        values.push_back(std::strtold(p, &end));
        // Tested before the character at end is looked at: an empty field, as in "5:" or "",
        // consumes nothing and is refused here.
        if (end == p) Refuse(std::string(option) + ": not a number in \"" + text + "\"");
        if (*end == '\0') break;
        if (*end != ':') Refuse(std::string(option) + ": \"" + text + "\" is not a list of numbers");
        p = end + 1;
    }
    if (values.size() != count) Refuse(std::string(option) + ": \"" + text + "\" needs " + std::to_string(count) + " numbers");
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace hh;
    RunObserver observer;  // draws nothing and never yields
    Simulation sim;
    int runs = 1;
    std::string tables;
    // The settings and stimulation of the options, over the start-up ones.
    const auto setUp = [&](ParameterSet p) {
        std::vector<VoltageStep> steps;
        std::vector<StimulusPulse> pulses, clamps;
        std::vector<RampStimulus> ramps;
        std::vector<SineStimulus> sines;
        std::vector<NoiseStimulus> noises;
        p.considerMultitask = false;
        for (int i = 1; i < argc; ++i) {
            const std::string option = argv[i];
            if (option == "--true-current") {
                p.trueCurrent = true;
                continue;
            }
            if (i + 1 >= argc) Refuse(option + ": a value is missing");
            const std::string value = argv[++i];
            if (option == "--max-time") {
                p.maxTime = Numbers("--max-time", value, 1)[0];
            } else if (option == "--initial-voltage") {
                p.initialVoltage = Numbers("--initial-voltage", value, 1)[0];
            } else if (option == "--voltage-step") {
                const auto n = Numbers("--voltage-step", value, 2);
                if (steps.size() >= kMaxStimuli) Refuse("too many voltage steps");
                steps.push_back({n[0], n[1]});
            } else if (option == "--current-pulse") {
                const auto n = Numbers("--current-pulse", value, 3);
                if (pulses.size() >= kMaxStimuli) Refuse("too many current pulses");
                pulses.push_back({n[0], n[1], n[2]});
            } else if (option == "--clamp") {
                const auto n = Numbers("--clamp", value, 3);
                if (clamps.size() >= kMaxStimuli) Refuse("too many clamp intervals");
                clamps.push_back({n[0], n[1], n[2]});
            } else if (option == "--ramp") {
                const auto n = Numbers("--ramp", value, 4);
                ramps.push_back({n[0], n[1], n[2], n[3]});
            } else if (option == "--sine") {
                const auto n = Numbers("--sine", value, 6);
                sines.push_back({n[0], n[1], n[2], n[3], n[4], n[5]});
            } else if (option == "--noise") {
                const auto n = Numbers("--noise", value, 6);
                noises.push_back({n[0], n[1], n[2], n[3], n[4], static_cast<std::uint64_t>(n[5])});
            } else if (option == "--rate-tables") {
                tables = value;
            } else if (option == "--repeat") {
                runs = std::atoi(value.c_str());
                if (runs < 1) Refuse("--repeat: \"" + value + "\" is not a positive whole number");
            } else {
                Refuse("unknown option \"" + option + "\"");
            }
        }
        return SettingsCommit{std::move(p),
                              Stimulation(steps, pulses, clamps).WithRamps(ramps).WithSines(sines).WithNoises(noises)};
    };
    double ms = 0;
    for (int run = 0; run < runs; ++run) {
        sim.Reset();
        // Read first: the guard of Read() lives to the end of its statement.
        ParameterSet startUp = sim.step.Read()->Parameters;
        sim.Commit(setUp(std::move(startUp)));
        if (!tables.empty()) {
            try {
                sim.SelectRateSource(true, tables);
            } catch (const Error& e) {
                Refuse(std::string("--rate-tables: ") + e.what());
            }
            ParameterSet withTables = sim.step.Read()->Parameters;
            withTables.loadAlphaBetaTables = true;
            sim.Commit({.parameters = withTables});
        }
        const auto start = std::chrono::steady_clock::now();
        sim.Run(observer);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const auto traces = sim.traces.Read();
    const TraceStore& Traces = *traces;

    const std::string text = ExportTable(Traces);
    std::fwrite(text.data(), 1, text.size(), stdout);
    int lowest = 1;
    for (int i = 2; i <= Traces.sampleCount; ++i)
        if (Traces.samples[static_cast<std::size_t>(i)].V < Traces.samples[static_cast<std::size_t>(lowest)].V) lowest = i;
    const SampleRecord& low = Traces.samples[static_cast<std::size_t>(lowest)];
    std::fprintf(stderr, "long double: %d significand bits\nsteps: %ld\nsamples: %d\nmost negative V: %s mV at t %s ms\n",
                 kLongDoubleDigits, sim.LastRun().steps, Traces.sampleCount, FormatFixed(low.V, 0, 4).c_str(),
                 FormatFixed(low.t, 0, 4).c_str());
    std::fprintf(stderr, "engine time: %.3f ms per run (mean of %d)\n", ms / runs, runs);
    return 0;
}
