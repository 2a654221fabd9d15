#pragma once
// The membrane simulation engine: settings records, rate functions and
// tables, the membrane model, stimulation, trace store and the calculation
// run. Standard C++ only; the window layer reaches the run through RunObserver.
//
// Potentials are displacements from rest in mV, depolarisation negative.
// Times in ms, conductances in mS/cm², capacity in µF/cm², currents in µA/cm².
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "engine/shapes.hpp"

namespace hh {

// ---------------------------------------------------------------- records

struct MembraneConstants {
    long double vK;               // mV, potassium equivalent potential
    long double vNa;              // mV, sodium equivalent potential
    long double vL;               // mV, leak equivalent potential
    long double gK;               // mS/cm², maximum potassium conductance
    long double gNa;              // mS/cm², maximum sodium conductance
    long double gL;               // mS/cm², leak conductance
    long double cm;               // µF/cm², membrane capacity
    long double k;                // edited and stored, used by no calculation
    long double temp;             // °C
    long double tempFactor;       // 3^((temp-6.3)/10); only the model's copy is computed
    long double dxdtMultiplierN;  // factors on dn/dt, dm/dt, dh/dt
    long double dxdtMultiplierM;
    long double dxdtMultiplierH;
    std::uint8_t powerN;          // gK·n^powerN
    std::uint8_t powerM;          // gNa·m^powerM·h^powerH
    std::uint8_t powerH;
};

struct ParameterSet {
    std::uint16_t recordSize;
    MembraneConstants constants;
    long double maxTime;          // ms, length of a run and span of the time axis
    long double initialVoltage;   // mV, potential at time 0 of a run
    bool considerMultitask;       // sleep 1 ms before each drawing batch
    bool portAnimation;           // draw the channel animation
    bool loadAlphaBetaTables;     // rates from the tables instead of the formulas
    // A current pulse enters as a current density, Cm·dV/dt = I - Ii, instead
    // of as current over total conductance. Off at start-up; settings files
    // neither hold nor change it.
    bool trueCurrent;
    // The gates start at the steady state of the initial voltage instead of
    // at rest (a long hold there before time 0). Off at start-up; only the
    // experiments' runs set it, settings and protocol files neither hold nor change it.
    bool gatesAtInitialVoltage;
    std::int32_t reserved;        // always 0, handed to Initialise
    bool windowPlacementValid;    // the window fields came from a settings file
    std::int32_t windowX, windowY, windowWidth, windowHeight;  // desktop pixels, origin bottom left
    std::string settingsFileName; // at most 255 characters
};

struct VoltageStep {
    long double at;        // ms
    long double strength;  // mV
    bool operator==(const VoltageStep&) const = default;
};

struct StimulusPulse {
    long double from;      // ms
    long double to;        // ms
    long double strength;  // µA/cm² for a current pulse, mV (the clamp voltage) for a clamp interval
    bool operator==(const StimulusPulse&) const = default;
};

constexpr int kMaxStimuli = 10;

// The stimulation a user set: the voltage steps, current pulses and clamp
// intervals, each kind in the order a run works through it, and the shaped
// currents (ramps, sines, noise: engine/shapes.hpp), indexed from 0
// and sized to what it holds (at most kMaxStimuli of a kind; more given are
// not kept). A value: it is replaced as a whole, never changed in place, and
// holds no trace of a run; a run keeps its own place in it
// (StimulationProgress), also when a new stimulation is committed meanwhile.
class Stimulation {
public:
    Stimulation() = default;
    Stimulation(std::vector<VoltageStep> steps, std::vector<StimulusPulse> pulses, std::vector<StimulusPulse> clamps);

    const std::vector<VoltageStep>& VoltageSteps() const { return steps_; }
    const std::vector<StimulusPulse>& CurrentPulses() const { return pulses_; }
    const std::vector<StimulusPulse>& ClampIntervals() const { return clamps_; }
    // The same stimulation with the entries of one kind replaced.
    Stimulation WithVoltageSteps(std::vector<VoltageStep> steps) const;
    Stimulation WithCurrentPulses(std::vector<StimulusPulse> pulses) const;
    Stimulation WithClampIntervals(std::vector<StimulusPulse> clamps) const;

