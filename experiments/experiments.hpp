#pragma once
// Protocol files (a whole protocol in one TOML text) and the experiments:
// families of runs computed side by side on a pool of threads, each giving a
// table of rows and its summary figures. Standard C++ and the engine only.
//
// Signs follow the engine: potentials are displacements from rest in mV,
// depolarisation negative; a depolarising current is negative too.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/schema.hpp"
#include "engine/errors.hpp"
#include "engine/shapes.hpp"

namespace hh::experiments {

// ---------------------------------------------------------------- experiment options

enum class ExperimentKind {
    Threshold,
    StrengthDuration,
    Refractory,
    ClampFamily,
    FiringRate,
    Inactivation,  // steady-state inactivation: prepulses, then one test pulse
    Recovery,      // recovery from inactivation: two pulses at growing intervals
    Tail,          // tail currents: a step, then a family of return potentials
    Sweep,         // one membrane constant over a list, one measure per value
};

// "threshold", "strength-duration", "refractory", "clamp-family", "f-i",
// "inactivation", "recovery", "tail", "sweep".
std::string_view KindName(ExperimentKind kind);
std::optional<ExperimentKind> KindFromName(std::string_view name);

// What the threshold of the threshold experiment is found for.
enum class ThresholdStimulus { CurrentPulse, InitialVoltage };

// What a sweep measures of each value's run (the threshold: of the current
// pulse of pulseStart and duration, found as the threshold experiment finds
// it); from Onset on, a measure of the run's first spike (SpikeMeasures,
// engine/spike_measures.hpp), none when the run has no spike or the spike
// did not reach that measure.
enum class SweepMeasure {
    Threshold, Spikes, Frequency, Peak,
    Onset, SpikeThreshold, SpikePeak, Amplitude, TimeToPeak, HalfWidth, MaxRise, Ahp, AhpTime
};
// "threshold", "spikes", "frequency", "peak", "onset", "spike-threshold",
// "spike-peak", "amplitude", "time-to-peak", "half-width", "max-rise", "ahp",
// "ahp-time".
std::string_view SweepMeasureName(SweepMeasure measure);
// The measure of that name, matched without regard to case, a blank or an
// underscore standing for a hyphen ("Time to peak", "AHP_time").
std::optional<SweepMeasure> SweepMeasureFromName(std::string_view name);
// Every measure's name, in the order above, for messages: "threshold, spikes, ...".
std::string SweepMeasureNames();
// Whether the measure is one of the first spike's.
bool IsSpikeMeasure(SweepMeasure measure);

// Every option of every kind; each kind reads only its own (the file reader
// refuses the others). Lists keep the order given; rows come in that order.
struct ExperimentOptions {
    ExperimentKind kind = ExperimentKind::Threshold;
    // Shared by threshold, strength-duration and refractory.
    ThresholdStimulus stimulus = ThresholdStimulus::CurrentPulse;  // threshold only
    long double pulseStart = 1;      // ms
    long double duration = 0.5L;     // ms (threshold, refractory)
    // Relative width of the final bisection interval (thresholds, refractory
    // periods, the f-i onset), in [kMinPrecision, 1).
    long double precision = 0.001L;
    // Magnitude of the largest stimulus tried; none: 1000 µA/cm² for pulses,
    // 200 mV for the initial voltage.
    std::optional<long double> limit;
    long double criterion = -50;     // mV; of a spike (SpikeDetector, engine/spikes.hpp)
    std::vector<long double> durations;   // ms, strength-duration (DefaultDurations())
    std::vector<long double> intervals;   // ms start to start, refractory (DefaultIntervals())
    long double holding = 0;              // mV, clamp-family
    std::vector<long double> potentials;  // mV, clamp-family (DefaultPotentials())
    long double clampFrom = 1, clampTo = 11;  // ms, clamp-family
    std::vector<long double> currents;    // µA/cm², f-i (DefaultCurrents())
    long double firingTime = 200;         // ms, f-i: current and run from 0 to this time
    // The two-pulse clamps hold at `holding` (rest, 0 mV, by default) from 0
    // to pulseStart, and return to it after their pulses.
    std::vector<long double> prepulses;   // mV, inactivation (DefaultPrepulses())
    long double prepulseLength = 50;      // ms, inactivation
    long double testPotential = -60;      // mV, inactivation and recovery (both pulses)
    long double testLength = 5;           // ms, inactivation and recovery (each pulse)
    std::vector<long double> recoveryIntervals;  // ms, recovery: end of the first pulse to start of the second
    long double stepPotential = -60;      // mV, tail
    long double stepLength = 5;           // ms, tail
    std::vector<long double> returnPotentials;   // mV, tail (DefaultReturnPotentials())
    long double returnLength = 5;         // ms, tail
    // sweep: the constant's name (SweepConstantKey()), its values, the measure.
    std::string sweepConstant = "gNa";
    std::vector<long double> sweepValues;
    SweepMeasure measure = SweepMeasure::Threshold;
};

// The finest precision: 2^-63, one unit in the last place of a 64-bit
// significand relative to the value (the x87 long double; the wider formats
// stop there too, so that every format gives the same answers). Halving an
// interval narrower than that relative to its end leaves it as it is.
inline constexpr long double kMinPrecision = 0x1p-63L;

// 20 durations spaced evenly on a log scale from 0.05 to 20 ms.
std::vector<long double> DefaultDurations();
// 1.5 to 30 ms.
std::vector<long double> DefaultIntervals();
// +20 down to -130 mV in steps of 10 mV.
std::vector<long double> DefaultPotentials();
// 0 down to -40 µA/cm² in steps of 2.
std::vector<long double> DefaultCurrents();
// +40 down to -40 mV in steps of 5.
std::vector<long double> DefaultPrepulses();
// 1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 25, 30, 40 ms.
std::vector<long double> DefaultRecoveryIntervals();
// +30 down to -30 mV in steps of 5.
std::vector<long double> DefaultReturnPotentials();
// 120, 90, 60, 30, 0 (the gNa of a sweep's defaults).
std::vector<long double> DefaultSweepValues();

// A membrane constant a sweep can vary: its settings-file name (vK, vNa, vL,
// gK, gNa, gL, Cm, K, Temp, and the gates' "power n", "multiplier n", ...,
// matched without regard to case, a blank or an underscore between the words)
// or its protocol-file key (gNa_mS_per_cm2, temperature_C, power_n, ...).
struct SweepConstant {
    schema::Id id;
    std::string name;  // as the settings file names it
    std::string key;   // the protocol file's key
    std::string unit;  // of its values; empty for a factor or a power
    bool power = false;  // an integer 0..255
};
std::optional<SweepConstant> FindSweepConstant(std::string_view name);
// The names a sweep accepts, for messages: "vK, vNa, vL, gK, ...".
std::string SweepConstantNames();
// The constants c with the swept one set to value (a power rounded, as CheckOptions allows only integers).
MembraneConstants WithSweptValue(MembraneConstants c, const SweepConstant& constant, long double value);
// Whether the experiment option of that row of the schema (its table
// Experiment) belongs to the kind, as the command line and a protocol file's
// [experiment] accept it.
bool OptionOfKind(schema::Id option, ExperimentKind kind);
// The numbers of an experiment option (one, FROM and TO, or a list), as
// stored; set from numbers of the option's shape.
std::vector<long double> OptionNumbers(const ExperimentOptions& o, schema::Id option);
void SetOptionNumbers(ExperimentOptions& o, schema::Id option, const std::vector<long double>& numbers);
// The options of `kind` with every default filled in.
ExperimentOptions DefaultOptions(ExperimentKind kind);
// The limit in force: the option or the default of the stimulus.
long double LimitOf(const ExperimentOptions& options);
// How many rows the experiment's table has: one per duration, interval,
// potential or current (a threshold experiment has one).
std::size_t RowCount(const ExperimentOptions& options);

// ---------------------------------------------------------------- protocols

struct WindowPlacement {
    std::int32_t x, y, width, height;  // desktop pixels, origin bottom left
};

// A whole protocol: every value of a settings file, the run's length and
// initial voltage, the stimuli in order, and optionally an experiment.
struct Protocol {
    MembraneConstants constants{};  // tempFactor unused (computed by each run)
    bool loadAlphaBetaTables = false;
    bool portAnimation = true;
    bool considerMultitask = true;
    std::optional<WindowPlacement> window;
    long double initialVoltage = 0;  // mV
    long double maxTime = 10;        // ms
    bool trueCurrent = false;        // current pulses as current densities
    // The gates start at the steady state of the initial voltage (the
    // experiments' runs only; protocol files neither hold nor set it).
    bool gatesAtInitialVoltage = false;
    std::vector<VoltageStep> voltageSteps;      // at most kMaxStimuli each
    std::vector<StimulusPulse> currentPulses;
    std::vector<StimulusPulse> clampIntervals;  // strength is the clamp voltage
    // Shaped currents (at most kMaxStimuli of each); in an experiment they act
    // in every run beside its own stimuli.
    std::vector<RampStimulus> ramps;
    std::vector<SineStimulus> sines;
    std::vector<NoiseStimulus> noises;
    std::optional<ExperimentOptions> experiment;
};

// The start-up defaults, no stimuli, no window placement, no experiment.
Protocol DefaultProtocol();
// The protocol that `s` holds (its stimuli 1..count); no experiment.
Protocol CaptureProtocol(const StepState& s);
// The settings `base` with p's values in force: the constants (tempFactor
// kept), preferences, window fields, maxTime and initialVoltage.
ParameterSet ParametersOf(const Protocol& p, ParameterSet base);
// p's stimuli (at most kMaxStimuli entries of each kind are taken).
Stimulation StimulationOf(const Protocol& p);
// Commits p to sim (Simulation::Commit): its settings, its stimulation and,
// when given, `rates`; without them the rate source in force stays (with
// loadAlphaBetaTables the caller gives the tables, RatesFor). The caller
// must not hold the step lock.
void ApplyProtocol(const Protocol& p, Simulation& sim, std::optional<RateSource> rates = std::nullopt);
// Formulas, or the tables of `tableFile` when p asks for them (throws RateTableError).
RateSource RatesFor(const Protocol& p, const std::string& tableFile = kDefaultRateTableFile);

constexpr std::size_t kMaxProtocolFileBytes = 1 << 20;

// The protocol in `text`. Throws ParseError naming fileName, the line and the
// key: TOML syntax errors, unknown keys, wrong types, values out of range
// (powers 0..255, maxTime in (0, kMaxTimeLimit], more than kMaxStimuli
// entries, options of another kind, ...). Missing keys keep the defaults of
// DefaultProtocol() and DefaultOptions(). A file declares the convention of
// its potentials and currents with the top-level `convention` ("1952", the
// default, or "modern" with `resting_potential_mV`, Er, default -65); the
// protocol returned holds them in the engine's (1952) convention.
Protocol ParseProtocolText(std::string_view text, const std::string& fileName);
// Reads a protocol file: refused as a whole (FileError, ParseError) when it
// is missing, not a regular file, over kMaxProtocolFileBytes or bad.
Protocol ReadProtocolFile(const std::string& fileName);
// The file text of p, every value written so that it reads back exactly.
// Throws Error naming the key when a value is not finite. In the modern
// convention the file declares it and Er, and holds E and -I (converted
// through the decimals); in the 1952 one it declares nothing, as always.
std::string FormatProtocolText(const Protocol& p, const Convention& convention = {});
// Through WriteFileReplacing: on failure (FileError) the old file is intact.
void WriteProtocolFile(const std::string& fileName, const Protocol& p, const Convention& convention = {});

// ---------------------------------------------------------------- results

struct Column {
    std::string name;
    std::string unit;  // empty for a count
    // Sample: a stored sample's 32-bit value; Count: an integer; Computed: a
    // value a run computed (written as Exact; a potential is shown as
    // E = Er - V in binary, as the spike table shows it, not through the
    // decimals as a typed one).
    enum Format { Exact, Sample, Count, Computed };
    Format format = Exact;
    // A current pulse's strength: a current density only with true current;
    // in the classic mode it enters divided by the total conductance.
    bool stimulus = false;
    // A width on the potential axis (a spike's amplitude): the same in every
    // convention, not a potential that ShownResult converts.
    bool potentialDifference = false;
};

// The unit of every current density in a result, which ShownResult converts.
inline constexpr char kCurrentDensityUnit[] = "µA/cm²";

// A missing value (no threshold up to the limit, no spikes) is empty.
using Cell = std::optional<long double>;

struct Table {
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows;
    bool trueCurrent = false;  // the runs' current pulses were current densities
};

// How far a figure's value can be trusted, which its text shows: exactly
// (a value of the options), to a relative precision (significant digits:
// a threshold found to 0.001 has 4), or to an absolute step (decimals).
struct Resolution {
    enum Kind { Exact, Relative, Absolute };
    Kind kind = Exact;
    long double step = 0;  // the relative precision or the absolute step
};

// A summary figure: rheobase, chronaxie, refractory periods, the threshold.
struct Figure {
    std::string name;
    std::string unit;
    Cell value;
    Resolution resolution{};
    // A width on the potential axis (a Boltzmann slope): the same in every
    // convention, not a potential that ShownResult converts.
    bool potentialDifference = false;
};

struct ExperimentResult {
    ExperimentKind kind = ExperimentKind::Threshold;
    bool cancelled = false;  // then table.rows and figures are empty
    Table table;
    std::vector<Figure> figures;
    long runs = 0;           // runs computed, speculative ones included
};

// The unit a CSV header gives a stimulus column of the classic mode.
inline constexpr char kScaledStimulusUnit[] = "µA/cm² scaled stimulus";

// One header line "name (unit)" per column, comma-separated (a stimulus
// column without true current says kScaledStimulusUnit), then one line per
// row; a value is the shortest text that reads back as the same double (a
// sample's the same float), a missing value is empty. Lines end in LF.
std::string TableCsv(const Table& table);
// A figure's value as its resolution allows: an exact one as the shortest
// text of its double, a relative precision p with 1 + ceil(-log10 p)
// significant digits, an absolute step with the decimals of its power of ten.
std::string FigureValueText(const Figure& figure);
// "name = value unit" per figure, one per line ("none" when missing).
std::string FiguresText(const std::vector<Figure>& figures);

// The result as shown in convention c: every cell and figure in mV is a
// potential (E = Er - V) unless it is a potential difference, every one in
// µA/cm² a current (-I); a pair of
// current columns "X min" and "X max" swaps its values, so that the min
// column still holds the minimum. Names, units and every other value are
// unchanged; in the 1952 convention the result is returned as it is.
ExperimentResult ShownResult(const ExperimentResult& result, const Convention& c);

// ---------------------------------------------------------------- running

struct Progress {
    long runsDone;       // runs finished so far, speculative ones included
    int rowsDone;        // rows complete
    int rowsTotal;
    double fraction;     // rough estimate of the work done, 0..1
};

// The most worker threads an experiment starts.
constexpr unsigned kMaxJobs = 256;

struct ExperimentControl {
    // Worker threads; 0: std::thread::hardware_concurrency() (at least 1);
    // at most kMaxJobs (more are cut to it).
    unsigned jobs = 0;
    // Set from any thread to stop: checked between runs and at every stored
    // sample inside them; the result then comes back cancelled.
    const std::atomic<bool>* cancel = nullptr;
    // Called from the worker threads, one call at a time, after each run;
    // must return quickly and must not call into the experiment.
    std::function<void(const Progress&)> progress;
    // Called like progress when row `index` of the table is complete.
    std::function<void(std::size_t index, const std::vector<Cell>& row)> rowDone;
};

// Runs the experiment of `options` on the protocol's membrane (constants,
// gates, initial voltage, maxTime) with `rates`; the protocol's own stimuli
// are replaced by the experiment's. The same rows for any number of jobs, bit
// for bit. Throws Error for options it cannot run (empty lists, a precision
// outside (0, 1), ...), before any run.
ExperimentResult RunExperiment(const Protocol& protocol, const ExperimentOptions& options, const RateSource& rates,
                               const ExperimentControl& control = {});

// Why options cannot run: which option (or options), what is wrong, and the
// numbers (ms, mV or µA/cm² as the option is given, precision and limit
// relative or as a magnitude). The words are made by words::OptionFaultText.
struct OptionFault {
    enum class Option {
        Precision, Limit, PulseStart, Duration, Durations, Intervals, Potentials, Currents, ClampInterval,
        MaxTime,                                                         // of the f-i runs
        PulseStartAndDuration, PulseStartAndDurations, PulseStartAndIntervals,  // a run's length
        Prepulses, PrepulseLength, TestLength, RecoveryIntervals, StepLength, ReturnPotentials, ReturnLength,
        SweepConstant, SweepValues,
        PulseStartPrepulseAndTest, PulseStartTestAndRecoveryIntervals, PulseStartStepAndReturn  // a run's length
    };
    enum class Kind {
        EmptyList,          // the list holds no value
        TooManyValues,      // more than `bound` values
        OutsideRange,       // value outside its range, from `bound` to `upper`
        NotAboveZero,       // value at or below 0
        BelowZero,          // value below 0
        ShorterThanPulse,   // an interval `value` shorter than the pulse duration `bound`
        BadInterval,        // from `value` to `bound`: starts below 0 or ends before it starts
        RunsTooLong,        // the runs would last `value`, more than `bound`
        NotAConstant,       // a sweep's constant that is no membrane constant
        NotFinite,          // value not a finite number
        NotAPower,          // value not a whole number from 0 to 255
        OutsideConstantRange,  // a swept value outside the range of its constant (`constant`)
    };
    Option option;
    Kind kind;
    long double value = 0;
    long double bound = 0;
    long double upper = 0;
    const schema::Row* constant = nullptr;  // of OutsideConstantRange
};

// The first fault of options that cannot run, or none.
std::optional<OptionFault> FindOptionFault(const ExperimentOptions& options);

// Options that cannot run, refused: the fault with its words as what().
struct OptionError : Error {
    OptionFault fault;
    explicit OptionError(const OptionFault& f);
};

// Refuses options that cannot run: throws OptionError naming the option.
void CheckOptions(const ExperimentOptions& options);

// The protocol of one run of the threshold experiment at `strength` (signed,
// as reported): the pulse (or the initial voltage) and the run length its
// search uses, for drawing the runs at and near the threshold.
Protocol ThresholdRunProtocol(const Protocol& protocol, const ExperimentOptions& options, long double strength);

// The first spike (ms) of a run of the protocol without any stimulus: its
// membrane, rates, initial voltage and maximum time, the gates at rest, as
// the experiments' pulse runs start. A protocol that fires by itself makes
// every threshold 0. None when the run has no spike or was cancelled.
std::optional<long double> SpikeWithoutStimulus(const Protocol& protocol, const RateSource& rates,
                                                const std::atomic<bool>* cancel = nullptr,
                                                long double criterion = -50);

// ---------------------------------------------------------------- definitions

// A spike is the one of SpikeDetector (engine/spikes.hpp), found at every
// step of a run: the membrane's own excursion past the criterion while its
// ionic current is inward. A run fires when it has a spike; a run of the
// refractory experiment when it has two, and one of the f-i onset's
// refinement when it has two (it fires repetitively).

// The potential at which the early current of a clamp family reverses, from
// (potential, early current) rows in any order: where the current turns from
// inward (positive) to outward (zero or negative) between two rows as the
// clamp depolarises further, linear between them. Rows without a finite
// current are left out, and so is a row whose current has the other sign
// than both its neighbours' (one row's artefact makes no turn). Of several
// turns the most depolarised one (the current also turns outward passing the
// holding potential). None without such a turn.
struct Reversal {
    long double potential;  // mV
    long double spacing;    // mV between the two rows it lies between
};
std::optional<Reversal> EarlyCurrentReversal(std::vector<std::pair<long double, Cell>> early);

// The strengths a threshold search tries first, in this order: 0, then
// limit·2^-10, limit·2^-9, ... up to limit. The first that fires and the one
// before it bracket the threshold; then the bracket [not firing, firing] is
// halved at its midpoint until its width is at most precision × the firing
// end (or its midpoint is one of its ends), which is the threshold.
std::vector<long double> ScanStrengths(long double limit);

}  // namespace hh::experiments
