// The settings records, their defaults and resets.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/shapes.hpp"

namespace hh {

void SetDefaultConstants(MembraneConstants& c) {
    c.vK = 12;
    c.vNa = -115;
    c.vL = -10.6L;
    c.gK = 36;
    c.gNa = 120;
    c.gL = 0.3L;
    c.cm = 2;
    c.k = 3.5L;
    c.temp = 6.3L;
    c.dxdtMultiplierN = 1;
    c.dxdtMultiplierM = 1;
    c.dxdtMultiplierH = 1;
    c.powerN = 4;
    c.powerM = 3;
    c.powerH = 1;
}

namespace {

// The first kMaxStimuli entries: no more of a kind are kept.
template <class Entry>
std::vector<Entry> Kept(std::vector<Entry> entries) {
    if (entries.size() > static_cast<std::size_t>(kMaxStimuli)) entries.resize(kMaxStimuli);
    return entries;
}

}  // namespace

Stimulation::Stimulation(std::vector<VoltageStep> steps, std::vector<StimulusPulse> pulses,
                         std::vector<StimulusPulse> clamps)
    : steps_(Kept(std::move(steps))), pulses_(Kept(std::move(pulses))), clamps_(Kept(std::move(clamps))) {}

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
    p.recordSize = static_cast<std::uint16_t>(sizeof(ParameterSet));
    p.maxTime = 10;
    p.initialVoltage = 0;
    p.reserved = 0;
    SetDefaultConstants(p.constants);
    p.loadAlphaBetaTables = false;
    p.trueCurrent = false;
    p.gatesAtInitialVoltage = false;
    p.portAnimation = true;
    p.considerMultitask = true;
    p.windowPlacementValid = false;
    p.settingsFileName = "ZELB.hxl";
}

}  // namespace hh
