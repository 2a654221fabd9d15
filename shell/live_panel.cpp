// File > Live Parameters: sliders for the constants a class varies most.
// While a slider moves, the run is computed again at its value (apart from
// the window's own run) and drawn in the run's place over the run it started
// from; letting go keeps the value as the dialog that holds it would.
#include <algorithm>
#include <cmath>
#include <string>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/schema.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace hh::shell {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::Dialog;
using platform::DialogTemplate;
using namespace resources;

namespace {

// The first current pulse that a stimulus slider creates when there is none
// (as typing its row in the Current dialog would): from 1 ms, 0.5 ms long.
constexpr long double kNewPulseFrom = 1, kNewPulseLength = 0.5;

// One slider row. The slider itself moves in whole positions, and the value is the position times
// step, so low and high count steps, not units: gNa runs to 480 x 0.5 = 240 mS/cm², and the
// temperature from -100 x 0.1 = -10 °C to 40 °C.
struct LiveParameter {
    const char* label;
    const char* tip;
    long double step;  // per slider position
    // For the duration and the capacity low is above 0, so those sliders stop at 0.05 ms and 0.1
    // µF/cm² and cannot reach zero.
    int low, high;     // the slider's positions
    // Enough decimals to write one step in full: a step of 0.25 needs 2, a step of 0.5 needs 1.
    // With fewer, neighbouring positions would show the same text.
    int decimals;      // of the typed value
};

// In the order of LiveField.
constexpr LiveParameter kParameters[kLiveFieldCount] = {
    {"gNa (mS/cm²)", "Maximum sodium conductance, mS/cm² (default 120); as in G,Eq.Pot.", 0.5L, 0, 480, 1},
    {"gK (mS/cm²)", "Maximum potassium conductance, mS/cm² (default 36); as in G,Eq.Pot.", 0.25L, 0, 288, 2},
    {"gL (mS/cm²)", "Leak conductance, mS/cm² (default 0.3); as in G,Eq.Pot.", 0.01L, 0, 300, 2},
    {"Stimulus (µA/cm²)",
     "Strength of current pulse 1, µA/cm²; 1952: negative depolarises, modern: positive depolarises; as in "
     "Stimulation > Current",
     0.5L, -200, 200, 1},
    {"Duration (ms)", "Length of current pulse 1 (To minus From), ms; as in Stimulation > Current", 0.05L, 1, 200, 2},
    {"Temp (°C)", "Temperature, °C (default 6.3); as in Others", 0.1L, -100, 400, 1},
    {"Cm (µF/cm²)", "Membrane capacity, µF/cm² (default 2); as in Others", 0.05L, 2, 200, 2},
};

// The lowest 40 units hold the buttons and the status line; the seven rows stand above them, which
// makes 40 + 16 x 7 = 152.
constexpr int kRowHeight = 16, kPanelWidth = 252, kPanelHeight = 40 + kRowHeight * kLiveFieldCount;

// The row of the values a field holds, for the model's own limits (a
// capacity above 0, a temperature above absolute zero); none for the pulse.
const schema::Row* RowOfField(LiveField field) {
    switch (field) {
        case kLiveGNa: return &schema::RowOf(schema::Id::GNa);
        case kLiveGK: return &schema::RowOf(schema::Id::GK);
        case kLiveGL: return &schema::RowOf(schema::Id::GL);
        case kLiveTemp: return &schema::RowOf(schema::Id::Temp);
        case kLiveCm: return &schema::RowOf(schema::Id::Cm);
        // Strength and duration end here, so a caller has to test for null before it uses the row.
        default: return nullptr;
    }
}

// The ids of the sliders follow one another in field order, which lets Proc get the field back by
// subtracting the first id. SliderId(kLiveFieldCount) is therefore one past the last slider.
int SliderId(int field) { return kLiveFirstSlider + field; }
int EntryId(int field) { return kLiveFirstEntry + field; }

}  // namespace

