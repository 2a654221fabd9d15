// Kept runs: drawn under the store's run in dimmer shades on every repaint,
// numbered in the legend, dropped beyond the limit and at Erase, and read by
// the cursor when chosen.
#include "display_fixture.hpp"
#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"

namespace hh::display::test {
namespace {

std::uint32_t Rgb(int colour) { return platform::ColourRgb(colour); }

class KeptRunsTest : public WindowedTest {
protected:
    // A flat run at potential V, samples every 0.5 ms up to 8 ms.
    static std::vector<SampleRecord> FlatRun(float V) {
        std::vector<SampleRecord> run;
        for (int i = 1; i <= 16; ++i) run.push_back(Sample(0.5f * i, V, 0.3f, 0.05f, 0.6f, 20, 10, 30));
        return run;
    }
    // A run as the window makes one: its settings noted at Start, its samples
    // stored, kept at its end.
    void FinishRun(float V) {
        plot.NoteRunStarted(sim.step.With(ReadRunRecords));
        StoreRun(FlatRun(V));
        plot.KeepFinishedRun(*sim.traces.Read());
    }
    std::vector<std::uint32_t> Repaint() {
        Drawing()->PlotPS.FillRect(0, 0, PlotPS.Width(), PlotPS.Height(), platform::CLR_BLACK);
        RedrawPlot();
        return PlotPS.Snapshot();
    }
    // Pixels of a colour on the row of potential V, inside the run's time span.
    int OnRow(std::uint32_t rgb, float V) const {
        const auto stored = static_cast<long double>(Round(-512.0L * V));
        const int row = Geometry().halfHeight + kBottomMargin + static_cast<int>(Round(stored * Geometry().voltageFactor / 65536));
        return Count(rgb, kOriginX + 30, row, kOriginX + 150, row + 1);
    }
    // The legend's band of text, above the plot's top.
    int InLegend(std::uint32_t rgb) const {
        return Count(rgb, plot.ClientWidth() - 270 + kOriginX, 0, plot.ClientWidth(), plot.ClientHeight());
    }
};

TEST_F(KeptRunsTest, OffARepaintShowsOnlyTheStoresRunAsBefore) {
    FinishRun(-30);
    FinishRun(-60);
    const auto withKeptRuns = Repaint();
    // A window that never kept a run, on the same store.
    PlotWindow fresh(sim);
    fresh.Initialise();
    fresh.SetClientSize(400, 380);
    fresh.QueryCharMetrics();
    {
        const PlotSettings s = sim.step.With(ReadPlotSettings);
        auto traces = sim.traces.Lock();
        fresh.Surface(traces).SetSize(400, 380);
        fresh.Surface(traces).FillRect(0, 0, 400, 380, platform::CLR_BLACK);
        fresh.RedrawPlot(traces, s);
    }
    EXPECT_EQ(withKeptRuns, fresh.Surface().Snapshot());
    EXPECT_EQ(OnRow(kYellow, -60), 120);
    EXPECT_EQ(OnRow(Rgb(RunShade(platform::CLR_YELLOW, 1, 1)), -30), 0);
}

TEST_F(KeptRunsTest, KeptRunsSurviveAResizePixelForPixel) {
    plot.SetKeepRuns(true);
    FinishRun(-30);
    FinishRun(-60);
    const auto before = Repaint();
    // The older run in its dimmer shade, the newest in today's colour.
    EXPECT_EQ(OnRow(Rgb(RunShade(platform::CLR_YELLOW, 1, 1)), -30), 120);
    EXPECT_EQ(OnRow(kYellow, -60), 120);

    Resize(640, 500);
    Repaint();
    EXPECT_EQ(OnRow(Rgb(RunShade(platform::CLR_YELLOW, 1, 1)), -30), 120);
    Resize(400, 380);
    EXPECT_EQ(Repaint(), before);
}

TEST_F(KeptRunsTest, OlderRunsAreDrawnDimmerTheOlderTheyAre) {
    // Each channel scaled down, never to black; age 0 is the table colour itself.
    EXPECT_EQ(RunShade(platform::CLR_YELLOW, 0, 3), platform::CLR_YELLOW);
    int previous = 0xFF;
    for (int age = 1; age <= 3; ++age) {
        const std::uint32_t rgb = Rgb(RunShade(platform::CLR_YELLOW, age, 3));
        const int red = static_cast<int>(rgb >> 16);
        SCOPED_TRACE(age);
        EXPECT_LT(red, previous);
        EXPECT_GT(red, 0x30);
        EXPECT_EQ(rgb & 0xFF, 0u);  // yellow stays yellow
        EXPECT_EQ((rgb >> 8) & 0xFF, static_cast<std::uint32_t>(red));
        previous = red;
    }
    EXPECT_EQ(Rgb(RunShade(platform::CLR_WHITE, 1, 1)), 0xBFBFBFu);
}

TEST_F(KeptRunsTest, TheLegendNumbersTheRunsInTheirShades) {
    FinishRun(-35);
    FinishRun(-45);
    FinishRun(-60);
    Repaint();
    EXPECT_EQ(InLegend(Rgb(RunShade(platform::CLR_YELLOW, 2, 2))), 0) << "off: no numbers";

    plot.SetKeepRuns(true);
    Repaint();
    EXPECT_GT(InLegend(Rgb(RunShade(platform::CLR_YELLOW, 2, 2))), 0);  // run 1
    EXPECT_GT(InLegend(Rgb(RunShade(platform::CLR_YELLOW, 1, 2))), 0);  // run 2
    EXPECT_EQ(plot.LiveRunNumber(), 3);
    ASSERT_EQ(plot.KeptRuns().size(), 3u);
    EXPECT_EQ(plot.KeptRuns()[0].number, 1);

    // A run going on is numbered next and draws every kept run dimmed.
    plot.NoteRunStarted(sim.step.With(ReadRunRecords));
    EXPECT_EQ(plot.LiveRunNumber(), 4);
    Repaint();
    EXPECT_EQ(OnRow(Rgb(RunShade(platform::CLR_YELLOW, 3, 3)), -35), 120);
}

TEST_F(KeptRunsTest, TheRunNumbersLeaveTheIiScaleNoteUncovered) {
    TraceView view;
    view.currentScale = CurrentScale::Fiftieth;  // "×0.02" under Ii's name, in its colour
    plot.SetView(view);
    for (int i = 0; i < static_cast<int>(kKeptRunLimit); ++i) FinishRun(-30.0f - i);
    Repaint();
    const int note = InLegend(kCyan);
    ASSERT_GT(note, 0);

    plot.SetKeepRuns(true);
    Repaint();
    EXPECT_GT(InLegend(Rgb(RunShade(platform::CLR_YELLOW, 1, 7))), 0);  // run 7 is numbered
    EXPECT_EQ(InLegend(kCyan), note) << "a run number drawn over the note";
}

TEST_F(KeptRunsTest, TheOldestGoesBeyondTheLimitAndEraseForgetsThemAll) {
    for (int i = 1; i <= 10; ++i) {
        sim.step.Lock()->Parameters.initialVoltage = i;
        FinishRun(-5.0f * i);
    }
    const auto& kept = plot.KeptRuns();
    ASSERT_EQ(kept.size(), kKeptRunLimit);
    EXPECT_EQ(kept.front().number, 3);
    EXPECT_EQ(kept.back().number, 10);
    // Each keeps the settings it started with and its own samples.
    EXPECT_EQ(kept.front().protocol.Parameters.initialVoltage, 3);
    EXPECT_EQ(kept.front().traces.samples[1].V, -15.0f);

    plot.ForgetKeptRuns();
    EXPECT_TRUE(plot.KeptRuns().empty());
    EXPECT_EQ(plot.LiveRunNumber(), 0);
    FinishRun(-10);
    EXPECT_EQ(plot.KeptRuns().front().number, 1);
}

// Drawn or not (the switch that draws them all on or off), the cursor reads
// the run chosen in the list.
TEST_F(KeptRunsTest, TheCursorReadsTheChosenRunDrawnOrNot) {
    FinishRun(-30);
    FinishRun(-60);
    struct Case {
        int chosen;
        float expectedV;
    };
    for (const bool drawn : {true, false}) {
        plot.SetKeepRuns(drawn);
        Repaint();
        // 0 is the store's run; a number that is not kept falls back to it.
        for (const Case c : {Case{1, -30}, Case{2, -60}, Case{0, -60}, Case{7, -60}}) {
            SCOPED_TRACE(std::string(drawn ? "drawn, run " : "not drawn, run ") + std::to_string(c.chosen));
            plot.HideCursorLine();
            plot.ChooseRun(c.chosen);
            EXPECT_EQ(plot.ChosenRun(), c.chosen == 7 ? 0 : c.chosen);
            plot.TrackMouse(platform::WM_BUTTON1DOWN, 100);
            plot.TrackMouse(platform::WM_MOUSEMOVE, 101);
            plot.TrackMouse(platform::WM_BUTTON1UP, 101);
            platform::Application::ProcessEvents();
            SampleRecord expected = StoredSample(plot.ColumnToSample()[101]);
            expected.V = c.expectedV;
            EXPECT_EQ(plot.StripText(), SampleText(expected));
        }
    }
}

}  // namespace
}  // namespace hh::display::test
