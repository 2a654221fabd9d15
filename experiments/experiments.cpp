// The experiments: the runs each one needs and the table it makes.
#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/format.hpp"
#include "engine/spike_measures.hpp"
#include "experiments/run_pool.hpp"
#include "experiments/chronaxie.hpp"
#include "experiments/experiments.hpp"
#include "experiments/fits.hpp"

namespace hh::experiments {

using detail::Batch;
using detail::ClampWindow;
using detail::RunSpec;
using detail::SearchSpec;

std::optional<Reversal> EarlyCurrentReversal(std::vector<std::pair<long double, Cell>> early) {
    std::erase_if(early, [](const auto& row) { return !row.second || !std::isfinite(*row.second); });
    std::stable_sort(early.begin(), early.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    auto inward = [&](std::size_t i) { return *early[i].second > 0; };
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < early.size(); ++i) {
        const bool lone = i > 0 && i + 1 < early.size() && inward(i - 1) == inward(i + 1) && inward(i) != inward(i - 1);
        if (!lone) kept.push_back(i);
    }
    for (std::size_t k = kept.size(); k-- > 1;) {
        const auto& [v0, i0] = early[kept[k - 1]];
        const auto& [v1, i1] = early[kept[k]];
        if (*i0 > 0 && *i1 <= 0) return Reversal{v0 + (v1 - v0) * (*i0 / (*i0 - *i1)), v0 - v1};
    }
    return std::nullopt;
}

namespace {

// A run's length: the protocol's, or the end of its last stimulus plus 10 ms if later.
long double RunLength(const Protocol& p, long double lastEnd) { return std::max(p.maxTime, lastEnd + 10); }

// A magnitude with the depolarising sign (a zero stays +0).
long double Depolarising(long double magnitude) { return magnitude == 0 ? 0.0L : -magnitude; }

// A threshold as reported: the depolarising sign.
Cell Signed(const std::optional<long double>& magnitude) {
    // No threshold stays an empty cell, distinct from a threshold of 0.
    if (!magnitude) return std::nullopt;
    return Depolarising(*magnitude);
}

// A column of current pulse strengths.
Column StimulusColumn(const char* name) { return {name, kCurrentDensityUnit, Column::Exact, true}; }

// What a search's result is known to: its relative precision.
Resolution Found(const ExperimentOptions& o) { return {Resolution::Relative, o.precision}; }

// Builds the search for one rectangular pulse; spikesToFire keeps its default of 1. The returned
// run function holds a reference to p, so the protocol must outlive the search and every copy of
// it.
SearchSpec PulseSearch(const Protocol& p, const ExperimentOptions& o, long double start, long double duration) {
    SearchSpec s;
    s.limit = LimitOf(o);
    s.precision = o.precision;
    // start and duration are captured by value because callers pass loop variables that are gone
    // by the time the search runs.
    s.run = [&p, start, duration](long double strength) {
        RunSpec r;
        r.initialVoltage = p.initialVoltage;
        r.pulses = {{start, start + duration, Depolarising(strength)}};
        // The extra time lets a spike that follows the pulse still fall inside the run: a pulse
        // from 1 to 1.5 ms with maxTime 10 gives a run of 11.5 ms.
        r.maxTime = RunLength(p, start + duration);
        return r;
    };
    return s;
}

// The search of the threshold experiment: a current pulse or the initial voltage.
SearchSpec ThresholdSearch(const Protocol& p, const ExperimentOptions& o) {
    if (o.stimulus != ThresholdStimulus::InitialVoltage) return PulseSearch(p, o, o.pulseStart, o.duration);
    SearchSpec s;
    s.limit = LimitOf(o);
    s.precision = o.precision;
    s.run = [&p](long double strength) {
        RunSpec spec;
        spec.initialVoltage = Depolarising(strength);
        // With no stimulus whose end must be waited for, the protocol's own length is used
        // unchanged.
        spec.maxTime = p.maxTime;
        return spec;
    };
    return s;
}

// Runs the batch and hands rows to the caller's callback as they complete.
class Runner {
public:
    // Only references are stored, so all five arguments must outlive the runner; result is filled
    // in place by the experiment functions.
    Runner(const Protocol& p, const RateSource& rates, const ExperimentOptions& o, const ExperimentControl& c,
           ExperimentResult& result)
        : p_(p), rates_(rates), o_(o), control_(c), result_(result) {}