DialogTemplate LiveParametersTemplate() {
    DialogTemplate t{kLiveParametersWindow, 0, 0, kPanelWidth, kPanelHeight, true, "Live Parameters", {}};
    for (int i = 0; i < kLiveFieldCount; ++i) {
        const LiveParameter& p = kParameters[i];
        // The first field gets y = 136 and the last y = 40, just clear of the status line at 22
        // and the buttons at 5.
        const int y = kPanelHeight - kRowHeight * (i + 1);
        t.controls.push_back(ControlTemplate{-1 - i, ControlKind::Static, p.label, 6, y, 72, 10, false, p.tip});
        // A slider's text is its position as a whole number. The "0" stands only until ShowValues
        // fills in the real one at WM_INITDLG.
        ControlTemplate slider{SliderId(i), ControlKind::Slider, "0", 80, y - 1, 120, 12, true, p.tip};
        slider.low = p.low;
        slider.high = p.high;
        t.controls.push_back(slider);
        t.controls.push_back(ControlTemplate{EntryId(i), ControlKind::Entry, "", 204, y, 40, 10, true, p.tip});
    }
    t.controls.push_back(ControlTemplate{kLiveStatus, ControlKind::Static, "", 6, 22, 240, 10, false});
    t.controls.push_back(ControlTemplate{kLiveSet, ControlKind::DefaultButton, "~Set", 150, 5, 44, 13, true,
                                         "Puts the typed values in force, as the dialogs that hold them do"});
    t.controls.push_back(ControlTemplate{kLiveClose, ControlKind::PushButton, "~Close", 200, 5, 44, 13});
    return t;
}

// Gives a field as the user sees it; only the strength depends on the convention. Without a pulse
// it gives strength 0 and length 0.5 ms, the same pulse that SetLiveValue would create, so the
// panel shows what a first change starts from.
long double LiveValue(const display::RunRecords& r, LiveField field, const Convention& c) {
    const MembraneConstants& k = r.Parameters.constants;
    const std::vector<StimulusPulse>& pulses = r.Stimuli.CurrentPulses();
    const bool pulse = !pulses.empty();
    const StimulusPulse p = pulse ? pulses.front() : StimulusPulse{};
    switch (field) {
        case kLiveGNa: return k.gNa;
        case kLiveGK: return k.gK;
        case kLiveGL: return k.gL;
        case kLiveStrength: return pulse ? ShownCurrent(c, p.strength) : 0;
        case kLiveDuration: return pulse ? p.to - p.from : kNewPulseLength;
        case kLiveTemp: return k.temp;
        case kLiveCm: return k.cm;
        case kLiveFieldCount: break;
    }
    return 0;
}

// The reverse of LiveValue. It changes only the records passed in, so nothing is in force until
// the caller commits them.
void SetLiveValue(display::RunRecords& r, LiveField field, long double shown, const Convention& c) {
    MembraneConstants& k = r.Parameters.constants;
    if (field == kLiveStrength || field == kLiveDuration) {
        // The stimulation is a value: pulse 1 changed in a copy of the pulses.
        std::vector<StimulusPulse> pulses = r.Stimuli.CurrentPulses();
        // The new pulse has strength 0, so setting only the duration adds no current. A duration
        // of 2 ms on an empty list gives a pulse from 1 to 3 ms.
        if (pulses.empty()) pulses.push_back(StimulusPulse{kNewPulseFrom, kNewPulseFrom + kNewPulseLength, 0});
        // The shown strength is turned back into the stored one here. A new duration keeps From
        // and moves To; pulses after the first stay as they are.
        if (field == kLiveStrength) pulses.front().strength = StoredCurrent(c, shown);
        else pulses.front().to = pulses.front().from + shown;
        r.Stimuli = r.Stimuli.WithCurrentPulses(std::move(pulses));
        return;
    }
    switch (field) {
        case kLiveGNa: k.gNa = shown; break;
        case kLiveGK: k.gK = shown; break;
        case kLiveGL: k.gL = shown; break;
        case kLiveTemp: k.temp = shown; break;
        case kLiveCm: k.cm = shown; break;
        default: break;
    }
}

long double LiveSliderValue(LiveField field, int position) { return position * kParameters[field].step; }

