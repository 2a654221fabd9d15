// The pool of threads behind the experiments, and the speculative walk of
// the threshold searches.
//
// A search is a binary decision tree: each node is a strength to run, and
// whether it fires decides the child. The plain search follows one path. For
// each search the candidate is its shallowest node that is neither computed
// nor being computed, its depth counted in unknown results from the node the
// search has reached (a node at depth d is needed with odds 2^-d). A free
// thread takes the candidate with the least 2^d / (run length × runs still
// to come): the odds of being needed weighed against the search's time to
// its end, so that the searches with the longest chains ahead, which decide
// when the experiment ends, are run ahead on first. Results are kept by strength; a search moves
// down while its node's result is known, exactly as the serial search would.
// Runs that the search can no longer reach are stopped; so is a run as soon
// as it has the spikes that make it fire. With one thread nothing is run
// ahead: that is the plain search.
#include "engine/guarded.hpp"
#include "experiments/run_pool.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/spikes.hpp"

namespace hh::experiments::detail {

Protocol ProtocolOfRun(const Protocol& base, const RunSpec& spec) {
    Protocol p = base;
    p.experiment.reset();
    p.voltageSteps = spec.steps;
    if (spec.constants) p.constants = *spec.constants;
    p.currentPulses = spec.pulses;
    p.clampIntervals = spec.clamps;
    p.initialVoltage = spec.initialVoltage;
    p.gatesAtInitialVoltage = spec.gatesAtInitialVoltage;
    p.maxTime = spec.maxTime;
    return p;
}

namespace {

// In searchOf and runOf: the item is not of that sort.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The spikes of a run and, with a window, the clamp current and conductances
// of the stored samples held at its voltage inside it.
RunMeasures Measure(const TraceStore& traces, const SpikeDetector& spikes, const std::optional<ClampWindow>& window) {
    RunMeasures m;
    m.spikes = spikes.Times();
    if (window) {
        const float held = static_cast<float>(window->voltage);
        bool any = false;
        ClampMeasures c{};
        for (std::size_t i = 1; i <= static_cast<std::size_t>(traces.sampleCount); ++i) {
            const SampleRecord& r = traces.samples[i];
            if (!(r.t > window->from && r.t <= window->to && r.V == held)) continue;
            if (!any) {
                c = {r.Ii, r.Ii, r.Ii, r.Ii, r.gNaActual, r.gKActual};
                any = true;
                continue;
            }
            c.iiMin = std::min(c.iiMin, r.Ii);
            c.iiMax = std::max(c.iiMax, r.Ii);
            c.iiEnd = r.Ii;
            if (r.gNaActual > c.gNaMax) {
                c.gNaMax = r.gNaActual;
                c.iiEarly = r.Ii;
            }
            c.gKMax = std::max(c.gKMax, r.gKActual);
        }
        if (any) m.clamp = c;
    }
    return m;
}

// The measures of the samples held at `window`'s voltage inside it.
std::optional<WindowMeasures> MeasureWindow(const TraceStore& traces, const ClampWindow& window) {
    const float held = static_cast<float>(window.voltage);
    auto inside = [&](std::size_t i) {
        const SampleRecord& r = traces.samples[i];
        return i >= 1 && i <= static_cast<std::size_t>(traces.sampleCount) && r.t > window.from && r.t <= window.to && r.V == held;
    };
    std::optional<WindowMeasures> m;
    std::size_t top = 0;
    for (std::size_t i = 1; i <= static_cast<std::size_t>(traces.sampleCount); ++i) {
        if (!inside(i)) continue;
        const SampleRecord& r = traces.samples[i];
        if (!m) {
            m = WindowMeasures{r.Ii, r.Ii, r.gNaActual, r.gNaActual};
            top = i;
            continue;
        }
        m->iiLast = r.Ii;
        if (r.gNaActual > m->gNaMax) {
            m->gNaMax = r.gNaActual;
            top = i;
        }
    }
    if (!m) return m;
    m->gNaPeak = m->gNaMax;
    if (inside(top - 1) && inside(top + 1)) {
        const SampleRecord &a = traces.samples[top - 1], &b = traces.samples[top], &c = traces.samples[top + 1];
        const long double x0 = a.t, x1 = b.t, x2 = c.t, y0 = a.gNaActual, y1 = b.gNaActual, y2 = c.gNaActual;
        // The parabola y1 + p·(x - x1) + q·(x - x1)² through the three samples.
        const long double d0 = x0 - x1, d2 = x2 - x1;
        const long double s0 = (y0 - y1) / d0, s2 = (y2 - y1) / d2;
        const long double q = (s2 - s0) / (d2 - d0);
        const long double p = s0 - q * d0;
        if (q < 0) {
            const long double at = -p / (2 * q);
            if (at > d0 && at < d2) m->gNaPeak = y1 - p * p / (4 * q);
        }
    }
    return m;
}

// A node of a search: scanning at ScanStrengths()[scan], or halving [lo, hi].
struct Node {
    bool bracketed = false;
    int scan = 0;
    long double lo = 0, hi = 0;
};

struct SearchState {
    SearchSpec spec;
    std::vector<long double> scan;
    long double cost = 0;  // run length, to start long searches first among equals
    Node current;
    bool finished = false;
    std::optional<long double> result;
    std::map<long double, bool> fired;  // computed strengths
    std::map<long double, int> inFlight;
    int walked = 0;
    // Candidate() as last computed; recomputed only after this search changed.
    bool changed = true;
    std::optional<std::pair<int, long double>> candidate;

