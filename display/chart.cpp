// The experiments' charts, drawn with the surface's own primitives: axes
// with ticks at round values, a log axis for durations, points joined by
// lines, the summary figures as labelled dashed lines.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/format.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"

namespace hh::display {

using experiments::Cell;
using experiments::ExperimentKind;
using experiments::Figure;
using experiments::Table;
using platform::CLR_BLACK;
using platform::CLR_BLUE;
using platform::CLR_PINK;
using platform::CLR_RED;
using platform::CLR_WHITE;

namespace {

// The smallest step of 1, 2 or 5 times a power of ten that is at least `least`.
double NiceStepAtLeast(double least) {
    const double power = std::pow(10.0, std::floor(std::log10(least)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= least * (1 - 1e-12)) return m * power;
    }
    return 10 * power;
}

// The step for [lo, hi] with at most maxTicks multiples of it inside.
double LinearStep(double lo, double hi, int maxTicks) {
    const int intervals = std::max(1, maxTicks - 1);
    double step = NiceStepAtLeast((hi - lo) / intervals);
    // Rounding lo and hi to the step can add one tick at each end.
    while (std::floor(hi / step + 1e-9) - std::ceil(lo / step - 1e-9) + 1 > maxTicks && maxTicks >= 2)
        step = NiceStepAtLeast(step * 1.5);
    return step;
}

// The nearest 1, 2 or 5 times a power of ten at or below v (v > 0), and at or above it.
double LogRoundDown(double v) {
    const double power = std::pow(10.0, std::floor(std::log10(v) + 1e-9));
    for (double m : {5.0, 2.0, 1.0})
        if (m * power <= v * (1 + 1e-9)) return m * power;
    return power;
}

double LogRoundUp(double v) {
    const double power = std::pow(10.0, std::floor(std::log10(v) - 1e-9));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= v * (1 - 1e-9)) return m * power;
    return 10 * power;
}

std::string TickText(double v, double step) {
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    if (std::fabs(v) < step * 1e-6) v = 0;  // no "-0"
    return FormatFixed(v, 0, decimals);
}

std::string FigureText(double v, int digits = 4) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    return text;
}

void FitRange(double& lo, double& hi, bool log) {
    if (lo > hi) {  // no values
        lo = log ? 1 : 0;
        hi = log ? 10 : 1;
    }
    if (lo == hi) {
        if (log) {
            lo /= 2;
            hi *= 2;
        } else {
            const double pad = lo == 0 ? 1 : std::fabs(lo) / 10;
            lo -= pad;
            hi += pad;
        }
    }
}

void DashedLine(PresentationSpace& ps, Point a, Point b) {
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const int dashes = std::max(1, static_cast<int>(length / 6));
    for (int i = 0; i < dashes; i += 2) {
        const double f0 = static_cast<double>(i) / dashes, f1 = std::min(1.0, (i + 1.0) / dashes);
        ps.Move({static_cast<std::int32_t>(std::lround(a.x + f0 * (b.x - a.x))),
                 static_cast<std::int32_t>(std::lround(a.y + f0 * (b.y - a.y)))});
        ps.Line({static_cast<std::int32_t>(std::lround(a.x + f1 * (b.x - a.x))),
                 static_cast<std::int32_t>(std::lround(a.y + f1 * (b.y - a.y)))});
    }
}

}  // namespace

std::vector<ChartTick> LinearTicks(double lo, double hi, int maxTicks) {
    std::vector<ChartTick> ticks;
    if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
    const double step = LinearStep(lo, hi, std::max(2, maxTicks));
    for (double k = std::ceil(lo / step - 1e-9); k <= std::floor(hi / step + 1e-9); ++k)
        ticks.push_back({k * step, TickText(k * step, step)});
    return ticks;
}

