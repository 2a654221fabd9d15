// Batch mode with an experiment: its runs on every core (or --jobs), the
// progress on standard error, the summary figures there too, the table as
// CSV (--csv or standard output) and the chart (--png).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <memory>
#include <string>
#include <functional>
#include <utility>
#include <vector>
#include <unistd.h>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"
#include "words/words.hpp"

namespace hh::shell {
namespace {

// Set by SIGINT and SIGTERM while an experiment runs: the experiment stops
// between samples and nothing is written.
std::atomic<bool> gStop{false};
extern "C" void OnStopSignal(int) { gStop.store(true); }

// Catches SIGINT and SIGTERM for its lifetime, then puts the old handlers back.
class StopSignals {
public:
    StopSignals() {
        struct sigaction a{};
        a.sa_handler = OnStopSignal;
        sigemptyset(&a.sa_mask);
        sigaction(SIGINT, &a, &oldInt_);
        sigaction(SIGTERM, &a, &oldTerm_);
    }
    ~StopSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }

private:
    struct sigaction oldInt_{}, oldTerm_{};
};

// On a terminal: a bar redrawn at most four times a second and erased at the
// end. Otherwise: one line per finished row.
class ProgressReport {
public:
    explicit ProgressReport(int rows) : rows_(rows) {}

    void Update(const experiments::Progress& p) {
        if (!line_.Due()) return;
        constexpr int kBar = 30;
        const int filled = std::clamp(static_cast<int>(p.fraction * kBar + 0.5), 0, kBar);
        line_.Show("hhcalc: [" + std::string(static_cast<std::size_t>(filled), '#') +
                   std::string(static_cast<std::size_t>(kBar - filled), ' ') + "] " + FormatFixed(100 * p.fraction, 3, 0) +
                   "%, " + std::to_string(p.rowsDone) + " of " + std::to_string(p.rowsTotal) + " rows, " +
                   std::to_string(p.runsDone) + " runs");
    }

    void RowDone() {
        ++done_;
        if (line_.Shown()) return;
        std::fprintf(stderr, "hhcalc: %d of %d rows done\n", done_, rows_);
        std::fflush(stderr);
    }

    void Erase() { line_.Erase(); }

private:
    int rows_;
    int done_ = 0;
    // A short experiment shows no bar at all.
    TerminalProgressLine line_;
};

// V against t of the stored samples of one run of the protocol.
std::vector<std::pair<double, double>> VoltageTrace(const experiments::Protocol& p, const RateSource& rates) {
    auto sim = std::make_unique<Simulation>();
    experiments::ApplyProtocol(p, *sim, rates);
    RunObserver quiet;
    sim->Run(quiet);
    std::vector<std::pair<double, double>> points;
    auto traces = sim->traces.Read();
    for (std::size_t i = 1; i <= static_cast<std::size_t>(traces->sampleCount); ++i) points.emplace_back(traces->samples[i].t, traces->samples[i].V);
    return points;
}

}  // namespace

bool ThresholdChartTraces(const experiments::Protocol& protocol, const experiments::ExperimentOptions& x,
                          const RateSource& rates, const experiments::ExperimentResult& r, display::ThresholdTraces& traces) {
    if (x.kind != experiments::ExperimentKind::Threshold || r.figures.empty() || !r.figures[0].value ||
        *r.figures[0].value == 0)
        return false;
    const long double threshold = *r.figures[0].value;
    traces.belowStrength = threshold * (1 - x.precision);
    traces.atThreshold = VoltageTrace(experiments::ThresholdRunProtocol(protocol, x, threshold), rates);
    traces.below = VoltageTrace(experiments::ThresholdRunProtocol(protocol, x, traces.belowStrength), rates);
    return true;
}

namespace {

bool WriteChart(const BatchOptions& o, const experiments::Protocol& protocol, const experiments::ExperimentOptions& x,
                const RateSource& rates, const experiments::ExperimentResult& r, std::string& error) {
    display::ThresholdTraces traces;
    const display::ThresholdTraces* shown = ThresholdChartTraces(protocol, x, rates, r, traces) ? &traces : nullptr;
    platform::PresentationSpace ps;
    ps.SetSize(o.haveFigureSize ? o.figureWidth : display::kChartPictureWidth,
               o.haveFigureSize ? o.figureHeight : display::kChartPictureHeight);
    display::DrawChart(ps, display::ExperimentChart(x, r.table, r.figures, shown, o.convention, protocol.trueCurrent));
    return WriteSurfacePng(ps, o.pngFile, error);
}

}  // namespace

int RunExperimentBatch(const BatchOptions& o, const experiments::Protocol& protocol,
                       const experiments::ExperimentOptions& x, const RateSource& rates) {
    ProgressReport report(static_cast<int>(experiments::RowCount(x)));
    experiments::ExperimentControl control;
    control.jobs = o.jobs;
    control.cancel = &gStop;
    control.progress = [&](const experiments::Progress& p) { report.Update(p); };
    control.rowDone = [&](std::size_t, const std::vector<experiments::Cell>&) { report.RowDone(); };
    experiments::ExperimentResult result;
    {
        gStop = false;
        StopSignals signals;
        try {
            result = experiments::RunExperiment(protocol, x, rates, control);
        } catch (const Error& e) {
            report.Erase();
            BatchMessage(words::ExperimentCannotRunLine(experiments::KindName(x.kind), e.what()));
            return kBatchExitBadInput;
        }
    }
    report.Erase();
    if (result.cancelled) {
        BatchMessage("the experiment was stopped; nothing was written");
        return kBatchExitFailed;
    }
    // The table, the figures and the chart in the convention.
    const experiments::ExperimentResult shown = experiments::ShownResult(result, o.convention);
    const std::string figures = experiments::FiguresText(shown.figures);
    std::fputs(figures.c_str(), stderr);

    if (!o.pngFile.empty()) {
        std::string error;
        if (!WriteChart(o, protocol, x, rates, result, error)) {
            BatchMessage("--png: " + error);
            return kBatchExitFailed;
        }
    }
    return WriteBatchOutput("--csv", o.csvFile, experiments::TableCsv(shown.table), false) ? 0 : kBatchExitFailed;
}

}  // namespace hh::shell