    long double Strength(const Node& n) const { return n.bracketed ? (n.lo + n.hi) / 2 : scan[static_cast<std::size_t>(n.scan)]; }
    bool Narrow(const Node& n) const {
        const long double mid = (n.lo + n.hi) / 2;
        return n.hi - n.lo <= spec.precision * n.hi || !(mid > n.lo && mid < n.hi);
    }

    // The child of n once its strength's result is known; none when the search ends there (result set).
    std::optional<Node> Child(const Node& n, bool fires, std::optional<long double>& end) const {
        Node c = n;
        if (!n.bracketed) {
            if (fires) {
                if (n.scan == 0 || spec.scanOnly) {
                    end = scan[static_cast<std::size_t>(n.scan)];
                    return std::nullopt;
                }
                c.bracketed = true;
                c.lo = scan[static_cast<std::size_t>(n.scan - 1)];
                c.hi = scan[static_cast<std::size_t>(n.scan)];
            } else {
                if (static_cast<std::size_t>(n.scan) + 1 == scan.size()) {
                    end.reset();
                    return std::nullopt;
                }
                ++c.scan;
                return c;
            }
        } else {
            long double mid = Strength(n);
            (fires ? c.hi : c.lo) = mid;
        }
        if (Narrow(c)) {
            end = c.hi;
            return std::nullopt;
        }
        return c;
    }

    // Whether a run at strength s can still be needed from the current node.
    bool Reachable(long double s) const {
        if (finished) return false;
        if (current.bracketed) return s > current.lo && s < current.hi;
        if (current.scan == 0) return true;
        // The strengths of the scan still to come (a scanOnly one goes downwards).
        const long double passed = scan[static_cast<std::size_t>(current.scan - 1)];
        return spec.scanOnly ? s < passed : s > passed;
    }

    // Moves down while the current node's result is known.
    void Advance() {
        while (!finished) {
            auto it = fired.find(Strength(current));
            if (it == fired.end()) return;
            ++walked;
            std::optional<long double> end;
            std::optional<Node> next = Child(current, it->second, end);
            if (!next) {
                finished = true;
                result = end;
                return;
            }
            current = *next;
        }
    }

    // The shallowest node from the current one that is neither computed nor
    // being computed; depth counts the nodes still unknown on the way.
    std::optional<std::pair<int, long double>> Candidate(int maxDepth) const {
        if (finished) return std::nullopt;
        std::deque<std::pair<Node, int>> queue{{current, 0}};
        int expanded = 0;
        while (!queue.empty() && expanded < 4096) {
            auto [n, depth] = queue.front();
            queue.pop_front();
            ++expanded;
            const long double s = Strength(n);
            auto known = fired.find(s);
            if (known != fired.end()) {
                std::optional<long double> end;
                if (auto c = Child(n, known->second, end)) queue.emplace_front(*c, depth);
                continue;
            }
            if (inFlight.count(s) == 0) return std::make_pair(depth, s);
            if (depth + 1 > maxDepth) continue;
            for (bool fires : {false, true}) {
                std::optional<long double> end;
                if (auto c = Child(n, fires, end)) queue.emplace_back(*c, depth + 1);
            }
        }
        return std::nullopt;
    }

