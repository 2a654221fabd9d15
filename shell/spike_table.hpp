#pragma once
// The spike measures of a run as a table: its columns, the CSV of batch
// mode and the tab-separated text of the window's Copy, and an observer
// that measures a run while passing every report on.
#include <string>
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/spike_measures.hpp"
#include "engine/spikes.hpp"

namespace hh::shell {

// The column headings, each with its unit: spike, onset (ms), threshold
// (mV), peak (mV), amplitude (mV), time to peak (ms), half-width (ms),
// max rise (mV/ms), AHP (mV), AHP time (ms).
const std::vector<std::string>& SpikeTableHeadings();
// One row of texts per spike, in the convention (threshold, peak and AHP are
// potentials; the other measures are the same in both): each number the
// shortest text that reads back as the same double, an absent one empty.
std::vector<std::vector<std::string>> SpikeTableRows(const std::vector<SpikeMeasures>& spikes, const Convention& c);
// The headings and the rows, the fields separated by `separator`, each line
// ending in a line feed.
std::string SpikeTableText(const std::vector<SpikeMeasures>& spikes, const Convention& c, char separator);

// Measures the spikes of a run at `criterion` and passes every report to `inner`
// (whose own spike detector, if any, is not used).
class SpikeTableObserver final : public RunObserver {
public:
    SpikeTableObserver(RunObserver& inner, long double criterion) : inner_(inner), spikes_(criterion) {}
    std::vector<SpikeMeasures> Table() const { return measures_.Table(); }

    SpikeDetector* Spikes() override { return &spikes_; }
    StepWatcher* EveryStep() override { return &measures_; }
    void RunStarted(const SampleRecord& initial) override { inner_.RunStarted(initial); }
    void SampleRead(const MembraneModel& model, const SampleRecord& r) override { inner_.SampleRead(model, r); }
    void SampleDue(const SampleRecord& r, const SamplePreferences& p) override { inner_.SampleDue(r, p); }
    void SampleStored(TraceAccess& traces, int count, const SampleRecord& r) override {
        inner_.SampleStored(traces, count, r);
    }
    void SampleDone(const SampleRecord& r) override { inner_.SampleDone(r); }
    void VoltageStepApplied(const VoltageStepEvent& e) override { inner_.VoltageStepApplied(e); }
    void CurrentPulseStep(const CurrentPulseEvent& e) override { inner_.CurrentPulseStep(e); }
    void CorrectorError(const CorrectorErrorEvent& e) override { inner_.CorrectorError(e); }
    void RunEnded(const RunStatistics& stats) override { inner_.RunEnded(stats); }

private:
    RunObserver& inner_;
    SpikeDetector spikes_;
    SpikeMeasurer measures_{spikes_};
};

}  // namespace hh::shell
