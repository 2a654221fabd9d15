// The calculation thread seen from the window thread: Start, Pause, Abort,
// the end of a run, stopping at shutdown, and the responsiveness probe.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace hh::shell {
namespace {

using Clock = std::chrono::steady_clock;

std::thread calcThread;
int threadsCreated = 0;
// Numbers the runs, so that a UM_CALCDONE of an earlier run that is still
// queued when the next run starts is recognised as stale.
std::int32_t runNumber = 0;

// Tells the windows about the run. Each run gets its own, with the windows
// fixed at its start; the windows outlive the thread (it is joined first).
class WindowRunObserver final : public RunObserver {
public:
    WindowRunObserver(std::int32_t run, Window* client, Window* strip) : run_(run), client_(client), strip_(strip) {}

    void RunStarted() override { display::CursorX = 0; }
    void DrawBatch(int lastDrawn, int newest, const SampleRecord& current, bool portAnimation) override {
        display::DrawRunBatch(lastDrawn, newest, current, portAnimation);
    }
    void ShowSample(const SampleRecord& r) override {
        if (strip_) strip_->Post({platform::UM_SHOWSAMPLE, 0, 0, r});
    }
    void ShowText(const std::string& text) override {
        if (strip_) strip_->Post({platform::UM_SHOWTEXT, 0, 0, text});
    }
    void RunEnded() override {
        if (client_) client_->Post({platform::UM_CALCDONE, run_, 0, {}});
    }

private:
    std::int32_t run_;
    Window* client_;
    Window* strip_;
};

void ThreadBody(std::int32_t run, Window* client, Window* strip, RunOptions options) {
    WindowRunObserver observer(run, client, strip);
    try {
        CalculationThread(observer, options);
    } catch (const std::exception& e) {
        CalcActive = false;
        if (client) client->Post({UM_FATAL, 0, 0, std::string(e.what())});
    } catch (...) {
        CalcActive = false;
        if (client) client->Post({UM_FATAL, 0, 0, std::string("an exception of unknown type")});
    }
}

// Start, its button and Copy Traces: off while a run goes on, on when it pauses.
void SetRunItemsEnabled(bool enabled) {
    SetMenuItemEnabled(kStart, enabled);
    SetMenuItemEnabled(kStartButton, enabled);
    SetMenuItemEnabled(kCopyTraces, enabled);
}

// ---------------------------------------------------------------- probe

std::thread probeThread;
std::mutex probeMutex;
std::condition_variable probeWake;
bool probeStop = false;

// The window thread's messages are measured while the probe runs.
Clock::time_point lastHandled;
double longestGapMs = 0;
long measured = 0;

void StartProbe(Window* client) {
    if (probeThread.joinable() || !client) return;
    {
        std::lock_guard<std::mutex> lock(probeMutex);
        probeStop = false;
    }
    probeThread = std::thread([client] {
        std::unique_lock<std::mutex> lock(probeMutex);
        while (!probeWake.wait_for(lock, std::chrono::milliseconds(5), [] { return probeStop; }))
            client->Post({UM_PROBE, 0, 0, {}});
    });
    lastHandled = Clock::now();
}

void StopProbe() {
    if (!probeThread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(probeMutex);
        probeStop = true;
    }
    probeWake.notify_all();
    probeThread.join();
}

}  // namespace

void NoteMessageHandled() {
    if (!probeThread.joinable()) return;
    const auto now = Clock::now();
    const double gap = std::chrono::duration<double, std::milli>(now - lastHandled).count();
    if (gap > longestGapMs) longestGapMs = gap;
    lastHandled = now;
    ++measured;
}

double LongestMessageGapMs() { return longestGapMs; }
long MessagesMeasured() { return measured; }
void ResetMessageGap() {
    longestGapMs = 0;
    measured = 0;
    lastHandled = Clock::now();
}

int CalculationThreadsCreated() { return threadsCreated; }
bool CalculationThreadExists() { return calcThread.joinable(); }

void ResetCalculationControl() {
    StopCalculation();
    threadsCreated = 0;
    ResetMessageGap();
}

void StartCalculation() {
    SetRunItemsEnabled(false);

    if (IsCalcActive()) {
        ResumeRun();  // a paused run goes on; a running one is not disturbed
        return;
    }
    display::HideCursorLine();
    // The previous run has ended (its last act is a post); collect its thread.
    if (calcThread.joinable()) calcThread.join();
    ResumeRun();  // drop a pause request that reached a run only at its end

    // Marked active before the thread exists, so that a Start that follows at
    // once resumes this run instead of creating a second thread.
    // ContinueRun is armed here too, so an Abort that comes before the thread
    // has started still ends the run.
    ContinueRun = true;
    CalcActive = true;
    const std::int32_t run = ++runNumber;
    RunOptions options;
    options.clientWidth = display::ClientWidth;
    Window* client = display::ClientWindow;
    Window* strip = display::StripWindow;
    try {
        calcThread = std::thread(ThreadBody, run, client, strip, options);
    } catch (const std::system_error& e) {
        CalcActive = false;
        SetRunItemsEnabled(true);
        platform::ShowMessageBox(client, std::string("The calculation could not be started: ") + e.what());
        return;
    }
    ++threadsCreated;
    StartProbe(client);
}

void PauseCalculation() {
    if (IsCalcActive()) RequestPause();
    SetRunItemsEnabled(true);
}

void AbortCalculation() { ContinueRun = false; }

void OnCalculationDone(std::int32_t run) {
    // A report of an earlier run, or one that arrives while a new run exists,
    // changes nothing.
    if (run != runNumber || IsCalcActive()) return;
    if (calcThread.joinable()) calcThread.join();
    StopProbe();
    SetMenuItemEnabled(kStart, true);
    SetMenuItemEnabled(kStartButton, true);
    if (!settings::ExportRunning()) SetMenuItemEnabled(kCopyTraces, true);
}

void StopCalculation() {
    if (calcThread.joinable()) {
        // The run ends at its next loop test; the wake-up ends a pause.
        ContinueRun = false;
        ResumeRun();
        calcThread.join();
    }
    StopProbe();
}

}  // namespace hh::shell
