// The cursor readout: after a run, a green line dragged over the plot shows
// the stored sample at its time in the strip and in the channels.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "display/display.hpp"
#include "engine/convention.hpp"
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
    // The classroom display's origin stands elsewhere: columns count from it.
    column += kLeftMargin - OriginX();
    const PlotGeometry geometry = Geometry();
    switch (message) {
    case platform::WM_BUTTON2DOWN:
        // A drag with the right button marks the time span to zoom into.
        if (!sim_.IsCalcActive() && column >= 0 && column <= geometry.plotWidth) {
            zoomDragging_ = true;
            zoomFrom_ = zoomMark_ = column;
            ToggleZoomMark(Drawing(sim_.traces.Lock()), zoomFrom_);
            RefreshClient();
        }
        return;
    case platform::WM_BUTTON2UP:
        if (zoomDragging_) {
            zoomDragging_ = false;
            {
                const auto traces = sim_.traces.Lock();
                PlotDrawing& d = Drawing(traces);
                ToggleZoomMark(d, zoomFrom_);
                if (zoomMark_ != zoomFrom_) ToggleZoomMark(d, zoomMark_);
            }
            const int to = std::clamp(column, 0, static_cast<int>(geometry.plotWidth));
            const auto time = [&geometry](int c) {
                return geometry.timeStart + c / static_cast<long double>(geometry.timeScale);
            };
            // A click, or a drag of a few pixels, zooms into nothing.
            if (std::abs(to - zoomFrom_) >= 3 && geometry.timeScale > 0 && ZoomTo(time(zoomFrom_), time(to))) {
                if (client_) client_->Invalidate();
            } else {
                RefreshClient();
            }
        }
        return;
    case platform::WM_BUTTON1DBLCLK:
        ReturnFromZoom();
        return;
    case platform::WM_BUTTON1DOWN:
        dragging_ = true;
        if (IsInPlot(column) && !cursorShown_) {
            const auto traces = sim_.traces.Lock();
            const TraceStore* chosen = CursorStore();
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
        if (zoomDragging_) {
            const int to = std::clamp(column, 0, static_cast<int>(geometry.plotWidth));
            if (to != zoomMark_) {
                {
                    const auto traces = sim_.traces.Lock();
                    PlotDrawing& d = Drawing(traces);
                    if (zoomMark_ != zoomFrom_) ToggleZoomMark(d, zoomMark_);
                    zoomMark_ = to;
                    if (zoomMark_ != zoomFrom_) ToggleZoomMark(d, zoomMark_);
                }
                RefreshClient();
            }
        }
        if (dragging_ && IsInPlot(column)) MoveCursor(column);
        break;
    default:
        break;
    }
}

void PlotWindow::ReturnFromZoom() {
    if (!Zoomed() || sim_.IsCalcActive()) return;
    Unzoom();
    if (client_) client_->Invalidate();
}

bool PlotWindow::IsInPlot(int column) const {
    if (view_.classroom) return !sim_.IsCalcActive() && column > 0 && column < Geometry().plotWidth;
    return !sim_.IsCalcActive() && column > 0 && column < clientWidth_ - kRightMargin - kLeftMargin;
}