    const std::vector<RampStimulus>& Ramps() const { return ramps_; }
    const std::vector<SineStimulus>& Sines() const { return sines_; }
    const std::vector<NoiseStimulus>& Noises() const { return noises_; }
    Stimulation WithRamps(std::vector<RampStimulus> ramps) const;
    Stimulation WithSines(std::vector<SineStimulus> sines) const;
    Stimulation WithNoises(std::vector<NoiseStimulus> noises) const;
    bool HasShapes() const { return hasShapes_; }  // asked at every step

    bool Empty() const { return steps_.empty() && pulses_.empty() && clamps_.empty() && !HasShapes(); }
    bool operator==(const Stimulation&) const = default;

private:
    std::vector<VoltageStep> steps_;
    std::vector<StimulusPulse> pulses_;
    std::vector<StimulusPulse> clamps_;
    std::vector<RampStimulus> ramps_;
    std::vector<SineStimulus> sines_;
    std::vector<NoiseStimulus> noises_;
    bool hasShapes_ = false;  // any of the three above
};

// How far a run has got in its stimulation: its own, set to the first entry
// of each kind as it starts and advanced only by its stimulus checks. An
// index at or past the end of its kind means that no entry is in force.
struct StimulationProgress {
    std::size_t nextStep = 0;             // the voltage step waited for
    std::size_t nextPulse = 0;            // the current pulse waited for or in progress
    bool pulseActive = false;             // a pulse is in progress
    long double voltageAtPulseStart = 0;  // mV, the potential when it began
    std::size_t nextClamp = 0;            // the clamp interval waited for or in force
    bool clampActive = false;             // the clamp is on
    ShapeProgress shapes;                 // the noise generators met so far
};

void SetDefaultConstants(MembraneConstants& c);  // leaves tempFactor unchanged
// Start-up defaults of the ParameterSet (settings file name "ZELB.hxl").
void SetDefaultParameters(ParameterSet& p);

// ---------------------------------------------------------------- rates

using RateFunction = long double (*)(long double v);

struct RateFunctions {
    RateFunction alphaN, alphaM, alphaH, betaN, betaM, betaH;
};

long double AlphaN(long double v);
long double BetaN(long double v);
long double AlphaM(long double v);
long double BetaM(long double v);
long double AlphaH(long double v);
long double BetaH(long double v);
long double TemperatureFactor(long double temp);

// The rates in the order of a rate-table file's blocks.
enum RateSlot { kAlphaN, kAlphaM, kAlphaH, kBetaN, kBetaM, kBetaH };

// The six formulas, as the references of a rate source hold them.
inline constexpr RateFunctions kFormulaRates{AlphaN, AlphaM, AlphaH, BetaN, BetaM, BetaH};

constexpr int kRateTableEntries = 5001;          // V = -120 … +80 mV in steps of 0.04
constexpr long kRateTableFileBytes = 6L * kRateTableEntries * 8;  // 240048
constexpr const char* kDefaultRateTableFile = "ZELB.tbl";
constexpr int kRateTableLowIndex = -3000;   // Round(V·25) of entry 0
constexpr int kRateTableHighIndex = 2000;   // Round(V·25) of the last entry

// The six tables of a rate-table file in file order (alpha n, alpha m,
// alpha h, beta n, beta m, beta h), entry 0 at -120 mV. Never changed once
// read, so any number of simulations can share one.
using RateTable = std::array<double, kRateTableEntries>;
using RateTables = std::array<RateTable, 6>;

// The table entry of potential v, Round(v·25) - kRateTableLowIndex, when
// Round(v·25) lies in the tables' range; false otherwise (the formulas apply).
inline bool RateTableEntry(long double v, std::size_t& entry) {
    // Round halves away from zero, so the index lies in the table exactly when
    // the product lies strictly between -3000.5 and 2000.5 (NaN and ±Inf fail too).
    const long double scaled = v * 25;
    if (!(scaled > kRateTableLowIndex - 0.5L && scaled < kRateTableHighIndex + 0.5L)) return false;
    entry = static_cast<std::size_t>(Round(scaled) - kRateTableLowIndex);
    return true;
}

struct RateValues {
    long double alphaN, alphaM, alphaH, betaN, betaM, betaH;
};
// The six table entries at one potential, kept as the tables hold them.
struct RateTableEntries {
    double alphaN, alphaM, alphaH, betaN, betaM, betaH;
};

// Where a simulation takes its rates from: the formulas (or, in tests, other
// references), or the six tables of a file, with the references used outside
// the tables' range. One value, copied and committed as a whole.
class RateSource {
public:
    RateSource() = default;
    // The tables read from `file`; throws RateTableError naming the file and
    // the fault (missing, not a regular file, shorter than 240048 bytes).
    static RateSource FromFile(const std::string& file);

