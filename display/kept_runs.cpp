// Kept runs: copies of finished runs with the settings they started with,
// drawn under the current run in dimmer shades and numbered in the legend.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "platform/platform.hpp"

namespace hh::display {

RunRecords ReadRunRecords(const StepState& s) {
    return RunRecords{s.Parameters, s.Stimuli};
}

int RunShade(int colour, int age, int older) {
    if (age <= 0 || older <= 0) return colour;
    // The newest older run at 3/4 of the brightness, the oldest near 1/4.
    const double factor = 0.25 + 0.5 * static_cast<double>(older - std::min(age, older) + 1) / older;
    const std::uint32_t rgb = platform::ColourRgb(colour);
    std::uint32_t shaded = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const auto channel = static_cast<double>((rgb >> shift) & 0xFF);
        shaded |= static_cast<std::uint32_t>(std::lround(channel * factor)) << shift;
    }
    return platform::RgbColour(shaded);
}

void PlotWindow::NoteRunStarted(const RunRecords& protocol) {
    startedProtocol_ = protocol;
    runStarted_ = true;
    // No run's thread exists yet: the hue and constants of the run about to start.
    const auto traces = sim_.traces.Lock();
    PlotDrawing& d = Drawing(traces);
    if (d.compare) d.liveNumber = nextNumber_;
    d.storeRunConstants = protocol.Parameters.constants;
    liveIsKept_ = false;
}

void PlotWindow::KeepFinishedRun(const TraceStore& traces) {
    if (!runStarted_) return;
    runStarted_ = false;
    kept_.push_back(KeptRun{nextNumber_++, startedProtocol_, traces});
    while (kept_.size() > kKeptRunLimit) kept_.pop_front();
    liveIsKept_ = true;
    if (ChosenStore() == nullptr) chosenRun_ = 0;
}

void PlotWindow::ForgetKeptRuns() {
    // A run going on is kept at its end, as the first of the new series.
    kept_.clear();
    liveIsKept_ = false;
    nextNumber_ = 1;
    chosenRun_ = 0;
}

void PlotWindow::ChooseRun(int number) {
    chosenRun_ = number;
    if (ChosenStore() == nullptr) chosenRun_ = 0;
}

int PlotWindow::LiveRunNumber() const {
    if (LiveRunIsKept()) return kept_.back().number;
    if (runStarted_) return nextNumber_;
    return 0;
}

void PlotWindow::CopyKeptRunsFrom(const PlotWindow& other) {
    keepRuns_ = other.keepRuns_;
    kept_ = other.kept_;
    startedProtocol_ = other.startedProtocol_;
    runStarted_ = other.runStarted_;
    liveIsKept_ = other.liveIsKept_;
    nextNumber_ = other.nextNumber_;
    chosenRun_ = other.chosenRun_;
    describeRuns_ = other.describeRuns_;
    zoomStart_ = other.zoomStart_;
    zoomEnd_ = other.zoomEnd_;
}

const TraceStore* PlotWindow::ChosenStore() const {
    // Drawn or not: the run chosen in the list is the run the cursor reads.
    if (chosenRun_ == 0) return nullptr;
    for (const KeptRun& r : kept_)
        if (r.number == chosenRun_) return &r.traces;
    return nullptr;
}

std::size_t PlotWindow::OlderRunCount() const {
    return LiveRunIsKept() ? kept_.size() - 1 : kept_.size();
}

void PlotWindow::DrawKeptRuns(PlotDrawing& d) {
    const auto older = static_cast<int>(OlderRunCount());
    for (int i = 0; i < older; ++i) {
        const KeptRun& run = kept_[static_cast<std::size_t>(i)];
        const int n = StoredSampleCount(run.traces);
        if (n > 0) DrawStore(d, run.traces, 0, n - 1, older - i, older, run.number, &run.protocol.Parameters.constants);
    }
}

void PlotWindow::NumberRunsInLegend(PlotDrawing& d) {
    if (d.view.classroom) return;  // the classroom legend names the runs itself
    const int live = LiveRunNumber();
    const auto older = static_cast<int>(OlderRunCount());
    if (older == 0 && live == 0) return;
    ResetScale(d);
    // The line under the legend, or under the Ii scale's note when it stands there.
    const int lines = d.view.currentScale == CurrentScale::Fifth ? 1 : 2;
    d.PlotPS.Move({clientWidth_ - 270, clientHeight_ / 2 - 30 - lines * stripHeight_});
    LegendText(d, platform::CLR_WHITE, "Runs:");
    for (int i = 0; i < older; ++i)
        LegendText(d, RunShade(platform::CLR_YELLOW, older - i, older),
                      " " + std::to_string(kept_[static_cast<std::size_t>(i)].number));
    if (live != 0) LegendText(d, platform::CLR_YELLOW, " " + std::to_string(live));
}

}  // namespace hh::display
