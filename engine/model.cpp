// The membrane integrator: trapezoidal rule with a second-difference
// correction, solved per variable by an iterated corrector.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "engine/engine.hpp"
#include "engine/format.hpp"

namespace hh {

namespace {

constexpr int kMaxCorrectorPasses = 1001;

// The three step lengths as x87 values (0.01, 0.005 and 0.001 rounded to 64
// significant bits) in every long double format, so that the model time
// they add up to is the same everywhere.
constexpr long double kLongStep = 0xa.3d70a3d70a3d70ap-10L;
constexpr long double kMiddleStep = 0xa.3d70a3d70a3d70ap-11L;
constexpr long double kShortStep = 0x8.3126e978d4fdf3bp-13L;
static_assert(kLongDoubleDigits != 64 || (kLongStep == 0.01L && kMiddleStep == 0.005L && kShortStep == 0.001L),
              "the step lengths are the x87 values of 0.01, 0.005 and 0.001");

// The longest of the three lengths that is not longer than `step` and lies
// within `limit`; the shortest when none does.
long double WithinLimit(long double step, long double limit) {
    if (step <= limit) return step;
    return limit >= kMiddleStep ? kMiddleStep : kShortStep;
}

long double ChooseTimeStep(const MembraneModel& m) {
    long double v = fabsl(m.vTable.value);
    long double dvdt = fabsl(m.vTable.derivative);
    long double step = v > 100 ? kShortStep : v < 20 && dvdt < 10 ? kLongStep : kMiddleStep;
    if (m.stepLimited) [[unlikely]] step = WithinLimit(step, m.stepLimit);
    return step;
}

[[gnu::noinline, gnu::cold]] void ReportCalcError(CalcErrorSink* sink, char name) {
    if (sink != nullptr) sink->CalcError(name);
}

// One corrector pass from the estimate in `w.value`: the derivative there, its
// differences to the previous step's, and the new estimate. Returns whether
// the estimate has settled. The previous step's entries are read where they
// are used: spilling them as 80-bit copies is the dearest part of a step.
template <typename Rate>
inline bool CorrectorPass(long double halfStep, const Rate& rate, const DifferenceTable& table, DifferenceTable& w) {
    w.derivative = rate(w.value);
    w.firstDifference = w.derivative - table.derivative;
    w.secondDifference = w.firstDifference - table.firstDifference;
    const long double previous = w.value;
    w.value = table.value +
              halfStep * ((table.derivative + w.derivative) - (table.secondDifference + w.secondDifference) / 12);
    return fabsl(w.value - previous) <= 0.001L * fabsl(w.value);
}

// The whole corrector, out of line, for a step whose first pass does not
// settle: it repeats that pass (the same operations on the same values, so
// the same bits) and goes on to pass 1001 at most.
template <typename Rate>
[[gnu::noinline]] void CorrectWithPasses(CalcErrorSink* sink, char name, long double halfStep, const Rate& rate,
                                         DifferenceTable& table) {
    DifferenceTable w;
    w.value = table.value + table.increment;  // the prediction
    int pass = 0;
    bool settled = false;
    while (!settled && pass < kMaxCorrectorPasses) {
        settled = CorrectorPass(halfStep, rate, table, w);
        ++pass;
    }
    if (pass == kMaxCorrectorPasses) ReportCalcError(sink, name);  // whether or not the last pass settled
    // The stored derivative is the one of the estimate that entered the last pass.
    table.increment = w.value - table.value;
    table.value = w.value;
    table.derivative = w.derivative;
    table.firstDifference = w.firstDifference;
    table.secondDifference = w.secondDifference;
}

// Advances one variable over the step just added to the model's time.
// `rate(x)` is the derivative at the estimate x, its potential or stimulus
// term bound in by the caller. The first pass, which nearly always settles,
// is straight-line code whose values need not outlive it.
template <typename Rate>
inline void CorrectVariable(CalcErrorSink* sink, char name, long double halfStep, const Rate& rate,
                            DifferenceTable& table) {
    const long double prediction = table.value + table.increment;
    const long double derivative = rate(prediction);
    const long double firstDifference = derivative - table.derivative;
    const long double secondDifference = firstDifference - table.firstDifference;
    const long double value =
        table.value + halfStep * ((table.derivative + derivative) - (table.secondDifference + secondDifference) / 12);
    const long double bound = 0.001L * fabsl(value);
    if (fabsl(value - prediction) <= bound) [[likely]] {
        table.increment = value - table.value;
        table.value = value;
        table.derivative = derivative;
        table.firstDifference = firstDifference;
        table.secondDifference = secondDifference;
    } else {
        CorrectWithPasses(sink, name, halfStep, rate, table);
    }
}

// A gate at its steady state at potential v, from its rates there (slots in
// file order: alpha, then beta); v is 0 for a gate at rest.
void InitGate(long double tempFactor, long double multiplier, const RateSource& rates, RateSlot alphaSlot, RateSlot betaSlot,
              long double v, DifferenceTable& table) {
    table = DifferenceTable{};
    const long double a0 = rates.Rate(alphaSlot, v), b0 = rates.Rate(betaSlot, v);
    const long double a = a0 * tempFactor * multiplier;
    const long double b = b0 * tempFactor * multiplier;
    const long double s = a + b;
    // Rates multiplied by 0 (or a temperature factor that underflows) leave
    // the gate at its steady value, which no multiplier changes: the
    // unscaled rates give it (the scaled ones would give 0/0).
    table.value = s == 0 ? a0 / (a0 + b0) : a / s;
    table.derivative = (1 - table.value) * a - b * table.value;
    table.curvature = -s * table.derivative;
    long double third = -s * table.curvature;
    // The start-up differences use a fixed 0.005, whatever the first step.
    table.increment = table.derivative * kMiddleStep;
    table.firstDifference = table.curvature * kMiddleStep;
    table.secondDifference = third * kMiddleStep;
}

// Whether x is +0. The x87 format is read from its bytes (no status word
// round trip); its 10 bytes are not the whole value in other formats.
inline bool IsPositiveZero(const long double& x) {
    if constexpr (kLongDoubleDigits == 64) {
        std::uint64_t significand;
        std::uint16_t signAndExponent;
        std::memcpy(&significand, &x, sizeof significand);
        std::memcpy(&signAndExponent, reinterpret_cast<const unsigned char*>(&x) + 8, sizeof signAndExponent);
        return significand == 0 && signAndExponent == 0;
    } else {
        return x == 0 && !std::signbit(x);
    }
}

inline void UpdateConductances(MembraneModel& m) {
    const MembraneConstants& c = m.constants;
    m.gKActual = IntPower(m.nTable.value, c.powerN) * c.gK;
    m.gNaActual = IntPower(m.mTable.value, c.powerM) * c.gNa * IntPower(m.hTable.value, c.powerH);
}

// The stimulus term of the established rule: current over total conductance.
inline long double StimulusOverConductance(const MembraneModel& m) {
    const long double total = m.gKActual + m.gNaActual + m.constants.gL;
    // Without a stimulus the quotient is +0 for any positive total; a
    // membrane without conductance gets no stimulus term either (0/0
    // would make V NaN although no current flows).
    return IsPositiveZero(m.stimulusCurrent) && total >= 0 ? 0.0L : m.stimulusCurrent / total;
}

long double CurvatureTerm(const MembraneModel& m) {
    return (m.gKActual + m.gNaActual + m.constants.gL) * m.vTable.curvature;
}

void RescaleDifferences(MembraneModel& m, long double oldStep) {
    long double r = m.timeStep / oldStep;
    for (DifferenceTable* t : {&m.vTable, &m.nTable, &m.mTable, &m.hTable}) {
        t->firstDifference = t->firstDifference * r;
        t->secondDifference = t->secondDifference * (r * r);
    }
}

}  // namespace

long double MembraneModel::IonicCurrent(long double v) const {
    return gKActual * (v - constants.vK) + gNaActual * (v - constants.vNa) + constants.gL * (v - constants.vL);
}

long double MembraneModel::IonicCurrentRate(long double v, long double dvdt) const {
    // The exponents 4 and 3 are fixed here, whatever the gate powers.
    long double n = nTable.value, m = mTable.value, h = hTable.value;
    return (gKActual + gNaActual + constants.gL) * dvdt +
           (v - constants.vK) * 4 * constants.gK * IntPower(n, 3) * nTable.derivative +
           (v - constants.vNa) * constants.gNa * IntPower(m, 2) * (3 * h * mTable.derivative + m * hTable.derivative);
}

void MembraneModel::Initialise(std::int32_t reserved, MembraneConstants c, long double initialVoltage,
                               long double startTime, const RateSource& rates, long double gateVoltage) {
    (void)reserved;
    constants = c;
    clampOn = false;
    stepLimit = 0;
    stepLimited = false;
    vTable = DifferenceTable{};
    vTable.value = initialVoltage;
    time = startTime;
    stimulusCurrent = 0;
    constants.tempFactor = TemperatureFactor(constants.temp);
    // The gates start at their steady state at gateVoltage (rest, 0, unless a
    // caller asks otherwise), whatever the initial voltage.
    InitGate(constants.tempFactor, constants.dxdtMultiplierN, rates, kAlphaN, kBetaN, gateVoltage, nTable);
    InitGate(constants.tempFactor, constants.dxdtMultiplierM, rates, kAlphaM, kBetaM, gateVoltage, mTable);
    InitGate(constants.tempFactor, constants.dxdtMultiplierH, rates, kAlphaH, kBetaH, gateVoltage, hTable);
    UpdateConductances(*this);
    timeStep = ChooseTimeStep(*this);
    vTable.derivative = -IonicCurrent(vTable.value) / constants.cm;
    vTable.curvature = -IonicCurrentRate(vTable.value, vTable.derivative) / constants.cm;
    vTable.increment = vTable.derivative * timeStep;
    vTable.firstDifference = vTable.curvature * timeStep;
}


// Steps 3 to 7 of a step, with the gates' six rates at the step's potential.
template <typename Values>
inline void MembraneModel::Advance(long double halfStep, const Values& r) {
    const MembraneConstants& c = constants;
    CorrectVariable(errorSink, 'n', halfStep, [&](long double x) {
        return c.dxdtMultiplierN * c.tempFactor * (r.alphaN * (1 - x) - r.betaN * x);
    }, nTable);
    CorrectVariable(errorSink, 'm', halfStep, [&](long double x) {
        return c.dxdtMultiplierM * c.tempFactor * (r.alphaM * (1 - x) - r.betaM * x);
    }, mTable);
    CorrectVariable(errorSink, 'h', halfStep, [&](long double x) {
        return c.dxdtMultiplierH * c.tempFactor * (r.alphaH * (1 - x) - r.betaH * x);
    }, hTable);
    UpdateConductances(*this);
    if (clampOn) {
        vTable.value = clampVoltage;
    } else {
        // The stimulus enters as a current density (Cm·dV/dt = I - Ii) or, by
        // the established rule, as current over total conductance.
        const long double s = trueCurrent ? stimulusCurrent : StimulusOverConductance(*this);
        CorrectVariable(errorSink, 'v', halfStep, [&](long double x) { return (s - IonicCurrent(x)) / constants.cm; }, vTable);
    }
    // Fields that keep their value are not written again: 80-bit stores are dear.
    const long double oldStep = timeStep;
    const long double newStep = ChooseTimeStep(*this);
    if (newStep != oldStep) {
        timeStep = newStep;
        RescaleDifferences(*this, oldStep);
    }
    if (!IsPositiveZero(stimulusCurrent)) stimulusCurrent = 0;
}

void MembraneModel::Step(const RateSource& rates) {
    // A step of at least 0.001 ms (above 2^-10) and a time below 2^39 ms: the
    // exponents lie at most 48 apart, so the x87 sum (see RoundToX87).
    time = RoundToX87(time + timeStep);
    const long double halfStep = timeStep / 2;
    // The gates see one potential for the whole step, so their rates are
    // evaluated once here; every corrector pass would compute the same values.
    const long double vg = clampOn ? clampVoltage : vTable.value + vTable.increment;
    RateTableEntries entries;
    if (rates.LookUp(vg, entries)) {
        Advance(halfStep, entries);
    } else {
        RateValues r;
        rates.Evaluate(vg, r);
        Advance(halfStep, r);
    }
}

void MembraneModel::DisplaceVoltage(long double v) {
    vTable.value = v;
    vTable.derivative = -IonicCurrent(v) / constants.cm;
    vTable.curvature = -IonicCurrentRate(v, vTable.derivative) / constants.cm;
    vTable.firstDifference = vTable.curvature * timeStep;
    vTable.secondDifference = -CurvatureTerm(*this) / constants.cm;
}

void MembraneModel::StartClamp(long double v) {
    clampOn = true;
    clampVoltage = v;
}

void MembraneModel::EndClamp() { clampOn = false; }

void MembraneModel::SetStimulusCurrent(long double i) { stimulusCurrent = i; }

void MembraneModel::LimitTimeStep(long double limit) {
    stepLimited = limit > 0;
    stepLimit = stepLimited ? limit : 0;
    if (!stepLimited) return;
    const long double oldStep = timeStep;
    const long double newStep = WithinLimit(oldStep, limit);
    if (newStep != oldStep) {
        timeStep = newStep;
        RescaleDifferences(*this, oldStep);
    }
}

void MembraneModel::SetConstants(const MembraneConstants& c) {
    long double tempFactor = constants.tempFactor;
    constants = c;
    constants.tempFactor = tempFactor;
}

std::pair<long double, long double> MembraneModel::MaxConductances() const { return {constants.gK, constants.gNa}; }

void MembraneModel::ReadSample(SampleRecord& r) const {
    r.t = static_cast<float>(time);
    r.dt = static_cast<float>(timeStep);
    r.V = static_cast<float>(vTable.value);
    r.n = static_cast<float>(nTable.value);
    r.m = static_cast<float>(mTable.value);
    r.h = static_cast<float>(hTable.value);
    r.gKActual = static_cast<float>(gKActual);
    r.gNaActual = static_cast<float>(gNaActual);
    // The current of the sample belongs to the potential as stored in it.
    r.Ii = static_cast<float>(IonicCurrent(static_cast<long double>(r.V)));
}

}  // namespace hh