    // Runs `batch`; makeRow(item) gives the row of a finished item (or none
    // for an item that makes no row of its own). False when cancelled.
    template <class MakeRow>
    bool Run(Batch& batch, MakeRow makeRow) {
        // The callback refers to makeRow and to this runner, so it is usable only while this
        // method is running. The item number is passed on as the row index, which is right only
        // because the experiments add their items in table order.
        batch.itemDone = [&](std::size_t item) {
            std::optional<std::vector<Cell>> row = makeRow(item);
            // Rows are reported through the runner's own control, whichever control the batch
            // itself was built with.
            if (row && control_.rowDone) control_.rowDone(item, *row);
        };
        bool done = batch.Run();
        // Added rather than assigned because the refractory experiment runs two batches, and done
        // before returning so that a cancelled batch is counted too.
        result_.runs += batch.RunsDone();
        return done;
    }

    const Protocol& p_;
    const RateSource& rates_;
    const ExperimentOptions& o_;
    const ExperimentControl& control_;
    ExperimentResult& result_;
};

bool Threshold(Runner& r) {
    const ExperimentOptions& o = r.o_;
    const Protocol& p = r.p_;
    Batch batch(p, r.rates_, o.criterion, r.control_);
    const bool voltage = o.stimulus == ThresholdStimulus::InitialVoltage;
    batch.AddSearch(ThresholdSearch(p, o));
    if (voltage) {
        r.result_.table.columns = {{"threshold initial voltage", "mV"}};
    } else {
        r.result_.table.columns = {{"pulse start", "ms"}, {"duration", "ms"}, StimulusColumn("threshold")};
    }
    auto row = [&](std::size_t item) -> std::vector<Cell> {
        Cell t = Signed(batch.Threshold(item));
        if (voltage) return {t};
        return {o.pulseStart, o.duration, t};
    };
    if (!r.Run(batch, [&](std::size_t item) { return std::optional(row(item)); })) return false;
    r.result_.table.rows = {row(0)};
    r.result_.figures = {{"threshold", voltage ? "mV" : kCurrentDensityUnit, Signed(batch.Threshold(0)), Found(o)}};
    return true;
}

bool StrengthDuration(Runner& r) {
    const ExperimentOptions& o = r.o_;
    Batch batch(r.p_, r.rates_, o.criterion, r.control_);
    for (long double d : o.durations) batch.AddSearch(PulseSearch(r.p_, o, o.pulseStart, d));
    r.result_.table.columns = {{"duration", "ms"}, StimulusColumn("threshold")};
    auto row = [&](std::size_t i) { return std::vector<Cell>{o.durations[i], Signed(batch.Threshold(i))}; };
    if (!r.Run(batch, [&](std::size_t i) { return std::optional(row(i)); })) return false;
    std::vector<std::pair<long double, Cell>> curve;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < o.durations.size(); ++i) {
        r.result_.table.rows.push_back(row(i));
        curve.emplace_back(o.durations[i], r.result_.table.rows.back()[1]);
        if (o.durations[i] > o.durations[longest]) longest = i;
    }
    Cell rheobase = Signed(batch.Threshold(longest));
    r.result_.figures = {{"rheobase", kCurrentDensityUnit, rheobase, Found(o)},
                         {"chronaxie", "ms", Chronaxie(curve, rheobase), Found(o)}};
    return true;
}

// The test pulse's threshold counts as recovered up to this ratio to the
// single-pulse threshold, 10 % above it (a supernormal, lower one is
// recovered too); 1.1 at a 64-bit significand in every long double format.
long double RecoveredRatio() { return RoundToX87(1.1L); }

// The protocol of a refractory run: the conditioning pulse, then the test
// pulse `interval` later (start to start) at `strength` (signed).
RunSpec PairedPulses(const Protocol& p, const ExperimentOptions& o, long double conditioning, long double interval,
                     long double strength) {
    const long double start = o.pulseStart, d = o.duration;
    RunSpec spec;
    spec.initialVoltage = p.initialVoltage;
    spec.pulses = {{start, start + d, conditioning}, {start + interval, start + interval + d, strength}};
    spec.maxTime = RunLength(p, start + interval + d);
    return spec;
}

// Whether a bisection of [lo, hi] is done: at most precision × hi wide, or
// its midpoint is one of its ends (it can shrink no more).
bool Narrow(long double lo, long double hi, long double precision) {
    const long double mid = (lo + hi) / 2;
    return hi - lo <= precision * std::fabs(hi) || !(mid > lo && mid < hi);
}

bool Refractory(Runner& r) {
    const ExperimentOptions& o = r.o_;
    const Protocol& p = r.p_;
    // Progress over three stages: the single pulse and the refinement of the
    // periods count as one row more each.
    const int rows = static_cast<int>(o.intervals.size());
    ExperimentControl first = r.control_, second = r.control_, third = r.control_;
    long firstRuns = 0, secondRuns = 0;
    // Of the refinement stage: its rounds done, and the most that may follow the current one.
    int roundsDone = 0, roundsAfter = 0;
    if (r.control_.progress) {
        first.progress = [&](const Progress& s) {
            r.control_.progress({s.runsDone, 0, rows, s.fraction / (rows + 2)});
        };
        second.progress = [&](const Progress& s) {
            r.control_.progress({firstRuns + s.runsDone, s.rowsDone, rows, (1 + s.fraction * rows) / (rows + 2)});
        };
        third.progress = [&](const Progress& s) {
            r.control_.progress({firstRuns + secondRuns + s.runsDone, rows, rows,
                                 (rows + 1 + (roundsDone + s.fraction) / (roundsDone + 1 + roundsAfter)) / (rows + 2)});
        };
    }
    Batch single(p, r.rates_, o.criterion, first);
    single.AddSearch(PulseSearch(p, o, o.pulseStart, o.duration));
    if (!r.Run(single, [](std::size_t) { return std::optional<std::vector<Cell>>(); })) return false;
    const std::optional<long double> t1 = single.Threshold(0);
    r.result_.table.columns = {{"interval", "ms"}, StimulusColumn("threshold"), {"threshold ratio", ""}};
    firstRuns = single.RunsDone();
    const long double conditioning = t1 ? -2 * *t1 : 0;
    if (t1) {
        Batch batch(p, r.rates_, o.criterion, second);
        for (long double interval : o.intervals) {
            SearchSpec s;
            s.limit = LimitOf(o);
            s.precision = o.precision;
            s.spikesToFire = 2;
            s.run = [&p, &o, interval, conditioning](long double strength) {
                return PairedPulses(p, o, conditioning, interval, Depolarising(strength));
            };
            batch.AddSearch(s);
        }
        auto row = [&](std::size_t i) {
            Cell t = Signed(batch.Threshold(i));
            Cell ratio;
            // The quotient at a 64-bit significand in every long double format.
            if (t) ratio = RoundToX87(*t / -*t1);
            return std::vector<Cell>{o.intervals[i], t, ratio};
        };
        if (!r.Run(batch, [&](std::size_t i) { return std::optional(row(i)); })) return false;
        for (std::size_t i = 0; i < o.intervals.size(); ++i) r.result_.table.rows.push_back(row(i));
        secondRuns = batch.RunsDone();
    } else {
        for (long double interval : o.intervals) r.result_.table.rows.push_back({interval, std::nullopt, std::nullopt});
    }
    r.result_.figures = {{"single-pulse threshold", kCurrentDensityUnit, Signed(t1), Found(o)},
                         {"absolute refractory period", "ms", std::nullopt},
                         {"relative refractory period", "ms", std::nullopt}};
    if (!t1) return true;

    // The grid in order of interval (a repeated interval brackets nothing).
    std::vector<std::size_t> order(o.intervals.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return o.intervals[a] < o.intervals[b]; });
    auto threshold = [&](std::size_t k) { return r.result_.table.rows[order[k]][1]; };
    auto interval = [&](std::size_t k) { return o.intervals[order[k]]; };
    auto recovered = [&](std::size_t k) {
        const Cell& ratio = r.result_.table.rows[order[k]][2];
        return ratio && *ratio <= RecoveredRatio();
    };
    // Absolute: the longest interval of the grid at which nothing fires, and
    // the next longer one, at which something does.
    std::optional<std::size_t> a;
    for (std::size_t k = 0; k < order.size(); ++k)
        if (!threshold(k)) a = k;
    // Relative: the shortest interval from which on every longer one is recovered.
    std::optional<std::size_t> q;
    for (std::size_t k = order.size(); k-- > 0 && recovered(k);) q = k;
    Cell absolute = a ? Cell(interval(*a)) : std::nullopt;
    Cell relative = q ? Cell(interval(*q)) : std::nullopt;
    std::optional<std::pair<long double, long double>> absoluteBracket, relativeBracket;
    if (a && *a + 1 < order.size() && !Narrow(interval(*a), interval(*a + 1), o.precision))
        absoluteBracket = std::make_pair(interval(*a), interval(*a + 1));
    if (q && *q > 0 && !Narrow(interval(*q - 1), interval(*q), o.precision))
        relativeBracket = std::make_pair(interval(*q - 1), interval(*q));

