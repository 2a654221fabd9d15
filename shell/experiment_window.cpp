// The Experiments window: a resizable form beside the main window that runs
// an experiment on the protocol in force, on worker threads of its own, with
// a progress bar, the chart growing as rows arrive and the table beside it.
// It shows the chosen kind's fields only (those of the kind's batch options)
// and places its controls itself for the size it is given.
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
// The worker's last message. Either error is set and the result is left at its defaults, or error
// is empty and result holds what the experiment returned, which may be a cancelled one.
struct Finished {
    ExperimentResult result;
    std::optional<display::ThresholdTraces> traces;  // of a threshold experiment
    std::string error;  // what ended the experiment, when it failed
};

// The least size of the window (pixels), unless its screen is smaller.
constexpr int kExperimentsMinWidth = 800, kExperimentsMinHeight = 500;

// The kinds in the order of their radio buttons (that of ExperimentKind).
constexpr ExperimentKind kKinds[] = {ExperimentKind::Threshold,    ExperimentKind::StrengthDuration,
                                     ExperimentKind::Refractory,   ExperimentKind::ClampFamily,
                                     ExperimentKind::FiringRate,   ExperimentKind::Inactivation,
                                     ExperimentKind::Recovery,     ExperimentKind::Tail,
                                     ExperimentKind::Sweep};

// The option fields, in the order of their ids (FieldId).
enum Field {
    kPulseStart, kDuration, kDurations, kIntervals, kHolding, kPotentials, kClampInterval, kCurrents,
    kFiringTime, kCriterion, kPrecision, kLimit,
    kPrepulses, kPrepulseLength, kTestPotential, kTestLength, kRecoveryIntervals, kStepPotential, kStepLength,
    kReturnPotentials, kReturnLength, kSweepConstant, kSweepValues, kMeasure, kFieldCount
};
// What a field holds: one number, FROM:TO, a comma-separated list or a name;
// and whether its numbers are potentials or currents, typed in the window's
// convention (a sweep's values are potentials when its constant is in mV).
enum class Shape { One, Interval, List, Name };
enum class Quantity { Plain, Potential, Current };
struct FieldSpec {
    const char* option;  // as batch mode names it: which kinds read it
    const char* label;
    Shape shape;
    Quantity quantity;
};
constexpr FieldSpec kFields[kFieldCount] = {
    {"--pulse-start", "Pulse start (ms)", Shape::One, Quantity::Plain},
    {"--duration", "Duration (ms)", Shape::One, Quantity::Plain},
    {"--durations", "Durations (ms)", Shape::List, Quantity::Plain},
    {"--intervals", "Intervals (ms)", Shape::List, Quantity::Plain},
    {"--holding", "Holding (mV)", Shape::One, Quantity::Potential},
    {"--potentials", "Potentials (mV)", Shape::List, Quantity::Potential},
    {"--clamp-interval", "Clamp interval (ms)", Shape::Interval, Quantity::Plain},
    {"--currents", "Currents (µA/cm²)", Shape::List, Quantity::Current},
    {"--max-time", "Maximum time (ms)", Shape::One, Quantity::Plain},
    {"--criterion", "Criterion (mV)", Shape::One, Quantity::Potential},
    {"--precision", "Precision", Shape::One, Quantity::Plain},
    {"--limit", "Limit (blank: default)", Shape::One, Quantity::Plain},
    {"--prepulses", "Prepulses (mV)", Shape::List, Quantity::Potential},
    {"--prepulse-length", "Prepulse length (ms)", Shape::One, Quantity::Plain},
    {"--test-potential", "Test potential (mV)", Shape::One, Quantity::Potential},
    {"--test-length", "Test length (ms)", Shape::One, Quantity::Plain},
    {"--recovery-intervals", "Recovery intervals (ms)", Shape::List, Quantity::Plain},
    {"--step-potential", "Step potential (mV)", Shape::One, Quantity::Potential},
    {"--step-length", "Step length (ms)", Shape::One, Quantity::Plain},
    {"--return-potentials", "Return potentials (mV)", Shape::List, Quantity::Potential},
    {"--return-length", "Return length (ms)", Shape::One, Quantity::Plain},
    {"--sweep", "Constant", Shape::Name, Quantity::Plain},
    {"--sweep", "Values", Shape::List, Quantity::Plain},
    {"--measure", "Measure", Shape::Name, Quantity::Plain},
};
// The order in which a kind's fields stand in the form, top to bottom.
constexpr Field kFieldOrder[] = {
    kSweepConstant, kSweepValues,   kMeasure,       kHolding,          kPulseStart,   kDuration,
    kDurations,     kIntervals,     kPotentials,    kClampInterval,    kCurrents,     kFiringTime,
    kPrepulses,     kPrepulseLength, kTestPotential, kTestLength,      kRecoveryIntervals,
    kStepPotential, kStepLength,    kReturnPotentials, kReturnLength,  kCriterion,    kPrecision,
    kLimit,
};
static_assert(std::size(kFieldOrder) == kFieldCount);