    // About how many runs the search still needs, one after the other.
    double Remaining() const {
        if (finished) return 0;
        double remaining;
        if (current.bracketed) {
            remaining = std::ceil(std::log2(static_cast<double>((current.hi - current.lo) / (spec.precision * current.hi))));
        } else {
            remaining = (static_cast<double>(scan.size()) - current.scan) / 2 +
                        std::ceil(std::log2(1 / static_cast<double>(spec.precision)));
        }
        return std::max(1.0, remaining);
    }

    double Fraction() const { return finished ? 1 : walked / (walked + Remaining()); }
};

struct SingleRun {
    RunSpec spec;
    std::optional<ClampWindow> window;
    std::vector<ClampWindow> windows;
    bool started = false, finished = false;
    RunMeasures measures;
};

struct Job {
    std::size_t item;
    long double strength;  // searches only
    RunSpec spec;
    std::optional<ClampWindow> window;  // single runs only
    std::vector<ClampWindow> windows;
};

// A run's observer: finds its spikes at every step (with measureSpikes,
// measures each too), and stops the run when the experiment is cancelled,
// when the run is no longer needed, or, for a search, once it has the spikes
// that make it fire (the rest of the run cannot change that answer).
class StopCheck final : public RunObserver {
public:
    StopCheck(Simulation& sim, const std::atomic<bool>* cancel, const std::atomic<bool>& stop, long double criterion,
              int decisiveSpikes, bool measureSpikes)
        : sim_(sim), cancel_(cancel), stop_(stop), spikes_(criterion, static_cast<std::size_t>(decisiveSpikes)) {
        if (measureSpikes) measurer_.emplace(spikes_);
    }
    SpikeDetector* Spikes() override { return &spikes_; }
    StepWatcher* EveryStep() override { return measurer_ ? &*measurer_ : nullptr; }
    void SampleDone(const SampleRecord&) override {
        if (stop_.load(std::memory_order_relaxed) || (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)))
            sim_.Abort();
    }
    const SpikeDetector& Detector() const { return spikes_; }
    std::vector<SpikeMeasures> SpikeTable() const { return measurer_ ? measurer_->Table() : std::vector<SpikeMeasures>{}; }

private:
    Simulation& sim_;
    const std::atomic<bool>* cancel_;
    const std::atomic<bool>& stop_;
    SpikeDetector spikes_;
    std::optional<SpikeMeasurer> measurer_;  // after spikes_, which it watches
};

}  // namespace

struct Batch::Impl {
    const Protocol& protocol;
    const RateSource& rates;
    long double criterion;
    const ExperimentControl& control;
    std::vector<std::size_t> searchOf;  // item -> index in searches, or npos
    std::vector<std::size_t> runOf;
    std::vector<SearchState> searches;
    std::vector<SingleRun> runs;
    std::function<void(std::size_t)>* itemDone = nullptr;

    std::mutex mutex;
    std::condition_variable wake;
    long runsDone = 0;
    std::size_t itemsLeft = 0;
    bool cancelled = false;

    struct Worker {
        std::atomic<bool> stop{false};
        bool busy = false;
        std::size_t item = 0;
        long double strength = 0;
    };
    std::vector<std::unique_ptr<Worker>> workers;

    Impl(const Protocol& p, const RateSource& r, long double c, const ExperimentControl& ctl)
        : protocol(p), rates(r), criterion(c), control(ctl) {}

    bool Cancelled() const { return control.cancel != nullptr && control.cancel->load(); }

