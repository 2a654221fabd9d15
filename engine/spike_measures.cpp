// The spike measures, followed step by step: memory grows only with the
// number of spikes and with the steps of a spike's own rise and fall.
#include "engine/spike_measures.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace hh {
namespace {

// A spike whose rise or fall takes more steps than this (a membrane that
// stays depolarised for a long run) gets no half-width.
constexpr std::size_t kMaxSegments = std::size_t{1} << 20;

// Where a step crosses `level`, linear between its ends.
long double Crossing(const SpikeMeasurer::Segment& s, long double level) {
    const long double dv = s.to.v - s.from.v;
    long double f = dv != 0 ? (level - s.from.v) / dv : 1;
    f = std::clamp(f, 0.0L, 1.0L);
    return s.from.t + (s.to.t - s.from.t) * f;
}

}  // namespace

void spike_measures::Extreme::Add(const Point& p, const Point* previous, bool higher) {
    if (!valid || (higher ? p.v > at.v : p.v < at.v)) {
        valid = true;
        at = p;
        hasBefore = previous != nullptr;
        if (previous) before = *previous;
        hasAfter = false;
    } else if (!hasAfter) {
        after = p;
        hasAfter = true;
    }
}

spike_measures::Point spike_measures::Extreme::Refined() const {
    if (!hasBefore || !hasAfter) return at;
    const long double t0 = before.t, t1 = at.t, t2 = after.t;
    if (!(t0 < t1 && t1 < t2)) return at;
    // Newton's form: v0 + d1 (t - t0) + a (t - t0)(t - t1).
    const long double d1 = (at.v - before.v) / (t1 - t0);
    const long double d2 = (after.v - at.v) / (t2 - t1);
    const long double a = (d2 - d1) / (t2 - t0);
    if (!(a != 0) || !std::isfinite(a)) return at;
    const long double t = (t0 + t1) / 2 - d1 / (2 * a);
    if (!(t >= t0 && t <= t2)) return at;
    return Point{t, before.v + d1 * (t - t0) + a * (t - t0) * (t - t1)};
}

void SpikeMeasurer::Start(const MembraneModel& m) {
    count_ = spikes_.Count();
    last_ = Point{m.time, m.vTable.value};
    iiLast_ = m.clampOn ? 0 : m.IonicCurrent(last_.v);
    haveRate_ = false;
    next_ = Rise{};
    next_.start = last_;
    open_.reset();
    done_.clear();
}

void SpikeMeasurer::Follow(Rise& r, const Segment& s, const Point& rate, bool inSpike) const {
    const Point& p = s.to;
    r.lowest.Add(p, &s.from, false);
    r.fastest.Add(rate, haveRate_ ? &lastRate_ : nullptr, true);
    if (r.lowest.at.t == p.t) {
        r.fastestAtLowest = r.fastest;
        r.highestSinceLowest = Extreme{};
        r.back.clear();
        // The half level lies between the threshold and the peak, and the
        // peak is at or past the criterion: a V above halfway from the
        // threshold to the criterion never crosses it.
        if (p.v <= (r.start.v + spikes_.Criterion()) / 2) {
            if (r.down.size() < kMaxSegments) r.down.push_back(s);
            else r.overflow = true;
        }
        return;
    }
    if (r.fastestAtLowest.valid && !r.fastestAtLowest.hasAfter) {
        r.fastestAtLowest.after = rate;
        r.fastestAtLowest.hasAfter = true;
    }
    r.highestSinceLowest.Add(p, &s.from, true);
    if (inSpike && r.highestSinceLowest.at.t == p.t) {
        if (r.back.size() < kMaxSegments) r.back.push_back(s);
        else r.overflow = true;
    }
}

