// The traces, the full repaint, Erase, the cursor line and the run's drawing batch.
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display_fixture.hpp"
#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"

namespace hh::display::test {
namespace {

class TracesTest : public DisplayTest {
protected:
    // Flat traces, one sample every 0.5 ms from 0.5 to 8 ms, each at its own height.
    static std::vector<SampleRecord> FlatRun(float V, float gK, float gNa, float Ii, float n, float m, float h,
                                             int count = 16) {
        std::vector<SampleRecord> run;
        for (int i = 1; i <= count; ++i) run.push_back(Sample(0.5f * i, V, n, m, h, gK, gNa, Ii));
        return run;
    }
    int ColumnOf(float t) const { return kOriginX + Scaled(Round(512.0L * t), Geometry().timeFactor); }

    struct TraceRow {
        const char* name;
        std::uint32_t rgb;
        int row;
    };
    // The row each trace of a record lands on, from its stored coordinate and its group's factor.
    std::vector<TraceRow> Rows(const SampleRecord& r) const {
        const PlotGeometry g = Geometry();
        return {
            {"V", kYellow, kOriginY + Scaled(r.yV, g.voltageFactor)},
            {"gK", kGreen, kOriginY + Scaled(r.yGK, g.conductanceFactor)},
            {"gNa", kRed, kOriginY + Scaled(r.yGNa, g.conductanceFactor)},
            {"Ii", kCyan, kOriginY + Scaled(r.yIi, g.currentFactor)},
            {"n", kBlue, kOriginY + Scaled(r.yN, g.gateFactor)},
            {"m", kPink, kOriginY + Scaled(r.yM, g.gateFactor)},
            {"h", kWhite, kOriginY + Scaled(r.yH, g.gateFactor)},
        };
    }
    std::vector<std::uint32_t> FreshFrame() {
        Drawing()->PlotPS.FillRect(0, 0, 400, 380, platform::CLR_BLACK);
        LayoutPlot();
        return PlotPS.Snapshot();
    }
};

TEST_F(TracesTest, EachTraceIsDrawnInItsColourAtItsHeight) {
    const auto run = FlatRun(-60, 20, 40, 50, 0.2f, 0.5f, 0.8f);
    StoreRun(run);
    RedrawPlot();
    const int first = ColumnOf(0.5f), last = ColumnOf(8);
    for (const TraceRow& t : Rows(run[0])) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(Count(t.rgb, first, t.row, last + 1, t.row + 1), last - first + 1);
        EXPECT_EQ(PlotPS.PixelAt(first - 1, t.row), kBlack);
        EXPECT_EQ(PlotPS.PixelAt(last + 1, t.row), kBlack);
        EXPECT_EQ(PlotPS.PixelAt(ColumnOf(4), t.row - 1), kBlack);
        EXPECT_EQ(PlotPS.PixelAt(ColumnOf(4), t.row + 1), kBlack);
    }
}

TEST_F(TracesTest, RepaintDrawsEveryPointOfACalculatedRun) {
    // A depolarised start fires an action potential: V sweeps over the plot.
    sim.step.Lock()->Parameters.initialVoltage = -20;
    RunObserver none;
    sim.Run(none);
    ASSERT_GT(sim.traces.Read()->sampleCount, 100);
    RedrawPlot();
    // V is drawn last, so each of its points 0 .. N-1 shows yellow.
    int missing = 0;
    {
        const auto Traces = sim.traces.Read();
        const PlotGeometry& g = plot.Drawing(Traces).Geometry;
        for (int i = 0; i < Traces->sampleCount; ++i) {
            const PlotPoint p = Traces->tracePoints[TraceV][static_cast<std::size_t>(i)];
            const int x = kOriginX + Scaled(p.x, g.timeFactor), y = kOriginY + Scaled(p.y, g.voltageFactor);
            if (PlotPS.PixelAt(x, y) != kYellow) ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
    // The peak (about -100 mV) stands about 100 units above the time axis.
    int top = 0;
    for (int y = 0; y < 340; ++y)  // below the legend's line
        for (int x = 81; x < 391; ++x)
            if (PlotPS.PixelAt(x, y) == kYellow) top = std::max(top, y);
    EXPECT_GT(top, 200 + 110);
    EXPECT_LT(top, 200 + 150);
}

TEST_F(TracesTest, VoltageIsDrawnLastAndLiesOnTop) {
    // V = -60 mV and gK = 60 mS/cm² share one height; gNa lies under gK.
    StoreRun(FlatRun(-60, 60, 60, 0, 0, 0, 0));
    RedrawPlot();
    const int row = kOriginY + Scaled(Round(512.0L * 60), Geometry().voltageFactor);
    EXPECT_EQ(Count(kYellow, ColumnOf(0.5f), row, ColumnOf(8) + 1, row + 1), ColumnOf(8) - ColumnOf(0.5f) + 1);
    EXPECT_EQ(Count(kGreen, 0, 0, 400, 380) + Count(kRed, 0, 0, 400, 380),
              Count(kGreen, 0, 340, 400, 380) + Count(kRed, 0, 340, 400, 380));  // only the legend's
}

TEST_F(TracesTest, RepaintWithoutTwoSamplesDrawsOnlyTheFrame) {
    const auto frame = FreshFrame();
    for (int count : {0, 1}) {
        SCOPED_TRACE(count);
        StoreRun(FlatRun(-60, 20, 40, 50, 0.2f, 0.5f, 0.8f, count));
        Drawing()->PlotPS.FillRect(0, 0, 400, 380, platform::CLR_BLACK);
        RedrawPlot();
        EXPECT_EQ(PlotPS.Snapshot(), frame);
    }
}

TEST_F(TracesTest, RepaintMovesTheChannelsToTheNewestSample) {
    sim.step.Lock()->Parameters.portAnimation = true;
    auto run = FlatRun(-60, 20, 40, 50, 0.2f, 0.5f, 0.8f);
    run.back().m = 1;
    run.back().n = 0.5f;
    run.back().h = 0;
    StoreRun(run);
    RedrawPlot();
    EXPECT_DOUBLE_EQ(SodiumChannel().fraction, 1);
    EXPECT_DOUBLE_EQ(SodiumChannel().barAngle, 0);
    EXPECT_DOUBLE_EQ(PotassiumChannel().fraction, 0.5);
    EXPECT_EQ(SodiumChannel().comb.Vertices()[0].x, SodiumChannel().X + 60);
    EXPECT_EQ(PotassiumChannel().comb.Vertices()[0].x, PotassiumChannel().X + 9);
}

TEST_F(TracesTest, CursorLineToggledTwiceRestoresTheBuffer) {
    sim.step.Lock()->Parameters.portAnimation = true;
    StoreRun(FlatRun(-60, 20, 40, 50, 0.2f, 0.5f, 0.8f));
    RedrawPlot();
    const auto before = PlotPS.Snapshot();
    const int column = ColumnOf(4) - kOriginX;
    ToggleCursorLine(static_cast<std::int16_t>(column));
    // The line covers ±120 units (Round(120 × 180 / 140) = 154 pixels) in one column, and nothing else.
    const auto drawn = PlotPS.Snapshot();
    int changed = 0, outside = 0;
    for (int y = 0; y < 380; ++y)
        for (int x = 0; x < 400; ++x) {
            const std::size_t i = static_cast<std::size_t>(379 - y) * 400 + static_cast<std::size_t>(x);
            if (drawn[i] == before[i]) continue;
            ++changed;
            if (x != kOriginX + column || y < 200 - 154 || y > 200 + 154) ++outside;
        }
    EXPECT_EQ(changed, 2 * 154 + 1);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(PlotPS.PixelAt(kOriginX + column, 300), kGreen);  // green over black
    ToggleCursorLine(static_cast<std::int16_t>(column));
    EXPECT_EQ(PlotPS.Snapshot(), before);
}

TEST_F(TracesTest, RepaintDrawsTheShownCursorLineAgain) {
    StoreRun(FlatRun(-60, 20, 40, 50, 0.2f, 0.5f, 0.8f));
    RedrawPlot();
    // Shown by a press at column 150, then the whole plot painted afresh.
    plot.TrackMouse(platform::WM_BUTTON1DOWN, 150);
    plot.TrackMouse(platform::WM_BUTTON1UP, 150);
    ASSERT_TRUE(plot.CursorShown());
    ASSERT_TRUE(plot.Paint());
    EXPECT_EQ(PlotPS.PixelAt(kOriginX + 150, 300), kGreen);
    EXPECT_EQ(PlotPS.PixelAt(kOriginX + 150, 354), kGreen);
    EXPECT_EQ(PlotPS.PixelAt(kOriginX + 150, 355), kBlack);
}

TEST_F(TracesTest, EraseLeavesAnEmptyFrameAndKeepsTheStore) {
    sim.step.Lock()->Parameters.portAnimation = true;
    const auto frame = FreshFrame();
    StoreRun(FlatRun(-60, 20, 40, 50, 0.2f, 0.5f, 0.8f));
    RedrawPlot();
    plot.TrackMouse(platform::WM_BUTTON1DOWN, 150);  // the cursor line shown at column 150
    ASSERT_TRUE(plot.CursorShown());
    plot.EraseScreen();
    EXPECT_FALSE(plot.CursorShown());
    EXPECT_EQ(sim.traces.Read()->sampleCount, 16);
    EXPECT_EQ(PlotPS.Snapshot(), frame);
}

TEST_F(TracesTest, EraseDoesNotDrawWhileTheRunHoldsTheSurface) {
    StoreRun(FlatRun(-60, 20, 40, 50, 0.2f, 0.5f, 0.8f));
    RedrawPlot();
    const auto before = PlotPS.Snapshot();
    std::mutex m;
    std::condition_variable cv;
    bool locked = false, done = false;
    std::thread holder([&] {
        auto draw = sim.traces.Lock();
        std::unique_lock l(m);
        locked = true;
        cv.notify_all();
        cv.wait(l, [&] { return done; });
    });
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return locked; });
    }
    plot.EraseScreen();  // gives up after its wait; the client would be repainted later
    EXPECT_EQ(PlotPS.Snapshot(), before);
    {
        std::lock_guard l(m);
        done = true;
    }
    cv.notify_all();
    holder.join();
}

