// The three stimulation checks run after every step: voltage steps, current
// pulses and clamp intervals, each worked through in index order from the
// run's own place in the stimulation.
#include "engine/engine.hpp"

namespace hh {
namespace {

// Called with step progress.nextStep in force. A step is due at the first
// check at or after its time, however long the steps.
inline void VoltageStepCheck(const VoltageStep& step, StimulationProgress& progress, MembraneModel& model,
                             long double t, RunObserver& events) {
    if (t - step.at >= 0) {
        events.VoltageStepApplied(VoltageStepEvent{step.strength});
        model.DisplaceVoltage(step.strength);
        ++progress.nextStep;
    }
}

// Called with pulse progress.nextPulse in force.
inline void CurrentPulseCheck(const StimulusPulse& pulse, StimulationProgress& progress, MembraneModel& model,
                              long double t, long double v, RunObserver& events) {
    if (!progress.pulseActive && pulse.from <= t) {
        progress.voltageAtPulseStart = v;
        progress.pulseActive = true;
    }
    if (!progress.pulseActive) return;
    if (t < pulse.to) {
        events.CurrentPulseStep(CurrentPulseEvent{pulse.strength, progress.voltageAtPulseStart, v});
        model.SetStimulusCurrent(pulse.strength);  // for the next step only
    } else {
        progress.pulseActive = false;
        ++progress.nextPulse;
    }
}

inline void ClampCheck(const std::vector<StimulusPulse>& intervals, StimulationProgress& progress,
                       MembraneModel& model, long double t) {
    if (progress.nextClamp >= intervals.size()) {
        // Only this check starts a clamp; with no interval in force (the
        // entries were cleared or cut during a run) a clamp still on is released.
        if (model.clampOn) model.EndClamp();
        return;
    }
    const StimulusPulse& interval = intervals[progress.nextClamp];
    if (!progress.clampActive) {
        if (interval.from <= t) {
            model.StartClamp(interval.strength);
            progress.clampActive = true;
        }
    } else if (t >= interval.to) {
        model.EndClamp();
        progress.clampActive = false;
        ++progress.nextClamp;
    }
}

}  // namespace

void ApplyStimuli(const Stimulation& stimuli, StimulationProgress& progress, MembraneModel& model,
                  const SampleRecord& r, RunObserver& events) {
    // A check runs only with an entry in force (the clamp check also to
    // release a clamp still on): no arguments are widened for nothing.
    const std::vector<VoltageStep>& steps = stimuli.VoltageSteps();
    if (progress.nextStep < steps.size()) VoltageStepCheck(steps[progress.nextStep], progress, model, r.t, events);
    const std::vector<StimulusPulse>& pulses = stimuli.CurrentPulses();
    if (progress.nextPulse < pulses.size())
        CurrentPulseCheck(pulses[progress.nextPulse], progress, model, r.t, r.V, events);
    const std::vector<StimulusPulse>& clamps = stimuli.ClampIntervals();
    if (progress.nextClamp < clamps.size() || model.clampOn) ClampCheck(clamps, progress, model, r.t);
}

}  // namespace hh
