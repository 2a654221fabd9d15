#pragma once
// The membrane simulation engine: settings records, rate functions and
// tables, the membrane model, stimulation, trace store and the calculation
// run. Standard C++ only; the window layer reaches the run through RunObserver.
//
// Potentials are displacements from rest in mV, depolarisation negative.
// Times in ms, conductances in mS/cm², capacity in µF/cm², currents in µA/cm².
#include <array>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "engine/errors.hpp"
#include "engine/format.hpp"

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
    std::int32_t reserved;        // always 0, handed to Initialise
    bool windowPlacementValid;    // the window fields came from a settings file
    std::int32_t windowX, windowY, windowWidth, windowHeight;  // desktop pixels, origin bottom left
    std::string settingsFileName; // at most 255 characters
};

struct VoltageStep {
    long double at;        // ms
    long double strength;  // mV
};

struct StimulusPulse {
    long double from;      // ms
    long double to;        // ms
    long double strength;  // µA/cm² for a current pulse, mV (the clamp voltage) for a clamp interval
};

constexpr int kMaxStimuli = 10;

struct VoltageStimulation {
    std::uint16_t recordSize;
    std::array<VoltageStep, kMaxStimuli + 1> steps;  // 1..stepCount in force; 0 unused
    std::int16_t nextStep;
    std::int16_t stepCount;
};

struct CurrentStimulation {
    std::array<StimulusPulse, kMaxStimuli + 1> pulses;
    std::int16_t nextPulse;
    std::int16_t pulseCount;
    long double voltageAtPulseStart;  // mV
    bool pulseActive;
};

struct VoltageClamp {
    std::array<StimulusPulse, kMaxStimuli + 1> pulses;  // strength is the clamp voltage
    std::int16_t nextPulse;
    std::int16_t pulseCount;
    bool clampActive;
};

// The program's records, one each.
extern ParameterSet Parameters;
extern VoltageStimulation VoltageSteps;
extern CurrentStimulation CurrentPulses;
extern VoltageClamp ClampIntervals;

void SetDefaultConstants(MembraneConstants& c);  // leaves tempFactor unchanged
void ResetVoltageSteps(VoltageStimulation& s);
void ResetCurrentPulses(CurrentStimulation& s);
void ResetVoltageClamp(VoltageClamp& s);
// Start-up defaults of the ParameterSet (settings file name "ZELB.hxl").
void SetDefaultParameters(ParameterSet& p);

// ---------------------------------------------------------------- rates

using RateFunction = long double (*)(long double v);

struct RateFunctions {
    RateFunction alphaN, alphaM, alphaH, betaN, betaM, betaH;
};
extern RateFunctions Rates;

long double AlphaN(long double v);
long double BetaN(long double v);
long double AlphaM(long double v);
long double BetaM(long double v);
long double AlphaH(long double v);
long double BetaH(long double v);
long double TemperatureFactor(long double temp);

constexpr int kRateTableEntries = 5001;          // V = -120 … +80 mV in steps of 0.04
constexpr long kRateTableFileBytes = 6L * kRateTableEntries * 8;  // 240048
constexpr const char* kDefaultRateTableFile = "ZELB.tbl";

// Points Rates at the tables read from `tableFile` or at the formulas. A table
// file that is missing or short throws RateTableError naming the file and the
// fault; the formulas are then in force and Parameters.loadAlphaBetaTables is
// cleared. The file is read outside any lock, the switch itself happens under
// StepLock (callers must not hold it), and old tables are released only after
// the switch.
void SelectRateSource(bool useTables, const std::string& tableFile = kDefaultRateTableFile);
bool RateTablesLoaded();
// The table file that the formulas give, in the file's exact layout.
std::string BuildRateTableFile();

// The six rates at one potential, as the references in Rates give them; with
// the tables in force the table index is computed once for all six.
struct RateValues {
    long double alphaN, alphaM, alphaH, betaN, betaM, betaH;
};
void EvaluateRates(long double v, RateValues& out);

// The references that read the tables, and the six tables (file order,
// kRateTableEntries each, entry 0 at -120 mV) while they are loaded, else
// null. Both change only under StepLock.
extern const RateFunctions TabulatedRates;
extern const std::array<double, kRateTableEntries>* LoadedRateTables;
constexpr int kRateTableLowIndex = -3000;   // Round(V·25) of entry 0
constexpr int kRateTableHighIndex = 2000;   // Round(V·25) of the last entry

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

// The six table entries at potential v, kept as the tables hold them, while
// the tables are in force and Round(v·25) lies in their range; false
// otherwise (the formulas apply). One index serves all six.
struct RateTableEntries {
    double alphaN, alphaM, alphaH, betaN, betaM, betaH;
};
inline bool LookUpRateTables(long double v, RateTableEntries& out) {
    const auto* tables = LoadedRateTables;
    if (tables == nullptr) return false;
    const RateFunctions& r = Rates;
    const RateFunctions& t = TabulatedRates;
    if (r.alphaN != t.alphaN || r.alphaM != t.alphaM || r.alphaH != t.alphaH || r.betaN != t.betaN ||
        r.betaM != t.betaM || r.betaH != t.betaH)
        return false;
    std::size_t j;
    if (!RateTableEntry(v, j)) return false;
    out.alphaN = tables[0][j];
    out.alphaM = tables[1][j];
    out.alphaH = tables[2][j];
    out.betaN = tables[3][j];
    out.betaM = tables[4][j];
    out.betaH = tables[5][j];
    return true;
}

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
        default: return std::exp(k * std::log(x));
    }
}

