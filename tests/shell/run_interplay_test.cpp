// One run taken through pause, resume and abort while the window thread
// repaints, resizes, erases, exports and commits settings. The run and the
// window thread meet at every shared record here, so a thread-checker build
// of this test shows any record they share without a lock.
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace hh::testing {
namespace {

using namespace resources;

constexpr int kStart = 301, kPause = 302, kAbort = 303, kPreferences = 304, kCopyTraces = 308;
constexpr int kConductances = 321, kDefault = 324, kClearAll = 331, kErase = 341;

// A window-thread turn as a user makes them: repaints, a resize that lays
// the plot out again, and an erase.
void RepaintResizeErase(platform::Window* window, int width) {
    Repaint();
    Repaint();
    window->SetClientSize(width, 380);
    ASSERT_TRUE(WaitFor([width] { return Plot().ClientWidth() == width; }, 5000));
    Command(kErase);
    Repaint();
}

using RunInterplayTest = ShellTest;

TEST_F(RunInterplayTest, PauseResumeAbortWithRepaintsExportAndSettingsChangesLeaveOneConsistentRun) {
    std::ofstream("ZELB.tbl", std::ios::binary) << BuildRateTableFile();
    Launch();
    {
        auto s = Step();
        s->Parameters.initialVoltage = -15;
        s->Parameters.considerMultitask = true;  // 1 ms before every drawing batch: the run lasts long enough
        s->Parameters.portAnimation = false;     // switched on during the pause
        s->Stimuli = s->Stimuli.WithVoltageSteps({{8, -15}});
    }

    Command(kStart);
    ASSERT_TRUE(WaitFor([] { return StoredSamples() >= 40; }));

    // Running: the plot is redrawn and the settings change between two steps.
    RepaintResizeErase(window_, 420);
    platform::PushDialogScript([](platform::DialogTester& t) {
        ASSERT_EQ(t.TemplateId(), kConductanceDialog);
        t.SetText(kConductanceFirstEntry + 1, "30");  // gK
        t.Click(DID_OK);
    });
    Command(kConductances);
    Command(kClearAll);
    Repaint();

    Command(kPause);
    Settle(30);
    const int paused = StoredSamples();
    ASSERT_TRUE(IsCalcActive());
    ASSERT_LT(paused, 800) << "the run ended before the pause";
    Settle(100);
    EXPECT_EQ(StoredSamples(), paused);

    // Paused: rate tables and animation switched on, an export of the run so
    // far, the default constants, and a repaint that completes at once.
    platform::PushDialogScript([](platform::DialogTester& t) {
        ASSERT_EQ(t.TemplateId(), kPreferencesDialog);
        t.Click(kLoadTablesCheck);
        t.Click(kPortAnimationCheck);
        t.Click(DID_OK);
    });
    Command(kPreferences);
    ASSERT_TRUE(RateTablesLoaded()) << (platform::RecordedMessages().empty() ? "" : platform::RecordedMessages()[0]);
    platform::PushDialogScript([](platform::DialogTester& t) {
        ASSERT_EQ(t.TemplateId(), kCopyDialog);
        t.Click(kCopyClipboardRadio);
        t.Click(DID_OK);
    });
    Command(kCopyTraces);
    Command(kDefault);
    RepaintResizeErase(window_, 400);
    EXPECT_EQ(StoredSamples(), paused);

    // Resumed while the export may still be formatting, then aborted.
    Command(kStart);
    ASSERT_TRUE(WaitFor([paused] { return StoredSamples() >= paused + 10 || !IsCalcActive(); }));
    RepaintResizeErase(window_, 410);
    Command(kAbort);
    ASSERT_TRUE(WaitFor([] { return RunOver() && !ExportRunning(); }));

    EXPECT_EQ(shell::CalculationThreadsCreated(), 1);
    EXPECT_EQ(RunItems(), (MenuState{true, true, true}));
    const TraceStore Traces = *Sim().traces.Read();  // a copy: the repaint below takes the drawing lock
    const int count = Traces.sampleCount;
    EXPECT_GT(count, paused);
    EXPECT_LT(count, 800) << "the abort did not end the run";

    // The store holds one run: time grows sample by sample, every value is a
    // number, and the points follow the times.
    for (int i = 1; i <= count; ++i) {
        const SampleRecord& r = Traces.samples[i];
        ASSERT_GT(r.t, Traces.samples[i - 1].t) << "sample " << i;
        ASSERT_TRUE(std::isfinite(r.V) && std::isfinite(r.n) && std::isfinite(r.m) && std::isfinite(r.h))
            << "sample " << i;
    }
    // Point 0 holds the start; sample i is point i - 1.
    for (int i = 1; i < count; ++i)
        ASSERT_GT(Traces.tracePoints[TraceV][i].x, Traces.tracePoints[TraceV][i - 1].x) << "point " << i;

    // The export taken during the pause holds records 0..paused, one line each.
    const std::string text = platform::ClipboardText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), paused + 1);
    EXPECT_EQ(text.substr(0, text.find('\r')) + "\r\n", settings::FormatExportLine(Traces.samples[0]));

    // The commits are in force; Clear All and Default replaced what came before.
    {
        auto s = Step();
        EXPECT_TRUE(s->Parameters.loadAlphaBetaTables);
        EXPECT_TRUE(s->Parameters.portAnimation);
        EXPECT_EQ(s->Parameters.constants.gK, 36);
        EXPECT_EQ(s->Stimuli.VoltageSteps().size(), 0u);
    }

    // A repaint after the run shows the newest sample in the strip.
    Repaint();
    EXPECT_EQ(Plot().StripText(), display::SampleText(Traces.samples[count]));
}

}  // namespace
}  // namespace hh::testing