TEST_F(TracesTest, RunBatchDrawsOnlyItsStretchAndMovesTheChannels) {
    sim.step.Lock()->Parameters.portAnimation = true;
    auto run = FlatRun(-60, 20, 40, 50, 0.2f, 0.5f, 0.8f);
    StoreRun(run);
    LayoutPlot();
    SampleRecord current = run[10];
    current.m = 0.5f;
    current.n = 1;
    DrawRunBatch(5, 10, current, true);  // points 5..10: 3 to 5.5 ms
    const int row = Rows(run[0])[0].row;
    EXPECT_EQ(PlotPS.PixelAt(ColumnOf(2.5f), row), kBlack);
    EXPECT_EQ(PlotPS.PixelAt(ColumnOf(3), row), kYellow);
    EXPECT_EQ(PlotPS.PixelAt(ColumnOf(5.5f), row), kYellow);
    EXPECT_EQ(PlotPS.PixelAt(ColumnOf(6), row), kBlack);
    EXPECT_EQ(SodiumChannel().comb.Vertices()[0].x, SodiumChannel().X + 30);
    EXPECT_EQ(PotassiumChannel().comb.Vertices()[0].x, PotassiumChannel().X + 18);
    // Without the animation the channels stay where they are.
    current.m = 1;
    DrawRunBatch(10, 12, current, false);
    EXPECT_EQ(SodiumChannel().comb.Vertices()[0].x, SodiumChannel().X + 30);
}

