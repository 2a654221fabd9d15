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
class SpikeTableObserver final : public RelayObserver {
public:
    SpikeTableObserver(RunObserver& inner, long double criterion) : RelayObserver(inner), spikes_(criterion) {}
    std::vector<SpikeMeasures> Table() const { return measures_.Table(); }

    SpikeDetector* Spikes() override { return &spikes_; }
    StepWatcher* EveryStep() override { return &measures_; }

private:
    SpikeDetector spikes_;
    SpikeMeasurer measures_{spikes_};
};

}  // namespace hh::shell