// Finds the nearest position and holds it within the slider's range: 6.3 °C gives 63, while a gNa
// of 500 would be position 1000 and gives 480.
int LiveSliderPosition(LiveField field, long double value) {
    const LiveParameter& p = kParameters[field];
    // Rounded, not cut off, because a quotient such as 6.3 / 0.1 may come out just under the whole
    // number and would then land one position too low.
    const long double at = std::round(value / p.step);
    if (!(at >= p.low)) return p.low;  // NaN too
    // The limits are compared before the cast, so a value too large for an int is never converted.
    return at > p.high ? p.high : static_cast<int>(at);
}

// ---------------------------------------------------------------- the panel

class LivePanel {
public:
    // The form is opened in the body, when all the members are ready for a message that arrives at
    // once. The callback holds this, so the panel must stay at one address while the form exists.
    explicit LivePanel(MainWindowState& program) : program_(program), template_(LiveParametersTemplate()) {
        form_ = platform::Form::Open(program.plot.ClientWindow(), template_,
                                     [this](Dialog& d, const platform::Message& m) { return Proc(d, m); });
    }
    // Covers a panel destroyed while still open; after Close there is no preview left and
    // EndPreview does nothing.
    ~LivePanel() { EndPreview(); }
    bool IsOpen() const { return form_ && form_->IsOpen(); }
    // Needs a form that exists; LiveParametersForm asks IsOpen first.
    platform::Form& Form() { return *form_; }
    long Previews() const { return previews_; }
    // Values already committed stay in force. Only the preview goes, and with it the value of a
    // drag not yet let go.
    void Close() {
        if (!IsOpen()) return;
        EndPreview();
        form_->Close();
    }
    // The settings in force changed elsewhere (a dialog, a file): shown
    // again, and a preview shown is computed again at them.
    void Refresh() {
        // During a drag the new value is not in force yet, so showing the values in force would
        // pull the slider back under the user's hand.
        if (!IsOpen() || dragging_) return;
        ShowValues(form_->Controls());
        // Only a preview already on the plot is renewed; a change made elsewhere does not put one
        // there.
        if (program_.plot.LivePreviewShown()) Preview(InForce());
    }

private:
    std::intptr_t Proc(Dialog& d, const platform::Message& m) {
        switch (m.id) {
            case platform::WM_INITDLG:
                ShowValues(d);
                d.SetItemText(kLiveStatus, "Move a slider: the run is drawn again at each value.");
                return 0;
            case platform::WM_CONTROL:
                if (m.p1 >= kLiveFirstSlider && m.p1 < SliderId(kLiveFieldCount)) {
                    const auto field = static_cast<LiveField>(m.p1 - kLiveFirstSlider);
                    // A change only previews the value; the release commits it.
                    if (m.p2 == platform::SLN_CHANGE) Moved(d, field);
                    else if (m.p2 == platform::SLN_RELEASE) Released(d, field);
                }
                return 0;
            case platform::WM_COMMAND:
                if (m.p1 == kLiveSet) SetTyped(d);
                else if (m.p1 == kLiveClose) Close();
                return 0;
            // The title bar, Close and Escape all go through Close, so the preview is taken off
            // the plot whichever way the panel is left.
            case platform::WM_CLOSE:
                Close();
                return 0;
            case platform::WM_CHAR:
                if (m.p1 == platform::VK_ESC) Close();
                return 0;
            default:
                return 0;
        }
    }

    // Each call reads the settings again and returns a separate copy, which the callers change and
    // hand to Preview or Commit.
    display::RunRecords InForce() const { return program_.sim.step.With(display::ReadRunRecords); }
    const Convention& Shown() const { return program_.plot.ShownConvention(); }

    // Slider and entry can differ: a capacity of 1.03 shows as 1.03 in the entry while the slider
    // stands at position 21, which is 1.05. The entry is the more exact of the two.
    void ShowValue(Dialog& d, LiveField field, long double value) {
        d.SetItemText(SliderId(field), std::to_string(LiveSliderPosition(field, value)));
        d.SetItemText(EntryId(field), FormatFixed(value, 0, kParameters[field].decimals));
    }
    void ShowValues(Dialog& d) {
        const display::RunRecords r = InForce();
        for (int i = 0; i < kLiveFieldCount; ++i) {
            const auto field = static_cast<LiveField>(i);
            ShowValue(d, field, LiveValue(r, field, Shown()));
        }
    }

