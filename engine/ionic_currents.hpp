#pragma once
// The ionic current of a sample split into its sodium, potassium and leak
// parts, and an observer that records them with each sample of a run.
#include <vector>

#include "engine/engine.hpp"

namespace hh {

// µA/cm², 1952 convention (inward positive, as Ii).
struct IonicCurrents {
    long double sodium;     // gNa·m³h·(V - vNa)
    long double potassium;  // gK·n⁴·(V - vK)
    long double leak;       // gL·(V - vL)
};

// The three terms of m.IonicCurrent(v), each formed as it forms them:
// (potassium + sodium) + leak is m.IonicCurrent(v), bit for bit.
IonicCurrents SeparateCurrents(const MembraneModel& m, long double v);

// A run's start (time 0) and its stored samples, each with its currents
// taken from the model's conductances of that sample at the sample's stored
// (32-bit) potential, the potential its Ii belongs to; every report is
// passed on to `inner`. The model is read between two steps, once the
// sample is read and the step's stimulus checks made: those checks move V
// or start a clamp but change no conductance.
class CurrentsRecorder : public RunObserver {
public:
    CurrentsRecorder(const Simulation& sim, RunObserver& inner) : sim_(sim), inner_(inner) {}

    // Row 0 is the run's start, rows 1.. its stored samples in order.
    const std::vector<SampleRecord>& Samples() const { return samples_; }
    const std::vector<IonicCurrents>& Currents() const { return currents_; }

    void RunStarted(const SampleRecord& initial) override;
    void SampleDue(const SampleRecord& r, const SamplePreferences& p) override;
    void SampleStored(TraceAccess& traces, int count, const SampleRecord& r) override {
        inner_.SampleStored(traces, count, r);
    }
    void SampleDone(const SampleRecord& r) override { inner_.SampleDone(r); }
    void ShowText(const std::string& text) override { inner_.ShowText(text); }
    bool TakesPulseTexts() const override { return inner_.TakesPulseTexts(); }
    void RunEnded(const RunStatistics& stats) override { inner_.RunEnded(stats); }

private:
    void Record(const SampleRecord& r);

    const Simulation& sim_;
    RunObserver& inner_;
    std::vector<SampleRecord> samples_;
    std::vector<IonicCurrents> currents_;
};

}  // namespace hh