class MembraneModel {
public:
    void Initialise(std::int32_t reserved, MembraneConstants constants, long double initialVoltage,
                    long double startTime);
    void Step();
    void DisplaceVoltage(long double v);
    void StartClamp(long double v);
    void EndClamp();
    void SetStimulusCurrent(long double i);
    void SetConstants(const MembraneConstants& c);  // keeps tempFactor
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
    long double clampVoltage = 0;
};
extern MembraneModel Model;

// ---------------------------------------------------------------- stimulation

// The three checks (voltage steps, current pulses, clamp intervals) in this
// order with the sample's t and V, as a run makes them after each step.
void ApplyStimuli(const SampleRecord& r);

// ---------------------------------------------------------------- trace store

struct PlotPoint {
    std::int32_t x, y;
};

constexpr int kTraceCount = 7;     // V, n, m, h, gK, gNa, Ii
constexpr int kStorePoints = 801;  // points and records 0..800
enum Trace { TraceV, TraceN, TraceM, TraceH, TraceGK, TraceGNa, TraceIi };

struct TraceStore {
    std::array<std::array<PlotPoint, kStorePoints>, kTraceCount> tracePoints;
    std::array<SampleRecord, kStorePoints> samples;
    std::uint16_t sampleCount;
    // The stored x of a point is Round(512·2^timeShift·t), chosen by each run
    // for its maximum time (TimeUnitShift), so that the 16.16 time factor of
    // the view matrix can place every point within half a pixel of its time.
    std::int16_t timeShift;
};
extern TraceStore Traces;

// 0 (512 stored units per ms) for maximum times from 4 to under 64 ms; any
// other gets the power of two that makes the whole run span 2^14 to under
// 2^15 stored units.
constexpr int kTimeShiftLimit = 160;  // |shift| at most this, for any maxTime
int TimeUnitShift(long double maxTime);

void ToPlotCoordinates(SampleRecord& r, int timeShift = 0);
void StoreTracePoint(int index, const SampleRecord& r);

// ---------------------------------------------------------------- run

// Where the run meets the outside. The window layer posts messages and draws;
// batch mode collects. All calls come from the calculation thread. DrawBatch
// runs with DrawMutex held and ShowText with StepLock held (it is called from
// inside a step): both must only post or copy, never take either lock.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void RunStarted() {}                                              // after PrepareRun
    // Draw points lastDrawn..newest of every trace; portAnimation as read under StepLock.
    virtual void DrawBatch(int lastDrawn, int newest, const SampleRecord& current, bool portAnimation) {
        (void)lastDrawn; (void)newest; (void)current; (void)portAnimation;
    }
    virtual void ShowSample(const SampleRecord& r) { (void)r; }               // after each drawing batch
    virtual void ShowText(const std::string& text) { (void)text; }            // corrector errors, stimulus texts
    virtual void RunEnded() {}                                                // last act, after CalcActive is cleared
};

// The text sink of the running calculation (ReportCalcError and the stimulus
// texts go there); a null observer when no run is active.
RunObserver& CurrentObserver();

// A mutex with a bounded wait (the repaint waits at most 2000 ms for the
// drawing lock), built on std::mutex and std::condition_variable so that
// thread checkers see every hand-over.
class TimedMutex {
public:
    void lock();
    void unlock();
    bool try_lock();
    bool try_lock_for(std::chrono::milliseconds timeout);

private:
    bool Acquire() { return !locked_.exchange(true, std::memory_order_acquire); }
    bool WaitForRelease(std::unique_lock<std::mutex>& lock, const std::chrono::milliseconds* timeout);

    // Taken and given back with one atomic operation each while nobody
    // waits; a waiter sleeps on released_ (counted in waiters_ first, so that
    // an unlock sees it and wakes it).
    std::atomic<bool> locked_{false};
    std::atomic<int> waiters_{0};
    std::mutex mutex_;
    std::condition_variable released_;
};

// Locks: StepLock is held by the run for each step and its stimulus checks,
// and by the window thread for every change of settings during a run.
// DrawMutex is held by the run to store a sample and draw a batch, and by the
// repaint. Never held both at once.
extern std::mutex StepLock;
extern TimedMutex DrawMutex;

extern std::atomic<bool> ContinueRun;
// Set by Start before the thread exists, cleared by the run as its last act.
extern std::atomic<bool> CalcActive;
inline bool IsCalcActive() { return CalcActive.load(); }

// Pause between two steps: the run waits holding no lock until resumed.
void RequestPause();
void ResumeRun();
bool PauseRequested();

struct RunOptions {
    int clientWidth = 400;  // drawing cadence: drawEvery = max(1, 800 / width)
    // Whether considerMultitask may sleep before a drawing batch: a window
    // yields to the desktop, a run without one has nothing to yield to.
    bool multitaskYield = true;
};

// Counters of the last run, for batch summaries and tests.
struct RunStatistics {
    long steps = 0;
    std::array<long, 4> calcErrors{};  // n, m, h, v
    float endT = 0, endV = 0;          // t and V that the loop's end test saw last
};
extern RunStatistics LastRun;

long double SampleInterval(long double maxTime);
// Initialises the model from Parameters, reads it into `current`, sets the
// stimulation run state and empties the store. Takes StepLock, then DrawMutex.
void PrepareRun(SampleRecord& current);
// The body of the calculation thread; marks CalcActive true first, clears it
// after the loop and then calls observer.RunEnded(). Sets ContinueRun true at
// its start unless the caller had already marked the run active (and armed
// ContinueRun itself). Runs synchronously in the calling thread; callers hold
// neither lock.
void CalculationThread(RunObserver& observer, RunOptions options = {});

// Start-up state of the engine: records to defaults, formulas in force, the
// model initialised, record 0 of the store written, sampleCount 0.
void InitialiseEngine();

}  // namespace hh
