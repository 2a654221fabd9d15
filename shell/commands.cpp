// The command dispatcher: every menu item and key, on a working copy of the
// settings that is committed between two steps of a running calculation.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace hh::shell {
namespace {

bool RunValueCommand(Window* owner, const char* label, long double& value, int decimals, bool isMaxTime) {
    settings::ValueBoxRequest request{label, FormatFixed(value, 5, decimals)};
    if (!settings::RunValueBox(owner, request, isMaxTime)) return false;
    long double v = 0;
    // The box has accepted the text as a number, leading blanks included.
    if (!settings::ReadEntryNumber(request.valueText, v)) return false;
    value = v;
    return true;
}

void ChoosePreferences(Simulation& sim, Window* owner, ParameterSet& copy, bool& commit) {
    if (!settings::RunPreferencesDialog(owner, copy)) return;
    if (copy.loadAlphaBetaTables != sim.step.Read()->Parameters.loadAlphaBetaTables) {
        // Takes the step lock itself, so not under it here.
        try {
            sim.SelectRateSource(copy.loadAlphaBetaTables);
        } catch (const RateTableError& e) {
            copy.loadAlphaBetaTables = false;
            platform::ShowMessageBox(owner, std::string("The rate tables were not loaded; the rate formulas stay in force.\n") +
                                                e.what());
        }
    }
    commit = true;
}

// The Traces dialog on the plot's view; the repaint that follows draws the
// plot with the new choices, and a running calculation's next batch too.
void ChooseTraces(display::PlotWindow& plot, Window* owner) {
    const display::TraceView before = plot.View();
    display::TraceView view = before;
    if (!RunTracesDialog(owner, view) || view == before) return;
    plot.SetView(view);
    // The palette is kept for the user, as the classroom display is.
    if (view.palette != before.palette)
        settings::WriteUserDisplay({view.classroom, view.palette == display::Palette::Accessible});
    if (owner) owner->Invalidate();
}

// Screen > Classroom Display: the switch, kept for the user; the plot is laid out afresh.
void ToggleClassroomDisplay(display::PlotWindow& plot, Window* owner) {
    display::TraceView view = plot.View();
    view.classroom = !view.classroom;
    plot.HideCursorLine();
    plot.SetView(view);
    settings::WriteUserDisplay({view.classroom, view.palette == display::Palette::Accessible});
    if (owner) owner->Invalidate();
}

// The Conventions dialog: the display's convention and the true current
// stimulus, kept for the user. The plot is drawn again with the new labels.
void ChooseConventions(MainWindowState& program, Window* owner, ParameterSet& copy, bool& commit) {
    settings::ConventionChoice choice{program.plot.ShownConvention(), copy.trueCurrent};
    if (!settings::RunConventionsDialog(owner, choice)) return;
    const Convention before = program.plot.ShownConvention();
    // Under the drawing lock: a running calculation's next batch draws Ii in it.
    program.plot.SetConvention(choice.convention);
    ExperimentWindowConventionChanged(before, choice.convention, choice.trueCurrent);
    copy.trueCurrent = choice.trueCurrent;
    commit = true;
    if (!settings::WriteUserConventions(choice))
        platform::ShowMessageBox(owner, "The conventions are in force but could not be kept for the next session.");
    if (owner) owner->Invalidate();
}

void CopyTraces(MainWindowState& program, Window* owner) {
    bool started = false;
    switch (settings::RunCopyDialog(owner)) {
    case 1:
        started = program.exporter.ToClipboard(owner, program.sim, program.plot.ShownConvention());
        break;
    case 2:
        started = program.exporter.ToFile(owner, program.sim, program.plot.ShownConvention());
        break;
    default:
        break;
    }
    if (started) SetMenuItemEnabled(kCopyTraces, false);
}

// The voltage steps, current pulses or clamp intervals, edited in their
// dialog and committed as a new stimulation; a running calculation keeps its
// place in them, so an entry it has applied while the dialog was open is not
// applied again.
void EditVoltageSteps(Simulation& sim, Window* owner, const Convention& convention) {
    const Stimulation before = sim.step.Read()->Stimuli;
    std::vector<VoltageStep> steps = before.VoltageSteps();
    if (!settings::RunVoltageDialog(owner, steps, convention)) return;
    sim.Commit({.stimulation = before.WithVoltageSteps(std::move(steps))});
}

void EditPulses(Simulation& sim, Window* owner, bool clamp, const std::string& heading, const std::string& title,
                const Convention& convention) {
    const Stimulation before = sim.step.Read()->Stimuli;
    std::vector<StimulusPulse> pulses = clamp ? before.ClampIntervals() : before.CurrentPulses();
    if (!settings::EditStimulusPulses(owner, pulses, heading, title,
                                      clamp ? settings::PulseStrength::Potential : settings::PulseStrength::Current,
                                      convention))
        return;
    sim.Commit({.stimulation = clamp ? before.WithClampIntervals(std::move(pulses))
                                     : before.WithCurrentPulses(std::move(pulses))});
}

// The shaped currents, committed as a new stimulation as the other stimulus dialogs are.
void EditShapedCurrents(Simulation& sim, Window* owner, const Convention& convention) {
    Stimulation stimuli = sim.step.Read()->Stimuli;
    if (!settings::RunShapedCurrentsDialog(owner, stimuli, convention)) return;
    sim.Commit({.stimulation = std::move(stimuli)});
}

}  // namespace


