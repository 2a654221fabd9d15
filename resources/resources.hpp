#pragma once
// The program's resources: the main menu and its keys (resource 300), the
// three button pictures and the dialog templates, each by its resource id.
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
};

// Pictures of the start, pause and stop buttons: 24x16 XPM.
extern const char* const kStartButtonXpm[];
extern const char* const kPauseButtonXpm[];
extern const char* const kStopButtonXpm[];

std::vector<platform::MenuItem> MainMenu();
std::vector<platform::Accelerator> MainAccelerators();

// The template of dialog `id`, alive for the whole program; throws
// std::out_of_range naming the id when there is none.
const platform::DialogTemplate& DialogTemplateById(int id);

}  // namespace hh::resources
