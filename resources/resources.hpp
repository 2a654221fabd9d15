#pragma once
// The program's resources: the main menu and its keys (resource 300), the
// three button pictures and the dialog templates, each by its resource id.
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace hh::resources {

constexpr int kMainMenuId = 300;

// The buttons carry the same ids in every dialog.
constexpr int DID_OK = 12324;
constexpr int DID_CANCEL = 12325;
constexpr int DID_HELP = 12304;

// Dialog template ids.
enum DialogId : int {
    kPreferencesDialog = 501,
    kValueBoxDialog = 510,
    kConductanceDialog = 520,
    kGatingDialog = 530,
    kOtherConstantsDialog = 540,
    kVoltageDialog = 550,
    kPulseDialog = 560,
    kCopyDialog = 570,
    kAboutDialog = 600,
};

// Control ids the dialog procedures use. Static texts that no procedure
// touches have negative ids, unique within their dialog.
enum ControlId : int {
    // 501
    kLoadTablesCheck = 12790,
    kPortAnimationCheck = 12791,
    kMultitaskCheck = 12792,
    // 510
    kValueLabel = 12799,
    kValueEntry = 12800,
    // 520: gK, gNa, gL, vK, vNa, vL
    kConductanceFirstEntry = 12809,
    // 530: multipliers n, m, h, then powers n, m, h
    kGatingFirstEntry = 12819,
    // 540: cm, temp, k
    kOtherFirstEntry = 12829,
    // 550: rows of (at, strength)
    kVoltageFirstEntry = 12839,
    // 560: rows of (from, to, strength or voltage), the third column's heading, the title
    kPulseFirstEntry = 12849,
    kPulseHeading = 580,
    kPulseTitle = 581,
    // 570
    kCopyGroup = 572,
    kCopyClipboardRadio = 12861,
    kCopyFileRadio = 12862,
    // Hint lines: the unit and sign of the fields beside them.
    kValueHint = 12801,            // 510
    kConductanceHint = 12815,      // 520, under the conductances
    kPotentialHint = 12816,        // 520, under the potentials
    kMultiplierHint = 12825,       // 530
    kPowerHint = 12826,            // 530
    kCapacityHint = 12832,         // 540, under Cm and Temp
    kUnusedKHint = 12833,          // 540, beside K
};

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
