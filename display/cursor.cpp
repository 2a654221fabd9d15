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
std::uint16_t PlotWindow::SampleAtColumn(int column) const {
    if (column < 0 || column >= kColumnCount) return 0;
    return ColumnToSample[static_cast<std::size_t>(column)];
}

void PlotWindow::TrackMouse(std::uint32_t message, int column) {
    switch (message) {
    case platform::WM_BUTTON1DOWN:
        Dragging = true;
        if (IsInPlot(column) && !CursorShown) {
            if (const TraceStore* chosen = ChosenStore())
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
        for (std::int64_t c = start; c <= last; ++c) ColumnToSample[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(i);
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
    const TraceStore* chosen = ChosenStore();
    const SampleRecord sample =
        chosen ? chosen->samples[SampleAtColumn(column)] : sim_.traces.Read()->samples[SampleAtColumn(column)];
    if (animation) MoveChannelsTo(sample);
    PostSampleToStrip(StripWindow, sample);
    CursorX = static_cast<std::int16_t>(column);
    ToggleCursorLine(CursorX);
    RefreshClient();
}

}  // namespace hh::display
