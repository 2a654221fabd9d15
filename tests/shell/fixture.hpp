#pragma once
// The program started as it starts for a user, in a fresh folder of its own,
// with message boxes and file dialogs scripted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"
#include "resources/ids.hpp"

namespace hh::testing {

namespace fs = std::filesystem;

inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 30000) {
    return platform::Application::ProcessUntil(pred, timeoutMs);
}
// Runs the message loop for a while without a condition.
inline void Settle(int ms) {
    platform::Application::ProcessUntil([] { return false; }, ms);
}

// The program's window owner as the latest StartUp made it: its simulation
// and its plot window. Never kept across a StartUp, which makes a fresh one.
inline Simulation& Sim() { return shell::Program().sim; }
inline display::PlotWindow& Plot() { return shell::Program().plot; }
// The step state under the step lock, for the full expression or the life of
// the guard: never while a command, a dialog or a run takes the lock itself.
inline Guarded<StepState, StepLock>::Access Step() { return Sim().step.Lock(); }
inline bool RateTablesLoaded() { return Sim().step.Read()->Rates.UsesTables(); }
inline bool IsCalcActive() { return Sim().IsCalcActive(); }
inline bool ExportRunning() { return shell::Program().exporter.Running(); }

// A command as the menu and the keys deliver it.
inline void Command(int offset) {
    Plot().ClientWindow()->Send({platform::WM_COMMAND, shell::kCommandBase + offset, 0});
}

// The whole client painted again, at once.
inline void Repaint() {
    Plot().ClientWindow()->Invalidate();
    Plot().ClientWindow()->Update();
}

inline void Mouse(std::uint32_t message, int clientX, int clientY = 200) {
    Plot().ClientWindow()->Send({message, clientX, clientY});
}

// The count of stored samples, read as the repaint reads it.
inline int StoredSamples() { return Sim().traces.Read()->sampleCount; }
// A copy of stored record i, taken under the drawing lock.
inline SampleRecord Sample(int i) { return Sim().traces.Read()->samples[static_cast<std::size_t>(i)]; }

inline bool RunOver() { return !shell::CalculationThreadExists(); }

struct MenuState {
    bool start, startButton, copyTraces;
    bool operator==(const MenuState&) const = default;
};
inline MenuState RunItems() {
    return {shell::IsMenuItemEnabled(resources::kStart), shell::IsMenuItemEnabled(resources::kStartButton), shell::IsMenuItemEnabled(resources::kCopyTraces)};
}
inline std::ostream& operator<<(std::ostream& os, const MenuState& s) {
    return os << "{start " << s.start << ", button " << s.startButton << ", copy " << s.copyTraces << "}";
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '-';
        dir_ = fs::temp_directory_path() / ("hhcalc-shell-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        oldDir_ = fs::current_path();
        fs::current_path(dir_);
        platform::SetScriptedMode(true);
        platform::RecordedMessages().clear();
        platform::SetFileDialogScript({});
        // What a test chooses for the user (the palette, the classroom
        // display) stays in its own folder, unseen by the tests after it.
        if (const char* before = std::getenv("HHCALC_USER_SETTINGS")) userSettingsBefore_ = before;
        else userSettingsBefore_.reset();
        setenv("HHCALC_USER_SETTINGS", (dir_ / "user-settings.ini").c_str(), 1);
    }
    void TearDown() override {
        shell::ShutDown();
        shell::SetProbeEnabled(false);  // a test that measures the probe enables it
        platform::SetFileDialogScript({});
        platform::SetScriptedMode(false);
        if (userSettingsBefore_) setenv("HHCALC_USER_SETTINGS", userSettingsBefore_->c_str(), 1);
        else unsetenv("HHCALC_USER_SETTINGS");
        fs::current_path(oldDir_);
        fs::remove_all(dir_);
    }

    // Start-up with the command-line arguments, then a client of 400 × 380.
    void Launch(const std::vector<std::string>& args = {}, bool resize = true) {
        window_ = shell::StartUp(args);
        ASSERT_NE(window_, nullptr);
        if (resize) {
            window_->SetClientSize(400, 380);
            ASSERT_TRUE(WaitFor([] { return Plot().ClientWidth() == 400 && Plot().ClientHeight() == 380; }, 5000));
        }
    }

    fs::path dir_, oldDir_;
    platform::Window* window_ = nullptr;
    std::optional<std::string> userSettingsBefore_;
};

}  // namespace hh::testing
