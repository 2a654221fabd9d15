#pragma once
// An observer that keeps a run's start and stored samples with what the
// model knew when each was read: the separate ionic currents and dV/dt.
#include <vector>

#include "engine/engine.hpp"
#include "engine/ionic_currents.hpp"

namespace hh {

// Row 0 is the run's start (time 0), rows 1.. its stored samples in order,
// each with its currents, taken from the model's conductances of that
// sample at the sample's stored (32-bit) potential, the potential its Ii
// belongs to, and with dV/dt, the derivative the integrator took for the
// sample's step (mV/ms; 0 while the potential is clamped). Every report is
// passed on to `inner`.
class SampleRecorder : public RelayObserver {
public:
    explicit SampleRecorder(RunObserver& inner) : RelayObserver(inner) {}

    const std::vector<SampleRecord>& Samples() const { return samples_; }
    const std::vector<IonicCurrents>& Currents() const { return currents_; }
    const std::vector<long double>& Derivatives() const { return derivatives_; }

    void SampleRead(const MembraneModel& model, const SampleRecord& r) override;
    void RunStarted(const SampleRecord& initial) override;
    void SampleDue(const SampleRecord& r, const SamplePreferences& p) override;

private:
    void Keep(const SampleRecord& r);

    // What the model held when the newest sample was read; kept with the
    // sample once it is stored (a run that ends at a full store reads one
    // sample it does not store).
    IonicCurrents readCurrents_{};
    long double readDerivative_ = 0;
    std::vector<SampleRecord> samples_;
    std::vector<IonicCurrents> currents_;
    std::vector<long double> derivatives_;
};

}  // namespace hh
