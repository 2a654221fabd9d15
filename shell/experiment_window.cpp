// The Experiments window: a form beside the main window that runs an
// experiment on the protocol in force, on worker threads of its own, with a
// progress bar, the chart growing as rows arrive and the table beside it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/fileio.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"
#include "words/words.hpp"

namespace hh::shell {

using experiments::Cell;
using experiments::ExperimentKind;
using experiments::ExperimentOptions;
using experiments::ExperimentResult;
using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;
using namespace resources;

namespace {

// What the worker posts to the form (as calls: AddRow, ShowProgress, Finish).
struct RowDone {
    std::size_t index;
    std::vector<Cell> row;
};
struct Finished {
    ExperimentResult result;
    std::optional<display::ThresholdTraces> traces;  // of a threshold experiment
    std::string error;  // what ended the experiment, when it failed
};

constexpr ExperimentKind kKinds[] = {ExperimentKind::Threshold, ExperimentKind::StrengthDuration,
                                     ExperimentKind::Refractory, ExperimentKind::ClampFamily,
                                     ExperimentKind::FiringRate};

// The option fields, in the order of their ids from kExperimentFirstEntry.
enum Field {
    kPulseStart, kDuration, kDurations, kIntervals, kHolding, kPotentials, kClampInterval, kCurrents,
    kFiringTime, kCriterion, kPrecision, kLimit, kFieldCount
};
constexpr const char* kFieldLabels[kFieldCount] = {
    "Pulse start (ms)", "Duration (ms)",    "Durations (ms)", "Intervals (ms)",
    "Holding (mV)",     "Potentials (mV)",  "Clamp interval (ms)", "Currents (µA/cm²)",
    "Maximum time (ms)", "Criterion (mV)",  "Precision",      "Limit (blank: default)",
};

// Which fields a kind reads (as the batch options and the protocol file's keys).
bool FieldOfKind(Field f, ExperimentKind k) {
    const bool search = k == ExperimentKind::Threshold || k == ExperimentKind::StrengthDuration ||
                        k == ExperimentKind::Refractory;
    switch (f) {
        case kPulseStart:
        case kLimit: return search;
        case kPrecision: return search || k == ExperimentKind::FiringRate;
        case kCriterion: return search || k == ExperimentKind::FiringRate;
        case kDuration: return k == ExperimentKind::Threshold || k == ExperimentKind::Refractory;
        case kDurations: return k == ExperimentKind::StrengthDuration;
        case kIntervals: return k == ExperimentKind::Refractory;
        case kHolding:
        case kPotentials:
        case kClampInterval: return k == ExperimentKind::ClampFamily;
        case kCurrents:
        case kFiringTime: return k == ExperimentKind::FiringRate;
        default: return false;
    }
}

int FieldId(Field f) { return kExperimentFirstEntry + static_cast<int>(f); }

DialogTemplate ExperimentsTemplate() {
    // Dialog units, origin at the lower left: the form on the left, the
    // chart and the table on the right.
    DialogTemplate t{kExperimentsWindow, 0, 0, 600, 300, true, "Experiments", {}};
    t.escapeId = DID_CANCEL;
    auto add = [&](int id, ControlKind kind, const std::string& text, int x, int y, int cx, int cy) {
        t.controls.push_back(ControlTemplate{id, kind, text, x, y, cx, cy, true});
    };
    int y = 286;
    for (std::size_t i = 0; i < std::size(kKinds); ++i, y -= 12)
        add(kExperimentKindFirstRadio + static_cast<int>(i), ControlKind::RadioButton,
            std::string(experiments::KindName(kKinds[i])), 6, y, 90, 10);
    add(kExperimentVoltageCheck, ControlKind::CheckBox, "Threshold of the initial voltage", 6, y, 150, 10);
    y -= 16;
    for (int f = 0; f < kFieldCount; ++f, y -= 13) {
        add(-1 - f, ControlKind::Static, kFieldLabels[f], 6, y, 80, 10);
        add(FieldId(static_cast<Field>(f)), ControlKind::Entry, "", 90, y, 70, 10);
    }
    add(kExperimentStatus, ControlKind::Static, "", 6, 52, 154, 10);
    add(kExperimentProgress, ControlKind::Surface, "", 6, 42, 154, 8);
    add(kExperimentRun, ControlKind::DefaultButton, "Run", 6, 24, 36, 14);
    add(DID_CANCEL, ControlKind::PushButton, "Cancel", 46, 24, 36, 14);
    add(kExperimentClose, ControlKind::PushButton, "Close", 124, 24, 36, 14);
    add(kExperimentCopy, ControlKind::PushButton, "Copy", 6, 6, 36, 14);
    add(kExperimentSaveCsv, ControlKind::PushButton, "Save CSV", 46, 6, 50, 14);
    add(kExperimentSavePng, ControlKind::PushButton, "Save PNG", 100, 6, 50, 14);
    add(kExperimentChart, ControlKind::Surface, "", 168, 6, 280, 290);
    add(kExperimentTable, ControlKind::Static, "", 454, 6, 142, 290);
    return t;
}

std::string ListText(const std::vector<long double>& values) {
    std::string s;
    for (long double v : values) s += (s.empty() ? "" : ",") + FormatRoundTrip(v);
    return s;
}

// A field's numbers, each read as an entry field reads it (finite); throws Error naming the field.
std::vector<long double> ReadNumbers(const std::string& text, Field f, char separator) {
    std::vector<long double> out;
    std::string rest = text;
    for (;;) {
        const std::size_t at = rest.find(separator);
        const std::string item = rest.substr(0, at);
        long double v = 0;
        // As batch mode and protocol files read them, so that all three run the same.
        if (!settings::ReadEntryNumber(item, v) || !std::isfinite(v))
            throw Error(std::string(kFieldLabels[f]) + ": " + QuotedText(item) + " is not a number");
        out.push_back(v);
        if (at == std::string::npos) break;
        rest = rest.substr(at + 1);
    }
    return out;
}

// Ends a worker: the experiment is asked to stop and its threads are joined.
void StopWorker(std::thread& worker, std::atomic<bool>& cancel) {
    if (!worker.joinable()) return;
    cancel = true;
    worker.join();
}

}  // namespace

class ExperimentWindow {
public:
    explicit ExperimentWindow(Window* owner) : template_(ExperimentsTemplate()) {
        form_ = platform::Form::Open(owner, template_, [this](platform::Dialog& d, const Message& m) {
            dialog_ = &d;
            return Handle(m);
        });
        if (form_->IsOpen()) {
            DrawProgress(0);
            DrawChart();
        }
    }
    ~ExperimentWindow() { Stop(); }

