// The modern sign convention on the plot: the potential axis' labels, the
// strip's V and the stimulus texts; nothing else of the picture changes.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "display_fixture.hpp"
#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "tests/common/sample_record.hpp"

namespace hh::display::test {
namespace {

const Convention kModern{SignConvention::Modern, -65};

class ConventionLayoutTest : public DisplayTest {
protected:
    // The client pixels that PutLabel's text at (x, height) can cover.
    bool InLabel(int px, int py, int x, int height, const std::string& text) const {
        const int bx = kOriginX + x;
        const int by = kOriginY + static_cast<int>(Round(height * (180.0L / 140))) - plot.StripHeight() / 2;
        return px >= bx - 1 && px < bx + PlotPS.TextWidth(text) + 1 && py >= by - plot.StripHeight() / 2 &&
               py < by + plot.StripHeight();
    }
    std::vector<std::uint32_t> Drawn(const Convention& c) {
        plot.SetConvention(c);
        Drawing()->PlotPS.FillRect(0, 0, 400, 380, platform::CLR_BLACK);
        LayoutPlot();
        return PlotPS.Snapshot();
    }
};

// The labels of the heights V = -100 and V = 0 read E = Er - V; every pixel
// outside the two labels' places is as the 1952 plot has it.
TEST_F(ConventionLayoutTest, PotentialLabelsShowTheMembranePotential) {
    const std::vector<std::uint32_t> old = Drawn(Convention{});
    const std::vector<std::uint32_t> modern = Drawn(kModern);
    ASSERT_EQ(old.size(), modern.size());
    int changed = 0, stray = 0;
    for (int y = 0; y < 380; ++y)
        for (int x = 0; x < 400; ++x) {
            const std::size_t i = static_cast<std::size_t>((379 - y) * 400 + x);
            if (old[i] == modern[i]) continue;
            ++changed;
            const bool label = InLabel(x, y, -40, 100, "-100") || InLabel(x, y, -40, 0, " -65") ||
                               InLabel(x, y, -20, 0, "0");
            if (!label) ++stray;
        }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(stray, 0);

    // The modern labels are those texts: drawn again by hand over black, the
    // label places match.
    Drawing()->PlotPS.FillRect(0, 0, 400, 380, platform::CLR_BLACK);
    LayoutPlot();
    const std::vector<std::uint32_t> before = PlotPS.Snapshot();
    Drawing()->PlotPS.FillRect(0, 0, 80, 380, platform::CLR_BLACK);
    {
        const auto traces = sim.traces.Lock();
        plot.SetPlotOrigin(traces, kOriginX, kOriginY);
        plot.Surface(traces).SetColor(platform::CLR_WHITE);
        for (const auto& [height, text] :
             {std::pair{120, "mV"}, {100, "  35"}, {0, " -65"}, {-120, "nmh"}, {-100, "  1"}})
            plot.PutLabel(traces, height == 120 || height == -120 || height == -100 ? -20 : -40,
                          static_cast<std::int16_t>(height), text);
        plot.PutLabel(traces, -60, 120, "mmho");
        plot.PutLabel(traces, -60, 100, "50");
    }
    const std::vector<std::uint32_t> byHand = PlotPS.Snapshot();
    int differ = 0;
    for (int y = 0; y < 380; ++y)
        for (int x = 0; x < 80; ++x) {
            const std::size_t i = static_cast<std::size_t>((379 - y) * 400 + x);
            if (before[i] != byHand[i]) ++differ;
        }
    EXPECT_EQ(differ, 0);
}

TEST_F(ConventionLayoutTest, AnotherRestingPotentialMovesTheLabels) {
    const std::vector<std::uint32_t> at65 = Drawn(kModern);
    const std::vector<std::uint32_t> at70 = Drawn(Convention{SignConvention::Modern, -70});
    EXPECT_NE(at65, at70);
}

// The plot shows -Ii: a flat inward current of 50 lies as far below the
// time axis as the 1952 plot draws it above.
TEST_F(ConventionLayoutTest, TheIonicCurrentIsDrawnAsMinusIi) {
    std::vector<SampleRecord> run;
    for (int i = 1; i <= 16; ++i) run.push_back(Sample(0.5f * i, -60, 0.2f, 0.5f, 0.8f, 20, 40, 50));
    StoreRun(run);
    auto cyanRows = [this](const Convention& c) {
        plot.SetConvention(c);
        Drawing()->PlotPS.FillRect(0, 0, 400, 380, platform::CLR_BLACK);
        RedrawPlot();
        std::vector<int> rows;
        const int column = kOriginX + static_cast<int>(Round(4 * Geometry().timeScale));
        for (int y = 0; y < 380; ++y)
            if (PlotPS.PixelAt(column, y) == kCyan) rows.push_back(y);
        return rows;
    };
    const std::vector<int> old = cyanRows(Convention{}), modern = cyanRows(kModern);
    ASSERT_EQ(old.size(), 1u);
    ASSERT_EQ(modern.size(), 1u);
    EXPECT_GT(old[0], kOriginY);
    EXPECT_EQ(modern[0] - kOriginY, kOriginY - old[0]);
}

TEST(ConventionSampleText, VIsTheMembranePotential) {
    const SampleRecord r = SampleOf(1.5f, -100, 0.4f, 0, 0.32f, 0.05f, 0.6f);
    EXPECT_EQ(SampleText(r, kModern), "t: 1.5 V: 35.0 gK: 0.4 gNa: 0.0 n:0.32 m:0.05 h:0.60");
    EXPECT_EQ(SampleText(r, Convention{}), SampleText(r));
}

class ConventionStripTest : public WindowedTest {};

TEST_F(ConventionStripTest, TheStripShowsSamplesAndStimulusTextsInTheConvention) {
    plot.SetConvention(kModern);
    plot.ShowTextInStrip("Valtage-15.00 mV");
    EXPECT_EQ(plot.StripText(), "Valtage-50.00 mV");
    plot.ShowTextInStrip("Current-30.00 microA  0.00 -3.40 mV");
    EXPECT_EQ(plot.StripText(), "Current 30.00 microA-65.00-61.60 mV");
    plot.ShowSampleInStrip(SampleOf(2, 0, 1, 2, 0.3f, 0.1f, 0.5f));
    EXPECT_EQ(plot.StripText().substr(0, 14), "t: 2.0 V:-65.0");
    plot.SetConvention(Convention{});
    plot.ShowTextInStrip("Valtage-15.00 mV");
    EXPECT_EQ(plot.StripText(), "Valtage-15.00 mV");
}

// A run's events are worded by the strip when it shows them, in the
// convention in force then (a run posts them from its own thread).
TEST_F(ConventionStripTest, TheStripWordsARunsEventsInTheConventionInForceWhenShown) {
    plot.ShowEventInStrip(VoltageStepEvent{-15});
    EXPECT_EQ(plot.StripText(), "Valtage-15.00 mV");
    plot.ShowEventInStrip(CorrectorErrorEvent{ModelVariable::H});
    EXPECT_EQ(plot.StripText(), "Error in calculation of h.");
    plot.PostEventToStrip(plot.StripWindow(), CurrentPulseEvent{-30, 0, -3.4L});
    plot.SetConvention(kModern);  // before the posted event arrives
    EXPECT_TRUE(platform::Application::ProcessUntil(
        [this] { return plot.StripText() == "Current 30.00 microA-65.00-61.60 mV"; }, 2000))
        << plot.StripText();
}

}  // namespace
}  // namespace hh::display::test
