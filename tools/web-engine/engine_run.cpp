// One run of the engine from its start-up state, written as the program's
// export table (tab-separated, CRLF lines) on standard output; steps, samples,
// the most negative V and the engine's time on standard error.
// Usage: engine_run INITIAL_VOLTAGE_MV
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/engine.hpp"
#include "engine/format.hpp"

int main(int argc, char** argv) {
    using namespace hh;
    // The run is repeated for the time; the pause after each drawing (for
    // other programs' sake) is left out, as it would time the clock only.
    constexpr int kRuns = 20;
    RunObserver observer;
    double ms = 0;
    for (int run = 0; run < kRuns; ++run) {
        InitialiseEngine();
        if (argc > 1) Parameters.initialVoltage = std::strtold(argv[1], nullptr);
        Parameters.considerMultitask = false;
        const auto start = std::chrono::steady_clock::now();
        CalculationThread(observer, RunOptions{});
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    std::string text;
    for (int i = 0; i <= Traces.sampleCount; ++i) {
        const SampleRecord& r = Traces.samples[static_cast<std::size_t>(i)];
        const float values[] = {r.t, r.V, r.gKActual, r.gNaActual, r.n, r.m, r.h, r.Ii};
        const int decimals[] = {2, 2, 2, 2, 6, 6, 6, 2};
        for (int k = 0; k < 8; ++k) text += (k > 0 ? "\t" : "") + FormatFixed(values[k], 8, decimals[k]);
        text += "\r\n";
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    int lowest = 1;
    for (int i = 2; i <= Traces.sampleCount; ++i)
        if (Traces.samples[static_cast<std::size_t>(i)].V < Traces.samples[static_cast<std::size_t>(lowest)].V) lowest = i;
    const SampleRecord& low = Traces.samples[static_cast<std::size_t>(lowest)];
    std::fprintf(stderr, "long double: %d significand bits\nsteps: %ld\nsamples: %d\nmost negative V: %s mV at t %s ms\n",
                 kLongDoubleDigits, LastRun.steps, Traces.sampleCount, FormatFixed(low.V, 0, 4).c_str(),
                 FormatFixed(low.t, 0, 4).c_str());
    std::fprintf(stderr, "engine time: %.3f ms per run (mean of %d)\n", ms / kRuns, kRuns);
    return 0;
}
