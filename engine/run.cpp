// The calculation run: the loop from time 0 to maxTime, sampling, the pause
// between two steps, the start-up state of a simulation, and the observer
// that draws at the established cadence.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "engine/shapes.hpp"
#include "engine/spikes.hpp"

namespace hh {
namespace {

// A run's corrector errors: counted and reported to the observer.
class CalcErrorReport final : public CalcErrorSink {
public:
    CalcErrorReport(RunStatistics& stats, RunObserver& observer) : stats_(stats), observer_(observer) {}
    void CalcError(char name) override {
        // The variables' letters are ModelVariable's values; the counters go n, m, h, v.
        const int index = name == 'n' ? 0 : name == 'm' ? 1 : name == 'h' ? 2 : 3;
        ++stats_.calcErrors[static_cast<std::size_t>(index)];
        observer_.CorrectorError(CorrectorErrorEvent{index == 3 ? ModelVariable::V : static_cast<ModelVariable>(name)});
    }

private:
    RunStatistics& stats_;
    RunObserver& observer_;
};

int DrawEvery(int clientWidth, int samplesPerRun) {
    int width = clientWidth < 1 ? 1 : clientWidth;  // a minimised window has no width
    int every = samplesPerRun / width;
    return every < 1 ? 1 : every;
}

}  // namespace

// maxTime / 800 as x87 arithmetic gives it in every format. maxTime is taken
// to 64 bits first (a typed decimal is then the x87 one unless its 113-bit
// value is a 64-bit midpoint). The quotient is rounded twice, yet exactly:
// a 64-bit significand M over 25 is an integer of 59 or 60 bits plus r/25,
// whose binary digits repeat every 20 and are not all equal for r ≠ 0, so the
// 48 equal digits after the 65th that a 113-bit midpoint of the 64-bit grid
// needs never occur.
// Another count of samples divides the same way; only 800 is pinned to the x87 quotient.
long double SampleInterval(long double maxTime, int samples) {
    return RoundToX87(RoundToX87(maxTime) / static_cast<long double>(samples));
}

// ---------------------------------------------------------------- the drawing cadence

BatchDrawingObserver::BatchDrawingObserver(int clientWidth)
    : clientWidth_(clientWidth), drawEvery_(DrawEvery(clientWidth, kDefaultSamplesPerRun)) {}

void BatchDrawingObserver::SetClientWidth(int clientWidth) {
    clientWidth_ = clientWidth;
    drawEvery_ = DrawEvery(clientWidth_, samplesPerRun_);
}

void BatchDrawingObserver::SetSamplesPerRun(int samplesPerRun) {
    samplesPerRun_ = samplesPerRun;
    drawEvery_ = DrawEvery(clientWidth_, samplesPerRun_);
}

void BatchDrawingObserver::Yield() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void BatchDrawingObserver::RunStarted(const SampleRecord&) {
    countdown_ = 4 * drawEvery_;
    lastDrawn_ = 0;
}

void BatchDrawingObserver::SampleDue(const SampleRecord&, const SamplePreferences& p) {
    draw_ = countdown_ == 0;
    animation_ = p.portAnimation;
    if (draw_ && p.considerMultitask) Yield();
}

void BatchDrawingObserver::SampleStored(TraceAccess& traces, int count, const SampleRecord& r) {
    if (!draw_) return;
    const int newest = count - 1;  // the sample's plot point
    DrawBatch(traces, lastDrawn_, newest, r, animation_);
    lastDrawn_ = newest;
}

void BatchDrawingObserver::SampleDone(const SampleRecord& r) {
    if (draw_) {
        countdown_ = drawEvery_;
        ShowSample(r);
    } else {
        --countdown_;
    }
}

// ---------------------------------------------------------------- the simulation

Simulation::Simulation() { Reset(); }

void Simulation::Reset() {
    SampleRecord first{};
    {
        auto s = step.Lock();
        SetDefaultParameters(s->Parameters);
        s->Rates = RateSource{};
        s->Model = MembraneModel{};
        s->Model.Initialise(s->Parameters.reserved, s->Parameters.constants, s->Parameters.initialVoltage, 0,
                            s->Rates);
        s->Stimuli = Stimulation{};
        s->Model.ReadSample(first);  // coordinates stay 0
    }
    {
        // Taken after the step lock is released: nobody holds both.
        auto t = traces.Lock();
        for (auto& trace : t->tracePoints) std::fill(trace.begin(), trace.end(), PlotPoint{0, 0});
        std::fill(t->samples.begin(), t->samples.end(), SampleRecord{});
        t->samples[0] = first;
        t->sampleCount = 0;
        t->spikeCount = 0;
        t->timeShift = 0;
    }
    continue_ = false;
    {
        std::lock_guard<std::mutex> lock(pauseMutex_);
        PauseFlag = false;
    }
    lastRun_ = RunStatistics{};
}

void Simulation::SetSamplesPerRun(int samples) {
    samplesPerRun_ = std::clamp(samples, kMinSamplesPerRun, kMaxSamplesPerRun);
}

bool Simulation::Arm() {
    RunState idle = RunState::Idle;
    if (!state_.compare_exchange_strong(idle, RunState::Armed)) return false;
    continue_ = true;
    ResumeRun();  // a pause that reached the last run only at its end is dropped
    return true;
}

bool Simulation::Disarm() {
    RunState armed = RunState::Armed;
    return state_.compare_exchange_strong(armed, RunState::Idle);
}

void Simulation::RequestPause() {
    std::lock_guard<std::mutex> lock(pauseMutex_);
    PauseFlag = true;
}

void Simulation::ResumeRun() {
    {
        std::lock_guard<std::mutex> lock(pauseMutex_);
        PauseFlag = false;
    }
    pauseWake_.notify_all();
}

void Simulation::WaitWhilePaused() {
    if (!PauseFlag.load()) return;
    std::unique_lock<std::mutex> lock(pauseMutex_);
    pauseWake_.wait(lock, [this] { return !PauseFlag.load(); });
}

void Simulation::SelectRateSource(bool useTables, const std::string& tableFile) {
    RateSource fresh;
    if (useTables) {
        try {
            fresh = RateSource::FromFile(tableFile);  // read outside the lock
        } catch (const RateTableError&) {
            // The formulas in force and the switch off, as one commit.
            ParameterSet off = step.Read()->Parameters;
            off.loadAlphaBetaTables = false;
            Commit({.parameters = std::move(off), .rates = RateSource{}});
            throw;
        }
    }
    Commit({.rates = std::move(fresh)});
}

void Simulation::Commit(SettingsCommit change) {
    {
        auto s = step.Lock();
        if (change.parameters) {
            std::swap(s->Parameters, *change.parameters);
            s->Model.SetConstants(s->Parameters.constants);
        }
        if (change.stimulation) std::swap(s->Stimuli, *change.stimulation);
        if (change.rates) std::swap(s->Rates, *change.rates);
    }
    // `change` now holds the old values, released here outside the lock.
}

Simulation::RunStart Simulation::PrepareRun(SampleRecord& current, CalcErrorSink& errors, RunObserver& observer,
                                            SpikeDetector* spikes, StepWatcher* watcher) {
    RunStart start;
    {
        auto s = step.Lock();
        const ParameterSet& p = s->Parameters;
        start.timeShift = TimeUnitShift(p.maxTime);
        start.capacity = samplesPerRun_.load();
        start.interval = SampleInterval(p.maxTime, start.capacity);
        s->Model.Initialise(p.reserved, p.constants, p.initialVoltage, 0, s->Rates,
                            p.gatesAtInitialVoltage ? p.initialVoltage : 0);
        s->Model.errorSink = &errors;
        s->Model.ReadSample(current);
        observer.SampleRead(s->Model, current);
        if (spikes != nullptr) spikes->Start(s->Model);
        if (watcher != nullptr) watcher->Start(s->Model);
    }
    ToPlotCoordinates(current, start.timeShift);
    auto t = traces.Lock();
    if (t->Capacity() != start.capacity) t->Resize(start.capacity);
    t->sampleCount = 0;
    t->spikeCount = 0;
    t->timeShift = static_cast<std::int16_t>(start.timeShift);
    StoreTracePoint(*t, 0, current);  // the initial state in point 0, not counted
    return start;
}

void Simulation::Run(RunObserver& observer) {
    // A caller that armed the run keeps its abort flag (an early Abort stays).
    Arm();
    RunState armed = RunState::Armed;
    if (!state_.compare_exchange_strong(armed, RunState::Running))
        throw std::logic_error("a run of this simulation is going on already; a second one cannot start");
    // A run that ends by an exception leaves no active run behind. (A run
    // that ends normally goes idle before RunEnded, after which a new run
    // may be armed at once: this must not touch it.)
    struct EndRunOnException {
        Simulation& sim;
        bool ended = false;
        ~EndRunOnException() {
            if (ended) return;
            sim.step.Lock()->Model.errorSink = nullptr;  // it pointed into the ended run
            sim.state_ = RunState::Idle;
        }
    } endRun{*this};
    lastRun_ = RunStatistics{};
    CalcErrorReport errors(lastRun_, observer);

    SampleRecord current{};
    SpikeDetector* const spikes = observer.Spikes();
    StepWatcher* const watcher = observer.EveryStep();
    const RunStart start = PrepareRun(current, errors, observer, spikes, watcher);
    observer.RunStarted(current);
    long double nextSampleTime = start.interval;
    // The run's place in the stimulation: from the first entry of each kind.
    StimulationProgress progress;
    int stored = 0;  // the store's count, which only the run changes while it goes on

    for (;;) {
        WaitWhilePaused();
        bool sampleDue;
        SamplePreferences preferences{};  // as read with a sample
        {
            auto s = step.Lock();
            StepState& state = *s;
            bool go = current.t < state.Parameters.maxTime && current.V < 200 && current.V > -200 &&
                      continue_.load();
            if (!go) {
                lastRun_.endT = current.t;
                lastRun_.endV = current.V;
                break;
            }
            // The stimulus rule as set now: a change made under the step lock
            // acts from the next step on.
            state.Model.trueCurrent = state.Parameters.trueCurrent;
            state.Model.Step(state.Rates);
            if (spikes != nullptr && spikes->Step(state.Model) && spikes->Enough()) continue_ = false;
            if (watcher != nullptr) watcher->Step(state.Model);
            // The stimulus checks and the loop test need t and V only; the
            // whole sample is read when it is due to be stored.
            current.t = static_cast<float>(state.Model.time);
            sampleDue = current.t > nextSampleTime;
            if (sampleDue) {
                state.Model.ReadSample(current);
                observer.SampleRead(state.Model, current);
                preferences = {state.Parameters.considerMultitask, state.Parameters.portAnimation};
            } else {
                current.V = static_cast<float>(state.Model.vTable.value);
            }
            ApplyStimuli(state.Stimuli, progress, state.Model, current, observer);
        }
        ++lastRun_.steps;

        if (!sampleDue) continue;
        // A maxTime raised during the run would sample past the store: the run ends there.
        if (stored >= start.capacity) break;
        ToPlotCoordinates(current, start.timeShift);
        observer.SampleDue(current, preferences);
        {
            auto t = traces.Lock();
            StoreTracePoint(*t, stored, current);
            ++stored;
            t->sampleCount = stored;
            t->samples[static_cast<std::size_t>(stored)] = current;
            if (spikes != nullptr) t->spikeCount = static_cast<std::uint32_t>(spikes->Count());
            observer.SampleStored(t, stored, current);
        }
        // At most 801 intervals (of a default store): the exponents lie at most 10 apart, so the x87 sum.
        nextSampleTime = RoundToX87(nextSampleTime + start.interval);
        observer.SampleDone(current);
    }

    lastRun_.stimulus = progress;
    step.Lock()->Model.errorSink = nullptr;
    if (spikes != nullptr) traces.Lock()->spikeCount = static_cast<std::uint32_t>(spikes->Count());
    endRun.ended = true;
    state_ = RunState::Idle;
    observer.RunEnded(lastRun_);
}

}  // namespace hh

