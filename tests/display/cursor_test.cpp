// The cursor readout: the column table, its bounds, and the press / drag / release rules.
#include "display_fixture.hpp"
#include <array>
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

class CursorTest : public WindowedTest {
protected:
    // Samples every 0.5 ms from 0.5 ms to `until`, V rising so that each reads differently.
    void StoreRunUntil(float until) {
        std::vector<SampleRecord> run;
        for (int i = 1; 0.5f * i <= until; ++i) run.push_back(Sample(0.5f * i, -1.0f * i, 0.3f, 0.05f, 0.6f, 0.4f, 0.1f, 0));
        StoreRun(run);
    }
    // The sample a column shows: the first whose rounded column is at or right of it, else record 0.
    int Expected(int column) const {
        const auto Traces = sim.traces.Read();
        for (int i = 1; i <= Traces->sampleCount; ++i)
            if (Round(static_cast<long double>(Traces->samples[i].t) * plot.Drawing(Traces).Geometry.timeScale) >= column) return i;
        return 0;
    }
    int LineColumns() const { return Count(kGreen, 0, 300, PlotPS.Width(), 301); }
    bool LineAt(int column) const { return PlotPS.PixelAt(kOriginX + column, 300) == kGreen; }
    std::string ShownAfterPosts() {
        platform::Application::ProcessEvents();
        return plot.StripText();
    }
};

TEST_F(CursorTest, ColumnTableHoldsTheFirstSampleAtOrRightOfEachColumn) {
    struct Case {
        int width;
        float until;
    };
    // 400 wide: all samples inside the table; 4000 wide: 391 px/ms puts the
    // last samples beyond column 3000; an aborted run leaves the right part empty.
    for (const Case c : {Case{400, 10}, Case{4000, 10}, Case{400, 4}}) {
        SCOPED_TRACE(c.width);
        Resize(c.width, 380);
        StoreRunUntil(c.until);
        LayoutPlot();
        BuildColumnTable();
        for (int column = 0; column < kColumnCount; ++column)
            ASSERT_EQ(plot.ColumnToSample()[column], Expected(column)) << column;
    }
}

TEST_F(CursorTest, ColumnsBeyondTheTableOrTheRunShowTheStartUpState) {
    struct Case {
        int width;
        float until;
        int column;
    };
    for (const Case c : {Case{4000, 10, 3500}, Case{4000, 10, 3001}, Case{400, 4, 200}}) {
        SCOPED_TRACE(c.column);
        Resize(c.width, 380);
        StoreRunUntil(c.until);
        RedrawPlot();
        plot.TrackMouse(platform::WM_BUTTON1DOWN, 10);
        plot.TrackMouse(platform::WM_MOUSEMOVE, 20);
        ASSERT_EQ(ShownAfterPosts(), SampleText(StoredSample(Expected(20))));
        ASSERT_TRUE(plot.IsInPlot(c.column));
        plot.TrackMouse(platform::WM_MOUSEMOVE, c.column);
        EXPECT_EQ(ShownAfterPosts(), SampleText(StoredSample(0)));
        EXPECT_TRUE(LineAt(c.column));
        plot.TrackMouse(platform::WM_BUTTON1UP, c.column);
        plot.HideCursorLine();
    }
}

TEST_F(CursorTest, PressDrawsALineOnlyInsideThePlot) {
    StoreRunUntil(10);
    RedrawPlot();
    struct Case {
        int column;
        bool drawn;
    };
    // The plot's columns are 1 .. plot.ClientWidth() - 91.
    for (const Case c : {Case{-5, false}, Case{0, false}, Case{1, true}, Case{309, true}, Case{310, false}}) {
        SCOPED_TRACE(c.column);
        plot.HideCursorLine();
        Drawing()->PlotPS.SetSize(400, 380);
        RedrawPlot();
        plot.TrackMouse(platform::WM_BUTTON1DOWN, c.column);
        EXPECT_EQ(plot.CursorShown(), c.drawn);
        EXPECT_EQ(LineColumns(), c.drawn ? 1 : 0);
        EXPECT_TRUE(plot.Dragging());
        plot.TrackMouse(platform::WM_BUTTON1UP, c.column);
        EXPECT_FALSE(plot.Dragging());
    }
}

TEST_F(CursorTest, LineFollowsOnlyADragWithTheButtonDown) {
    StoreRunUntil(10);
    RedrawPlot();
    const std::string shown = ShownAfterPosts();
    plot.TrackMouse(platform::WM_BUTTON1DOWN, 50);
    EXPECT_EQ(ShownAfterPosts(), shown);  // the press itself shows nothing new
    plot.TrackMouse(platform::WM_MOUSEMOVE, 100);
    plot.TrackMouse(platform::WM_BUTTON1UP, 100);
    plot.TrackMouse(platform::WM_MOUSEMOVE, 150);  // no button: the line stays at the release
    EXPECT_TRUE(LineAt(100));
    EXPECT_EQ(LineColumns(), 1);
    EXPECT_EQ(ShownAfterPosts(), SampleText(StoredSample(Expected(100))));

    plot.TrackMouse(platform::WM_BUTTON1DOWN, 200);  // a press while a line is shown moves nothing
    EXPECT_TRUE(LineAt(100));
    plot.TrackMouse(platform::WM_MOUSEMOVE, 210);
    EXPECT_TRUE(LineAt(210));
    EXPECT_EQ(LineColumns(), 1);
    EXPECT_EQ(plot.CursorX(), 210);
}

TEST_F(CursorTest, NothingMovesWhileACalculationExists) {
    StoreRunUntil(10);
    RedrawPlot();
    const auto before = PlotPS.Snapshot();
    const std::string shown = plot.StripText();
    ASSERT_TRUE(sim.Arm());  // active, as running or paused
    plot.TrackMouse(platform::WM_BUTTON1DOWN, 100);
    plot.TrackMouse(platform::WM_MOUSEMOVE, 120);
    plot.MoveCursor(130);
    EXPECT_TRUE(plot.Dragging());
    EXPECT_FALSE(plot.CursorShown());
    EXPECT_EQ(PlotPS.Snapshot(), before);
    EXPECT_EQ(ShownAfterPosts(), shown);
}

TEST_F(CursorTest, ChannelsShowTheSampleUnderTheCursor) {
    sim.step.Lock()->Parameters.portAnimation = true;
    std::vector<SampleRecord> run;
    for (int i = 1; i <= 20; ++i) run.push_back(Sample(0.5f * i, 0, 0.05f * i, 0.05f * i, 1 - 0.05f * i, 0, 0, 0));
    StoreRun(run);
    RedrawPlot();
    plot.TrackMouse(platform::WM_BUTTON1DOWN, 40);
    plot.TrackMouse(platform::WM_MOUSEMOVE, 155);  // 5 ms: sample 10
    const SampleRecord s = StoredSample(Expected(155));
    EXPECT_DOUBLE_EQ(SodiumChannel().fraction, s.m);
    EXPECT_DOUBLE_EQ(SodiumChannel().barAngle, s.h * 90.0);
    EXPECT_DOUBLE_EQ(PotassiumChannel().fraction, s.n);
    EXPECT_EQ(SodiumChannel().comb.Vertices()[0].x, SodiumChannel().X + Round(s.m * 60.0));
}

}  // namespace
}  // namespace hh::display::test
