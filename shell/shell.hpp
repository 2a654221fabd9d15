#pragma once
// Program entry, the main window procedure, the command dispatcher, the
// control of the calculation thread, and batch mode.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "engine/spike_measures.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "settings/settings.hpp"

namespace hh::shell {

using platform::Message;
using platform::Window;

using resources::kCommandBase;

// hhcalc [SETTINGS] opens the window; hhcalc --batch … runs headless.
int Main(int argc, char** argv);
// Batch mode; argv[1] is "--batch". Returns the exit status (2 for bad options).
int BatchMain(int argc, char** argv);
// The texts of --help (the window's usage and the batch options) and
// --version, with or without --batch.
const char* HelpText();
const char* VersionText();

// The options of batch mode, as given on the command line.
struct BatchOptions {
    std::string settingsFile;
    bool haveMaxTime = false;
    long double maxTime = 0;  // ms, greater than 0 when given
    bool haveInitialVoltage = false;
    long double initialVoltage = 0;
    std::vector<VoltageStep> steps;     // at most kMaxStimuli each, in the order given
    std::vector<StimulusPulse> pulses;
    std::vector<StimulusPulse> clamps;
    std::vector<RampStimulus> ramps;    // the shaped currents, at most kMaxStimuli each
    std::vector<SineStimulus> sines;
    std::vector<NoiseStimulus> noises;
    std::string rateTables;
    std::string outFile;
    std::string writeRateTables;
    bool summary = false;
    bool measures = false;  // the run's spike table, as CSV to csvFile or standard output
    bool trueCurrent = false;  // current pulses as current densities
    int samplesPerRun = kDefaultSamplesPerRun;  // --samples
    std::string pngFile;  // the plot (of an experiment: its chart) as a picture, when given
    int figureWidth = 400;   // client pixels, 100..4000
    bool classroomStyle = false;  // --style classroom: the picture as the classroom display draws it
    int figureHeight = 380;
    bool haveFigureSize = false;
    // The convention of the values above as typed and of the table and picture.
    Convention convention;