    // Both refined by halving between the two grid intervals around them:
    // the relative period by runs of a test pulse at the recovered threshold
    // (one search, its runs side by side), the absolute one by a scan of
    // test pulses up to the limit at each midpoint, one midpoint after the
    // other; the first round runs the relative search beside it.
    const long double recoveredStrength = RoundToX87(RecoveredRatio() * *t1);
    // The rounds that can follow the one that halves [lo, hi]: the bracket
    // shrinks by half each round whichever end moves; the shorter firing
    // end (lo, at worst) makes its narrowest allowed width the least.
    auto roundsAfterHalving = [&](long double lo, long double hi) {
        int n = 0;
        for (long double w = (hi - lo) / 2; n < 200 && !(w <= o.precision * lo) && w > 0; w /= 2) ++n;
        return Narrow(lo, (lo + hi) / 2, o.precision) && Narrow((lo + hi) / 2, hi, o.precision) ? 0 : std::max(n, 1);
    };
    bool relativePending = relativeBracket.has_value();
    while (relativePending || (absoluteBracket && !Narrow(absoluteBracket->first, absoluteBracket->second, o.precision))) {
        Batch batch(p, r.rates_, o.criterion, third);
        std::optional<std::size_t> absoluteItem, relativeItem;
        long double mid = 0;
        if (absoluteBracket && !Narrow(absoluteBracket->first, absoluteBracket->second, o.precision)) {
            mid = (absoluteBracket->first + absoluteBracket->second) / 2;
            roundsAfter = roundsAfterHalving(absoluteBracket->first, absoluteBracket->second);
            SearchSpec s;
            s.limit = LimitOf(o);
            s.precision = o.precision;
            s.spikesToFire = 2;
            s.scanOnly = true;
            s.run = [&p, &o, mid, conditioning](long double strength) {
                return PairedPulses(p, o, conditioning, mid, Depolarising(strength));
            };
            absoluteItem = batch.AddSearch(s);
        }
        if (relativePending) {
            SearchSpec s;
            s.precision = o.precision;
            s.spikesToFire = 2;
            s.bracket = relativeBracket;
            s.run = [&p, &o, conditioning, recoveredStrength](long double at) {
                return PairedPulses(p, o, conditioning, at, Depolarising(recoveredStrength));
            };
            relativeItem = batch.AddSearch(s);
            relativePending = false;
        }
        if (!r.Run(batch, [](std::size_t) { return std::optional<std::vector<Cell>>(); })) return false;
        secondRuns += batch.RunsDone();
        if (absoluteItem) (batch.Threshold(*absoluteItem) ? absoluteBracket->second : absoluteBracket->first) = mid;
        if (relativeItem) relative = batch.Threshold(*relativeItem);
        ++roundsDone;
        roundsAfter = 0;
    }
    if (absoluteBracket) absolute = absoluteBracket->first;
    r.result_.figures[1].value = absolute;
    r.result_.figures[2].value = relative;
    // A period refined by halving is known to the precision, one of the grid exactly.
    if (absoluteBracket) r.result_.figures[1].resolution = Found(o);
    if (relativeBracket) r.result_.figures[2].resolution = Found(o);
    return true;
}