// A long run drawn as it runs (its time unit differs from the one the layout
// before it was made for) and by a repaint: the action potential after a step
// at 10000 of 20000 ms peaks under the step's marker, halfway along the axis.
TEST_F(TracesTest, ALongRunsSpikeStandsUnderItsStepMarkerWhileItRunsAndAfterARepaint) {
    struct Drawing : BatchDrawingObserver {
        explicit Drawing(PlotWindow& plot) : BatchDrawingObserver(plot.ClientWidth()), plot(plot) {}
        void DrawBatch(TraceAccess& traces, int lastDrawn, int newest, const SampleRecord& current,
                       bool portAnimation) override {
            plot.DrawRunBatch(traces, lastDrawn, newest, current, portAnimation);
        }
        PlotWindow& plot;
    };
    {
        auto step = sim.step.Lock();
        step->Parameters.maxTime = 20000;
        step->Parameters.considerMultitask = false;
        step->Stimuli = step->Stimuli.WithVoltageSteps({{10000, -15}});
    }
    FreshFrame();
    ASSERT_EQ(sim.traces.Read()->timeShift, 0);  // the layout's unit, before the run

    // Column of the topmost yellow pixel under the legend: the V trace's peak.
    auto peakColumn = [this] {
        for (int y = 330; y >= 0; --y)
            for (int x = kOriginX + 1; x < 400; ++x)
                if (PlotPS.PixelAt(x, y) == kYellow) return x;
        return -1;
    };
    const int marker = kOriginX + static_cast<int>(Round(10000 * Geometry().timeScale));
    Drawing observer(plot);
    sim.Run(observer);
    ASSERT_NE(sim.traces.Read()->timeShift, 0);
    EXPECT_NEAR(peakColumn(), marker, 1) << "while running";

    FreshFrame();
    RedrawPlot();
    EXPECT_NEAR(peakColumn(), marker, 1) << "after a repaint";
}

}  // namespace
}  // namespace hh::display::test
