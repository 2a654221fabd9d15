// The plot's surface and geometry, its static frame (axes, labels, legend,
// stimulus markers), the traces, the full repaint, Erase and the cursor line.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

#include "display/display.hpp"
#include "engine/format.hpp"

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
int PlotWindow::UnitsToPixels(double units) const {
    return RoundToInt(static_cast<long double>(units) * Geometry.valueScale);
}

void PlotWindow::SetVerticalAndTimeFactors(std::int32_t m11, std::int32_t m22) {
    ViewMatrix m = PlotPS.DefaultViewMatrix();
    m.m11 = m11;
    m.m22 = m22;
    PlotPS.SetDefaultViewMatrix(m);
}

// The channels at the state the plot is laid out for, with the pores of the
// maximum conductances in force: those of the ParameterSet, which a loaded
// settings file changes before the next run hands them to the model. While a
// calculation exists the model belongs to its thread, so the newest stored
// sample stands in for the model's own state.
void PlotWindow::LayoutChannels(const TraceStore& traces, const PlotSettings& s, int y) {
    const SampleRecord state = sim_.IsCalcActive()
                                   ? traces.samples[static_cast<std::size_t>(StoredSampleCount(traces))]
                                   : s.modelState;
    SetAnimationSurface(&PlotPS);
    const int x = Geometry.plotWidth;
    // The gates in the colours of their traces.
    const auto colour = [this](Trace t) {
        return view_.classroom ? platform::RgbColour(ClassroomTraceRgb(view_.palette, t)) : StyleOf(view_.palette, t).colour;
    };
    SodiumChannel.Init(x - 210, y, 24, RoundToInt(s.gNa / 2), 30, state.m, state.h, colour(TraceM), colour(TraceH));
    PotassiumChannel.Init(x - 50, y, 24, RoundToInt(s.gK / 2), 30, state.n, colour(TraceN));
}

void PlotWindow::QueryCharMetrics() {
    CharWidth = static_cast<std::uint16_t>(PlotPS.AverageCharWidth() & 0xFFFF);
    StripHeight = static_cast<std::uint16_t>(PlotPS.EmHeight() & 0xFFFF);
}

std::int32_t ToFixed(double x) { return Saturated<std::int32_t>(Round(static_cast<long double>(x) * 65536.0L)); }

