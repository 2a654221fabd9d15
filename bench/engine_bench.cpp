// Speed of whole calculation runs against the floor of a formula step: a
// plain explicit Euler loop over the same six rates (six exponentials per
// step), and of the engine's exponential against the library's expl.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.hpp"
#include "engine/exp.hpp"
#include "engine/fileio.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "engine/spike_measures.hpp"
#include "engine/spikes.hpp"

namespace {

using namespace hh;

void ReportSteps(benchmark::State& state, long stepsPerRun) {
    state.counters["steps"] = static_cast<double>(stepsPerRun);
    state.counters["per_step"] = benchmark::Counter(static_cast<double>(stepsPerRun),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void PrepareDefaults(Simulation& sim, long double initialVoltage) {
    auto s = sim.step.Lock();
    s->Parameters.considerMultitask = false;
    s->Parameters.initialVoltage = initialVoltage;
}

void RunRepeatedly(benchmark::State& state, Simulation& sim) {
    RunObserver quiet;
    for (auto _ : state) {
        sim.Run(quiet);
        benchmark::DoNotOptimize(sim.traces.Read()->sampleCount);
    }
    ReportSteps(state, sim.LastRun().steps);
}

// The default run with an initial voltage of -15 mV: an action potential, about 1535 steps.
void BM_FormulaRun(benchmark::State& state) {
    Simulation sim;
    PrepareDefaults(sim, -15);
    RunRepeatedly(state, sim);
}
BENCHMARK(BM_FormulaRun)->Unit(benchmark::kMicrosecond);

// The same run with the rates looked up in tables built from the formulas.
void BM_TableRun(benchmark::State& state) {
    Simulation sim;
    PrepareDefaults(sim, -15);
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("hh_bench_" + std::to_string(::getpid()) + ".tbl");
    WriteFileReplacing(file.string(), BuildRateTableFile());
    sim.SelectRateSource(true, file.string());
    std::filesystem::remove(file);
    RunRepeatedly(state, sim);
}
BENCHMARK(BM_TableRun)->Unit(benchmark::kMicrosecond);

// 1000 ms under a constant depolarising current of -10 µA/cm²: repetitive firing.
void PrepareRepetitiveFiring(Simulation& sim) {
    PrepareDefaults(sim, 0);
    ParameterSet p = sim.step.Read()->Parameters;
    p.maxTime = 1000;
    sim.Commit({p, Stimulation({}, {{0, 1000, -10}}, {})});
}

void BM_RepetitiveFiring(benchmark::State& state) {
    Simulation sim;
    PrepareRepetitiveFiring(sim);
    RunRepeatedly(state, sim);
}
BENCHMARK(BM_RepetitiveFiring)->Unit(benchmark::kMillisecond);

// The two runs above with every spike measured at every step (the window's
// runs and batch --measures): the cost of the measures over the plain run.
struct MeasuringObserver final : RunObserver {
    SpikeDetector spikes{-50};
    SpikeMeasurer measures{spikes};
    SpikeDetector* Spikes() override { return &spikes; }
    StepWatcher* EveryStep() override { return &measures; }
};

void MeasureRepeatedly(benchmark::State& state, Simulation& sim) {
    MeasuringObserver measured;
    std::size_t spikes = 0;
    for (auto _ : state) {
        sim.Run(measured);
        spikes = measured.measures.Table().size();
        benchmark::DoNotOptimize(spikes);
    }
    ReportSteps(state, sim.LastRun().steps);
    state.counters["spikes"] = static_cast<double>(spikes);
}

void BM_MeasuredRun(benchmark::State& state) {
    Simulation sim;
    PrepareDefaults(sim, -15);
    MeasureRepeatedly(state, sim);
}
BENCHMARK(BM_MeasuredRun)->Unit(benchmark::kMicrosecond);

void BM_MeasuredRepetitiveFiring(benchmark::State& state) {
    Simulation sim;
    PrepareRepetitiveFiring(sim);
    MeasureRepeatedly(state, sim);
}
BENCHMARK(BM_MeasuredRepetitiveFiring)->Unit(benchmark::kMillisecond);

// Fifteen runs of the default protocol (-15 mV), each on a simulation of its
// own: one after the other on one thread (range 1), or side by side on
// fifteen threads (range 15). The wall-clock time of all fifteen.
void BM_FifteenRuns(benchmark::State& state) {
    constexpr int kRuns = 15;
    const auto threads = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<Simulation>> sims;
    for (int i = 0; i < kRuns; ++i) {
        sims.push_back(std::make_unique<Simulation>());
        PrepareDefaults(*sims.back(), -15);
    }
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                RunObserver quiet;
                for (int i = t; i < kRuns; i += threads) sims[static_cast<std::size_t>(i)]->Run(quiet);
            });
        }
        for (std::thread& th : pool) th.join();
    }
    state.counters["runs"] = kRuns;
}
BENCHMARK(BM_FifteenRuns)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// The six formula rates over the library's expl, for comparison with the
// engine's own exponential.
struct LibraryRates {
    static long double AlphaN(long double v) { return 0.01L * (v + 10) / (expl((v + 10) / 10) - 1); }
    static long double BetaN(long double v) { return 0.125L * expl(v / 80); }
    static long double AlphaM(long double v) { return 0.1L * (v + 25) / (expl((v + 25) / 10) - 1); }
    static long double BetaM(long double v) { return 4 * expl(v / 18); }
    static long double AlphaH(long double v) { return 0.07L * expl(v / 20); }
    static long double BetaH(long double v) { return 1 / (expl((v + 30) / 10) + 1); }
};
struct EngineRates {
    static long double AlphaN(long double v) { return hh::AlphaN(v); }
    static long double BetaN(long double v) { return hh::BetaN(v); }
    static long double AlphaM(long double v) { return hh::AlphaM(v); }
    static long double BetaM(long double v) { return hh::BetaM(v); }
    static long double AlphaH(long double v) { return hh::AlphaH(v); }
    static long double BetaH(long double v) { return hh::BetaH(v); }
};