void PlotWindow::BuildColumnTable(const TraceAccess& traces, const TraceStore& store) {
    const PlotGeometry& g = Drawing(traces).Geometry;
    columnToSample_.fill(0);
    const int count = StoredSampleCount(store);
    std::int64_t start = 0;
    for (int i = 1; i <= count; ++i) {
        const std::int64_t col =
            Round((static_cast<long double>(store.samples[static_cast<std::size_t>(i)].t) - g.timeStart) * g.timeScale);
        // Zoomed in, the samples before the span have no column.
        if (col < 0) continue;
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
    // The readout covered part of the plot: the next repaint draws it again.
    if (readoutShown_) {
        readoutShown_ = false;
        if (client_) client_->Invalidate();
    }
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
    const TraceStore* chosen = CursorStore();
    // Stores differ in size: an index the store does not hold reads its start-up state.
    const auto at = [this, column](const TraceStore& store) {
        const std::int32_t i = SampleAtColumnOf(column, store);
        return store.samples[static_cast<std::size_t>(i)];
    };
    const SampleRecord sample = chosen ? at(*chosen) : at(*traces);
    if (animation) MoveChannels(d, sample);
    if (strip_) strip_->PostCall([this, line = StripLine(sample, chosen)](Window& w) { ShowInStrip(w, line); });
    if (ComparesRuns()) DrawReadoutBox(d, column, *traces);
    cursorX_ = static_cast<std::int16_t>(column);
    ToggleLine(d, cursorX_);
    RefreshClient();
}

namespace {

// The sample a store shows at a plot column, as BuildColumnTable assigns
// them: the first whose rounded column is at or right of it; 0 beyond.
std::int32_t SampleAt(const TraceStore& traces, int column, const PlotGeometry& g) {
    const int count = StoredSampleCount(traces);
    for (int i = 1; i <= count; ++i) {
        const std::int64_t col =
            Round((static_cast<long double>(traces.samples[static_cast<std::size_t>(i)].t) - g.timeStart) * g.timeScale);
        if (col >= column) return i;
    }
    return 0;
}

}  // namespace

std::vector<std::string> PlotWindow::CursorReadout(int column) const {
    const auto traces = sim_.traces.Read();
    return CursorReadout(Drawing(traces), column, *traces);
}

std::vector<std::string> PlotWindow::CursorReadout(const PlotDrawing& d, int column, const TraceStore& live) const {
    std::vector<std::string> lines;
    const TraceView& view = d.view;
    const Convention& convention = d.convention;
    const auto line = [&](const std::string& name, const TraceStore& store) {
        const SampleRecord& r = store.samples[static_cast<std::size_t>(SampleAt(store, column, d.Geometry))];
        std::string text = name + "  t " + FormatFixed(r.t, 1, 2);
        const auto add = [&](Trace t, const char* label, long double v, int decimals) {
            if (view.shown[t]) text += std::string("  ") + label + " " + FormatFixed(v, 1, decimals);
        };
        add(TraceV, "V", ShownPotential(convention, r.V), 1);
        add(TraceGK, "gK", r.gKActual, 2);
        add(TraceGNa, "gNa", r.gNaActual, 2);
        add(TraceIi, "Ii", ShownCurrent(convention, r.Ii), 1);
        add(TraceN, "n", r.n, 3);
        add(TraceM, "m", r.m, 3);
        add(TraceH, "h", r.h, 3);
        lines.push_back(std::move(text));
    };
    const auto older = static_cast<std::size_t>(OlderRunCount());
    for (std::size_t i = 0; i < older && i < kept_.size(); ++i) line("Run " + std::to_string(kept_[i].number), kept_[i].traces);
    const int number = LiveRunNumber();
    line(number != 0 ? "Run " + std::to_string(number) : "This run", live);
    return lines;
}

// Every drawn run's values at the cursor, in a box at the plot's lower left,
// each line in its run's colour; the box stays until the line is hidden.
void PlotWindow::DrawReadoutBox(PlotDrawing& d, int column, const TraceStore& live) {
    const std::vector<std::string> lines = CursorReadout(d, column, live);
    PresentationSpace& PlotPS = d.PlotPS;
    ResetScale(d);
    const int em = PlotPS.EmHeight();
    int width = 0;
    for (const std::string& l : lines) width = std::max(width, PlotPS.TextWidth(l));
    // Room for values a character or two longer, so that the box keeps its size while the cursor moves.
    width += 4 * PlotPS.AverageCharWidth();
    const int x0 = 4, y0 = -d.Geometry.halfHeight + std::max<int>(stripHeight_, kBottomMargin) + 2;
    const int height = em * static_cast<int>(lines.size()) + 4;
    const int originY = PlotPS.DefaultViewMatrix().m32;
    PlotPS.FillRect(d.originX + x0, originY + y0, d.originX + x0 + width, originY + y0 + height, platform::CLR_BLACK);
    const auto older = static_cast<int>(OlderRunCount());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int age = static_cast<int>(lines.size() - 1 - i);
        const int number = i < static_cast<std::size_t>(older) ? kept_[i].number : d.liveNumber;
        PlotPS.SetColor(d.view.classroom ? platform::RgbColour(ClassroomRunRgb(d.view.palette, number))
                                         : RunShade(StyleOf(d.view.palette, TraceV).colour, age, older));
        const int baseline = y0 + height - 2 - em * static_cast<int>(i + 1) + std::max(1, em / 5);
        PlotPS.CharStringAt({x0 + 2, baseline}, lines[i]);
    }
    readoutShown_ = true;
}

// The edge of the span a right-button drag marks: a white line, drawn twice to remove.
void PlotWindow::ToggleZoomMark(PlotDrawing& d, int column) {
    PresentationSpace& PlotPS = d.PlotPS;
    ResetScale(d);
    PlotPS.SetColor(platform::CLR_WHITE);
    PlotPS.SetMix(platform::Mix::Xor);
    const int top = UnitsToPixels(d, 120);
    PlotPS.Move({column, top});
    PlotPS.Line({column, -top});
    PlotPS.SetMix(platform::Mix::Overpaint);
}

}  // namespace hh::display