int RunTracesDialog(Window* owner, display::TraceView& view) {
    return display::RunTracesDialog(owner, resources::DialogTemplateFor(resources::HelpTopic::Traces), view,
                                    [] { settings::ShowHelpPage(nullptr, resources::HelpTopic::Traces); });
}

void SetMenuItemEnabled(std::uint16_t offset, bool enabled) {
    if (Window* client = Program().plot.ClientWindow()) client->SetMenuItemEnabled(kCommandBase + offset, enabled);
}

bool IsMenuItemEnabled(std::uint16_t offset) {
    Window* client = Program().plot.ClientWindow();
    return client && client->IsMenuItemEnabled(kCommandBase + offset);
}

void DispatchCommand(std::uint16_t offset) {
    MainWindowState& program = Program();
    Simulation& sim = program.sim;
    Window* owner = program.plot.ClientWindow();
    ParameterSet copy = sim.step.Read()->Parameters;
    bool commit = false;

    switch (offset) {
    case kStart:
    case kStartButton:
        // The new run is drawn in the place of a live preview (there is none
        // while a run exists: the panel draws none then).
        if (program.plot.LivePreviewShown()) program.plot.EndLivePreview();
        StartCalculation();
        break;
    case kPause:
        PauseCalculation();
        break;
    case kAbort:
        AbortCalculation();
        break;
    case kPreferences:
        ChoosePreferences(sim, owner, copy, commit);
        break;
    case kLoadSettings: {
        const std::string name = settings::AskFileName(owner, "Load", "*.HXL", false);
        if (!name.empty() && settings::LoadSettings(sim, owner, name)) NoteDocument(program, name, false);
        break;
    }
    case kSaveSettings:
        if (settings::SaveSettings(sim, owner, copy.settingsFileName))
            NoteDocument(program, copy.settingsFileName, false);
        break;
    case kSaveSettingsAs: {
        const std::string name = settings::AskFileName(owner, "Save", "*.HXL", true);
        if (!name.empty()) settings::SaveSettings(sim, owner, name);
        break;
    }
    case kCopyTraces:
        CopyTraces(program, owner);
        break;
    case kOpenProtocol: {
        const std::string name = platform::AskFile(owner, "Open Protocol", "*.toml", false);
        if (!name.empty() && OpenProtocol(program, owner, name)) NoteDocument(program, name, true);
        break;
    }
    case kExperiments:
        OpenExperimentWindow();
        break;
    case kLessons:
        LessonsCommand(program, owner);
        break;
    case kStoredSamples: {
        int samples = sim.SamplesPerRun();
        // From the next run on; the store of the last run stays as it is.
        if (settings::RunStoredSamplesDialog(owner, samples)) {
            sim.SetSamplesPerRun(samples);
            if (!settings::WriteUserSamplesPerRun(samples))
                platform::ShowMessageBox(owner, "The stored samples are in force but could not be kept for the next session.");
        }
        break;
    }
    case kSaveProtocol:
        SaveProtocolCommand(program, owner);
        break;
    case kConductances:
        commit = settings::RunConductanceDialog(owner, copy, program.plot.ShownConvention()) != 0;
        break;
    case kGating:
        commit = settings::RunGatingDialog(owner, copy) != 0;
        break;
    case kOtherConstants:
        commit = settings::RunOtherConstantsDialog(owner, copy) != 0;
        break;
    case kDefault:
        copy.maxTime = 10.0L;
        SetDefaultConstants(copy.constants);
        commit = true;
        break;
    case kInitialVoltage:
        commit = settings::RunInitialVoltageBox(owner, copy.initialVoltage, program.plot.ShownConvention()) != 0;
        break;
    case kClearAll:
        sim.Commit({.stimulation = Stimulation{}});
        break;
    case kVoltageSteps:
        EditVoltageSteps(sim, owner, program.plot.ShownConvention());
        break;
    case kCurrentPulses:
        EditPulses(sim, owner, false, "", "", program.plot.ShownConvention());
        break;
    case kVoltageClamp:
        EditPulses(sim, owner, true, "Clamp Voltage", "Voltage(mV)", program.plot.ShownConvention());
        break;
    case kShapedCurrents:
        EditShapedCurrents(sim, owner, program.plot.ShownConvention());
        break;
    case kErase:
        // The drawing only: the kept runs stay until Forget Kept Runs.
        program.plot.EraseScreen();
        break;
    case kForgetKeptRuns:
        program.plot.HideCursorLine();
        program.plot.ForgetKeptRuns();
        if (owner) owner->Invalidate();
        break;
    case kKeptRuns:
        ChooseKeptRuns(program, owner);
        break;
    case kClassroomDisplay:
        ToggleClassroomDisplay(program.plot, owner);
        break;
    case kSaveFigure:
        SaveFigureCommand(program, owner);
        break;
    case kSaveReport:
        SaveReportCommand(program, owner);
        break;
    case kMaxTime:
        commit = RunValueCommand(owner, "Maximum Time", copy.maxTime, 1, true);
        // The repaint after this command lays the plot out with the new time axis, whole.
        if (commit) program.plot.Unzoom();
        if (commit && owner) owner->Invalidate();
        break;
    case kTraces:
        ChooseTraces(program.plot, owner);
        break;
    case kAbout:
        settings::RunAboutDialog(owner);
        break;
    case kConventions:
        ChooseConventions(program, owner, copy, commit);
        break;
    case kSpikeMeasures:
        ShowSpikeMeasures(program, owner);
        break;
    case kLiveParameters:
        OpenLiveParameters();
        break;
    case kPhasePlane:
        OpenCourseView(CourseView::PhasePlane);
        break;
    case kRateCurves:
        OpenCourseView(CourseView::RateCurves);
        break;
    case kCopyProtocolLink:
        CopyProtocolLink(program);
        break;
    default:
        break;
    }

    // A running calculation sees the new settings from its next step on.
    if (commit) sim.Commit({.parameters = copy});
    // The open views show the settings in force.
    LiveParametersChanged();
    CourseViewsChanged();
    // The title bar's mark follows every change a command makes.
    if (Program().frame) UpdateTitle(Program());
    KeepSession(Program());
}

}  // namespace hh::shell