    bool UsesTables() const { return tables_ != nullptr; }
    const std::string& FileName() const { return fileName_; }  // empty with the formulas
    const RateTables* Tables() const { return tables_.get(); }
    const RateFunctions& References() const { return references_; }
    // Other references in place of the formulas (tests); the tables stay.
    void SetReferences(const RateFunctions& r) { references_ = r; }

    // The six table entries at v while the tables are in force and Round(v·25)
    // lies in their range; false otherwise (the references apply).
    bool LookUp(long double v, RateTableEntries& out) const {
        const RateTables* t = tables_.get();
        if (t == nullptr) return false;
        std::size_t j;
        if (!RateTableEntry(v, j)) return false;
        out.alphaN = (*t)[0][j];
        out.alphaM = (*t)[1][j];
        out.alphaH = (*t)[2][j];
        out.betaN = (*t)[3][j];
        out.betaM = (*t)[4][j];
        out.betaH = (*t)[5][j];
        return true;
    }
    // The six rates at one potential; with the tables in force the table index
    // is computed once for all six.
    void Evaluate(long double v, RateValues& out) const;
    // One rate, as a step sees it.
    long double Rate(RateSlot slot, long double v) const;

private:
    std::shared_ptr<const RateTables> tables_;
    std::string fileName_;
    RateFunctions references_ = kFormulaRates;
};

// The table file that the formulas give, in the file's exact layout.
std::string BuildRateTableFile();

// ---------------------------------------------------------------- model

struct DifferenceTable {
    long double value;
    long double increment;
    long double derivative;
    long double firstDifference;
    long double secondDifference;
    long double curvature;
};

struct SampleRecord {
    float t, dt, V, n, m, h, gKActual, gNaActual, Ii;
    std::int32_t x, yV, yN, yM, yH, yGK, yGNa, yIi;
};

// x^k as exp(k·ln x), for the powers above 4 (out of line: the products
// below are the hot path).
long double PowerByLogarithm(long double x, std::uint8_t k);

// x to an unsigned 8-bit power: products up to 4, exp(k·ln x) above.
inline long double IntPower(long double x, std::uint8_t k) {
    switch (k) {
        case 0: return 1;
        case 1: return x;
        case 2: return x * x;
        case 3: return x * x * x;
        case 4: {
            long double square = x * x;
            return square * square;
        }
        default: return PowerByLogarithm(x, k);
    }
}

// Told of a variable whose corrector did not settle ('n', 'm', 'h' or 'v').
class CalcErrorSink {
public:
    virtual void CalcError(char name) = 0;

protected:
    ~CalcErrorSink() = default;
};

class MembraneModel {
public:
    // The gates start at their steady state at gateVoltage: rest (0) unless
    // a caller asks for another potential.
    void Initialise(std::int32_t reserved, MembraneConstants constants, long double initialVoltage,
                    long double startTime, const RateSource& rates, long double gateVoltage = 0);
    void Step(const RateSource& rates);
    void DisplaceVoltage(long double v);
    void StartClamp(long double v);
    void EndClamp();
    void SetStimulusCurrent(long double i);
    void SetConstants(const MembraneConstants& c);  // keeps tempFactor
    // The longest step allowed from now on (0: none): the longest of the
    // three step lengths within it, the shortest when none is; a step already
    // chosen that is longer is shortened at once.
    void LimitTimeStep(long double limit);
    std::pair<long double, long double> MaxConductances() const;  // (gK, gNa)
    void ReadSample(SampleRecord& r) const;

