// Start-up initialisation and the menu side of settings files: loading with
// its messages and the frame's move, saving with the frame's placement, and
// the file dialog.
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"

namespace hh::settings {

void ReportFailure(Window* owner, std::string* error, const std::string& text) {
    if (owner) {
        platform::ShowMessageBox(owner, text);
    } else if (error) {
        *error = text;
    }
}

namespace {

// The first line says what happened: a file that is there but cannot be read
// or is not a settings file is refused, with the file's name and the reason.
std::string RefusalText(const std::string& fileAndReason) {
    return "The settings file was refused; nothing was changed.\n" + fileAndReason;
}

}  // namespace

std::string FileNotFoundText(const std::string& name) { return "File Not Found\n" + name; }

bool SettingsFileMissing(const std::string& name) {
    std::error_code ec;
    return std::filesystem::status(name, ec).type() == std::filesystem::file_type::not_found;
}

// The engine's start-up state includes the settings file name "ZELB.hxl".
void InitialiseSettings(Simulation& sim) { sim.Reset(); }

bool LoadSettings(Simulation& sim, Window* owner, const std::string& name, std::string* error) {
    if (name.empty()) return false;
    ParameterSet loaded;
    try {
        loaded = ReadSettingsFile(name, sim.step.Read()->Parameters);
    } catch (const ParseError& e) {
        ReportFailure(owner, error, RefusalText(e.what()));
        return false;
    } catch (const FileError& e) {
        if (e.kind != FileErrorKind::NotFound) {
            ReportFailure(owner, error, RefusalText(e.what()));
        } else if (owner) {
            // Without an owner the caller decides whether a missing file is worth a word.
            platform::ShowMessageBox(owner, FileNotFoundText(name));
        }
        return false;
    }
    // A running calculation takes the loaded constants and preferences from
    // its next step on, as after a dialog's OK. The rate source stays: only
    // the Preferences dialog switches it.
    sim.Commit({.parameters = loaded});
    if (owner) {
        owner->SetFramePlacement(StoredPlacement(loaded));
        // The plot and the channels show the loaded constants at once.
        owner->Invalidate();
    }
    return true;
}

bool SaveSettings(const Simulation& sim, Window* owner, const std::string& name, std::string* error) {
    if (name.empty()) return false;
    const ParameterSet saved = sim.step.Read()->Parameters;
    const platform::Placement placement = owner ? owner->FramePlacement() : StoredPlacement(saved);
    try {
        WriteSettingsFile(name, saved, placement);
    } catch (const FileError& e) {
        ReportFailure(owner, error, "The settings were not saved.\n" + name + "\n" + e.reason);
        return false;
    }
    return true;
}

std::string AskFileName(Window* owner, const std::string& titleWord, const std::string& pattern, bool saveAs) {
    return platform::AskFile(owner, titleWord + " File", pattern, saveAs);
}

}  // namespace hh::settings
