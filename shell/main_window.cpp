// Start-up, the main window procedure and shutdown.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "platform/platform.hpp"
#include "resources/resources.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace hh::shell {
namespace {

using namespace platform;

constexpr int kDefaultWidth = 400, kDefaultHeightWithoutStrip = 360, kDefaultX = 50, kDefaultY = 50;

// The main window object; its widgets go at WM_DESTROY, the object at ShutDown.
Window* mainWindow = nullptr;
// Where WM_CREATE placed the frame; placed again once shown, when the
// desktop's decoration of the frame is known.
Placement framePlacement;

std::string MessageName(std::uint32_t id) {
    char text[32];
    std::snprintf(text, sizeof text, "message 0x%04x", static_cast<unsigned>(id));
    return std::string(text) + " of the main window";
}

void OnCreate(Window& w) {
    display::ClientWindow = &w;
    w.AttachSurface(&display::PlotPS);
    display::QueryCharMetrics();

    Placement p{kDefaultX, kDefaultY, kDefaultWidth, kDefaultHeightWithoutStrip + display::StripHeight};
    // A stored placement that does not fit the screens falls back to this size.
    w.SetDefaultFrameSize(p.width, p.height);
    if (Parameters.windowPlacementValid) p = settings::StoredPlacement(Parameters);
    w.SetFramePlacement(p);
    framePlacement = p;

    display::StripWindow = w.CreateChild(display::ReadoutWindowProc, 0, 0, w.ClientWidth(), display::StripHeight);
}

void OnSize(std::int32_t width, std::int32_t height) {
    display::ClientWidth = static_cast<std::int16_t>(width);
    display::ClientHeight = static_cast<std::int16_t>(height);
    display::HideCursorLine();
    if (display::StripWindow) display::StripWindow->SetSize(display::ClientWidth, display::StripHeight);
}

void OnPaint(Window& w) {
    // A drawing batch holds the lock for a few segments and a paused run holds
    // none, so the wait is short; if it is not, paint again shortly after
    // rather than draw over the calculation's drawing.
    std::unique_lock<hh::TimedMutex> lock(DrawMutex, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(2000))) {
        w.InvalidateAfter(100);
        return;
    }
    display::PlotPS.FillRect(0, 0, display::PlotPS.Width(), display::PlotPS.Height(), CLR_BLACK);
    display::RedrawPlot();
}

void OnDestroy() {
    // No thread may outlive the windows it posts to.
    StopCalculation();
    settings::JoinExportThread();
    display::ClientWindow = nullptr;
    display::StripWindow = nullptr;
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
        display::TrackMouse(m.id, static_cast<std::int16_t>(m.p1 - display::kLeftMargin));
        return 0;
    case WM_COMMAND:
        // Ids below the command base, or beyond it by more than an offset, are no command.
        if (m.p1 >= kCommandBase && m.p1 - kCommandBase <= 0xffff)
            DispatchCommand(static_cast<std::uint16_t>(m.p1 - kCommandBase));
        return 0;
    case UM_CALCDONE:
        OnCalculationDone(m.p1);
        return 0;
    case UM_COPYDONE:
        settings::FinishExport(&w, m);
        SetMenuItemEnabled(kCopyTraces, true);
        return 0;
    case UM_STARTUPMESSAGE:
        if (const auto* text = std::any_cast<std::string>(&m.payload)) ShowMessageBox(&w, *text);
        return 0;
    case UM_PROBE:
        return 0;
    case UM_FATAL:
        if (const auto* text = std::any_cast<std::string>(&m.payload)) ReportFatal(*text, "the calculation thread");
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        return 0;
    }
}

}  // namespace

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
    if (mainWindow) ShutDown();
    ResetCalculationControl();
    ClearFatalError();

    settings::InitialiseSettings();
    display::InitialiseDisplay();

    // The settings file is read before the window exists, so that its frame
    // placement is in force when the frame is created. Without an argument it
    // is the start-up settings file name, passed over in silence when there
    // is none; any other failure, and any failure of a file named on the
    // command line, is reported once the window is up.
    const std::string file = args.empty() ? Parameters.settingsFileName : args.front();
    std::string refused;
    if (!settings::LoadSettings(nullptr, file, &refused) && refused.empty() && !args.empty() && !file.empty() &&
        settings::SettingsFileMissing(file))
        refused = settings::FileNotFoundText(file);

    Window* w = Window::CreateMain("Hodgkin and Huxley", MainWindowProc, resources::MainMenu(),
                                   resources::MainAccelerators());
    mainWindow = w;
    display::ClientWindow = w;
    w->Show();
    w->SetFramePlacement(framePlacement);
    if (!refused.empty()) w->Post({UM_STARTUPMESSAGE, 0, 0, refused});
    return w;
}

void ShutDown() {
    StopCalculation();
    settings::JoinExportThread();
    if (mainWindow) mainWindow->Destroy();  // does nothing when the window is gone already
    display::ClientWindow = nullptr;
    display::StripWindow = nullptr;
    delete mainWindow;
    mainWindow = nullptr;
}

}  // namespace hh::shell
