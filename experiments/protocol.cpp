// Protocols and the records they are committed to; experiment options and
// their defaults; the tables as CSV text.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "engine/limits.hpp"
#include "engine/shapes.hpp"
#include "experiments/experiments.hpp"
#include "words/words.hpp"

namespace hh::experiments {

namespace {
// Holds the names, defaults and checks of the experiment options, turns engine state into
// protocols and back, and writes results as text. Options reach their fields through OptionField
// and OptionList, and FindOptionFault returns the first broken rule for the chosen kind, which
// CheckOptions throws as an OptionError. CaptureProtocol copies parameters and stimuli out of a
// StepState, and ApplyProtocol commits a protocol over the simulation's current parameters.
// ShownResult converts a copy of a result to the chosen convention, in the same form that TableCsv
// and FiguresText turn into text.
constexpr std::pair<ExperimentKind, std::string_view> kKindNames[] = {
    {ExperimentKind::Threshold, "threshold"},
    {ExperimentKind::StrengthDuration, "strength-duration"},
    {ExperimentKind::Refractory, "refractory"},
    {ExperimentKind::ClampFamily, "clamp-family"},
    {ExperimentKind::FiringRate, "f-i"},
    {ExperimentKind::Inactivation, "inactivation"},
    {ExperimentKind::Recovery, "recovery"},
    {ExperimentKind::Tail, "tail"},
    {ExperimentKind::Sweep, "sweep"},
};

// Names must be lower case with hyphens, because SweepMeasureFromName folds its input to that form
// before comparing. SweepMeasureNames lists them in this order.
constexpr std::pair<SweepMeasure, std::string_view> kMeasureNames[] = {
    {SweepMeasure::Threshold, "threshold"},
    {SweepMeasure::Spikes, "spikes"},
    {SweepMeasure::Frequency, "frequency"},
    {SweepMeasure::Peak, "peak"},
    {SweepMeasure::Onset, "onset"},
    {SweepMeasure::SpikeThreshold, "spike-threshold"},
    {SweepMeasure::SpikePeak, "spike-peak"},
    {SweepMeasure::Amplitude, "amplitude"},
    {SweepMeasure::TimeToPeak, "time-to-peak"},
    {SweepMeasure::HalfWidth, "half-width"},
    {SweepMeasure::MaxRise, "max-rise"},
    {SweepMeasure::Ahp, "ahp"},
    {SweepMeasure::AhpTime, "ahp-time"},
};

}  // namespace

std::string_view SweepMeasureName(SweepMeasure measure) {
    for (const auto& [m, name] : kMeasureNames)
        if (m == measure) return name;
    return "";
}

std::optional<SweepMeasure> SweepMeasureFromName(std::string_view name) {
    std::string folded;
    // Spaces and underscores become hyphens and A to Z become lower case, so "Half Width" and
    // "half_width" both match half-width. Other characters stay, so a stray one makes the lookup
    // fail.
    for (char c : name) folded += c == ' ' || c == '_' ? '-' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (const auto& [m, n] : kMeasureNames)
        if (n == folded) return m;
    return std::nullopt;
}

std::string SweepMeasureNames() {
    std::string out;
    for (const auto& [m, n] : kMeasureNames) out += (out.empty() ? "" : ", ") + std::string(n);
    return out;
}

// Works by exclusion: a measure added to the enumeration counts as a spike measure unless it is
// listed here.
bool IsSpikeMeasure(SweepMeasure measure) {
    return measure != SweepMeasure::Threshold && measure != SweepMeasure::Spikes && measure != SweepMeasure::Frequency &&
           measure != SweepMeasure::Peak;
}

std::optional<SweepConstant> FindSweepConstant(std::string_view name) {
    const schema::Row* r = schema::FindConstant(name);
    if (r == nullptr) return std::nullopt;
    return SweepConstant{r->id, std::string(r->name), std::string(r->key), std::string(r->unit),
                         r->shape == schema::Shape::Whole};
}

std::string SweepConstantNames() { return schema::ConstantNames(); }

// The set comes in and goes out by value, so one base set can serve for a whole row of swept
// values without being changed.
MembraneConstants WithSweptValue(MembraneConstants c, const SweepConstant& constant, long double value) {
    // A power rounded to the nearest whole number (CheckOptions allows only whole ones).
    if (constant.power) value = std::clamp(std::lround(static_cast<double>(value)), 0L, 255L);
    schema::SetConstant(c, constant.id, value);
    return c;
}

// Tells whether an option has a meaning for a kind. It sees no measure, so a sweep counts as using
// the pulse and search options whatever it measures, while FindOptionFault checks them only for a
// threshold sweep.
bool OptionOfKind(schema::Id option, ExperimentKind kind) {
    using K = ExperimentKind;
    using schema::Id;
    const bool search = kind == K::Threshold || kind == K::StrengthDuration || kind == K::Refractory;
    const bool twoPulse = kind == K::Inactivation || kind == K::Recovery || kind == K::Tail;
    switch (option) {
        case Id::PulseStart: return search || twoPulse || kind == K::Sweep;
        case Id::Limit: return search || kind == K::Sweep;
        case Id::Precision:
        case Id::Criterion: return search || kind == K::FiringRate || kind == K::Sweep;
        case Id::Duration: return kind == K::Threshold || kind == K::Refractory || kind == K::Sweep;
        case Id::Prepulses:
        case Id::PrepulseLength: return kind == K::Inactivation;
        case Id::TestPotential:
        case Id::TestLength: return kind == K::Inactivation || kind == K::Recovery;
        case Id::RecoveryIntervals: return kind == K::Recovery;
        case Id::StepPotential:
        case Id::StepLength:
        case Id::ReturnPotentials:
        case Id::ReturnLength: return kind == K::Tail;
        case Id::Holding: return twoPulse || kind == K::ClampFamily;
        case Id::Durations: return kind == K::StrengthDuration;
        case Id::Intervals: return kind == K::Refractory;
        case Id::Potentials:
        case Id::ClampInterval: return kind == K::ClampFamily;
        case Id::Currents:
        case Id::FiringTime: return kind == K::FiringRate;
        default: return false;
    }
}

namespace {

// The field of a one-number option.
long double* OptionField(ExperimentOptions& o, schema::Id option) {
    using schema::Id;
    // The pointer leads into o and lives as long as it does. Limit and ClampInterval end in
    // nullptr, since one is optional with a default by kind and the other has two numbers; the
    // callers handle both first.
    switch (option) {
        case Id::PulseStart: return &o.pulseStart;
        case Id::Duration: return &o.duration;
        case Id::Precision: return &o.precision;
        case Id::Criterion: return &o.criterion;
        case Id::Holding: return &o.holding;
        case Id::FiringTime: return &o.firingTime;
        case Id::PrepulseLength: return &o.prepulseLength;
        case Id::TestPotential: return &o.testPotential;
        case Id::TestLength: return &o.testLength;
        case Id::StepPotential: return &o.stepPotential;
        case Id::StepLength: return &o.stepLength;
        case Id::ReturnLength: return &o.returnLength;
        default: return nullptr;
    }
}

// The list of a list option.
std::vector<long double>* OptionList(ExperimentOptions& o, schema::Id option) {
    using schema::Id;
    switch (option) {
        case Id::Durations: return &o.durations;
        case Id::Intervals: return &o.intervals;
        case Id::Potentials: return &o.potentials;
        case Id::Currents: return &o.currents;
        case Id::Prepulses: return &o.prepulses;
        case Id::RecoveryIntervals: return &o.recoveryIntervals;
        case Id::ReturnPotentials: return &o.returnPotentials;
        default: return nullptr;
    }
}

}  // namespace

std::vector<long double> OptionNumbers(const ExperimentOptions& options, schema::Id option) {
    // OptionField and OptionList hand out pointers to writable fields, so a const argument needs a
    // copy to look into.
    ExperimentOptions o = options;
    if (option == schema::Id::ClampInterval) return {o.clampFrom, o.clampTo};
    // Gives the limit in force, so an unset limit reads as 200 or 1000 rather than as nothing.
    if (option == schema::Id::Limit) return {LimitOf(o)};
    if (const long double* v = OptionField(o, option)) return {*v};
    if (const std::vector<long double>* list = OptionList(o, option)) return *list;
    return {};
}

// Writes what OptionNumbers reads. A single number takes the first entry and ignores the rest,
// at() throws std::out_of_range when an entry is lacking, a list is replaced whole even by an
// empty one, and an option without a field has no effect.
void SetOptionNumbers(ExperimentOptions& o, schema::Id option, const std::vector<long double>& numbers) {
    if (option == schema::Id::ClampInterval) {
        o.clampFrom = numbers.at(0);
        o.clampTo = numbers.at(1);
    } else if (option == schema::Id::Limit) {
        // A stored limit counts as set from now on, so it no longer follows the default of the
        // kind.
        o.limit = numbers.at(0);
    } else if (long double* v = OptionField(o, option)) {
        *v = numbers.at(0);
    } else if (std::vector<long double>* list = OptionList(o, option)) {
        *list = numbers;
    }
}

std::string_view KindName(ExperimentKind kind) {
    for (const auto& [k, name] : kKindNames)
        if (k == kind) return name;
    return "";
}

// Matches the exact spelling of the table, without the folding that SweepMeasureFromName does:
// "Threshold" finds nothing.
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
    // Hexadecimal literals, whose p gives a power of two: 0xc.cccccccccccccccd is about 12.8, and
    // p-8 divides it by 256 to give 0.05. The ratio between neighbours is 400^(1/19), about 1.37.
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

// FindOptionFault refuses an interval shorter than the pulse, so with this list a duration above
// 1.5 is a fault.
std::vector<long double> DefaultIntervals() {
    return {1.5L, 2, 2.5L, 3, 3.5L, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20, 25, 30};
}

std::vector<long double> DefaultPotentials() {
    std::vector<long double> v;
    // Counting in int keeps the values exact and the last one in: 20, 10 and so on to -130 makes
    // 16 values.
    for (int p = 20; p >= -130; p -= 10) v.push_back(p);
    return v;
}

std::vector<long double> DefaultCurrents() {
    std::vector<long double> v;
    for (int i = 0; i >= -40; i -= 2) v.push_back(i);
    return v;
}

std::vector<long double> DefaultPrepulses() {
    std::vector<long double> v;
    for (int p = 40; p >= -40; p -= 5) v.push_back(p);
    return v;
}

std::vector<long double> DefaultRecoveryIntervals() { return {1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 25, 30, 40}; }

std::vector<long double> DefaultReturnPotentials() {
    std::vector<long double> v;
    for (int p = 30; p >= -30; p -= 5) v.push_back(p);
    return v;
}

std::vector<long double> DefaultSweepValues() { return {120, 90, 60, 30, 0}; }

// Counts the values the kind runs through; a kind without a list, such as a threshold, has one
// row. An empty list gives 0, which FindOptionFault refuses separately.
std::size_t RowCount(const ExperimentOptions& o) {
    switch (o.kind) {
        case ExperimentKind::StrengthDuration: return o.durations.size();
        case ExperimentKind::Refractory: return o.intervals.size();
        case ExperimentKind::ClampFamily: return o.potentials.size();
        case ExperimentKind::FiringRate: return o.currents.size();
        case ExperimentKind::Inactivation: return o.prepulses.size();
        case ExperimentKind::Recovery: return o.recoveryIntervals.size();
        case ExperimentKind::Tail: return o.returnPotentials.size();
        case ExperimentKind::Sweep: return o.sweepValues.size();
        default: return 1;
    }
}

// Fills the lists of all kinds, not just of the one asked for, so that changing kind later still
// finds values to run. The single numbers keep the initial values of ExperimentOptions.
ExperimentOptions DefaultOptions(ExperimentKind kind) {
    ExperimentOptions o;
    o.kind = kind;
    o.durations = DefaultDurations();
    o.intervals = DefaultIntervals();
    o.potentials = DefaultPotentials();
    o.currents = DefaultCurrents();
    o.prepulses = DefaultPrepulses();
    o.recoveryIntervals = DefaultRecoveryIntervals();
    o.returnPotentials = DefaultReturnPotentials();
    o.sweepValues = DefaultSweepValues();
    return o;
}

// A set limit wins, even an invalid one, which FindOptionFault reports for the searches. The
// default is 200 for a threshold of the initial voltage and 1000 otherwise.
long double LimitOf(const ExperimentOptions& o) {
    if (o.limit) return *o.limit;
    return o.kind == ExperimentKind::Threshold && o.stimulus == ThresholdStimulus::InitialVoltage ? 200 : 1000;
}

// Returns the first fault found, checking only what the kind uses. Range conditions are written as
// !(good), so that a NaN, which fails such comparisons, is refused instead of slipping through.
// Lists are tested for emptiness before max_element is dereferenced, an order to keep.
std::optional<OptionFault> FindOptionFault(const ExperimentOptions& o) {
    using Option = OptionFault::Option;
    using Kind = OptionFault::Kind;
    constexpr std::size_t kMaxListValues = 1000;
    auto list = [](const std::vector<long double>& values, Option option) -> std::optional<OptionFault> {
        if (values.empty()) return OptionFault{option, Kind::EmptyList};
        if (values.size() > kMaxListValues)
            return OptionFault{option, Kind::TooManyValues, static_cast<long double>(values.size()), kMaxListValues};
        return std::nullopt;
    };
    const bool sweepThreshold = o.kind == ExperimentKind::Sweep && o.measure == SweepMeasure::Threshold;
    const bool search = o.kind == ExperimentKind::Threshold || o.kind == ExperimentKind::StrengthDuration ||
                        o.kind == ExperimentKind::Refractory || sweepThreshold;
    // A threshold of the initial voltage involves no pulse, so its pulse start and duration go
    // unchecked.
    const bool pulses = search && !(o.kind == ExperimentKind::Threshold && o.stimulus == ThresholdStimulus::InitialVoltage);
    if (search || o.kind == ExperimentKind::FiringRate || o.kind == ExperimentKind::Refractory) {
        if (!(o.precision >= kMinPrecision && o.precision < 1))
            return OptionFault{Option::Precision, Kind::OutsideRange, o.precision, kMinPrecision, 1};
    }
    if (search && !(LimitOf(o) > 0)) return OptionFault{Option::Limit, Kind::NotAboveZero, LimitOf(o)};
    if (pulses && !(o.pulseStart >= 0)) return OptionFault{Option::PulseStart, Kind::BelowZero, o.pulseStart};
    if (((o.kind == ExperimentKind::Threshold && pulses) || o.kind == ExperimentKind::Refractory || sweepThreshold) &&
        !(o.duration > 0))
        return OptionFault{Option::Duration, Kind::NotAboveZero, o.duration};
    if (o.kind == ExperimentKind::StrengthDuration) {
        if (auto fault = list(o.durations, Option::Durations)) return fault;
        for (long double d : o.durations)
            if (!(d > 0)) return OptionFault{Option::Durations, Kind::NotAboveZero, d};
    }
    if (o.kind == ExperimentKind::Refractory) {
        if (auto fault = list(o.intervals, Option::Intervals)) return fault;
        // The interval runs from start to start, as the length check below shows. With a pulse of
        // 0.5, an interval of 0.5 lets the second begin as the first ends, and 0.4 would overlap.
        for (long double i : o.intervals)
            if (!(i >= o.duration)) return OptionFault{Option::Intervals, Kind::ShorterThanPulse, i, o.duration};
    }
    if (o.kind == ExperimentKind::ClampFamily) {
        if (auto fault = list(o.potentials, Option::Potentials)) return fault;
        if (!(o.clampFrom >= 0 && o.clampFrom < o.clampTo))
            return OptionFault{Option::ClampInterval, Kind::BadInterval, o.clampFrom, o.clampTo};
    }
    // No run may last longer than a run of the window can.
    auto length = [](long double lastEnd, Option option) -> std::optional<OptionFault> {
        // A run is counted as lasting 10 beyond the last end: a pulse at 5 lasting 1 gives 5 + 1 +
        // 10 = 16 to hold against kMaxTimeLimit.
        if (!(lastEnd + 10 <= kMaxTimeLimit)) return OptionFault{option, Kind::RunsTooLong, lastEnd + 10, kMaxTimeLimit};
        return std::nullopt;
    };
    // The kinds exclude each other, so at most one of the lines below sets this.
    std::optional<OptionFault> tooLong;
    if (o.kind == ExperimentKind::Threshold && pulses) tooLong = length(o.pulseStart + o.duration, Option::PulseStartAndDuration);
    if (o.kind == ExperimentKind::StrengthDuration)
        tooLong = length(o.pulseStart + *std::max_element(o.durations.begin(), o.durations.end()),
                         Option::PulseStartAndDurations);
    if (o.kind == ExperimentKind::Refractory)
        tooLong = length(o.pulseStart + *std::max_element(o.intervals.begin(), o.intervals.end()) + o.duration,
                         Option::PulseStartAndIntervals);
    if (o.kind == ExperimentKind::ClampFamily) tooLong = length(o.clampTo, Option::ClampInterval);
    if (sweepThreshold) tooLong = length(o.pulseStart + o.duration, Option::PulseStartAndDuration);
    if (tooLong) return tooLong;
    auto positive = [](long double v, Option option) -> std::optional<OptionFault> {
        if (!(v > 0)) return OptionFault{option, Kind::NotAboveZero, v};
        return std::nullopt;
    };
    const bool twoPulse = o.kind == ExperimentKind::Inactivation || o.kind == ExperimentKind::Recovery ||
                          o.kind == ExperimentKind::Tail;
    if (twoPulse && !(o.pulseStart >= 0)) return OptionFault{Option::PulseStart, Kind::BelowZero, o.pulseStart};
    if (o.kind == ExperimentKind::Inactivation) {
        if (auto fault = list(o.prepulses, Option::Prepulses)) return fault;
        if (auto fault = positive(o.prepulseLength, Option::PrepulseLength)) return fault;
        if (auto fault = positive(o.testLength, Option::TestLength)) return fault;
        if (auto fault = length(o.pulseStart + o.prepulseLength + o.testLength, Option::PulseStartPrepulseAndTest))
            return fault;
    }
    if (o.kind == ExperimentKind::Recovery) {
        if (auto fault = list(o.recoveryIntervals, Option::RecoveryIntervals)) return fault;
        if (auto fault = positive(o.testLength, Option::TestLength)) return fault;
        // Each interval must pass before the longest is sought, because a NaN would upset the
        // comparisons of max_element.
        for (long double i : o.recoveryIntervals)
            if (auto fault = positive(i, Option::RecoveryIntervals)) return fault;
        const long double longest = *std::max_element(o.recoveryIntervals.begin(), o.recoveryIntervals.end());
        // Here the interval is the gap between the two test pulses, so both lengths count: a start
        // at 5, tests of 5 and a longest gap of 40 end at 5 + 10 + 40 = 55.
        if (auto fault = length(o.pulseStart + 2 * o.testLength + longest, Option::PulseStartTestAndRecoveryIntervals))
            return fault;
    }
    if (o.kind == ExperimentKind::Tail) {
        if (auto fault = list(o.returnPotentials, Option::ReturnPotentials)) return fault;
        if (auto fault = positive(o.stepLength, Option::StepLength)) return fault;
        if (auto fault = positive(o.returnLength, Option::ReturnLength)) return fault;
        if (auto fault = length(o.pulseStart + o.stepLength + o.returnLength, Option::PulseStartStepAndReturn))
            return fault;
    }
    if (o.kind == ExperimentKind::Sweep) {
        const std::optional<SweepConstant> c = FindSweepConstant(o.sweepConstant);
        if (!c) return OptionFault{Option::SweepConstant, Kind::NotAConstant};
        if (auto fault = list(o.sweepValues, Option::SweepValues)) return fault;
        for (long double v : o.sweepValues) {
            if (!std::isfinite(v)) return OptionFault{Option::SweepValues, Kind::NotFinite, v};
            // A power must be whole and from 0 to 255, the range WithSweptValue clamps to, so a
            // checked value is not altered there: 2.5 and 256 are refused, 3 stays 3.
            if (c->power && !(v >= 0 && v <= 255 && v == std::floor(v)))
                return OptionFault{Option::SweepValues, Kind::NotAPower, v};
            // A value the constant's dialog and files refuse (a capacity of 0, ...) is no run.
            const schema::Row& row = schema::RowOf(c->id);
            if (!schema::Accepts(row, v)) {
                OptionFault f{Option::SweepValues, Kind::OutsideConstantRange, v, row.low, row.high};
                f.constant = &row;
                return f;
            }
        }
    }
    if (o.kind == ExperimentKind::FiringRate) {
        if (auto fault = list(o.currents, Option::Currents)) return fault;
        // Compared with the limit directly, without the 10 that length adds, so a time equal to
        // kMaxTimeLimit is accepted.
        if (!(o.firingTime > 0 && o.firingTime <= kMaxTimeLimit))
            return OptionFault{Option::MaxTime, Kind::OutsideRange, o.firingTime, 0, kMaxTimeLimit};
    }
    return std::nullopt;
}

OptionError::OptionError(const OptionFault& f) : Error(words::OptionFaultText(f)), fault(f) {}

void CheckOptions(const ExperimentOptions& o) {
    if (const std::optional<OptionFault> fault = FindOptionFault(o)) throw OptionError(*fault);
}

std::vector<long double> ScanStrengths(long double limit) {
    // Twelve rising strengths for a positive limit: 0, then limit/1024, doubling up to limit
    // itself. For 1000 they are 0, 0.9765625, 1.953125 and so on to 500 and 1000; ldexp scales by
    // a power of two, so the halves are exact.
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
    // tempFactor is no part of a protocol: it is zeroed here, and ParametersOf keeps the one of
    // the set it fills.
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

// Takes six stimulus lists; StimulationOf must pass on the same six, or a captured protocol would
// lose stimuli when applied.
Protocol CaptureProtocol(const StepState& s) {
    Protocol r = ProtocolOfParameters(s.Parameters);
    r.voltageSteps = s.Stimuli.VoltageSteps();
    r.currentPulses = s.Stimuli.CurrentPulses();
    r.clampIntervals = s.Stimuli.ClampIntervals();
    r.ramps = s.Stimuli.Ramps();
    r.sines = s.Stimuli.Sines();
    r.noises = s.Stimuli.Noises();
    return r;
}

// Lays the protocol over p, so fields of p that the protocol does not hold keep their values.
ParameterSet ParametersOf(const Protocol& r, ParameterSet p) {
    // Saved first, because assigning the constants as a whole overwrites it with the protocol's
    // own.
    const long double tempFactor = p.constants.tempFactor;
    p.constants = r.constants;
    p.constants.tempFactor = tempFactor;
    p.loadAlphaBetaTables = r.loadAlphaBetaTables;
    p.portAnimation = r.portAnimation;
    p.considerMultitask = r.considerMultitask;
    // An empty window clears only this flag; the old coordinates stay in p, marked as not valid.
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
    return p;
}

Stimulation StimulationOf(const Protocol& r) {
    return Stimulation(r.voltageSteps, r.currentPulses, r.clampIntervals)
        .WithRamps(r.ramps)
        .WithSines(r.sines)
        .WithNoises(r.noises);
}

void ApplyProtocol(const Protocol& r, Simulation& sim, std::optional<RateSource> rates) {
    // The simulation's present parameters are the base, so that what the protocol lacks,
    // tempFactor included, carries over. Parameters, stimuli and rates then go to Commit in one
    // call.
    ParameterSet p = ParametersOf(r, sim.step.Read()->Parameters);
    sim.Commit({std::move(p), StimulationOf(r), std::move(rates)});
}

RateSource RatesFor(const Protocol& p, const std::string& tableFile) {
    return p.loadAlphaBetaTables ? RateSource::FromFile(tableFile) : RateSource{};
}

// ---------------------------------------------------------------- tables

namespace {


}  // namespace

std::string TableCsv(const Table& table) {
    std::string out;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const Column& c = table.columns[i];
        if (i > 0) out += ',';
        out += c.name;
        // A current density stimulus column is labelled with the scaled unit unless the table
        // holds true currents; a column without a unit gets its bare name.
        if (c.stimulus && !table.trueCurrent && c.unit == kCurrentDensityUnit) out += std::string(" (") + kScaledStimulusUnit + ")";
        else if (!c.unit.empty()) out += " (" + c.unit + ")";
    }
    out += '\n';
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) out += ',';
            // The comma is already out, so an empty cell leaves an empty field and later values
            // keep their columns, as in 1,,3.
            if (!row[i]) continue;
            const Column::Format f = i < table.columns.size() ? table.columns[i].format : Column::Exact;
            if (f == Column::Sample) {
                // Narrowed to float first, so that the text is made from the 32-bit sample and not
                // from its long double copy.
                out += FormatRoundTrip(static_cast<float>(*row[i]));
            } else if (f == Column::Count) {
                out += std::to_string(static_cast<long long>(*row[i]));
            } else {
                out += FormatCsvValue(*row[i]);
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
    // The decimals need a finite value and a finite step above zero, for the logarithms below.
    if (f.resolution.kind == Resolution::Exact || !std::isfinite(v) || !(step > 0) || !std::isfinite(step))
        return std::nullopt;
    int decimals;
    if (f.resolution.kind == Resolution::Relative) {
        // A relative step of 0.002 gives 1 + 3 = 4 significant digits. For 54.4, of magnitude 1,
        // that leaves 4 - 1 - 1 = 2 decimals; for 0.5, of magnitude -1, it leaves 4.
        const int digits = std::clamp(1 + static_cast<int>(std::ceil(-std::log10(step))), 1, 17);
        const int magnitude = v == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(static_cast<double>(v)))));
        decimals = digits - 1 - magnitude;
    } else {
        decimals = static_cast<int>(std::lround(-std::log10(step)));
    }
    // A negative count, as for an absolute step of 10, becomes 0: digits before the point are not
    // rounded away.
    return std::clamp(decimals, 0, 17);
}

}  // namespace