// The figure of a family's current reversal (EarlyCurrentReversal of the
// rows' currents), interpolated between two rows: to about a hundredth of
// their spacing; none without a turn.
Figure ReversalFigure(const char* name, std::vector<std::pair<long double, Cell>> currents) {
    Figure figure{name, "mV", std::nullopt};
    if (const std::optional<Reversal> reversal = EarlyCurrentReversal(std::move(currents))) {
        figure.value = reversal->potential;
        figure.resolution = {Resolution::Absolute, reversal->spacing / 100};
    }
    return figure;
}

bool ClampFamily(Runner& r) {
    const ExperimentOptions& o = r.o_;
    Batch batch(r.p_, r.rates_, o.criterion, r.control_);
    const long double length = RunLength(r.p_, o.clampTo);
    for (long double v : o.potentials) {
        RunSpec spec;
        spec.initialVoltage = o.holding;
        spec.gatesAtInitialVoltage = true;  // as after a long hold before the run
        spec.maxTime = length;
        if (o.clampFrom > 0) spec.clamps.push_back({0, o.clampFrom, o.holding});
        spec.clamps.push_back({o.clampFrom, o.clampTo, v});
        spec.clamps.push_back({o.clampTo, length, o.holding});
        batch.AddRun(spec, ClampWindow{o.clampFrom, o.clampTo, v});
    }
    const char* g = "mS/cm²";
    r.result_.table.columns = {{"potential", "mV"},
                               {"Ii min", kCurrentDensityUnit, Column::Sample},
                               {"Ii max", kCurrentDensityUnit, Column::Sample},
                               {"Ii end", kCurrentDensityUnit, Column::Sample},
                               {"Ii early", kCurrentDensityUnit, Column::Sample},
                               {"gNa max", g, Column::Sample},
                               {"gK max", g, Column::Sample}};
    auto row = [&](std::size_t i) {
        const auto& c = batch.Measures(i).clamp;
        if (!c) return std::vector<Cell>{o.potentials[i], {}, {}, {}, {}, {}, {}};
        return std::vector<Cell>{o.potentials[i], c->iiMin, c->iiMax, c->iiEnd, c->iiEarly, c->gNaMax, c->gKMax};
    };
    if (!r.Run(batch, [&](std::size_t i) { return std::optional(row(i)); })) return false;
    std::vector<std::pair<long double, Cell>> early;
    for (std::size_t i = 0; i < o.potentials.size(); ++i) {
        r.result_.table.rows.push_back(row(i));
        early.emplace_back(o.potentials[i], r.result_.table.rows.back()[4]);
    }
    r.result_.figures = {ReversalFigure("early current reversal", std::move(early))};
    return true;
}

