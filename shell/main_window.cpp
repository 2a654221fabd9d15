// Start-up, the main window procedure and shutdown.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace hh::shell {
namespace {

using namespace platform;

constexpr int kDefaultWidth = 400, kDefaultHeightWithoutStrip = 360, kDefaultX = 50, kDefaultY = 50;

// The one window owner of the program.
std::unique_ptr<MainWindowState> program;

std::string MessageName(std::uint32_t id) {
    char text[32];
    std::snprintf(text, sizeof text, "message 0x%04x", static_cast<unsigned>(id));
    return std::string(text) + " of the main window";
}

void OnCreate(Window& w) {
    MainWindowState& state = Program();
    display::PlotWindow& plot = state.plot;
    plot.SetClientWindow(&w);
    // The window copies the back buffer to the screen and sizes it with the
    // client, under the surface's own lock.
    w.AttachSurface(&plot.Surface(state.sim.traces.Lock()));
    plot.QueryCharMetrics();

    Placement p{kDefaultX, kDefaultY, kDefaultWidth, kDefaultHeightWithoutStrip + plot.StripHeight()};
    // A stored placement that does not fit the screens falls back to this size.
    w.SetDefaultFrameSize(p.width, p.height);
    const ParameterSet parameters = state.sim.step.Read()->Parameters;
    if (parameters.windowPlacementValid) p = settings::StoredPlacement(parameters);
    w.SetFramePlacement(p);
    state.framePlacement = p;

    plot.SetStripWindow(w.CreateChild(
        [&plot](Window& strip, const Message& m) { return plot.ReadoutWindowProc(strip, m); }, 0, 0, w.ClientWidth(),
        plot.StripHeight()));
}

void OnSize(std::int32_t width, std::int32_t height) {
    display::PlotWindow& plot = Program().plot;
    plot.SetClientSize(width, height);  // a shown cursor line goes
    if (plot.StripWindow()) plot.StripWindow()->SetSize(plot.ClientWidth(), plot.StripHeight());
}

void OnPaint(Window& w) {
    if (!Program().plot.Paint()) w.InvalidateAfter(100);
}

void OnDestroy() {
    // No thread may outlive the windows it posts to.
    MainWindowState& state = Program();
    StopCalculation();
    CloseExperimentWindow();
    CloseLiveParameters();
    CloseCourseViews();
    state.exporter.Join();
    state.plot.SetClientWindow(nullptr);
    state.plot.SetStripWindow(nullptr);
}

std::intptr_t Handle(Window& w, const Message& m) {
    switch (m.id) {
    case WM_CREATE:
        OnCreate(w);
        return 0;
    case WM_SIZE:
        OnSize(m.p1, m.p2);
        return 0;
    case WM_PAINT:
        OnPaint(w);
        return 0;
    case WM_MOUSEMOVE:
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_BUTTON1DBLCLK:
    case WM_BUTTON2DOWN:
    case WM_BUTTON2UP:
        Program().plot.TrackMouse(m.id, static_cast<std::int16_t>(m.p1 - display::kLeftMargin));
        return 0;
    case WM_CHAR:
        // Escape: the whole time axis again after a zoom.
        if (m.p1 == VK_ESC) Program().plot.ReturnFromZoom();
        return 0;
    case WM_COMMAND:
        // Ids below the command base, or beyond it by more than an offset, are no command.
        if (m.p1 >= kCommandBase && m.p1 - kCommandBase <= 0xffff)
            DispatchCommand(static_cast<std::uint16_t>(m.p1 - kCommandBase));
        return 0;
    case WM_HELP:
        settings::ShowHelpPage(&w, resources::HelpTopic::MainWindow);
        return 0;
    case UM_CALCDONE:
        OnCalculationDone(m.p1);
        ExperimentWindowProtocolChanged();
        return 0;
    case UM_COPYDONE:
        Program().exporter.Finish(&w, m);
        SetMenuItemEnabled(kCopyTraces, true);
        return 0;
    case UM_PROBE:
        return 0;
    case WM_CLOSE:
        // Q, X, Quit and the title bar's close: non-zero keeps the window.
        return ConfirmQuit(Program(), &w) ? 0 : 1;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        return 0;
    }
}

}  // namespace