// Which fields a kind reads: the batch options of the kind (the f-i
// experiment's maximum time is its own; the other kinds run to the protocol's).
bool FieldOfKind(Field f, ExperimentKind k) {
    if (f == kFiringTime) return k == ExperimentKind::FiringRate;
    return ExperimentOptionOfKind(kFields[f].option, k);
}

// The first twelve fields keep the ids they always had; the others follow kExperimentMoreFirstEntry.
int FieldId(Field f) {
    return f < kPrepulses ? kExperimentFirstEntry + static_cast<int>(f)
                          : kExperimentMoreFirstEntry + static_cast<int>(f - kPrepulses);
}
int LabelId(Field f) { return -1 - static_cast<int>(f); }

// The template: every control, placed by Layout once the form is open.
DialogTemplate ExperimentsTemplate() {
    DialogTemplate t{kExperimentsWindow, 0, 0, 560, 330, true, "Experiments", {}};
    t.escapeId = DID_CANCEL;
    t.minWidth = kExperimentsMinWidth;
    t.minHeight = kExperimentsMinHeight;
    auto add = [&](int id, ControlKind kind, const std::string& text) {
        t.controls.push_back(ControlTemplate{id, kind, text, 0, 0, 10, 10, true});
    };
    add(kExperimentProtocol, ControlKind::Static, "");
    add(kExperimentWarning, ControlKind::Static, "");
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        add(kExperimentKindFirstRadio + static_cast<int>(i), ControlKind::RadioButton,
            std::string(experiments::KindName(kKinds[i])));
    for (const Field f : kFieldOrder) {
        add(LabelId(f), ControlKind::Static, kFields[f].label);
        add(FieldId(f), ControlKind::Entry, "");
    }
    add(kExperimentVoltageCheck, ControlKind::CheckBox, "Threshold of the initial voltage");
    add(kExperimentStatus, ControlKind::Static, "");
    add(kExperimentProgress, ControlKind::Surface, "");
    add(kExperimentRun, ControlKind::DefaultButton, "Run");
    add(DID_CANCEL, ControlKind::PushButton, "Cancel");
    add(kExperimentClose, ControlKind::PushButton, "Close");
    add(kExperimentCopy, ControlKind::PushButton, "Copy");
    add(kExperimentSaveCsv, ControlKind::PushButton, "Save CSV");
    add(kExperimentSavePng, ControlKind::PushButton, "Save PNG");
    add(kExperimentChart, ControlKind::Surface, "");
    add(kExperimentTable, ControlKind::Table, "");
    add(kExperimentSummary, ControlKind::Static, "");
    return t;
}

// Writes a list in the form ReadNumbers takes apart again with a comma: the separator goes before
// every value but the first, and an empty list gives an empty text.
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
            throw Error(std::string(kFields[f].label) + ": " + QuotedText(item) + " is not a number");
        out.push_back(v);
        if (at == std::string::npos) break;
        rest = rest.substr(at + 1);
    }
    return out;
}

// Whether the sweep's values are potentials: its constant, as typed, is one in mV.
bool SweepOfPotential(const std::string& constant) {
    const std::optional<experiments::SweepConstant> c = experiments::FindSweepConstant(constant);
    return c && c->unit == "mV";
}

// The CSV table as tab-separated lines, which spreadsheets take as cells
// (its names and numbers hold no comma).
std::string TabSeparated(std::string csv) {
    std::replace(csv.begin(), csv.end(), ',', '\t');
    return csv;
}