    // A protocol file: its values in force, the options above override them.
    std::string protocolFile;
    // An experiment: --experiment, or the protocol file's [experiment].
    std::optional<experiments::ExperimentKind> experiment;
    // The experiment options given (not --stimulus), each by its option name (in the order
    // given), to be laid over the protocol file's or the kind's defaults.
    struct ExperimentValue {
        std::string option;
        std::vector<long double> numbers;  // one, two (FROM:TO) or a list
    };
    std::vector<ExperimentValue> experimentValues;
    std::optional<experiments::ThresholdStimulus> stimulus;
    // --sweep NAME=LIST (the values as typed) and --measure.
    std::optional<std::pair<std::string, std::vector<long double>>> sweep;
    std::optional<experiments::SweepMeasure> measure;
    std::string csvFile;  // an experiment's table; a plain run's traces
    unsigned jobs = 0;  // 0: every core
    bool rateCurves = false;  // the gates' rate curves instead of a run
    bool phasePlane = false;  // the run's dV/dt against V
    bool ionicCurrents = false;  // --png draws INa, IK and IL beside Ii
    // The options given that only a plain run takes, and those only an experiment takes.
    std::vector<std::string> runOnly, experimentOnly;
};
// Batch mode with an experiment in force: the runs, the CSV, the figures
// and the chart (--png needs the platform Application).
int RunExperimentBatch(const BatchOptions& options, const experiments::Protocol& protocol,
                       const experiments::ExperimentOptions& experiment, const RateSource& rates);
// Whether the experiment option (as batch mode names it: "--holding") is one
// of the kind's, as the protocol file's keys are; the window's fields follow it.
bool ExperimentOptionOfKind(const std::string& option, experiments::ExperimentKind kind);
// The runs at and just below the threshold of a threshold experiment's
// result, for its chart; false for another kind or without a threshold.
bool ThresholdChartTraces(const experiments::Protocol& protocol, const experiments::ExperimentOptions& x,
                          const RateSource& rates, const experiments::ExperimentResult& r, display::ThresholdTraces& traces);
// Batch mode's exit statuses: bad input (an option, a file or a value
// refused), and a failure while running or writing.
constexpr int kBatchExitBadInput = 2;
constexpr int kBatchExitFailed = 1;
// Batch mode's one-line message on standard error, "hhcalc: " and the text.
void BatchMessage(const std::string& text);
// A batch result to `file` through WriteFileReplacing (with endMark, ending
// in one 0x1A byte), or to standard output when file is empty. False after
// printing the one-line message, which names `option` or standard output.
bool WriteBatchOutput(const std::string& option, const std::string& file, const std::string& text, bool endMark);
// Writes a drawn surface as a PNG file through a scratch file beside it; a
// failed write leaves an old file intact. False with a message naming the file.
bool WriteSurfacePng(const platform::PresentationSpace& ps, const std::string& path, std::string& error);
// The surface as PNG bytes, through a scratch file beside `beside`.
bool EncodeSurfacePng(const platform::PresentationSpace& ps, const std::string& beside, std::string& png,
                      std::string& error);
// A progress line on standard error when it is a terminal: drawn over itself
// at most four times a second (not in its first quarter second) and blanked
// by Erase, so that what follows starts a clean line.
class TerminalProgressLine {
public:
    bool Shown() const { return terminal_; }
    // True when a line is due now (the caller then makes it and calls Show).
    bool Due();
    void Show(const std::string& line);
    void Erase();

private:
    bool terminal_ = isatty(STDERR_FILENO) == 1;
    std::size_t width_ = 0;
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
};
constexpr int kFigureMinSize = 100, kFigureMaxSize = 4000;
// Draws the plot of sim's finished run as the window draws it at a client of
// width × height pixels (strip line at the bottom) and writes it as a PNG
// file; a failed write leaves an old file intact. Needs the platform
// Application. Returns false with a message naming the file.
// Potentials and currents are shown in the convention given.
// The traces chosen in view (the plot's default: the seven traces); with
// view.classroom, as the classroom display draws it.
bool WriteFigurePng(Simulation& sim, const std::string& path, int width, int height, std::string& error,
                    const Convention& convention = {}, const display::TraceView& view = {});
// The same picture as PNG bytes, as the window shows it (its kept runs, its
// view and convention), encoded through a scratch file beside `beside`.
// False with a message on failure.
bool FigurePng(Simulation& sim, const display::PlotWindow& window, int width, int height, const std::string& beside,
               std::string& png, std::string& error);

// ---------------------------------------------------------------- figures and the lab report

struct MainWindowState;

// A protocol's values by their protocol-file names ("membrane" keys bare,
// stimuli as "current_pulses[1].from_ms"), in file order, each as the file writes it.
using ProtocolValues = std::vector<std::pair<std::string, std::string>>;
ProtocolValues ListProtocolValues(const display::RunRecords& records);
// The same as a person reads them ("vL (mV)", "current pulse 1 from (ms)",
// on and off), potentials and currents in convention c.
ProtocolValues ShownProtocolValues(const display::RunRecords& records, const Convention& c);
// "name old → new" for each value that changed, "(new)" or "(gone)" for one
// that only one side has.
std::vector<std::string> ProtocolChanges(const ProtocolValues& before, const ProtocolValues& after);
display::RunRecords DefaultRunRecords();  // the start-up defaults, no stimuli

// The criterion of the window's spikes (SpikeDetector), as the experiments' default (mV).
constexpr long double kSpikeCriterion = -50;
// Whether a finished run's stored samples are too sparse for its spikes (the
// run's detector counted spikes, TraceStore::spikeCount): a spike that no
// stored sample shows past kSpikeCriterion, or one with fewer than
// kSamplesPerHalfWidth samples at or beyond half its peak (its half-width
// spans fewer than ten sample intervals). A spike still going on at the
// run's end does not count.
constexpr int kSamplesPerHalfWidth = 10;
bool SamplesTooSparseForSpikes(const TraceStore& traces);
// The strip's text then, naming the command that stores more.
std::string SparseSamplesText(int samplesPerRun);
struct RunSummary {
    int number = 0;       // 0: the store's run, not kept
    float peakV = 0;      // the most depolarised (lowest) stored V, mV
    float peakTime = 0;   // ms
    int spikes = 0;       // the run's spikes at kSpikeCriterion (TraceStore::spikeCount)
    int samples = 0;      // stored samples
};
RunSummary SummariseRun(int number, const TraceStore& traces);

// The spike measures of the window's last run that ended (run 0: none yet),
// written by the run's thread as it ends.
struct LastRunSpikes {
    std::int32_t run = 0;
    std::vector<SpikeMeasures> spikes;
};
// File > Spike Measures: the table of the last run, the first
// kSpikeRowsShown spikes shown (rounded), Copy with them all.
constexpr std::size_t kSpikeRowsShown = 12;
platform::DialogTemplate SpikeMeasuresTemplate(const LastRunSpikes& last, const Convention& c, bool running);
void ShowSpikeMeasures(MainWindowState& program, Window* owner);

// An experiment finished in the window during the session, as it was shown.
struct SessionExperiment {
    experiments::ExperimentOptions options;
    experiments::ExperimentResult result;
    std::optional<display::ThresholdTraces> traces;
    Convention convention;
    bool trueCurrent = false;
};
constexpr std::size_t kReportExperimentLimit = 12;  // the newest of them in the report

// An experiment in the report: its chart's title, its table as shown (the
// CSV's lines), its figures' text and its chart as PNG bytes.
struct ReportExperiment {
    std::string title;
    std::string table;
    std::string figures;
    std::string chartPng;
};

struct ReportContent {
    std::string date;
    std::string png;  // the figure's bytes
    int figureWidth = 0, figureHeight = 0;
    ProtocolValues protocol;                          // every value in force
    std::vector<std::string> changedFromDefaults;
    std::vector<RunSummary> runs;
    std::vector<std::string> runChanges;              // per run, what changed from the run before
    std::vector<SampleRecord> samples;                // the rows Copy Traces writes
    Convention convention;                            // of every potential and current in the report
    bool trueCurrent = false;                         // the true current stimulus in force
    std::vector<ReportExperiment> experiments;        // those of the session, oldest first
};
std::string FormatReportHtml(const ReportContent& content);
std::string Base64(const std::string& bytes);
std::string ReportDate(std::time_t when);  // local time, "2026-12-24 14:05 CET"

// The window's commands behind these (files through WriteFileReplacing: a
// failed save leaves the old file and the message names the file).
// The figure is drawn at FigureScale device pixels per pixel of a plot of
// 1/FigureScale its size, so that text and lines grow with it (400 × 380 and
// smaller: as the window draws it); white: on white paper (PaperColour).
bool SaveFigure(MainWindowState& program, const std::string& path, int width, int height, std::string& error,
                bool white = false);
int FigureScale(int width, int height);  // whole times 400 × 380 the size holds, at least 1
// A name ending in ".svg" (any case): Save Figure writes SVG to it, else PNG.
bool IsSvgName(const std::string& path);
// The figure Save Figure writes, as PNG bytes (scratch file beside `beside`)
// or as an SVG document: the same drawing, its lines and text as vector
// shapes in the SVG, sized to width × height.
bool ScaledFigurePng(MainWindowState& program, int width, int height, bool white, const std::string& beside,
                     std::string& png, std::string& error);
std::string FigureSvg(MainWindowState& program, int width, int height, bool white);
// A colour of the window's black picture on white paper: black and white
// swap, any other colour darkened until its contrast on white is 4.5:1 or more.
std::uint32_t PaperColour(std::uint32_t rgb);
// The report's content; its figure's scratch file goes beside `path`. error set: no figure.
ReportContent CollectReport(MainWindowState& program, const std::string& path, std::string& error);
bool SaveReport(MainWindowState& program, const std::string& path, std::string& error);
// The rows of the list of kept runs: "Run 3" and what changed from the run before.
settings::KeptRunsRequest KeptRunsRows(const display::PlotWindow& plot);
// What changed for each kept run from the one before (the first: from the
// defaults), in the dialogs' names and units.
std::vector<std::string> KeptRunChanges(const display::PlotWindow& plot);
enum class BatchRequest { Run, Help, Version, Refused };
// Reads the arguments after "--batch" into options. A bad option or value
// gives Refused with the one-line message in error; nothing is run or written.
BatchRequest ParseBatchArguments(const std::vector<std::string>& args, BatchOptions& options, std::string& error);

// Start-up as the program does it, up to a shown main window whose message
// loop the caller runs (tests run it with Application::ProcessUntil).
// args are the command-line arguments after the program name.
Window* StartUp(const std::vector<std::string>& args);
// Stops a running or paused calculation, joins the worker threads and
// destroys the window. Safe to call twice.
void ShutDown();

std::intptr_t MainWindowProc(Window& w, const Message& m);
void DispatchCommand(std::uint16_t offset);
// Screen > Traces on view, its Help button and F1 opening its help page.
int RunTracesDialog(Window* owner, display::TraceView& view);
void SetMenuItemEnabled(std::uint16_t offset, bool enabled);
bool IsMenuItemEnabled(std::uint16_t offset);

// Thread control, window thread.
int CalculationThreadsCreated();  // how many threads Start has created (tests)
bool CalculationThreadExists();

// Responsiveness during a run, measured only when asked for (tests, or the
// --probe option): while a calculation exists the window thread gets a probe
// message every 5 ms; the longest time between two messages handled by the
// main window during runs since the last reset, ms.
void SetProbeEnabled(bool on);
double LongestMessageGapMs();
long MessagesMeasured();  // messages that counted towards it
void ResetMessageGap();

// The shell's own messages to the main client.
enum : std::uint32_t {
    UM_PROBE = platform::WM_USER + 17,           // the responsiveness probe's tick
};
// Any thread: what ended the calculation thread, reported on the window
// thread (ReportFatal), which ends the program.
void PostFatalError(Window* client, std::string what);

// ---------------------------------------------------------------- between the shell's files

// The commands, by the names their ids have in resources/ids.hpp.
using resources::Command;
using enum resources::Command;

// Thread control, window thread.
void StartCalculation();
void PauseCalculation();
void AbortCalculation();
void OnCalculationDone(std::int32_t run);  // UM_CALCDONE, p1 = the run's number
// Stops a running or paused calculation cooperatively and joins it.
void StopCalculation();
// The list of kept runs, Save Figure and Save Report, with their dialogs.
void ChooseKeptRuns(MainWindowState& program, Window* owner);
void SaveFigureCommand(MainWindowState& program, Window* owner);
bool SaveReportCommand(MainWindowState& program, Window* owner);
// Called for every message of the main window (the probe's clock).
void NoteMessageHandled();

// An exception escaped: show what and where, then end the program.
void ReportFatal(const std::string& what, const std::string& where);
bool FatalErrorReported();
void ClearFatalError();  // at start-up

// ---------------------------------------------------------------- the window owner

// The file the title bar names: the settings file in force, or the protocol
// file opened or saved last; and what it and the stimuli were when last read
// or written, to tell unsaved changes.
struct OpenDocument {
    std::string file;
    bool protocol = false;
    std::string savedText;     // the file's values as text (no frame placement)
    std::string savedStimuli;  // the stimuli of the protocol read or written last (none at start)
    std::string title;         // as shown
};

class ExperimentWindow;
struct ExperimentWindowDeleter {
    void operator()(ExperimentWindow* w) const;  // stops its experiment first
};
class LivePanel;
struct LivePanelDeleter {
    void operator()(LivePanel* p) const;
};
class CourseViews;
struct CourseViewsDeleter {
    void operator()(CourseViews* v) const;
};

// The responsiveness probe's thread and its figures.
struct ResponsivenessProbe {
    bool enabled = false;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::chrono::steady_clock::time_point lastHandled{};
    double longestGapMs = 0;
    long measured = 0;
};

// Everything the main window owns: its simulation, its plot window (surface,
// geometry, channels, cursor, strip), the export, the calculation thread and
// the probe. The program has one, made by StartUp; ShutDown ends its threads
// and windows.
struct MainWindowState {
    MainWindowState() : plot(sim) {}
    // Ends the threads (calculation, probe, experiment, export) before the
    // windows and the simulation they use go, however the program ends.
    ~MainWindowState();
    MainWindowState(const MainWindowState&) = delete;
    MainWindowState& operator=(const MainWindowState&) = delete;