    long double IonicCurrent(long double v) const;
    long double IonicCurrentRate(long double v, long double dvdt) const;

private:
    // The rest of a step once the gates' six rates are known (double or long double).
    template <typename Values>
    void Advance(long double halfStep, const Values& rates);

public:
    DifferenceTable nTable{}, mTable{}, hTable{}, vTable{};
    long double gKActual = 0;
    long double gNaActual = 0;
    long double stimulusCurrent = 0;
    long double time = 0;
    long double timeStep = 0;
    MembraneConstants constants{};
    bool clampOn = false;
    bool trueCurrent = false;  // the stimulus as a current density (see ParameterSet)
    long double clampVoltage = 0;
    long double stepLimit = 0;  // ms, set by LimitTimeStep; 0: the step is not limited
    bool stepLimited = false;   // stepLimit > 0, read by every step
    CalcErrorSink* errorSink = nullptr;  // told of corrector errors; none: not reported
};

// ---------------------------------------------------------------- run events

// What a run tells a person of, as numbers in the engine's units and signs.
// The words are made by whoever shows them (words/words.hpp).

// A voltage step has just displaced the membrane potential by `strength` mV.
struct VoltageStepEvent {
    long double strength;  // mV
};
// A step of a current pulse: made at every step while the pulse is on.
struct CurrentPulseEvent {
    long double strength;      // µA/cm²
    long double startVoltage;  // mV, the potential at the pulse's start
    long double voltage;       // mV, the potential now
};
// The model's variables whose corrector can fail to settle.
enum class ModelVariable : char { N = 'n', M = 'm', H = 'h', V = 'v' };
// A variable's corrector did not settle within its passes at this step.
struct CorrectorErrorEvent {
    ModelVariable variable;
};
using RunEvent = std::variant<VoltageStepEvent, CurrentPulseEvent, CorrectorErrorEvent>;

// ---------------------------------------------------------------- stimulation

class RunObserver;
// The three checks (voltage steps, current pulses, clamp intervals) of the
// stimulation in this order with the sample's t and V, as a run makes them
// after each step, moving the run's place in it; the voltage steps and pulse
// steps are reported to `events`.
void ApplyStimuli(const Stimulation& stimuli, StimulationProgress& progress, MembraneModel& model,
                  const SampleRecord& r, RunObserver& events);

// ---------------------------------------------------------------- trace store

struct PlotPoint {
    std::int32_t x, y;
};

constexpr int kTraceCount = 7;     // V, n, m, h, gK, gNa, Ii
// Samples stored per run: 800 unless the user asks for more (or fewer).
constexpr int kDefaultSamplesPerRun = 800;
constexpr int kMinSamplesPerRun = 100, kMaxSamplesPerRun = 100000;
constexpr int kStorePoints = kDefaultSamplesPerRun + 1;  // points and records 0..800 of a default store
enum Trace { TraceV, TraceN, TraceM, TraceH, TraceGK, TraceGNa, TraceIi };

struct TraceStore {
    // A store for samplesPerRun samples (points and records 0..samplesPerRun), all zero.
    explicit TraceStore(int samplesPerRun = kDefaultSamplesPerRun) { Resize(samplesPerRun); }
    void Resize(int samplesPerRun);
    // The samples it holds at most (its points and records less point 0).
    int Capacity() const { return static_cast<int>(samples.size()) - 1; }