void PlotWindow::SetPlotOrigin(std::int16_t tx, std::int16_t ty) {
    ViewMatrix m;  // unit scale, no rotation
    m.m31 = tx;
    m.m32 = ty;
    PlotPS.SetDefaultViewMatrix(m);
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

void PlotWindow::SetTraceScale(const TraceStore& traces, std::int32_t verticalFactor) {
    // A run that started after the layout may store its times in another unit.
    const int shift = traces.timeShift;
    SetVerticalAndTimeFactors(shift == Geometry.timeShift ? Geometry.timeFactor : TimeFactor(Geometry, shift),
                              verticalFactor);
    // Zoomed in, the time at the origin is the span's start.
    if (shiftedOrigin_) {
        ViewMatrix m = PlotPS.DefaultViewMatrix();
        m.m31 = originX_ - RoundToInt(Geometry.timeStart * Geometry.timeScale);
        PlotPS.SetDefaultViewMatrix(m);
    }
}

void PlotWindow::ResetTraceScale() {
    SetVerticalAndTimeFactors(65536, 65536);
    if (shiftedOrigin_) {
        ViewMatrix m = PlotPS.DefaultViewMatrix();
        m.m31 = originX_;
        PlotPS.SetDefaultViewMatrix(m);
    }
}

void PlotWindow::PutLabel(std::int16_t x, std::int16_t height, const std::string& text) {
    PlotPS.CharStringAt({x, UnitsToPixels(height) - StripHeight / 2}, text);
}

void PlotWindow::PutLegendText(int colour, const std::string& text) {
    PlotPS.SetColor(colour);
    PlotPS.CharString(text);
}

void PlotWindow::DrawAxes(const PlotSettings& s) {
    if (view_.classroom) {
        DrawClassroomFrame(s);
        return;
    }
    const long double maxTime = Zoomed() ? Geometry.maxTime : EffectiveMaxTime(s.maxTime);
    const long double start = Zoomed() ? Geometry.timeStart : 0;
    const std::string maxTimeText = FormatFixed(maxTime, 4, 1);

    PlotPS.SetColor(CLR_WHITE);
    PutLabel(-20, 120, "mV");
    if (convention.IsModern()) {
        // The potentials of the same heights: E = Er - V at V = -100 and 0.
        PutLabel(-40, 100, AxisNumber(ShownPotential(convention, -100)));
        PutLabel(-40, 0, AxisNumber(ShownPotential(convention, 0)));
    } else {
        PutLabel(-40, 100, "-100");
        PutLabel(-20, 0, "0");
    }
    PutLabel(-60, 120, "mmho");
    PutLabel(-60, 100, "50");
    PutLabel(-20, -120, "nmh");
    PutLabel(-20, -100, "  1");
    PutLabel(static_cast<std::int16_t>(ClientWidth - 120), -10, maxTimeText);

    const int axisTop = UnitsToPixels(100);
    PlotPS.Move({0, axisTop});
    PlotPS.Line({0, -axisTop});

    PlotPS.Move({0, 0});
    PlotPS.Line({RoundToInt((maxTime - start) * Geometry.timeScale), 0});
    // Zoomed in: the span's start stands under the origin.
    if (Zoomed()) PutLabel(2, -10, FormatFixed(start, 1, 1));

    DrawLegend();
    // The currents of the pulses depend on how they enter: said under the
    // legend (and the Ii scale) when they enter as current densities.
    if (s.trueCurrent) {
        PlotPS.SetColor(CLR_PINK);
        PlotPS.CharStringAt({ClientWidth - 270, ClientHeight / 2 - 30 - 2 * StripHeight}, "true current stimulus");
    }

    // One letter per stimulus, centred on its start time at the height of 100 units.
    const int half = CharWidth / 2;
    auto marker = [this, half, start](long double at, const std::string& letter) {
        PutLabel(Saturated<std::int16_t>(Round((at - start) * Geometry.timeScale) - half), 100, letter);
    };
    PlotPS.SetColor(CLR_RED);
    for (const VoltageStep& step : s.Stimuli.VoltageSteps()) marker(step.at, "v");
    PlotPS.SetColor(CLR_PINK);
    for (const StimulusPulse& pulse : s.Stimuli.CurrentPulses()) marker(pulse.from, "i");
}

// "Traces:" and each trace's name in its colour (a hidden trace's in dark
// grey); a scale of Ii other than the stored one stands under its name.
void PlotWindow::DrawLegend() {
    // The chosen ionic currents end the line, which starts further left for them.
    const Point start{ClientWidth - 270 - IonicLegendWidth(), ClientHeight / 2 - 30};
    PlotPS.Move(start);
    PutLegendText(CLR_WHITE, "Traces:");
    int x = start.x + PlotPS.TextWidth("Traces:");
    int currentX = x, currentColour = CLR_DARKGRAY;
    for (const LegendEntry& e : kLegend) {
        const int colour = view_.shown[e.trace] ? StyleOf(view_.palette, e.trace).colour : CLR_DARKGRAY;
        if (e.trace == TraceIi) {
            currentX = x;
            currentColour = colour;
        }
        PutLegendText(colour, e.text);
        x += PlotPS.TextWidth(e.text);
    }
    DrawIonicLegend();
    if (view_.currentScale != CurrentScale::Fifth) {
        PlotPS.SetColor(currentColour);
        PlotPS.CharStringAt({currentX, start.y - StripHeight}, "\u00D7" + CurrentScaleText(view_.currentScale));
    }
}

std::int32_t PlotWindow::CurrentFactor() const {
    if (view_.classroom) return CurrentFactorFor(currentScaleInForce_);
    if (view_.currentScale == CurrentScale::Fifth) return Geometry.voltageFactor;
    return CurrentFactorFor(CurrentScaleValue(view_.currentScale));
}

std::int32_t PlotWindow::CurrentFactorFor(long double scaleValue) const {
    const PlotGeometry& g = Geometry;
    if (scaleValue == CurrentScaleValue(CurrentScale::Fifth)) return g.voltageFactor;
    // The store holds 0.2·Ii in 512 units per vertical unit: the factor
    // takes it to the view's scale, checked over the axis' 100 units.
    const long double ratio = scaleValue / CurrentScaleValue(CurrentScale::Fifth);
    const long double scale = g.valueScale * ratio;
    return PlotFactor(scale, 512, 100 / ratio, ToFixed(static_cast<double>(scale)) / 512);
}

TraceView PlotWindow::View() const {
    [[maybe_unused]] const auto traces = sim_.traces.Read();
    return view_;
}

void PlotWindow::SetView(const TraceView& view) {
    [[maybe_unused]] const auto traces = sim_.traces.Lock();
    view_ = view;
    // A running calculation's next batch draws Ii at the new scale already.
    Geometry.currentFactor = CurrentFactor();
}

void PlotWindow::LayoutPlot(TraceAccess& traces, const PlotSettings& s) {
    compare_ = ComparesRuns();
    shiftedOrigin_ = Zoomed() || view_.classroom;
    if (!compare_) liveNumber_ = 0;
    else if (LiveRunNumber() != 0) liveNumber_ = LiveRunNumber();
    if (view_.classroom) {
        LayoutClassroom(*traces, s);
        return;
    }
    originX_ = kLeftMargin;
    lineWidth_ = 1;
    textScale_ = 1;
    labels_.clear();
    PlotPS.SetTextScale(1);
    PlotPS.SetLineWidth(1);
    currentScaleInForce_ = CurrentScaleValue(view_.currentScale);
    PlotGeometry& g = Geometry;
    g.plotWidth = static_cast<std::int16_t>(ClientWidth - kLeftMargin - kRightMargin);
    g.halfHeight = static_cast<std::int16_t>((ClientHeight - kBottomMargin) / 2);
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
    g.currentFactor = CurrentFactor();
    layoutConstants_ = s.constants;

    SetPlotOrigin(kLeftMargin, static_cast<std::int16_t>(g.halfHeight + kBottomMargin));
    DrawAxes(s);
    if (s.portAnimation) LayoutChannels(*traces, s, 30 - g.halfHeight);
}

void PlotWindow::DrawTracePart(const TraceStore& traces, int trace, int colour, int from, int to) {
    if (trace < 0 || trace >= kTraceCount) return;
    if (from < 0 || to > traces.Capacity() || from >= to) return;
    const auto& points = traces.tracePoints[static_cast<std::size_t>(trace)];
    PlotPS.SetColor(colour);
    PlotPS.Move({points[static_cast<std::size_t>(from)].x, points[static_cast<std::size_t>(from)].y});
    // PlotPoint and Point are both a pair of 32-bit integers (x, y).
    static_assert(sizeof(PlotPoint) == sizeof(Point));
    PlotPS.PolyLine(reinterpret_cast<const Point*>(&points[static_cast<std::size_t>(from) + 1]),
                    static_cast<std::size_t>(to - from));
}

void PlotWindow::DrawTraces(TraceAccess& traces, int from, int to) { DrawStore(*traces, from, to, 0, 0); }

int PlotWindow::TraceColour(Trace t, int number, int age, int older) const {
    if (!view_.classroom) return RunShade(StyleOf(view_.palette, t).colour, age, older);
    // Runs compared: every trace of a run in the run's hue.
    if (compare_) return platform::RgbColour(ClassroomRunRgb(view_.palette, number));
    return platform::RgbColour(ClassroomTraceRgb(view_.palette, t));
}

// Every shown trace of a store in the view's palette and line styles, shaded
// by its run's age among the kept runs (age 0: the store's own run); on the
// classroom display in the run's hue when runs are compared (number: the
// run's, -1 the store's run); the ionic currents with the constants given.
void PlotWindow::DrawStore(const TraceStore& traces, int from, int to, int age, int older, int number,
                           const MembraneConstants* constants) {
    if (number < 0) number = liveNumber_;
    PlotPS.SetLineWidth(lineWidth_);
    auto part = [&](Trace t) {
        if (!view_.shown[t]) return;
        TraceStyle style = StyleOf(view_.palette, t);
        // One hue per run: the traces told apart by their lines.
        if (view_.classroom && compare_) style.line = StyleOf(Palette::Accessible, t).line;
        PlotPS.SetLineStyle(style.line);
        DrawTracePart(traces, t, TraceColour(t, number, age, older), from, to);
    };
    SetTraceScale(traces, Geometry.conductanceFactor);
    part(TraceGK);
    part(TraceGNa);
    SetTraceScale(traces, Geometry.gateFactor);
    part(TraceN);
    part(TraceM);
    part(TraceH);
    // In the modern convention the plot shows -Ii: an inward current points down.
    SetTraceScale(traces, convention.IsModern() ? -Geometry.currentFactor : Geometry.currentFactor);
    part(TraceIi);
    if (view_.AnyCurrent())
        DrawIonicCurrents(traces, constants ? *constants : StoreRunConstants(), from, to, age, older);
    // V last, so that it lies on top.
    SetTraceScale(traces, Geometry.voltageFactor);
    part(TraceV);
    PlotPS.SetLineStyle(LineStyle::Solid);
    PlotPS.SetLineWidth(1);
}

void PlotWindow::RedrawPlot(TraceAccess& traces, const PlotSettings& s) {
    LayoutPlot(traces, s);
    if (KeepRuns) NumberRunsInLegend();

    ShowTextInStrip("Updating Screen. Wait.");
    if (StripWindow) StripWindow->Update();

    // Kept runs older than the store's lie under it, the oldest lowest.
    if (KeepRuns) DrawKeptRuns();
    // A live preview stands in the store's run's place.
    const TraceStore& shown = LivePreviewShown() ? *LivePreview() : *traces;
    const int n = StoredSampleCount(shown);
    if (!DrawLivePreview() && n > 0) DrawTraces(traces, 0, n - 1);
    // Zoomed in, what lies beyond the span is taken off the margins.
    if (Zoomed()) {
        ClipToPlot(s);
        if (KeepRuns) NumberRunsInLegend();
    }

    const SampleRecord newest = shown.samples[static_cast<std::size_t>(n)];
    if (s.portAnimation) MoveChannelsTo(newest);
    if (StripWindow) ShowInStrip(*StripWindow, StripLine(newest, &shown));

    if (CursorShown && ComparesRuns()) DrawReadoutBox(CursorX, *traces);
    if (CursorShown) ToggleCursorLine(CursorX);
}

bool PlotWindow::Paint() {
    // A drawing batch holds the lock for a few segments and a paused run holds
    // none, so the wait is short; if it is not, the caller paints again
    // shortly after rather than draw over the calculation's drawing.
    const PlotSettings settings = sim_.step.With(ReadPlotSettings);
    auto traces = sim_.traces.TryLockFor(std::chrono::milliseconds(2000));
    if (!traces) return false;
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
        if (ClientWindow) ClientWindow->Invalidate();
        return;
    }
    HideCursorLine();
    PlotPS.FillRect(0, 0, PlotPS.Width(), PlotPS.Height(), CLR_BLACK);
    LayoutPlot(*traces, settings);
    traces.reset();
    if (StripWindow) StripWindow->Invalidate();
    if (ClientWindow) ClientWindow->Refresh();
}

