#pragma once
// Every value a user can set, described once: its name in the settings file
// and in messages, its key in a protocol file, its command-line option, its
// unit, its range, its default, how the sign convention transforms it and
// its help line. The command line, protocol and settings files, the dialogs,
// the page and --help all read these rows, so that they accept and refuse
// the same values with the same ranges in their messages.
//
// Ranges are of the value as stored (the 1952 convention); RangeText gives
// a range as typed in a convention.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/convention.hpp"
#include "engine/engine.hpp"

namespace hh::schema {

// Every row, in the order of the table (Rows()).
enum class Id : std::uint8_t {
    // The membrane constants, in the order of the settings file's first two lines.
    VK, VNa, VL, GK, GNa, GL, Cm, K, Temp,
    PowerN, PowerM, PowerH, MultiplierN, MultiplierM, MultiplierH,
    // The run and the convention.
    MaxTime, InitialVoltage, RestingPotential,
    // The stimulus entries (the dialogs' columns, the options' fields).
    StepAt, StepStrength, PulseFrom, PulseTo, PulseStrength, ClampFrom, ClampTo, ClampVoltage,
    // The experiments' options.
    PulseStart, Duration, Precision, Limit, Criterion, Holding, ClampInterval, Durations, Intervals, Potentials,
    Currents, FiringTime, Prepulses, PrepulseLength, TestPotential, TestLength, RecoveryIntervals, StepPotential,
    StepLength, ReturnPotentials, ReturnLength,
};

// How the convention in force changes a value as typed or shown.
enum class Transform : std::uint8_t {
    None,
    Potential,  // E = Er - V in the modern convention
    Current,    // -I in the modern convention
};

// What a value's text holds.
enum class Shape : std::uint8_t {
    Real,      // one number
    Whole,     // one whole number (a gate power: read as a real, truncated, in a dialog)
    Interval,  // FROM:TO, two numbers
    List,      // a comma-separated list of numbers (a TOML array in a file)
};

// Where a row's value lives in a protocol file.
enum class Table : std::uint8_t { Top, Membrane, Gates, Run, Stimulus, Experiment };

struct Row {
    Id id;
    std::string_view name;    // in the settings file, a sweep and messages: "gK", "Cm", "power n"
    std::string_view field;   // as a dialog names its field: "gK", "Multiply dxdt of n", "The initial voltage"
    Table table;              // the protocol file's table of the key
    std::string_view key;     // the protocol file's key in that table: "gK_mS_per_cm2"
    std::string_view option;  // the command-line option, "" when none: "--initial-voltage"
    std::string_view meta;    // the option's value in --help: "MV"
    std::string_view unit;    // "mV", "ms", "mS/cm²", "" for none
    Shape shape;
    long double low, high;    // the range as stored, in the 1952 convention
    bool lowOpen;             // low itself is refused
    long double defaultValue;
    Transform transform;
    // --help's text for an option (lines after the first indented by the
    // caller); for a membrane constant, its comment in a protocol file.
    std::string_view help;
};

// The largest magnitude of the initial voltage (mV) and of every real
// membrane constant: it lies far beyond any membrane a lesson could want (the
// defaults are all below 130, and a run ends once |V| reaches 200 mV), and
// its text with two decimals, "-100000.00", is ten characters, well inside
// what a field holds, so a value in range always shows in full and an OK
// without edits keeps it.
inline constexpr long double kValueLimit = 100000.0L;
// The longest run, in ms: 100 s of membrane time take a few seconds to
// compute, and any value up to it shows in the Max Time field in full.
inline constexpr long double kMaxTimeLimit = 100000.0L;
// Absolute zero, the lowest temperature (°C).
inline constexpr long double kAbsoluteZero = -273.15L;
// A stimulus value is kept as a 64-bit real.
inline constexpr long double kStimulusLimit = 1.7976931348623157e308L;
// An experiment's numbers are checked against one another (CheckOptions);
// alone they need only be finite.
inline constexpr long double kAnyFinite = 1.18973149535723176502e4932L;

namespace detail {
using T = Transform;
using S = Shape;
constexpr long double V = kValueLimit;
constexpr long double F = kAnyFinite;
constexpr long double D = kStimulusLimit;
}  // namespace detail

// clang-format off
inline constexpr Row kRows[] = {
    // id, name, field, table, key, option, meta, unit, shape, low, high, lowOpen, default, transform, help
    {Id::VK, "vK", "vK", Table::Membrane, "vK_mV", "", "", "mV", detail::S::Real, -detail::V, detail::V, false, 12, detail::T::Potential, "potassium equivalent potential"},
    {Id::VNa, "vNa", "vNa", Table::Membrane, "vNa_mV", "", "", "mV", detail::S::Real, -detail::V, detail::V, false, -115, detail::T::Potential, "sodium equivalent potential"},
    {Id::VL, "vL", "vL", Table::Membrane, "vL_mV", "", "", "mV", detail::S::Real, -detail::V, detail::V, false, -10.6L, detail::T::Potential, "leak equivalent potential"},
    {Id::GK, "gK", "gK", Table::Membrane, "gK_mS_per_cm2", "", "", "mS/cm²", detail::S::Real, -detail::V, detail::V, false, 36, detail::T::None, "maximum potassium conductance"},
    {Id::GNa, "gNa", "gNa", Table::Membrane, "gNa_mS_per_cm2", "", "", "mS/cm²", detail::S::Real, -detail::V, detail::V, false, 120, detail::T::None, "maximum sodium conductance"},
    {Id::GL, "gL", "gL", Table::Membrane, "gL_mS_per_cm2", "", "", "mS/cm²", detail::S::Real, -detail::V, detail::V, false, 0.3L, detail::T::None, "leak conductance"},
    // A capacity of 0 or below has no dV/dt.
    {Id::Cm, "Cm", "Cm", Table::Membrane, "cm_uF_per_cm2", "", "", "µF/cm²", detail::S::Real, 0, detail::V, true, 2, detail::T::None, "membrane capacity"},
    {Id::K, "K", "K", Table::Membrane, "k", "", "", "", detail::S::Real, -detail::V, detail::V, false, 3.5L, detail::T::None, "kept, used by no calculation"},
    {Id::Temp, "Temp", "Temp", Table::Membrane, "temperature_C", "", "", "°C", detail::S::Real, kAbsoluteZero, detail::V, false, 6.3L, detail::T::None, ""},
    {Id::PowerN, "power n", "Power of n", Table::Gates, "power_n", "", "", "", detail::S::Whole, 0, 255, false, 4, detail::T::None, "gK·n^power_n, 0..255"},
    {Id::PowerM, "power m", "Power of m", Table::Gates, "power_m", "", "", "", detail::S::Whole, 0, 255, false, 3, detail::T::None, "gNa·m^power_m·h^power_h"},
    {Id::PowerH, "power h", "Power of h", Table::Gates, "power_h", "", "", "", detail::S::Whole, 0, 255, false, 1, detail::T::None, ""},
    {Id::MultiplierN, "multiplier n", "Multiply dxdt of n", Table::Gates, "multiplier_n", "", "", "", detail::S::Real, -detail::V, detail::V, false, 1, detail::T::None, "factor on dn/dt"},
    {Id::MultiplierM, "multiplier m", "Multiply dxdt of m", Table::Gates, "multiplier_m", "", "", "", detail::S::Real, -detail::V, detail::V, false, 1, detail::T::None, "factor on dm/dt"},
    {Id::MultiplierH, "multiplier h", "Multiply dxdt of h", Table::Gates, "multiplier_h", "", "", "", detail::S::Real, -detail::V, detail::V, false, 1, detail::T::None, "factor on dh/dt"},
    {Id::MaxTime, "maximum time", "The maximum time", Table::Run, "max_time_ms", "--max-time", "MS", "ms", detail::S::Real, 0, kMaxTimeLimit, true, 10, detail::T::None,
     "length of the run in ms (greater than 0, at most\n100000; default 10)"},
    {Id::InitialVoltage, "initial voltage", "The initial voltage", Table::Run, "initial_voltage_mV", "--initial-voltage", "MV", "mV", detail::S::Real, -detail::V, detail::V, false, 0, detail::T::Potential,
     "potential at time 0 in mV (from -100000 to 100000;\ndefault 0)"},
    {Id::RestingPotential, "resting potential", "The resting potential", Table::Top, "resting_potential_mV", "--resting-potential", "MV", "mV", detail::S::Real, -kMaxRestingPotential, kMaxRestingPotential, false, kDefaultRestingPotential, detail::T::None,
     "Er of the modern convention, from -200 to 200 mV\n(default -65)"},
    {Id::StepAt, "at", "At(ms)", Table::Stimulus, "at_ms", "", "", "ms", detail::S::Real, -detail::D, detail::D, false, 0, detail::T::None, ""},
    {Id::StepStrength, "strength", "Strength(mV)", Table::Stimulus, "strength_mV", "", "", "mV", detail::S::Real, -detail::D, detail::D, false, 0, detail::T::Potential, ""},
    {Id::PulseFrom, "from", "From(ms)", Table::Stimulus, "from_ms", "", "", "ms", detail::S::Real, -detail::D, detail::D, false, 0, detail::T::None, ""},
    {Id::PulseTo, "to", "To(ms)", Table::Stimulus, "to_ms", "", "", "ms", detail::S::Real, -detail::D, detail::D, false, 0, detail::T::None, ""},
    {Id::PulseStrength, "strength", "Strength(microA)", Table::Stimulus, "strength_uA_per_cm2", "", "", "µA/cm²", detail::S::Real, -detail::D, detail::D, false, 0, detail::T::Current, ""},
    {Id::ClampFrom, "from", "From(ms)", Table::Stimulus, "from_ms", "", "", "ms", detail::S::Real, -detail::D, detail::D, false, 0, detail::T::None, ""},
    {Id::ClampTo, "to", "To(ms)", Table::Stimulus, "to_ms", "", "", "ms", detail::S::Real, -detail::D, detail::D, false, 0, detail::T::None, ""},
    {Id::ClampVoltage, "voltage", "Clamp Voltage", Table::Stimulus, "voltage_mV", "", "", "mV", detail::S::Real, -detail::D, detail::D, false, 0, detail::T::Potential, ""},
    {Id::PulseStart, "pulse start", "Pulse start", Table::Experiment, "pulse_start_ms", "--pulse-start", "MS", "ms", detail::S::Real, -detail::F, detail::F, false, 1, detail::T::None,
     "start of the pulses (default 1)"},
    {Id::Duration, "duration", "Duration", Table::Experiment, "duration_ms", "--duration", "MS", "ms", detail::S::Real, -detail::F, detail::F, false, 0.5L, detail::T::None,
     "duration of the pulse (default 0.5)"},
    {Id::Precision, "precision", "Precision", Table::Experiment, "precision", "--precision", "X", "", detail::S::Real, -detail::F, detail::F, false, 0.001L, detail::T::None,
     "relative precision of a threshold, a refractory\nperiod or the f-i onset (default 0.001)"},
    {Id::Limit, "limit", "Limit", Table::Experiment, "limit", "--limit", "X", "", detail::S::Real, -detail::F, detail::F, false, 1000, detail::T::None,
     "largest stimulus tried (default 1000 microA/cm2, or\n200 mV for the initial voltage)"},
    {Id::Criterion, "criterion", "Criterion", Table::Experiment, "criterion_mV", "--criterion", "MV", "mV", detail::S::Real, -detail::F, detail::F, false, -50, detail::T::Potential,
     "spike criterion (default -50, a depolarisation of\n50 mV; E = Er + 50 in the modern convention); also\nof --measures"},
    {Id::Holding, "holding", "Holding", Table::Experiment, "holding_mV", "--holding", "MV", "mV", detail::S::Real, -detail::F, detail::F, false, 0, detail::T::Potential,
     "clamp-family: holding potential (default 0, rest;\nEr in the modern convention)"},
    {Id::ClampInterval, "clamp interval", "Clamp interval", Table::Experiment, "clamp_from_ms", "--clamp-interval", "FROM:TO", "ms", detail::S::Interval, -detail::F, detail::F, false, 1, detail::T::None,
     "clamp-family: the clamp interval, ms (default 1:11)"},
    {Id::Durations, "durations", "Durations", Table::Experiment, "durations_ms", "--durations", "LIST", "ms", detail::S::List, -detail::F, detail::F, false, 0, detail::T::None,
     "pulse durations of strength-duration, ms"},
    {Id::Intervals, "intervals", "Intervals", Table::Experiment, "intervals_ms", "--intervals", "LIST", "ms", detail::S::List, -detail::F, detail::F, false, 0, detail::T::None,
     "refractory: intervals start to start, ms"},
    {Id::Potentials, "potentials", "Potentials", Table::Experiment, "potentials_mV", "--potentials", "LIST", "mV", detail::S::List, -detail::F, detail::F, false, 0, detail::T::Potential,
     "clamp-family: clamp potentials, mV"},
    {Id::Currents, "currents", "Currents", Table::Experiment, "currents_uA_per_cm2", "--currents", "LIST", "µA/cm²", detail::S::List, -detail::F, detail::F, false, 0, detail::T::Current,
     "f-i: currents, microA/cm2 (--max-time: how long\nthey last, default 200 ms)"},
    // The f-i experiment's maximum time: --max-time on the command line.
    {Id::FiringTime, "maximum time", "The maximum time", Table::Experiment, "max_time_ms", "", "", "ms", detail::S::Real, 0, kMaxTimeLimit, true, 200, detail::T::None, ""},
    {Id::Prepulses, "prepulses", "Prepulses", Table::Experiment, "prepulses_mV", "--prepulses", "LIST", "mV", detail::S::List, -detail::F, detail::F, false, 0, detail::T::Potential,
     "inactivation: prepulse potentials, mV"},
    {Id::PrepulseLength, "prepulse length", "Prepulse length", Table::Experiment, "prepulse_ms", "--prepulse-length", "MS", "ms", detail::S::Real, -detail::F, detail::F, false, 50, detail::T::None,
     "inactivation: prepulse length (default 50)"},
    {Id::TestPotential, "test potential", "Test potential", Table::Experiment, "test_mV", "--test-potential", "MV", "mV", detail::S::Real, -detail::F, detail::F, false, -60, detail::T::Potential,
     "inactivation, recovery: test pulse (default -60,\na depolarisation of 60 mV)"},
    {Id::TestLength, "test length", "Test length", Table::Experiment, "test_ms", "--test-length", "MS", "ms", detail::S::Real, -detail::F, detail::F, false, 5, detail::T::None,
     "inactivation, recovery: test pulse (default 5)"},
    {Id::RecoveryIntervals, "recovery intervals", "Recovery intervals", Table::Experiment, "recovery_intervals_ms", "--recovery-intervals", "LIST", "ms", detail::S::List, -detail::F, detail::F, false, 0, detail::T::None,
     "recovery: end of the first pulse to start of the\nsecond, ms"},
    {Id::StepPotential, "step potential", "Step potential", Table::Experiment, "step_mV", "--step-potential", "MV", "mV", detail::S::Real, -detail::F, detail::F, false, -60, detail::T::Potential,
     "tail: the step (default -60, a depolarisation of\n60 mV)"},
    {Id::StepLength, "step length", "Step length", Table::Experiment, "step_ms", "--step-length", "MS", "ms", detail::S::Real, -detail::F, detail::F, false, 5, detail::T::None,
     "tail: the step (default 5)"},
    {Id::ReturnPotentials, "return potentials", "Return potentials", Table::Experiment, "return_potentials_mV", "--return-potentials", "LIST", "mV", detail::S::List, -detail::F, detail::F, false, 0, detail::T::Potential,
     "tail: the return potentials, mV"},
    {Id::ReturnLength, "return length", "Return length", Table::Experiment, "return_ms", "--return-length", "MS", "ms", detail::S::Real, -detail::F, detail::F, false, 5, detail::T::None,
     "tail: how long each return lasts (default 5)"},
};
// clang-format on

constexpr const Row& RowOf(Id id) { return kRows[static_cast<std::size_t>(id)]; }

constexpr bool RowsInIdOrder() {
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        if (static_cast<std::size_t>(kRows[i].id) != i) return false;
    return true;
}
static_assert(RowsInIdOrder(), "every row stands at its id");

std::span<const Row> Rows();
// The row of a command-line option ("--max-time"); nullptr for none.
const Row* FindOption(std::string_view option);
// The row of a protocol file's key in its table; nullptr for none.
const Row* FindKey(Table table, std::string_view key);
// The membrane constant of a settings-file name ("gNa", "Temp", "power m"),
// also written in any case and without blanks or underscores ("temp",
// "power_m"), or of its protocol-file key; nullptr for any other text.
const Row* FindConstant(std::string_view name);
// The membrane constants' names, as a message lists them: "vK, vNa, ...".
std::string ConstantNames();
bool IsConstant(const Row& row);

// The verdict on a value as stored.
enum class Verdict { Accepted, NotFinite, OutOfRange, NotWhole };
Verdict Check(const Row& row, long double stored);
inline bool Accepts(const Row& row, long double stored) { return Check(row, stored) == Verdict::Accepted; }

// A value as typed and shown in a convention, and back as stored.
long double Shown(const Row& row, const Convention& c, long double stored);
long double Stored(const Row& row, const Convention& c, long double typed);

// The range as typed in the convention, as messages give it: "from -100000
// to 100000", "greater than 0 and at most 100000", "from -100065.00 to
// 99935.00" (a potential in the modern convention, to the decimals shown).
// With the unit when asked for: "... mV".
std::string RangeText(const Row& row, const Convention& c = {}, bool withUnit = false);
// The rule as a sentence's part: "the initial voltage must be from -100000
// to 100000 mV", "Cm must be greater than 0 and at most 100000 µF/cm²".
std::string RuleText(const Row& row, const Convention& c = {});

// A membrane constant's value by its row (a power as a real), and set from a
// real (a power truncated toward zero and kept in its byte).
long double ConstantValue(const MembraneConstants& c, Id id);
void SetConstant(MembraneConstants& c, Id id, long double value);

// The first membrane constant of c outside its row's range, with its row;
// nullopt when all are accepted.
struct ConstantFault {
    const Row* row;
    long double value;
};
std::optional<ConstantFault> FindConstantFault(const MembraneConstants& c);

}  // namespace hh::schema
