// Start-up initialisation and the menu side of settings files: loading with
// its messages and the frame's move, saving with the frame's placement, and
// the file dialog.
#include <string>

#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"

namespace hh::settings {

// The engine's start-up state includes the settings file name "ZELB.hxl".
void InitialiseSettings() { InitialiseEngine(); }

bool LoadSettings(Window* owner, const std::string& name, std::string* error) {
    if (name.empty()) return false;
    try {
        ReadSettingsFile(name, Parameters);
    } catch (const ParseError& e) {
        std::string text = std::string("The settings file was refused; nothing was changed.\n") + e.what();
        if (owner) {
            platform::ShowMessageBox(owner, text);
        } else if (error) {
            *error = text;
        }
        return false;
    } catch (const FileError& e) {
        // Missing or unreadable: reported from the menu, silent at start-up.
        if (owner) {
            std::string text = "File Not Found\n" + name;
            std::string reason = e.reason;
            if (reason != "file not found") text += "\n" + reason;
            platform::ShowMessageBox(owner, text);
        }
        return false;
    }
    if (owner) {
        owner->SetFramePlacement(
            {Parameters.windowX, Parameters.windowY, Parameters.windowWidth, Parameters.windowHeight});
    }
    return true;
}

bool SaveSettings(Window* owner, const std::string& name, std::string* error) {
    if (name.empty()) return false;
    platform::Placement placement =
        owner ? owner->FramePlacement()
              : platform::Placement{Parameters.windowX, Parameters.windowY, Parameters.windowWidth,
                                    Parameters.windowHeight};
    try {
        WriteSettingsFile(name, Parameters, placement);
    } catch (const FileError& e) {
        std::string text = "The settings were not saved.\n" + name + "\n" + e.reason;
        if (owner) {
            platform::ShowMessageBox(owner, text);
        } else if (error) {
            *error = text;
        }
        return false;
    }
    return true;
}

std::string AskFileName(Window* owner, const std::string& titleWord, const std::string& pattern, bool saveAs) {
    return platform::AskFile(owner, titleWord + " File", pattern, saveAs);
}

}  // namespace hh::settings