    bool IsOpen() const { return form_ && form_->IsOpen(); }
    platform::Form& Form() { return *form_; }
    bool Running() const { return worker_.joinable() && !finished_; }
    const ExperimentResult& Result() const { return result_; }
    // The table in the window's convention.
    std::string CsvText() const { return experiments::TableCsv(experiments::ShownResult(result_, convention_).table); }

    // The fields' potentials and currents typed in `from`, shown again in
    // `to`; a field that does not read as numbers is left as it is. The
    // finished table and chart follow the window's convention.
    void ConventionChanged(const Convention& from, const Convention& to, bool trueCurrent) {
        platform::Dialog& d = *dialog_;
        for (const Field f : {kHolding, kPotentials, kCriterion, kCurrents}) {
            if (!FieldOfKind(f, kind_)) continue;
            const int id = FieldId(f);
            std::vector<long double> n;
            try {
                n = ReadNumbers(d.ItemText(id), f, ',');
            } catch (const Error&) {
                continue;
            }
            for (long double& v : n)
                v = f == kCurrents ? ShownCurrent(to, StoredCurrent(from, v))
                                   : ShownTypedPotential(to, StoredPotential(from, v));
            d.SetItemText(id, ListText(n));
        }
        convention_ = to;
        if (haveResult_ && !result_.cancelled) ShowTable();
        else ShowTrueCurrent(trueCurrent);
        // The rows of a running experiment are listed in the 1952 convention only (see AddRow).
        if (Running()) dialog_->SetItemText(kExperimentTable, to.IsModern() ? "" : experiments::TableCsv(RowsSoFar()).substr(1));
        DrawChart();
    }