RunSpec ConstantCurrent(const ExperimentOptions& o, const Protocol& p, long double current) {
    RunSpec spec;
    spec.initialVoltage = p.initialVoltage;
    spec.maxTime = o.firingTime;  // the current lasts the whole run
    spec.pulses = {{0, o.firingTime, current}};
    return spec;
}

bool FiringRate(Runner& r) {
    const ExperimentOptions& o = r.o_;
    const Protocol& p = r.p_;
    // Progress: the onset's refinement, if there is one, counts as one row more.
    const int rows = static_cast<int>(o.currents.size());
    ExperimentControl grid = r.control_;
    if (r.control_.progress) {
        grid.progress = [&, rows](const Progress& s) {
            r.control_.progress({s.runsDone, s.rowsDone, s.rowsTotal, s.fraction * rows / (rows + 1)});
        };
    }
    Batch batch(p, r.rates_, o.criterion, grid);
    for (long double i : o.currents) batch.AddRun(ConstantCurrent(o, p, i));
    r.result_.table.columns = {StimulusColumn("current"),
                               {"spikes", "", Column::Count},
                               {"frequency", "Hz"},
                               {"first spike", "ms"},
                               {"last spike", "ms"}};
    auto row = [&](std::size_t i) {
        const std::vector<long double>& s = batch.Measures(i).spikes;
        Cell first, last;
        long double frequency = 0;
        if (!s.empty()) {
            first = s.front();
            last = s.back();
        }
        if (s.size() >= 2) frequency = (s.size() - 1) / ((*last - *first) / 1000);
        return std::vector<Cell>{o.currents[i], static_cast<long double>(s.size()), frequency, first, last};
    };
    if (!r.Run(batch, [&](std::size_t i) { return std::optional(row(i)); })) return false;
    // The weakest depolarising current (-I) that fires repetitively, and the
    // strongest weaker one that does not.
    std::optional<long double> repetitive, below;
    for (std::size_t i = 0; i < o.currents.size(); ++i) {
        r.result_.table.rows.push_back(row(i));
        const long double d = -o.currents[i];
        if (batch.Measures(i).spikes.size() >= 2 && (!repetitive || d < *repetitive)) repetitive = d;
    }
    for (std::size_t i = 0; i < o.currents.size(); ++i) {
        const long double d = -o.currents[i];
        if (repetitive && d < *repetitive && batch.Measures(i).spikes.size() < 2 && (!below || d > *below)) below = d;
    }
    // Refined by halving between the two: a run fires when it has two spikes.
    const bool refined = repetitive && below && *repetitive > 0 && !Narrow(*below, *repetitive, o.precision);
    if (refined) {
        ExperimentControl onset = r.control_;
        if (r.control_.progress) {
            const long runs = batch.RunsDone();
            onset.progress = [&, rows, runs](const Progress& s) {
                r.control_.progress({runs + s.runsDone, rows, rows, (rows + s.fraction) / (rows + 1)});
            };
        }
        Batch refine(p, r.rates_, o.criterion, onset);
        SearchSpec s;
        s.precision = o.precision;
        s.spikesToFire = 2;
        s.bracket = std::make_pair(*below, *repetitive);
        s.run = [&o, &p](long double d) { return ConstantCurrent(o, p, Depolarising(d)); };
        refine.AddSearch(s);
        if (!r.Run(refine, [](std::size_t) { return std::optional<std::vector<Cell>>(); })) return false;
        repetitive = refine.Threshold(0);
    }
    Cell onsetCurrent;
    if (repetitive) onsetCurrent = *repetitive == 0 ? 0.0L : -*repetitive;
    // Refined, the onset is known to the precision; else it is a current of the list.
    r.result_.figures = {{"repetitive firing from", kCurrentDensityUnit, onsetCurrent, refined ? Found(o) : Resolution{}}};
    return true;
}


// ---------------------------------------------------------------- two-pulse clamps

// A clamped run: held at the holding potential from 0 to the pulse start
// (the gates at its steady state, as after a long hold), then the
// (potential, length) pulses one after the other, then the holding potential
// again for 10 ms or to the protocol's maximum time.
RunSpec ClampSequence(const Protocol& p, const ExperimentOptions& o,
                      const std::vector<std::pair<long double, long double>>& pulses) {
    RunSpec spec;
    spec.initialVoltage = o.holding;
    spec.gatesAtInitialVoltage = true;
    long double t = o.pulseStart;
    if (t > 0) spec.clamps.push_back({0, t, o.holding});
    for (const auto& [v, length] : pulses) {
        spec.clamps.push_back({t, t + length, v});
        t += length;
    }
    spec.maxTime = RunLength(p, t);
    spec.clamps.push_back({t, spec.maxTime, o.holding});
    return spec;
}

