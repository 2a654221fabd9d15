#pragma once
// The program's resources: the main menu and its keys (resource 300), the
// three button pictures and the dialog templates, each by its resource id.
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
// std::out_of_range naming the id when there is none.
const platform::DialogTemplate& DialogTemplateById(int id);
// The list of kept runs (630) with one row per run, rows at most 8.
platform::DialogTemplate KeptRunsTemplate(int rows);

}  // namespace hh::resources
