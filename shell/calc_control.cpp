// The calculation thread seen from the window thread: Start, Pause, Abort,
// the end of a run, stopping at shutdown, and the responsiveness probe.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <ratio>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "engine/spike_measures.hpp"
#include "engine/spikes.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"
#include "words/words.hpp"

namespace hh::shell {
namespace {

using Clock = std::chrono::steady_clock;

// Tells the windows about the run and draws it at the window's cadence. Each
// run gets its own, made on the window thread at Start with the windows and
// the client width fixed then; the windows outlive the thread (it is joined
// first).
class WindowRunObserver final : public BatchDrawingObserver {
public:
    WindowRunObserver(std::int32_t run, display::PlotWindow& plot, Guarded<LastRunSpikes>& spikeTable)
        : BatchDrawingObserver(plot.ClientWidth()), run_(run), plot_(plot), client_(plot.ClientWindow()),
          strip_(plot.StripWindow()), spikeTable_(spikeTable) {}

    void DrawBatch(TraceAccess& traces, int lastDrawn, int newest, const SampleRecord& current,
                   bool portAnimation) override {
        plot_.DrawRunBatch(traces, lastDrawn, newest, current, portAnimation);
        if (client_) client_->Refresh();
    }
    void ShowSample(const SampleRecord& r) override { plot_.PostSampleToStrip(strip_, r); }
    // The run's events go to the strip as they are; it words them as it shows them.
    void VoltageStepApplied(const VoltageStepEvent& e) override { plot_.PostEventToStrip(strip_, e); }
    void CurrentPulseStep(const CurrentPulseEvent& e) override { plot_.PostEventToStrip(strip_, e); }
    void CorrectorError(const CorrectorErrorEvent& e) override { plot_.PostEventToStrip(strip_, e); }
    void RunEnded(const RunStatistics&) override {
        spikeTable_.With([this](LastRunSpikes& last) { last = {run_, measures_.Table()}; });
        if (client_) client_->Post({platform::UM_CALCDONE, run_, 0});
    }
    // The run's spikes, counted in its trace store for the report.
    SpikeDetector* Spikes() override { return &spikes_; }
    // and measured at every step, for File > Spike Measures.
    StepWatcher* EveryStep() override { return &measures_; }
    Window* Client() const { return client_; }

private:
    std::int32_t run_;
    display::PlotWindow& plot_;
    Window* client_;
    Window* strip_;
    Guarded<LastRunSpikes>& spikeTable_;
    SpikeDetector spikes_{kSpikeCriterion};
    SpikeMeasurer measures_{spikes_};
};

void ThreadBody(std::unique_ptr<WindowRunObserver> observer, Simulation& sim) {
    Window* client = observer->Client();
    try {
        sim.Run(*observer);
    } catch (const std::exception& e) {
        PostFatalError(client, e.what());  // the run is idle again
    } catch (...) {
        PostFatalError(client, "an exception of unknown type");
    }
}

// Start, its button and Copy Traces: off while a run goes on, on when it pauses.
void SetRunItemsEnabled(bool enabled) {
    SetMenuItemEnabled(kStart, enabled);
    SetMenuItemEnabled(kStartButton, enabled);
    SetMenuItemEnabled(kCopyTraces, enabled);
}

// ---------------------------------------------------------------- probe

void StartProbe(ResponsivenessProbe& probe, Window* client) {
    if (!probe.enabled || probe.thread.joinable() || !client) return;
    {
        std::lock_guard<std::mutex> lock(probe.mutex);
        probe.stop = false;
    }
    probe.thread = std::thread([&probe, client] {
        std::unique_lock<std::mutex> lock(probe.mutex);
        while (!probe.wake.wait_for(lock, std::chrono::milliseconds(5), [&probe] { return probe.stop; }))
            client->Post({UM_PROBE, 0, 0});
    });
    probe.lastHandled = Clock::now();
}

void StopProbe(ResponsivenessProbe& probe) {
    if (!probe.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(probe.mutex);
        probe.stop = true;
    }
    probe.wake.notify_all();
    probe.thread.join();
}

}  // namespace

void PostFatalError(Window* client, std::string what) {
    if (client) client->PostCall([what = std::move(what)](Window&) { ReportFatal(what, "the calculation thread"); });
}

void NoteMessageHandled() {
    ResponsivenessProbe& probe = Program().probe;
    // The window thread's messages are measured while the probe runs.
    if (!probe.thread.joinable()) return;
    const auto now = Clock::now();
    const double gap = std::chrono::duration<double, std::milli>(now - probe.lastHandled).count();
    if (gap > probe.longestGapMs) probe.longestGapMs = gap;
    probe.lastHandled = now;
    ++probe.measured;
}

void SetProbeEnabled(bool on) { Program().probe.enabled = on; }
double LongestMessageGapMs() { return Program().probe.longestGapMs; }
long MessagesMeasured() { return Program().probe.measured; }
void ResetMessageGap() {
    ResponsivenessProbe& probe = Program().probe;
    probe.longestGapMs = 0;
    probe.measured = 0;
    probe.lastHandled = Clock::now();
}

int CalculationThreadsCreated() { return Program().threadsCreated; }
bool CalculationThreadExists() { return Program().calcThread.joinable(); }

void StartCalculation() {
    MainWindowState& program = Program();
    SetRunItemsEnabled(false);

    if (program.sim.IsCalcActive()) {
        program.sim.ResumeRun();  // a paused run goes on; a running one is not disturbed
        return;
    }
    display::PlotWindow& plot = program.plot;
    plot.ParkCursor();
    // A run is drawn on the whole time axis; the classroom display lays the
    // plot out afresh for it (a new run to compare, its hue).
    if (plot.Zoomed() || plot.View().classroom) {
        plot.Unzoom();
        if (plot.ClientWindow()) plot.ClientWindow()->Invalidate();
    }
    // The previous run has ended (its last act is a post); collect its thread.
    if (program.calcThread.joinable()) program.calcThread.join();
    // A run whose end has not been reported yet is kept before the store is reused.
    plot.KeepFinishedRun(*program.sim.traces.Read());
    plot.NoteRunStarted(program.sim.step.With(display::ReadRunRecords));
    // Armed before the thread exists, so that a Start that follows at once
    // resumes this run instead of creating a second thread, and an Abort that
    // comes before the thread has started still ends the run.
    program.sim.Arm();
    const std::int32_t run = ++program.runNumber;
    try {
        // The window thread changes the plot's size and windows; the run gets them as they are now.
        auto observer = std::make_unique<WindowRunObserver>(run, plot, program.lastRunSpikes);
        observer->SetSamplesPerRun(program.sim.SamplesPerRun());
        program.calcThread = std::thread(ThreadBody, std::move(observer), std::ref(program.sim));
    } catch (const std::system_error& e) {
        program.sim.Disarm();
        SetRunItemsEnabled(true);
        platform::ShowMessageBox(plot.ClientWindow(), std::string("The calculation could not be started: ") + e.what());
        return;
    }
    ++program.threadsCreated;
    StartProbe(program.probe, plot.ClientWindow());
}

void PauseCalculation() {
    Simulation& sim = Program().sim;
    if (sim.IsCalcActive()) sim.RequestPause();
    SetRunItemsEnabled(true);
}

void AbortCalculation() { Program().sim.Abort(); }

bool SamplesTooSparseForSpikes(const TraceStore& traces) {
    if (traces.spikeCount == 0) return false;
    const int count = display::StoredSampleCount(traces);
    const auto v = [&traces](int i) { return static_cast<long double>(traces.samples[static_cast<std::size_t>(i)].V); };
    std::uint32_t seen = 0;
    bool ongoing = false;
    for (int i = 1; i <= count;) {
        if (v(i) > kSpikeCriterion) {
            ++i;
            continue;
        }
        // Samples i..last lie past the criterion; the peak is the most depolarised.
        int last = i, peakAt = i;
        while (last + 1 <= count && v(last + 1) <= kSpikeCriterion) {
            ++last;
            if (v(last) < v(peakAt)) peakAt = last;
        }
        i = last + 1;
        if (last == count) {
            ongoing = true;  // still going on at the run's end
            break;
        }
        ++seen;
        // The samples around the peak at or beyond half of it (V counts from rest).
        const long double half = v(peakAt) / 2;
        int from = peakAt, to = peakAt;
        while (from - 1 >= 1 && v(from - 1) <= half) --from;
        while (to + 1 <= count && v(to + 1) <= half) ++to;
        if (to - from + 1 < kSamplesPerHalfWidth) return true;
    }
    // A spike the detector saw that no stored sample shows.
    return seen + (ongoing ? 1u : 0u) < traces.spikeCount;
}

std::string SparseSamplesText(int samplesPerRun) {
    return "Too few samples (" + std::to_string(samplesPerRun) + ") for the spikes: raise File > Stored Samples.";
}

void OnCalculationDone(std::int32_t run) {
    MainWindowState& program = Program();
    // A report of an earlier run, or one that arrives while a new run exists,
    // changes nothing.
    if (run != program.runNumber || program.sim.IsCalcActive()) return;
    if (program.calcThread.joinable()) program.calcThread.join();
    // Copied on this thread under the drawing lock: the run's thread has ended.
    bool sparse = false;
    {
        auto traces = program.sim.traces.Lock();
        program.plot.KeepFinishedRun(*traces);
        sparse = SamplesTooSparseForSpikes(*traces);
    }
    // In place of the last sample's values: the run's peaks are not in its samples.
    if (sparse) program.plot.ShowTextInStrip(SparseSamplesText(program.sim.SamplesPerRun()));
    // The classroom display scales Ii to the finished run and names it in the legend.
    else if (program.plot.View().classroom && program.plot.ClientWindow()) program.plot.ClientWindow()->Invalidate();
    StopProbe(program.probe);
    SetMenuItemEnabled(kStart, true);
    SetMenuItemEnabled(kStartButton, true);
    if (!program.exporter.Running()) SetMenuItemEnabled(kCopyTraces, true);
    // The run's result in words, for a screen reader.
    std::vector<SpikeMeasures> spikes;
    program.lastRunSpikes.With([&](LastRunSpikes& last) {
        if (last.run == run) spikes = last.spikes;
    });
    platform::Announce(words::RunEndedText(program.sim.LastRun().endT, spikes, program.plot.ShownConvention()));
    CourseViewsChanged();  // the phase plane shows the run just kept
}

void StopCalculation() {
    MainWindowState& program = Program();
    if (program.calcThread.joinable()) {
        // The run ends at its next loop test; the wake-up ends a pause.
        program.sim.Abort();
        program.sim.ResumeRun();
        program.calcThread.join();
    }
    StopProbe(program.probe);
}

}  // namespace hh::shell