void PlotWindow::ToggleCursorLine(std::int16_t x) {
    ResetTraceScale();
    PlotPS.SetColor(CLR_GREEN);
    PlotPS.SetMix(Mix::Xor);
    const int top = UnitsToPixels(120);
    PlotPS.Move({x, top});
    PlotPS.Line({x, -top});
    PlotPS.SetMix(Mix::Overpaint);
}

void PlotWindow::SetAnimationSurface(PresentationSpace* ps) {
    SodiumChannel.SetSurface(ps);
    PotassiumChannel.SetSurface(ps);
}

void PlotWindow::MoveChannelsTo(const SampleRecord& r) {
    ResetTraceScale();
    SodiumChannel.Update(r.m, r.h);
    PotassiumChannel.Update(r.n);
}

void PlotWindow::DrawRunBatch(TraceAccess& traces, int lastDrawn, int newest, const SampleRecord& current,
                              bool portAnimation) {
    DrawTraces(traces, lastDrawn, newest);
    if (portAnimation) MoveChannelsTo(current);
    if (ClientWindow) ClientWindow->Refresh();
}

void PlotWindow::Initialise() {
    ClientWindow = nullptr;
    StripWindow = nullptr;
    CursorShown = false;
    CursorX = 0;
    Dragging = false;
    ColumnToSample.fill(0);
    SodiumChannel = SodiumChannelType{};
    PotassiumChannel = PotassiumChannelType{};
    Geometry = PlotGeometry{};
    stripText_.clear();
    view_ = TraceView{};
    originX_ = kLeftMargin;
    shiftedOrigin_ = false;
    lineWidth_ = 1;
    textScale_ = 1;
    liveNumber_ = 0;
    compare_ = false;
    currentScaleInForce_ = 0.2L;
    labels_.clear();
    zoomStart_ = zoomEnd_ = 0;
    zoomDragging_ = false;
    readoutShown_ = false;
}

}  // namespace hh::display
