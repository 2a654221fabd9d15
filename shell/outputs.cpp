// The window's commands for kept runs, figures and the lab report.
#include <algorithm>
#include <ctime>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/fileio.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace hh::shell {
namespace {

// Used for a figure when the window's own side is outside the limits, as before it has a proper
// size.
constexpr int kFallbackFigureWidth = 400, kFallbackFigureHeight = 380;

std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
    return out;
}

// A side out of range is replaced, not moved to the nearest limit. Width and height are judged
// apart, so one may be the window's and the other the fallback.
int FigureSide(int side, int fallback) { return side >= kFigureMinSize && side <= kFigureMaxSize ? side : fallback; }

}  // namespace

// What changed for each kept run from the one before; for the first, from the defaults.
std::vector<std::string> KeptRunChanges(const display::PlotWindow& plot) {
    // One text for each kept run, in the order of KeptRuns; callers use the same index for both
    // lists.
    std::vector<std::string> changes;
    // The defaults stand in as the run before the first. All values are put in the convention
    // shown now, so runs are compared on the same footing.
    ProtocolValues before = ShownProtocolValues(DefaultRunRecords(), plot.ShownConvention());
    for (const display::KeptRun& run : plot.KeptRuns()) {
        ProtocolValues values = ShownProtocolValues(run.protocol, plot.ShownConvention());
        std::string text = Joined(ProtocolChanges(before, values));
        // The list is empty only at the first run, which picks the wording that names the
        // defaults.
        if (changes.empty()) text = text.empty() ? "the defaults" : "from the defaults: " + text;
        else if (text.empty()) text = "no change";
        changes.push_back(std::move(text));
        // Each run becomes the measure for the next. If gNa goes 120, 100, 100, the second run
        // names the change and the third says "no change".
        before = std::move(values);
    }
    return changes;
}

// Row i of the dialog is kept run i; ChooseKeptRuns relies on this to turn the chosen row back
// into a run.
settings::KeptRunsRequest KeptRunsRows(const display::PlotWindow& plot) {
    settings::KeptRunsRequest r;
    r.keepRuns = plot.KeepRuns();
    const auto changes = KeptRunChanges(plot);
    const auto& kept = plot.KeptRuns();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        r.numbers.push_back("Run " + std::to_string(kept[i].number));
        r.changes.push_back(changes[i]);
        if (kept[i].number == plot.ChosenRun()) r.chosen = static_cast<int>(i);
    }
    // A chosen run of 0 means following the store's run, not a run numbered 0. When that run is
    // kept it is the last row, so that row is marked.
    if (plot.ChosenRun() == 0 && plot.LiveRunIsKept()) r.chosen = static_cast<int>(kept.size()) - 1;
    return r;
}

void ChooseKeptRuns(MainWindowState& program, Window* owner) {
    display::PlotWindow& plot = program.plot;
    settings::KeptRunsRequest r = KeptRunsRows(plot);
    if (!settings::RunKeptRunsDialog(owner, r)) return;
    const auto& kept = plot.KeptRuns();
    // The newest run chosen follows the newest: the store's run.
    const bool newest = r.chosen == static_cast<int>(kept.size()) - 1 && plot.LiveRunIsKept();
    // With three runs kept and the live one among them, row 2 gives 0 and row 1 gives that run's
    // own number; no row gives 0 as well. This is worked out before SetKeepRuns, because kept
    // refers to the plot's own list.
    const int number = r.chosen >= 0 && !newest ? kept[static_cast<std::size_t>(r.chosen)].number : 0;
    // Compared before the new setting is stored, or the two would always be equal.
    const bool redraw = r.keepRuns != plot.KeepRuns();
    // The cursor's column table belongs to the run it was built for.
    plot.HideCursorLine();
    plot.SetKeepRuns(r.keepRuns);
    plot.ChooseRun(number);
    if (plot.ClientWindow()) {
        if (redraw) plot.ClientWindow()->Invalidate();
        else plot.ClientWindow()->Refresh();
    }
}

void SaveFigureCommand(MainWindowState& program, Window* owner) {
    const display::PlotWindow& plot = program.plot;
    settings::FigureSizeRequest size;
    size.width = FigureSide(plot.ClientWidth(), kFallbackFigureWidth);
    size.height = FigureSide(plot.ClientHeight(), kFallbackFigureHeight);
    size.minSide = kFigureMinSize;
    size.maxSide = kFigureMaxSize;
    if (!settings::RunFigureSizeDialog(owner, size)) return;
    // Stored before the file name is asked for, so the report uses this size and ground even when
    // the file dialog is cancelled.
    program.figureChoice = MainWindowState::FigureChoice{size.width, size.height, size.white};
    const std::string name = platform::AskFile(owner, "Save Figure", "*.PNG", true);
    if (name.empty()) return;
    std::string error;
    bool saved = false;
    // Running out of memory becomes an ordinary message with the picture's size, for instance 4000
    // x 3000, so the user can try a smaller one.
    try {
        saved = SaveFigure(program, name, size.width, size.height, error, size.white);
    } catch (const std::bad_alloc&) {
        // A large picture in a small memory (a browser's): the program goes on.
        error = name + ": there is not enough memory for a picture of " + std::to_string(size.width) + " x " +
                std::to_string(size.height) + " pixels";
    }
    if (!saved) platform::ShowMessageBox(owner, "The figure was not saved.\n" + error);
}

