// The settings records, their defaults and resets.
#include "engine/engine.hpp"
#include "engine/schema.hpp"

namespace hh {

void SetDefaultConstants(MembraneConstants& c) {
    for (const schema::Row& r : schema::Rows())
        if (schema::IsConstant(r)) schema::SetConstant(c, r.id, r.defaultValue);
}

void ResetVoltageSteps(VoltageStimulation& s) {
    s.recordSize = static_cast<std::uint16_t>(sizeof(VoltageStimulation));
    for (int i = 1; i <= kMaxStimuli; ++i) s.steps[static_cast<std::size_t>(i)] = {0, 0};
    s.nextStep = 0;
    s.stepCount = 0;
}

void ResetCurrentPulses(CurrentStimulation& s) {
    for (auto& p : s.pulses) p = {0, 0, -30};
    s.pulseActive = false;
    s.nextPulse = 0;
    s.pulseCount = 0;
}

void ResetVoltageClamp(VoltageClamp& s) {
    for (auto& p : s.pulses) p = {0, 0, 0};
    s.clampActive = false;
    s.nextPulse = 0;
    s.pulseCount = 0;
}

void SetDefaultParameters(ParameterSet& p) {
    // Start from zero: tempFactor and the window fields have no default of their own.
    p = ParameterSet{};
    p.recordSize = static_cast<std::uint16_t>(sizeof(ParameterSet));
    p.maxTime = schema::RowOf(schema::Id::MaxTime).defaultValue;
    p.initialVoltage = schema::RowOf(schema::Id::InitialVoltage).defaultValue;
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