std::string FigureValueText(const Figure& f) {
    if (!f.value) return "none";
    if (const std::optional<int> decimals = FigureDecimals(f)) return FormatFixed(*f.value, 0, *decimals);
    return FormatCsvValue(*f.value);
}

namespace {

constexpr std::string_view kPotentialUnit = "mV";

// A sample's potential through the binary difference (exact for its 32-bit
// value); a potential typed or found by a search through the decimals, so
// that -54.4 typed in the modern convention is shown as -54.4 again.
Cell ShownCell(const Cell& value, const std::string& unit, const Convention& c, Column::Format format = Column::Exact) {
    if (!value) return value;
    if (unit == kPotentialUnit)
        return format == Column::Sample || format == Column::Computed ? ShownPotential(c, *value)
                                                                      : ShownTypedPotential(c, *value);
    if (unit == kCurrentDensityUnit) return ShownCurrent(c, *value);
    return value;
}

bool EndsWith(const std::string& text, std::string_view end) {
    // The size test comes first, as the unsigned subtraction would wrap round for a text shorter
    // than end.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

ExperimentResult ShownResult(const ExperimentResult& result, const Convention& c) {
    ExperimentResult shown = result;
    // Outside the modern convention the stored values are shown as they are, so the copy goes back
    // unconverted.
    if (!c.IsModern()) return shown;
    const std::vector<Column>& columns = shown.table.columns;
    for (auto& row : shown.table.rows) {
        // A potential difference is left as it is; only a potential itself moves with the
        // convention. The second bound skips cells that have no column to give a unit.
        for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i)
            if (!columns[i].potentialDifference) row[i] = ShownCell(row[i], columns[i].unit, c, columns[i].format);
    }
    // Negating a current turns its minimum into its maximum.
    for (std::size_t lo = 0; lo < columns.size(); ++lo) {
        if (columns[lo].unit != kCurrentDensityUnit || !EndsWith(columns[lo].name, " min")) continue;
        // Drops the four characters of " min" to find the partner. If a row had -5 and 3,
        // conversion gives 5 and -3, and the swap puts -3 under min and 5 under max.
        const std::string maxName = columns[lo].name.substr(0, columns[lo].name.size() - 4) + " max";
        for (std::size_t hi = 0; hi < columns.size(); ++hi) {
            if (columns[hi].name != maxName || columns[hi].unit != columns[lo].unit) continue;
            for (auto& row : shown.table.rows)
                if (lo < row.size() && hi < row.size()) std::swap(row[lo], row[hi]);
        }
    }
    // A potential's relative resolution is fixed as decimals before conversion: 0.5 with a step of
    // 0.002 has 4 decimals and keeps them as a potential of magnitude 1, where the relative rule
    // would leave 2.
    for (Figure& f : shown.figures) {
        if (f.potentialDifference) continue;
        // A potential keeps the decimals it has as a displacement: E = Er - V
        // is known to the same millivolts, not to V's relative precision.
        if (f.unit == kPotentialUnit && f.resolution.kind == Resolution::Relative)
            if (const std::optional<int> decimals = FigureDecimals(f))
                f.resolution = {Resolution::Absolute, std::pow(10.0L, -*decimals)};
        // Must follow the resolution step above, which reads the unconverted value. No format is
        // passed, so a potential goes through ShownTypedPotential.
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
