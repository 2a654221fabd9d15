// The spike rule at the steps where V is at or past the criterion.
#include "engine/spikes.hpp"

namespace hh {

void SpikeDetector::Start(const MembraneModel& m) {
    times_.clear();
    armed_ = true;
    tBefore_ = m.time;
    vBefore_ = m.vTable.value;
    pastBefore_ = !(vBefore_ > criterion_);
    iiBefore_ = pastBefore_ ? m.IonicCurrent(vBefore_) : 0;
}

bool SpikeDetector::Past(const MembraneModel& m, long double v, long double t) {
    bool began = false;
    long double ii = 0;
    if (armed_ && !m.clampOn) {
        ii = m.IonicCurrent(v);
        if (ii > 0) {
            // The fraction of the step at which the later condition became true.
            long double f = 0;
            if (!pastBefore_) {
                f = (vBefore_ - criterion_) / (vBefore_ - v);  // vBefore_ > criterion_ >= v
            } else if (iiBefore_ < 0) {
                f = -iiBefore_ / (ii - iiBefore_);
            }
            times_.push_back(tBefore_ + (t - tBefore_) * f);
            armed_ = false;
            began = true;
        }
    }
    pastBefore_ = true;
    iiBefore_ = ii;
    tBefore_ = t;
    vBefore_ = v;
    return began;
}

}  // namespace hh
