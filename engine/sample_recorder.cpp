// The samples of a run with the currents and dV/dt the model had for each.
#include "engine/sample_recorder.hpp"

namespace hh {

void SampleRecorder::SampleRead(const MembraneModel& model, const SampleRecord& r) {
    readCurrents_ = SeparateCurrents(model, static_cast<long double>(r.V));
    // Under a clamp the potential is set, not integrated: its table's derivative is stale.
    readDerivative_ = model.clampOn ? 0 : model.vTable.derivative;
    inner_.SampleRead(model, r);
}

void SampleRecorder::Keep(const SampleRecord& r) {
    samples_.push_back(r);
    currents_.push_back(readCurrents_);
    derivatives_.push_back(readDerivative_);
}

void SampleRecorder::RunStarted(const SampleRecord& initial) {
    samples_.clear();
    currents_.clear();
    derivatives_.clear();
    Keep(initial);
    inner_.RunStarted(initial);
}

void SampleRecorder::SampleDue(const SampleRecord& r, const SamplePreferences& p) {
    Keep(r);
    inner_.SampleDue(r, p);
}

}  // namespace hh
