// Plot geometry, axes, labels, legend and stimulus markers on the back buffer.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ios>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "display_fixture.hpp"
#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "tests/common/sample_record.hpp"

namespace hh::display::test {
namespace {

struct Box {
    int x0, y0, x1, y1;
    bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

class LayoutTest : public DisplayTest {
protected:
    // Where PutLabel puts a text: baseline at plot (x, Round(height × ValueScale) - plot.StripHeight() div 2).
    Box LabelBox(int x, int height, const std::string& text) const {
        const int bx = kOriginX + x;
        const int by = kOriginY + static_cast<int>(Round(height * (180.0L / 140))) - plot.StripHeight() / 2;
        return {bx - 1, by - plot.StripHeight() / 2, bx + PlotPS.TextWidth(text) + 1, by + plot.StripHeight()};
    }
    // Number of client pixels of a colour that lie in none of the boxes.
    int CountOutside(std::uint32_t rgb, const std::vector<Box>& boxes) const {
        int stray = 0;
        for (int y = 0; y < 380; ++y)
            for (int x = 0; x < 400; ++x)
                if (PlotPS.PixelAt(x, y) == rgb) {
                    bool inside = false;
                    for (const Box& b : boxes) inside = inside || b.Contains(x, y);
                    if (!inside) ++stray;
                }
        return stray;
    }
};

TEST_F(LayoutTest, GeometryFollowsClientSizeAndMaxTime) {
    struct Case {
        int width, height;
        long double maxTime;
        int plotWidth, halfHeight;
        double timeScale;
    };
    const Case cases[] = {
        {400, 380, 10, 310, 180, 31},
        {400, 381, 10, 310, 180, 31},  // the odd half pixel is lost
        {400, 380, 20, 310, 180, 15.5},
        {600, 500, 5, 510, 240, 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << static_cast<double>(c.maxTime));
        Resize(c.width, c.height);
        sim.step.Lock()->Parameters.maxTime = c.maxTime;
        LayoutPlot();
        EXPECT_EQ(Geometry().plotWidth, c.plotWidth);
        EXPECT_EQ(Geometry().halfHeight, c.halfHeight);
        EXPECT_DOUBLE_EQ(Geometry().timeScale, c.timeScale);
        EXPECT_DOUBLE_EQ(Geometry().valueScale, c.halfHeight / 140.0);
        // 16.16 factors, truncated by the stored units' multipliers.
        EXPECT_EQ(Geometry().timeFactor, Round(c.timeScale * 65536.0L) / 512);
        EXPECT_EQ(Geometry().voltageFactor, Round(c.halfHeight / 140.0L * 65536) / 512);
        EXPECT_EQ(Geometry().conductanceFactor, Geometry().voltageFactor);
        EXPECT_EQ(Geometry().currentFactor, Geometry().voltageFactor);
        EXPECT_EQ(Geometry().gateFactor, Round(-100 * (c.halfHeight / 140.0L) * 65536) / 1024);
        const auto m = PlotPS.DefaultViewMatrix();
        EXPECT_EQ(m.m31, 80);
        EXPECT_EQ(m.m32, c.halfHeight + 20);
    }
    Resize(400, 380);
    sim.step.Lock()->Parameters.maxTime = 10;
    LayoutPlot();
    EXPECT_EQ(Geometry().timeFactor, 3968);
    EXPECT_EQ(Geometry().voltageFactor, 164);
}

TEST_F(LayoutTest, AxesSpanTheirRanges) {
    LayoutPlot();
    // Vertical axis at client x 80 from y 71 to 329.
    EXPECT_EQ(Count(kWhite, 80, 71, 81, 330), 329 - 71 + 1);
    EXPECT_EQ(PlotPS.PixelAt(80, 70), kBlack);
    EXPECT_EQ(PlotPS.PixelAt(80, 330), kBlack);
    // Time axis at client y 200 from x 80 to 390.
    EXPECT_EQ(Count(kWhite, 80, 200, 391, 201), 390 - 80 + 1);
    EXPECT_EQ(PlotPS.PixelAt(79, 200), kBlack);
    EXPECT_EQ(PlotPS.PixelAt(391, 200), kBlack);
}

TEST_F(LayoutTest, MaxTimeWithoutValidScaleFallsBackToTenMs) {
    const long double bad[] = {0, -5, std::numeric_limits<long double>::quiet_NaN(),
                               std::numeric_limits<long double>::infinity()};
    for (long double t : bad) {
        SCOPED_TRACE(static_cast<double>(t));
        Drawing()->PlotPS.SetSize(400, 380);
        sim.step.Lock()->Parameters.maxTime = t;
        LayoutPlot();
        EXPECT_DOUBLE_EQ(Geometry().timeScale, 31);
        EXPECT_EQ(Geometry().timeFactor, 3968);
        EXPECT_EQ(Count(kWhite, 80, 200, 391, 201), 311);
        EXPECT_EQ(PlotPS.PixelAt(391, 200), kBlack);
    }
}

TEST_F(LayoutTest, EveryWhitePixelBelongsToALabelAnAxisOrTheLegend) {
    LayoutPlot();
    struct Label {
        int x, height;
        std::string text;
    };
    const Label labels[] = {
        {-20, 120, "mV"},  {-40, 100, "-100"}, {-20, 0, "0"},     {-60, 120, "mmho"},
        {-60, 100, "50"},  {-20, -120, "nmh"}, {-20, -100, "  1"}, {400 - 120, -10, "10.0"},
    };
    std::vector<Box> boxes;
    for (const Label& l : labels) {
        const Box b = LabelBox(l.x, l.height, l.text);
        SCOPED_TRACE(l.text);
        EXPECT_GT(Count(kWhite, b.x0, b.y0, b.x1, b.y1), 0);
        boxes.push_back(b);
    }
    boxes.push_back({80, 71, 81, 330});    // vertical axis
    boxes.push_back({80, 200, 391, 201});  // time axis
    // The white legend texts: "Traces:" at client (210, 360) and the closing "h".
    const int legendX = 80 + 400 - 270, legendY = 200 + 380 / 2 - 30;
    boxes.push_back({legendX - 1, legendY - plot.StripHeight() / 2, legendX + PlotPS.TextWidth("Traces:V gK gNa Ii n m h") + 1,
                     legendY + plot.StripHeight()});
    EXPECT_EQ(CountOutside(kWhite, boxes), 0);
}

TEST_F(LayoutTest, LegendNamesEachTraceInItsColourInOrder) {
    LayoutPlot();
    struct Piece {
        std::string text;
        std::uint32_t rgb;
    };
    const Piece pieces[] = {{"Traces:", kWhite}, {"V ", kYellow}, {"gK ", kGreen}, {"gNa ", kRed},
                            {"Ii ", kCyan},      {"n ", kBlue},   {"m ", kPink},   {"h", kWhite}};
    const std::uint32_t colours[] = {kWhite, kYellow, kGreen, kRed, kCyan, kBlue, kPink};
    // Baseline 20 pixels below the top edge, start 190 pixels left of the right edge.
    int x = 210;
    const int y0 = 360 - plot.StripHeight() / 2, y1 = 360 + plot.StripHeight();
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.text);
        const int x1 = x + PlotPS.TextWidth(p.text);
        EXPECT_GT(Count(p.rgb, x, y0, x1, y1), 0);
        for (std::uint32_t other : colours)
            if (other != p.rgb) {
                EXPECT_EQ(Count(other, x, y0, x1, y1), 0) << std::hex << other;
            }
        x = x1;
    }
}

TEST_F(LayoutTest, StimulusMarkersStandAtTheirTimes) {
    struct Case {
        std::vector<long double> steps, pulses;
    };
    const Case cases[] = {
        {{}, {}},
        {{1, 1, 5}, {2}},
        {{3}, {7, 9.5}},
        {{20}, {}},  // beyond the time axis: right of the client, nothing drawn inside it
    };
    for (const Case& c : cases) {
        Drawing()->PlotPS.SetSize(400, 380);
        {
            std::vector<VoltageStep> steps;
            std::vector<StimulusPulse> pulses;
            for (long double at : c.steps) steps.push_back({at, 0});
            for (long double from : c.pulses) pulses.push_back({from, 0, -30});
            sim.step.Lock()->Stimuli = Stimulation(steps, pulses, {});
        }
        LayoutPlot();

        // Each marker letter is centred on its time at the height of 100 units.
        auto expect = [&](const std::vector<long double>& times, const std::string& letter, std::uint32_t rgb) {
            std::vector<Box> boxes;
            for (long double t : times) {
                const int x = static_cast<int>(Round(t * 31)) - plot.CharWidth() / 2;
                boxes.push_back(LabelBox(x, 100, letter));
                const Box& b = boxes.back();
                if (b.x0 < 400) {
                    EXPECT_GT(Count(rgb, b.x0, b.y0, b.x1, b.y1), 0) << letter << " at " << double(t);
                }
            }
            EXPECT_EQ(CountOutside(rgb, boxes), 0) << letter;
        };
        // The legend has a red "gNa" and a pink "m": leave its line out.
        Drawing()->PlotPS.FillRect(200, 340, 400, 380, platform::CLR_BLACK);
        expect(c.steps, "v", kRed);
        expect(c.pulses, "i", kPink);
    }
}

TEST_F(LayoutTest, ChannelsStandNearTheLowerRightCorner) {
    sim.step.Lock()->Parameters.portAnimation = true;
    LayoutPlot();
    EXPECT_DOUBLE_EQ(SodiumChannel().X, 310 - 210);
    EXPECT_DOUBLE_EQ(SodiumChannel().Y, 30 - 180);
    EXPECT_DOUBLE_EQ(PotassiumChannel().X, 310 - 50);
    EXPECT_DOUBLE_EQ(PotassiumChannel().Y, 30 - 180);
    // Default conductances 120 and 36 give pores 60 and 18 pixels wide.
    EXPECT_DOUBLE_EQ(SodiumChannel().poreWidth, 60);
    EXPECT_DOUBLE_EQ(PotassiumChannel().poreWidth, 18);
    // Where no tooth lies the pore is open between the walls' inner lines:
    // below the sodium comb, and in a gap between the potassium comb's teeth.
    struct Open {
        const Channel* channel;
        int below;
    };
    const SodiumChannelType sodium = SodiumChannel();
    const PotassiumChannelType potassium = PotassiumChannel();
    for (const Open& o : {Open{&sodium, 28}, Open{&potassium, 26}}) {
        const int left = kOriginX + static_cast<int>(o.channel->X) - 1;
        const int right = left + static_cast<int>(o.channel->poreWidth);
        const int row = kOriginY + static_cast<int>(o.channel->Y) - o.below;
        EXPECT_EQ(PlotPS.PixelAt(left, row), kYellow);
        EXPECT_EQ(PlotPS.PixelAt(right, row), kYellow);
        EXPECT_EQ(Count(kBlack, left + 1, row, right, row + 1), right - left - 1);
    }
}

// Where the view matrix puts a stored coordinate, before the platform rounds
// it to a pixel: within half a pixel of where the axis puts its value, the
// pixel drawn is the one nearest that place or the one next to it.
long double Placed(std::int32_t stored, std::int32_t factor) { return static_cast<long double>(stored) * factor / 65536; }

TEST_F(LayoutTest, StoredPointsLandWithinHalfAPixelOfTheirTimeForEveryMaxTime) {
    // Plot widths up to 1984 pixels (client 2074), the widest for which the
    // 512-units-per-ms store of 4 ms runs still keeps the rule.
    const int widths[] = {400, 120, 1290, 2074};
    const long double maxTimes[] = {10, 1000, 20000, 100000, 4, 0.3L, 3.99L, 63.9L, 64, 777.7L, 12345.6L, 99999.9L};
    // Outside 4 to 64 ms the run's own unit keeps plots of up to 8192 pixels.
    const int wideWidths[] = {4106, 8282};
    auto widthsFor = [&](long double maxTime) {
        std::vector<int> all(std::begin(widths), std::end(widths));
        if (maxTime < 4 || maxTime >= 64) all.insert(all.end(), std::begin(wideWidths), std::end(wideWidths));
        return all;
    };
    for (long double maxTime : maxTimes)
        for (int width : widthsFor(maxTime)) {
            SCOPED_TRACE(testing::Message() << "maxTime " << static_cast<double>(maxTime) << ", width " << width);
            Resize(width, 380);
            sim.step.Lock()->Parameters.maxTime = maxTime;
            sim.traces.Lock()->timeShift = static_cast<std::int16_t>(TimeUnitShift(maxTime));
            LayoutPlot();
            const int storedShift = sim.traces.Read()->timeShift;
            SetTraceScale(Geometry().voltageFactor);
            const std::int32_t factor = PlotPS.DefaultViewMatrix().m11;
            EXPECT_EQ(factor, Geometry().timeFactor);
            long double worst = 0;
            for (int i = 0; i <= 800; ++i) {
                SampleRecord r = SampleOf(static_cast<float>(maxTime * i / 800), -10, 0, 0, 0, 0, 0);
                ToPlotCoordinates(r, storedShift);
                // The axis, the step and pulse markers and the cursor's column
                // table all put time t at t × TimeScale.
                const long double axis = static_cast<long double>(r.t) * Geometry().timeScale;
                worst = std::max(worst, std::fabs(Placed(r.x, factor) - axis));
            }
            EXPECT_LE(worst, 0.5L);
        }
}

TEST_F(LayoutTest, TheFirstRunsTimeUnitAndFactorsStayAsTheyWereWhereTheyWereRight) {
    // 512 stored units per ms from 4 ms to under 64 ms, as every run had before.
    for (long double maxTime : {4.0L, 10.0L, 20.0L, 40.0L, 63.9L}) EXPECT_EQ(TimeUnitShift(maxTime), 0);
    SampleRecord r = SampleOf(10, 0, 0, 0, 0, 0, 0);
    ToPlotCoordinates(r, TimeUnitShift(10));
    EXPECT_EQ(r.x, 5120);
    // Other maximum times: the whole run spans 2^14 to under 2^15 stored units.
    for (long double maxTime : {0.3L, 3.99L, 64.0L, 1000.0L, 20000.0L, 100000.0L}) {
        const long double span = std::ldexp(512 * maxTime, TimeUnitShift(maxTime));
        EXPECT_GE(span, 16384) << static_cast<double>(maxTime);
        EXPECT_LT(span, 32768) << static_cast<double>(maxTime);
    }
    // The 400 × 380 window at 10 ms keeps its factors.
    sim.step.Lock()->Parameters.maxTime = 10;
    LayoutPlot();
    EXPECT_EQ(Geometry().timeFactor, 3968);
    EXPECT_EQ(Geometry().voltageFactor, 164);
    EXPECT_EQ(Geometry().gateFactor, Round(-100 * (180 / 140.0L) * 65536) / 1024);
}

TEST_F(LayoutTest, VerticalFactorsKeepTheAxisRangeWithinHalfAPixelInSmallWindows) {
    // 22 to 60 pixels high: half heights of 1 to 20 pixels, where the
    // truncated factors lose up to all of their value.
    for (int height = 22; height <= 60; ++height) {
        SCOPED_TRACE(testing::Message() << "height " << height);
        Resize(400, height);
        LayoutPlot();
        const long double scale = Geometry().valueScale;
        long double worst = 0;
        // V, gK, gNa and 0.2·Ii over the axis' -100 to 100 units, in steps of 0.5 units.
        for (int k = -200; k <= 200; ++k) {
            const float units = 0.5f * static_cast<float>(k);
            SampleRecord r = SampleOf(1, -units, units, units, 0, 0, 0, 5 * units);
            ToPlotCoordinates(r);
            const long double want = static_cast<long double>(units) * scale;
            for (auto [stored, factor] : {std::pair{r.yV, Geometry().voltageFactor}, std::pair{r.yGK, Geometry().conductanceFactor},
                                          std::pair{r.yGNa, Geometry().conductanceFactor}, std::pair{r.yIi, Geometry().currentFactor}})
                worst = std::max(worst, std::fabs(Placed(stored, factor) - want));
        }
        // Gates from 0 to 1, at 0 to -100 units.
        for (int k = 0; k <= 1000; ++k) {
            const float gate = static_cast<float>(k) / 1000;
            SampleRecord r = SampleOf(1, 0, 0, 0, gate, gate, gate);
            ToPlotCoordinates(r);
            const long double want = -100.0L * gate * scale;
            for (std::int32_t stored : {r.yN, r.yM, r.yH}) worst = std::max(worst, std::fabs(Placed(stored, Geometry().gateFactor) - want));
        }
        EXPECT_LE(worst, 0.5L);
    }
}

}  // namespace
}  // namespace hh::display::test
