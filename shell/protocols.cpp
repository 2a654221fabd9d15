// Protocol files in the window: opened from the command line or the Do menu,
// committed between two steps of a running calculation, and saved.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/guarded.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "resources/resources.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace hh::shell {
namespace {

using settings::ReportFailure;

std::string RefusalText(const std::string& fileAndReason) {
    return "The protocol file was refused; nothing was changed.\n" + fileAndReason;
}

}  // namespace

bool IsProtocolFileName(const std::string& name) {
    constexpr std::string_view suffix = ".toml";
    if (name.size() <= suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

namespace {

// Reads a protocol (through `read`) and commits it, as OpenProtocol describes.
template <class Read>
bool CommitProtocol(MainWindowState& state, Window* owner, const std::string& name, std::string* error, Read read) {
    // The file and, when it asks for them, the rate tables are read before
    // anything changes: a refusal of either leaves the window as it was.
    experiments::Protocol protocol;
    RateSource rates;
    try {
        protocol = read();
    } catch (const FileError& e) {
        if (e.kind == FileErrorKind::NotFound) {
            if (owner) platform::ShowMessageBox(owner, settings::FileNotFoundText(name));
        } else {
            ReportFailure(owner, error, RefusalText(e.what()));
        }
        return false;
    } catch (const Error& e) {
        ReportFailure(owner, error, RefusalText(e.what()));
        return false;
    }
    try {
        rates = experiments::RatesFor(protocol);
    } catch (const Error& e) {
        ReportFailure(owner, error, RefusalText(name + ": load_alpha_beta_tables: " + e.what()));
        return false;
    }
    // A running calculation sees the protocol from its next step on and
    // keeps its place in the stimuli, as after the stimulus dialogs.
    experiments::ApplyProtocol(protocol, state.sim, std::move(rates));
    state.protocolExperiment = protocol.experiment;
    if (owner) {
        if (protocol.window)
            owner->SetFramePlacement({protocol.window->x, protocol.window->y, protocol.window->width, protocol.window->height});
        // The plot shows the new time axis and constants at once.
        owner->Invalidate();
    }
    return true;
}

}  // namespace

bool OpenProtocol(MainWindowState& state, Window* owner, const std::string& name, std::string* error) {
    if (name.empty()) return false;
    return CommitProtocol(state, owner, name, error, [&name] { return experiments::ReadProtocolFile(name); });
}

bool OpenProtocolText(MainWindowState& state, Window* owner, const std::string& name, std::string_view text,
                      std::string* error) {
    return CommitProtocol(state, owner, name, error, [&] { return experiments::ParseProtocolText(text, name); });
}

bool OpenLessonProtocol(MainWindowState& state, Window* owner, std::string_view lesson, std::string* error) {
    const std::string name = std::string(lesson) + ".toml";
    const std::string_view text = resources::LessonProtocolText(lesson);
    if (text.empty()) {
        ReportFailure(owner, error, RefusalText(name + ": no lesson has this protocol"));
        return false;
    }
    if (!CommitProtocol(state, owner, name, error, [&] { return experiments::ParseProtocolText(text, name); }))
        return false;
    NoteDocument(state, name, true);
    return true;
}

bool SaveProtocol(const MainWindowState& state, Window* owner, const std::string& name, std::string* error) {
    if (name.empty()) return false;
    experiments::Protocol protocol = state.sim.step.With([](const StepState& s) { return experiments::CaptureProtocol(s); });
    protocol.experiment = state.protocolExperiment;
    // The frame's placement, as a settings file keeps it.
    if (owner) {
        const platform::Placement p = owner->FramePlacement();
        protocol.window = experiments::WindowPlacement{p.x, p.y, p.width, p.height};
    }
    try {
        // In the window's convention, which the file declares.
        experiments::WriteProtocolFile(name, protocol, state.plot.ShownConvention());
    } catch (const FileError& e) {
        ReportFailure(owner, error, "The protocol was not saved.\n" + name + "\n" + e.reason);
        return false;
    } catch (const Error& e) {
        ReportFailure(owner, error, "The protocol was not saved.\n" + name + "\n" + e.what());
        return false;
    }
    return true;
}

}  // namespace hh::shell