void SpikeMeasurer::EndOfSpike(Open& o, const Point& now) {
    Rise& r = o.rise;
    const Point peak = r.lowest.Refined();
    o.m.peak = peak.v;
    o.peakTime = peak.t;
    o.m.timeToPeak = peak.t - o.m.onset;
    o.m.amplitude = o.m.threshold - peak.v;
    if (r.fastestAtLowest.valid) o.m.maxRise = r.fastestAtLowest.Refined().v;
    o.half = (o.m.threshold + peak.v) / 2;
    if (!r.overflow) {
        // The first new lowest V at or past the half level, and the first V
        // back at or above it after the lowest.
        const auto down = std::partition_point(r.down.begin(), r.down.end(),
                                               [&](const Segment& s) { return s.to.v > o.half; });
        if (down != r.down.end()) {
            o.halfRise = Crossing(*down, o.half);
            const auto back = std::partition_point(r.back.begin(), r.back.end(),
                                                   [&](const Segment& s) { return s.to.v < o.half; });
            if (back != r.back.end()) o.m.halfWidth = Crossing(*back, o.half) - o.halfRise;
            else o.halfPending = true;
        }
    }
    std::vector<Segment>().swap(r.down);
    std::vector<Segment>().swap(r.back);
    o.inSpike = false;
    // The next threshold candidate: V where this spike came back.
    next_ = Rise{};
    next_.start = now;
}

void SpikeMeasurer::Close(const Open& o, std::vector<SpikeMeasures>& out) {
    SpikeMeasures m = o.m;
    const Extreme& h = o.rise.highestSinceLowest;
    if (!o.inSpike && h.valid && h.hasAfter) {
        const Point trough = h.Refined();
        m.ahp = trough.v;
        m.ahpTime = trough.t - o.peakTime;
    }
    out.push_back(m);
}

void SpikeMeasurer::Step(const MembraneModel& m) {
    const Point p{m.time, m.vTable.value};
    const bool clamped = m.clampOn;
    const long double ii = clamped ? 0 : m.IonicCurrent(p.v);
    // Where the step began: V less the step's increment (after a voltage
    // step between two steps, the displaced V); held V under the clamp.
    const long double vFrom = clamped ? last_.v : p.v - m.vTable.increment;
    const Segment s{{last_.t, vFrom}, p};
    const long double dt = p.t - last_.t;
    const Point rate{(last_.t + p.t) / 2, clamped || !(dt > 0) ? 0 : (vFrom - p.v) / dt};
    const bool began = spikes_.Count() > count_;
    count_ = spikes_.Count();

    if (open_ && open_->inSpike) {
        Follow(open_->rise, s, rate, true);
        if (p.v > spikes_.Criterion()) EndOfSpike(*open_, p);
    } else {
        // The net ionic current turns inward: a new threshold candidate, at
        // the same fraction of the step as the detector takes.
        if (!clamped && ii > 0 && !(iiLast_ > 0)) {
            const long double f = iiLast_ < 0 ? -iiLast_ / (ii - iiLast_) : 0;
            next_ = Rise{};
            next_.start = Point{last_.t + dt * f, vFrom + (p.v - vFrom) * f};
        }
        Follow(next_, s, rate, false);
        if (open_) {
            // After its spike: the after-hyperpolarisation, and the return
            // through the half level when it comes after the criterion.
            open_->rise.highestSinceLowest.Add(p, &s.from, true);
            if (open_->halfPending && p.v >= open_->half) {
                open_->m.halfWidth = Crossing(s, open_->half) - open_->halfRise;
                open_->halfPending = false;
            }
        }
        if (began) {
            if (open_) Close(*open_, done_);
            open_.emplace();
            open_->m.onset = spikes_.Times().back();
            open_->m.threshold = next_.start.v;
            open_->rise = std::move(next_);
            next_ = Rise{};
            next_.start = p;
        }
    }
    iiLast_ = ii;
    last_ = p;
    lastRate_ = rate;
    haveRate_ = true;
}

std::vector<SpikeMeasures> SpikeMeasurer::Table() const {
    std::vector<SpikeMeasures> out = done_;
    if (open_) Close(*open_, out);
    return out;
}

}  // namespace hh