namespace hh {

bool TimedMutex::WaitForRelease(std::unique_lock<std::mutex>& lock, const std::chrono::milliseconds* timeout) {
    // The count goes up before the flag is tried again: an unlock that comes
    // between then sees the waiter, and one that came before left the flag clear.
    waiters_.fetch_add(1);
    const auto acquired = [this] { return !locked_.exchange(true); };
    bool got = true;
    if (timeout == nullptr) {
        released_.wait(lock, acquired);
    } else {
        got = released_.wait_for(lock, *timeout, acquired);
    }
    waiters_.fetch_sub(1);
    return got;
}

void TimedMutex::lock() {
    if (Acquire()) return;
    std::unique_lock l(mutex_);
    WaitForRelease(l, nullptr);
}

void TimedMutex::unlock() {
    locked_.store(false);
    if (waiters_.load() > 0) {
        // Passing through mutex_ first: a waiter that found the flag still
        // set holds mutex_ until it sleeps, so it is asleep before the notification.
        { std::lock_guard l(mutex_); }
        released_.notify_one();
    }
}

bool TimedMutex::try_lock() { return Acquire(); }

bool TimedMutex::try_lock_for(std::chrono::milliseconds timeout) {
    if (Acquire()) return true;
    std::unique_lock l(mutex_);
    return WaitForRelease(l, &timeout);
}

}  // namespace hh
