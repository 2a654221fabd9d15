// The calculation run: the loop from time 0 to maxTime, sampling, the drawing
// cadence, the pause between two steps and the start-up state of the engine.
#include <chrono>
#include <condition_variable>
#include <thread>

#include "engine/engine.hpp"

namespace hh {

std::mutex StepLock;
TimedMutex DrawMutex;
std::atomic<bool> ContinueRun{false};
std::atomic<bool> CalcActive{false};
RunStatistics LastRun;

namespace {

RunObserver NullObserver;
std::atomic<RunObserver*> RunningObserver{nullptr};

std::mutex PauseMutex;
std::condition_variable PauseWake;
std::atomic<bool> PauseFlag{false};

// Between two steps, holding no lock: wait here while a pause is requested.
void WaitWhilePaused() {
    if (!PauseFlag.load()) return;
    std::unique_lock<std::mutex> lock(PauseMutex);
    PauseWake.wait(lock, [] { return !PauseFlag.load(); });
}

int DrawEvery(int clientWidth) {
    int width = clientWidth < 1 ? 1 : clientWidth;  // a minimised window has no width
    int every = 800 / width;
    return every < 1 ? 1 : every;
}

}  // namespace

RunObserver& CurrentObserver() {
    RunObserver* o = RunningObserver.load();
    return o ? *o : NullObserver;
}

void RequestPause() {
    std::lock_guard<std::mutex> lock(PauseMutex);
    PauseFlag = true;
}

void ResumeRun() {
    {
        std::lock_guard<std::mutex> lock(PauseMutex);
        PauseFlag = false;
    }
    PauseWake.notify_all();
}

bool PauseRequested() { return PauseFlag.load(); }

long double SampleInterval(long double maxTime) { return maxTime / 800; }

void PrepareRun(SampleRecord& current) {
    int timeShift = 0;
    {
        std::lock_guard<std::mutex> lock(StepLock);
        timeShift = TimeUnitShift(Parameters.maxTime);
        Model.Initialise(Parameters.reserved, Parameters.constants, Parameters.initialVoltage, 0);
        Model.ReadSample(current);
        VoltageSteps.nextStep = 1;
        CurrentPulses.nextPulse = 1;
        CurrentPulses.pulseActive = false;
        ClampIntervals.nextPulse = 1;
        ClampIntervals.clampActive = false;
    }
    std::lock_guard<hh::TimedMutex> lock(DrawMutex);
    Traces.sampleCount = 0;
    Traces.timeShift = static_cast<std::int16_t>(timeShift);
}

void CalculationThread(RunObserver& observer, RunOptions options) {
    // Whoever marks a run active arms ContinueRun with it: the window's Start
    // does both before the thread exists, so that an Abort given while the
    // run is still starting is not wiped out here; a direct caller leaves it
    // to the run.
    const bool markedByCaller = CalcActive.exchange(true);
    RunningObserver = &observer;
    LastRun = RunStatistics{};

    SampleRecord current{};
    PrepareRun(current);
    observer.RunStarted();
    if (!markedByCaller) ContinueRun = true;

    long double interval;
    {
        std::lock_guard<std::mutex> lock(StepLock);
        interval = SampleInterval(Parameters.maxTime);
    }
    long double nextSampleTime = interval;
    const int drawEvery = DrawEvery(options.clientWidth);
    int countdown = 4 * drawEvery;

    ToPlotCoordinates(current, Traces.timeShift);
    {
        std::lock_guard<hh::TimedMutex> lock(DrawMutex);
        StoreTracePoint(Traces.sampleCount, current);  // the initial state in point 0, not counted
    }
    int lastDrawn = 0;

    for (;;) {
        WaitWhilePaused();
        bool sampleDue;
        bool multitask = false, animation = false;  // the flags for a sample's drawing
        {
            std::lock_guard<std::mutex> lock(StepLock);
            bool go = current.t < Parameters.maxTime && current.V < 200 && current.V > -200 && ContinueRun.load();
            if (!go) {
                LastRun.endT = current.t;
                LastRun.endV = current.V;
                break;
            }
            Model.Step();
            // The stimulus checks and the loop test need t and V only; the
            // whole sample is read when it is due to be stored.
            current.t = static_cast<float>(Model.time);
            sampleDue = current.t > nextSampleTime;
            if (sampleDue) {
                Model.ReadSample(current);
                multitask = options.multitaskYield && Parameters.considerMultitask;
                animation = Parameters.portAnimation;
            } else {
                current.V = static_cast<float>(Model.vTable.value);
            }
            ApplyStimuli(current);
        }
        ++LastRun.steps;

        if (!sampleDue) continue;
        // A maxTime raised during the run would sample past the store: the run ends there.
        if (Traces.sampleCount >= kStorePoints - 1) break;
        ToPlotCoordinates(current, Traces.timeShift);
        const bool draw = countdown == 0;
        if (draw && multitask) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int newest;
        {
            std::lock_guard<hh::TimedMutex> lock(DrawMutex);
            StoreTracePoint(Traces.sampleCount, current);
            newest = Traces.sampleCount;
            Traces.sampleCount = static_cast<std::uint16_t>(Traces.sampleCount + 1);
            Traces.samples[Traces.sampleCount] = current;
            if (draw) observer.DrawBatch(lastDrawn, newest, current, animation);
        }
        nextSampleTime = nextSampleTime + interval;
        if (draw) {
            countdown = drawEvery;
            lastDrawn = newest;
            observer.ShowSample(current);
        } else {
            --countdown;
        }
    }

    RunningObserver = nullptr;
    CalcActive = false;
    observer.RunEnded();
}

void InitialiseEngine() {
    SetDefaultParameters(Parameters);
    SelectRateSource(false);
    Model = MembraneModel{};
    Model.Initialise(Parameters.reserved, Parameters.constants, Parameters.initialVoltage, 0);
    for (auto& trace : Traces.tracePoints) trace.fill(PlotPoint{0, 0});
    Traces.samples.fill(SampleRecord{});
    SampleRecord first{};
    Model.ReadSample(first);  // coordinates stay 0
    Traces.samples[0] = first;
    ResetVoltageSteps(VoltageSteps);
    ResetCurrentPulses(CurrentPulses);
    ResetVoltageClamp(ClampIntervals);
    Traces.sampleCount = 0;
    Traces.timeShift = 0;
    ContinueRun = false;
    {
        std::lock_guard<std::mutex> lock(PauseMutex);
        PauseFlag = false;
    }
    LastRun = RunStatistics{};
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
