// The default strength-duration curve at precision 0.001 on one thread and
// on every core, side by side; the counters give the speed-up's inputs and
// the memory of one simulation (every run of a worker uses one).
//
//   build/bench/experiments_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <thread>

#include "experiments/experiments.hpp"

namespace {

using namespace hh::experiments;

void StrengthDurationCurve(benchmark::State& state) {
    const Protocol protocol = DefaultProtocol();
    ExperimentOptions options = DefaultOptions(ExperimentKind::StrengthDuration);
    options.precision = 0.001L;
    ExperimentControl control;
    control.jobs = static_cast<unsigned>(state.range(0));
    long runs = 0;
    for (auto _ : state) {
        ExperimentResult r = RunExperiment(protocol, options, hh::RateSource{}, control);
        runs = r.runs;
        benchmark::DoNotOptimize(r.table.rows.data());
    }
    state.counters["threads"] = static_cast<double>(control.jobs);
    state.counters["runs"] = static_cast<double>(runs);
    // One simulation per worker; it allocates nothing beyond itself while it
    // runs with the formulas (tables would be shared, not copied).
    state.counters["sim_bytes"] = static_cast<double>(sizeof(hh::Simulation));
}

void Arguments(benchmark::internal::Benchmark* b) {
    b->Arg(1);
    b->Arg(static_cast<long>(std::max(1u, std::thread::hardware_concurrency())));
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK(StrengthDurationCurve)->Apply(Arguments);

}  // namespace

BENCHMARK_MAIN();