    void Moved(Dialog& d, LiveField field) {
        long double position = 0;
        if (!settings::ReadEntryNumber(d.ItemText(SliderId(field)), position)) return;
        const long double value = LiveSliderValue(field, static_cast<int>(position));
        d.SetItemText(EntryId(field), FormatFixed(value, 0, kParameters[field].decimals));
        // Starts from the settings in force, so numbers typed in other rows but not yet Set take
        // no part in the preview.
        display::RunRecords r = InForce();
        if (!dragging_) {
            // The run shown as the slider is taken stays under the new ones, faintly.
            dragging_ = true;
            // Must come before SetLiveValue, while r still holds the settings the drag started
            // from. Later moves of the same drag skip this, or each would lay the previous step
            // underneath.
            SetBase(r);
        }
        SetLiveValue(r, field, value, Shown());
        if (!Preview(r)) d.SetItemText(kLiveStatus, "A run is going on: the value is kept when the slider is let go.");
    }

    void Released(Dialog& d, LiveField field) {
        // Cleared before anything can return, since Refresh does nothing while it is set.
        dragging_ = false;
        long double position = 0;
        if (!settings::ReadEntryNumber(d.ItemText(SliderId(field)), position)) return;
        display::RunRecords r = InForce();
        SetLiveValue(r, field, LiveSliderValue(field, static_cast<int>(position)), Shown());
        Commit(r);
        d.SetItemText(kLiveStatus, std::string(kParameters[field].label) + " kept; S runs it.");
    }

    // Set: every typed value read as its dialog reads it, all or none kept.
    void SetTyped(Dialog& d) {
        // Accepted values gather in this copy. A refusal returns before Commit and so drops them
        // all.
        display::RunRecords r = InForce();
        for (int i = 0; i < kLiveFieldCount; ++i) {
            const auto field = static_cast<LiveField>(i);
            const std::string text = d.ItemText(EntryId(field));
            long double v = 0;
            const bool stimulus = field == kLiveStrength || field == kLiveDuration;
            const bool number = stimulus ? settings::ReadStimulusNumber(text, v) : settings::ReadEntryNumber(text, v);
            std::string refusal;
            // The first check that fails gives the message: a number, the common range, a duration
            // above 0, then the row's own limits. The comparisons are negated so that NaN is
            // refused too. The slider's range is not checked, so a typed value may lie beyond it.
            if (!number)
                refusal = std::string(kParameters[field].label) + ": \"" + text + "\" is not a number. Use a point: 10.5";
            else if (!(v >= -100000 && v <= 100000))
                refusal = std::string(kParameters[field].label) + " must be from -100000 to 100000; " + text +
                          " is out of range.";
            else if (field == kLiveDuration && !(v > 0))
                refusal = "Duration (ms) must be greater than 0; " + text + " is not.";
            else if (const schema::Row* row = RowOfField(field); row && !schema::Accepts(*row, v))
                refusal = std::string(kParameters[field].label) + ": " + text + " is out of range: " +
                          schema::RuleText(*row) + ".";
            // The fields after the refused one are not looked at, so the user meets one message at
            // a time, with the focus on its entry.
            if (!refusal.empty()) {
                d.ShowMessage(refusal);
                d.FocusItem(EntryId(field));
                return;
            }
            // An unchanged text keeps the value it shows (no rounding to its decimals).
            const long double before = LiveValue(r, field, Shown());
            // A gK of 36.126 shown as 36.13 stays 36.126 unless its text is edited. This also
            // means that an untouched strength and duration create no pulse where there was none.
            if (text != FormatFixed(before, 0, kParameters[field].decimals)) SetLiveValue(r, field, v, Shown());
        }
        // Done before Commit, whose preview replaces the run shown now. The settings are read
        // afresh because r already holds the new values.
        SetBase(InForce());
        Commit(r);
        ShowValues(d);
        d.SetItemText(kLiveStatus, "The typed values are kept; S runs them.");
    }