    std::array<std::vector<PlotPoint>, kTraceCount> tracePoints;
    std::vector<SampleRecord> samples;
    std::int32_t sampleCount = 0;
    // The stored x of a point is Round(512·2^timeShift·t), chosen by each run
    // for its maximum time (TimeUnitShift), so that the 16.16 time factor of
    // the view matrix can place every point within half a pixel of its time.
    std::int16_t timeShift = 0;
    // The spikes the run's observer had counted (RunObserver::Spikes) by the
    // last stored sample and at the end of the run; 0 when it counted none.
    std::uint32_t spikeCount = 0;
};
// 0 (512 stored units per ms) for maximum times from 4 to under 64 ms; any
// other gets the power of two that makes the whole run span 2^14 to under
// 2^15 stored units.
constexpr int kTimeShiftLimit = 160;  // |shift| at most this, for any maxTime
int TimeUnitShift(long double maxTime);

void ToPlotCoordinates(SampleRecord& r, int timeShift = 0);
void StoreTracePoint(TraceStore& traces, int index, const SampleRecord& r);

// ---------------------------------------------------------------- simulation

// What the step lock guards: everything a step reads or changes. The run
// holds it for each step and its stimulus checks; whoever changes settings
// during a run takes it, so that the change lands between two steps.
struct StepState {
    ParameterSet Parameters;
    Stimulation Stimuli;
    MembraneModel Model;
    RateSource Rates;
};

// New settings for a simulation, put in force together by Simulation::Commit;
// what is not given stays as it is.
struct SettingsCommit {
    std::optional<ParameterSet> parameters = std::nullopt;  // its constants reach the model too
    std::optional<Stimulation> stimulation = std::nullopt;  // a running calculation keeps its place
    std::optional<RateSource> rates = std::nullopt;
};

// The trace store behind the drawing lock, as the run hands it to its observer.
// The simulation's two locks: a thread holds at most one of them at a time
// (SoleLock), the step lock's and the drawing lock's.
using StepLock = SoleLock<std::mutex>;
using DrawingLock = SoleLock<TimedMutex>;
using TraceAccess = Guarded<TraceStore, DrawingLock>::Access;
using TraceReadAccess = Guarded<TraceStore, DrawingLock>::ReadAccess;

// The preferences as read with a sample, under the step lock.
struct SamplePreferences {
    bool considerMultitask;
    bool portAnimation;
};

// Counters of a run, for batch summaries and tests.
struct RunStatistics {
    long steps = 0;
    std::array<long, 4> calcErrors{};  // n, m, h, v
    float endT = 0, endV = 0;          // t and V that the loop's end test saw last
    StimulationProgress stimulus;      // where the run had got in its stimulation
};

class SpikeDetector;  // engine/spikes.hpp

// Shown the model at the start of a run (time 0) and after each of its
// steps, with the step lock held: it may only read the model.
class StepWatcher {
public:
    virtual void Start(const MembraneModel& m) = 0;
    virtual void Step(const MembraneModel& m) = 0;

protected:
    ~StepWatcher() = default;
};

// What a run reports, from its own thread. The run only reports: what is
// drawn, when, and whether to yield is the observer's decision.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // The run's start state is set; `initial` is the sample at time 0. No lock held.
    virtual void RunStarted(const SampleRecord& initial) { (void)initial; }
    // The model's state at the moment a sample is read from it (the start's,
    // and each due sample's, before the step's stimulus checks and before
    // its plot coordinates are set); the step lock is held: only copy.
    virtual void SampleRead(const MembraneModel& model, const SampleRecord& r) { (void)model; (void)r; }
    // A sample is due and about to be stored. No lock held.
    virtual void SampleDue(const SampleRecord& r, const SamplePreferences& p) { (void)r; (void)p; }
    // Sample `count` (its plot point at index count - 1) has just been stored;
    // the drawing lock is held. Must only draw, copy or post.
    virtual void SampleStored(TraceAccess& traces, int count, const SampleRecord& r) {
        (void)traces; (void)count; (void)r;
    }
    // After the store, no lock held.
    virtual void SampleDone(const SampleRecord& r) { (void)r; }
    // The run's events, as they happen; the step lock is held: only copy or post.
    virtual void VoltageStepApplied(const VoltageStepEvent& e) { (void)e; }
    // At every step of a current pulse.
    virtual void CurrentPulseStep(const CurrentPulseEvent& e) { (void)e; }
    virtual void CorrectorError(const CorrectorErrorEvent& e) { (void)e; }
    // The last act of a run, after it has become inactive. No lock held.
    virtual void RunEnded(const RunStatistics& stats) { (void)stats; }
    // Asked once as a run starts: a detector to be shown every step of the
    // run (started at its time 0; the run ends once it has had Enough()),
    // or none. It must stay alive until RunEnded.
    virtual SpikeDetector* Spikes() { return nullptr; }
    // Asked once as a run starts, after Spikes(): a watcher of every step,
    // shown each step after the detector (so that it sees the spikes found
    // in that step), or none. It must stay alive until RunEnded.
    virtual StepWatcher* EveryStep() { return nullptr; }
};

