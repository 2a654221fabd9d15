// Protocols and the records they are committed to; experiment options and
// their defaults; the tables as CSV text.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "engine/errors.hpp"
#include "engine/format.hpp"
#include "engine/limits.hpp"
#include "experiments/experiments.hpp"

namespace hh::experiments {

namespace {
constexpr std::pair<ExperimentKind, std::string_view> kKindNames[] = {
    {ExperimentKind::Threshold, "threshold"},
    {ExperimentKind::StrengthDuration, "strength-duration"},
    {ExperimentKind::Refractory, "refractory"},
    {ExperimentKind::ClampFamily, "clamp-family"},
    {ExperimentKind::FiringRate, "f-i"},
};
}  // namespace

std::string_view KindName(ExperimentKind kind) {
    for (const auto& [k, name] : kKindNames)
        if (k == kind) return name;
    return "";
}

std::optional<ExperimentKind> KindFromName(std::string_view name) {
    for (const auto& [k, n] : kKindNames)
        if (n == name) return k;
    return std::nullopt;
}

// lo·(hi/lo)^(i/19) for i = 0..19, lo 0.05 and hi 20, as the x87 long
// double computes it (powl), written out so that every long double format
// holds the same values: the x87 64-bit significands fit a wider format
// exactly, and no C library's power comes in. The first is the x87 0.05,
// the last exactly 20.
std::vector<long double> DefaultDurations() {
    return {0xc.ccccccccccccccdp-8L,
            0x8.c5cbfd4789aadc3p-7L,
            0xc.065f08b12ec7fd4p-7L,
            0x8.3dcd170cd51ea52p-6L,
            0xb.4bf55c25f2decbdp-6L,
            0xf.7c14dc0b63924d3p-6L,
            0xa.9cd580d3a6644e5p-5L,
            0xe.8c08af808946307p-5L,
            0x9.f850781054492c9p-4L,
            0xd.aa85c9cc1e80745p-4L,
            0x9.5dc1dc0206393b2p-3L,
            0xc.d6aad2c6a9902c2p-3L,
            0x8.cc8f3b58138917bp-2L,
            0xc.0fa417a0c2930bap-2L,
            0x8.44277ef71665b44p-1L,
            0xb.54aab758640eb67p-1L,
            0xf.8804b1faa0f693fp-1L,
            0xa.a503dbfd9ae54d3p+0L,
            0xe.973f791d3de665ap+0L,
            20};
}

std::vector<long double> DefaultIntervals() {
    return {1.5L, 2, 2.5L, 3, 3.5L, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20, 25, 30};
}

std::vector<long double> DefaultPotentials() {
    std::vector<long double> v;
    for (int p = 20; p >= -130; p -= 10) v.push_back(p);
    return v;
}

std::vector<long double> DefaultCurrents() {
    std::vector<long double> v;
    for (int i = 0; i >= -40; i -= 2) v.push_back(i);
    return v;
}

std::size_t RowCount(const ExperimentOptions& o) {
    switch (o.kind) {
        case ExperimentKind::StrengthDuration: return o.durations.size();
        case ExperimentKind::Refractory: return o.intervals.size();
        case ExperimentKind::ClampFamily: return o.potentials.size();
        case ExperimentKind::FiringRate: return o.currents.size();
        default: return 1;
    }
}

ExperimentOptions DefaultOptions(ExperimentKind kind) {
    ExperimentOptions o;
    o.kind = kind;
    o.durations = DefaultDurations();
    o.intervals = DefaultIntervals();
    o.potentials = DefaultPotentials();
    o.currents = DefaultCurrents();
    return o;
}

long double LimitOf(const ExperimentOptions& o) {
    if (o.limit) return *o.limit;
    return o.kind == ExperimentKind::Threshold && o.stimulus == ThresholdStimulus::InitialVoltage ? 200 : 1000;
}

void CheckOptions(const ExperimentOptions& o) {
    auto need = [](bool ok, const std::string& what) {
        if (!ok) throw Error(what);
    };
    auto list = [&](const std::vector<long double>& values, const char* name) {
        need(!values.empty(), std::string(name) + ": the list is empty");
        need(values.size() <= 1000, std::string(name) + ": more than 1000 values");
    };
    const bool search = o.kind == ExperimentKind::Threshold || o.kind == ExperimentKind::StrengthDuration ||
                        o.kind == ExperimentKind::Refractory;
    const bool pulses = search && !(o.kind == ExperimentKind::Threshold && o.stimulus == ThresholdStimulus::InitialVoltage);
    if (search || o.kind == ExperimentKind::FiringRate || o.kind == ExperimentKind::Refractory) {
        need(o.precision >= kMinPrecision && o.precision < 1,
             "precision: " + FormatRoundTrip(o.precision) +
                 " is outside [2^-63, 1) (2^-63, about 1.0842e-19, is the finest relative width the numbers resolve)");
    }
    if (search) {
        need(LimitOf(o) > 0, "limit: " + FormatRoundTrip(LimitOf(o)) + " must be above 0 (a magnitude)");
    }
    if (pulses) need(o.pulseStart >= 0, "pulse start: " + FormatRoundTrip(o.pulseStart) + " is below 0 ms");
    if ((o.kind == ExperimentKind::Threshold && pulses) || o.kind == ExperimentKind::Refractory)
        need(o.duration > 0, "duration: " + FormatRoundTrip(o.duration) + " must be above 0 ms");
    if (o.kind == ExperimentKind::StrengthDuration) {
        list(o.durations, "durations");
        for (long double d : o.durations) need(d > 0, "durations: " + FormatRoundTrip(d) + " must be above 0 ms");
    }
    if (o.kind == ExperimentKind::Refractory) {
        list(o.intervals, "intervals");
        for (long double i : o.intervals)
            need(i >= o.duration, "intervals: " + FormatRoundTrip(i) + " ms is shorter than the pulse duration " +
                                      FormatRoundTrip(o.duration) + " ms (the pulses would overlap)");
    }
    if (o.kind == ExperimentKind::ClampFamily) {
        list(o.potentials, "potentials");
        need(o.clampFrom >= 0 && o.clampFrom < o.clampTo,
             "clamp interval: " + FormatRoundTrip(o.clampFrom) + " to " + FormatRoundTrip(o.clampTo) +
                 " ms must start at 0 or later and end after it starts");
    }
    // No run may last longer than a run of the window can.
    auto length = [&](long double lastEnd, const char* what) {
        need(lastEnd + 10 <= kMaxTimeLimit, std::string(what) + ": the runs would last " + FormatRoundTrip(lastEnd + 10) +
                                                " ms, more than " + FormatRoundTrip(kMaxTimeLimit) + " ms");
    };
    if (o.kind == ExperimentKind::Threshold && pulses) length(o.pulseStart + o.duration, "pulse start and duration");
    if (o.kind == ExperimentKind::StrengthDuration)
        length(o.pulseStart + *std::max_element(o.durations.begin(), o.durations.end()), "pulse start and durations");
    if (o.kind == ExperimentKind::Refractory)
        length(o.pulseStart + *std::max_element(o.intervals.begin(), o.intervals.end()) + o.duration,
               "pulse start and intervals");
    if (o.kind == ExperimentKind::ClampFamily) length(o.clampTo, "clamp interval");
    if (o.kind == ExperimentKind::FiringRate) {
        list(o.currents, "currents");
        need(o.firingTime > 0 && o.firingTime <= kMaxTimeLimit,
             "maximum time: " + FormatRoundTrip(o.firingTime) + " is outside (0, " + FormatRoundTrip(kMaxTimeLimit) + "]");
    }
}

std::vector<long double> ScanStrengths(long double limit) {
    std::vector<long double> s{0};
    for (int k = -10; k <= 0; ++k) s.push_back(std::ldexp(limit, k));
    return s;
}

// ---------------------------------------------------------------- protocols

namespace {

// The values of a ParameterSet that a protocol keeps, without stimuli.
Protocol ProtocolOfParameters(const ParameterSet& p) {
    Protocol r;
    r.constants = p.constants;
    r.constants.tempFactor = 0;
    r.loadAlphaBetaTables = p.loadAlphaBetaTables;
    r.portAnimation = p.portAnimation;
    r.considerMultitask = p.considerMultitask;
    if (p.windowPlacementValid) r.window = WindowPlacement{p.windowX, p.windowY, p.windowWidth, p.windowHeight};
    r.initialVoltage = p.initialVoltage;
    r.maxTime = p.maxTime;
    r.trueCurrent = p.trueCurrent;
    r.gatesAtInitialVoltage = p.gatesAtInitialVoltage;
    return r;
}

}  // namespace

Protocol DefaultProtocol() {
    ParameterSet p;
    SetDefaultParameters(p);
    return ProtocolOfParameters(p);
}

Protocol CaptureProtocol(const StepState& s) {
    Protocol r = ProtocolOfParameters(s.Parameters);
    for (int i = 1; i <= s.VoltageSteps.stepCount && i <= kMaxStimuli; ++i)
        r.voltageSteps.push_back(s.VoltageSteps.steps[static_cast<std::size_t>(i)]);
    for (int i = 1; i <= s.CurrentPulses.pulseCount && i <= kMaxStimuli; ++i)
        r.currentPulses.push_back(s.CurrentPulses.pulses[static_cast<std::size_t>(i)]);
    for (int i = 1; i <= s.ClampIntervals.pulseCount && i <= kMaxStimuli; ++i)
        r.clampIntervals.push_back(s.ClampIntervals.pulses[static_cast<std::size_t>(i)]);
    return r;
}

void ApplyProtocol(const Protocol& r, StepState& s) {
    ParameterSet& p = s.Parameters;
    const long double tempFactor = p.constants.tempFactor;
    p.constants = r.constants;
    p.constants.tempFactor = tempFactor;
    p.loadAlphaBetaTables = r.loadAlphaBetaTables;
    p.portAnimation = r.portAnimation;
    p.considerMultitask = r.considerMultitask;
    p.windowPlacementValid = r.window.has_value();
    if (r.window) {
        p.windowX = r.window->x;
        p.windowY = r.window->y;
        p.windowWidth = r.window->width;
        p.windowHeight = r.window->height;
    }
    p.initialVoltage = r.initialVoltage;
    p.maxTime = r.maxTime;
    p.trueCurrent = r.trueCurrent;
    p.gatesAtInitialVoltage = r.gatesAtInitialVoltage;
    ResetVoltageSteps(s.VoltageSteps);
    ResetCurrentPulses(s.CurrentPulses);
    ResetVoltageClamp(s.ClampIntervals);
    auto count = [](std::size_t n) { return static_cast<std::int16_t>(n < kMaxStimuli ? n : kMaxStimuli); };
    s.VoltageSteps.stepCount = count(r.voltageSteps.size());
    for (int i = 0; i < s.VoltageSteps.stepCount; ++i)
        s.VoltageSteps.steps[static_cast<std::size_t>(i + 1)] = r.voltageSteps[static_cast<std::size_t>(i)];
    s.CurrentPulses.pulseCount = count(r.currentPulses.size());
    for (int i = 0; i < s.CurrentPulses.pulseCount; ++i)
        s.CurrentPulses.pulses[static_cast<std::size_t>(i + 1)] = r.currentPulses[static_cast<std::size_t>(i)];
    s.ClampIntervals.pulseCount = count(r.clampIntervals.size());
    for (int i = 0; i < s.ClampIntervals.pulseCount; ++i)
        s.ClampIntervals.pulses[static_cast<std::size_t>(i + 1)] = r.clampIntervals[static_cast<std::size_t>(i)];
}

RateSource RatesFor(const Protocol& p, const std::string& tableFile) {
    return p.loadAlphaBetaTables ? RateSource::FromFile(tableFile) : RateSource{};
}

// ---------------------------------------------------------------- tables

namespace {

// A value as the double it is written as. Rounded to the x87 64 bits first, so
// that a wider long double (the browser's) gives the desktop's double.
double CsvDouble(long double v) { return static_cast<double>(RoundToX87(v)); }

}  // namespace

std::string TableCsv(const Table& table) {
    std::string out;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const Column& c = table.columns[i];
        if (i > 0) out += ',';
        out += c.name;
        if (c.stimulus && !table.trueCurrent && c.unit == kCurrentDensityUnit) out += std::string(" (") + kScaledStimulusUnit + ")";
        else if (!c.unit.empty()) out += " (" + c.unit + ")";
    }
    out += '\n';
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) out += ',';
            if (!row[i]) continue;
            const Column::Format f = i < table.columns.size() ? table.columns[i].format : Column::Exact;
            if (f == Column::Sample) {
                out += FormatRoundTrip(static_cast<float>(*row[i]));
            } else if (f == Column::Count) {
                out += std::to_string(static_cast<long long>(*row[i]));
            } else {
                out += FormatRoundTrip(CsvDouble(*row[i]));
            }
        }
        out += '\n';
    }
    return out;
}

