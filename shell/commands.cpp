// The command dispatcher: every menu item and key, on a working copy of the
// settings that is committed between two steps of a running calculation.
#include <mutex>
#include <string>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/format.hpp"
#include "platform/platform.hpp"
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

void ChoosePreferences(Window* owner, ParameterSet& copy, bool& commit) {
    if (!settings::RunPreferencesDialog(owner, copy)) return;
    if (copy.loadAlphaBetaTables != Parameters.loadAlphaBetaTables) {
        // Takes StepLock itself, so not under it here.
        try {
            SelectRateSource(copy.loadAlphaBetaTables);
        } catch (const RateTableError& e) {
            copy.loadAlphaBetaTables = false;
            platform::ShowMessageBox(owner, std::string("The rate tables were not loaded; the rate formulas stay in force.\n") +
                                                e.what());
        }
    }
    commit = true;
}

void CopyTraces(Window* owner) {
    bool started = false;
    switch (settings::RunCopyDialog(owner)) {
    case 1:
        started = settings::ExportToClipboard(owner);
        break;
    case 2:
        started = settings::ExportToFile(owner);
        break;
    default:
        break;
    }
    if (started) SetMenuItemEnabled(kCopyTraces, false);
}

void EditVoltageSteps(Window* owner) {
    VoltageStimulation copy;
    {
        std::lock_guard<std::mutex> lock(StepLock);
        copy = VoltageSteps;
    }
    if (!settings::RunVoltageDialog(owner, copy)) return;
    std::lock_guard<std::mutex> lock(StepLock);
    // The entries are replaced; a running calculation keeps its place in them,
    // so a step it has applied while the dialog was open is not applied twice.
    const std::int16_t nextStep = VoltageSteps.nextStep;
    VoltageSteps = copy;
    VoltageSteps.nextStep = nextStep;
}

template <class Record>
void EditPulses(Window* owner, Record& live, const std::string& heading, const std::string& title) {
    decltype(live.pulses) pulses;
    std::int16_t count;
    {
        std::lock_guard<std::mutex> lock(StepLock);
        pulses = live.pulses;
        count = live.pulseCount;
    }
    if (!settings::EditStimulusPulses(owner, pulses, count, heading, title)) return;
    std::lock_guard<std::mutex> lock(StepLock);
    live.pulses = pulses;
    live.pulseCount = count;
}

}  // namespace

void SetMenuItemEnabled(std::uint16_t offset, bool enabled) {
    if (display::ClientWindow) display::ClientWindow->SetMenuItemEnabled(kCommandBase + offset, enabled);
}

bool IsMenuItemEnabled(std::uint16_t offset) {
    return display::ClientWindow && display::ClientWindow->IsMenuItemEnabled(kCommandBase + offset);
}

void DispatchCommand(std::uint16_t offset) {
    Window* owner = display::ClientWindow;
    // Only this thread writes the ParameterSet, so it reads it without the lock.
    ParameterSet copy = Parameters;
    bool commit = false;

    switch (offset) {
    case kStart:
    case kStartButton:
        StartCalculation();
        break;
    case kPause:
        PauseCalculation();
        break;
    case kAbort:
        AbortCalculation();
        break;
    case kPreferences:
        ChoosePreferences(owner, copy, commit);
        break;
    case kLoadSettings: {
        const std::string name = settings::AskFileName(owner, "Load", "*.HXL", false);
        if (!name.empty()) settings::LoadSettings(owner, name);
        break;
    }
    case kSaveSettings:
        settings::SaveSettings(owner, Parameters.settingsFileName);
        break;
    case kSaveSettingsAs: {
        const std::string name = settings::AskFileName(owner, "Save", "*.HXL", true);
        if (!name.empty()) settings::SaveSettings(owner, name);
        break;
    }
    case kCopyTraces:
        CopyTraces(owner);
        break;
    case kConductances:
        commit = settings::RunConductanceDialog(owner, copy) != 0;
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
        commit = RunValueCommand(owner, "Initial Voltage", copy.initialVoltage, 2, false);
        break;
    case kClearAll: {
        std::lock_guard<std::mutex> lock(StepLock);
        ResetVoltageSteps(VoltageSteps);
        ResetCurrentPulses(CurrentPulses);
        ResetVoltageClamp(ClampIntervals);
        break;
    }
    case kVoltageSteps:
        EditVoltageSteps(owner);
        break;
    case kCurrentPulses:
        EditPulses(owner, CurrentPulses, "", "");
        break;
    case kVoltageClamp:
        EditPulses(owner, ClampIntervals, "Clamp Voltage", "Voltage(mV)");
        break;
    case kErase:
        display::EraseScreen();
        break;
    case kMaxTime:
        commit = RunValueCommand(owner, "Maximum Time", copy.maxTime, 1, true);
        // The repaint after this command lays the plot out with the new time axis.
        if (commit && owner) owner->Invalidate();
        break;
    case kAbout:
        settings::RunAboutDialog(owner);
        break;
    default:
        break;
    }

    if (commit) {
        // A running calculation sees the new settings from its next step on.
        std::lock_guard<std::mutex> lock(StepLock);
        Parameters = copy;
        Model.SetConstants(Parameters.constants);
    }
}

}  // namespace hh::shell
