#pragma once
// Start-up initialisation, settings files, the dialogs and the trace export.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "platform/platform.hpp"
#include "resources/resources.hpp"

namespace hh::settings {

using platform::Window;

// ---------------------------------------------------------------- settings file (no window needed)

struct SettingsFileValues {
    MembraneConstants constants{};  // tempFactor 0
    bool loadAlphaBetaTables = false, portAnimation = true, considerMultitask = true;
    platform::Placement placement;
};

constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

// Reads the four groups by tokens; throws ParseError naming the file, the line
// and the value when a value is missing, not a number, or a power outside 0..255.
SettingsFileValues ParseSettingsText(std::string_view text, const std::string& fileName);
std::string FormatSettingsText(const ParameterSet& p, const platform::Placement& placement);
// The frame placement that p holds (windowX, windowY, windowWidth, windowHeight).
inline platform::Placement StoredPlacement(const ParameterSet& p) {
    return {p.windowX, p.windowY, p.windowWidth, p.windowHeight};
}
// p with what the file name holds (constants except tempFactor, the three
// flags, the window fields, windowPlacementValid, settingsFileName), for the
// caller to commit (under the step lock, while a run may go on); throws
// FileError or ParseError.
ParameterSet ReadSettingsFile(const std::string& name, const ParameterSet& p);
// Throws FileError; the old file stays intact on failure.
void WriteSettingsFile(const std::string& name, const ParameterSet& p, const platform::Placement& placement);

// ---------------------------------------------------------------- start-up and menu commands

// The start-up initialisation: every record of the simulation back to its
// start state (defaults, rate formulas, model, record 0, sampleCount 0) and
// the settings file name "ZELB.hxl". The display's own start state (cursor,
// channels) is reset by its plot window, which the shell resets right after.
void InitialiseSettings(Simulation& sim);

// A failure goes to a message box over owner or, without an owner, into *error (if given).
void ReportFailure(Window* owner, std::string* error, const std::string& text);

// A missing file gives FileNotFoundText; any other failure (a folder, a
// device, unreadable, too large, bad content) a refusal naming the file and
// the problem. With an owner the text is shown and the frame moves to the
// stored placement. Without an owner (start-up) a missing file is left to the
// caller and a refusal is returned in *error (if given) for the shell to show
// once the window is up. The file is read outside the step lock and the
// new ParameterSet committed under it. Returns true when the file was loaded.
bool LoadSettings(Simulation& sim, Window* owner, const std::string& name, std::string* error = nullptr);
// No file of that name exists.
bool SettingsFileMissing(const std::string& name);
std::string FileNotFoundText(const std::string& name);  // "File Not Found" and the name
// Writes the ParameterSet and the owner's frame placement; a failure is shown
// in a message box naming the file (or returned in *error without an owner).
bool SaveSettings(const Simulation& sim, Window* owner, const std::string& name, std::string* error = nullptr);
// Title word + " File"; "" when cancelled.
std::string AskFileName(Window* owner, const std::string& titleWord, const std::string& pattern, bool saveAs);

// ---------------------------------------------------------------- dialogs (1 for OK, 0 for Cancel)

// The text of an entry field read as a number: optional leading spaces, then
// the number syntax of ParseNumber with nothing after it.
bool ReadEntryNumber(std::string_view text, long double& value);
// The text of a stimulus field (a time, strength or clamp voltage) read as
// the stimulus dialogs read it: ReadEntryNumber, then narrowed to a 64-bit
// real; false also for a value beyond the 64-bit range. Batch mode reads its
// stimulus values with it, so that typed and scripted protocols agree.
bool ReadStimulusNumber(const std::string& text, long double& value);

struct ValueBoxRequest {
    std::string label;      // at most 18 characters
    std::string valueText;  // the field's whole text, at most 32 characters once accepted
    Convention convention{};  // the Initial Voltage box's value is a potential in it
};
// isMaxTime: the "Maximum Time" box refuses values of 0 or below.
int RunValueBox(Window* owner, ValueBoxRequest& request, bool isMaxTime);
// The "Initial Voltage" box, its value shown and typed in the convention.
int RunInitialVoltageBox(Window* owner, long double& initialVoltage, const Convention& convention);
// The dialogs below show and read potentials and currents in the convention
// given; what they hand back is stored in the 1952 convention.
int RunConductanceDialog(Window* owner, ParameterSet& copy, const Convention& convention);  // 520
int RunConductanceDialog(Window* owner, ParameterSet& copy);  // in the 1952 convention
int RunGatingDialog(Window* owner, ParameterSet& copy);        // 530
int RunOtherConstantsDialog(Window* owner, ParameterSet& copy);// 540
// The stimulation dialogs edit the entries of one kind (from 0, sized to what
// they hold) and hand them back on OK.
int RunVoltageDialog(Window* owner, std::vector<VoltageStep>& steps, const Convention& convention);  // 550
int RunVoltageDialog(Window* owner, std::vector<VoltageStep>& steps);
// What the third column of the pulse dialog holds: a current, or the clamp's
// potential (with the clamp's tooltips and help page).
enum class PulseStrength { Current, Potential };
int EditStimulusPulses(Window* owner, std::vector<StimulusPulse>& pulses,
                       const std::string& headingText, const std::string& titleText,
                       PulseStrength strength = PulseStrength::Current, const Convention& convention = {});  // 560
int RunPreferencesDialog(Window* owner, ParameterSet& copy);   // 501
int RunCopyDialog(Window* owner);                              // 570: 0, 1 clipboard, 2 file
void RunAboutDialog(Window* owner);                            // 600
// The help page of a topic in the help viewer (the dialogs' Help buttons and
// F1, and F1 in the main window).
void ShowHelpPage(Window* owner, resources::HelpTopic topic);
// Help, the button or F1, shows the page of a dialog's use over the dialog;
// true when m asks for it.
bool AnswerHelp(const platform::Message& m, resources::HelpTopic topic);

// What the Conventions dialog sets; the window keeps it per user.
struct ConventionChoice {
    Convention convention;
    bool trueCurrent = false;
};
// The resting potential is refused outside this range (mV).
constexpr long double kRestingPotentialLimit = kMaxRestingPotential;
bool RestingPotentialAccepted(long double v);
std::string RestingPotentialRange();  // "from -200 to 200 mV"
int RunConventionsDialog(Window* owner, ConventionChoice& choice);  // 610
// The choice kept for the user, and keeping it (false when it could not be written).
ConventionChoice ReadUserConventions();
bool WriteUserConventions(const ConventionChoice& choice);

// File > Stored Samples (670): the samples a run stores, kept per user like
// the conventions. RunStoredSamplesDialog hands a whole number from
// kMinSamplesPerRun to kMaxSamplesPerRun back on OK; a value missing or not
// understood in the user's settings reads as kDefaultSamplesPerRun.
int RunStoredSamplesDialog(Window* owner, int& samples);
// File > Shaped Currents (690): the first ramp, sine and noise of `stimuli`,
// currents shown and typed in the convention; OK hands back the stimulation
// with the rows read (an empty row removes that shape's first entry; later
// entries, from a protocol file or batch options, stay).
int RunShapedCurrentsDialog(Window* owner, Stimulation& stimuli, const Convention& convention);
int ReadUserSamplesPerRun();
// The classroom display and the colour-blind palette, kept for the user
// (off until chosen); Write gives false when the value could not be kept.
struct DisplayChoice {
    bool classroom = false;
    bool accessiblePalette = false;
};
DisplayChoice ReadUserDisplay();
bool WriteUserDisplay(const DisplayChoice& choice);
bool WriteUserSamplesPerRun(int samples);
// Reads a whole number of samples; false (with why in `error`) outside the range.
bool ReadSamplesPerRun(const std::string& text, int& samples, std::string& error);

// The list of kept runs (630): the keep switch and one row per run, each a
// radio button with the run's number and a text of what changed. chosen is
// the row the cursor reads (-1: none); both are handed back on OK.
struct KeptRunsRequest {
    bool keepRuns = false;
    std::vector<std::string> numbers;  // "Run 3"
    std::vector<std::string> changes;  // one text per row
    int chosen = -1;
};
int RunKeptRunsDialog(Window* owner, KeptRunsRequest& request);
// The size of a saved figure (620), in client pixels, each from minSide to maxSide.
struct FigureSizeRequest {
    int width = 0, height = 0;
    int minSide = 100, maxSide = 4000;
    bool white = false;  // on a white background
};
int RunFigureSizeDialog(Window* owner, FigureSizeRequest& request);

// ---------------------------------------------------------------- trace export

// The export text of records 0..count: one CR LF line per record, eight TAB
// separated fields of 8 characters.
std::string FormatExportLine(const SampleRecord& r);
std::string FormatExportText(const SampleRecord* records, int count);
// The same with V and Ii in the convention given.
std::string FormatExportLine(const SampleRecord& r, const Convention& convention);
std::string FormatExportText(const SampleRecord* records, int count, const Convention& convention);

// The export of one window: a snapshot of records 0..sampleCount (taken
// under the drawing lock) formatted in a thread of its own (at most one),
// which keeps the text here and posts UM_COPYDONE to the client.
class TraceExporter {
public:
    TraceExporter() = default;
    TraceExporter(const TraceExporter&) = delete;
    TraceExporter& operator=(const TraceExporter&) = delete;
    ~TraceExporter() { Join(); }

    // ToFile asks for the file first and returns false when cancelled. Both
    // return true when the export started.
    // V and Ii in the convention given.
    bool ToClipboard(Window* client, const Simulation& sim, const Convention& convention = {});
    bool ToFile(Window* client, const Simulation& sim, const Convention& convention = {});
    // On UM_COPYDONE (window thread). A file that cannot be written is
    // reported naming the file; an older file stays intact.
    void Finish(Window* client, const platform::Message& copyDone);
    bool Running() const { return active_; }
    void Join();  // at shutdown

private:
    bool Start(Window* client, const Simulation& sim, bool toFile, std::string fileName, const Convention& convention);

    // What the export threads made, in order: each posts UM_COPYDONE once
    // its result is here, and each Finish takes the oldest.
    struct Result {
        bool toFile = false;
        std::string fileName;
        std::string text;
    };
    std::mutex resultsMutex_;
    std::deque<Result> results_;
    std::thread thread_;
    std::atomic<bool> active_{false};
};

}  // namespace hh::settings