    // Stops a running experiment (joining its threads) and closes the form.
    void Stop() {
        StopWorker(worker_, cancel_);
        if (form_) form_->Close();
    }

private:
    std::intptr_t Handle(const Message& m) {
        switch (m.id) {
            case platform::WM_INITDLG:
                SelectKind(ExperimentKind::Threshold);
                return 0;
            case platform::WM_CONTROL:
                if (m.p1 >= kExperimentKindFirstRadio && m.p1 < kExperimentKindFirstRadio + int(std::size(kKinds)))
                    SelectKind(kKinds[m.p1 - kExperimentKindFirstRadio]);
                return 0;
            case platform::WM_COMMAND:
                Command(m.p1);
                return 0;
            case platform::WM_CLOSE:
                Stop();
                return 0;
            case platform::WM_HELP:  // F1
                settings::ShowHelpPage(nullptr, resources::HelpTopic::Experiments);
                return 0;
            default:
                return 0;
        }
    }

    void SelectKind(ExperimentKind kind) {
        kind_ = kind;
        ExperimentOptions o = experiments::DefaultOptions(kind);
        // Potentials and currents in the window's convention.
        const Convention& c = Program().plot.ShownConvention();
        o.holding = ShownTypedPotential(c, o.holding);
        o.criterion = ShownTypedPotential(c, o.criterion);
        for (long double& v : o.potentials) v = ShownTypedPotential(c, v);
        for (long double& i : o.currents) i = ShownCurrent(c, i);
        platform::Dialog& d = *dialog_;
        for (std::size_t i = 0; i < std::size(kKinds); ++i)
            d.SetChecked(kExperimentKindFirstRadio + static_cast<int>(i), kKinds[i] == kind);
        d.SetChecked(kExperimentVoltageCheck, false);
        const std::string texts[kFieldCount] = {
            FormatRoundTrip(o.pulseStart), FormatRoundTrip(o.duration),  ListText(o.durations),
            ListText(o.intervals),         FormatRoundTrip(o.holding),   ListText(o.potentials),
            FormatRoundTrip(o.clampFrom) + ":" + FormatRoundTrip(o.clampTo),
            ListText(o.currents),          FormatRoundTrip(o.firingTime), FormatRoundTrip(o.criterion),
            FormatRoundTrip(o.precision),  "",
        };
        for (int f = 0; f < kFieldCount; ++f)
            d.SetItemText(FieldId(static_cast<Field>(f)), FieldOfKind(static_cast<Field>(f), kind) ? texts[f] : "");
        ShowTrueCurrent(Program().sim.step.Read()->Parameters.trueCurrent);
    }

    // Whether the current pulses of the protocol in force enter as current
    // densities: the status line says so before a run of a kind that uses them.
    void ShowTrueCurrent(bool trueCurrent) {
        if (Running()) return;
        dialog_->SetItemText(kExperimentStatus,
                             trueCurrent && kind_ != ExperimentKind::ClampFamily ? "True current stimulus on" : "");
    }

