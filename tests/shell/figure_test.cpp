// The batch figure against the window: the PNG written by
// `hhcalc --batch ... --png` must hold the same pixels as the window's own
// back buffer after the same run at the same client size.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"

namespace hh::testing {
namespace {

class FigureTest : public ShellTest {};

constexpr int kWidth = 400, kHeight = 380;

TEST_F(FigureTest, BatchPngMatchesTheWindowAndShowsTheActionPotentialPeak) {
    Launch();  // client 400 × 380
    Step()->Parameters.initialVoltage = -15;
    Command(resources::kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    ASSERT_EQ(StoredSamples(), 800);
    Plot().ClientWindow()->Invalidate();
    Settle(200);

    // Where the window draws the peak: the column of the most negative V.
    int peakColumn = 0;
    {
        auto traces = Sim().traces.Read();
        const TraceStore& Traces = *traces;
        int peak = 1;
        for (int i = 2; i <= Traces.sampleCount; ++i)
            if (Traces.samples[std::size_t(i)].V < Traces.samples[std::size_t(peak)].V) peak = i;
        peakColumn = 80 + static_cast<int>(Traces.samples[std::size_t(peak)].t * Plot().Drawing(traces).Geometry.timeScale + 0.5L);
    }
    const int strip = Plot().StripHeight();
    ASSERT_GT(strip, 0);

    std::vector<std::uint32_t> window;
    {
        auto traces = Sim().traces.Lock();
        const platform::PresentationSpace& PlotPS = Plot().Surface();
        ASSERT_EQ(PlotPS.Width(), kWidth);
        ASSERT_EQ(PlotPS.Height(), kHeight);
        for (int y = kHeight - 1; y >= 0; --y)
            for (int x = 0; x < kWidth; ++x) window.push_back(PlotPS.PixelAt(x, y));
    }

    const std::string png = (dir_ / "ap.png").string();
    const std::string command = std::string("'") + HH_BINARY_DIR + "/hhcalc' --batch --initial-voltage -15 --png '" +
                                png + "' --size 400x380 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    int w = 0, h = 0;
    std::vector<std::uint32_t> picture;
    ASSERT_TRUE(platform::LoadPngPixels(png, w, h, picture));
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);

    // Every pixel above the strip is the window's.
    int differing = 0, firstX = -1, firstY = -1;
    for (int row = 0; row < kHeight - strip; ++row)
        for (int x = 0; x < kWidth; ++x)
            if (picture[std::size_t(row * kWidth + x)] != window[std::size_t(row * kWidth + x)]) {
                if (differing++ == 0) firstX = x, firstY = row;
            }
    EXPECT_EQ(differing, 0) << "first difference at column " << firstX << ", row " << firstY << " from the top";

    // The topmost yellow pixel of the V trace is at the peak's column (the
    // legend's yellow "V" stands in the top two text lines, above the trace).
    const std::uint32_t yellow = platform::ColourRgb(platform::CLR_YELLOW);
    int topRow = -1, topX = -1, yellowCount = 0;
    for (int row = 2 * strip; row < kHeight - strip; ++row)
        for (int x = 80; x < kWidth; ++x)
            if (picture[std::size_t(row * kWidth + x)] == yellow) {
                ++yellowCount;
                if (topRow < 0) topRow = row, topX = x;
            }
    EXPECT_GT(yellowCount, 300);
    EXPECT_NEAR(topX, peakColumn, 3);
    // The peak (about -100 mV) stands well above the zero line, in the upper quarter.
    EXPECT_LT(topRow, kHeight / 4);

    // The strip line is drawn in the bottom rows on the strip's background.
    int blue = 0;
    const std::uint32_t stripBlue = platform::ColourRgb(platform::CLR_BLUE);
    for (int row = kHeight - strip; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) blue += picture[std::size_t(row * kWidth + x)] == stripBlue;
    EXPECT_GT(blue, 50);
}

}  // namespace
}  // namespace hh::testing
