// The plot's surface and geometry, its static frame (axes, labels, legend,
// stimulus markers), the traces, the full repaint, Erase and the cursor line.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"

namespace hh::display {

using platform::CLR_BLACK;
using platform::CLR_DARKGRAY;
using platform::CLR_GREEN;
using platform::CLR_PINK;
using platform::CLR_RED;
using platform::CLR_WHITE;
using platform::LineStyle;
using platform::Message;
using platform::Mix;
using platform::ViewMatrix;

namespace {

// v held to the range of Int.
template <typename Int>
Int Saturated(std::int64_t v) {
    return static_cast<Int>(
        std::clamp<std::int64_t>(v, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max()));
}

int RoundToInt(long double x) { return Saturated<int>(Round(x)); }

// An axis label's number: whole numbers without decimals, others with one,
// right-aligned to 4 characters.
std::string AxisNumber(long double v) {
    return FormatFixed(v, 4, v == std::trunc(v) ? 0 : 1);
}

}  // namespace

PlotSettings ReadPlotSettings(const StepState& s) {
    PlotSettings p;
    p.maxTime = s.Parameters.maxTime;
    p.portAnimation = s.Parameters.portAnimation;
    p.gK = s.Parameters.constants.gK;
    p.gNa = s.Parameters.constants.gNa;
    p.Stimuli = s.Stimuli;
    s.Model.ReadSample(p.modelState);
    p.trueCurrent = s.Parameters.trueCurrent;
    p.constants = s.Parameters.constants;
    return p;
}

long double EffectiveMaxTime(long double maxTime) {
    if (!std::isfinite(maxTime) || !(maxTime > 0)) return kFallbackMaxTime;
    return maxTime;
}

// Pixels above the origin of a height in vertical units.
int PlotWindow::UnitsToPixels(const PlotDrawing& d, double units) const {
    return RoundToInt(static_cast<long double>(units) * d.Geometry.valueScale);
}

void PlotWindow::SetVerticalAndTimeFactors(PlotDrawing& d, std::int32_t m11, std::int32_t m22) {
    ViewMatrix m = d.PlotPS.DefaultViewMatrix();
    m.m11 = m11;
    m.m22 = m22;
    d.PlotPS.SetDefaultViewMatrix(m);
}

// The channels at the state the plot is laid out for, with the pores of the
// maximum conductances in force: those of the ParameterSet, which a loaded
// settings file changes before the next run hands them to the model. While a
// calculation exists the model belongs to its thread, so the newest stored
// sample stands in for the model's own state.
void PlotWindow::LayoutChannels(PlotDrawing& d, const TraceStore& traces, const PlotSettings& s, int y) {
    const SampleRecord state = sim_.IsCalcActive()
                                   ? traces.samples[static_cast<std::size_t>(StoredSampleCount(traces))]
                                   : s.modelState;
    d.SodiumChannel.SetSurface(&d.PlotPS);
    d.PotassiumChannel.SetSurface(&d.PlotPS);
    const int x = d.Geometry.plotWidth;
    // The gates in the colours of their traces.
    const auto colour = [&d](Trace t) {
        return d.view.classroom ? platform::RgbColour(ClassroomTraceRgb(d.view.palette, t))
                                : StyleOf(d.view.palette, t).colour;
    };
    d.SodiumChannel.Init(x - 210, y, 24, RoundToInt(s.gNa / 2), 30, state.m, state.h, colour(TraceM), colour(TraceH));
    d.PotassiumChannel.Init(x - 50, y, 24, RoundToInt(s.gK / 2), 30, state.n, colour(TraceN));
}

void PlotWindow::QueryCharMetrics() {
    charWidth_ = static_cast<std::uint16_t>(Surface().AverageCharWidth() & 0xFFFF);
    stripHeight_ = static_cast<std::uint16_t>(Surface().EmHeight() & 0xFFFF);
}

std::int32_t ToFixed(double x) { return Saturated<std::int32_t>(Round(static_cast<long double>(x) * 65536.0L)); }

void PlotWindow::SetPlotOrigin(const TraceAccess& traces, std::int16_t tx, std::int16_t ty) {
    ViewMatrix m;  // unit scale, no rotation
    m.m31 = tx;
    m.m32 = ty;
    Surface(traces).SetDefaultViewMatrix(m);
}

std::int32_t PlotFactor(long double scale, long double units, long double span, std::int32_t truncated) {
    // A stored value is off by at most half a unit, and the factor's own
    // error grows with the stored value: the sum is the worst miss in pixels.
    auto worstMiss = [&](std::int32_t f) {
        const long double perUnit = f / 65536.0L;
        return 0.5L * std::fabs(perUnit) + span * std::fabs(units * perUnit - scale);
    };
    if (worstMiss(truncated) <= 0.5L) return truncated;
    return Saturated<std::int32_t>(Round(scale * 65536 / units));
}

std::int32_t TimeFactor(const PlotGeometry& g, int timeShift) {
    const long double units = std::ldexp(512.0L, timeShift);
    // Only the unit that runs have always used has a truncated factor to keep.
    const std::int32_t truncated =
        timeShift == 0 ? ToFixed(g.timeScale) / 512 : Saturated<std::int32_t>(Round(g.timeScale * 65536 / units));
    return PlotFactor(g.timeScale, units, g.maxTime, truncated);
}

void PlotWindow::SetStoreScale(PlotDrawing& d, const TraceStore& traces, std::int32_t verticalFactor) {
    // A run that started after the layout may store its times in another unit.
    const PlotGeometry& g = d.Geometry;
    const int shift = traces.timeShift;
    SetVerticalAndTimeFactors(d, shift == g.timeShift ? g.timeFactor : TimeFactor(g, shift), verticalFactor);
    // Zoomed in, the time at the origin is the span's start.
    if (d.shiftedOrigin) {
        ViewMatrix m = d.PlotPS.DefaultViewMatrix();
        m.m31 = d.originX - RoundToInt(g.timeStart * g.timeScale);
        d.PlotPS.SetDefaultViewMatrix(m);
    }
}

void PlotWindow::SetTraceScale(const TraceAccess& traces, std::int32_t verticalFactor) {
    SetStoreScale(Drawing(traces), *traces, verticalFactor);
}

void PlotWindow::ResetScale(PlotDrawing& d) {
    SetVerticalAndTimeFactors(d, 65536, 65536);
    if (d.shiftedOrigin) {
        ViewMatrix m = d.PlotPS.DefaultViewMatrix();
        m.m31 = d.originX;
        d.PlotPS.SetDefaultViewMatrix(m);
    }
}
void PlotWindow::ResetTraceScale(const TraceAccess& traces) { ResetScale(Drawing(traces)); }

void PlotWindow::Label(PlotDrawing& d, std::int16_t x, std::int16_t height, const std::string& text) {
    d.PlotPS.CharStringAt({x, UnitsToPixels(d, height) - stripHeight_ / 2}, text);
}

void PlotWindow::PutLabel(const TraceAccess& traces, std::int16_t x, std::int16_t height, const std::string& text) {
    Label(Drawing(traces), x, height, text);
}

void PlotWindow::LegendText(PlotDrawing& d, int colour, const std::string& text) {
    d.PlotPS.SetColor(colour);
    d.PlotPS.CharString(text);
}

void PlotWindow::PutLegendText(const TraceAccess& traces, int colour, const std::string& text) {
    LegendText(Drawing(traces), colour, text);
}

void PlotWindow::DrawAxes(const TraceAccess& traces, const PlotSettings& s) { Axes(Drawing(traces), s); }

void PlotWindow::Axes(PlotDrawing& d, const PlotSettings& s) {
    if (d.view.classroom) {
        DrawClassroomFrame(d, s);
        return;
    }
    PresentationSpace& PlotPS = d.PlotPS;
    const PlotGeometry& Geometry = d.Geometry;
    const Convention& convention = d.convention;
    const long double maxTime = Zoomed() ? Geometry.maxTime : EffectiveMaxTime(s.maxTime);
    const long double start = Zoomed() ? Geometry.timeStart : 0;
    const std::string maxTimeText = FormatFixed(maxTime, 4, 1);

    PlotPS.SetColor(CLR_WHITE);
    Label(d, -20, 120, "mV");
    if (convention.IsModern()) {
        // The potentials of the same heights: E = Er - V at V = -100 and 0.
        Label(d, -40, 100, AxisNumber(ShownPotential(convention, -100)));
        Label(d, -40, 0, AxisNumber(ShownPotential(convention, 0)));
    } else {
        Label(d, -40, 100, "-100");
        Label(d, -20, 0, "0");
    }
    Label(d, -60, 120, "mmho");
    Label(d, -60, 100, "50");
    Label(d, -20, -120, "nmh");
    Label(d, -20, -100, "  1");
    Label(d, static_cast<std::int16_t>(clientWidth_ - 120), -10, maxTimeText);

    const int axisTop = UnitsToPixels(d, 100);
    PlotPS.Move({0, axisTop});
    PlotPS.Line({0, -axisTop});

    PlotPS.Move({0, 0});
    PlotPS.Line({RoundToInt((maxTime - start) * Geometry.timeScale), 0});
    // Zoomed in: the span's start stands under the origin.
    if (Zoomed()) Label(d, 2, -10, FormatFixed(start, 1, 1));

    DrawLegend(d);
    // The currents of the pulses depend on how they enter: said under the
    // legend (and the Ii scale) when they enter as current densities.
    if (s.trueCurrent) {
        PlotPS.SetColor(CLR_PINK);
        PlotPS.CharStringAt({clientWidth_ - 270, clientHeight_ / 2 - 30 - 2 * stripHeight_}, "true current stimulus");
    }

    // One letter per stimulus, centred on its start time at the height of 100 units.
    const int half = charWidth_ / 2;
    auto marker = [this, &d, half, start](long double at, const std::string& letter) {
        Label(d, Saturated<std::int16_t>(Round((at - start) * d.Geometry.timeScale) - half), 100, letter);
    };
    PlotPS.SetColor(CLR_RED);
    for (const VoltageStep& step : s.Stimuli.VoltageSteps()) marker(step.at, "v");
    PlotPS.SetColor(CLR_PINK);
    for (const StimulusPulse& pulse : s.Stimuli.CurrentPulses()) marker(pulse.from, "i");
}

// "Traces:" and each trace's name in its colour (a hidden trace's in dark
// grey); a scale of Ii other than the stored one stands under its name.
void PlotWindow::DrawLegend(PlotDrawing& d) {
    PresentationSpace& PlotPS = d.PlotPS;
    const TraceView& view = d.view;
    // The chosen ionic currents end the line, which starts further left for them.
    const Point start{clientWidth_ - 270 - IonicLegendWidth(d), clientHeight_ / 2 - 30};
    PlotPS.Move(start);
    LegendText(d, CLR_WHITE, "Traces:");
    int x = start.x + PlotPS.TextWidth("Traces:");
    int currentX = x, currentColour = CLR_DARKGRAY;
    for (const LegendEntry& e : kLegend) {
        const int colour = view.shown[e.trace] ? StyleOf(view.palette, e.trace).colour : CLR_DARKGRAY;
        if (e.trace == TraceIi) {
            currentX = x;
            currentColour = colour;
        }
        LegendText(d, colour, e.text);
        x += PlotPS.TextWidth(e.text);
    }
    DrawIonicLegend(d);
    if (view.currentScale != CurrentScale::Fifth) {
        PlotPS.SetColor(currentColour);
        PlotPS.CharStringAt({currentX, start.y - stripHeight_}, "\u00D7" + CurrentScaleText(view.currentScale));
    }
}

std::int32_t PlotWindow::CurrentFactor(const PlotDrawing& d) const {
    if (d.view.classroom) return CurrentFactorFor(d, d.currentScaleInForce);
    if (d.view.currentScale == CurrentScale::Fifth) return d.Geometry.voltageFactor;
    return CurrentFactorFor(d, CurrentScaleValue(d.view.currentScale));
}

std::int32_t PlotWindow::CurrentFactorFor(const PlotDrawing& d, long double scaleValue) const {
    const PlotGeometry& g = d.Geometry;
    if (scaleValue == CurrentScaleValue(CurrentScale::Fifth)) return g.voltageFactor;
    // The store holds 0.2·Ii in 512 units per vertical unit: the factor
    // takes it to the view's scale, checked over the axis' 100 units.
    const long double ratio = scaleValue / CurrentScaleValue(CurrentScale::Fifth);
    const long double scale = g.valueScale * ratio;
    return PlotFactor(scale, 512, 100 / ratio, ToFixed(static_cast<double>(scale)) / 512);
}

TraceView PlotWindow::View() const { return Drawing(sim_.traces.Read()).view; }

void PlotWindow::SetView(const TraceView& view) {
    const auto traces = sim_.traces.Lock();
    PlotDrawing& d = Drawing(traces);
    d.view = view;
    view_ = view;
    // A running calculation's next batch draws Ii at the new scale already.
    d.Geometry.currentFactor = CurrentFactor(d);
}

void PlotWindow::SetConvention(const Convention& c) {
    convention_ = c;
    // A running calculation's next batch draws Ii in it already.
    Drawing(sim_.traces.Lock()).convention = c;
}

void PlotWindow::LayoutPlot(const TraceAccess& traces, const PlotSettings& s) {
    PlotDrawing& d = Drawing(traces);
    d.compare = ComparesRuns();
    d.shiftedOrigin = Zoomed() || d.view.classroom;
    if (!d.compare) d.liveNumber = 0;
    else if (LiveRunNumber() != 0) d.liveNumber = LiveRunNumber();
    if (d.view.classroom) {
        d.storeRunConstants = StoreRunConstants();
        LayoutClassroom(d, *traces, s);
        return;
    }
    d.originX = kLeftMargin;
    d.lineWidth = 1;
    d.textScale = 1;
    d.labels.clear();
    d.PlotPS.SetTextScale(1);
    d.PlotPS.SetLineWidth(1);
    d.currentScaleInForce = CurrentScaleValue(d.view.currentScale);
    PlotGeometry& g = d.Geometry;
    g.plotWidth = static_cast<std::int16_t>(clientWidth_ - kLeftMargin - kRightMargin);
    g.halfHeight = static_cast<std::int16_t>((clientHeight_ - kBottomMargin) / 2);
    g.maxTime = Zoomed() ? zoomEnd_ : EffectiveMaxTime(s.maxTime);
    g.timeStart = Zoomed() ? zoomStart_ : 0;
    g.timeScale = static_cast<double>(g.plotWidth / (g.maxTime - g.timeStart));
    g.valueScale = g.halfHeight / 140.0;
    g.timeShift = traces->timeShift;
    g.timeFactor = TimeFactor(g, g.timeShift);
    // V, conductances and currents: 512 stored units per vertical unit;
    // gates: 1024 per unit of the gate, which is 100 vertical units. Checked
    // over the axis' 100 units.
    g.voltageFactor = PlotFactor(g.valueScale, 512, 100, ToFixed(g.valueScale) / 512);
    g.conductanceFactor = g.voltageFactor;
    g.gateFactor = PlotFactor(-100 * g.valueScale, 1024, 1, ToFixed(-100 * g.valueScale) / 1024);
    g.currentFactor = CurrentFactor(d);
    layoutConstants_ = s.constants;
    d.storeRunConstants = StoreRunConstants();

    SetPlotOrigin(traces, kLeftMargin, static_cast<std::int16_t>(g.halfHeight + kBottomMargin));
    Axes(d, s);
    if (s.portAnimation) LayoutChannels(d, *traces, s, 30 - g.halfHeight);
}

void PlotWindow::DrawTracePart(PlotDrawing& d, const TraceStore& traces, int trace, int colour, int from, int to) {
    if (trace < 0 || trace >= kTraceCount) return;
    if (from < 0 || to > traces.Capacity() || from >= to) return;
    PresentationSpace& PlotPS = d.PlotPS;
    const auto& points = traces.tracePoints[static_cast<std::size_t>(trace)];
    PlotPS.SetColor(colour);
    PlotPS.Move({points[static_cast<std::size_t>(from)].x, points[static_cast<std::size_t>(from)].y});
    // PlotPoint and Point are both a pair of 32-bit integers (x, y).
    static_assert(sizeof(PlotPoint) == sizeof(Point));
    PlotPS.PolyLine(reinterpret_cast<const Point*>(&points[static_cast<std::size_t>(from) + 1]),
                    static_cast<std::size_t>(to - from));
}

void PlotWindow::DrawTraces(const TraceAccess& traces, int from, int to) {
    DrawStore(Drawing(traces), *traces, from, to, 0, 0);
}

int PlotWindow::TraceColour(const PlotDrawing& d, Trace t, int number, int age, int older) const {
    if (!d.view.classroom) return RunShade(StyleOf(d.view.palette, t).colour, age, older);
    // Runs compared: every trace of a run in the run's hue.
    if (d.compare) return platform::RgbColour(ClassroomRunRgb(d.view.palette, number));
    return platform::RgbColour(ClassroomTraceRgb(d.view.palette, t));
}

// Every shown trace of a store in the view's palette and line styles, shaded
// by its run's age among the kept runs (age 0: the store's own run); on the
// classroom display in the run's hue when runs are compared (number: the
// run's, -1 the store's run); the ionic currents with the constants given.
void PlotWindow::DrawStore(PlotDrawing& d, const TraceStore& traces, int from, int to, int age, int older, int number,
                           const MembraneConstants* constants) {
    const PlotGeometry& Geometry = d.Geometry;
    if (number < 0) number = d.liveNumber;
    d.PlotPS.SetLineWidth(d.lineWidth);
    auto part = [&](Trace t) {
        if (!d.view.shown[t]) return;
        TraceStyle style = StyleOf(d.view.palette, t);
        // One hue per run: the traces told apart by their lines.
        if (d.view.classroom && d.compare) style.line = StyleOf(Palette::Accessible, t).line;
        d.PlotPS.SetLineStyle(style.line);
        DrawTracePart(d, traces, t, TraceColour(d, t, number, age, older), from, to);
    };
    SetStoreScale(d, traces, Geometry.conductanceFactor);
    part(TraceGK);
    part(TraceGNa);
    SetStoreScale(d, traces, Geometry.gateFactor);
    part(TraceN);
    part(TraceM);
    part(TraceH);
    // In the modern convention the plot shows -Ii: an inward current points down.
    SetStoreScale(d, traces, d.convention.IsModern() ? -Geometry.currentFactor : Geometry.currentFactor);
    part(TraceIi);
    if (d.view.AnyCurrent())
        DrawIonicCurrents(d, traces, constants ? *constants : d.storeRunConstants, from, to, age, older);
    // V last, so that it lies on top.
    SetStoreScale(d, traces, Geometry.voltageFactor);
    part(TraceV);
    d.PlotPS.SetLineStyle(LineStyle::Solid);
    d.PlotPS.SetLineWidth(1);
}

void PlotWindow::RedrawPlot(const TraceAccess& traces, const PlotSettings& s) {
    PlotDrawing& d = Drawing(traces);
    LayoutPlot(traces, s);
    if (keepRuns_) NumberRunsInLegend(d);

    ShowTextInStrip("Updating Screen. Wait.");
    if (strip_) strip_->Update();

    // Kept runs older than the store's lie under it, the oldest lowest.
    if (keepRuns_) DrawKeptRuns(d);
    // A live preview stands in the store's run's place.
    const TraceStore& shown = LivePreviewShown() ? *LivePreview() : *traces;
    const int n = StoredSampleCount(shown);
    if (!DrawLivePreview(d) && n > 0) DrawTraces(traces, 0, n - 1);
    // Zoomed in, what lies beyond the span is taken off the margins.
    if (Zoomed()) {
        ClipToPlot(d, s);
        if (keepRuns_) NumberRunsInLegend(d);
    }

    const SampleRecord newest = shown.samples[static_cast<std::size_t>(n)];
    if (s.portAnimation) MoveChannels(d, newest);
    if (strip_) ShowInStrip(*strip_, StripLine(newest, &shown));

    if (cursorShown_ && ComparesRuns()) DrawReadoutBox(d, cursorX_, *traces);
    if (cursorShown_) ToggleLine(d, cursorX_);
}

bool PlotWindow::Paint() {
    // A drawing batch holds the lock for a few segments and a paused run holds
    // none, so the wait is short; if it is not, the caller paints again
    // shortly after rather than draw over the calculation's drawing.
    const PlotSettings settings = sim_.step.With(ReadPlotSettings);
    auto traces = sim_.traces.TryLockFor(std::chrono::milliseconds(2000));
    if (!traces) return false;
    PresentationSpace& PlotPS = Surface(*traces);
    PlotPS.FillRect(0, 0, PlotPS.Width(), PlotPS.Height(), CLR_BLACK);
    RedrawPlot(*traces, settings);
    return true;
}

void PlotWindow::EraseScreen() {
    // The calculation thread may be drawing on the same surface; if it does
    // not let go in time, a full repaint later does the erasing instead.
    const PlotSettings settings = sim_.step.With(ReadPlotSettings);
    auto traces = sim_.traces.TryLockFor(std::chrono::milliseconds(2000));
    if (!traces) {
        if (client_) client_->Invalidate();
        return;
    }
    PlotDrawing& d = Drawing(*traces);
    HideCursorLine(d);
    d.PlotPS.FillRect(0, 0, d.PlotPS.Width(), d.PlotPS.Height(), CLR_BLACK);
    LayoutPlot(*traces, settings);
    traces.reset();
    if (strip_) strip_->Invalidate();
    if (client_) client_->Refresh();
}

void PlotWindow::ToggleLine(PlotDrawing& d, std::int16_t x) {
    PresentationSpace& PlotPS = d.PlotPS;
    ResetScale(d);
    PlotPS.SetColor(CLR_GREEN);
    PlotPS.SetMix(Mix::Xor);
    const int top = UnitsToPixels(d, 120);
    PlotPS.Move({x, top});
    PlotPS.Line({x, -top});
    PlotPS.SetMix(Mix::Overpaint);
}

void PlotWindow::ToggleCursorLine(const TraceAccess& traces, std::int16_t x) { ToggleLine(Drawing(traces), x); }

void PlotWindow::SetAnimationSurface(const TraceAccess& traces, PresentationSpace* ps) {
    PlotDrawing& d = Drawing(traces);
    d.SodiumChannel.SetSurface(ps);
    d.PotassiumChannel.SetSurface(ps);
}

void PlotWindow::MoveChannels(PlotDrawing& d, const SampleRecord& r) {
    ResetScale(d);
    d.SodiumChannel.Update(r.m, r.h);
    d.PotassiumChannel.Update(r.n);
}

void PlotWindow::MoveChannelsTo(const TraceAccess& traces, const SampleRecord& r) { MoveChannels(Drawing(traces), r); }

void PlotWindow::DrawRunBatch(const TraceAccess& traces, int lastDrawn, int newest, const SampleRecord& current,
                              bool portAnimation) {
    DrawTraces(traces, lastDrawn, newest);
    if (portAnimation) MoveChannels(Drawing(traces), current);
}

void PlotWindow::Initialise() {
    client_ = nullptr;
    strip_ = nullptr;
    cursorShown_ = false;
    cursorX_ = 0;
    dragging_ = false;
    columnToSample_.fill(0);
    stripText_.clear();
    const auto traces = sim_.traces.Lock();
    PlotDrawing& d = Drawing(traces);
    d.SodiumChannel = SodiumChannelType{};
    d.PotassiumChannel = PotassiumChannelType{};
    d.Geometry = PlotGeometry{};
    d.view = TraceView{};
    d.convention = convention_;
    d.originX = kLeftMargin;
    d.shiftedOrigin = false;
    d.lineWidth = 1;
    d.textScale = 1;
    d.liveNumber = 0;
    d.compare = false;
    d.currentScaleInForce = 0.2L;
    d.labels.clear();
    view_ = TraceView{};
    zoomStart_ = zoomEnd_ = 0;
    zoomDragging_ = false;
    readoutShown_ = false;
}

}  // namespace hh::display