// The peak sodium current of a window: gNa at its peak times the driving
// force V - vNa (inward positive); none without the window's samples.
Cell PeakSodiumCurrent(const Protocol& p, const std::optional<detail::WindowMeasures>& w, long double v) {
    if (!w) return std::nullopt;
    return w->gNaPeak * (v - p.constants.vNa);
}

// Each value over the largest of them (none where a value or the largest is missing or not above 0).
std::vector<Cell> Normalised(const std::vector<Cell>& values) {
    std::optional<long double> largest;
    for (const Cell& v : values)
        if (v && std::isfinite(*v) && (!largest || *v > *largest)) largest = *v;
    std::vector<Cell> out;
    for (const Cell& v : values) out.push_back(v && largest && *largest > 0 ? Cell(*v / *largest) : std::nullopt);
    return out;
}

bool Inactivation(Runner& r) {
    const ExperimentOptions& o = r.o_;
    const Protocol& p = r.p_;
    Batch batch(p, r.rates_, o.criterion, r.control_);
    const long double testFrom = o.pulseStart + o.prepulseLength, testTo = testFrom + o.testLength;
    for (long double v : o.prepulses)
        batch.AddRun(ClampSequence(p, o, {{v, o.prepulseLength}, {o.testPotential, o.testLength}}),
                     std::vector<ClampWindow>{{testFrom, testTo, o.testPotential}});
    r.result_.table.columns = {{"prepulse potential", "mV"},
                               {"gNa peak", "mS/cm²"},
                               {"INa peak", kCurrentDensityUnit},
                               {"inactivation", ""}};
    auto peak = [&](std::size_t i) { return PeakSodiumCurrent(p, batch.Measures(i).windows.at(0), o.testPotential); };
    auto gNa = [&](std::size_t i) -> Cell {
        const auto& w = batch.Measures(i).windows.at(0);
        return w ? Cell(w->gNaPeak) : std::nullopt;
    };
    if (!r.Run(batch, [&](std::size_t i) { return std::optional(std::vector<Cell>{o.prepulses[i], gNa(i), peak(i), {}}); }))
        return false;
    // At the one test potential the peak current is the peak conductance
    // times one driving force: normalised through the conductance, which is
    // positive also for a test pulse beyond vNa (an outward sodium current).
    std::vector<Cell> conductances;
    for (std::size_t i = 0; i < o.prepulses.size(); ++i) conductances.push_back(gNa(i));
    const std::vector<Cell> inactivation = Normalised(conductances);
    std::vector<std::pair<long double, long double>> curve;
    for (std::size_t i = 0; i < o.prepulses.size(); ++i) {
        r.result_.table.rows.push_back({o.prepulses[i], conductances[i], peak(i), inactivation[i]});
        if (inactivation[i]) curve.emplace_back(o.prepulses[i], *inactivation[i]);
    }
    const std::optional<BoltzmannFit> fit = FitBoltzmann(curve);
    Figure half{"V½", "mV", std::nullopt, {Resolution::Absolute, 0.01L}};
    Figure slope{"slope", "mV", std::nullopt, {Resolution::Absolute, 0.01L}, true};
    if (fit) {
        half.value = fit->half;
        slope.value = fit->slope;
    }
    r.result_.figures = {half, slope};
    return true;
}

bool Recovery(Runner& r) {
    const ExperimentOptions& o = r.o_;
    const Protocol& p = r.p_;
    Batch batch(p, r.rates_, o.criterion, r.control_);
    const long double firstTo = o.pulseStart + o.testLength;
    for (long double gap : o.recoveryIntervals) {
        const long double secondFrom = firstTo + gap;
        batch.AddRun(ClampSequence(p, o, {{o.testPotential, o.testLength}, {o.holding, gap}, {o.testPotential, o.testLength}}),
                     std::vector<ClampWindow>{{o.pulseStart, firstTo, o.testPotential},
                                              {secondFrom, secondFrom + o.testLength, o.testPotential}});
    }
    r.result_.table.columns = {{"interval", "ms"},
                               {"INa peak 1", kCurrentDensityUnit},
                               {"INa peak 2", kCurrentDensityUnit},
                               {"recovery", ""}};
    auto row = [&](std::size_t i) {
        const auto& w = batch.Measures(i).windows;
        const Cell first = PeakSodiumCurrent(p, w.at(0), o.testPotential);
        const Cell second = PeakSodiumCurrent(p, w.at(1), o.testPotential);
        // The ratio of the peak currents, through the conductances (as in inactivation).
        Cell fraction;
        if (w.at(0) && w.at(1) && w.at(0)->gNaPeak > 0) fraction = w.at(1)->gNaPeak / w.at(0)->gNaPeak;
        return std::vector<Cell>{o.recoveryIntervals[i], first, second, fraction};
    };
    if (!r.Run(batch, [&](std::size_t i) { return std::optional(row(i)); })) return false;
    std::vector<std::pair<long double, long double>> curve;
    for (std::size_t i = 0; i < o.recoveryIntervals.size(); ++i) {
        r.result_.table.rows.push_back(row(i));
        if (const Cell& f = r.result_.table.rows.back()[3]) curve.emplace_back(o.recoveryIntervals[i], *f);
    }
    const std::optional<ExponentialFit> fit = FitExponentialRecovery(curve);
    r.result_.figures = {{"time constant", "ms", fit ? Cell(fit->tau) : std::nullopt, {Resolution::Relative, 0.001L}}};
    return true;
}