// The summary figures as CSV rows of three cells (name, value as its
// resolution allows, unit) after a header line; a missing value is empty.
std::string FiguresRows(const std::vector<experiments::Figure>& figures) {
    std::string out = "figure,value,unit\n";
    for (const experiments::Figure& f : figures)
        out += f.name + "," + (f.value ? experiments::FigureValueText(f) : std::string()) + "," + f.unit + "\n";
    return out;
}

// What Save CSV writes (and Copy puts on the clipboard, tab-separated): the
// table, then a blank line and its summary figures when it has any. Batch
// mode's CSV is the table alone (its figures go to standard error).
std::string ExperimentSavedText(const ExperimentResult& shown, bool tabs) {
    const std::string table = experiments::TableCsv(shown.table);
    const std::string all = shown.figures.empty() ? table : table + "\n" + FiguresRows(shown.figures);
    return tabs ? TabSeparated(all) : all;
}

// Ends a worker: the experiment is asked to stop and its threads are joined.
void StopWorker(std::thread& worker, std::atomic<bool>& cancel) {
    // A thread that was never started or is already joined is left alone, and the flag then stays
    // as it is. Otherwise the caller waits here until the experiment has noticed the flag.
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
            ShowProtocol();  // its check needs the form, which WM_INITDLG had not
        }
    }
    ~ExperimentWindow() { Stop(); }

    bool IsOpen() const { return form_ && form_->IsOpen(); }
    platform::Form& Form() { return *form_; }
    bool Running() const { return worker_.joinable() && !finished_; }
    bool ProtocolChecked() const { return probeDone_; }
    const ExperimentResult& Result() const { return result_; }
    // The table in the window's convention.
    std::string CsvText() const { return experiments::TableCsv(experiments::ShownResult(result_, convention_).table); }

    // The fields' potentials and currents typed in `from`, shown again in
    // `to`; a field that does not read as numbers is left as it is. The
    // finished table and chart follow the window's convention.
    void ConventionChanged(const Convention& from, const Convention& to, bool trueCurrent) {
        platform::Dialog& d = *dialog_;
        for (int i = 0; i < kFieldCount; ++i) {
            const Field f = static_cast<Field>(i);
            const Quantity q = QuantityOf(f);
            if (!FieldOfKind(f, kind_) || q == Quantity::Plain) continue;
            const int id = FieldId(f);
            std::vector<long double> n;
            try {
                n = ReadNumbers(d.ItemText(id), f, ',');
            } catch (const Error&) {
                continue;
            }
            for (long double& v : n)
                v = q == Quantity::Current ? ShownCurrent(to, StoredCurrent(from, v))
                                           : ShownTypedPotential(to, StoredPotential(from, v));
            d.SetItemText(id, ListText(n));
        }
        convention_ = to;
        if (haveResult_ && !result_.cancelled) ShowTable();
        else ShowTrueCurrent(trueCurrent);
        // The rows of a running experiment are listed in the 1952 convention only (see AddRow).
        if (Running()) dialog_->SetItemText(kExperimentTable, to.IsModern() ? "" : RowsText());
        ShowProtocol();
        DrawChart();
    }

    // The protocol in force may have changed: its line is shown again.
    void ProtocolChanged() {
        if (IsOpen()) ShowProtocol();
    }

    // Stops a running experiment (joining its threads) and closes the form.
    void Stop() {
        StopWorker(worker_, cancel_);
        StopWorker(probe_, probeCancel_);
        if (form_) form_->Close();
    }