    // The options of the form; throws Error naming the field.
    ExperimentOptions ReadOptions() {
        platform::Dialog& d = *dialog_;
        // Potentials and currents are typed in the window's convention and kept in the engine's.
        const Convention& c = Program().plot.ShownConvention();
        const auto stored = [&c](std::vector<long double> v, long double (*store)(const Convention&, long double)) {
            for (long double& x : v) x = store(c, x);
            return v;
        };
        ExperimentOptions o = experiments::DefaultOptions(kind_);
        if (kind_ == ExperimentKind::Threshold && d.IsChecked(kExperimentVoltageCheck))
            o.stimulus = experiments::ThresholdStimulus::InitialVoltage;
        for (int i = 0; i < kFieldCount; ++i) {
            const Field f = static_cast<Field>(i);
            if (!FieldOfKind(f, kind_)) continue;
            const std::string text = d.ItemText(FieldId(f));
            if (f == kLimit && text.find_first_not_of(' ') == std::string::npos) continue;
            const bool list = f == kDurations || f == kIntervals || f == kPotentials || f == kCurrents;
            const std::vector<long double> n = ReadNumbers(text, f, f == kClampInterval ? ':' : ',');
            if (!list && n.size() != (f == kClampInterval ? 2u : 1u))
                throw Error(std::string(kFieldLabels[f]) + ": " + QuotedText(text) +
                            (f == kClampInterval ? " is not of the form FROM:TO" : " is not one number"));
            switch (f) {
                case kPulseStart: o.pulseStart = n[0]; break;
                case kDuration: o.duration = n[0]; break;
                case kDurations: o.durations = n; break;
                case kIntervals: o.intervals = n; break;
                case kHolding: o.holding = StoredPotential(c, n[0]); break;
                case kPotentials: o.potentials = stored(n, StoredPotential); break;
                case kClampInterval: o.clampFrom = n[0]; o.clampTo = n[1]; break;
                case kCurrents: o.currents = stored(n, StoredCurrent); break;
                case kFiringTime: o.firingTime = n[0]; break;
                case kCriterion: o.criterion = StoredPotential(c, n[0]); break;
                case kPrecision: o.precision = n[0]; break;
                case kLimit: o.limit = n[0]; break;
                default: break;
            }
        }
        experiments::CheckOptions(o);
        return o;
    }

    void Command(int id) {
        switch (id) {
            case kExperimentRun:
                Run();
                break;
            case DID_CANCEL:
                if (Running()) cancel_ = true;
                break;
            case kExperimentClose:
                Stop();
                break;
            case kExperimentCopy:
                if (Complete()) platform::SetClipboardText(CsvText());
                break;
            case kExperimentSaveCsv:
                if (Complete()) Save(false);
                break;
            case kExperimentSavePng:
                if (Complete()) Save(true);
                break;
            default:
                break;
        }
    }

    bool Complete() {
        if (Running() || !haveResult_ || result_.cancelled) {
            dialog_->ShowMessage("There is no complete experiment to copy or save: run one first.");
            return false;
        }
        return true;
    }

    void Save(bool png) {
        const std::string name = platform::AskFile(nullptr, png ? "Save Chart" : "Save Table", png ? "*.png" : "*.csv", true);
        if (name.empty()) return;
        std::string error;
        if (png) {
            platform::PresentationSpace ps;
            ps.SetSize(display::kChartPictureWidth, display::kChartPictureHeight);
            display::DrawChart(ps, display::ExperimentChart(options_, result_.table, result_.figures, Traces(),
                                                            convention_, trueCurrent_));
            if (!WriteSurfacePng(ps, name, error)) dialog_->ShowMessage("The chart was not saved.\n" + error);
            return;
        }
        try {
            WriteFileReplacing(name, CsvText());
        } catch (const FileError& e) {
            dialog_->ShowMessage("The table was not saved.\n" + name + "\n" + e.reason);
        }
    }

