// The Screen menu's Traces command: its dialog on the plot's view, a
// repaint with the choices, a cancelled dialog changing nothing, and the
// choices reaching a run that is going on.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "shell/shell.hpp"

namespace hh {
namespace {

namespace fs = std::filesystem;
using display::CurrentScale;
using display::TraceView;

class TracesCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("hhcalc-traces-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        oldDir_ = fs::current_path();
        fs::current_path(dir_);
        // The palette chosen is kept for the user: in this folder, unseen by other tests.
        if (const char* before = std::getenv("HHCALC_USER_SETTINGS")) userSettingsBefore_ = before;
        setenv("HHCALC_USER_SETTINGS", (dir_ / "user-settings.ini").c_str(), 1);
        platform::SetScriptedMode(true);
        window_ = shell::StartUp({});
        ASSERT_NE(window_, nullptr);
        window_->SetClientSize(400, 380);
        ASSERT_TRUE(platform::Application::ProcessUntil(
            [] { return shell::Program().plot.ClientWidth() == 400 && shell::Program().plot.ClientHeight() == 380; }, 5000));
    }
    void TearDown() override {
        shell::ShutDown();
        platform::SetScriptedMode(false);
        if (userSettingsBefore_) setenv("HHCALC_USER_SETTINGS", userSettingsBefore_->c_str(), 1);
        else unsetenv("HHCALC_USER_SETTINGS");
        fs::current_path(oldDir_);
        fs::remove_all(dir_);
    }
    std::optional<std::string> userSettingsBefore_;

    static display::PlotWindow& Plot() { return shell::Program().plot; }
    static void Command(int offset) {
        Plot().ClientWindow()->Send({platform::WM_COMMAND, resources::kCommandBase + offset, 0});
    }
    static void Settle() {
        platform::Application::ProcessUntil([] { return false; }, 200);
    }
    // Sky-blue pixels: the accessible palette's Ii, in the legend and the trace.
    static int CountOf(std::uint32_t rgb) {
        const platform::PresentationSpace& ps = Plot().Surface();
        int n = 0;
        for (int y = 0; y < ps.Height(); ++y)
            for (int x = 0; x < ps.Width(); ++x) n += ps.PixelAt(x, y) == rgb;
        return n;
    }

    fs::path dir_, oldDir_;
    platform::Window* window_ = nullptr;
};

TEST_F(TracesCommandTest, ChoicesTakeEffectAtTheRepaintAndCancelChangesNothing) {
    Settle();
    EXPECT_EQ(Plot().View(), TraceView{});
    EXPECT_EQ(CountOf(0x56B4E9), 0);

    platform::PushDialogScript([](platform::DialogTester& d) {
        EXPECT_EQ(d.TemplateId(), resources::kTracesDialog);
        d.Click(resources::kCurrentScaleFirstRadio + 2);
        d.Click(resources::kAccessiblePaletteCheck);
        d.Click(resources::DID_OK);
    });
    Command(resources::kTraces);
    TraceView chosen;
    chosen.currentScale = CurrentScale::Fiftieth;
    chosen.palette = display::Palette::Accessible;
    EXPECT_EQ(Plot().View(), chosen);
    Settle();  // the repaint the command asked for
    EXPECT_GT(CountOf(0x56B4E9), 0);
    EXPECT_EQ(CountOf(0x00FFFF), 0);

    platform::PushDialogScript([](platform::DialogTester& d) {
        d.Click(resources::kAccessiblePaletteCheck);
        d.Click(resources::DID_CANCEL);
    });
    Command(resources::kTraces);
    EXPECT_EQ(Plot().View(), chosen);
}

// A voltage clamp whose current leaves the plot at 0.2: 0.02, chosen while
// the run goes on, brings all of the run's Ii onto the plot.
TEST_F(TracesCommandTest, ScaleChosenDuringARunReachesItsDrawing) {
    {
        auto s = shell::Program().sim.step.Lock();
        s->Parameters.maxTime = 1000;
        s->Stimuli = s->Stimuli.WithClampIntervals({StimulusPulse{1, 1000, -140}});
    }
    Command(resources::kStart);
    ASSERT_TRUE(platform::Application::ProcessUntil(
        [] { return shell::Program().sim.traces.Read()->sampleCount > 50; }, 30000));
    ASSERT_TRUE(shell::CalculationThreadExists());
    platform::PushDialogScript([](platform::DialogTester& d) {
        d.Click(resources::kCurrentScaleFirstRadio + 2);
        d.Click(resources::DID_OK);
    });
    Command(resources::kTraces);
    const int chosenAt = shell::Program().sim.traces.Read()->sampleCount;
    ASSERT_LT(chosenAt, 700) << "the run was over too soon";
    ASSERT_TRUE(platform::Application::ProcessUntil([] { return !shell::CalculationThreadExists(); }, 60000));
    Settle();
    // Every stored point of Ii lies on the plot, and the plot shows it; the
    // run draws every third sample's stretch at this width, so the last two
    // may wait for the next repaint.
    const display::PlotWindow& plot = Plot();
    const TraceStore store = *shell::Program().sim.traces.Read();
    int missing = 0;
    for (int i = 0; i < store.sampleCount - 2; ++i) {
        const PlotPoint p = store.tracePoints[TraceIi][static_cast<std::size_t>(i)];
        const int x = 80 + static_cast<int>(Round(static_cast<long double>(p.x) * plot.Geometry().timeFactor / 65536));
        const int y = 200 + static_cast<int>(Round(static_cast<long double>(p.y) * plot.Geometry().currentFactor / 65536));
        ASSERT_GE(y, 20);
        const std::uint32_t px = plot.Surface().PixelAt(x, y);
        missing += px != 0x00FFFF && px != 0xFFFF00;  // V, drawn last, may cover it
    }
    EXPECT_EQ(missing, 0);
}

}  // namespace
}  // namespace hh