private:
    std::intptr_t Handle(const Message& m) {
        switch (m.id) {
            case platform::WM_INITDLG:
                SelectKind(ExperimentKind::Threshold);
                return 0;
            case platform::WM_SIZE:
                clientWidth_ = m.p1;
                clientHeight_ = m.p2;
                Layout();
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

    // A sweep's values are potentials when its constant is one.
    Quantity QuantityOf(Field f) const {
        if (f == kSweepValues)
            return SweepOfPotential(dialog_->ItemText(FieldId(kSweepConstant))) ? Quantity::Potential : Quantity::Plain;
        return kFields[f].quantity;
    }

    // The controls placed for the client area (dialog units): the protocol
    // line across the top; on the left the kinds, the chosen kind's fields
    // and the buttons; on the right the chart and the table (side by side
    // when there is room, else one above the other) and the summary line.
    void Layout() {
        platform::Dialog& d = *dialog_;
        const int cx = std::max(clientWidth_, 300), cy = std::max(clientHeight_, 200);
        constexpr int m = 4, left = 176, line = 10;
        int top = cy - m - line;
        d.PlaceItem(kExperimentProtocol, m, top, cx - 2 * m, line);
        d.PlaceItem(kExperimentWarning, m, top - line, cx - 2 * m, line);
        top -= 2 * line + 2;
        // The kinds in two columns.
        const int rows = (int(std::size(kKinds)) + 1) / 2;
        for (int i = 0; i < int(std::size(kKinds)); ++i)
            d.PlaceItem(kExperimentKindFirstRadio + i, m + (i / rows) * (left / 2), top - 12 * (i % rows) - 11,
                        left / 2 - 2, 11);
        top -= 12 * rows + 3;
        // The buttons, the progress and the status from the bottom.
        constexpr int button = 14, buttonWidth = 54;
        d.PlaceItem(kExperimentCopy, m, m, buttonWidth, button);
        d.PlaceItem(kExperimentSaveCsv, m + buttonWidth + 6, m, buttonWidth, button);
        d.PlaceItem(kExperimentSavePng, m + 2 * (buttonWidth + 6), m, buttonWidth, button);
        const int row2 = m + button + 4;
        d.PlaceItem(kExperimentRun, m, row2, buttonWidth, button);
        d.PlaceItem(DID_CANCEL, m + buttonWidth + 6, row2, buttonWidth, button);
        d.PlaceItem(kExperimentClose, m + 2 * (buttonWidth + 6), row2, buttonWidth, button);
        const int progress = row2 + button + 4;
        d.PlaceItem(kExperimentProgress, m, progress, left, 8);
        d.PlaceItem(kExperimentStatus, m, progress + 10, left, line);
        // The chosen kind's fields, one under the other (at most eight and
        // the check box: they fit above the buttons at the least size).
        std::vector<Field> shown;
        for (const Field f : kFieldOrder)
            if (FieldOfKind(f, kind_)) shown.push_back(f);
        const bool check = ExperimentOptionOfKind("--stimulus", kind_);
        constexpr int pitch = 13;
        int y = top;
        if (check) {
            y -= pitch;
            d.PlaceItem(kExperimentVoltageCheck, m, y, left, 10);
        }
        for (const Field f : shown) {
            y -= pitch;
            d.PlaceItem(LabelId(f), m, y, 98, 10);
            d.PlaceItem(FieldId(f), m + 100, y, left - 100, 10);
        }
        // The results on the right.
        const int x0 = m + left + 8, width = cx - x0 - m;
        const int resultsTop = cy - m - 2 * line - 2;
        d.PlaceItem(kExperimentSummary, x0, m, width, line);
        const int y0 = m + line + 2, height = resultsTop - y0;
        if (width >= 2 * 210) {
            const int chart = width * 3 / 5;
            d.PlaceItem(kExperimentChart, x0, y0, chart, height);
            d.PlaceItem(kExperimentTable, x0 + chart + 4, y0, width - chart - 4, height);
        } else {
            const int chart = height * 11 / 20;
            d.PlaceItem(kExperimentChart, x0, y0 + height - chart, width, chart);
            d.PlaceItem(kExperimentTable, x0, y0, width, height - chart - 4);
        }
        if (form_) {
            DrawProgress(haveResult_ && !result_.cancelled ? 1 : Running() ? progressFraction_ : 0);
            DrawChart();
        }
    }

    void SelectKind(ExperimentKind kind) {
        kind_ = kind;
        ExperimentOptions o = experiments::DefaultOptions(kind);
        // Potentials and currents in the window's convention.
        const Convention& c = Program().plot.ShownConvention();
        const auto shown = [&c](std::vector<long double> v) {
            for (long double& x : v) x = ShownTypedPotential(c, x);
            return v;
        };
        o.holding = ShownTypedPotential(c, o.holding);
        o.criterion = ShownTypedPotential(c, o.criterion);
        o.potentials = shown(o.potentials);
        for (long double& i : o.currents) i = ShownCurrent(c, i);
        o.prepulses = shown(o.prepulses);
        o.testPotential = ShownTypedPotential(c, o.testPotential);
        o.stepPotential = ShownTypedPotential(c, o.stepPotential);
        o.returnPotentials = shown(o.returnPotentials);
        if (SweepOfPotential(o.sweepConstant)) o.sweepValues = shown(o.sweepValues);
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
            ListText(o.prepulses),         FormatRoundTrip(o.prepulseLength), FormatRoundTrip(o.testPotential),
            FormatRoundTrip(o.testLength), ListText(o.recoveryIntervals),     FormatRoundTrip(o.stepPotential),
            FormatRoundTrip(o.stepLength), ListText(o.returnPotentials),      FormatRoundTrip(o.returnLength),
            o.sweepConstant,               ListText(o.sweepValues),
            std::string(experiments::SweepMeasureName(o.measure)),
        };
        for (int f = 0; f < kFieldCount; ++f) {
            const bool of = FieldOfKind(static_cast<Field>(f), kind);
            d.SetItemText(FieldId(static_cast<Field>(f)), of ? texts[f] : "");
            d.ShowItem(FieldId(static_cast<Field>(f)), of);
            d.ShowItem(LabelId(static_cast<Field>(f)), of);
        }
        d.ShowItem(kExperimentVoltageCheck, ExperimentOptionOfKind("--stimulus", kind));
        Layout();
        ShowTrueCurrent(Program().sim.step.Read()->Parameters.trueCurrent);
        ShowProtocol();
    }

    // Whether the current pulses of the protocol in force enter as current
    // densities: the status line says so before a run of a kind that uses them.
    void ShowTrueCurrent(bool trueCurrent) {
        if (Running()) return;
        dialog_->SetItemText(kExperimentStatus,
                             trueCurrent && PulsesOfKind(kind_) ? "True current stimulus on" : "");
    }

    // Whether the kind's runs take current pulses (the clamps hold the potential instead).
    static bool PulsesOfKind(ExperimentKind k) {
        return k != ExperimentKind::ClampFamily && k != ExperimentKind::Inactivation &&
               k != ExperimentKind::Recovery && k != ExperimentKind::Tail;
    }

    // The line of the protocol the next run takes (initial voltage, true
    // current, convention) and, for a kind whose runs start from the
    // initial voltage, whether it fires by itself, found on a thread of
    // its own so that a long run does not hold the window.
    void ShowProtocol() {
        const Convention& c = Program().plot.ShownConvention();
        const auto [protocol, rates] = Program().sim.step.With(
            [](const StepState& s) { return std::make_pair(experiments::CaptureProtocol(s), s.Rates); });
        std::string text = "Runs on: initial voltage " +
                           std::string(c.IsModern() ? "E " : "") +
                           FormatRoundTrip(ShownTypedPotential(c, protocol.initialVoltage)) + " mV, true current " +
                           (protocol.trueCurrent ? "on" : "off") + ", " +
                           (c.IsModern() ? "modern convention (Er " + FormatRoundTrip(c.restingPotential) + " mV)"
                                         : std::string("1952 convention"));
        dialog_->SetItemText(kExperimentProtocol, text);
        StopWorker(probe_, probeCancel_);
        dialog_->SetItemText(kExperimentWarning, "");
        dialog_->ShowItem(kExperimentWarning, false);
        probeDone_ = true;
        if (!PulsesOfKind(kind_) || !form_) return;
        probeCancel_ = false;
        const int generation = ++probeGeneration_;
        platform::Form* form = form_.get();
        probeDone_ = false;
        probe_ = std::thread([form, protocol = protocol, rates = rates, generation, this] {
            const std::optional<long double> spike = experiments::SpikeWithoutStimulus(protocol, rates, &probeCancel_);
            if (probeCancel_) return;
            form->PostCall([this, generation, spike](platform::Dialog& d) {
                if (generation != probeGeneration_) return;
                probeDone_ = true;
                if (!spike || !PulsesOfKind(kind_)) return;
                d.SetItemText(kExperimentWarning, "Warning: this protocol fires by itself: a run without any stimulus "
                                                  "spikes at " + FormatFixed(*spike, 0, 2) + " ms (every threshold is 0).");
                d.ShowItem(kExperimentWarning, true);
            });
        });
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
            const std::string label = kFields[f].label;
            if (f == kSweepConstant) {
                const std::optional<experiments::SweepConstant> constant = experiments::FindSweepConstant(text);
                if (!constant)
                    throw Error(label + ": " + QuotedText(text) + " is not a membrane constant (" +
                                experiments::SweepConstantNames() + ")");
                o.sweepConstant = constant->name;
                continue;
            }
            if (f == kMeasure) {
                const std::optional<experiments::SweepMeasure> measure = experiments::SweepMeasureFromName(text);
                if (!measure)
                    throw Error(label + ": " + QuotedText(text) + " is not a measure (" + experiments::SweepMeasureNames() + ")");
                o.measure = *measure;
                continue;
            }
            if (f == kLimit && text.find_first_not_of(' ') == std::string::npos) continue;
            const Shape form = kFields[f].shape;
            const std::vector<long double> n = ReadNumbers(text, f, form == Shape::Interval ? ':' : ',');
            if (form != Shape::List && n.size() != (form == Shape::Interval ? 2u : 1u))
                throw Error(label + ": " + QuotedText(text) +
                            (form == Shape::Interval ? " is not of the form FROM:TO" : " is not one number"));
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
                case kPrepulses: o.prepulses = stored(n, StoredPotential); break;
                case kPrepulseLength: o.prepulseLength = n[0]; break;
                case kTestPotential: o.testPotential = StoredPotential(c, n[0]); break;
                case kTestLength: o.testLength = n[0]; break;
                case kRecoveryIntervals: o.recoveryIntervals = n; break;
                case kStepPotential: o.stepPotential = StoredPotential(c, n[0]); break;
                case kStepLength: o.stepLength = n[0]; break;
                case kReturnPotentials: o.returnPotentials = stored(n, StoredPotential); break;
                case kReturnLength: o.returnLength = n[0]; break;
                case kSweepValues: o.sweepValues = QuantityOf(f) == Quantity::Potential ? stored(n, StoredPotential) : n; break;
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
                if (Complete()) platform::SetClipboardText(ExperimentSavedText(Shown(), true));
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
        // A cancelled run does leave a result behind, so haveResult_ alone is not enough. After a
        // failed run haveResult_ is still false.
        if (Running() || !haveResult_ || result_.cancelled) {
            dialog_->ShowMessage("There is no complete experiment to copy or save: run one first.");
            return false;
        }
        return true;
    }

    ExperimentResult Shown() const { return experiments::ShownResult(result_, convention_); }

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
            // The table, then its summary figures as a block of their own.
            WriteFileReplacing(name, ExperimentSavedText(Shown(), false));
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
        progressFraction_ = 0;
        rows_.assign(experiments::RowCount(options), std::nullopt);
        ShowProtocol();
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
        dialog_->SetItemText(kExperimentSummary, "");
        DrawProgress(0);
        DrawChart();
    }

    experiments::Table RowsSoFar() const {
        experiments::Table t;
        // Slots still empty are skipped. If rows 0 and 2 have arrived, the table has two rows, and
        // row 1 appears between them once it comes in.
        for (const auto& r : rows_)
            if (r) t.rows.push_back(*r);
        return t;
    }

    // The rows so far under a header of empty cells (the columns are named
    // once the table is complete).
    std::string RowsText() const {
        const experiments::Table t = RowsSoFar();
        if (t.rows.empty()) return "";
        return std::string(t.rows.front().size() - 1, '\t') + TabSeparated(experiments::TableCsv(t));
    }

    void AddRow(const RowDone& r) {
        if (finished_ || r.index >= rows_.size()) return;
        rows_[r.index] = r.row;
        DrawChart();
        // The rows of a run in the modern convention are listed once its
        // table, which names the columns' units, is complete.
        if (convention_.IsModern()) return;
        dialog_->SetItemText(kExperimentTable, RowsText());
    }

    void ShowProgress(const experiments::Progress& p) {
        if (finished_) return;
        progressFraction_ = p.fraction;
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
        // Kept for the session's report.
        NoteExperimentDone(Program(), SessionExperiment{options_, result_, traces_, convention_, trueCurrent_});
        DrawProgress(1);
        dialog_->SetItemText(kExperimentStatus, "Done: " + std::to_string(result_.runs) + " runs" +
                                                    (trueCurrent_ && PulsesOfKind(options_.kind) ? ", true current" : ""));
        ShowTable();
        DrawChart();
        // What it found in words, for a screen reader.
        platform::Announce(words::ExperimentEndedText(
            dialog_->ItemText(kExperimentStatus),
            experiments::FiguresText(experiments::ShownResult(result_, convention_).figures)));
    }

    // The table with its units, and the summary figures in the line under it.
    void ShowTable() {
        const ExperimentResult shown = Shown();
        dialog_->SetItemText(kExperimentTable, TabSeparated(experiments::TableCsv(shown.table)));
        std::string summary;
        for (const experiments::Figure& f : shown.figures) {
            std::string text = experiments::FiguresText({f});
            while (!text.empty() && text.back() == '\n') text.pop_back();
            summary += (summary.empty() ? "" : "; ") + text;
        }
        dialog_->SetItemText(kExperimentSummary, summary);
    }

    // The control's size; its surface is made that size (and attached again) when it is not.
    std::pair<int, int> FitSurface(int id, platform::PresentationSpace& ps) {
        int w = 0, h = 0;
        form_->SurfaceSize(id, w, h);
        w = std::max(w, 1);
        h = std::max(h, 1);
        if (ps.Width() != w || ps.Height() != h) {
            ps.SetSize(w, h);
            form_->AttachSurface(id, &ps);
        }
        return {w, h};
    }

    void DrawProgress(double fraction) {
        const auto [w, h] = FitSurface(kExperimentProgress, progress_);
        // The fraction is limited to 0 to 1 and rounded to whole pixels: 0.25 of a width of 200
        // fills 50, and 1.2 fills 200 and not more.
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
    int clientWidth_ = template_.cx, clientHeight_ = template_.cy;  // dialog units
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
    double progressFraction_ = 0;
    std::atomic<bool> cancel_{false};
    std::thread worker_;
    // The run without stimulus of the protocol line; a later one makes an earlier one's answer stale.
    std::atomic<bool> probeCancel_{false};
    int probeGeneration_ = 0;
    bool probeDone_ = true;  // the warning line says what the last run without stimulus found
    std::thread probe_;
};

