// The settings records, their defaults and resets.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/engine.hpp"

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
