#pragma once
// The measures of each spike of a run, taken at every integration step as
// the run computes them (not from its stored samples). A spike is the one of
// SpikeDetector (engine/spikes.hpp); its onset is the detector's time.
//
// Potentials are in the 1952 convention (displacement from rest,
// depolarisation negative), times in ms:
// - threshold: V where the net ionic current last turned inward (Ii from
//   <= 0 to > 0) before the onset, linear within that step: from there the
//   membrane drives the depolarisation itself. Without such a turn since the
//   previous spike came back above the criterion (or since time 0), V there.
// - peak: the most negative V of the spike, before it comes back above the
//   criterion; the vertex of the parabola through the step at the extreme
//   and its two neighbours. Its time less the onset is the time to peak.
// - amplitude: threshold - peak (mV, positive).
// - half-width: the time between the rise through and the return through
//   the half level (threshold + peak)/2, each crossing linear within its step.
// - max rise: the largest rate of depolarisation, -dV/dt, over the steps
//   from the threshold to the peak (mV/ms, positive), dV/dt of a step being
//   its change of V over its length, refined by a parabola like the peak.
// - AHP: the most positive V from the peak to the next spike's onset (or the
//   end of the run), refined like the peak; AHP time: its time less the
//   peak's.
// A measure the run did not reach is absent: a spike cut by the end of the
// run (V not back above the criterion) has its onset and threshold only; the
// half-width needs the return through the half level before the next onset,
// the AHP a V lower again after it, before the end of the run.
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/engine.hpp"
#include "engine/spikes.hpp"

namespace hh {

struct SpikeMeasures {
    long double onset = 0;      // ms
    long double threshold = 0;  // mV
    std::optional<long double> peak;       // mV
    std::optional<long double> amplitude;  // mV
    std::optional<long double> timeToPeak; // ms
    std::optional<long double> halfWidth;  // ms
    std::optional<long double> maxRise;    // mV/ms
    std::optional<long double> ahp;        // mV
    std::optional<long double> ahpTime;    // ms
};

namespace spike_measures {

struct Point {
    long double t, v;
};
// The start and end of one step.
struct Segment {
    Point from, to;
};
// An extreme of a sequence of points with the points on either side of
// it, for the parabola through the three.
struct Extreme {
    Point before{}, at{}, after{};
    bool valid = false, hasBefore = false, hasAfter = false;
    // With `higher`, a maximum; else a minimum.
    void Add(const Point& p, const Point* previous, bool higher);
    Point Refined() const;
};

// What is followed from a threshold candidate on: the most negative V,
// the fastest rise up to it, the highest V since then, and the steps that
// the half level may cross on the way down and back.
struct Rise {
    Point start{};
    Extreme lowest, fastest, fastestAtLowest, highestSinceLowest;
    std::vector<Segment> down;  // each a new lowest V, at most halfway to the criterion
    std::vector<Segment> back;  // each a new highest V since the lowest, in the spike
    bool overflow = false;      // too many steps to keep: no half-width
};
struct Open {
    SpikeMeasures m;
    Rise rise;
    bool inSpike = true;  // not yet back above the criterion
    long double peakTime = 0;
    long double half = 0;      // the half level
    long double halfRise = 0;  // when the rise crossed it
    bool halfPending = false;  // the return through it not yet seen
};

}  // namespace spike_measures

// Watches a run's steps beside its spike detector, which the run must show
// every step before this one (the observer's Spikes() and EveryStep()).
class SpikeMeasurer final : public StepWatcher {
public:
    explicit SpikeMeasurer(const SpikeDetector& spikes) : spikes_(spikes) {}

    void Start(const MembraneModel& m) override;
    void Step(const MembraneModel& m) override;

    // The spikes so far, in order; the last one as far as the run has come.
    std::vector<SpikeMeasures> Table() const;

    using Point = spike_measures::Point;
    using Segment = spike_measures::Segment;
    using Extreme = spike_measures::Extreme;

private:
    using Rise = spike_measures::Rise;
    using Open = spike_measures::Open;

    void Follow(Rise& r, const Segment& s, const Point& rate, bool inSpike) const;
    void EndOfSpike(Open& o, const Point& now);
    // The measures of o as far as they are known, with its AHP.
    static void Close(const Open& o, std::vector<SpikeMeasures>& out);

    const SpikeDetector& spikes_;
    std::size_t count_ = 0;
    Point last_{};
    long double iiLast_ = 0;
    Point lastRate_{};
    bool haveRate_ = false;
    Rise next_;  // the next spike's threshold candidate and rise
    std::optional<Open> open_;
    std::vector<SpikeMeasures> done_;
};

}  // namespace hh
