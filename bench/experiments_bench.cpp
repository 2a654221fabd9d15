// The default strength-duration curve at precision 0.001 on one thread and
// on every core, side by side, with the speed-up of the second over the
// first; every kind at its defaults on one thread; sweeps of the temperature
// (a threshold search per value, and a measured run per value: the spike
// width) on one thread and every core; and the memory that one simulation
// running beside the others takes.
//
//   build/bench/experiments_bench --benchmark_counters_tabular=true
//
// The one-thread case runs first; the every-core case reports its speed-up
// against it (both as the mean time of an iteration). OneThreadThenEveryCore
// runs the two alternately and checks that their rows are the same. Other
// work on the machine lowers the speed-up: measure on a quiet machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <new>
#include <ratio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/engine.hpp"
#include "experiments/experiments.hpp"

namespace {

// Live heap bytes and their peak, counted by the replaced operator new below.
std::atomic<long> liveBytes{0}, peakBytes{0};

void Count(long bytes) {
    long now = liveBytes.fetch_add(bytes) + bytes;
    long peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

void* operator new(std::size_t n) {
    // The size is kept in front of the block, so that delete can count it.
    auto* p = static_cast<std::size_t*>(std::malloc(n + sizeof(std::max_align_t)));
    if (p == nullptr) throw std::bad_alloc();
    *p = n;
    Count(static_cast<long>(n));
    return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* q) noexcept {
    if (q == nullptr) return;
    auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(q) - sizeof(std::max_align_t));
    Count(-static_cast<long>(*p));
    std::free(p);
}
void operator delete(void* q, std::size_t) noexcept { operator delete(q); }

namespace {

using namespace hh::experiments;

double oneThreadMs = 0;

// The experiment on state.range(0) threads: its mean time, its runs and,
// once the one-thread time (kept in oneThread) is known, the speed-up.
void TimeOnThreads(benchmark::State& state, const Protocol& protocol, const ExperimentOptions& options,
                   double& oneThread) {
    ExperimentControl control;
    control.jobs = static_cast<unsigned>(state.range(0));
    long runs = 0;
    double totalMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ExperimentResult r = RunExperiment(protocol, options, hh::RateSource{}, control);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        runs = r.runs;
        benchmark::DoNotOptimize(r.table.rows.data());
    }
    const double meanMs = totalMs / static_cast<double>(state.iterations());
    if (control.jobs == 1) oneThread = meanMs;
    state.counters["threads"] = static_cast<double>(control.jobs);
    state.counters["runs"] = static_cast<double>(runs);
    if (oneThread > 0) state.counters["speed_up"] = oneThread / meanMs;
}

void StrengthDurationCurve(benchmark::State& state) {
    const Protocol protocol = DefaultProtocol();
    ExperimentOptions options = DefaultOptions(ExperimentKind::StrengthDuration);
    options.precision = 0.001L;
    TimeOnThreads(state, protocol, options, oneThreadMs);
}

void Arguments(benchmark::internal::Benchmark* b) {
    b->Arg(1);
    b->Arg(static_cast<long>(std::max(1u, std::thread::hardware_concurrency())));
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK(StrengthDurationCurve)->Apply(Arguments);

// The two side by side in every iteration, so that a change in the machine's
// speed during the measurement falls on both: the speed-up of the sums.
void OneThreadThenEveryCore(benchmark::State& state) {
    const Protocol protocol = DefaultProtocol();
    ExperimentOptions options = DefaultOptions(ExperimentKind::StrengthDuration);
    options.precision = 0.001L;
    ExperimentControl one, every;
    one.jobs = 1;
    every.jobs = std::max(1u, std::thread::hardware_concurrency());
    double oneMs = 0, everyMs = 0;
    bool same = true;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ExperimentResult a = RunExperiment(protocol, options, hh::RateSource{}, one);
        auto t1 = std::chrono::steady_clock::now();
        ExperimentResult b = RunExperiment(protocol, options, hh::RateSource{}, every);
        auto t2 = std::chrono::steady_clock::now();
        oneMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        everyMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        same = same && TableCsv(a.table) == TableCsv(b.table);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["one_thread_ms"] = oneMs / n;
    state.counters["every_core_ms"] = everyMs / n;
    state.counters["threads"] = static_cast<double>(every.jobs);
    state.counters["speed_up"] = oneMs / everyMs;
    state.counters["same_rows"] = same ? 1 : 0;
}
BENCHMARK(OneThreadThenEveryCore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Every kind at its defaults on one thread (the time of its runs, without
// the pool's speed-up), with the runs it computed.
void EveryKindOneThread(benchmark::State& state) {
    const auto kind = static_cast<ExperimentKind>(state.range(0));
    const Protocol protocol = DefaultProtocol();
    const ExperimentOptions options = DefaultOptions(kind);
    ExperimentControl control;
    control.jobs = 1;
    long runs = 0;
    for (auto _ : state) {
        ExperimentResult r = RunExperiment(protocol, options, hh::RateSource{}, control);
        runs = r.runs;
        benchmark::DoNotOptimize(r.table.rows.data());
    }
    state.SetLabel(std::string(KindName(kind)));
    state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(EveryKindOneThread)
    ->DenseRange(static_cast<int>(ExperimentKind::Threshold), static_cast<int>(ExperimentKind::Sweep))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);

// A sweep of the temperature from 6.3 to 26.3 °C in steps of 2, measuring
// the 0.5 ms pulse threshold at each, on one thread and on every core, with
// the speed-up of the second over the first.
double sweepOneThreadMs = 0;

void TemperatureSweep(benchmark::State& state) {
    const Protocol protocol = DefaultProtocol();
    ExperimentOptions options = DefaultOptions(ExperimentKind::Sweep);
    options.sweepConstant = "Temp";
    options.sweepValues.clear();
    for (int i = 0; i <= 10; ++i) options.sweepValues.push_back(6.3L + 2 * i);
    options.measure = SweepMeasure::Threshold;
    TimeOnThreads(state, protocol, options, sweepOneThreadMs);
}
BENCHMARK(TemperatureSweep)->Apply(Arguments);

// A sweep of single measured runs: the temperature from 6.3 to 26.3 °C in
// steps of 0.5 (41 runs of 10 ms, each spike measured at every step),
// measuring the half-width of the first spike of a pulse of -100 from 1 to
// 1.5 ms, on one thread and on every core, with the speed-up.
double spikeSweepOneThreadMs = 0;

ExperimentOptions SpikeWidthSweepOptions() {
    ExperimentOptions options = DefaultOptions(ExperimentKind::Sweep);
    options.sweepConstant = "Temp";
    options.sweepValues.clear();
    for (int i = 0; i <= 40; ++i) options.sweepValues.push_back(6.3L + 0.5L * i);
    options.measure = SweepMeasure::HalfWidth;
    return options;
}

Protocol SpikeWidthSweepProtocol() {
    Protocol protocol = DefaultProtocol();
    protocol.currentPulses = {{1, 1.5L, -100}};
    return protocol;
}

void SpikeWidthSweep(benchmark::State& state) {
    TimeOnThreads(state, SpikeWidthSweepProtocol(), SpikeWidthSweepOptions(), spikeSweepOneThreadMs);
}
BENCHMARK(SpikeWidthSweep)->Apply(Arguments);

// The same sweep on one thread and on every core alternately, as
// OneThreadThenEveryCore does for the strength-duration curve.
void SpikeWidthSweepOneThenEvery(benchmark::State& state) {
    const Protocol protocol = SpikeWidthSweepProtocol();
    const ExperimentOptions options = SpikeWidthSweepOptions();
    ExperimentControl one, every;
    one.jobs = 1;
    every.jobs = std::max(1u, std::thread::hardware_concurrency());
    double oneMs = 0, everyMs = 0;
    bool same = true;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ExperimentResult a = RunExperiment(protocol, options, hh::RateSource{}, one);
        auto t1 = std::chrono::steady_clock::now();
        ExperimentResult b = RunExperiment(protocol, options, hh::RateSource{}, every);
        auto t2 = std::chrono::steady_clock::now();
        oneMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        everyMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        same = same && TableCsv(a.table) == TableCsv(b.table);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["one_thread_ms"] = oneMs / n;
    state.counters["every_core_ms"] = everyMs / n;
    state.counters["threads"] = static_cast<double>(every.jobs);
    state.counters["speed_up"] = oneMs / everyMs;
    state.counters["same_rows"] = same ? 1 : 0;
}
BENCHMARK(SpikeWidthSweepOneThenEvery)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The heap a one-thread threshold experiment takes at its peak: its one
// simulation (every run of a worker reuses it) and everything around it.
void MemoryOfOneRun(benchmark::State& state) {
    const Protocol protocol = DefaultProtocol();
    const ExperimentOptions options = DefaultOptions(ExperimentKind::Threshold);
    ExperimentControl control;
    control.jobs = 1;
    long peak = 0;
    for (auto _ : state) {
        const long before = liveBytes.load();
        peakBytes = before;
        ExperimentResult r = RunExperiment(protocol, options, hh::RateSource{}, control);
        peak = peakBytes.load() - before;
        benchmark::DoNotOptimize(r.table.rows.data());
    }
    state.counters["sizeof_Simulation"] = static_cast<double>(sizeof(hh::Simulation));
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}
BENCHMARK(MemoryOfOneRun)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
