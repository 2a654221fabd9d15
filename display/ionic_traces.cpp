// The ionic current's parts INa, IK and IL beside Ii (off until chosen), and
// the live preview: a run computed apart from the store, drawn in its place
// over the run it started from.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "platform/platform.hpp"

namespace hh::display {

using platform::LineStyle;

// Derives the sodium, potassium and leak currents from stored samples and a run's membrane
// constants, since only Ii has stored trace points. DrawStore sets Ii's scale and then calls
// DrawIonicCurrents, while SampleLine prints the same currents as text. Both need the constants of
// the run being shown, which ConstantsOf finds by the store's address. The live preview and its
// base are owned copies with their own constants, drawn through DrawStore like other runs.
const std::array<IonicLegendEntry, kIonicTraceCount> kIonicLegend{{
    {TraceINa, "INa"},
    {TraceIK, "IK"},
    {TraceIL, "IL"},
}};

namespace {

// Orange, light green and light grey beside the conductances' red and green;
// the colour-blind palette's vermilion, bluish green and grey, dashed.
constexpr std::array<TraceStyle, kIonicTraceCount> kStandardIonicStyles{{
    {platform::CLR_ORANGE, LineStyle::Solid},
    {platform::RgbColour(0x80FF80), LineStyle::Solid},
    {platform::RgbColour(0xB0B0B0), LineStyle::Solid},
}};
constexpr std::array<TraceStyle, kIonicTraceCount> kAccessibleIonicStyles{{
    {platform::CLR_VERMILION, LineStyle::Dash},
    {platform::CLR_BLUISHGREEN, LineStyle::Dash},
    {platform::RgbColour(0xB0B0B0), LineStyle::Dot},
}};

}  // namespace

TraceStyle StyleOf(Palette p, IonicTrace t) {
    // The trace's value is the index, so both tables must keep the order of IonicTrace.
    return (p == Palette::Accessible ? kAccessibleIonicStyles : kStandardIonicStyles)[static_cast<std::size_t>(t)];
}

// Conductance times the distance of V from the ion's own potential: gNaActual 20, V -100 and vNa
// -115 give 20 * 15 = 300. The leak takes its conductance from the constants, not from the sample.
long double IonicCurrentOf(const SampleRecord& r, const MembraneConstants& c, IonicTrace t) {
    const long double v = r.V;
    switch (t) {
        case TraceINa: return static_cast<long double>(r.gNaActual) * (v - c.vNa);
        case TraceIK: return static_cast<long double>(r.gKActual) * (v - c.vK);
        case TraceIL: break;
    }
    return c.gL * (v - c.vL);
}

// Matches by address, so a copy of a store is not recognised as its original.
const MembraneConstants& PlotWindow::ConstantsOf(const TraceStore* traces) const {
    for (const KeptRun& r : kept_)
        if (&r.traces == traces) return r.protocol.Parameters.constants;
    // Without the null test, a null store would match an absent preview and get its constants.
    if (livePreview_ && traces == livePreview_.get()) return liveConstants_;
    if (liveBase_ && traces == liveBase_.get()) return liveBaseConstants_;
    return StoreRunConstants();
}

const MembraneConstants& PlotWindow::StoreRunConstants() const {
    // The settings it started with when this window started it.
    if (runStarted_ || liveIsKept_) return startedProtocol_.Parameters.constants;
    return layoutConstants_;
}

// Expects the caller to have set Ii's scale for this same store, including the negative factor of
// the modern convention.
void PlotWindow::DrawIonicCurrents(PlotDrawing& d, const TraceStore& traces, const MembraneConstants& c, int from,
                                   int to, int age, int older) {
    const TraceView& view = d.view;
    PresentationSpace& PlotPS = d.PlotPS;
    if (!view.AnyCurrent() || from < 0 || to > traces.Capacity() || from >= to) return;
    // Stored as Ii is (Round(512·0.2·I)), so that Ii's scale and direction place them.
    std::vector<Point> points(static_cast<std::size_t>(to - from + 1));
    for (const IonicLegendEntry& e : kIonicLegend) {
        if (!view.currents[e.trace]) continue;
        for (int i = from; i <= to; ++i) {
            const PlotPoint& p = traces.tracePoints[TraceIi][static_cast<std::size_t>(i)];
            // Point i belongs to record i + 1.
            const SampleRecord& r = traces.samples[static_cast<std::size_t>(i) + 1];
            // A current of 300 becomes 512 * 60 = 30720.
            const long double y = 512.0L * (0.2L * IonicCurrentOf(r, c, e.trace));
            // Held within 32 bits before the cast: a current of 1e9 would give 1.024e11, which
            // std::int32_t cannot hold.
            const long double held = std::clamp(y, -2147483647.0L, 2147483647.0L);
            points[static_cast<std::size_t>(i - from)] = {p.x, static_cast<std::int32_t>(Round(held))};
        }
        const TraceStyle style = StyleOf(view.palette, e.trace);
        PlotPS.SetLineStyle(style.line);
        PlotPS.SetColor(RunShade(style.colour, age, older));
        PlotPS.Move(points[0]);
        PlotPS.PolyLine(points.data() + 1, points.size() - 1);
    }
    PlotPS.SetLineStyle(LineStyle::Solid);
}

// Must measure the same strings DrawIonicLegend writes, leading space included, because DrawLegend
// moves its start left by this width.
int PlotWindow::IonicLegendWidth(const PlotDrawing& d) const {
    int w = 0;
    for (const IonicLegendEntry& e : kIonicLegend)
        if (d.view.currents[e.trace]) w += d.PlotPS.TextWidth(std::string(" ") + e.text);
    return w;
}

// Continues from where DrawLegend's last name ended. Currents not chosen are left out rather than
// greyed.
void PlotWindow::DrawIonicLegend(PlotDrawing& d) {
    for (const IonicLegendEntry& e : kIonicLegend)
        if (d.view.currents[e.trace]) LegendText(d, StyleOf(d.view.palette, e.trace).colour, std::string(" ") + e.text);
}

std::string PlotWindow::SampleLine(const SampleRecord& r, const TraceStore* store) const {
    std::string line = SampleText(r, convention_);
    if (!view_.AnyCurrent()) return line;
    const MembraneConstants& c = ConstantsOf(store);
    for (const IonicLegendEntry& e : kIonicLegend)
        if (view_.currents[e.trace])
            line += std::string(" ") + e.text + ":" + FormatFixed(ShownCurrent(convention_, IonicCurrentOf(r, c, e.trace)), 6, 1);
    return line;
}

// ---------------------------------------------------------------- live preview

void PlotWindow::ShowLivePreview(const TraceStore& run, const RunRecords& protocol) {
    // Assigning into the existing store keeps its address, by which ConstantsOf recognises it.
    if (livePreview_) *livePreview_ = run;
    else livePreview_ = std::make_unique<TraceStore>(run);
    liveConstants_ = protocol.Parameters.constants;
}

void PlotWindow::SetLivePreviewBase(const TraceStore* base, const RunRecords& protocol) {
    // A null base drops the old copy; its constants stay behind but are not read while liveBase_
    // is empty.
    if (!base) {
        liveBase_.reset();
        return;
    }
    liveBase_ = std::make_unique<TraceStore>(*base);
    liveBaseConstants_ = protocol.Parameters.constants;
}

void PlotWindow::EndLivePreview() {
    livePreview_.reset();
    liveBase_.reset();
}

// Returns true even for a preview with no samples, so RedrawPlot does not draw the store's run in
// its place.
bool PlotWindow::DrawLivePreview(PlotDrawing& d) {
    if (!livePreview_) return false;
    // The run it started from at the dimmest shade of the kept runs, under it.
    if (liveBase_) {
        const int n = StoredSampleCount(*liveBase_);
        // Age 2 of 2 makes RunShade's factor 0.25 + 0.5 * 1 / 2 = 0.5, half brightness.
        if (n > 0) DrawStore(d, *liveBase_, 0, n - 1, 2, 2, -1, &liveBaseConstants_);
    }
    const int n = StoredSampleCount(*livePreview_);
    // Age 0 keeps full colour, and drawing last puts the preview on top.
    if (n > 0) DrawStore(d, *livePreview_, 0, n - 1, 0, 0, -1, &liveConstants_);
    return true;
}

}  // namespace hh::display
