// The classroom display: a frame with ticks, values and units on both axes
// whose labels never overlap, text and lines that grow with the window,
// colours that stand out on black, one hue per compared run with a legend of
// what differs, Ii scaled to stay on the plot; and the time span the plot is
// zoomed into, on either display.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "platform/platform.hpp"

namespace hh::display {

using platform::CLR_BLACK;
using platform::RgbColour;

namespace {

double Channel(std::uint32_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double Luminance(std::uint32_t rgb) {
    return 0.2126 * Channel(rgb >> 16 & 0xFF) + 0.7152 * Channel(rgb >> 8 & 0xFF) + 0.0722 * Channel(rgb & 0xFF);
}

constexpr std::uint32_t kAxesRgb = 0xFFFFFF;
constexpr std::uint32_t kHiddenRgb = 0x909090;  // a hidden trace's name: 6:1 on black

// Hues spread around the colour circle, the first four far apart: orange,
// sky blue, green, magenta, yellow, red, turquoise, violet.
constexpr std::uint32_t kRunHues[kClassroomRunHues] = {0xFFA000, 0x40C0FF, 0x50E050, 0xFF70FF,
                                                       0xFFFF40, 0xFF6060, 0x40FFD0, 0xB0A0FF};
// The colour-blind palette's hues first (Okabe–Ito), then others.
constexpr std::uint32_t kAccessibleRunHues[kClassroomRunHues] = {0xE69F00, 0x56B4E9, 0x009E73, 0xCC79A7,
                                                                 0xF0E442, 0xD55E00, 0xFFFFFF, 0xA0A0FF};

// A number of an axis: whole numbers bare, others with the decimals needed (up to 3).
std::string TickText(long double v) {
    if (std::fabs(v) < 1e-9L) return "0";
    for (int d = 0; d <= 3; ++d) {
        const long double p = std::pow(10.0L, d);
        if (std::fabs(std::round(v * p) - v * p) < 1e-6L) return FormatFixed(v, 1, d);
    }
    return FormatFixed(v, 1, 3);
}

int RoundToInt(long double x) {
    if (!std::isfinite(x)) return 0;
    return static_cast<int>(std::clamp<long double>(std::round(x), std::numeric_limits<int>::min() / 2,
                                                    std::numeric_limits<int>::max() / 2));
}

// The channels' walls hang this far below their membrane (LayoutChannels).
constexpr int kChannelWall = 30;

// Where the channels' membrane stands, under the gate of 1 (plot pixels).
int ChannelMembrane(int gateOne, int gap) { return gateOne - gap - 1; }

// The UTF-8 characters of a text.
int Characters(const std::string& s) {
    int n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

double ContrastRatio(std::uint32_t a, std::uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::uint32_t LiftedOnBlack(std::uint32_t rgb) {
    std::uint32_t out = rgb & 0xFFFFFF;
    for (int step = 1; ContrastRatio(out, 0) < 4.5 && step <= 16; ++step) {
        std::uint32_t mixed = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const std::uint32_t c = rgb >> shift & 0xFF;
            mixed |= (c + (255 - c) * static_cast<std::uint32_t>(step) / 16) << shift;
        }
        out = mixed;
    }
    return out;
}

std::uint32_t ClassroomTraceRgb(Palette p, Trace t) {
    // h is white in the standard palette, as the axes are: orange-white instead.
    if (p == Palette::Standard && t == TraceH) return 0xFFC080;
    return LiftedOnBlack(platform::ColourRgb(StyleOf(p, t).colour));
}

std::uint32_t ClassroomRunRgb(Palette p, int number) {
    const int i = number <= 0 ? 0 : (number - 1) % kClassroomRunHues;
    return LiftedOnBlack((p == Palette::Accessible ? kAccessibleRunHues : kRunHues)[i]);
}

double ClassroomTextScale(int clientWidth, int clientHeight) {
    // The default font on a window of 560 × 420 and smaller; larger windows,
    // larger text, in quarter steps.
    const double fit = std::min(clientWidth / 560.0, clientHeight / 420.0);
    return std::clamp(std::floor(fit * 4) / 4, 1.0, 4.0);
}

int ClassroomLineWidth(double textScale) { return std::max(1, static_cast<int>(std::lround(textScale))); }

std::string ClassroomStripText(const SampleRecord& r, const Convention& c, int width, int charWidth) {
    const std::string full = "t " + FormatFixed(r.t, 1, 1) + " ms   V " + FormatFixed(ShownPotential(c, r.V), 1, 1) +
                             " mV   gK " + FormatFixed(r.gKActual, 1, 1) + "  gNa " + FormatFixed(r.gNaActual, 1, 1) +
                             " mS/cm\u00b2   Ii " + FormatFixed(ShownCurrent(c, r.Ii), 1, 1) + " \u00b5A/cm\u00b2   n " +
                             FormatFixed(r.n, 1, 2) + "  m " + FormatFixed(r.m, 1, 2) + "  h " + FormatFixed(r.h, 1, 2);
    const std::string usual = SampleText(r, c) + " Ii:" + FormatFixed(ShownCurrent(c, r.Ii), 6, 1);
    const std::string packed = "t:" + FormatFixed(r.t, 1, 1) + " V:" + FormatFixed(ShownPotential(c, r.V), 1, 1) +
                               " gK:" + FormatFixed(r.gKActual, 1, 1) + " gNa:" + FormatFixed(r.gNaActual, 1, 1) +
                               " Ii:" + FormatFixed(ShownCurrent(c, r.Ii), 1, 1) + " n:" + FormatFixed(r.n, 1, 2) +
                               " m:" + FormatFixed(r.m, 1, 2) + " h:" + FormatFixed(r.h, 1, 2);
    // Digits run a little wider than the font's average character.
    const auto fits = [&](const std::string& s) { return Characters(s) * (charWidth + 1) <= width; };
    if (fits(full)) return full;
    if (fits(usual)) return usual;
    return packed;
}

long double AutoCurrentScale(long double maxAbsIi, long double chosen) {
    static constexpr long double kSteps[] = {0.2L, 0.1L, 0.05L, 0.02L, 0.01L, 0.005L, 0.002L, 0.001L,
                                             0.0005L, 0.0002L, 0.0001L, 0.00005L, 0.00002L, 0.00001L};
    long double pick = kSteps[std::size(kSteps) - 1];
    for (long double step : kSteps) {
        if (step > chosen + 1e-12L) continue;
        if (!(std::isfinite(maxAbsIi)) || maxAbsIi * step <= 130) {
            pick = step;
            break;
        }
    }
    return pick;
}

// ---------------------------------------------------------------- the classroom layout

bool PlotWindow::PlaceLabel(PlotDrawing& d, int x, int baseline, const std::string& text, int align) {
    if (text.empty()) return false;
    const int w = d.PlotPS.TextWidth(text);
    const int em = d.PlotPS.EmHeight();
    // The font's descent is about a fifth of its height.
    const int descent = std::max(1, em / 5);
    LabelBox b;
    b.x0 = align < 0 ? x : align == 0 ? x - w / 2 : x - w;
    b.x1 = b.x0 + w;
    b.y0 = baseline - descent;
    b.y1 = baseline - descent + em;
    b.text = text;
    for (const LabelBox& o : d.labels)
        if (b.Intersects(o)) return false;
    // Drawn in plot coordinates, the origin's translation in force.
    const platform::ViewMatrix m = d.PlotPS.DefaultViewMatrix();
    d.PlotPS.CharStringAt({b.x0 - m.m31, baseline - m.m32}, text);
    d.labels.push_back(std::move(b));
    return true;
}

// Centred vertically on a height of the plot (client pixels from the plot's origin in x).
bool PlotWindow::PlaceLabelAtHeight(PlotDrawing& d, int x, double units, const std::string& text, int align) {
    const int em = d.PlotPS.EmHeight();
    const int originY = clientHeight_ - d.Geometry.halfHeight;
    const int y = originY + UnitsToPixels(d, units);
    return PlaceLabel(d, d.originX + x, y - em / 2 + std::max(1, em / 5), text, align);
}

long double PlotWindow::MaxAbsCurrent(const TraceStore& traces) const {
    long double m = 0;
    const int n = StoredSampleCount(traces);
    for (int i = 1; i <= n; ++i) {
        const long double v = std::fabs(static_cast<long double>(traces.samples[static_cast<std::size_t>(i)].Ii));
        if (std::isfinite(v)) m = std::max(m, v);
    }
    return m;
}

void PlotWindow::LayoutClassroom(PlotDrawing& d, const TraceStore& traces, const PlotSettings& s) {
    d.labels.clear();
    d.textScale = ClassroomTextScale(clientWidth_, clientHeight_);
    d.lineWidth = ClassroomLineWidth(d.textScale);
    d.PlotPS.SetTextScale(d.textScale);
    const int em = d.PlotPS.EmHeight();
    const int tick = std::max(4, em / 3);
    const int gap = std::max(3, em / 3);

    // Room for the widest label of each column.
    const auto widest = [&d](std::initializer_list<const char*> texts) {
        int w = 0;
        for (const char* t : texts) w = std::max(w, d.PlotPS.TextWidth(t));
        return w;
    };
    const int leftColumn = widest({"-100.0", "n, m, h", "mV", "0.75"});
    const int conductanceColumn = widest({"mS/cm\u00b2", "100"});
    const int currentColumn = widest({"\u00b5A/cm\u00b2", "-10000", "-1000.0"});
    d.originX = gap + leftColumn + gap + tick;
    const int right = tick + gap + conductanceColumn + gap + currentColumn + gap;

    PlotGeometry& g = d.Geometry;
    const int bottom = std::max<int>(stripHeight_, kBottomMargin);
    g.plotWidth = std::max(1, clientWidth_ - d.originX - right);
    g.halfHeight = std::max(1, (clientHeight_ - bottom) / 2);
    if (s.portAnimation) {
        // The channels under the gates and the time scale under them, clear
        // of each other: the plot gives up the height they need below the
        // gate of 1 (at 240 of its 280 units from the top).
        const int need = 1 + gap + kChannelWall + gap + tick + em + 1;
        g.halfHeight = std::max(1, std::min(g.halfHeight, (clientHeight_ - bottom - need) * 140 / 240));
    }
    g.maxTime = Zoomed() ? zoomEnd_ : EffectiveMaxTime(s.maxTime);
    g.timeStart = Zoomed() ? zoomStart_ : 0;
    g.timeScale = static_cast<double>(g.plotWidth / (g.maxTime - g.timeStart));
    g.valueScale = g.halfHeight / 140.0;
    g.timeShift = traces.timeShift;
    g.timeFactor = TimeFactor(g, g.timeShift);
    g.voltageFactor = PlotFactor(g.valueScale, 512, 100, ToFixed(g.valueScale) / 512);
    g.conductanceFactor = g.voltageFactor;
    g.gateFactor = PlotFactor(-100 * g.valueScale, 1024, 1, ToFixed(-100 * g.valueScale) / 1024);

    // Ii scaled down, from the chosen scale, until every drawn run stays on the plot.
    long double maxIi = d.view.shown[TraceIi] ? MaxAbsCurrent(traces) : 0;
    if (d.view.shown[TraceIi] && keepRuns_)
        for (const KeptRun& r : kept_) maxIi = std::max(maxIi, MaxAbsCurrent(r.traces));
    d.currentScaleInForce = AutoCurrentScale(maxIi, CurrentScaleValue(d.view.currentScale));
    g.currentFactor = CurrentFactor(d);

    platform::ViewMatrix origin;  // unit scale, no rotation
    origin.m31 = static_cast<std::int16_t>(d.originX);
    origin.m32 = static_cast<std::int16_t>(clientHeight_ - g.halfHeight);
    d.PlotPS.SetDefaultViewMatrix(origin);
    DrawClassroomFrame(d, s);
    if (s.portAnimation) LayoutChannels(d, traces, s, ChannelMembrane(UnitsToPixels(d, -100), gap));
}

void PlotWindow::DrawClassroomFrame(PlotDrawing& d, const PlotSettings& s) {
    d.labels.clear();
    d.PlotPS.SetTextScale(d.textScale);
    ResetScale(d);
    const PlotGeometry& g = d.Geometry;
    const int em = d.PlotPS.EmHeight();
    const int tick = std::max(4, em / 3);
    const int gap = std::max(3, em / 3);
    const int w = g.plotWidth;
    const int top = UnitsToPixels(d, 100);
    // The time scale under the gates, or under the channels when they are drawn.
    const int bottomLine = s.portAnimation ? ChannelMembrane(UnitsToPixels(d, -100), gap) - kChannelWall - gap
                                           : UnitsToPixels(d, -104);
    d.PlotPS.SetLineWidth(std::max(1, d.lineWidth - 1));

    // The legend first: its lines never give way to a tick.
    DrawClassroomLegend(d, s);
    d.PlotPS.SetColor(RgbColour(kAxesRgb));

    // Axes: left and right from -100 to 100 units, the time axis at 0, the time scale below the gates.
    d.PlotPS.Move({0, top});
    d.PlotPS.Line({0, -top});
    d.PlotPS.Move({w, top});
    d.PlotPS.Line({w, -top});
    d.PlotPS.Move({0, 0});
    d.PlotPS.Line({w, 0});
    d.PlotPS.Move({0, bottomLine});
    d.PlotPS.Line({w, bottomLine});

    // Units first, so that no number pushes them out.
    d.PlotPS.SetColor(RgbColour(kAxesRgb));
    PlaceLabelAtHeight(d, -gap - tick, 120, "mV", 1);
    PlaceLabelAtHeight(d, -gap - tick, -120, "n, m, h", 1);
    PlaceLabelAtHeight(d, w + tick + gap, 120, "mS/cm\u00b2", -1);
    const int currentX = w + tick + gap + d.PlotPS.TextWidth("mS/cm\u00b2") + gap;
    d.PlotPS.SetColor(RgbColour(ClassroomTraceRgb(d.view.palette, TraceIi)));
    PlaceLabelAtHeight(d, currentX, 120, "\u00b5A/cm\u00b2", -1);
    d.PlotPS.SetColor(RgbColour(kAxesRgb));
    const int originY = clientHeight_ - g.halfHeight;
    const int timeBaseline = originY + bottomLine - tick - em + std::max(1, em / 5);
    PlaceLabel(d, d.originX + w + d.PlotPS.TextWidth("0000") / 2 + gap, timeBaseline, "t (ms)", -1);

    // Potentials (0 to -100 mV of displacement) and gates on the left.
    for (int v = 0; v >= -100; v -= 25) {
        const int y = UnitsToPixels(d, -v);
        d.PlotPS.Move({-tick, y});
        d.PlotPS.Line({0, y});
        PlaceLabelAtHeight(d, -gap - tick, -v, TickText(ShownPotential(d.convention, v)), 1);
    }
    for (int k = 1; k <= 4; ++k) {
        const int y = UnitsToPixels(d, -25.0 * k);
        d.PlotPS.Move({-tick, y});
        d.PlotPS.Line({0, y});
        PlaceLabelAtHeight(d, -gap - tick, -25.0 * k, TickText(0.25L * k), 1);
    }
    // Conductances (0 to 100 mS/cm²) and Ii on the right.
    for (int gv = 0; gv <= 100; gv += 25) {
        const int y = UnitsToPixels(d, gv);
        d.PlotPS.Move({w, y});
        d.PlotPS.Line({w + tick, y});
        PlaceLabelAtHeight(d, w + tick + gap, gv, TickText(gv), -1);
    }
    d.PlotPS.SetColor(RgbColour(ClassroomTraceRgb(d.view.palette, TraceIi)));
    for (int u = -100; u <= 100; u += 50)
        PlaceLabelAtHeight(d, currentX, u, TickText(u / d.currentScaleInForce), -1);
    d.PlotPS.SetColor(RgbColour(kAxesRgb));

    // Time: ticks on the time axis and on the scale under the gates, values under it.
    const int maxTicks = std::max(2, w / std::max(1, d.PlotPS.TextWidth("0000.0") + 2 * gap));
    for (const ChartTick& t : LinearTicks(static_cast<double>(g.timeStart), static_cast<double>(g.maxTime), maxTicks)) {
        const int x = RoundToInt((t.value - g.timeStart) * g.timeScale);
        d.PlotPS.Move({x, -tick / 2});
        d.PlotPS.Line({x, tick / 2});
        d.PlotPS.Move({x, bottomLine});
        d.PlotPS.Line({x, bottomLine - tick});
        PlaceLabel(d, d.originX + x, timeBaseline, t.text, 0);
    }

    // One letter per stimulus at the height of 100 units.
    d.PlotPS.SetColor(RgbColour(LiftedOnBlack(0xFF0000)));
    for (const VoltageStep& step : s.Stimuli.VoltageSteps())
        PlaceLabelAtHeight(d, RoundToInt((step.at - g.timeStart) * g.timeScale), 100, "v", 0);
    d.PlotPS.SetColor(RgbColour(LiftedOnBlack(0xFF00FF)));
    for (const StimulusPulse& pulse : s.Stimuli.CurrentPulses())
        PlaceLabelAtHeight(d, RoundToInt((pulse.from - g.timeStart) * g.timeScale), 100, "i", 0);
    d.PlotPS.SetLineWidth(1);
}

// The traces' names in their colours (white when runs are compared), then
// one line per drawn run in its hue with what differs.
void PlotWindow::DrawClassroomLegend(PlotDrawing& d, const PlotSettings& s) {
    const int em = d.PlotPS.EmHeight();
    const int x0 = d.originX + std::max(3, em / 3);
    const int xEnd = d.originX + d.Geometry.plotWidth;
    int baseline = clientHeight_ - em + std::max(1, em / 5);
    int x = x0;
    const auto piece = [&](const std::string& text, std::uint32_t rgb) {
        d.PlotPS.SetColor(RgbColour(rgb));
        if (PlaceLabel(d, x, baseline, text)) x += d.PlotPS.TextWidth(text);
    };
    piece("Traces:", kAxesRgb);
    for (const LegendEntry& e : kLegend) {
        const std::uint32_t rgb = !d.view.shown[e.trace] ? kHiddenRgb
                                  : d.compare            ? kAxesRgb
                                                        : ClassroomTraceRgb(d.view.palette, e.trace);
        std::string name = e.text;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        piece(" " + name, rgb);
    }
    if (d.currentScaleInForce != 0.2L) piece("  (Ii \u00d7" + TickText(d.currentScaleInForce / 0.2L) + ")", ClassroomTraceRgb(d.view.palette, TraceIi));
    if (s.trueCurrent) {
        baseline -= em;
        x = x0;
        piece("true current stimulus", LiftedOnBlack(0xFF00FF));
    }
    if (!d.compare) return;
    // What differs, in the dialogs' words, as the shell describes the kept runs.
    const std::vector<std::string> said = describeRuns_ ? describeRuns_(*this) : std::vector<std::string>{};
    const auto older = static_cast<int>(OlderRunCount());
    const auto line = [&](int number, const std::string& what) {
        baseline -= em;
        x = x0;
        std::string text = "Run " + std::to_string(number) + (what.empty() ? "" : ": " + what);
        // Cut to the plot's width, with an ellipsis.
        if (x0 + d.PlotPS.TextWidth(text) > xEnd) {
            std::string cut = text;
            while (Characters(cut) > 6 && x0 + d.PlotPS.TextWidth(cut + "\u2026") > xEnd) {
                std::size_t end = cut.size() - 1;
                while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;
                cut.erase(end);
            }
            text = cut + "\u2026";
        }
        piece(text, ClassroomRunRgb(d.view.palette, number));
    };
    for (int i = 0; i < older; ++i) {
        const auto k = static_cast<std::size_t>(i);
        line(kept_[k].number, k < said.size() ? said[k] : "");
    }
    const int live = LiveRunNumber();
    if (live != 0) {
        const std::size_t k = kept_.size() - 1;
        line(live, LiveRunIsKept() && k < said.size() ? said[k] : "this run");
    }
}

// ---------------------------------------------------------------- the time span

bool PlotWindow::ZoomTo(long double t0, long double t1) {
    if (!std::isfinite(t0) || !std::isfinite(t1)) return false;
    if (t0 > t1) std::swap(t0, t1);
    t0 = std::max<long double>(t0, 0);
    if (t1 - t0 < 0.001L) return false;
    HideCursorLine();
    zoomStart_ = t0;
    zoomEnd_ = t1;
    return true;
}

void PlotWindow::Unzoom() {
    HideCursorLine();
    // The drawing keeps the span its last layout drew; the next layout draws the whole axis.
    if (Zoomed()) zoomStart_ = zoomEnd_ = 0;
}

void PlotWindow::ClipToPlot(PlotDrawing& d, const PlotSettings& s) {
    ResetScale(d);
    const int top = clientHeight_;
    d.PlotPS.FillRect(0, 0, d.originX, top, CLR_BLACK);
    d.PlotPS.FillRect(d.originX + d.Geometry.plotWidth + 1, 0, clientWidth_, top, CLR_BLACK);
    Axes(d, s);
}

}  // namespace hh::display
