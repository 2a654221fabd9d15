#pragma once
// The program's resources: the main menu and its keys (resource 300), the
// three button pictures and the dialog templates, each by its resource id.
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "resources/ids.hpp"

namespace hh::resources {

// Pictures of the start, pause and stop buttons: 24x16 XPM.
extern const char* const kStartButtonXpm[];
extern const char* const kPauseButtonXpm[];
extern const char* const kStopButtonXpm[];

std::vector<platform::MenuItem> MainMenu();
std::vector<platform::Accelerator> MainAccelerators();

// The template of dialog `id`, alive for the whole program; throws
// std::out_of_range naming the id when there is none. The controls come in
// their resource order, then the hint lines.
const platform::DialogTemplate& DialogTemplateById(int id);

// What a help page is about: the main window, or one use of a dialog (the
// value box and the pulse dialog have two uses each).
enum class HelpTopic {
    MainWindow,
    InitialVoltage,
    MaximumTime,
    Conductances,
    Gating,
    OtherConstants,
    VoltageSteps,
    CurrentPulses,
    VoltageClamp,
    Preferences,
    CopyTraces,
};
const std::vector<HelpTopic>& AllHelpTopics();

// A help page as it ships inside the program (resources/help/<file>.html).
struct HelpPage {
    std::string_view file;   // "initial-voltage"
    std::string_view title;  // the viewer's title
    std::string_view html;
};
const HelpPage& HelpPageFor(HelpTopic topic);

// The template a dialog use opens: its dialog's template with the tooltips
// and the hint line of that use (the value box's and the pulse dialog's
// differ between their uses). Throws std::out_of_range for the main window.
const platform::DialogTemplate& DialogTemplateFor(HelpTopic use);

}  // namespace hh::resources