    Simulation sim;
    display::PlotWindow plot;
    settings::TraceExporter exporter;
    // The main window object: its widgets go at WM_DESTROY (plot.ClientWindow()
    // is then null), the object itself at ShutDown.
    std::unique_ptr<Window> frame;
    // Where WM_CREATE placed the frame; placed again once shown, when the
    // desktop's decoration of the frame is known.
    platform::Placement framePlacement;

    std::thread calcThread;
    int threadsCreated = 0;
    // Numbers the runs, so that a UM_CALCDONE of an earlier run that is still
    // queued when the next run starts is recognised as stale.
    std::int32_t runNumber = 0;
    std::int32_t runsReported = 0;  // runNumber when a report was saved last
    ResponsivenessProbe probe;
    std::atomic<bool> fatalReported{false};  // the first unexpected error ends the program
    // The Experiments window, once opened (stopped and closed with the main window).
    std::unique_ptr<ExperimentWindow, ExperimentWindowDeleter> experimentWindow;
    // The experiment of the protocol file opened last, written back by Save Protocol.
    std::optional<experiments::ExperimentOptions> protocolExperiment;
    OpenDocument document;
    Guarded<LastRunSpikes> lastRunSpikes;
    // The size and ground chosen last for Save Figure: the report's figure too.
    struct FigureChoice {
        int width = 0, height = 0;
        bool white = false;
    };
    std::optional<FigureChoice> figureChoice;
    // The experiments finished in the Experiments window (the newest kReportExperimentLimit).
    std::vector<SessionExperiment> experimentsDone;
    // File > Live Parameters and the phase plane / rate curves, once opened.
    std::unique_ptr<LivePanel, LivePanelDeleter> livePanel;
    std::unique_ptr<CourseViews, CourseViewsDeleter> courseViews;
};
// The Experiments window's word that an experiment has finished (not cancelled).
void NoteExperimentDone(MainWindowState& program, SessionExperiment done);
// The program's window owner (made at the first call, afresh by each StartUp).
MainWindowState& Program();

// ---------------------------------------------------------------- the title bar and quitting

constexpr const char* kMainTitle = "Hodgkin and Huxley";
// The file now in the title bar, as read or written just now (protocol or
// settings file); the stimuli in force count as saved after a protocol file.
void NoteDocument(MainWindowState& state, const std::string& file, bool protocol);
// "Hodgkin and Huxley - NAME", with " *" when the values that file holds
// have changed since; set on the frame when it differs from the one shown.
std::string DocumentTitle(const MainWindowState& state);
void UpdateTitle(MainWindowState& state);
// Stimuli are in force that no protocol file read or written holds.
bool StimuliUnsaved(const MainWindowState& state);
// Whether the program may end: at once when nothing would be lost, else
// after Save (a protocol with the stimuli, a report of the kept runs, each
// asked for) or Discard in the Quit dialog; false on Cancel or a failed save.
bool ConfirmQuit(MainWindowState& state, Window* owner);
// Save Protocol and Save Report as the menu runs them; true when written.
bool SaveProtocolCommand(MainWindowState& state, Window* owner);

// ---------------------------------------------------------------- the browser edition's page

// File > Copy Link to This Protocol, last in File, where the program has a page.
void AddPageCommands(std::vector<platform::MenuItem>& menu);
// The link of the page that opens the protocol in force, as Save Protocol
// writes it, shown and put on the clipboard.
void CopyProtocolLink(MainWindowState& state);
// Keeps in the page's session what a reload gives back (the protocol in
// force, the file the title bar names and what it held) and whether leaving
// the page would lose work: runs made since the last report saved, or
// stimuli in no file. After each command; nothing without a page.
void KeepSession(MainWindowState& state);
// At start-up without a file named: the session kept before a reload of the
// page, put in force; false when there is none (or it cannot be read).
bool RestoreSession(MainWindowState& state);

// ---------------------------------------------------------------- the Experiments window

// Opens the Experiments window beside the main window (or leaves an open one
// as it is), resizable from 800 × 500 to its screen: the line of the protocol
// in force (with a warning when it fires by itself), the kind and only its
// options, Run with a progress bar and Cancel, the chart growing as rows
// arrive, the table with its units and the summary figures under it, Copy
// (tab-separated), Save CSV (the table, then the figures) and Save PNG. The
// experiment runs on the protocol in force when Run is pressed, on threads of
// its own; the main window stays usable.
void OpenExperimentWindow();
// Stops its experiment (joining the threads) and closes it; at the main window's end.
void CloseExperimentWindow();
// The window's convention changed from `from` to `to`: the potentials and
// currents in its fields are converted (a value typed in one convention comes
// back as typed in the other), and its finished table and chart are shown in
// the new one; its status line says whether the true current stimulus is on.
void ExperimentWindowConventionChanged(const Convention& from, const Convention& to, bool trueCurrent);
// The protocol in force may have changed (a run ended): the window shows its line again.
void ExperimentWindowProtocolChanged();
// For tests: the open form (null when closed), whether an experiment runs,
// the CSV text of the last complete experiment.
platform::Form* ExperimentForm();
bool ExperimentRunning();
// Whether the warning line of the open window says what the last run of its
// protocol without stimulus found (false while that run goes on).
bool ExperimentProtocolChecked();
std::string ExperimentCsv();

// ---------------------------------------------------------------- File > Live Parameters

// The rows of the panel: a slider and the typed value of each.
enum LiveField { kLiveGNa, kLiveGK, kLiveGL, kLiveStrength, kLiveDuration, kLiveTemp, kLiveCm, kLiveFieldCount };
platform::DialogTemplate LiveParametersTemplate();
// A row's value in settings (the strength as shown in the convention, the
// duration To − From of current pulse 1; without a pulse 0 and 0.5 ms), and
// setting it (a stimulus row without a pulse makes pulse 1 from 1 to 1.5 ms).
long double LiveValue(const display::RunRecords& r, LiveField field, const Convention& c);
void SetLiveValue(display::RunRecords& r, LiveField field, long double shown, const Convention& c);
long double LiveSliderValue(LiveField field, int position);
int LiveSliderPosition(LiveField field, long double value);  // held to the slider's range
// Opens the panel beside the main window (or leaves an open one). While a
// slider is moved the run is computed again at each value and drawn in the
// run's place, the run shown when the slider was taken faintly under it;
// letting go commits the value as its dialog does (Simulation::Commit).
// Closing it draws the window's own run again.
void OpenLiveParameters();
void CloseLiveParameters();
void LiveParametersChanged();  // the settings in force changed elsewhere: shown again
platform::Form* LiveParametersForm();  // null when closed (tests)
long LivePreviewsDrawn();  // runs the panel has computed and drawn since it opened

// ---------------------------------------------------------------- File > Phase Plane, Rate Curves

// A window of the course's charts: dV/dt against V of the window's run and
// of its kept runs (each run computed again from the settings it started
// with), or the gates' rate curves (alpha, beta, steady state, time
// constant) at the settings in force, in the window's convention.
enum class CourseView { PhasePlane, RateCurves };
void OpenCourseView(CourseView view);
void CloseCourseViews();
void CourseViewsChanged();  // the runs or the settings in force changed: drawn again
platform::Form* CourseViewForm();  // null when closed (tests)
// What the open window shows, as CSV (tests, and its Copy).
std::string CourseViewCsv();

// ---------------------------------------------------------------- protocol files in the window

// A name ending in ".toml" (any case) is a protocol file; any other is a settings file.
bool IsProtocolFileName(const std::string& name);
// Reads the protocol file (and the rate tables it asks for) and commits it
// under the step lock: the settings values, the initial voltage, the maximum
// time, the stimuli and the rate source; the frame moves to its placement and
// the plot is repainted. A missing file gives FileNotFoundText, any other
// failure a refusal naming the file (the line and the key for bad content),
// shown over owner or, without an owner, returned in *error; a refused file
// changes nothing. Returns true when the protocol was loaded.
bool OpenProtocol(MainWindowState& state, Window* owner, const std::string& name, std::string* error = nullptr);
// A lesson's protocol as it ships inside the program (resources::Lessons,
// "threshold" for lessons/threshold.toml), read and committed as
// OpenProtocol does; the title bar then names "threshold.toml" and Save
// Protocol asks where to write it.
bool OpenLessonProtocol(MainWindowState& state, Window* owner, std::string_view lesson, std::string* error = nullptr);
// Help > Lessons: the list of lessons, each page to read and each protocol to open.
void LessonsCommand(MainWindowState& state, Window* owner);
// The protocol text `text` (read as the file `name`), committed as
// OpenProtocol commits a file's.
bool OpenProtocolText(MainWindowState& state, Window* owner, const std::string& name, std::string_view text,
                      std::string* error = nullptr);
// Writes the protocol in force (with the frame's placement and the opened
// protocol's experiment) through WriteFileReplacing; a failure is shown
// naming the file and leaves an old file intact.
bool SaveProtocol(const MainWindowState& state, Window* owner, const std::string& name, std::string* error = nullptr);

}  // namespace hh::shell