namespace {

// The decimals a figure's value is shown with; none for an exact value.
std::optional<int> FigureDecimals(const Figure& f) {
    const long double v = f.value.value_or(0);
    const double step = static_cast<double>(f.resolution.step);
    if (f.resolution.kind == Resolution::Exact || !std::isfinite(v) || !(step > 0) || !std::isfinite(step))
        return std::nullopt;
    int decimals;
    if (f.resolution.kind == Resolution::Relative) {
        const int digits = std::clamp(1 + static_cast<int>(std::ceil(-std::log10(step))), 1, 17);
        const int magnitude = v == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(static_cast<double>(v)))));
        decimals = digits - 1 - magnitude;
    } else {
        decimals = static_cast<int>(std::lround(-std::log10(step)));
    }
    return std::clamp(decimals, 0, 17);
}

}  // namespace

std::string FigureValueText(const Figure& f) {
    if (!f.value) return "none";
    if (const std::optional<int> decimals = FigureDecimals(f)) return FormatFixed(*f.value, 0, *decimals);
    return FormatRoundTrip(CsvDouble(*f.value));
}

namespace {

constexpr std::string_view kPotentialUnit = "mV";

// A sample's potential through the binary difference (exact for its 32-bit
// value); a potential typed or found by a search through the decimals, so
// that -54.4 typed in the modern convention is shown as -54.4 again.
Cell ShownCell(const Cell& value, const std::string& unit, const Convention& c, Column::Format format = Column::Exact) {
    if (!value) return value;
    if (unit == kPotentialUnit)
        return format == Column::Sample ? ShownPotential(c, *value) : ShownTypedPotential(c, *value);
    if (unit == kCurrentDensityUnit) return ShownCurrent(c, *value);
    return value;
}

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

ExperimentResult ShownResult(const ExperimentResult& result, const Convention& c) {
    ExperimentResult shown = result;
    if (!c.IsModern()) return shown;
    const std::vector<Column>& columns = shown.table.columns;
    for (auto& row : shown.table.rows) {
        for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i)
            row[i] = ShownCell(row[i], columns[i].unit, c, columns[i].format);
    }
    // Negating a current turns its minimum into its maximum.
    for (std::size_t lo = 0; lo < columns.size(); ++lo) {
        if (columns[lo].unit != kCurrentDensityUnit || !EndsWith(columns[lo].name, " min")) continue;
        const std::string maxName = columns[lo].name.substr(0, columns[lo].name.size() - 4) + " max";
        for (std::size_t hi = 0; hi < columns.size(); ++hi) {
            if (columns[hi].name != maxName || columns[hi].unit != columns[lo].unit) continue;
            for (auto& row : shown.table.rows)
                if (lo < row.size() && hi < row.size()) std::swap(row[lo], row[hi]);
        }
    }
    for (Figure& f : shown.figures) {
        // A potential keeps the decimals it has as a displacement: E = Er - V
        // is known to the same millivolts, not to V's relative precision.
        if (f.unit == kPotentialUnit && f.resolution.kind == Resolution::Relative)
            if (const std::optional<int> decimals = FigureDecimals(f))
                f.resolution = {Resolution::Absolute, std::pow(10.0L, -*decimals)};
        f.value = ShownCell(f.value, f.unit, c);
    }
    return shown;
}

std::string FiguresText(const std::vector<Figure>& figures) {
    std::string out;
    for (const Figure& f : figures) {
        out += f.name + " = " + FigureValueText(f);
        if (f.value && !f.unit.empty()) out += " " + f.unit;
        out += '\n';
    }
    return out;
}

}  // namespace hh::experiments
