// Start-up initialisation and the menu side of settings files: loading with
// its messages and the frame's move, saving with the frame's placement, and
// the file dialog.
#include <string>

#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"

namespace hh::settings {
namespace {

// A failure goes to a message box over owner or, without an owner, into *error (if given).
void ReportFailure(Window* owner, std::string* error, const std::string& text) {
    if (owner) {
        platform::ShowMessageBox(owner, text);
    } else if (error) {
        *error = text;
    }
}

}  // namespace

// The engine's start-up state includes the settings file name "ZELB.hxl".
void InitialiseSettings() { InitialiseEngine(); }

bool LoadSettings(Window* owner, const std::string& name, std::string* error) {
    if (name.empty()) return false;
    try {
        ReadSettingsFile(name, Parameters);
    } catch (const ParseError& e) {
        ReportFailure(owner, error, std::string("The settings file was refused; nothing was changed.\n") + e.what());
        return false;
    } catch (const FileError& e) {
        // Missing or unreadable: reported from the menu, silent at start-up.
        if (owner) {
            std::string text = "File Not Found\n" + name;
            if (e.kind != FileErrorKind::NotFound) text += "\n" + e.reason;
            platform::ShowMessageBox(owner, text);
        }
        return false;
    }
    if (owner) owner->SetFramePlacement(StoredPlacement(Parameters));
    return true;
}

bool SaveSettings(Window* owner, const std::string& name, std::string* error) {
    if (name.empty()) return false;
    const platform::Placement placement = owner ? owner->FramePlacement() : StoredPlacement(Parameters);
    try {
        WriteSettingsFile(name, Parameters, placement);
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
