#pragma once
// What a spike is, for every experiment, measure and view: the membrane's own
// regenerative excursion past a criterion, seen at every integration step of
// a run (not in its stored samples).
//
// A spike begins at the first step at which V is at or past the criterion
// (V <= criterion: depolarisation is negative) while the net ionic current is
// inward (Ii > 0 here, so that the membrane by itself drives V further past
// the criterion) and the membrane is not clamped. A stimulus that pushes V
// past the criterion against an outward current makes no spike; should the
// membrane then take over while V is still past it, the spike begins there.
// After a spike the next can begin only once V has come back above the
// criterion. Its time is where the later of the two conditions became true,
// linear between the two steps around it: the crossing of the criterion, or
// the ionic current's turn to inward.
#include <cstddef>
#include <vector>

#include "engine/engine.hpp"

namespace hh {

class SpikeDetector {
public:
    // stopAfter > 0: the run that feeds this detector ends at that spike.
    explicit SpikeDetector(long double criterion, std::size_t stopAfter = 0)
        : criterion_(criterion), stopAfter_(stopAfter) {}

    long double Criterion() const { return criterion_; }
    // The model at the start of a run (time 0); forgets the spikes found.
    void Start(const MembraneModel& m);
    // The model after each step of the run; true when a spike began in it.
    inline bool Step(const MembraneModel& m);
    // Whether the run can stop: stopAfter spikes have been found.
    bool Enough() const { return stopAfter_ > 0 && times_.size() >= stopAfter_; }

    const std::vector<long double>& Times() const { return times_; }  // ms, in order
    std::size_t Count() const { return times_.size(); }

private:
    bool Past(const MembraneModel& m, long double v, long double t);

    long double criterion_;
    std::size_t stopAfter_;
    std::vector<long double> times_;
    // The step before: its time and V; while past the criterion, its ionic
    // current (pastBefore_).
    long double tBefore_ = 0, vBefore_ = 0, iiBefore_ = 0;
    bool pastBefore_ = false;
    bool armed_ = true;  // a spike may begin (none is going on)
};

inline bool SpikeDetector::Step(const MembraneModel& m) {
    const long double v = m.vTable.value, t = m.time;
    if (v > criterion_) [[likely]] {
        armed_ = true;
        pastBefore_ = false;
        tBefore_ = t;
        vBefore_ = v;
        return false;
    }
    return Past(m, v, t);
}

}  // namespace hh
