// The file the title bar names, its unsaved changes, and the question before
// the program ends with work that no file holds.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/guarded.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace hh::shell {
namespace {

// A text no file text equals: values that cannot be written count as changed.
constexpr const char* kUnwritable = "\x01";

std::string ProtocolText(const experiments::Protocol& p) {
    try {
        return experiments::FormatProtocolText(p);
    } catch (const Error&) {
        return kUnwritable;
    }
}

// What the open file would hold now, without the frame's placement (which
// moves with the window and is no change of the values).
std::string DocumentText(const MainWindowState& state) {
    // The flag picks the format, so a text compares meaningfully with savedText only if both were
    // made under the same flag.
    if (state.document.protocol) {
        experiments::Protocol p = state.sim.step.With([](const StepState& s) { return experiments::CaptureProtocol(s); });
        p.window.reset();
        // The captured protocol is a local copy. The experiment is put in from the window's state
        // because the capture sees the step state alone.
        p.experiment = state.protocolExperiment;
        return ProtocolText(p);
    }
    return settings::FormatSettingsText(state.sim.step.Read()->Parameters, platform::Placement{});
}

// The stimuli alone, as a protocol file writes them.
std::string StimuliText(const MainWindowState& state, bool& any) {
    const experiments::Protocol now =
        state.sim.step.With([](const StepState& s) { return experiments::CaptureProtocol(s); });
    any = !now.voltageSteps.empty() || !now.currentPulses.empty() || !now.clampIntervals.empty();
    // Everything but the three lists stays at its default, so only stimuli can make two of these
    // texts differ: a new initial voltage leaves the text as it was.
    experiments::Protocol p = experiments::DefaultProtocol();
    p.voltageSteps = now.voltageSteps;
    p.currentPulses = now.currentPulses;
    p.clampIntervals = now.clampIntervals;
    return ProtocolText(p);
}

// "/a/b.toml" has its last slash at index 2, so the result starts at 3: "b.toml". A path without a
// slash comes back whole.
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ConfirmQuit acts on 1 and 2 only; any other result of the dialog counts as cancel and keeps the
// program running.
enum QuitAnswer { kQuitCancel = 0, kQuitSave = 1, kQuitDiscard = 2 };

int AskQuit(Window* owner, const std::string& first, const std::string& second) {
    auto proc = [&](platform::Dialog& d, const platform::Message& m) -> std::intptr_t {
        switch (m.id) {
            case platform::WM_INITDLG:
                d.SetItemText(resources::kQuitFirstLine, first);
                d.SetItemText(resources::kQuitSecondLine, second);
                return 0;
            case platform::WM_COMMAND:
                if (m.p1 == resources::kQuitSave) d.Dismiss(kQuitSave);
                else if (m.p1 == resources::kQuitDiscard) d.Dismiss(kQuitDiscard);
                else if (m.p1 == resources::DID_CANCEL) d.Dismiss(kQuitCancel);
                return 0;
            default:
                return platform::DefDialogProc(d, m);
        }
    };
    return platform::RunDialog(owner, resources::DialogTemplateById(resources::kQuitDialog), proc);
}

}  // namespace

// The file and the flag must be set before DocumentText runs, since it reads the flag, and
// UpdateTitle comes last because it compares against the new savedText.
void NoteDocument(MainWindowState& state, const std::string& file, bool protocol) {
    state.document.file = file;
    state.document.protocol = protocol;
    state.document.savedText = DocumentText(state);
    // Noting a settings file leaves savedStimuli alone, so typed stimuli still raise the question
    // at quitting.
    if (protocol) {
        bool any = false;
        state.document.savedStimuli = StimuliText(state, any);
    }
    UpdateTitle(state);
}

std::string DocumentTitle(const MainWindowState& state) {
    std::string title = kMainTitle;
    if (state.document.file.empty()) return title;
    title += " - " + BaseName(state.document.file);
    // The whole text is formatted anew on each call, so undoing a change by hand also removes the
    // star.
    if (DocumentText(state) != state.document.savedText) title += " *";
    return title;
}

void UpdateTitle(MainWindowState& state) {
    const std::string title = DocumentTitle(state);
    // The last title is remembered so that frequent calls reach the frame only when the text
    // differs.
    if (title == state.document.title) return;
    state.document.title = title;
    if (state.frame) state.frame->SetTitle(title);
}

bool StimuliUnsaved(const MainWindowState& state) {
    bool any = false;
    const std::string now = StimuliText(state, any);
    // With all three lists empty there is nothing to lose, so removing every stimulus never counts
    // as unsaved, even if the saved text had some.
    return any && now != state.document.savedStimuli;
}

// False means either a cancelled file dialog or a failed write. The document is noted only after
// success, so a failure leaves the name and the saved texts as they were.
bool SaveProtocolCommand(MainWindowState& state, Window* owner) {
    const std::string name = platform::AskFile(owner, "Save Protocol", "*.toml", true);
    if (name.empty() || !SaveProtocol(state, owner, name)) return false;
    NoteDocument(state, name, true);
    return true;
}

bool ConfirmQuit(MainWindowState& state, Window* owner) {
    // Two finished runs or more are a comparison; one is redone with S.
    const std::size_t runs = state.plot.KeptRuns().size();
    const bool comparison = runs >= 2;
    const bool stimuli = StimuliUnsaved(state);
    // One finished run and no unsaved stimuli end the program without a question, even when the
    // title shows a star.
    if (!comparison && !stimuli) return true;

    const std::string kept = std::to_string(runs) + " finished runs are kept for comparison";
    std::string first, second;
    if (comparison && stimuli) {
        first = kept + ", and the stimuli typed are in no file.";
        second = "Save writes a report of the runs and a protocol file.";
    } else if (comparison) {
        first = kept + ".";
        second = "Save writes a report of them (as File > Save Report).";
    } else {
        first = "The stimuli typed are saved in no file.";
        second = "Save writes them to a protocol file (as File > Save Protocol).";
    }
    switch (AskQuit(owner, first, second)) {
        case kQuitDiscard:
            return true;
        case kQuitSave:
            // Each file is asked for; a cancelled or failed save keeps the program.
            if (stimuli && !SaveProtocolCommand(state, owner)) return false;
            // If the protocol was saved but the report is cancelled, the program stays; the next
            // attempt asks about the runs alone, unless the stimuli have changed since.
            if (comparison && !SaveReportCommand(state, owner)) return false;
            return true;
        default:
            return false;
    }
}

}  // namespace hh::shell