bool Tail(Runner& r) {
    const ExperimentOptions& o = r.o_;
    const Protocol& p = r.p_;
    Batch batch(p, r.rates_, o.criterion, r.control_);
    const long double returnFrom = o.pulseStart + o.stepLength, returnTo = returnFrom + o.returnLength;
    for (long double v : o.returnPotentials)
        batch.AddRun(ClampSequence(p, o, {{o.stepPotential, o.stepLength}, {v, o.returnLength}}),
                     std::vector<ClampWindow>{{returnFrom, returnTo, v}});
    r.result_.table.columns = {{"return potential", "mV"},
                               {"Ii instantaneous", kCurrentDensityUnit, Column::Sample},
                               {"Ii end", kCurrentDensityUnit, Column::Sample}};
    auto row = [&](std::size_t i) {
        const auto& w = batch.Measures(i).windows.at(0);
        if (!w) return std::vector<Cell>{o.returnPotentials[i], {}, {}};
        return std::vector<Cell>{o.returnPotentials[i], w->iiFirst, w->iiLast};
    };
    if (!r.Run(batch, [&](std::size_t i) { return std::optional(row(i)); })) return false;
    std::vector<std::pair<long double, Cell>> instantaneous;
    for (std::size_t i = 0; i < o.returnPotentials.size(); ++i) {
        r.result_.table.rows.push_back(row(i));
        instantaneous.emplace_back(o.returnPotentials[i], r.result_.table.rows.back()[1]);
    }
    r.result_.figures = {ReversalFigure("tail current reversal", std::move(instantaneous))};
    return true;
}

// ---------------------------------------------------------------- sweep