// The floor: 1535 explicit Euler steps of V, n, m, h over the six formula rates.
template <class Rates>
void EulerLoop(benchmark::State& state) {
    constexpr long kSteps = 1535;
    const long double gK = 36, gNa = 120, gL = 0.3L, vK = 12, vNa = -115, vL = -10.6L, cm = 2, dt = 0.01L / 1.535L;
    for (auto _ : state) {
        long double v = -15, n = 0.3177L, m = 0.0529L, h = 0.5961L;
        benchmark::DoNotOptimize(v);
        for (long i = 0; i < kSteps; ++i) {
            long double an = Rates::AlphaN(v), bn = Rates::BetaN(v), am = Rates::AlphaM(v), bm = Rates::BetaM(v),
                        ah = Rates::AlphaH(v), bh = Rates::BetaH(v);
            long double n4 = n * n * n * n;
            long double m3h = m * m * m * h;
            long double ionic = gK * n4 * (v - vK) + gNa * m3h * (v - vNa) + gL * (v - vL);
            v -= dt * ionic / cm;
            n += dt * (an * (1 - n) - bn * n);
            m += dt * (am * (1 - m) - bm * m);
            h += dt * (ah * (1 - h) - bh * h);
        }
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(n);
    }
    ReportSteps(state, kSteps);
}
void BM_EulerBaseline(benchmark::State& state) { EulerLoop<EngineRates>(state); }
BENCHMARK(BM_EulerBaseline)->Unit(benchmark::kMicrosecond);
// The same loop over the library's expl: the floor before the engine had its own.
void BM_EulerBaselineLibraryExp(benchmark::State& state) { EulerLoop<LibraryRates>(state); }
BENCHMARK(BM_EulerBaselineLibraryExp)->Unit(benchmark::kMicrosecond);

// The exponential alone over the rate functions' range: independent calls,
// which may overlap where the function is inlined.
template <long double (*F)(long double)>
void ExpCalls(benchmark::State& state) {
    constexpr int kCalls = 1000;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            long double x = -25 + i * 0.05L;
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(F(x));
        }
    }
    state.counters["per_call"] =
        benchmark::Counter(kCalls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
long double LibraryExp(long double x) { return expl(x); }
BENCHMARK(ExpCalls<hh::Exp>)->Name("BM_Exp")->Unit(benchmark::kMicrosecond);
BENCHMARK(ExpCalls<LibraryExp>)->Name("BM_LibraryExp")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
