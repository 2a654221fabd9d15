// The ionic current of a sample split into its three parts.
#include "engine/ionic_currents.hpp"

namespace hh {

IonicCurrents SeparateCurrents(const MembraneModel& m, long double v) {
    const MembraneConstants& c = m.constants;
    IonicCurrents i;
    i.potassium = m.gKActual * (v - c.vK);
    i.sodium = m.gNaActual * (v - c.vNa);
    i.leak = c.gL * (v - c.vL);
    return i;
}

void CurrentsRecorder::Record(const SampleRecord& r) {
    const IonicCurrents i = sim_.step.With([&r](const StepState& s) {
        return SeparateCurrents(s.Model, static_cast<long double>(r.V));
    });
    samples_.push_back(r);
    currents_.push_back(i);
}

void CurrentsRecorder::RunStarted(const SampleRecord& initial) {
    samples_.clear();
    currents_.clear();
    Record(initial);
    inner_.RunStarted(initial);
}

void CurrentsRecorder::SampleDue(const SampleRecord& r, const SamplePreferences& p) {
    Record(r);
    inner_.SampleDue(r, p);
}

}  // namespace hh