    std::optional<Job> Pick() {
        std::optional<Job> best;
        double bestKey = 0;
        for (std::size_t i = 0; i < runOf.size(); ++i) {
            if (runOf[i] != kNone) {
                SingleRun& r = runs[runOf[i]];
                if (r.started) continue;
                const double key = 1 / static_cast<double>(r.spec.maxTime);
                if (!best || key < bestKey) {
                    best = Job{i, 0, r.spec, r.window, r.windows};
                    bestKey = key;
                }
                continue;
            }
            SearchState& s = searches[searchOf[i]];
            if (s.changed) {
                s.candidate = s.Candidate(16);
                s.changed = false;
            }
            const auto& c = s.candidate;
            if (!c) continue;
            // A node at depth d is needed with odds 2^-d; the search's chain of
            // runs still to come is its time to the end: long chains are worth
            // running ahead on.
            const double key = std::ldexp(1.0, c->first) / (static_cast<double>(s.cost) * s.Remaining());
            if (!best || key < bestKey) {
                best = Job{i, c->second, {}, std::nullopt, {}};
                bestKey = key;
            }
        }
        if (!best) return best;
        if (runOf[best->item] != kNone) {
            runs[runOf[best->item]].started = true;
        } else {
            SearchState& s = searches[searchOf[best->item]];
            ++s.inFlight[best->strength];
            s.changed = true;
            best->spec = s.spec.run(best->strength);
        }
        return best;
    }

    void Finished(std::size_t item) {
        --itemsLeft;
        if (itemDone != nullptr && *itemDone) (*itemDone)(item);
    }

    void Record(Worker& w, const Job& job, bool complete, RunMeasures&& measures) {
        ++runsDone;
        if (runOf[job.item] != kNone) {
            SingleRun& r = runs[runOf[job.item]];
            if (complete) {
                r.measures = std::move(measures);
                r.finished = true;
                Finished(job.item);
            } else {
                r.started = false;
            }
            return;
        }
        SearchState& s = searches[searchOf[job.item]];
        if (--s.inFlight[job.strength] == 0) s.inFlight.erase(job.strength);
        s.changed = true;
        if (complete && !s.finished) {
            s.fired[job.strength] = measures.spikes.size() >= static_cast<std::size_t>(s.spec.spikesToFire);
            s.Advance();
            if (s.finished) Finished(job.item);
            // Runs of this search that can no longer be needed are stopped.
            for (auto& other : workers) {
                if (other.get() != &w && other->busy && other->item == job.item && !s.Reachable(other->strength))
                    other->stop = true;
            }
        }
    }

    void ReportProgress() {
        if (!control.progress) return;
        Progress p{};
        p.runsDone = runsDone;
        p.rowsTotal = static_cast<int>(searchOf.size());
        p.rowsDone = p.rowsTotal - static_cast<int>(itemsLeft);
        double sum = 0;
        for (const SearchState& s : searches) sum += s.Fraction();
        for (const SingleRun& r : runs) sum += r.finished ? 1 : 0;
        p.fraction = p.rowsTotal > 0 ? sum / p.rowsTotal : 1;
        control.progress(p);
    }

    void Work(Worker& w) {
        auto sim = std::make_unique<Simulation>();
        sim->Commit({.rates = rates});
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (cancelled || Cancelled()) {
                cancelled = true;
                break;
            }
            if (itemsLeft == 0) break;
            std::optional<Job> job = Pick();
            if (!job) {
                wake.wait(lock);
                continue;
            }
            w.busy = true;
            w.item = job->item;
            w.strength = job->strength;
            w.stop = false;
            lock.unlock();

            ApplyProtocol(ProtocolOfRun(protocol, job->spec), *sim);
            const std::size_t search = searchOf[job->item];
            const int decisive = search != kNone ? searches[search].spec.spikesToFire : 0;
            StopCheck observer(*sim, control.cancel, w.stop, criterion, decisive, job->spec.measureSpikes);
            sim->Run(observer);
            const bool complete = !w.stop.load() && !Cancelled();
            RunMeasures measures;
            if (complete) {
                auto traces = sim->traces.Read();
                measures = Measure(*traces, observer.Detector(), job->window);
                measures.spikeTable = observer.SpikeTable();
                for (const ClampWindow& w : job->windows) measures.windows.push_back(MeasureWindow(*traces, w));
                for (std::size_t i = 1; i <= static_cast<std::size_t>(traces->sampleCount); ++i)
                    if (i == 1 || traces->samples[i].V < measures.peakV) measures.peakV = traces->samples[i].V;
                // A corrector that did not settle (a clamp far beyond rest, where
                // the gates' rates outrun the step) leaves values that measure
                // nothing: such a run's clamp currents are not shown.
                const auto& errors = sim->LastRun().calcErrors;
                if (std::any_of(errors.begin(), errors.end(), [](long e) { return e != 0; })) {
                    measures.clamp.reset();
                    for (auto& w : measures.windows) w.reset();
                }
            }

            lock.lock();
            w.busy = false;
            Record(w, *job, complete, std::move(measures));
            ReportProgress();
            wake.notify_all();
        }
        wake.notify_all();
    }
};

