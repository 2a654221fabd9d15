// The cursor readout: after a run, a green line dragged over the plot shows
// the stored sample at its time in the strip and in the channels.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"

namespace hh::display {

// The screen shows the back buffer only when asked to.
void PlotWindow::RefreshClient() {
    if (client_) client_->Refresh();
}

// The sample shown at a column; columns outside the table show the start-up state.
std::int32_t PlotWindow::SampleAtColumn(int column) const {
    if (column < 0 || column >= kColumnCount) return 0;
    return columnToSample_[static_cast<std::size_t>(column)];
}

void PlotWindow::TrackMouse(std::uint32_t message, int column) {
    switch (message) {
    case platform::WM_BUTTON1DOWN:
        dragging_ = true;
        if (IsInPlot(column) && !cursorShown_) {
            const auto traces = sim_.traces.Lock();
            const TraceStore* chosen = ChosenStore();
            BuildColumnTable(traces, chosen ? *chosen : *traces);
            cursorX_ = static_cast<std::int16_t>(column);
            ToggleLine(Drawing(traces), cursorX_);
            cursorShown_ = true;
            RefreshClient();
        }
        break;
    case platform::WM_BUTTON1UP:
        dragging_ = false;
        break;
    case platform::WM_MOUSEMOVE:
        if (dragging_ && IsInPlot(column)) MoveCursor(column);
        break;
    default:
        break;
    }
}

bool PlotWindow::IsInPlot(int column) const {
    return !sim_.IsCalcActive() && column > 0 && column < clientWidth_ - kRightMargin - kLeftMargin;
}

void PlotWindow::BuildColumnTable(const TraceAccess& traces, const TraceStore& store) {
    const double timeScale = Drawing(traces).Geometry.timeScale;
    columnToSample_.fill(0);
    const int count = StoredSampleCount(store);
    std::int64_t start = 0;
    for (int i = 1; i <= count; ++i) {
        const std::int64_t col =
            Round(static_cast<long double>(store.samples[static_cast<std::size_t>(i)].t) * timeScale);
        // Columns beyond the table are not kept: they show the start-up state.
        const std::int64_t last = std::min<std::int64_t>(col, kColumnCount - 1);
        for (std::int64_t c = start; c <= last; ++c) columnToSample_[static_cast<std::size_t>(c)] = i;
        if (col + 1 > start) start = col + 1;
        if (start >= kColumnCount) break;
    }
}

void PlotWindow::HideCursorLine(PlotDrawing& d) {
    if (!cursorShown_) return;
    ToggleLine(d, cursorX_);
    cursorShown_ = false;
}

void PlotWindow::HideCursorLine() {
    if (!cursorShown_) return;
    HideCursorLine(Drawing(sim_.traces.Lock()));
}

void PlotWindow::ParkCursor() {
    HideCursorLine();
    cursorX_ = 0;
}

void PlotWindow::SetClientSize(int width, int height) {
    clientWidth_ = static_cast<std::int16_t>(width);
    clientHeight_ = static_cast<std::int16_t>(height);
    HideCursorLine();
}

void PlotWindow::MoveCursor(int column) {
    if (sim_.IsCalcActive()) return;
    const bool animation = sim_.step.Read()->Parameters.portAnimation;
    const auto traces = sim_.traces.Lock();
    PlotDrawing& d = Drawing(traces);
    ToggleLine(d, cursorX_);
    // A kept run chosen in the list of runs is read instead of the store's run.
    const TraceStore* chosen = ChosenStore();
    // Stores differ in size: an index the store does not hold reads its start-up state.
    const auto at = [this, column](const TraceStore& store) {
        const std::int32_t i = SampleAtColumnOf(column, store);
        return store.samples[static_cast<std::size_t>(i)];
    };
    const SampleRecord sample = chosen ? at(*chosen) : at(*traces);
    if (animation) MoveChannels(d, sample);
    PostSampleToStrip(strip_, sample);
    cursorX_ = static_cast<std::int16_t>(column);
    ToggleLine(d, cursorX_);
    RefreshClient();
}

}  // namespace hh::display