// Defined here because delete needs the complete class, which code that only knows its name does
// not have.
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
    // Stops the experiment and closes the form but keeps the object, so ExperimentCsv can still
    // give the last result.
    if (program.experimentWindow) program.experimentWindow->Stop();
}

void ExperimentWindowConventionChanged(const Convention& from, const Convention& to, bool trueCurrent) {
    MainWindowState& program = Program();
    if (program.experimentWindow && program.experimentWindow->IsOpen())
        program.experimentWindow->ConventionChanged(from, to, trueCurrent);
}

platform::Form* ExperimentForm() {
    MainWindowState& program = Program();
    // Null when no window was made or when it has been closed, so callers must test the pointer.
    return program.experimentWindow && program.experimentWindow->IsOpen() ? &program.experimentWindow->Form() : nullptr;
}

bool ExperimentRunning() {
    MainWindowState& program = Program();
    return program.experimentWindow && program.experimentWindow->Running();
}

void ExperimentWindowProtocolChanged() {
    MainWindowState& program = Program();
    if (program.experimentWindow && program.experimentWindow->IsOpen()) program.experimentWindow->ProtocolChanged();
}

bool ExperimentProtocolChecked() {
    MainWindowState& program = Program();
    return program.experimentWindow && program.experimentWindow->IsOpen() && program.experimentWindow->ProtocolChecked();
}

std::string ExperimentCsv() {
    MainWindowState& program = Program();
    // Does not ask whether the experiment is complete, as the Copy button does: after a cancelled
    // run it gives the table that run returned.
    return program.experimentWindow ? program.experimentWindow->CsvText() : std::string();
}

}  // namespace hh::shell
