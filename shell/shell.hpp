#pragma once
// Program entry, the main window procedure, the command dispatcher, the
// control of the calculation thread, and batch mode.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display/display.hpp"
#include "engine/engine.hpp"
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
    std::string rateTables;
    std::string outFile;
    std::string writeRateTables;
    bool summary = false;
    bool trueCurrent = false;  // current pulses as current densities
    std::string pngFile;  // the plot (of an experiment: its chart) as a picture, when given
    int figureWidth = 400;   // client pixels, 100..4000
    int figureHeight = 380;
    bool haveFigureSize = false;

    // A protocol file: its values in force, the options above override them.
    std::string protocolFile;
    // An experiment: --experiment, or the protocol file's [experiment].
    std::optional<experiments::ExperimentKind> experiment;
    // The experiment options given (not --stimulus), each by its option name (in the order
    // given), to be laid over the protocol file's or the kind's defaults.
    struct ExperimentValue {
        std::string option;
        std::string text;
        std::vector<long double> numbers;  // one, two (FROM:TO) or a list
    };
    std::vector<ExperimentValue> experimentValues;
    std::optional<experiments::ThresholdStimulus> stimulus;
    std::string csvFile;
    unsigned jobs = 0;  // 0: every core
    // The options given that only a plain run takes, and those only an experiment takes.
    std::vector<std::string> runOnly, experimentOnly;
};
// Batch mode with an experiment in force: the runs, the CSV, the figures
// and the chart. The simulation holds the protocol and its rates.
int RunExperimentBatch(const BatchOptions& options, const experiments::Protocol& protocol,
                       const experiments::ExperimentOptions& experiment, const RateSource& rates, int& argc, char** argv);
// Writes a drawn surface as a PNG file through a scratch file beside it; a
// failed write leaves an old file intact. False with a message naming the file.
bool WriteSurfacePng(const platform::PresentationSpace& ps, const std::string& path, std::string& error);
constexpr int kFigureMinSize = 100, kFigureMaxSize = 4000;
// Draws the plot of sim's finished run as the window draws it at a client of
// width × height pixels (strip line at the bottom) and writes it as a PNG
// file; a failed write leaves an old file intact. Needs the platform
// Application. Returns false with a message naming the file.
bool WriteFigurePng(Simulation& sim, const std::string& path, int width, int height, std::string& error);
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
    UM_STARTUPMESSAGE = platform::WM_USER + 16,  // payload: a text to show once the window is up
    UM_PROBE = platform::WM_USER + 17,           // the responsiveness probe's tick
    UM_FATAL = platform::WM_USER + 18,           // payload: what ended the calculation thread
};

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
// Called for every message of the main window (the probe's clock).
void NoteMessageHandled();

// An exception escaped: show what and where, then end the program.
void ReportFatal(const std::string& what, const std::string& where);
bool FatalErrorReported();
void ClearFatalError();  // at start-up

// ---------------------------------------------------------------- the window owner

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

    Simulation sim;
    display::PlotWindow plot;
    settings::TraceExporter exporter;
    // The main window object: its widgets go at WM_DESTROY (plot.ClientWindow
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
    ResponsivenessProbe probe;
    std::atomic<bool> fatalReported{false};  // the first unexpected error ends the program
};
// The program's window owner (made at the first call, afresh by each StartUp).
MainWindowState& Program();

}  // namespace hh::shell