Batch::Batch(const Protocol& protocol, const RateSource& rates, long double criterion, const ExperimentControl& control)
    : impl_(std::make_unique<Impl>(protocol, rates, criterion, control)) {}

Batch::~Batch() = default;

std::size_t Batch::AddSearch(SearchSpec spec) {
    SearchState s;
    s.scan = ScanStrengths(spec.limit);
    // Whether any strength of the scan fires does not depend on the order;
    // from the limit down, a strength that fires is found with fewer runs.
    if (spec.scanOnly) std::reverse(s.scan.begin(), s.scan.end());
    s.cost = spec.run(0).maxTime;
    s.spec = std::move(spec);
    if (s.spec.bracket) {
        s.current.bracketed = true;
        s.current.lo = s.spec.bracket->first;
        s.current.hi = s.spec.bracket->second;
        if (s.Narrow(s.current)) {
            s.finished = true;
            s.result = s.current.hi;
        }
    }
    impl_->searches.push_back(std::move(s));
    impl_->searchOf.push_back(impl_->searches.size() - 1);
    impl_->runOf.push_back(kNone);
    return impl_->searchOf.size() - 1;
}

std::size_t Batch::AddRun(RunSpec spec, std::optional<ClampWindow> window) {
    impl_->runs.push_back(SingleRun{std::move(spec), window, {}, false, false, {}});
    impl_->runOf.push_back(impl_->runs.size() - 1);
    impl_->searchOf.push_back(kNone);
    return impl_->runOf.size() - 1;
}

std::size_t Batch::AddRun(RunSpec spec, std::vector<ClampWindow> windows) {
    impl_->runs.push_back(SingleRun{std::move(spec), std::nullopt, std::move(windows), false, false, {}});
    impl_->runOf.push_back(impl_->runs.size() - 1);
    impl_->searchOf.push_back(kNone);
    return impl_->runOf.size() - 1;
}

bool Batch::Run() {
    Impl& m = *impl_;
    m.itemDone = &itemDone;
    m.cancelled = false;
    // A search whose bracket is narrow from the start is done before any run.
    m.itemsLeft = m.searchOf.size();
    for (std::size_t i = 0; i < m.searchOf.size(); ++i)
        if (m.searchOf[i] != kNone && m.searches[m.searchOf[i]].finished) m.Finished(i);
    unsigned jobs = m.control.jobs;
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = std::min(jobs, kMaxJobs);
    m.workers.clear();
    for (unsigned i = 0; i < jobs; ++i) m.workers.push_back(std::make_unique<Impl::Worker>());
    std::vector<std::thread> threads;
    try {
        for (unsigned i = 1; i < jobs; ++i) threads.emplace_back([&m, i] { m.Work(*m.workers[i]); });
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started do the work.
    }
    m.Work(*m.workers[0]);
    for (std::thread& t : threads) t.join();
    return !m.cancelled && m.itemsLeft == 0;
}

std::optional<long double> Batch::Threshold(std::size_t item) const { return impl_->searches[impl_->searchOf[item]].result; }

const RunMeasures& Batch::Measures(std::size_t item) const { return impl_->runs[impl_->runOf[item]].measures; }

long Batch::RunsDone() const { return impl_->runsDone; }

}  // namespace hh::experiments::detail
