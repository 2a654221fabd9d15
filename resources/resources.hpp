#pragma once
// The program's resources: the main menu and its keys (resource 300), the
// three button pictures and the dialog templates, each by its resource id.
#include <string>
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
// The list of kept runs (630) with one row per run, rows at most 8.
constexpr int kKeptRunsRowsMax = 8;
platform::DialogTemplate KeptRunsTemplate(int rows);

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
    Conventions,
    Traces,
    KeptRuns,
    FigureSize,  // Save Figure's size, and Save Report
    Experiments,  // the Experiments window
    SpikeMeasures,  // the spike table of the last run
};
const std::vector<HelpTopic>& AllHelpTopics();

// A help page as it ships inside the program (resources/help/<file>.html).
struct HelpPage {
    std::string_view file;   // "initial-voltage"
    std::string_view title;  // the viewer's title
    std::string_view html;
};
const HelpPage& HelpPageFor(HelpTopic topic);

// A lesson as it ships inside the program: its page (lessons/<file>.md, as
// HTML) and the protocol files (lessons/<name>.toml) the page runs, each
// named on the page as lessons/<name>.hxl or <name>.toml.
struct Lesson {
    std::string_view file;   // "threshold"
    std::string title;       // the page's heading, "Threshold"
    std::string_view html;
    std::vector<std::string_view> protocols;  // "threshold" (file names without ".toml")
};
// In the order of the lessons' index (lessons/README.md), then any other page by name.
const std::vector<Lesson>& Lessons();
// The text of lessons/<name>.toml; empty when no lesson has that protocol.
std::string_view LessonProtocolText(std::string_view name);
// The Lessons dialog: one row per lesson (its title, Read, and a button per
// protocol, at most kLessonProtocolsMax), then Close.
constexpr int kLessonProtocolsMax = 3;
platform::DialogTemplate LessonsTemplate();

// File > Stored Samples: the samples per run, a whole number.
platform::DialogTemplate StoredSamplesTemplate();
// File > Shaped Currents: one row of entries each for a ramp, a sine and a
// noise current, and the hint line of the convention (kShapeHint1952 or kShapeHintModern).
platform::DialogTemplate ShapedCurrentsTemplate();
extern const char* const kShapeHint1952;
extern const char* const kShapeHintModern;

// The template a dialog use opens: its dialog's template with the tooltips
// and the hint line of that use (the value box's and the pulse dialog's
// differ between their uses); the kept runs' use gives the list of
// kKeptRunsRowsMax rows. Throws std::out_of_range for the main window.
const platform::DialogTemplate& DialogTemplateFor(HelpTopic use);

// A stimulation dialog's template (VoltageSteps, CurrentPulses or
// VoltageClamp) with `rows` rows of entries: the three of DialogTemplateFor,
// or more for a record that holds more entries, up to kStimulusRowsMax.
constexpr int kStimulusRowsShown = 3;
constexpr int kStimulusRowsMax = 10;
platform::DialogTemplate StimulusTemplate(HelpTopic use, int rows);

// The hint lines of potentials in the modern convention, which the dialogs
// show in place of the 1952 ones: the Initial Voltage box's and the G,Eq.Pot.
// dialog's under vK, vNa and vL.
extern const char* const kModernInitialVoltageHint;
extern const char* const kModernPotentialHint;

}  // namespace hh::resources