    // The faint run under the preview: the one shown now.
    void SetBase(const display::RunRecords& inForce) {
        display::PlotWindow& plot = program_.plot;
        // A preview on the plot goes with the records it was computed from, which need not be the
        // settings in force. It is copied first because the original belongs to the plot that is
        // about to be changed.
        if (const TraceStore* shown = plot.LivePreview()) {
            const TraceStore copy = *shown;
            plot.SetLivePreviewBase(&copy, previewRecords_);
        } else {
            auto traces = program_.sim.traces.Read();
            // With no samples stored there is no run to lay underneath, so the base is null. The
            // variable traces has to live through the call, as the pointer leads into it.
            plot.SetLivePreviewBase(traces->sampleCount > 0 ? &*traces : nullptr, inForce);
        }
    }

    // The run at these settings, drawn in the run's place; false while the
    // window's own calculation exists (the plot is its).
    bool Preview(const display::RunRecords& r) {
        if (program_.sim.IsCalcActive()) return false;
        // The rates in force go into the scratch run as well; otherwise the preview could follow
        // other rate functions than the run that S starts.
        RateSource rates = program_.sim.step.Read()->Rates;
        scratch_.SetSamplesPerRun(program_.sim.SamplesPerRun());
        scratch_.Commit({.parameters = r.Parameters, .stimulation = r.Stimuli, .rates = rates});
        RunObserver quiet;
        // The run is finished when this returns, and its traces are read straight after. Each
        // slider step therefore waits for a whole run on the calling thread.
        scratch_.Run(quiet);
        program_.plot.HideCursorLine();
        program_.plot.ShowLivePreview(*scratch_.traces.Read(), r);
        // Noted only once the run is on the plot, so that SetBase can pair the preview with its
        // own settings.
        previewRecords_ = r;
        ++previews_;
        if (Window* client = program_.plot.ClientWindow()) client->Invalidate();
        return true;
    }

    // As the dialog that holds the value commits it.
    void Commit(const display::RunRecords& r) {
        // The values are kept first, whatever Preview answers: during the window's own calculation
        // they are in force but not drawn. The views and the title follow, so that they read the
        // new settings.
        program_.sim.Commit({.parameters = r.Parameters, .stimulation = r.Stimuli});
        Preview(r);
        CourseViewsChanged();
        if (program_.frame) UpdateTitle(program_);
    }

    // May be called again after the preview has gone, as happens when Close is followed by the
    // destructor.
    void EndPreview() {
        display::PlotWindow& plot = program_.plot;
        if (!plot.LivePreviewShown()) return;
        plot.HideCursorLine();
        plot.EndLivePreview();
        if (Window* client = plot.ClientWindow()) client->Invalidate();
    }

    MainWindowState& program_;
    // Declared before form_, so it is built earlier and destroyed later than the form.
    DialogTemplate template_;  // the form refers to it
    std::unique_ptr<platform::Form> form_;
    // A simulation of its own, so that previews leave the window's stored run untouched.
    Simulation scratch_;  // the preview's runs
    display::RunRecords previewRecords_{};
    // True from a slider's first change to its release.
    bool dragging_ = false;
    long previews_ = 0;
};

// Deletes where LivePanel is a complete type, so code that holds the pointer needs no more than
// its declaration.
void LivePanelDeleter::operator()(LivePanel* p) const { delete p; }

void OpenLiveParameters() {
    MainWindowState& program = Program();
    if (program.livePanel && program.livePanel->IsOpen()) return;
    // The old panel goes before the new one is built. With the second reset alone, its destructor
    // would run after the new constructor and could end a preview that is no longer its own.
    program.livePanel.reset();
    program.livePanel.reset(new LivePanel(program));
}

// Closes the form but keeps the panel object, so the preview count can still be read until the
// next opening.
void CloseLiveParameters() {
    MainWindowState& program = Program();
    if (program.livePanel) program.livePanel->Close();
}

void LiveParametersChanged() {
    MainWindowState& program = Program();
    if (program.livePanel) program.livePanel->Refresh();
}

platform::Form* LiveParametersForm() {
    MainWindowState& program = Program();
    return program.livePanel && program.livePanel->IsOpen() ? &program.livePanel->Form() : nullptr;
}

// Counts for the present panel only: opening a new one starts again from 0.
long LivePreviewsDrawn() {
    MainWindowState& program = Program();
    return program.livePanel ? program.livePanel->Previews() : 0;
}

}  // namespace hh::shell
