// The cursor readout: after a run, a green line dragged over the plot shows
// the stored sample at its time in the strip and in the channels.
#include <algorithm>

#include "display/display.hpp"
#include "engine/format.hpp"

namespace hh::display {

// The screen shows the back buffer only when asked to.
void PlotWindow::RefreshClient() {
    if (ClientWindow) ClientWindow->Refresh();
}

// The sample shown at a column; columns outside the table show the start-up state.
std::int32_t PlotWindow::SampleAtColumn(int column) const {
    if (column < 0 || column >= kColumnCount) return 0;
    return ColumnToSample[static_cast<std::size_t>(column)];
}

void PlotWindow::TrackMouse(std::uint32_t message, int column) {
    switch (message) {
    case platform::WM_BUTTON1DOWN:
        Dragging = true;
        if (IsInPlot(column) && !CursorShown) {
            if (const TraceStore* chosen = CursorStore())
                BuildColumnTable(*chosen);
            else
                BuildColumnTable(*sim_.traces.Read());
            CursorX = static_cast<std::int16_t>(column);
            ToggleCursorLine(CursorX);
            CursorShown = true;
            RefreshClient();
        }
        break;
    case platform::WM_BUTTON1UP:
        Dragging = false;
        break;
    case platform::WM_MOUSEMOVE:
        if (Dragging && IsInPlot(column)) MoveCursor(column);
        break;
    default:
        break;
    }
}

bool PlotWindow::IsInPlot(int column) const {
    return !sim_.IsCalcActive() && column > 0 && column < ClientWidth - kRightMargin - kLeftMargin;
}

void PlotWindow::BuildColumnTable(const TraceStore& traces) {
    ColumnToSample.fill(0);
    const int count = StoredSampleCount(traces);
    std::int64_t start = 0;
    for (int i = 1; i <= count; ++i) {
        const std::int64_t col =
            Round(static_cast<long double>(traces.samples[static_cast<std::size_t>(i)].t) * Geometry.timeScale);
        // Columns beyond the table are not kept: they show the start-up state.
        const std::int64_t last = std::min<std::int64_t>(col, kColumnCount - 1);
        for (std::int64_t c = start; c <= last; ++c) ColumnToSample[static_cast<std::size_t>(c)] = i;
        if (col + 1 > start) start = col + 1;
        if (start >= kColumnCount) break;
    }
}

void PlotWindow::HideCursorLine() {
    if (!CursorShown) return;
    ToggleCursorLine(CursorX);
    CursorShown = false;
}

void PlotWindow::MoveCursor(int column) {
    if (sim_.IsCalcActive()) return;
    const bool animation = sim_.step.Read()->Parameters.portAnimation;
    ToggleCursorLine(CursorX);
    // A kept run chosen in the list of runs is read instead of the store's run.
    const TraceStore* chosen = CursorStore();
    // Stores differ in size: an index the store does not hold reads its start-up state.
    const auto at = [this, column](const TraceStore& store) {
        const std::int32_t i = SampleAtColumnOf(column, store);
        return store.samples[static_cast<std::size_t>(i)];
    };
    const SampleRecord sample = chosen ? at(*chosen) : at(*sim_.traces.Read());
    if (animation) MoveChannelsTo(sample);
    if (StripWindow)
        StripWindow->PostCall([this, line = SampleLine(sample, chosen)](Window& w) { ShowInStrip(w, line); });
    CursorX = static_cast<std::int16_t>(column);
    ToggleCursorLine(CursorX);
    RefreshClient();
}

}  // namespace hh::display
