// Whether a protocol fires by itself: one run of it with its stimuli taken
// away, its spikes found by the experiments' own rule.
#include <atomic>
#include <optional>
#include <vector>

#include "engine/engine.hpp"
#include "experiments/experiments.hpp"
#include "experiments/run_pool.hpp"

namespace hh::experiments {

std::optional<long double> SpikeWithoutStimulus(const Protocol& protocol, const RateSource& rates,
                                                const std::atomic<bool>* cancel, long double criterion) {
    ExperimentControl control;
    control.jobs = 1;
    control.cancel = cancel;
    detail::Batch batch(protocol, rates, criterion, control);
    detail::RunSpec spec;
    spec.initialVoltage = protocol.initialVoltage;
    spec.maxTime = protocol.maxTime;
    batch.AddRun(spec);
    if (!batch.Run()) return std::nullopt;
    const std::vector<long double>& spikes = batch.Measures(0).spikes;
    if (spikes.empty()) return std::nullopt;
    return spikes.front();
}

}  // namespace hh::experiments