std::vector<ChartTick> LogTicks(double lo, double hi, int maxTicks) {
    std::vector<ChartTick> ticks;
    if (!(lo > 0 && lo < hi) || !std::isfinite(hi)) return ticks;
    const int first = static_cast<int>(std::floor(std::log10(lo) + 1e-9));
    const int last = static_cast<int>(std::ceil(std::log10(hi) - 1e-9));
    // 1, 2 and 5 in each decade when there is room for them all, else the
    // powers of ten, every second or third of them when there are many.
    auto make = [&](bool fine, int every) {
        ticks.clear();
        for (int e = first; e <= last; ++e) {
            for (double m : {1.0, 2.0, 5.0}) {
                if (m != 1 && !fine) continue;
                if (m == 1 && (e - first) % every != 0) continue;
                const double v = m * std::pow(10.0, e);
                if (v < lo * (1 - 1e-9) || v > hi * (1 + 1e-9)) continue;
                ticks.push_back({v, TickText(v, std::pow(10.0, e))});
            }
        }
    };
    make(true, 1);
    for (int every = 1; static_cast<int>(ticks.size()) > std::max(2, maxTicks) && every <= last - first + 1; ++every)
        make(false, every);
    return ticks;
}

void FitAxis(ChartAxis& axis, const std::vector<double>& values, int maxTicks) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : values) {
        if (!std::isfinite(v) || (axis.log && v <= 0)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    FitRange(lo, hi, axis.log);
    if (axis.log) {
        axis.lo = LogRoundDown(lo);
        axis.hi = LogRoundUp(hi);
        if (axis.hi <= axis.lo) axis.hi = LogRoundUp(axis.lo * 1.5);
        return;
    }
    const double step = LinearStep(lo, hi, std::max(2, maxTicks));
    axis.lo = std::floor(lo / step + 1e-9) * step;
    axis.hi = std::ceil(hi / step - 1e-9) * step;
    if (axis.hi <= axis.lo) axis.hi = axis.lo + step;
}

std::vector<ChartTick> AxisTicks(const ChartAxis& axis, int maxTicks) {
    return axis.log ? LogTicks(axis.lo, axis.hi, maxTicks) : LinearTicks(axis.lo, axis.hi, maxTicks);
}

double AxisFraction(const ChartAxis& axis, double v) {
    double f = axis.log ? (std::log10(v) - std::log10(axis.lo)) / (std::log10(axis.hi) - std::log10(axis.lo))
                        : (v - axis.lo) / (axis.hi - axis.lo);
    return axis.reversed ? 1 - f : f;
}

ChartArea LayoutChart(const PresentationSpace& ps, const Chart& chart) {
    return LayoutChart(ps, chart, {0, 0, ps.Width(), ps.Height()});
}

ChartArea LayoutChart(const PresentationSpace& ps, const Chart& chart, const ChartPanel& panel) {
    const int em = ps.EmHeight();
    const int w = panel.width, h = panel.height;
    ChartArea a{};
    // Room at the left for the widest tick text a y axis of this kind has.
    a.left = panel.x + ps.TextWidth("-0000.00") + em;
    a.right = panel.x + w - 2 * em;
    a.bottom = panel.y + 3 * em;  // tick texts, then the x label
    a.top = panel.y + h - (chart.title.empty() ? 2 : 3) * em;  // title, the y label
    if (a.right <= a.left) a.right = a.left + 1;
    if (a.top <= a.bottom) a.top = a.bottom + 1;
    a.xTicks = std::max(2, (a.right - a.left) / (ps.TextWidth("-000.0") + em / 2));
    a.yTicks = std::max(2, (a.top - a.bottom) / (2 * em));
    return a;
}

Point ChartPixel(const ChartArea& area, const Chart& chart, double x, double y) {
    const double fx = AxisFraction(chart.x, x), fy = AxisFraction(chart.y, y);
    return {static_cast<std::int32_t>(std::lround(area.left + fx * (area.right - area.left))),
            static_cast<std::int32_t>(std::lround(area.bottom + fy * (area.top - area.bottom)))};
}

Chart DrawChart(PresentationSpace& ps, Chart chart) { return DrawChart(ps, std::move(chart), {0, 0, ps.Width(), ps.Height()}); }

Chart DrawChart(PresentationSpace& ps, Chart chart, const ChartPanel& panel) {
    const ChartArea a = LayoutChart(ps, chart, panel);
    std::vector<double> xs, ys;
    for (const ChartSeries& s : chart.series) {
        // Rows without a value still span the x axis (no threshold at that interval).
        for (const auto& [x, y] : s.points) {
            xs.push_back(x);
            ys.push_back(y);
        }
    }
    for (const ChartMark& m : chart.marks) (m.vertical ? xs : ys).push_back(m.value);
    FitAxis(chart.x, xs, a.xTicks);
    FitAxis(chart.y, ys, a.yTicks);

    const int x0 = panel.x, y0 = panel.y, w = panel.width, h = panel.height, em = ps.EmHeight();
    ps.SetDefaultViewMatrix(platform::ViewMatrix{});
    ps.SetMix(platform::Mix::Overpaint);
    ps.FillRect(x0, y0, x0 + w, y0 + h, CLR_WHITE);

    // Ticks and their texts.
    for (const ChartTick& t : AxisTicks(chart.x, a.xTicks)) {
        const int x = ChartPixel(a, chart, t.value, chart.y.lo).x;
        ps.SetColor(CLR_BLACK);
        ps.Move({x, a.bottom});
        ps.Line({x, a.bottom - em / 3});
        ps.CharStringAt({x - ps.TextWidth(t.text) / 2, a.bottom - em / 3 - em}, t.text);
    }
    for (const ChartTick& t : AxisTicks(chart.y, a.yTicks)) {
        const int y = ChartPixel(a, chart, chart.x.lo, t.value).y;
        ps.SetColor(CLR_BLACK);
        ps.Move({a.left, y});
        ps.Line({a.left - em / 3, y});
        ps.CharStringAt({a.left - em / 3 - em / 4 - ps.TextWidth(t.text), y - em / 3}, t.text);
    }
    // The frame of the plot area.
    ps.SetColor(CLR_BLACK);
    ps.Move({a.left, a.bottom});
    const Point frame[] = {{a.right, a.bottom}, {a.right, a.top}, {a.left, a.top}, {a.left, a.bottom}};
    ps.PolyLine(frame, 4);
    // Axis labels: x centred under the tick texts, y above the axis.
    ps.CharStringAt({(a.left + a.right - ps.TextWidth(chart.x.label)) / 2, y0 + em / 3}, chart.x.label);
    const int yLabelX = std::max(x0 + 2, a.left - ps.TextWidth("-0000"));
    ps.CharStringAt({yLabelX, a.top + em / 2}, chart.y.label);
    if (!chart.title.empty())
        ps.CharStringAt({x0 + (w - ps.TextWidth(chart.title)) / 2, y0 + h - em - em / 4}, chart.title);

    // The summary figures, labelled inside the plot area.
    // The legend's layout: one line above the plot area when it fits there.
    int legendWidth = 0;
    for (const ChartSeries& s : chart.series) legendWidth += em / 2 + em / 3 + ps.TextWidth(s.name) + em;
    const int yLabelEnd = yLabelX + ps.TextWidth(chart.y.label) + em;
    const bool oneLine = a.right - legendWidth + em >= yLabelEnd;
    // Vertical marks' texts stack downwards from the top, under a legend inside the area.
    int labelled = chart.series.size() >= 2 && !oneLine ? static_cast<int>(chart.series.size()) : 0;
    for (const ChartMark& m : chart.marks) {
        if (!std::isfinite(m.value) || ((m.vertical ? chart.x.log : chart.y.log) && m.value <= 0)) continue;
        ps.SetColor(m.colour);
        if (m.vertical) {
            const int x = ChartPixel(a, chart, m.value, chart.y.lo).x;
            DashedLine(ps, {x, a.bottom}, {x, a.top});
            const int tw = ps.TextWidth(m.text);
            const int tx = x + 3 + tw < a.right ? x + 3 : x - 3 - tw;
            if (!m.text.empty()) ps.CharStringAt({tx, a.top - em - labelled++ * em}, m.text);
        } else {
            const int y = ChartPixel(a, chart, chart.x.lo, m.value).y;
            DashedLine(ps, {a.left, y}, {a.right, y});
            ps.CharStringAt({a.right - 3 - ps.TextWidth(m.text), y + 3}, m.text);
        }
    }

    // The series: lines between neighbouring points with values, squares at them.
    for (const ChartSeries& s : chart.series) {
        ps.SetColor(s.colour);
        bool drawing = false;
        for (const auto& [x, y] : s.points) {
            if (!std::isfinite(y) || !std::isfinite(x) || (chart.x.log && x <= 0) || (chart.y.log && y <= 0)) {
                drawing = false;
                continue;
            }
            const Point p = ChartPixel(a, chart, x, y);
            if (drawing) {
                ps.Line(p);
            } else {
                ps.Move(p);
                drawing = true;
            }
            if (s.markers) {
                ps.FillRect(p.x - 2, p.y - 2, p.x + 3, p.y + 3, s.colour);
                ps.Move(p);
            }
        }
    }
    // A legend when it has to tell series apart: on the line of the y label,
    // right-aligned, or where that line is too short, one series a line at
    // the top right inside the plot area.
    if (chart.series.size() >= 2) {
        const int box = em / 2, gap = em / 3;
        int x = a.right, y = oneLine ? a.top + em / 2 : a.top - em - em / 4;
        for (std::size_t i = chart.series.size(); i-- > 0;) {
            const ChartSeries& s = chart.series[oneLine ? i : chart.series.size() - 1 - i];
            if (!oneLine) x = a.right - gap;
            x -= ps.TextWidth(s.name);
            ps.SetColor(s.colour);
            ps.CharStringAt({x, y}, s.name);
            x -= gap + box;
            ps.FillRect(x, y, x + box, y + box, s.colour);
            x -= em;
            if (!oneLine) y -= em + em / 4;
        }
    }
    return chart;
}

// ---------------------------------------------------------------- the experiments' charts

namespace {

double Value(const Cell& c) { return c ? static_cast<double>(*c) : std::numeric_limits<double>::quiet_NaN(); }

std::vector<std::pair<double, double>> Points(const Table& t, std::size_t x, std::size_t y) {
    std::vector<std::pair<double, double>> points;
    for (const auto& row : t.rows) {
        if (row.size() <= std::max(x, y) || !row[x]) continue;
        points.emplace_back(Value(row[x]), Value(row[y]));
    }
    return points;
}

// Sorted by x, so that lines join neighbours whatever order the rows came in.
std::vector<std::pair<double, double>> Sorted(std::vector<std::pair<double, double>> points) {
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return points;
}

// The f-i curve: no line between a current that does not fire repetitively
// (0 Hz) and one that does, as if the frequency rose through the values
// between; the onset is a jump.
std::vector<std::pair<double, double>> BrokenAtOnset(const std::vector<std::pair<double, double>>& points) {
    std::vector<std::pair<double, double>> out;
    for (const auto& p : points) {
        if (!out.empty() && std::isfinite(out.back().second) && std::isfinite(p.second) &&
            (out.back().second == 0) != (p.second == 0))
            out.emplace_back((out.back().first + p.first) / 2, std::numeric_limits<double>::quiet_NaN());
        out.push_back(p);
    }
    return out;
}

// The figure of that name when it has a value (an experiment names each figure once).
const Figure* FigureWithValue(const std::vector<Figure>& figures, std::string_view name) {
    for (const Figure& f : figures)
        if (f.name == name && f.value) return &f;
    return nullptr;
}

void AddMark(Chart& c, const std::vector<Figure>& figures, std::string_view name, bool vertical, int colour) {
    const Figure* f = FigureWithValue(figures, name);
    if (!f) return;
    const double v = Value(f->value);
    c.marks.push_back({vertical, v, f->name + " " + FigureText(v) + (f->unit.empty() ? "" : " " + f->unit), colour});
}

}  // namespace

Chart ExperimentChart(const experiments::ExperimentOptions& o, const Table& engineTable,
                      const std::vector<Figure>& engineFigures, const ThresholdTraces* engineTraces,
                      const Convention& convention, bool trueCurrent) {
    // Every number in the convention: the table, the figures, the criterion
    // and the traces; depolarisation grows to the right and upwards in
    // either, so only the 1952 axes of potentials and currents are reversed.
    const bool modern = convention.IsModern();
    experiments::ExperimentResult engine;
    engine.kind = o.kind;
    engine.table = engineTable;
    engine.figures = engineFigures;
    const experiments::ExperimentResult shown = experiments::ShownResult(engine, convention);
    const Table& table = shown.table;
    const std::vector<Figure>& figures = shown.figures;
    const double criterion = static_cast<double>(ShownTypedPotential(convention, o.criterion));
    ThresholdTraces shownTraces;
    const ThresholdTraces* traces = engineTraces;
    if (engineTraces != nullptr && modern) {
        shownTraces = *engineTraces;
        for (auto* trace : {&shownTraces.atThreshold, &shownTraces.below})
            for (auto& [t, v] : *trace) v = static_cast<double>(ShownPotential(convention, v));
        shownTraces.belowStrength = o.stimulus == experiments::ThresholdStimulus::InitialVoltage
                                        ? ShownTypedPotential(convention, engineTraces->belowStrength)
                                        : ShownCurrent(convention, engineTraces->belowStrength);
        traces = &shownTraces;
    }
    // The kinds whose numbers depend on how a current pulse enters.
    const bool pulses = o.kind != ExperimentKind::ClampFamily &&
                        !(o.kind == ExperimentKind::Threshold &&
                          o.stimulus == experiments::ThresholdStimulus::InitialVoltage);
    const std::string trueCurrentNote = trueCurrent && pulses ? " (true current)" : "";
    Chart c;
    const std::string current = experiments::kCurrentDensityUnit;
    // An axis of a pulse's strength: a current density with true current,
    // else the scaled stimulus (the strength typed, divided by the total
    // conductance as it enters), as the table's and the CSV's headers name
    // it. The figures (and the marks and legends that give them) keep their unit.
    const std::string stimulus = trueCurrent ? current : experiments::kScaledStimulusUnit;
    switch (o.kind) {
        case ExperimentKind::Threshold: {
            const bool voltage = o.stimulus == experiments::ThresholdStimulus::InitialVoltage;
            c.title = voltage ? "threshold initial voltage" : "threshold of a current pulse";
            c.x.label = "t (ms)";
            c.y.label = modern ? "E (mV)" : "V (mV)";
            c.y.reversed = !modern;
            const Figure* t = FigureWithValue(figures, "threshold");
            const std::string unit = voltage ? "mV" : current;
            if (traces != nullptr) {
                c.series.push_back({"at the threshold" + (t ? " " + FigureText(Value(t->value), 5) + " " + unit : std::string()),
                                    CLR_RED, traces->atThreshold, false});
                c.series.push_back({"at " + FigureText(static_cast<double>(traces->belowStrength), 5) + " " + unit, CLR_BLUE,
                                    traces->below, false});
            }
            c.marks.push_back({false, criterion, "criterion " + FigureText(criterion) + " mV", CLR_BLACK});
            if (!voltage) {
                c.marks.push_back({true, static_cast<double>(o.pulseStart), "pulse", CLR_PINK});
                c.marks.push_back({true, static_cast<double>(o.pulseStart + o.duration), "", CLR_PINK});
            }
            break;
        }
        case ExperimentKind::StrengthDuration:
            c.title = "strength-duration curve";
            c.x.label = "pulse duration (ms)";
            c.x.log = true;
            c.y.label = "threshold (" + stimulus + ")";
            c.y.reversed = !modern;
            c.series.push_back({"threshold", CLR_BLUE, Sorted(Points(table, 0, 1))});
            AddMark(c, figures, "rheobase", false, CLR_RED);
            AddMark(c, figures, "chronaxie", true, CLR_PINK);
            break;
        case ExperimentKind::Refractory:
            c.title = "refractory periods";
            c.x.label = "interval, start to start (ms)";
            // A log scale: the ratios near the absolute period are tens, the
            // supernormal ones just under 1.
            c.y.label = "test threshold / single-pulse threshold";
            c.y.log = true;
            c.series.push_back({"threshold ratio", CLR_BLUE, Sorted(Points(table, 0, 2))});
            c.marks.push_back({false, 1.0, "", CLR_BLACK});
            AddMark(c, figures, "absolute refractory period", true, CLR_RED);
            AddMark(c, figures, "relative refractory period", true, CLR_PINK);
            break;
        case ExperimentKind::ClampFamily:
            c.title = "voltage clamp: current against potential";
            c.x.label = "clamp potential (mV)";
            c.x.reversed = !modern;
            c.y.label = "Ii (" + current + ")";
            c.series.push_back({"early (at the largest gNa)", CLR_RED, Sorted(Points(table, 0, 4))});
            c.series.push_back({"steady (at the end)", CLR_BLUE, Sorted(Points(table, 0, 3))});
            c.marks.push_back({false, 0.0, "", CLR_BLACK});
            AddMark(c, figures, "early current reversal", true, CLR_PINK);
            break;
        case ExperimentKind::FiringRate:
            c.title = "firing frequency against current";
            c.x.label = "current (" + stimulus + ")";
            c.x.reversed = !modern;
            c.y.label = "frequency (Hz)";
            c.series.push_back({"frequency", CLR_BLUE, BrokenAtOnset(Sorted(Points(table, 0, 2)))});
            AddMark(c, figures, "repetitive firing from", true, CLR_RED);
            break;
        case ExperimentKind::Inactivation:
            c.title = "steady-state inactivation";
            c.x.label = "prepulse potential (mV)";
            c.x.reversed = true;
            c.y.label = "INa peak / largest";
            c.series.push_back({"inactivation", CLR_BLUE, Sorted(Points(table, 0, 3))});
            if (const Figure *h = FigureWithValue(figures, "V½"), *k = FigureWithValue(figures, "slope"); h && k) {
                // The fitted curve over the prepulses' span.
                std::vector<std::pair<double, double>> curve;
                const auto points = Sorted(Points(table, 0, 3));
                if (points.size() >= 2) {
                    const double from = points.front().first, to = points.back().first;
                    for (int i = 0; i <= 100; ++i) {
                        const double v = from + (to - from) * i / 100;
                        curve.emplace_back(v, 1 / (1 + std::exp((Value(h->value) - v) / Value(k->value))));
                    }
                }
                c.series.push_back({"Boltzmann fit", CLR_RED, curve, false});
            }
            AddMark(c, figures, "V½", true, CLR_RED);
            break;
        case ExperimentKind::Recovery:
            c.title = "recovery from inactivation";
            c.x.label = "interval (ms)";
            c.y.label = "INa peak 2 / INa peak 1";
            c.series.push_back({"recovery", CLR_BLUE, Sorted(Points(table, 0, 3))});
            c.marks.push_back({false, 1.0, "", CLR_BLACK});
            AddMark(c, figures, "time constant", true, CLR_RED);
            break;
        case ExperimentKind::Tail:
            c.title = "tail currents: instantaneous current against potential";
            c.x.label = "return potential (mV)";
            c.x.reversed = true;
            c.y.label = "Ii (" + current + ")";
            c.series.push_back({"instantaneous", CLR_RED, Sorted(Points(table, 0, 1))});
            c.series.push_back({"at the end", CLR_BLUE, Sorted(Points(table, 0, 2))});
            c.marks.push_back({false, 0.0, "", CLR_BLACK});
            AddMark(c, figures, "tail current reversal", true, CLR_PINK);
            break;
        case ExperimentKind::Sweep: {
            const auto& x = table.columns.size() > 0 ? table.columns[0] : experiments::Column{};
            const auto& y = table.columns.size() > 1 ? table.columns[1] : experiments::Column{};
            auto label = [&](const experiments::Column& col) {
                const std::string unit = col.stimulus && col.unit == current ? stimulus : col.unit;
                return unit.empty() ? col.name : col.name + " (" + unit + ")";
            };
            c.title = "sweep of " + x.name + ": " + y.name;
            c.x.label = label(x);
            c.y.label = label(y);
            // Potentials and currents run from positive to negative, as on the other charts.
            c.x.reversed = x.unit == "mV";
            c.y.reversed = (y.unit == "mV" && !y.potentialDifference) || y.unit == current;
            c.series.push_back({y.name, CLR_BLUE, Sorted(Points(table, 0, 1))});
            break;
        }
    }
    c.title += trueCurrentNote;
    return c;
}

}  // namespace hh::display
