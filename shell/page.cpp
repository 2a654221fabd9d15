// The browser edition's page: the link that opens the protocol in force, the
// session a reload of the page gives back, and whether leaving it loses work.
#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/guarded.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "shell/shell.hpp"

namespace hh::shell {
namespace {

using namespace resources;

// The protocol in force as Save Protocol writes it, with the frame's
// placement when `withPlacement`; `convention` as the file declares it.
std::string ProtocolInForce(const MainWindowState& state, const Convention& convention, bool withPlacement) {
    experiments::Protocol p = state.sim.step.With([](const StepState& s) { return experiments::CaptureProtocol(s); });
    p.experiment = state.protocolExperiment;
    p.window.reset();
    if (withPlacement && state.plot.ClientWindow()) {
        const platform::Placement w = state.plot.ClientWindow()->FramePlacement();
        p.window = experiments::WindowPlacement{w.x, w.y, w.width, w.height};
    }
    return experiments::FormatProtocolText(p, convention);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The values written to the session last: each is written again only when it changed.
std::map<std::string, std::string>& Written() {
    static std::map<std::string, std::string> written;
    return written;
}

void Keep(const std::string& key, const std::string& value) {
    auto& written = Written();
    auto it = written.find(key);
    if (it != written.end() && it->second == value) return;
    written[key] = value;
    platform::SetSessionValue(key, value);
}

}  // namespace

void AddPageCommands(std::vector<platform::MenuItem>& menu) {
    if (!platform::HasPage()) return;
    for (platform::MenuItem& top : menu)
        if (top.kind == platform::MenuItem::Submenu && top.id == CommandId(kFileMenu))
            top.items.push_back(
                platform::MenuItem{platform::MenuItem::Text, "Copy Link to This Protocol", CommandId(kCopyProtocolLink), nullptr, {}});
}

void CopyProtocolLink(MainWindowState& state) {
    std::string text;
    try {
        // All that Save Protocol would write, so that the link's page saves the same file.
        text = ProtocolInForce(state, state.plot.ShownConvention(), true);
    } catch (const Error& e) {
        platform::ShowMessageBox(state.plot.ClientWindow(), std::string("No link was made.\n") + e.what());
        return;
    }
    const std::string name = state.document.protocol ? BaseName(state.document.file) : std::string("hhcalc.toml");
    platform::ShowProtocolLink(IsProtocolFileName(name) ? name : "hhcalc.toml", text);
}

void KeepSession(MainWindowState& state) {
    if (!platform::HasPage()) return;
    std::string protocol;
    try {
        // In the 1952 convention, which reads back bit for bit whatever the window shows.
        protocol = ProtocolInForce(state, Convention{}, false);
    } catch (const Error&) {
        // A value no file can hold: the session keeps the protocol before it.
        protocol = Written()["protocol"];
    }
    Keep("protocol", protocol);
    Keep("document", state.document.file);
    Keep("document-protocol", state.document.protocol ? "1" : "");
    Keep("saved", state.document.savedText);
    Keep("saved-stimuli", state.document.savedStimuli);
    Keep("settings-file", state.sim.step.Read()->Parameters.settingsFileName);
    const bool unsaved = state.runNumber > state.runsReported || StimuliUnsaved(state);
    Keep("unsaved", unsaved ? "1" : "");
}

bool RestoreSession(MainWindowState& state) {
    if (!platform::HasPage()) return false;
    const std::string protocol = platform::SessionValue("protocol");
    if (protocol.empty()) return false;
    const std::string file = platform::SessionValue("document");
    // The session was written by this program: a refusal (a rate table gone
    // from the folder) leaves the start-up settings in force.
    if (!OpenProtocolText(state, nullptr, file.empty() ? "session.toml" : file, protocol)) return false;
    if (const std::string settings = platform::SessionValue("settings-file"); !settings.empty())
        state.sim.step.Lock()->Parameters.settingsFileName = settings;
    state.document.file = file;
    state.document.protocol = !platform::SessionValue("document-protocol").empty();
    state.document.savedText = platform::SessionValue("saved");
    state.document.savedStimuli = platform::SessionValue("saved-stimuli");
    UpdateTitle(state);
    return true;
}

}  // namespace hh::shell