MainWindowState::~MainWindowState() {
    if (calcThread.joinable()) {
        sim.Abort();
        sim.ResumeRun();
        calcThread.join();
    }
    if (probe.thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(probe.mutex);
            probe.stop = true;
        }
        probe.wake.notify_all();
        probe.thread.join();
    }
    experimentWindow.reset();
    exporter.Join();
}

MainWindowState& Program() {
    if (!program) program = std::make_unique<MainWindowState>();
    return *program;
}

std::intptr_t MainWindowProc(Window& w, const Message& m) {
    NoteMessageHandled();
    try {
        return Handle(w, m);
    } catch (const std::exception& e) {
        ReportFatal(e.what(), MessageName(m.id));
    } catch (...) {
        ReportFatal("an exception of unknown type", MessageName(m.id));
    }
    return 0;
}

Window* StartUp(const std::vector<std::string>& args) {
    ShutDown();
    const bool probe = program && program->probe.enabled;
    program = std::make_unique<MainWindowState>();
    program->probe.enabled = probe;
    ClearFatalError();

    MainWindowState& state = *program;
    settings::InitialiseSettings(state.sim);
    state.plot.Initialise();
    // The user's conventions, kept outside the settings files.
    const settings::ConventionChoice conventions = settings::ReadUserConventions();
    state.plot.SetConvention(conventions.convention);
    ParameterSet withConventions = state.sim.step.Read()->Parameters;
    withConventions.trueCurrent = conventions.trueCurrent;
    state.sim.Commit({.parameters = std::move(withConventions)});
    state.sim.SetSamplesPerRun(settings::ReadUserSamplesPerRun());
    // The user's display: the classroom switch and the palette.
    const settings::DisplayChoice display = settings::ReadUserDisplay();
    if (display.classroom || display.accessiblePalette) {
        display::TraceView view = state.plot.View();
        view.classroom = display.classroom;
        if (display.accessiblePalette) view.palette = display::Palette::Accessible;
        state.plot.SetView(view);
    }
    // The classroom legend says what differs for each kept run.
    state.plot.SetDescribeRuns([](const display::PlotWindow& p) { return KeptRunChanges(p); });

    // The settings file is read before the window exists, so that its frame
    // placement is in force when the frame is created. Without an argument it
    // is the start-up settings file name, passed over in silence when there
    // is none; any other failure, and any failure of a file named on the
    // command line, is reported once the window is up.
    // A protocol file given instead takes the settings file's place.
    const std::string file = args.empty() ? state.sim.step.Read()->Parameters.settingsFileName : args.front();
    std::string refused;
    const bool loaded = !args.empty() && IsProtocolFileName(file) ? OpenProtocol(state, nullptr, file, &refused)
                                                                  : settings::LoadSettings(state.sim, nullptr, file, &refused);
    if (!loaded && refused.empty() && !args.empty() && !file.empty() && settings::SettingsFileMissing(file))
        refused = settings::FileNotFoundText(file);

    std::vector<platform::MenuItem> menu = resources::MainMenu();
    AddPageCommands(menu);
    state.frame.reset(Window::CreateMain(kMainTitle, MainWindowProc, menu, resources::MainAccelerators()));
    Window* w = state.frame.get();
    // The title bar names the file in force: the protocol file given, or the
    // settings file (also when there was none to read).
    const bool protocolLoaded = loaded && IsProtocolFileName(file) && !args.empty();
    const std::string settingsFile = state.sim.step.Read()->Parameters.settingsFileName;
    NoteDocument(state, protocolLoaded ? file : settingsFile, protocolLoaded);
    // A reload of the browser edition's page gives its session back.
    if (args.empty()) RestoreSession(state);
    KeepSession(state);
    state.plot.SetClientWindow(w);
    w->Show();
    w->SetFramePlacement(state.framePlacement);
    // Shown once the window is up.
    if (!refused.empty()) w->PostCall([refused](Window& client) { ShowMessageBox(&client, refused); });
    return w;
}

void ShutDown() {
    if (!program) return;
    StopCalculation();
    CloseExperimentWindow();
    program->experimentWindow.reset();
    program->livePanel.reset();
    program->courseViews.reset();
    program->exporter.Join();
    if (program->frame) program->frame->Destroy();  // does nothing when the window is gone already
    program->plot.SetClientWindow(nullptr);
    program->plot.SetStripWindow(nullptr);
    program->frame.reset();
}

}  // namespace hh::shell