// An observer that passes every report of a run to `inner`: a base for one
// that adds to what another observer does, overriding only what it adds to.
class RelayObserver : public RunObserver {
public:
    explicit RelayObserver(RunObserver& inner) : inner_(inner) {}
    void RunStarted(const SampleRecord& initial) override { inner_.RunStarted(initial); }
    void SampleRead(const MembraneModel& model, const SampleRecord& r) override { inner_.SampleRead(model, r); }
    void SampleDue(const SampleRecord& r, const SamplePreferences& p) override { inner_.SampleDue(r, p); }
    void SampleStored(TraceAccess& traces, int count, const SampleRecord& r) override {
        inner_.SampleStored(traces, count, r);
    }
    void SampleDone(const SampleRecord& r) override { inner_.SampleDone(r); }
    void VoltageStepApplied(const VoltageStepEvent& e) override { inner_.VoltageStepApplied(e); }
    void CurrentPulseStep(const CurrentPulseEvent& e) override { inner_.CurrentPulseStep(e); }
    void CorrectorError(const CorrectorErrorEvent& e) override { inner_.CorrectorError(e); }
    void RunEnded(const RunStatistics& stats) override { inner_.RunEnded(stats); }
    SpikeDetector* Spikes() override { return inner_.Spikes(); }
    StepWatcher* EveryStep() override { return inner_.EveryStep(); }

protected:
    RunObserver& inner_;
};

// An observer that draws in batches at the established cadence: the first
// batch after 4 × drawEvery samples, then one every drawEvery samples, with
// drawEvery = max(1, 800 / client width); before a batch it yields for 1 ms
// when "Consider Multitask" is on. The window's observer is one.
class BatchDrawingObserver : public RunObserver {
public:
    explicit BatchDrawingObserver(int clientWidth);
    void SetClientWidth(int clientWidth);  // for the next run
    // The samples the run stores: a batch then covers samplesPerRun / width of them.
    void SetSamplesPerRun(int samplesPerRun);

    // Points lastDrawn..newest of every trace, with the drawing lock held.
    virtual void DrawBatch(TraceAccess& traces, int lastDrawn, int newest, const SampleRecord& current,
                           bool portAnimation) {
        (void)traces; (void)lastDrawn; (void)newest; (void)current; (void)portAnimation;
    }
    // After each batch, no lock held.
    virtual void ShowSample(const SampleRecord& r) { (void)r; }
    // The multitask yield before a batch.
    virtual void Yield();

    void RunStarted(const SampleRecord& initial) override;
    void SampleDue(const SampleRecord& r, const SamplePreferences& p) override;
    void SampleStored(TraceAccess& traces, int count, const SampleRecord& r) override;
    void SampleDone(const SampleRecord& r) override;

private:
    int clientWidth_;
    int samplesPerRun_ = kDefaultSamplesPerRun;
    int drawEvery_;
    int countdown_ = 0;
    int lastDrawn_ = 0;
    bool draw_ = false;
    bool animation_ = false;
};

