// Save Figure for print and slides: text and lines grow with the size chosen,
// on black or on white; 400 × 380 on black is the window's picture.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "shell/shell.hpp"

namespace hh::testing {
namespace {

using FigurePrintTest = ShellTest;

struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;  // rows from the top
    std::uint32_t at(int x, int row) const { return pixels[std::size_t(row) * std::size_t(w) + std::size_t(x)]; }
};

void WriteTextFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

Picture Saved(const fs::path& file, int width, int height, bool white = false) {
    Picture p;
    std::string error;
    EXPECT_TRUE(shell::SaveFigure(shell::Program(), file.string(), width, height, error, white)) << error;
    EXPECT_TRUE(platform::LoadPngPixels(file.string(), p.w, p.h, p.pixels)) << file;
    return p;
}

// The strip at the bottom (the rows whose right end has the strip's colour)
// and the rows of its text (those holding a blue pixel).
void StripRows(const Picture& p, int& stripRows, int& textRows) {
    const std::uint32_t ground = p.at(p.w - 1, p.h - 1), blue = platform::ColourRgb(platform::CLR_BLUE);
    stripRows = textRows = 0;
    for (int row = p.h - 1; row >= 0 && p.at(p.w - 1, row) == ground; --row) {
        ++stripRows;
        for (int x = 0; x < p.w; ++x)
            if (p.at(x, row) == blue) {
                ++textRows;
                break;
            }
    }
}

// The width of the time axis' vertical line: the longest run of `colour` along
// the row in the middle of the plot, left of the traces.
int AxisWidth(const Picture& p, std::uint32_t colour) {
    int longest = 0, run = 0;
    const int row = p.h / 2;
    for (int x = 0; x < p.w / 3; ++x) {
        run = p.at(x, row) == colour ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

double Contrast(std::uint32_t a, std::uint32_t b) {
    const auto lum = [](std::uint32_t rgb) {
        const auto c = [](std::uint32_t v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * c(rgb >> 16 & 0xFF) + 0.7152 * c(rgb >> 8 & 0xFF) + 0.0722 * c(rgb & 0xFF);
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(FigurePrintTest, TextAndLinesGrowWithTheSizeAndTheDefaultIsTheWindowsPicture) {
    Launch();
    Step()->Parameters.initialVoltage = -15;
    Command(resources::kStart);
    ASSERT_TRUE(WaitFor(RunOver));

    // 400 × 380 on black: the pixels of the window's own figure (as the report draws it).
    const Picture small = Saved(dir_ / "small.png", 400, 380);
    {
        std::string png, error;
        ASSERT_TRUE(shell::FigurePng(Sim(), Plot(), 400, 380, (dir_ / "x").string(), png, error)) << error;
        WriteTextFile(dir_ / "window.png", png);
        Picture window;
        ASSERT_TRUE(platform::LoadPngPixels((dir_ / "window.png").string(), window.w, window.h, window.pixels));
        EXPECT_TRUE(window.pixels == small.pixels);
    }

    const Picture big = Saved(dir_ / "big.png", 1600, 1200);
    ASSERT_EQ(big.w, 1600);
    ASSERT_EQ(big.h, 1200);
    int smallStrip = 0, smallText = 0, bigStrip = 0, bigText = 0;
    StripRows(small, smallStrip, smallText);
    StripRows(big, bigStrip, bigText);
    ASSERT_GT(smallText, 4);
    EXPECT_GE(bigText, 2.5 * smallText) << smallText << " rows of text at 400 x 380, " << bigText << " at 1600 x 1200";
    EXPECT_GE(bigStrip, 2.5 * smallStrip);
    const std::uint32_t white = 0xFFFFFF;
    const int smallAxis = AxisWidth(small, white), bigAxis = AxisWidth(big, white);
    EXPECT_GE(smallAxis, 1);
    EXPECT_GE(bigAxis, 3 * smallAxis) << smallAxis << " / " << bigAxis;

    // On white: the ground is white, the axes black, every colour 4.5:1 or more on white.
    const Picture paper = Saved(dir_ / "paper.png", 1600, 1200, true);
    ASSERT_EQ(paper.w, 1600);
    EXPECT_EQ(paper.at(paper.w / 2, 2), white);
    EXPECT_EQ(AxisWidth(paper, 0x000000), bigAxis);
    int coloured = 0;
    for (std::uint32_t p : paper.pixels) {
        if (p == white || p == 0x000000) continue;
        ++coloured;
        // The strip keeps its own ground.
        if (p == big.at(big.w - 1, big.h - 1)) continue;
        ASSERT_GE(Contrast(p, white), 4.5) << std::hex << p;
    }
    EXPECT_GT(coloured, 1000);
}

// Black and white swap; every colour of the program's table ends dark enough for paper.
TEST(PaperColour, EveryColourStandsOutOnWhite) {
    EXPECT_EQ(shell::PaperColour(0x000000), 0xFFFFFFu);
    EXPECT_EQ(shell::PaperColour(0xFFFFFF), 0x000000u);
    for (int c : {platform::CLR_BLUE, platform::CLR_RED, platform::CLR_PINK, platform::CLR_GREEN, platform::CLR_CYAN,
                  platform::CLR_YELLOW, platform::CLR_DARKGRAY, platform::CLR_ORANGE, platform::CLR_SKYBLUE,
                  platform::CLR_BLUISHGREEN, platform::CLR_SOFTYELLOW, platform::CLR_DEEPBLUE, platform::CLR_VERMILION,
                  platform::CLR_REDDISHPURPLE}) {
        const std::uint32_t rgb = platform::ColourRgb(c);
        EXPECT_GE(Contrast(shell::PaperColour(rgb), 0xFFFFFF), 4.5) << c;
    }
    EXPECT_EQ(shell::FigureScale(400, 380), 1);
    EXPECT_EQ(shell::FigureScale(1600, 1200), 3);
    EXPECT_EQ(shell::FigureScale(100, 100), 1);
}

}  // namespace
}  // namespace hh::testing