    void Run() {
        if (Running()) return;
        ExperimentOptions options;
        try {
            options = ReadOptions();
        } catch (const Error& e) {
            dialog_->ShowMessage(words::ExperimentCannotRunMessage(e.what()));
            return;
        }
        StopWorker(worker_, cancel_);  // a finished one
        options_ = options;
        convention_ = Program().plot.ShownConvention();
        cancel_ = false;
        finished_ = false;
        haveResult_ = false;
        result_ = {};
        traces_.reset();
        rows_.assign(experiments::RowCount(options), std::nullopt);
        // The protocol in force in the main window, read once: the window's
        // own runs go on meanwhile without touching it.
        const auto [protocol, rates] = Program().sim.step.With(
            [](const StepState& s) { return std::make_pair(experiments::CaptureProtocol(s), s.Rates); });
        trueCurrent_ = protocol.trueCurrent;
        platform::Form* form = form_.get();
        worker_ = std::thread([form, protocol = protocol, rates = rates, options, this] {
            experiments::ExperimentControl control;
            control.cancel = &cancel_;
            // Run on the window thread while the form is open, so while this
            // object lives (it closes the form before it goes).
            control.progress = [form, this](const experiments::Progress& p) {
                form->PostCall([this, p](platform::Dialog&) { ShowProgress(p); });
            };
            control.rowDone = [form, this](std::size_t index, const std::vector<Cell>& row) {
                form->PostCall([this, done = RowDone{index, row}](platform::Dialog&) { AddRow(done); });
            };
            Finished f;
            try {
                f.result = experiments::RunExperiment(protocol, options, rates, control);
                display::ThresholdTraces traces;
                if (!f.result.cancelled && ThresholdChartTraces(protocol, options, rates, f.result, traces))
                    f.traces = std::move(traces);
            } catch (const std::exception& e) {
                f.error = e.what();
            }
            form->PostCall([this, f = std::move(f)](platform::Dialog&) { Finish(f); });
        });
        dialog_->SetItemText(kExperimentStatus, "Running ...");
        dialog_->SetItemText(kExperimentTable, "");
        DrawProgress(0);
        DrawChart();
    }

    experiments::Table RowsSoFar() const {
        experiments::Table t;
        for (const auto& r : rows_)
            if (r) t.rows.push_back(*r);
        return t;
    }

    void AddRow(const RowDone& r) {
        if (finished_ || r.index >= rows_.size()) return;
        rows_[r.index] = r.row;
        DrawChart();
        // The rows of a run in the modern convention are listed once its
        // table, which names the columns' units, is complete.
        if (convention_.IsModern()) return;
        // A table without columns: an empty header line, then the rows.
        dialog_->SetItemText(kExperimentTable, experiments::TableCsv(RowsSoFar()).substr(1));
    }

    void ShowProgress(const experiments::Progress& p) {
        if (finished_) return;
        DrawProgress(p.fraction);
        dialog_->SetItemText(kExperimentStatus, std::to_string(p.rowsDone) + " of " + std::to_string(p.rowsTotal) +
                                                    " rows, " + std::to_string(p.runsDone) + " runs");
    }

    void Finish(const Finished& f) {
        finished_ = true;
        if (worker_.joinable()) worker_.join();
        if (!f.error.empty()) {
            dialog_->SetItemText(kExperimentStatus, "Stopped: " + f.error);
            platform::Announce(dialog_->ItemText(kExperimentStatus));
            return;
        }
        result_ = f.result;
        traces_ = f.traces;
        haveResult_ = true;
        if (result_.cancelled) {
            dialog_->SetItemText(kExperimentStatus, "Cancelled");
            platform::Announce(dialog_->ItemText(kExperimentStatus));
            return;
        }
        DrawProgress(1);
        dialog_->SetItemText(kExperimentStatus, "Done: " + std::to_string(result_.runs) + " runs" +
                                                    (trueCurrent_ && options_.kind != ExperimentKind::ClampFamily
                                                         ? ", true current"
                                                         : ""));
        ShowTable();
        DrawChart();
        // What it found in words, for a screen reader.
        platform::Announce(words::ExperimentEndedText(
            dialog_->ItemText(kExperimentStatus),
            experiments::FiguresText(experiments::ShownResult(result_, convention_).figures)));
    }

