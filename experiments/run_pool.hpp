#pragma once
// The runs of an experiment on a pool of threads: threshold searches and
// single runs. Each search is the plain serial search (ScanStrengths, then
// halving); free threads run the strengths that the next steps of a search
// may need before they are known to be needed, and the search then walks
// down through the results. Which runs were computed ahead changes nothing
// of the answers, only the time.
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/spike_measures.hpp"
#include "experiments/experiments.hpp"

namespace hh::experiments::detail {

// One run: the stimuli that replace the protocol's, its length and start.
struct RunSpec {
    long double initialVoltage = 0;
    bool gatesAtInitialVoltage = false;  // else the gates start at rest
    long double maxTime = 10;
    std::vector<StimulusPulse> pulses;
    std::vector<StimulusPulse> clamps;
    std::vector<VoltageStep> steps;
    std::optional<MembraneConstants> constants;  // none: the protocol's
    bool measureSpikes = false;  // the measures of each spike (RunMeasures::spikeTable)
};

// The stored samples taken while the membrane was held at `voltage` between
// from and to.
struct ClampWindow {
    long double from, to, voltage;
};

struct ClampMeasures {
    float iiMin, iiMax, iiEnd, iiEarly, gNaMax, gKMax;
};

// Of the stored samples held at a window's voltage inside it: the first
// one's and the last one's Ii, and the largest gNa, as stored and as the
// vertex of the parabola through it and its two neighbours (when both lie in
// the window and the vertex between them).
struct WindowMeasures {
    float iiFirst, iiLast, gNaMax;
    long double gNaPeak;
};

struct RunMeasures {
    std::vector<long double> spikes;      // spike times (SpikeDetector), ms
    std::optional<ClampMeasures> clamp;   // with a clamp window and samples in it
    std::vector<std::optional<WindowMeasures>> windows;  // of AddRun's windows, in order
    float peakV = 0;                      // the most negative V of the stored samples
    std::vector<SpikeMeasures> spikeTable;  // with RunSpec::measureSpikes: each spike's, as the spikes
};

// The protocol `base` with the run's stimuli, length and initial voltage.
Protocol ProtocolOfRun(const Protocol& base, const RunSpec& spec);

// A search for the least strength that fires: the scan of ScanStrengths(limit)
// and then halving, or, with a bracket, halving [not firing, firing] from the
// start. The halving ends when the bracket is at most precision × its firing
// end wide, or when its midpoint is one of its ends (it can shrink no more),
// and gives the firing end. With scanOnly the search only asks whether a
// strength of the scan fires: it tries them from the limit down and ends at
// the first that fires, giving it (none: none fires).
struct SearchSpec {
    std::function<RunSpec(long double strength)> run;  // strength is a magnitude
    int spikesToFire = 1;
    long double limit = 1000;
    long double precision = 0.001L;
    std::optional<std::pair<long double, long double>> bracket;
    bool scanOnly = false;
};

class Batch {
public:
    Batch(const Protocol& protocol, const RateSource& rates, long double criterion, const ExperimentControl& control);
    ~Batch();

    std::size_t AddSearch(SearchSpec spec);
    std::size_t AddRun(RunSpec spec, std::optional<ClampWindow> window = std::nullopt);
    // A run measured in each of `windows` (RunMeasures::windows).
    std::size_t AddRun(RunSpec spec, std::vector<ClampWindow> windows);
    // Called (one at a time, from a worker) when item `index` is finished.
    std::function<void(std::size_t index)> itemDone;
    // Runs every item; false when cancelled.
    bool Run();

    // The threshold magnitude found (none: no strength up to the limit fires).
    std::optional<long double> Threshold(std::size_t item) const;
    const RunMeasures& Measures(std::size_t item) const;
    long RunsDone() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace hh::experiments::detail
