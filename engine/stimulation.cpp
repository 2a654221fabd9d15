// The three stimulation checks run after every step: voltage steps, current
// pulses and clamp intervals, each worked through in index order.
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/engine.hpp"

namespace hh {
namespace {

// An index outside 1..count means no entry is in force (also after Clear All
// during a run, which leaves the indices at 0).
bool InForce(int index, int count) { return index >= 1 && index <= count; }

// Called with step nextStep in force. A step is due at the first check at
// or after its time, however long the steps.
inline void VoltageStepCheck(StepState& s, long double t, RunObserver& events) {
    VoltageStimulation& VoltageSteps = s.VoltageSteps;
    int i = VoltageSteps.nextStep;
    const VoltageStep& step = VoltageSteps.steps[static_cast<std::size_t>(i)];
    if (t - step.at >= 0) {
        events.VoltageStepApplied(VoltageStepEvent{step.strength});
        s.Model.DisplaceVoltage(step.strength);
        VoltageSteps.nextStep = static_cast<std::int16_t>(i + 1);
    }
}

// Called with pulse nextPulse in force.
inline void CurrentPulseCheck(StepState& s, long double t, long double v, RunObserver& events) {
    CurrentStimulation& CurrentPulses = s.CurrentPulses;
    int i = CurrentPulses.nextPulse;
    const StimulusPulse& pulse = CurrentPulses.pulses[static_cast<std::size_t>(i)];
    if (!CurrentPulses.pulseActive && pulse.from <= t) {
        CurrentPulses.voltageAtPulseStart = v;
        CurrentPulses.pulseActive = true;
    }
    if (!CurrentPulses.pulseActive) return;
    if (t < pulse.to) {
        events.CurrentPulseStep(CurrentPulseEvent{pulse.strength, CurrentPulses.voltageAtPulseStart, v});
        s.Model.SetStimulusCurrent(pulse.strength);  // for the next step only
    } else {
        CurrentPulses.pulseActive = false;
        CurrentPulses.nextPulse = static_cast<std::int16_t>(i + 1);
    }
}

inline void ClampCheck(StepState& s, long double t) {
    VoltageClamp& ClampIntervals = s.ClampIntervals;
    MembraneModel& Model = s.Model;
    int i = ClampIntervals.nextPulse;
    if (!InForce(i, ClampIntervals.pulseCount)) {
        // Only this check starts a clamp; with no interval in force (the
        // entries were cleared or cut during a run) a clamp still on is released.
        if (Model.clampOn) Model.EndClamp();
        return;
    }
    const StimulusPulse& interval = ClampIntervals.pulses[static_cast<std::size_t>(i)];
    if (!ClampIntervals.clampActive) {
        if (interval.from <= t) {
            Model.StartClamp(interval.strength);
            ClampIntervals.clampActive = true;
        }
    } else if (t >= interval.to) {
        Model.EndClamp();
        ClampIntervals.clampActive = false;
        ClampIntervals.nextPulse = static_cast<std::int16_t>(i + 1);
    }
}

}  // namespace

void ApplyStimuli(StepState& s, const SampleRecord& r, RunObserver& events) {
    // A check runs only with an entry in force (the clamp check also to
    // release a clamp still on): no arguments are widened for nothing.
    if (InForce(s.VoltageSteps.nextStep, s.VoltageSteps.stepCount)) VoltageStepCheck(s, r.t, events);
    if (InForce(s.CurrentPulses.nextPulse, s.CurrentPulses.pulseCount)) CurrentPulseCheck(s, r.t, r.V, events);
    if (InForce(s.ClampIntervals.nextPulse, s.ClampIntervals.pulseCount) || s.Model.clampOn) ClampCheck(s, r.t);
}

}  // namespace hh
