// The settings records, their defaults and resets.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/schema.hpp"
#include "engine/shapes.hpp"

namespace hh {

// Writes only the fields that have a constant's row in the schema; whatever else c holds is left
// as it was.
void SetDefaultConstants(MembraneConstants& c) {
    for (const schema::Row& r : schema::Rows())
        if (schema::IsConstant(r)) schema::SetConstant(c, r.id, r.defaultValue);
}

namespace {

// The first kMaxStimuli entries: no more of a kind are kept.
template <class Entry>
std::vector<Entry> Kept(std::vector<Entry> entries) {
    // Cuts from the end, so the earliest entries survive in their order; a shorter list is
    // returned unchanged.
    if (entries.size() > static_cast<std::size_t>(kMaxStimuli)) entries.resize(kMaxStimuli);
    return entries;
}

}  // namespace

Stimulation::Stimulation(std::vector<VoltageStep> steps, std::vector<StimulusPulse> pulses,
                         std::vector<StimulusPulse> clamps)
    : steps_(Kept(std::move(steps))), pulses_(Kept(std::move(pulses))), clamps_(Kept(std::move(clamps))) {}

// Works on a copy, as do the other With methods: the object it is called on stays as it was, and
// calls can be chained.
Stimulation Stimulation::WithVoltageSteps(std::vector<VoltageStep> steps) const {
    Stimulation s = *this;
    s.steps_ = Kept(std::move(steps));
    return s;
}

Stimulation Stimulation::WithCurrentPulses(std::vector<StimulusPulse> pulses) const {
    Stimulation s = *this;
    s.pulses_ = Kept(std::move(pulses));
    return s;
}

Stimulation Stimulation::WithClampIntervals(std::vector<StimulusPulse> clamps) const {
    Stimulation s = *this;
    s.clamps_ = Kept(std::move(clamps));
    return s;
}

Stimulation Stimulation::WithRamps(std::vector<RampStimulus> ramps) const {
    Stimulation s = *this;
    s.ramps_ = Kept(std::move(ramps));
    // Recomputed from all three lists, because clearing one must not hide the others: with a sine
    // present, an empty ramp list still leaves the flag true. WithSines and WithNoises do the
    // same.
    s.hasShapes_ = !s.ramps_.empty() || !s.sines_.empty() || !s.noises_.empty();
    return s;
}

Stimulation Stimulation::WithSines(std::vector<SineStimulus> sines) const {
    Stimulation s = *this;
    s.sines_ = Kept(std::move(sines));
    s.hasShapes_ = !s.ramps_.empty() || !s.sines_.empty() || !s.noises_.empty();
    return s;
}

Stimulation Stimulation::WithNoises(std::vector<NoiseStimulus> noises) const {
    Stimulation s = *this;
    s.noises_ = Kept(std::move(noises));
    s.hasShapes_ = !s.ramps_.empty() || !s.sines_.empty() || !s.noises_.empty();
    return s;
}

void SetDefaultParameters(ParameterSet& p) {
    // Start from zero: tempFactor and the window fields have no default of their own.
    p = ParameterSet{};
    // Stored in 16 bits, so the size of ParameterSet must stay below 65536 bytes.
    p.recordSize = static_cast<std::uint16_t>(sizeof(ParameterSet));
    p.maxTime = schema::RowOf(schema::Id::MaxTime).defaultValue;
    p.initialVoltage = schema::RowOf(schema::Id::InitialVoltage).defaultValue;
    p.reserved = 0;
    // tempFactor stays 0 here; MembraneModel::Initialise computes it from the temperature.
    SetDefaultConstants(p.constants);
    // Agrees with Simulation::Reset, which installs a default RateSource without tables alongside
    // these parameters.
    p.loadAlphaBetaTables = false;
    // False selects the stimulus term that divides the current by the total conductance.
    p.trueCurrent = false;
    // With false, PrepareRun starts the gates at their steady state for potential 0, whatever the
    // initial voltage.
    p.gatesAtInitialVoltage = false;
    p.portAnimation = true;
    // Makes BatchDrawingObserver sleep 1 ms before each sample it draws.
    p.considerMultitask = true;
    p.windowPlacementValid = false;
    p.settingsFileName = "ZELB.hxl";
}

}  // namespace hh