bool Sweep(Runner& r) {
    const ExperimentOptions& o = r.o_;
    const Protocol& p = r.p_;
    const SweepConstant constant = *FindSweepConstant(o.sweepConstant);
    Batch batch(p, r.rates_, o.criterion, r.control_);
    for (long double value : o.sweepValues) {
        const MembraneConstants c = WithSweptValue(p.constants, constant, value);
        if (o.measure == SweepMeasure::Threshold) {
            SearchSpec s = PulseSearch(p, o, o.pulseStart, o.duration);
            s.run = [&p, &o, c](long double strength) {
                RunSpec spec;
                spec.initialVoltage = p.initialVoltage;
                spec.pulses = {{o.pulseStart, o.pulseStart + o.duration, Depolarising(strength)}};
                spec.maxTime = RunLength(p, o.pulseStart + o.duration);
                spec.constants = c;
                return spec;
            };
            batch.AddSearch(s);
        } else {
            // The protocol's own run, stimuli and all.
            RunSpec spec;
            spec.initialVoltage = p.initialVoltage;
            spec.maxTime = p.maxTime;
            spec.pulses = p.currentPulses;
            spec.clamps = p.clampIntervals;
            spec.steps = p.voltageSteps;
            spec.constants = c;
            spec.measureSpikes = IsSpikeMeasure(o.measure);
            batch.AddRun(spec);
        }
    }
    Column measure;
    switch (o.measure) {
        case SweepMeasure::Threshold: measure = StimulusColumn("threshold"); break;
        case SweepMeasure::Spikes: measure = {"spikes", "", Column::Count}; break;
        case SweepMeasure::Frequency: measure = {"frequency", "Hz"}; break;
        case SweepMeasure::Peak: measure = {"peak V", "mV", Column::Sample}; break;
        // The first spike's, named as the spike table names them.
        case SweepMeasure::Onset: measure = {"onset", "ms", Column::Computed}; break;
        case SweepMeasure::SpikeThreshold: measure = {"spike threshold", "mV", Column::Computed}; break;
        case SweepMeasure::SpikePeak: measure = {"spike peak", "mV", Column::Computed}; break;
        case SweepMeasure::Amplitude: measure = {"amplitude", "mV", Column::Computed, false, true}; break;
        case SweepMeasure::TimeToPeak: measure = {"time to peak", "ms", Column::Computed}; break;
        case SweepMeasure::HalfWidth: measure = {"half-width", "ms", Column::Computed}; break;
        case SweepMeasure::MaxRise: measure = {"max rise", "mV/ms", Column::Computed}; break;
        case SweepMeasure::Ahp: measure = {"AHP", "mV", Column::Computed}; break;
        case SweepMeasure::AhpTime: measure = {"AHP time", "ms", Column::Computed}; break;
    }
    r.result_.table.columns = {{constant.name, constant.unit}, measure};
    // The measure of the first spike of run i; none without a spike or where the spike did not reach it.
    auto firstSpike = [&](std::size_t i) -> Cell {
        const std::vector<SpikeMeasures>& t = batch.Measures(i).spikeTable;
        if (t.empty()) return std::nullopt;
        const SpikeMeasures& s = t.front();
        switch (o.measure) {
            case SweepMeasure::Onset: return s.onset;
            case SweepMeasure::SpikeThreshold: return s.threshold;
            case SweepMeasure::SpikePeak: return s.peak;
            case SweepMeasure::Amplitude: return s.amplitude;
            case SweepMeasure::TimeToPeak: return s.timeToPeak;
            case SweepMeasure::HalfWidth: return s.halfWidth;
            case SweepMeasure::MaxRise: return s.maxRise;
            case SweepMeasure::Ahp: return s.ahp;
            case SweepMeasure::AhpTime: return s.ahpTime;
            default: return std::nullopt;
        }
    };
    auto row = [&](std::size_t i) -> std::vector<Cell> {
        const long double value = o.sweepValues[i];
        if (IsSpikeMeasure(o.measure)) return {value, firstSpike(i)};
        switch (o.measure) {
            case SweepMeasure::Threshold: return {value, Signed(batch.Threshold(i))};
            case SweepMeasure::Spikes: return {value, static_cast<long double>(batch.Measures(i).spikes.size())};
            case SweepMeasure::Frequency: {
                const std::vector<long double>& s = batch.Measures(i).spikes;
                long double f = 0;
                if (s.size() >= 2) f = (s.size() - 1) / ((s.back() - s.front()) / 1000);
                return {value, f};
            }
            case SweepMeasure::Peak: return {value, batch.Measures(i).peakV};
            default: break;
        }
        return {value, {}};
    };
    if (!r.Run(batch, [&](std::size_t i) { return std::optional(row(i)); })) return false;
    for (std::size_t i = 0; i < o.sweepValues.size(); ++i) r.result_.table.rows.push_back(row(i));
    // Of a spike measure: how many values' runs had no spike (their cells are empty).
    if (IsSpikeMeasure(o.measure)) {
        long double without = 0;
        for (std::size_t i = 0; i < o.sweepValues.size(); ++i) without += batch.Measures(i).spikeTable.empty() ? 1 : 0;
        r.result_.figures = {{"runs without a spike", "", without, {Resolution::Absolute, 1}}};
    }
    return true;
}

}  // namespace

Protocol ThresholdRunProtocol(const Protocol& protocol, const ExperimentOptions& o, long double strength) {
    // The search takes a magnitude and negates it, so the signed strength is negated here first:
    // -7 goes in as 7 and comes out as -7 in the stimulus.
    return detail::ProtocolOfRun(protocol, ThresholdSearch(protocol, o).run(-strength));
}

ExperimentResult RunExperiment(const Protocol& protocol, const ExperimentOptions& options, const RateSource& rates,
                               const ExperimentControl& control) {
    CheckOptions(options);
    ExperimentResult result;
    result.kind = options.kind;
    Runner runner(protocol, rates, options, control, result);
    result.table.trueCurrent = protocol.trueCurrent;
    bool done = false;
    switch (options.kind) {
        case ExperimentKind::Threshold: done = Threshold(runner); break;
        case ExperimentKind::StrengthDuration: done = StrengthDuration(runner); break;
        case ExperimentKind::Refractory: done = Refractory(runner); break;
        case ExperimentKind::ClampFamily: done = ClampFamily(runner); break;
        case ExperimentKind::FiringRate: done = FiringRate(runner); break;
        case ExperimentKind::Inactivation: done = Inactivation(runner); break;
        case ExperimentKind::Recovery: done = Recovery(runner); break;
        case ExperimentKind::Tail: done = Tail(runner); break;
        case ExperimentKind::Sweep: done = Sweep(runner); break;
    }
    if (!done) {
        result.cancelled = true;
        result.table.rows.clear();
        result.figures.clear();
    }
    return result;
}

}  // namespace hh::experiments
