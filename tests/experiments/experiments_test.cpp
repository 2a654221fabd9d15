// The experiments against the same runs done one at a time through the
// ordinary run, parallel against serial, cancelling, the tables, and the
// physiology that the lessons state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "engine/spikes.hpp"
#include "experiments/experiments.hpp"

namespace hh::experiments {
namespace {

// Ten bytes hold the whole value of an x87 extended number. The bytes stored after them are
// padding with no defined content, so they stay out of the comparison. Unlike ==, this tells 0
// from -0 and finds a NaN equal to another with the same bits.
bool Same(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// ---------------------------------------------------------------- the ordinary run, one at a time

struct PlainRun {
    std::vector<long double> spikes;       // SpikeDetector's, over the whole run
    std::vector<float> sampleCrossings;    // stored samples at or below the criterion after one above
    std::vector<SampleRecord> samples;     // 1..sampleCount
};

// A quiet run whose spikes are found at every step.
class SpikeObserver final : public RunObserver {
public:
    explicit SpikeObserver(long double criterion) : spikes(criterion) {}
    SpikeDetector* Spikes() override { return &spikes; }
    SpikeDetector spikes;
};

PlainRun RunOnce(const Protocol& p, long double criterion, const RateSource& rates = RateSource{}) {
    auto sim = std::make_unique<Simulation>();
    ApplyProtocol(p, *sim, rates);
    SpikeObserver observer(criterion);
    sim->Run(observer);
    PlainRun r;
    r.spikes = observer.spikes.Times();
    auto t = sim->traces.Read();
    for (int i = 1; i <= t->sampleCount; ++i) {
        const SampleRecord& s = t->samples[static_cast<std::size_t>(i)];
        if (!r.samples.empty() && s.V <= criterion && r.samples.back().V > criterion) r.sampleCrossings.push_back(s.t);
        r.samples.push_back(s);
    }
    EXPECT_EQ(t->spikeCount, r.spikes.size());
    return r;
}

// Replaces the pulses of the protocol, and lets the run go on for at least 10 ms after the last
// one so that a late spike is still seen. It lengthens maxTime but never shortens it: a pulse that
// ends at 21 ms needs a run to 31 ms.
Protocol WithPulses(Protocol p, std::vector<StimulusPulse> pulses, long double lastEnd) {
    p.currentPulses = std::move(pulses);
    p.maxTime = std::max(p.maxTime, lastEnd + 10);
    return p;
}

// The search as written out in the definitions: 0, limit/1024, ... limit
// until one fires, then halving [not firing, firing].
std::optional<long double> PlainThreshold(const std::function<bool(long double)>& fires, long double limit,
                                          long double precision) {
    // Throughout the search lo is a strength that did not fire and hi, once found, one that did.
    long double lo = 0, hi = 0;
    // If the run fires with no stimulus the answer is 0. Otherwise this call has shown that lo = 0
    // does not fire, which the halving relies on.
    if (fires(0)) return 0;
    bool found = false;
    for (int k = -10; k <= 0 && !found; ++k) {
        // With a limit of 1000 the strengths are 0.9765625, 1.953125 and so on, doubling up to
        // 1000 itself. If 31.25 is the first to fire, the halving starts from 15.625 and 31.25 and
        // tries 23.4375 next.
        const long double s = std::ldexp(limit, k);
        if (fires(s)) {
            hi = s;
            found = true;
        } else {
            lo = s;
        }
    }
    // Not even the full limit fires, so there is no threshold to report.
    if (!found) return std::nullopt;
    // The precision is relative to the firing end: at 0.001 the bracket may be no wider than a
    // thousandth of hi. Once hi is twice lo, that takes nine or ten halvings.
    while (hi - lo > precision * hi) {
        const long double mid = (lo + hi) / 2;
        (fires(mid) ? hi : lo) = mid;
    }
    // The answer is the firing end and not the middle of the bracket, so it is a strength that was
    // really run and fired.
    return hi;
}

// The threshold of a single pulse, as a magnitude. The search works with positive strengths and
// each trial run applies the negative, depolarising current.
std::optional<long double> PlainPulseThreshold(const Protocol& base, long double start, long double duration,
                                               long double limit, long double precision) {
    return PlainThreshold(
        [&](long double s) {
            // A strength of 0 is passed as plain 0, because negating it would give -0, which has
            // different bits. The criterion is fixed at -50, so callers must leave the
            // experiment's criterion at the same value.
            return !RunOnce(WithPulses(base, {{start, start + duration, s == 0 ? 0.0L : -s}}, start + duration), -50)
                        .spikes.empty();
        },
        limit, precision);
}

// Turns a magnitude from the plain search into the signed cell of a table. A missing threshold
// stays missing, and 0 must not become -0, since Same would tell the two apart.
Cell Signed(std::optional<long double> m) {
    if (!m) return std::nullopt;
    return *m == 0 ? 0.0L : -*m;
}

// Two empty cells count as the same. The ASSERT leaves only this helper, before an empty cell can
// be read, and the calling test goes on to its next check.
void ExpectSameCell(const Cell& a, const Cell& b) {
    ASSERT_EQ(a.has_value(), b.has_value());
    if (a) {
        EXPECT_TRUE(Same(*a, *b)) << FormatRoundTrip(*a) << " / " << FormatRoundTrip(*b);
    }
}

// For tests that need neither callbacks, a cancel flag nor rates of their own; the others build an
// ExperimentControl and call RunExperiment themselves.
ExperimentResult RunKind(ExperimentOptions o, unsigned jobs = 0, const Protocol& p = DefaultProtocol()) {
    ExperimentControl c;
    c.jobs = jobs;
    return RunExperiment(p, o, RateSource{}, c);
}

TEST(AgainstPlainRuns, ThresholdIsThePlainSearchsAnswer) {
    Protocol p = DefaultProtocol();
    p.constants.temp = 12.5L;  // not only the defaults
    for (long double duration : {0.5L, 2.0L}) {
        ExperimentOptions o = DefaultOptions(ExperimentKind::Threshold);
        o.duration = duration;
        o.pulseStart = 2;
        const ExperimentResult r = RunKind(o, 0, p);
        ASSERT_EQ(r.table.rows.size(), 1u);
        // The answer depends on the strengths tried, so the plain search must have the same limit
        // and precision as the options. Here 1000 and 0.001 have to match the defaults, and 2 is
        // the pulseStart set above. For a current pulse the threshold is in the third column.
        ExpectSameCell(r.table.rows[0][2], Signed(PlainPulseThreshold(p, 2, duration, 1000, 0.001L)));
    }
    // The initial voltage as the stimulus.
    ExperimentOptions o = DefaultOptions(ExperimentKind::Threshold);
    o.stimulus = ThresholdStimulus::InitialVoltage;
    o.precision = 0.0001L;
    const ExperimentResult r = RunKind(o);
    // The initial voltage is searched up to 200, not 1000. With another limit the trial strengths
    // would fall on other values and the two answers would differ in their bits even at the same
    // precision.
    const auto plain = PlainThreshold(
        [](long double s) {
            Protocol q = DefaultProtocol();
            q.initialVoltage = s == 0 ? 0.0L : -s;
            return !RunOnce(q, -50).spikes.empty();
        },
        200, 0.0001L);
    ASSERT_TRUE(plain.has_value());
    // With the initial voltage as the stimulus the threshold is in the first column.
    ExpectSameCell(r.table.rows[0][0], Signed(plain));
}

// The protocol that the chart draws for a strength is the search's run at
// it: at the threshold it fires, a precision step below it it does not.
TEST(AgainstPlainRuns, ThresholdRunProtocolIsTheSearchsRun) {
    const Protocol p = DefaultProtocol();
    for (ThresholdStimulus stimulus : {ThresholdStimulus::CurrentPulse, ThresholdStimulus::InitialVoltage}) {
        SCOPED_TRACE(stimulus == ThresholdStimulus::CurrentPulse ? "current pulse" : "initial voltage");
        ExperimentOptions o = DefaultOptions(ExperimentKind::Threshold);
        o.stimulus = stimulus;
        const Cell threshold = RunKind(o).figures[0].value;
        ASSERT_TRUE(threshold.has_value());
        const Protocol at = ThresholdRunProtocol(p, o, *threshold);
        // What comes back is an ordinary run, with no experiment attached to it.
        EXPECT_FALSE(at.experiment.has_value());
        EXPECT_FALSE(RunOnce(at, o.criterion).spikes.empty());
        // The threshold is negative, so this factor makes it weaker: -20 at a precision of 0.001
        // becomes -19.98. The search ended with a bracket no wider than that step, so this
        // strength is no stronger than the last one that did not fire, apart from rounding.
        EXPECT_TRUE(RunOnce(ThresholdRunProtocol(p, o, *threshold * (1 - o.precision)), o.criterion).spikes.empty());
        if (stimulus == ThresholdStimulus::InitialVoltage) {
            EXPECT_TRUE(Same(at.initialVoltage, *threshold));
            // This stimulus adds no pulse, so the run has no reason to be lengthened either.
            EXPECT_TRUE(at.currentPulses.empty());
            EXPECT_TRUE(Same(at.maxTime, p.maxTime));
        } else {
            ASSERT_EQ(at.currentPulses.size(), 1u);
            EXPECT_TRUE(Same(at.currentPulses[0].from, o.pulseStart));
            EXPECT_TRUE(Same(at.currentPulses[0].to, o.pulseStart + o.duration));
            EXPECT_TRUE(Same(at.currentPulses[0].strength, *threshold));
            EXPECT_TRUE(Same(at.initialVoltage, p.initialVoltage));
        }
    }
}

// A plain function with the signature of AlphaN, so that it can take its place among the rate
// references.
long double DoubledAlphaN(long double v) { return 2 * AlphaN(v); }

TEST(AgainstPlainRuns, TheRunsUseTheGivenRates) {
    RateSource rates;
    // The order is the alphas of n, m and h and then the betas. Only the first is changed.
    rates.SetReferences({DoubledAlphaN, AlphaM, AlphaH, BetaN, BetaM, BetaH});
    const ExperimentOptions o = DefaultOptions(ExperimentKind::Threshold);
    ExperimentControl c;
    const ExperimentResult r = RunExperiment(DefaultProtocol(), o, rates, c);
    const auto plain = PlainThreshold(
        [&](long double s) {
            // The pulse from 1 to 1.5 ms must be the one in the default options, because the
            // experiment above runs with those unchanged.
            return !RunOnce(WithPulses(DefaultProtocol(), {{1, 1.5L, s == 0 ? 0.0L : -s}}, 1.5L), -50, rates)
                        .spikes.empty();
        },
        1000, 0.001L);
    ExpectSameCell(r.figures[0].value, Signed(plain));
    // Shows that the doubled rate moves the threshold at all. If it did not, the comparison above
    // would also hold for an experiment that ignored the rates it was given.
    EXPECT_FALSE(Same(*r.figures[0].value, *RunKind(o).figures[0].value));
}

TEST(AgainstPlainRuns, StrengthDurationRowsAreThePlainSearchsAnswers) {
    ExperimentOptions o = DefaultOptions(ExperimentKind::StrengthDuration);
    o.durations = {0.05L, 0.3L, 1.7L, 20};
    // A coarser precision saves halvings in both searches. The plain search below has to be given
    // the same 0.01.
    o.precision = 0.01L;
    const ExperimentResult r = RunKind(o);
    ASSERT_EQ(r.table.rows.size(), o.durations.size());
    for (std::size_t i = 0; i < o.durations.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameCell(r.table.rows[i][0], o.durations[i]);
        ExpectSameCell(r.table.rows[i][1], Signed(PlainPulseThreshold(DefaultProtocol(), 1, o.durations[i], 1000, 0.01L)));
    }
}

TEST(AgainstPlainRuns, RefractoryRowsAreThePlainSearchsAnswers) {
    ExperimentOptions o = DefaultOptions(ExperimentKind::Refractory);
    o.intervals = {3, 9, 20};
    o.precision = 0.01L;
    const ExperimentResult r = RunKind(o);
    const Protocol base = DefaultProtocol();
    // The single pulse threshold is needed first, since the first pulse of every pair is twice as
    // strong as this.
    const auto t1 = PlainPulseThreshold(base, 1, 0.5L, 1000, 0.01L);
    ASSERT_TRUE(t1.has_value());
    ExpectSameCell(r.figures[0].value, Signed(t1));
    for (std::size_t i = 0; i < o.intervals.size(); ++i) {
        SCOPED_TRACE(i);
        // Intervals run from the start of one pulse to the start of the next. An interval of 3
        // puts the second pulse at 4 to 4.5 ms.
        const long double at = 1 + o.intervals[i];
        const auto plain = PlainThreshold(
            [&](long double s) {
                // The first pulse is expected to give a spike of its own, so the second pulse has
                // fired only when there are two or more.
                return RunOnce(WithPulses(base, {{1, 1.5L, -2 * *t1}, {at, at + 0.5L, s == 0 ? 0.0L : -s}}, at + 0.5L), -50)
                           .spikes.size() >= 2;
            },
            1000, 0.01L);
        ExpectSameCell(r.table.rows[i][1], Signed(plain));
    }
}

TEST(AgainstPlainRuns, ClampFamilyRowsMeasureThePlainRuns) {
    ExperimentOptions o = DefaultOptions(ExperimentKind::ClampFamily);
    o.potentials = {-30, -120};
    o.holding = 5;
    o.clampFrom = 2;
    o.clampTo = 6;
    const ExperimentResult r = RunKind(o);
    for (std::size_t i = 0; i < o.potentials.size(); ++i) {
        SCOPED_TRACE(i);
        Protocol p = DefaultProtocol();
        p.initialVoltage = 5;
        p.gatesAtInitialVoltage = true;  // the family's runs start as after a long hold
        p.maxTime = 16;
        p.clampIntervals = {{0, 2, 5}, {2, 6, o.potentials[i]}, {6, 16, 5}};
        const PlainRun run = RunOnce(p, -50);
        float lo = 1e30f, hi = -1e30f, end = 0, gNa = -1, gK = -1, early = 0;
        int held = 0;
        for (const SampleRecord& s : run.samples) {
            if (!(s.t > 2 && s.t <= 6 && s.V == static_cast<float>(o.potentials[i]))) continue;
            ++held;
            lo = std::min(lo, s.Ii);
            hi = std::max(hi, s.Ii);
            end = s.Ii;
            if (s.gNaActual > gNa) {
                gNa = s.gNaActual;
                early = s.Ii;
            }
            gK = std::max(gK, s.gKActual);
        }
        ASSERT_GT(held, 100);
        const auto& row = r.table.rows[i];
        ExpectSameCell(row[1], lo);
        ExpectSameCell(row[2], hi);
        ExpectSameCell(row[3], end);
        ExpectSameCell(row[4], early);
        ExpectSameCell(row[5], gNa);
        ExpectSameCell(row[6], gK);
    }
}

TEST(AgainstPlainRuns, FiringRowsCountThePlainRunsSpikes) {
    ExperimentOptions o = DefaultOptions(ExperimentKind::FiringRate);
    o.currents = {-3, -20};
    o.firingTime = 80;
    o.criterion = -40;
    const ExperimentResult r = RunKind(o);
    for (std::size_t i = 0; i < o.currents.size(); ++i) {
        SCOPED_TRACE(i);
        Protocol p = DefaultProtocol();
        p.maxTime = 80;
        p.currentPulses = {{0, 80, o.currents[i]}};
        const PlainRun run = RunOnce(p, -40);
        const auto& row = r.table.rows[i];
        ExpectSameCell(row[1], static_cast<long double>(run.spikes.size()));
        if (run.spikes.size() >= 2) {
            const long double f = (run.spikes.size() - 1) / ((run.spikes.back() - run.spikes.front()) / 1000);
            ExpectSameCell(row[2], f);
            ExpectSameCell(row[3], run.spikes.front());
            ExpectSameCell(row[4], run.spikes.back());
        }
    }
    EXPECT_GT(*r.table.rows[1][1], 3);
}

// ---------------------------------------------------------------- parallel and serial

ExperimentOptions Small(ExperimentKind kind) {
    // Short lists for several kinds at once, so that one function serves every kind in the loops
    // below.
    ExperimentOptions o = DefaultOptions(kind);
    o.durations = {0.1L, 1, 5, 20};
    o.intervals = {2, 6, 10, 16, 25};
    o.currents = {0, -6, -10, -30};
    o.firingTime = 60;
    return o;
}

TEST(Parallel, EveryNumberOfThreadsGivesTheSerialResultBitForBit) {
    for (ExperimentKind kind : {ExperimentKind::Threshold, ExperimentKind::StrengthDuration, ExperimentKind::Refractory,
                                ExperimentKind::ClampFamily, ExperimentKind::FiringRate}) {
        SCOPED_TRACE(std::string(KindName(kind)));
        const ExperimentResult serial = RunKind(Small(kind), 1);
        // With 7 and 16 there are more jobs than the four or five rows that these lists give.
        for (unsigned jobs : {2u, 7u, 16u}) {
            SCOPED_TRACE(jobs);
            const ExperimentResult parallel = RunKind(Small(kind), jobs);
            ASSERT_FALSE(parallel.cancelled);
            // The sizes are asserted first because the loops index both tables by the rows of the
            // serial one.
            ASSERT_EQ(parallel.table.rows.size(), serial.table.rows.size());
            for (std::size_t i = 0; i < serial.table.rows.size(); ++i)
                for (std::size_t j = 0; j < serial.table.rows[i].size(); ++j)
                    ExpectSameCell(parallel.table.rows[i][j], serial.table.rows[i][j]);
            ASSERT_EQ(parallel.figures.size(), serial.figures.size());
            for (std::size_t i = 0; i < serial.figures.size(); ++i)
                ExpectSameCell(parallel.figures[i].value, serial.figures[i].value);
            EXPECT_EQ(TableCsv(parallel.table), TableCsv(serial.table));
        }
    }
}

TEST(Parallel, AHugeNumberOfJobsIsCutToTheMostThreads) {
    const ExperimentOptions o = Small(ExperimentKind::Threshold);
    const ExperimentResult serial = RunKind(o, 1);
    // The request must end in an ordinary result with the same bits as one thread gives, not in a
    // failure to start so many threads.
    const ExperimentResult many = RunKind(o, 1000000);
    ASSERT_FALSE(many.cancelled);
    ExpectSameCell(many.figures[0].value, serial.figures[0].value);
}

TEST(Parallel, RowsAndProgressArriveAsTheyComplete) {
    for (ExperimentKind kind : {ExperimentKind::StrengthDuration, ExperimentKind::Refractory}) {
        SCOPED_TRACE(std::string(KindName(kind)));
        ExperimentOptions o = Small(kind);
        // A reference into o, which therefore must stay unchanged while the callbacks use it.
        const std::vector<long double>& keys = kind == ExperimentKind::Refractory ? o.intervals : o.durations;
        std::vector<std::size_t> rows;
        long lastRuns = 0;
        double lastFraction = 0;
        bool ordered = true;
        ExperimentControl c;
        c.jobs = 4;
        // The callbacks change ordinary variables without a lock, so the test counts on
        // RunExperiment never calling two of them at the same time.
        c.rowDone = [&](std::size_t i, const std::vector<Cell>& row) {
            rows.push_back(i);
            ordered = ordered && Same(*row[0], keys[i]);
        };
        c.progress = [&](const Progress& p) {
            // Runs and the fraction only grow (the fraction is an estimate, within a little).
            ordered = ordered && p.runsDone > lastRuns && p.fraction >= lastFraction - 0.2 && p.fraction <= 1 &&
                      p.rowsTotal == static_cast<int>(keys.size());
            lastRuns = p.runsDone;
            lastFraction = p.fraction;
        };
        const ExperimentResult r = RunExperiment(DefaultProtocol(), o, RateSource{}, c);
        // Rows come in the order in which they finish. Sorted, they must equal 0, 1, 2 and so on,
        // which shows that every row was reported exactly once.
        std::sort(rows.begin(), rows.end());
        std::vector<std::size_t> all(keys.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        EXPECT_EQ(rows, all);
        EXPECT_TRUE(ordered);
        // The last progress call must already have had the full number of runs and a fraction of
        // exactly 1.
        EXPECT_EQ(lastRuns, r.runs);
        EXPECT_EQ(lastFraction, 1.0);
    }
}

TEST(Cancel, ACancelledExperimentGivesNoRows) {
    for (ExperimentKind kind : {ExperimentKind::StrengthDuration, ExperimentKind::Refractory, ExperimentKind::FiringRate}) {
        SCOPED_TRACE(std::string(KindName(kind)));
        // Atomic because a worker sets it while the others may be reading it.
        std::atomic<bool> cancel{false};
        ExperimentControl c;
        c.jobs = 3;
        c.cancel = &cancel;
        // Cancelled from a worker thread once the first run is in.
        c.progress = [&](const Progress&) { cancel = true; };
        const ExperimentResult r = RunExperiment(DefaultProtocol(), DefaultOptions(kind), RateSource{}, c);
        EXPECT_TRUE(r.cancelled);
        EXPECT_TRUE(r.table.rows.empty());
        EXPECT_TRUE(r.figures.empty());
        // The other workers may finish the runs they are in, so the count need not be 1, but it
        // has to stay far below a whole experiment.
        EXPECT_LT(r.runs, 10);
    }
    // Cancelled before it starts: not one run completes.
    std::atomic<bool> cancel{true};
    ExperimentControl c;
    c.cancel = &cancel;
    const ExperimentResult r = RunExperiment(DefaultProtocol(), DefaultOptions(ExperimentKind::Threshold), RateSource{}, c);
    EXPECT_TRUE(r.cancelled);
    // The flag is already set on entry, so it has to be looked at before the first run completes.
    EXPECT_EQ(r.runs, 0);
}

TEST(Cancel, ARunIsStoppedInsideItself) {
    // One f-i run of 20 s: cancelled while it runs, it ends long before its end.
    ExperimentOptions o = DefaultOptions(ExperimentKind::FiringRate);
    o.currents = {-10};
    o.firingTime = 20000;
    std::atomic<bool> cancel{false};
    ExperimentControl c;
    c.jobs = 1;
    c.cancel = &cancel;
    // With a single job a check between runs would come too late, so the flag must be set from
    // outside while the run is going on. The short sleep gives it time to start.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancel = true;
    });
    const ExperimentResult r = RunExperiment(DefaultProtocol(), o, RateSource{}, c);
    // Joined before anything is checked, as the thread holds a reference to the local flag.
    canceller.join();
    EXPECT_TRUE(r.cancelled);
    EXPECT_LE(r.runs, 1);
    EXPECT_TRUE(r.table.rows.empty());
}

// ---------------------------------------------------------------- options, definitions, tables

TEST(Options, UnrunnableOptionsAreRefusedBeforeAnyRun) {
    struct Case {
        const char* name;
        ExperimentKind kind;
        std::function<void(ExperimentOptions&)> change;
        const char* named;
    } cases[] = {
        {"precision 0", ExperimentKind::Threshold, [](ExperimentOptions& o) { o.precision = 0; }, "precision"},
        {"precision 1", ExperimentKind::Refractory, [](ExperimentOptions& o) { o.precision = 1; }, "precision"},
        {"limit 0", ExperimentKind::StrengthDuration, [](ExperimentOptions& o) { o.limit = 0; }, "limit"},
        {"duration 0", ExperimentKind::Threshold, [](ExperimentOptions& o) { o.duration = 0; }, "duration"},
        {"no durations", ExperimentKind::StrengthDuration, [](ExperimentOptions& o) { o.durations.clear(); }, "durations"},
        {"negative duration", ExperimentKind::StrengthDuration, [](ExperimentOptions& o) { o.durations = {1, -2}; },
         "durations"},
        {"overlapping pulses", ExperimentKind::Refractory, [](ExperimentOptions& o) { o.intervals = {0.4L}; }, "intervals"},
        {"clamp ends first", ExperimentKind::ClampFamily, [](ExperimentOptions& o) { o.clampTo = o.clampFrom; },
         "clamp interval"},
        {"no currents", ExperimentKind::FiringRate, [](ExperimentOptions& o) { o.currents.clear(); }, "currents"},
        {"time 0", ExperimentKind::FiringRate, [](ExperimentOptions& o) { o.firingTime = 0; }, "maximum time"},
        {"runs too long", ExperimentKind::StrengthDuration, [](ExperimentOptions& o) { o.durations = {1, 99995}; },
         "pulse start and durations"},
        {"clamp too long", ExperimentKind::ClampFamily, [](ExperimentOptions& o) { o.clampTo = 1e300L; },
         "clamp interval"},
        {"NaN precision", ExperimentKind::Threshold,
         [](ExperimentOptions& o) { o.precision = std::numeric_limits<long double>::quiet_NaN(); }, "precision"},
        {"precision finer than the numbers resolve", ExperimentKind::Threshold,
         [](ExperimentOptions& o) { o.precision = 1e-20L; }, "precision: 1.0e-20 is outside [2^-63, 1)"},
        {"onset precision 0", ExperimentKind::FiringRate, [](ExperimentOptions& o) { o.precision = 0; }, "precision"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ExperimentOptions o = DefaultOptions(k.kind);
        k.change(o);
        long runs = 0;
        ExperimentControl c;
        c.progress = [&](const Progress&) { ++runs; };
        try {
            RunExperiment(DefaultProtocol(), o, RateSource{}, c);
            ADD_FAILURE() << "ran";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(k.named), std::string::npos) << e.what();
        }
        EXPECT_EQ(runs, 0);
    }
}

// The conditioning pulse of the refractory experiment with true current
// (twice the single-pulse threshold, -27.47 µA/cm²), and a strong test pulse
// 4 ms later, in the falling phase of its spike.
Protocol PushInTheFallingPhase() {
    Protocol p = DefaultProtocol();
    p.trueCurrent = true;
    return WithPulses(p, {{1, 1.5L, -54.94L}, {5, 5.5L, -634}}, 5.5L);
}

TEST(Definitions, AStimulusPushingVPastTheCriterionIsNoSpike) {
    const PlainRun run = RunOnce(PushInTheFallingPhase(), -50);
    // The stored samples cross -50 twice: the spike, and the push of the test
    // pulse, against a strongly outward ionic current (negative here).
    ASSERT_EQ(run.sampleCrossings.size(), 2u);
    EXPECT_GT(run.sampleCrossings[1], 5);
    int pushed = 0;
    for (const SampleRecord& s : run.samples) {
        if (s.t > 5 && s.t < 5.6f && s.V <= -50) {
            EXPECT_LT(s.Ii, -10) << s.t;
            ++pushed;
        }
    }
    EXPECT_GT(pushed, 0);
    // One spike: the conditioning pulse's.
    ASSERT_EQ(run.spikes.size(), 1u);
    EXPECT_LT(run.spikes[0], 5);
}

TEST(Definitions, ASpikeIsTimedBetweenTheStepsAroundItsCrossing) {
    Protocol p = WithPulses(DefaultProtocol(), {{1, 1.5L, -30}}, 1.5L);
    p.maxTime = 100;  // samples 0.125 ms apart, many steps each
    const PlainRun run = RunOnce(p, -50);
    ASSERT_EQ(run.spikes.size(), 1u);
    ASSERT_EQ(run.sampleCrossings.size(), 1u);
    // Between the stored sample before the crossing and the one after it, not at a sample.
    std::size_t k = 0;
    while (run.samples[k].t < run.sampleCrossings[0]) ++k;
    EXPECT_GT(run.spikes[0], run.samples[k - 1].t);
    EXPECT_LT(run.spikes[0], run.samples[k].t);
    // The same spike in a run stored 10 times more coarsely, to a step's length.
    p.maxTime = 1000;
    const PlainRun coarse = RunOnce(p, -50);
    ASSERT_EQ(coarse.spikes.size(), 1u);
    EXPECT_NEAR(static_cast<double>(coarse.spikes[0]), static_cast<double>(run.spikes[0]), 1e-9);
}

TEST(Definitions, TheFiringRateDoesNotDependOnTheRunsLength) {
    ExperimentOptions o = DefaultOptions(ExperimentKind::FiringRate);
    o.currents = {-10, -40};
    o.firingTime = 200;
    const ExperimentResult shortRuns = RunKind(o);
    o.firingTime = 2000;
    const ExperimentResult longRuns = RunKind(o);
    for (std::size_t i = 0; i < o.currents.size(); ++i) {
        SCOPED_TRACE(i);
        const long double f200 = *shortRuns.table.rows[i][2], f2000 = *longRuns.table.rows[i][2];
        EXPECT_GT(f200, 50);
        EXPECT_NEAR(static_cast<double>(f2000 / f200), 1, 0.01);
        // The first spike is the same one.
        ExpectSameCell(longRuns.table.rows[i][3], shortRuns.table.rows[i][3]);
    }
}

// Whether any strength of the search's scan fires a second spike with the
// test pulse `interval` after the conditioning pulse.
bool AnyTestPulseFires(const Protocol& base, long double conditioning, long double interval) {
    const long double at = 1 + interval;
    for (long double s : ScanStrengths(1000)) {
        const Protocol p = WithPulses(base, {{1, 1.5L, conditioning}, {at, at + 0.5L, s == 0 ? 0.0L : -s}}, at + 0.5L);
        if (RunOnce(p, -50).spikes.size() >= 2) return true;
    }
    return false;
}

TEST(Refractory, BothPeriodsAreRefinedBetweenTheIntervalsAroundThem) {
    for (bool trueCurrent : {false, true}) {
        SCOPED_TRACE(trueCurrent ? "true current" : "current over conductance");
        Protocol base = DefaultProtocol();
        base.trueCurrent = trueCurrent;
        ExperimentOptions o = DefaultOptions(ExperimentKind::Refractory);
        o.intervals = {3.5L, 4, 5, 8, 12, 20, 4.5L};
        o.precision = 0.01L;
        const ExperimentResult r = RunKind(o, 0, base);
        const long double t1 = -*r.figures[0].value;
        ASSERT_TRUE(r.figures[1].value && r.figures[2].value);
        const long double absolute = *r.figures[1].value, relative = *r.figures[2].value;
        // No test pulse fires up to 5 ms: a strong one in the falling phase
        // of the spike only pushes V past the criterion.
        for (std::size_t i = 0; i < o.intervals.size(); ++i) {
            if (o.intervals[i] <= 5) {
                EXPECT_FALSE(r.table.rows[i][1].has_value()) << o.intervals[i];
            }
        }
        EXPECT_GT(absolute, 5);
        EXPECT_LT(absolute, 8);
        EXPECT_FALSE(AnyTestPulseFires(base, -2 * t1, absolute));
        // The relative period lies between the last interval whose threshold
        // is raised by more than a tenth and the first of those that stay
        // within it; a test pulse 10 % above the single pulse fires there.
        EXPECT_GT(relative, 12);
        EXPECT_LT(relative, 20);
        const long double at = 1 + relative;
        const Protocol recovered =
            WithPulses(base, {{1, 1.5L, -2 * t1}, {at, at + 0.5L, -RoundToX87(RoundToX87(1.1L) * t1)}}, at + 0.5L);
        EXPECT_GE(RunOnce(recovered, -50).spikes.size(), 2u);
    }
}

TEST(Options, TheFinestPrecisionEndsEverySearch) {
    // Halving down to 2^-63 of the threshold, the onset and both refractory
    // periods: every search ends, the plain search's answer at that precision.
    ExperimentOptions t = DefaultOptions(ExperimentKind::Threshold);
    t.precision = kMinPrecision;
    const ExperimentResult r = RunKind(t);
    ASSERT_FALSE(r.cancelled);
    const auto plain = PlainPulseThreshold(DefaultProtocol(), 1, 0.5L, 1000, kMinPrecision);
    ExpectSameCell(r.figures[0].value, Signed(plain));
    ExperimentOptions f = DefaultOptions(ExperimentKind::FiringRate);
    f.currents = {-4, -10};
    f.firingTime = 50;
    f.precision = kMinPrecision;
    const ExperimentResult onset = RunKind(f);
    ASSERT_TRUE(onset.figures[0].value.has_value());
    EXPECT_LT(*onset.figures[0].value, -4);
    ExperimentOptions q = DefaultOptions(ExperimentKind::Refractory);
    q.intervals = {6, 7, 14, 16};
    q.precision = kMinPrecision;
    const ExperimentResult periods = RunKind(q);
    ASSERT_TRUE(periods.figures[1].value && periods.figures[2].value);
    EXPECT_GT(*periods.figures[1].value, 6);
    EXPECT_GT(*periods.figures[2].value, 14);
}

// The header names each column's unit, a pulse strength as what it is in
// the current mode; every value reads back as the same double, in at most
// 17 significant digits.
TEST(Tables, CsvHasOneHeaderWithUnitsAndExactNumbers) {
    ExperimentOptions o = DefaultOptions(ExperimentKind::Refractory);
    o.intervals = {2, 20};
    o.precision = 0.01L;
    const ExperimentResult r = RunKind(o);
    const std::string csv = TableCsv(r.table);
    ASSERT_EQ(csv.substr(0, csv.find('\n')), "interval (ms),threshold (µA/cm² scaled stimulus),threshold ratio");
    // At 2 ms no test pulse fires: the row has empty cells.
    EXPECT_NE(csv.find("\n2.0,,\n"), std::string::npos) << csv;
    const std::string last = csv.substr(csv.rfind('\n', csv.size() - 2) + 1);
    std::vector<std::string> cells;
    for (std::size_t at = 0;;) {
        const std::size_t comma = last.find_first_of(",\n", at);
        if (comma == std::string::npos) break;
        cells.push_back(last.substr(at, comma - at));
        at = comma + 1;
    }
    ASSERT_EQ(cells.size(), 3u) << last;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(cells[i]);
        EXPECT_EQ(std::strtod(cells[i].c_str(), nullptr), static_cast<double>(*r.table.rows[1][i]));
        std::size_t digits = 0;
        for (char ch : cells[i].substr(0, cells[i].find('e'))) digits += ch >= '0' && ch <= '9';
        EXPECT_LE(digits, 18u);  // 17 and a leading "0." at most
    }
    // The ratio is no dyadic number: its text is a double's, not the long double's.
    EXPECT_NE(FormatRoundTrip(static_cast<double>(*r.table.rows[1][2])), FormatRoundTrip(*r.table.rows[1][2]));
    // The absolute period, refined between the two intervals to the precision
    // 0.01, is shown with the 3 significant digits that precision gives.
    ASSERT_TRUE(r.figures[1].value.has_value());
    const long double absolute = *r.figures[1].value;
    EXPECT_GT(absolute, 2);
    EXPECT_LT(absolute, 20);
    const std::string shown = FigureValueText(r.figures[1]);
    long double read = 0;
    ASSERT_TRUE(ParseNumber(shown, read)) << shown;
    EXPECT_LE(std::fabs(read - absolute), 0.01L * absolute) << shown;
    EXPECT_EQ(shown.find_first_not_of("0123456789."), std::string::npos) << shown;
    EXPECT_EQ(shown.size(), shown.find('.') == std::string::npos ? 3u : 4u) << shown;
    EXPECT_NE(FiguresText(r.figures).find("absolute refractory period = " + shown + " ms\n"), std::string::npos)
        << FiguresText(r.figures);
    // With true current the pulse strength is the current density typed.
    Protocol p = DefaultProtocol();
    p.trueCurrent = true;
    const std::string density = TableCsv(RunKind(o, 0, p).table);
    EXPECT_EQ(density.substr(0, density.find('\n')), "interval (ms),threshold (µA/cm²),threshold ratio");
}

// A small table with the shapes the experiments produce: a potential, a
// min/max pair of currents with a missing value, another current, a count
// and a conductance; figures of each unit and a missing one.
TEST(Tables, TheModernConventionConvertsPotentialsAndCurrentsAndSwapsMinAndMax) {
    ExperimentResult r;
    r.table.columns = {{"potential", "mV"},
                       {"Ii min", "µA/cm²", Column::Sample},
                       {"Ii max", "µA/cm²", Column::Sample},
                       {"Ii end", "µA/cm²", Column::Sample},
                       {"spikes", "", Column::Count},
                       {"gK max", "mS/cm²", Column::Sample}};
    r.table.rows = {{-40, -699.25L, 953.5L, 0, 3, 14.5L}, {10, std::nullopt, 10.5L, -6, 0, 0.25L}};
    r.figures = {{"threshold", "µA/cm²", -19}, {"early current reversal", "mV", -106}, {"chronaxie", "ms", 1.5L},
                 {"rheobase", "µA/cm²", std::nullopt}};
    // With a resting potential of -70 a displacement V is shown as -70 - V: -40 becomes -30 and 10
    // becomes -80. Currents only change their sign.
    const Convention modern{SignConvention::Modern, -70};
    const ExperimentResult shown = ShownResult(r, modern);
    ASSERT_EQ(shown.table.rows.size(), 2u);
    // Negation turns the order round, so the new minimum is the old maximum negated: 953.5 gives
    // -953.5 in the min column, and -699.25 gives 699.25 in the max column. The count and the
    // conductance stay as they are.
    EXPECT_EQ(shown.table.rows[0], (std::vector<Cell>{-30, -953.5L, 699.25L, 0, 3, 14.5L}));
    // The max of -I is minus the min of I, missing here: the max column is empty.
    EXPECT_EQ(shown.table.rows[1], (std::vector<Cell>{-80, -10.5L, std::nullopt, 6, 0, 0.25L}));
    // The comparison of the row cannot see this, because -0 equals 0 there.
    EXPECT_FALSE(std::signbit(*shown.table.rows[0][3])) << "a zero current shows as -0";
    // The reversal is a potential, so -106 becomes -70 + 106 = 36. The time is not converted, and
    // a missing figure is written as none.
    EXPECT_EQ(FiguresText(shown.figures),
              "threshold = 19.0 µA/cm²\nearly current reversal = 36.0 mV\nchronaxie = 1.5 ms\nrheobase = none\n");
    EXPECT_EQ(TableCsv(shown.table).substr(0, TableCsv(shown.table).find('\n')),
              TableCsv(r.table).substr(0, TableCsv(r.table).find('\n')));
    // The 1952 convention leaves the result as it is, whatever Er.
    const ExperimentResult same = ShownResult(r, Convention{SignConvention::Hh1952, -70});
    EXPECT_EQ(TableCsv(same.table), TableCsv(r.table));
    EXPECT_EQ(FiguresText(same.figures), FiguresText(r.figures));
}

// A figure shows the digits its resolution gives: a relative precision p
// 1 + ceil(-log10 p) significant digits, an absolute step its decimals, an
// exact value the shortest text of its double; a potential keeps its
// decimals in the modern convention.
TEST(Tables, FiguresAreShownToTheirResolution) {
    struct Case {
        Cell value;
        Resolution resolution;
        const char* text;
    } cases[] = {
        {-19.0277099609375L, {Resolution::Relative, 0.001L}, "-19.03"},
        {-2.9354095458984375L, {Resolution::Relative, 0.001L}, "-2.935"},
        {-174.6826171875L, {Resolution::Relative, 0.001L}, "-174.7"},
        {-20, {Resolution::Relative, 0.001L}, "-20.00"},  // its zeros are digits it has
        {-19.0277099609375L, {Resolution::Relative, 0.01L}, "-19.0"},
        {-19.0277099609375L, {Resolution::Relative, 1e-9L}, "-19.02770996"},
        {-19.0277099609375L, {Resolution::Relative, 1e-25L}, "-19.027709960937500"},
        {0, {Resolution::Relative, 0.001L}, "0.000"},
        {-106.604443528986771464L, {Resolution::Absolute, 0.1L}, "-106.6"},
        {-106.494135533081508246L, {Resolution::Absolute, 0.05L}, "-106.5"},  // the nearest decimal place
        {-106.494135533081508246L, {Resolution::Absolute, 0.01L}, "-106.49"},
        {-106.604443528986771464L, {Resolution::Absolute, 2}, "-107"},
        {-106.604443528986771464L, {Resolution::Absolute, 0}, "-106.60444352898678"},  // no step: exact
        {6, {}, "6.0"},
        {0.1L, {}, "0.1"},  // the double's text, the same for any long double
        {std::nullopt, {Resolution::Relative, 0.001L}, "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(FigureValueText({"x", "mV", c.value, c.resolution}), c.text) << c.text;
    const std::vector<Figure> figures = {{"threshold", "mV", -6.7626953125L, {Resolution::Relative, 0.001L}},
                                         {"early current reversal", "mV", -106.6044L, {Resolution::Absolute, 0.1L}},
                                         {"threshold", "µA/cm²", -19.0277099609375L, {Resolution::Relative, 0.001L}}};
    EXPECT_EQ(FiguresText(figures), "threshold = -6.763 mV\nearly current reversal = -106.6 mV\nthreshold = -19.03 µA/cm²\n");
    ExperimentResult r;
    r.figures = figures;
    EXPECT_EQ(FiguresText(ShownResult(r, Convention{SignConvention::Modern, -65}).figures),
              "threshold = -58.237 mV\nearly current reversal = 41.6 mV\nthreshold = 19.03 µA/cm²\n");
}

// The early current's reversal from (potential, current) rows: a table of
// families, each as a list of rows (1952: depolarisation negative, an inward
// current positive).
TEST(Definitions, TheEarlyCurrentReversesAtItsMostDepolarisedInwardToOutwardTurn) {
    using Rows = std::vector<std::pair<long double, Cell>>;
    const long double inf = std::numeric_limits<long double>::infinity();
    const Rows nearVNa = {{-90, 676}, {-100, 296}, {-110, -152}, {-120, -640}};
    const long double at = -100 - 10 * (296.0L / 448);
    struct Case {
        const char* what;
        Rows rows;
        std::optional<long double> reversal;
    } cases[] = {
        {"the turn near vNa, linear between its rows", nearVNa, at},
        {"rows in any order", {{-110, -152}, {-90, 676}, {-120, -640}, {-100, 296}}, at},
        {"the turn through the holding potential comes first",
         {{10, 6.5L}, {0, 0.0003L}, {-5, -0.15L}, {-20, 175}, {-90, 676}, {-100, 296}, {-110, -152}, {-120, -640}}, at},
        {"one outward row among inward ones",
         {{-20, 175}, {-25, -17}, {-30, 586}, {-90, 676}, {-100, 296}, {-110, -152}, {-120, -640}}, at},
        {"one inward row beyond the reversal",
         {{-90, 676}, {-100, 296}, {-110, -152}, {-120, -640}, {-130, 500}, {-140, -1600}}, at},
        {"rows without a finite current", {{100, inf}, {95, std::nullopt}, {-90, 676}, {-100, 296}, {-105, -inf},
                                           {-110, -152}, {-115, std::numeric_limits<long double>::quiet_NaN()}, {-120, -640}}, at},
        {"the last row outward", {{-90, 676}, {-100, 296}, {-110, -152}}, at},
        {"a row of no current", {{-100, 296}, {-106, 0}, {-110, -152}}, -106},
        {"only inward", {{-9.9L, 11.4L}, {-10, 21.4L}, {-10.1L, 12.3L}, {-24.9L, 359}, {-25, -17.1L}, {-25.1L, 367}}, std::nullopt},
        {"only outward", {{-110, -152}, {-120, -640}}, std::nullopt},
        {"outward to inward only", {{-110, -152}, {-120, 640}}, std::nullopt},
        {"one row", {{-100, 296}}, std::nullopt},
        {"no rows", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Reversal> r = EarlyCurrentReversal(c.rows);
        ASSERT_EQ(r.has_value(), c.reversal.has_value());
        if (r) {
            EXPECT_NEAR(static_cast<double>(r->potential), static_cast<double>(*c.reversal), 1e-9);
        }
    }
    EXPECT_EQ(EarlyCurrentReversal(nearVNa)->spacing, 10);
}

// ---------------------------------------------------------------- physiology

TEST(Physiology, AHalfMillisecondPulseFiresBetweenTenAndThirtyMicroamperes) {
    const ExperimentResult r = RunKind(DefaultOptions(ExperimentKind::Threshold));
    const long double t = *r.figures[0].value;
    EXPECT_LT(t, -10);
    EXPECT_GT(t, -30);
}

TEST(Physiology, TheStrengthDurationCurveFallsToItsRheobase) {
    const ExperimentResult r = RunKind(DefaultOptions(ExperimentKind::StrengthDuration));
    const auto& rows = r.table.rows;
    ASSERT_EQ(rows.size(), 20u);
    // Each threshold is only known to within the precision of its search, so a longer duration may
    // come out higher by a thousandth.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LE(std::fabs(*rows[i][1]), std::fabs(*rows[i - 1][1]) * 1.001L) << i;
    const long double rheobase = *r.figures[0].value;
    // The rheobase is the threshold at the longest duration in the table, not a value extrapolated
    // beyond it.
    EXPECT_TRUE(Same(rheobase, *rows.back()[1]));
    EXPECT_LT(rheobase, 0);
    // Flat at the long end, steep at the short end.
    EXPECT_LT(std::fabs(*rows[16][1] / rheobase), 1.05L);
    EXPECT_GT(std::fabs(*rows[0][1] / rheobase), 20);
    // The chronaxie lies between the durations whose thresholds bracket twice the rheobase.
    const long double chronaxie = *r.figures[1].value;
    // The loop needs no bound: the last threshold is the rheobase itself, which is not above twice
    // its size. It stops with rows k and k + 1 on either side of the target.
    std::size_t k = 0;
    while (std::fabs(*rows[k + 1][1]) > 2 * std::fabs(rheobase)) ++k;
    EXPECT_GE(chronaxie, *rows[k][0]);
    EXPECT_LE(chronaxie, *rows[k + 1][0]);
}

TEST(Physiology, RefractoryPeriodsFollowASpike) {
    const ExperimentResult r = RunKind(DefaultOptions(ExperimentKind::Refractory));
    const long double t1 = *r.figures[0].value;
    ASSERT_TRUE(r.figures[1].value.has_value());
    ASSERT_TRUE(r.figures[2].value.has_value());
    const long double absolute = *r.figures[1].value, relative = *r.figures[2].value;
    EXPECT_GT(absolute, 1.5L);
    EXPECT_GT(relative, absolute);
    for (const auto& row : r.table.rows) {
        const long double interval = *row[0];
        // Up to and including the absolute period no strength within the limit fires, so the cell
        // must be empty.
        if (interval <= absolute) {
            EXPECT_FALSE(row[1].has_value()) << interval;
        } else if (interval < relative) {
            // Between the two periods the threshold is raised above the single pulse's.
            EXPECT_GT(std::fabs(*row[1]), 1.1L * std::fabs(t1)) << interval;
        }
    }
}

TEST(Physiology, TheClampFamilysEarlyCurrentReversesNearVNa) {
    const ExperimentResult r = RunKind(DefaultOptions(ExperimentKind::ClampFamily));
    const long double vNa = DefaultProtocol().constants.vNa;
    ASSERT_TRUE(r.figures[0].value.has_value());
    EXPECT_NEAR(static_cast<double>(*r.figures[0].value), static_cast<double>(vNa), 15);
    // The steady current grows with depolarisation.
    long double previous = 0;
    for (const auto& row : r.table.rows) {
        // Hyperpolarising and weakly depolarising steps are left out; the claim is made only from
        // -20 downwards.
        if (*row[0] > -20) continue;
        // Outward current is negative in this convention, so a growing steady current means a
        // lower number in each row. This relies on the rows going from weaker to stronger
        // depolarisation.
        EXPECT_LT(*row[3], previous) << *row[0];
        previous = *row[3];
    }
}

// The reversal of the default family and of every usual holding potential
// (modern -100 to -60 mV) lies within 2 mV of the early current's true
// reversal, found by a family 0.25 mV apart; a family from -120 to +100 mV
// reverses near vNa too, not where the tiny current at the holding
// potential changes sign.
TEST(Physiology, TheEarlyCurrentReversalIsWithinTwoMillivoltsOfTheTrueOne) {
    const Convention modern{SignConvention::Modern, kDefaultRestingPotential};
    std::vector<long double> fine;
    for (int i = 0; i <= 100; ++i) fine.push_back(-95 - i * 0.25L);
    for (long double holding : {0.0L, StoredPotential(modern, -100), StoredPotential(modern, -80),
                                StoredPotential(modern, -60)}) {
        SCOPED_TRACE(static_cast<double>(holding));
        ExperimentOptions o = DefaultOptions(ExperimentKind::ClampFamily);
        o.holding = holding;
        const Cell coarse = RunKind(o).figures[0].value;
        o.potentials = fine;
        const Cell truth = RunKind(o).figures[0].value;
        ASSERT_TRUE(coarse && truth);
        EXPECT_GT(*truth, -115);
        EXPECT_LT(*truth, -95);
        EXPECT_NEAR(static_cast<double>(*coarse), static_cast<double>(*truth), 2);
    }
    ExperimentOptions o = DefaultOptions(ExperimentKind::ClampFamily);
    o.potentials.clear();
    for (int v = -120; v <= 100; v += 5) o.potentials.push_back(v);
    const ExperimentResult r = RunKind(o);
    ASSERT_TRUE(r.figures[0].value.has_value());
    EXPECT_LT(*r.figures[0].value, -105);
    EXPECT_GT(*r.figures[0].value, -110);
}

// The gates start at the steady state of the holding potential: a row held
// at that potential carries one constant current, as after a long hold.
TEST(Physiology, TheClampFamilyStartsAtTheHoldingPotentialsSteadyState) {
    for (long double holding : {20.0L, -5.0L}) {
        SCOPED_TRACE(static_cast<double>(holding));
        ExperimentOptions o = DefaultOptions(ExperimentKind::ClampFamily);
        o.holding = holding;
        o.potentials = {holding};
        const ExperimentResult r = RunKind(o);
        const std::vector<Cell>& row = r.table.rows.at(0);
        const long double lo = *row[1], hi = *row[2];
        EXPECT_NE(lo, 0);  // away from rest a current flows
        EXPECT_LE(hi - lo, 1e-3L * std::fabs(lo)) << static_cast<double>(lo) << " to " << static_cast<double>(hi);
    }
}

TEST(Physiology, TheOnsetOfRepetitiveFiringIsRefinedBetweenTwoCurrents) {
    ExperimentOptions o = DefaultOptions(ExperimentKind::FiringRate);
    o.currents = {-4, -10, 0};
    o.firingTime = 100;
    o.precision = 0.01L;
    const ExperimentResult r = RunKind(o);
    ASSERT_TRUE(r.figures[0].value.has_value());
    const long double from = *r.figures[0].value;
    EXPECT_LT(from, -4);
    EXPECT_GT(from, -10);
    auto spikes = [&](long double current) {
        Protocol p = DefaultProtocol();
        p.maxTime = 100;
        p.currentPulses = {{0, 100, current}};
        return RunOnce(p, -50).spikes.size();
    };
    EXPECT_GE(spikes(from), 2u);
    EXPECT_LT(spikes(from * (1 - 3 * o.precision)), 2u);
}

TEST(Physiology, RepetitiveFiringAboveACurrentThreshold) {
    const ExperimentResult r = RunKind(DefaultOptions(ExperimentKind::FiringRate));
    ASSERT_TRUE(r.figures[0].value.has_value());
    // The weakest current in the table that fires repeatedly. Rows below it may have one spike at
    // most, and rows from it on need at least two.
    const long double from = *r.figures[0].value;
    long double lastFrequency = 0;
    for (const auto& row : r.table.rows) {
        const long double i = *row[0], spikes = *row[1], f = *row[2];
        if (std::fabs(i) < std::fabs(from)) {
            EXPECT_LE(spikes, 1) << i;
        } else {
            EXPECT_GE(spikes, 2) << i;
            // Relies on the currents being listed from weak to strong, as each frequency is
            // compared with that of the row before.
            EXPECT_GE(f, lastFrequency) << i;
            lastFrequency = f;
        }
    }
    EXPECT_EQ(*r.table.rows[0][1], 0);  // no current, no spike
    EXPECT_GT(lastFrequency, 50);
}

}  // namespace
}  // namespace hh::experiments
