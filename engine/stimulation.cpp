// The three stimulation checks run after every step: voltage steps, current
// pulses and clamp intervals, each worked through in index order from the
// run's own place in the stimulation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/engine.hpp"
#include "engine/shapes.hpp"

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

template <class Shape>
bool InForce(const Shape& shape, long double t) {
    return shape.from <= t && t < shape.to;
}

// The shaped currents: the step is first limited for the sines and the noise
// in force at t, then their currents and the ramps' at the middle of the
// step that follows are added to what the pulse check set for it.
void ShapeCheck(const Stimulation& stimuli, ShapeProgress& progress, MembraneModel& model, long double t) {
    long double limit = 0;
    const auto tighten = [&limit](long double l) {
        if (limit == 0 || l < limit) limit = l;
    };
    for (const SineStimulus& s : stimuli.Sines())
        if (InForce(s, t)) tighten(SineStepLimit(s));
    for (const NoiseStimulus& n : stimuli.Noises())
        if (InForce(n, t)) tighten(NoiseStepLimit(n));
    if (limit != model.stepLimit || (limit > 0) != model.stepLimited) model.LimitTimeStep(limit);

    const long double at = t + model.timeStep / 2;
    bool any = false;
    long double current = 0;
    for (const RampStimulus& r : stimuli.Ramps())
        if (InForce(r, t)) {
            current += RampCurrent(r, at);
            any = true;
        }
    for (const SineStimulus& s : stimuli.Sines())
        if (InForce(s, t)) {
            current += SineCurrent(s, at);
            any = true;
        }
    const std::vector<NoiseStimulus>& noises = stimuli.Noises();
    if (progress.noise.size() > noises.size()) progress.noise.resize(noises.size());
    for (std::size_t i = 0; i < noises.size(); ++i) {
        if (!InForce(noises[i], t)) continue;
        // A generator per entry, made again when a commit has changed the entry.
        if (i >= progress.noise.size()) progress.noise.resize(i + 1);
        std::optional<NoiseGenerator>& generator = progress.noise[i];
        if (!generator || !(generator->Shape() == noises[i])) generator.emplace(noises[i]);
        current += generator->Current(at);
        any = true;
    }
    if (any) model.SetStimulusCurrent(model.stimulusCurrent + current);  // for the next step only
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
    if (stimuli.HasShapes() || model.stepLimited) [[unlikely]] ShapeCheck(stimuli, progress.shapes, model, r.t);
    if (progress.nextClamp < clamps.size() || model.clampOn) ClampCheck(clamps, progress, model, r.t);
}

}  // namespace hh