// The time between two stored samples of a run of maxTime with `samples` samples.
long double SampleInterval(long double maxTime, int samples = kDefaultSamplesPerRun);

// One simulation: a run's whole state and the run as its operation. Any
// number can exist and run at once, each in its own thread.
class Simulation {
public:
    // The start-up state: records to defaults, formulas in force, the model
    // initialised, record 0 of the store written, sampleCount 0.
    Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;
    // Back to the start-up state (no run may be going on).
    void Reset();

    // A run goes idle → armed → running → idle. Arm marks it active with no
    // abort and no pause pending; false, with nothing changed, unless idle.
    bool Arm();
    // An armed run that will not start after all (its thread could not be
    // made) goes back to idle; false unless armed.
    bool Disarm();
    // The run: from time 0 to maxTime, or until |V| reaches 200 mV or Abort.
    // It takes the run the caller armed (Arm() before starting the thread,
    // so that an Abort given while the thread starts is kept) or arms it
    // itself when idle; a Run while another Run of this simulation goes on
    // throws std::logic_error and changes nothing. Runs in the calling
    // thread; the caller holds neither lock. Becomes idle as its last act
    // before observer.RunEnded, or when it ends by an exception.
    void Run(RunObserver& observer);

    // Armed or running (a paused run included).
    bool IsCalcActive() const { return state_.load() != RunState::Idle; }
    void Abort() { continue_ = false; }
    // Pause between two steps: the run waits holding no lock until resumed.
    void RequestPause();
    void ResumeRun();
    bool PauseRequested() const { return PauseFlag.load(); }

    // Reads the rate tables (with useTables) outside the lock and puts them,
    // or the formulas, in force under the step lock; the old tables are
    // released after the switch. A refused file throws RateTableError, with
    // the formulas in force and loadAlphaBetaTables cleared. The caller must
    // not hold the step lock.
    void SelectRateSource(bool useTables, const std::string& tableFile = kDefaultRateTableFile);

    // The one way new settings reach a simulation (the dialogs, Clear All,
    // settings and protocol files, batch, the page, the experiments): all of
    // `change` under the step lock at once, so that a running calculation
    // takes it between two steps, its model with the new constants from the
    // next step on; the old values are released after the lock. The caller
    // must not hold the step lock.
    void Commit(SettingsCommit change);

    Guarded<StepState, StepLock> step;        // the step lock and what it guards
    Guarded<TraceStore, DrawingLock> traces;  // the drawing lock and the store

    // Counters of the last run: written by the run, to be read once it has ended.
    const RunStatistics& LastRun() const { return lastRun_; }

    // The samples the next run stores (clamped to kMinSamplesPerRun..kMaxSamplesPerRun);
    // the store is sized for them as that run starts. Any thread.
    void SetSamplesPerRun(int samples);
    int SamplesPerRun() const { return samplesPerRun_.load(); }

private:
    enum class RunState { Idle, Armed, Running };
    std::atomic<RunState> state_{RunState::Idle};
    std::atomic<bool> continue_{false};  // false: the run ends before its next step
    std::atomic<int> samplesPerRun_{kDefaultSamplesPerRun};
    RunStatistics lastRun_;

    struct RunStart {
        long double interval;  // between two samples
        int timeShift;         // of the stored time unit, for the maximum time
        int capacity;          // the samples the store holds
    };
    // The run's start state, taking each lock once: the model at time 0
    // telling `errors` of corrector errors, its sample in `current` and in
    // point 0 of the store (not counted), shown to observer.SampleRead;
    // `spikes` and `watcher`, if any, started.
    RunStart PrepareRun(SampleRecord& current, CalcErrorSink& errors, RunObserver& observer, SpikeDetector* spikes,
                        StepWatcher* watcher);
    void WaitWhilePaused();

    std::mutex pauseMutex_;
    std::condition_variable pauseWake_;
    std::atomic<bool> PauseFlag{false};
};

}  // namespace hh