// A failure of the main figure is left in error while the rest is still gathered; the caller has
// to test error before using the content.
ReportContent CollectReport(MainWindowState& program, const std::string& path, std::string& error) {
    display::PlotWindow& plot = program.plot;
    Simulation& sim = program.sim;
    ReportContent c;
    c.date = ReportDate(std::time(nullptr));
    if (program.figureChoice) {
        // The size and ground chosen for Save Figure, drawn as Save Figure draws it.
        c.figureWidth = program.figureChoice->width;
        c.figureHeight = program.figureChoice->height;
        ScaledFigurePng(program, c.figureWidth, c.figureHeight, program.figureChoice->white, path, c.png, error);
    } else {
        c.figureWidth = FigureSide(plot.ClientWidth(), kFallbackFigureWidth);
        c.figureHeight = FigureSide(plot.ClientHeight(), kFallbackFigureHeight);
        FigurePng(sim, plot, c.figureWidth, c.figureHeight, path, c.png, error);
    }
    // Each experiment is drawn from its stored result in the convention noted with it, so a later
    // change of convention does not alter its chart or table.
    for (const SessionExperiment& e : program.experimentsDone) {
        ReportExperiment r;
        const display::Chart chart = display::ExperimentChart(e.options, e.result.table, e.result.figures,
                                                              e.traces ? &*e.traces : nullptr, e.convention,
                                                              e.trueCurrent);
        r.title = chart.title;
        const experiments::ExperimentResult shown = experiments::ShownResult(e.result, e.convention);
        r.table = experiments::TableCsv(shown.table);
        if (!shown.figures.empty()) r.figures = experiments::FiguresText(shown.figures);
        platform::PresentationSpace ps;
        ps.SetSize(display::kChartPictureWidth, display::kChartPictureHeight);
        display::DrawChart(ps, chart);
        std::string chartError;
        // A chart that cannot be encoded leaves its experiment in the report without a picture.
        // Its error goes no further, unlike that of the main figure.
        if (!EncodeSurfacePng(ps, path, r.chartPng, chartError)) r.chartPng.clear();
        c.experiments.push_back(std::move(r));
    }

    // These are the settings in force now, which may differ from those of the last run.
    const display::RunRecords records = sim.step.With(display::ReadRunRecords);
    c.convention = plot.ShownConvention();
    c.trueCurrent = records.Parameters.trueCurrent;
    c.protocol = ShownProtocolValues(records, c.convention);
    c.changedFromDefaults = ProtocolChanges(ShownProtocolValues(DefaultRunRecords(), c.convention), c.protocol);

    const auto changes = KeptRunChanges(plot);
    for (std::size_t i = 0; i < plot.KeptRuns().size(); ++i) {
        const display::KeptRun& run = plot.KeptRuns()[i];
        // runs and runChanges are filled in pairs, so an index means the same run in both.
        c.runs.push_back(SummariseRun(run.number, run.traces));
        c.runChanges.push_back(changes[i]);
    }
    auto traces = sim.traces.Read();
    const int count = display::StoredSampleCount(*traces);
    // The store's run when it is not the newest kept one (going on, or from before an Erase).
    if (!plot.LiveRunIsKept() && count > 0) {
        c.runs.push_back(SummariseRun(plot.LiveRunNumber(), *traces));
        // An empty text keeps the two lists the same length; no changes are worked out for this
        // run.
        c.runChanges.emplace_back();
    }
    // Copies indexes 0 to count, one more than the count: 1000 gives 1001 samples, and 0 still
    // gives the first one.
    c.samples.assign(traces->samples.begin(), traces->samples.begin() + count + 1);
    return c;
}

void NoteExperimentDone(MainWindowState& program, SessionExperiment done) {
    program.experimentsDone.push_back(std::move(done));
    // One experiment is added at a time, so dropping the oldest one is enough to return to the
    // limit.
    if (program.experimentsDone.size() > kReportExperimentLimit)
        program.experimentsDone.erase(program.experimentsDone.begin());
}

bool SaveReport(MainWindowState& program, const std::string& path, std::string& error) {
    std::string figureError;
    const ReportContent content = CollectReport(program, path, figureError);
    // Tested before the file is written, so a failed figure leaves a report already at this path
    // as it was.
    if (!figureError.empty()) {
        error = path + ": the figure for the report could not be made (" + figureError + ")";
        return false;
    }
    try {
        WriteFileReplacing(path, FormatReportHtml(content));
    } catch (const Error& e) {
        // Only Error is turned into text here; other exceptions pass on to the caller.
        error = e.what();
        return false;
    }
    return true;
}

bool SaveReportCommand(MainWindowState& program, Window* owner) {
    const std::string name = platform::AskFile(owner, "Save Report", "*.HTML", true);
    // A cancelled dialog returns false without a message, so false alone does not tell the caller
    // that saving failed.
    if (name.empty()) return false;
    std::string error;
    if (SaveReport(program, name, error)) {
        // Noted only after the file is written, so a failed save does not count the runs as
        // reported.
        program.runsReported = program.runNumber;
        return true;
    }
    platform::ShowMessageBox(owner, "The report was not saved.\n" + error);
    return false;
}

}  // namespace hh::shell