    void ShowTable() {
        const ExperimentResult shown = experiments::ShownResult(result_, convention_);
        std::string text = experiments::TableCsv(shown.table);
        if (!shown.figures.empty()) text += experiments::FiguresText(shown.figures);
        dialog_->SetItemText(kExperimentTable, text);
    }

    // The control's size; its surface is made that size (and attached again) when it is not.
    std::pair<int, int> FitSurface(int id, platform::PresentationSpace& ps) {
        int w = 0, h = 0;
        form_->SurfaceSize(id, w, h);
        if (ps.Width() != w || ps.Height() != h) {
            ps.SetSize(w, h);
            form_->AttachSurface(id, &ps);
        }
        return {w, h};
    }

    void DrawProgress(double fraction) {
        const auto [w, h] = FitSurface(kExperimentProgress, progress_);
        const int done = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * w));
        progress_.FillRect(0, 0, w, h, platform::CLR_WHITE);
        progress_.FillRect(0, 0, done, h, platform::CLR_BLUE);
        form_->RefreshSurface(kExperimentProgress);
    }

    void DrawChart() {
        FitSurface(kExperimentChart, chart_);
        const bool done = haveResult_ && !result_.cancelled;
        display::DrawChart(chart_, display::ExperimentChart(options_, done ? result_.table : RowsSoFar(),
                                                            done ? result_.figures : std::vector<experiments::Figure>{},
                                                            done ? Traces() : nullptr, convention_, trueCurrent_));
        form_->RefreshSurface(kExperimentChart);
    }

    DialogTemplate template_;
    std::unique_ptr<platform::Form> form_;
    platform::Dialog* dialog_ = nullptr;
    platform::PresentationSpace chart_, progress_;
    ExperimentKind kind_ = ExperimentKind::Threshold;
    ExperimentOptions options_ = experiments::DefaultOptions(ExperimentKind::Threshold);
    Convention convention_;  // the window's: when Run was pressed, or since it changed
    bool trueCurrent_ = false;  // the protocol's when Run was pressed
    std::vector<std::optional<std::vector<Cell>>> rows_;
    const display::ThresholdTraces* Traces() const { return traces_ ? &*traces_ : nullptr; }

    ExperimentResult result_;
    std::optional<display::ThresholdTraces> traces_;
    bool haveResult_ = false;
    bool finished_ = false;
    std::atomic<bool> cancel_{false};
    std::thread worker_;
};

void ExperimentWindowDeleter::operator()(ExperimentWindow* w) const { delete w; }

void OpenExperimentWindow() {
    MainWindowState& program = Program();
    // A closed one is made afresh; its experiment has been stopped already.
    if (program.experimentWindow && program.experimentWindow->IsOpen()) return;
    program.experimentWindow.reset();
    program.experimentWindow.reset(new ExperimentWindow(program.plot.ClientWindow()));
}

void CloseExperimentWindow() {
    MainWindowState& program = Program();
    if (program.experimentWindow) program.experimentWindow->Stop();
}

void ExperimentWindowConventionChanged(const Convention& from, const Convention& to, bool trueCurrent) {
    MainWindowState& program = Program();
    if (program.experimentWindow && program.experimentWindow->IsOpen())
        program.experimentWindow->ConventionChanged(from, to, trueCurrent);
}

platform::Form* ExperimentForm() {
    MainWindowState& program = Program();
    return program.experimentWindow && program.experimentWindow->IsOpen() ? &program.experimentWindow->Form() : nullptr;
}

bool ExperimentRunning() {
    MainWindowState& program = Program();
    return program.experimentWindow && program.experimentWindow->Running();
}

std::string ExperimentCsv() {
    MainWindowState& program = Program();
    return program.experimentWindow ? program.experimentWindow->CsvText() : std::string();
}

}  // namespace hh::shell
