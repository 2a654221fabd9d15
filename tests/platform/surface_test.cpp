// The drawing surface: transform, lines, areas, XOR, text, y upwards.
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

using namespace hh::platform;

namespace {

class Surface : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        ps.SetSize(120, 90);
        ps.SetColor(CLR_WHITE);
    }
    std::set<std::pair<int, int>> PixelsOf(std::uint32_t rgb) const {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < ps.Height(); ++y)
            for (int x = 0; x < ps.Width(); ++x)
                if (ps.PixelAt(x, y) == rgb) s.insert({x, y});
        return s;
    }
    int CountColour(std::uint32_t rgb) const { return int(PixelsOf(rgb).size()); }
    PresentationSpace ps;
};

TEST_F(Surface, NewSizeIsBlackAndPointsOutsideReadZero) {
    EXPECT_EQ(ps.Width(), 120);
    EXPECT_EQ(ps.Height(), 90);
    EXPECT_EQ(CountColour(0x000000), 120 * 90);
    ps.FillRect(0, 0, 120, 90, CLR_RED);
    EXPECT_EQ(ps.PixelAt(-1, 0), 0u);
    EXPECT_EQ(ps.PixelAt(0, 90), 0u);
    EXPECT_EQ(ps.PixelAt(119, 89), 0xFF0000u);
}

// A client larger than a buffer can hold (a window sized from a damaged
// settings file) gets a buffer of the largest size allowed, which is drawn
// on like any other; sizes and ratios beyond all reason are held too.
TEST_F(Surface, SizesBeyondTheLimitsAreHeldToThem) {
    struct Case {
        int width, height;
        double ratio;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {2147483647, 420, 1.0, kMaxSurfaceSide, 420},
        {15833544, 420, 1.0, kMaxSurfaceSide, 420},
        {16384, 16384, 1.0, 16384, int(kMaxSurfacePixels / 16384)},
        {400, 2147483647, 2.0, 400, kMaxSurfaceSide / 2},
        {400, 300, 1e300, 256, int(kMaxSurfacePixels / (256 * 64 * 64))},
        {-5, 300, 1.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " + std::to_string(c.ratio));
        ps.SetSize(c.width, c.height, c.ratio);
        EXPECT_EQ(ps.Width(), c.expectedWidth);
        EXPECT_EQ(ps.Height(), c.expectedHeight);
        ps.FillRect(0, 0, c.width, c.height, CLR_RED);
        if (ps.Width() > 0 && ps.Height() > 0) {
            EXPECT_EQ(ps.PixelAt(ps.Width() - 1, ps.Height() - 1), 0xFF0000u);
        }
    }
}

// Client (0, 0) is the bottom-left pixel: the last row of the buffer.
TEST_F(Surface, YGoesUpwards) {
    ps.Move({3, 0});
    ps.Line({3, 0});
    const std::vector<std::uint32_t> snap = ps.Snapshot();
    ASSERT_EQ(snap.size(), 120u * 90u);
    EXPECT_EQ(snap[89 * 120 + 3] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(snap[0 * 120 + 3] & 0xFFFFFF, 0u);
    EXPECT_EQ(ps.PixelAt(3, 0), 0xFFFFFFu);

    ps.FillRect(10, 20, 13, 22, CLR_GREEN);  // x 10..12, y 20..21
    EXPECT_EQ(ps.PixelAt(10, 20), 0x00FF00u);
    EXPECT_EQ(ps.PixelAt(12, 21), 0x00FF00u);
    EXPECT_NE(ps.PixelAt(13, 21), 0x00FF00u);
    EXPECT_NE(ps.PixelAt(12, 22), 0x00FF00u);
    EXPECT_EQ(snap.size(), ps.Snapshot().size());
}

// A point lands at (Round(x·m11/65536) + m31, Round(y·m22/65536) + m32),
// halves away from zero.
TEST_F(Surface, ViewMatrixScalesRoundsAndTranslates) {
    struct Case {
        std::int32_t m11, m22, m31, m32;
        Point in;
        Point out;
    } cases[] = {
        {65536, 65536, 80, 20, {0, 0}, {80, 20}},
        {65536, 65536, 80, 20, {-5, 7}, {75, 27}},
        {32768, 32768, 50, 50, {1, -1}, {51, 49}},   // 0.5 -> 1, -0.5 -> -1
        {32768, 32768, 50, 50, {3, -3}, {52, 48}},   // 1.5 -> 2, -1.5 -> -2
        {21845, 21845, 50, 50, {1, -1}, {50, 50}},   // 0.33 -> 0
        {3968, 164, 10, -60, {512 * 2, 512 * 100}, {10 + 62, -60 + 128}},  // stored-trace factors
        {-65536, 131072, 60, 10, {4, 3}, {56, 16}},
    };
    for (const Case& c : cases) {
        ps.FillRect(0, 0, 120, 90, CLR_BLACK);
        ViewMatrix m;
        m.m11 = c.m11;
        m.m22 = c.m22;
        m.m31 = c.m31;
        m.m32 = c.m32;
        ps.SetDefaultViewMatrix(m);
        ps.Move(c.in);
        ps.Line(c.in);
        const auto white = PixelsOf(0xFFFFFF);
        ASSERT_EQ(white.size(), 1u) << "m11 " << c.m11 << " point " << c.in.x << "," << c.in.y;
        EXPECT_EQ(*white.begin(), std::make_pair(int(c.out.x), int(c.out.y)))
            << "m11 " << c.m11 << " m22 " << c.m22 << " point " << c.in.x << "," << c.in.y;
    }
    EXPECT_EQ(ps.DefaultViewMatrix().m11, -65536);
}

TEST_F(Surface, LinesIncludeBothEndPointsAndOnePixelPerStep) {
    struct Case {
        Point a, b;
    } cases[] = {{{10, 10}, {40, 22}}, {{40, 22}, {10, 10}}, {{5, 80}, {9, 3}}, {{60, 5}, {60, 5}}, {{0, 40}, {119, 40}}};
    for (const Case& c : cases) {
        ps.FillRect(0, 0, 120, 90, CLR_BLACK);
        ps.Move(c.a);
        ps.Line(c.b);
        EXPECT_EQ(ps.PixelAt(c.a.x, c.a.y), 0xFFFFFFu);
        EXPECT_EQ(ps.PixelAt(c.b.x, c.b.y), 0xFFFFFFu);
        const int steps = std::max(std::abs(c.b.x - c.a.x), std::abs(c.b.y - c.a.y));
        EXPECT_EQ(CountColour(0xFFFFFF), steps + 1);
    }
    // The current position moves to the end of the line: a second line goes on from there.
    ps.FillRect(0, 0, 120, 90, CLR_BLACK);
    ps.Move({0, 0});
    ps.Line({5, 0});
    ps.Line({5, 5});
    EXPECT_EQ(CountColour(0xFFFFFF), 11);
    EXPECT_EQ(ps.PixelAt(5, 5), 0xFFFFFFu);
}

TEST_F(Surface, LinesFarOutsideAreClippedNotLost) {
    ps.Move({-100000, 45});
    ps.Line({100000, 45});
    EXPECT_EQ(CountColour(0xFFFFFF), 120);
    ps.Move({-5, -5});
    ps.Line({-5, 5000});
    EXPECT_EQ(CountColour(0xFFFFFF), 120);
}

TEST_F(Surface, PolyLineStartsAtTheCurrentPositionAndUsesTheColour) {
    ps.SetColor(CLR_CYAN);
    ps.Move({10, 10});
    const Point pts[] = {{20, 10}, {20, 30}, {30, 30}};
    ps.PolyLine(pts, 3);
    EXPECT_EQ(CountColour(0x00FFFF), 11 + 20 + 10);
    EXPECT_EQ(ps.PixelAt(10, 10), 0x00FFFFu);
    EXPECT_EQ(ps.PixelAt(20, 20), 0x00FFFFu);
    EXPECT_EQ(ps.PixelAt(30, 30), 0x00FFFFu);
}

// The filled area holds every pixel its outline would draw, and nothing
// outside it.
TEST_F(Surface, FilledPolygonCoversItsOutline) {
    const std::vector<std::vector<Point>> shapes = {
        {{10, 10}, {30, 10}, {30, 25}, {10, 25}},  // rectangle
        {{5, 5}, {60, 20}, {25, 70}},              // triangle
        {{40, 40}, {70, 42}, {55, 55}, {72, 80}, {38, 66}},
    };
    for (const auto& shape : shapes) {
        PresentationSpace outline;
        outline.SetSize(120, 90);
        outline.SetColor(CLR_WHITE);
        outline.Move(shape.back());
        outline.PolyLine(shape.data(), shape.size());

        ps.FillRect(0, 0, 120, 90, CLR_BLACK);
        ps.FillPolygon(shape.data(), shape.size(), CLR_PINK);
        int outlinePixels = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x)
                if (outline.PixelAt(x, y) == 0xFFFFFF) {
                    ++outlinePixels;
                    EXPECT_EQ(ps.PixelAt(x, y), 0xFF00FFu) << "outline pixel " << x << "," << y << " not filled";
                }
        EXPECT_GT(outlinePixels, 0);
        EXPECT_GT(CountColour(0xFF00FF), outlinePixels);  // the interior too
    }
    // A rectangle from (10,10) to (30,25) is exactly its 21 x 16 pixels.
    ps.FillRect(0, 0, 120, 90, CLR_BLACK);
    ps.FillPolygon(shapes[0].data(), 4, CLR_PINK);
    EXPECT_EQ(CountColour(0xFF00FF), 21 * 16);
    EXPECT_EQ(ps.PixelAt(9, 10), 0u);
    EXPECT_EQ(ps.PixelAt(31, 25), 0u);
    EXPECT_EQ(ps.PixelAt(10, 26), 0u);
}

TEST_F(Surface, FilledPolygonFollowsTheViewMatrix) {
    ViewMatrix m;
    m.m31 = 50;
    m.m32 = 40;
    ps.SetDefaultViewMatrix(m);
    const Point square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    ps.FillPolygon(square, 4, CLR_BLUE);
    EXPECT_EQ(CountColour(0x0000FF), 25);
    EXPECT_EQ(ps.PixelAt(50, 40), 0x0000FFu);
    EXPECT_EQ(ps.PixelAt(54, 44), 0x0000FFu);
}

TEST_F(Surface, XorTwiceRestoresTheBufferBitForBit) {
    ps.FillRect(0, 0, 60, 90, CLR_RED);
    ps.FillRect(60, 0, 120, 45, CLR_YELLOW);
    ps.SetColor(CLR_BLUE);
    ps.Move({0, 0});
    ps.Line({119, 89});
    const std::vector<std::uint32_t> before = ps.Snapshot();

    ps.SetColor(CLR_GREEN);
    ps.SetMix(Mix::Xor);
    // A straight line and a polyline that crosses itself and doubles back.
    const Point crossing[] = {{100, 80}, {10, 80}, {60, 5}, {60, 85}};
    for (int pass = 0; pass < 2; ++pass) {
        ps.Move({30, 5});
        ps.Line({30, 85});
        ps.Move({10, 5});
        ps.PolyLine(crossing, 4);
        if (pass == 0) {
            EXPECT_NE(ps.Snapshot(), before);
            EXPECT_EQ(ps.PixelAt(30, 10), 0xFF0000u ^ 0x00FF00u);
            EXPECT_EQ(ps.PixelAt(60, 30), 0xFFFF00u ^ 0x00FF00u);
            EXPECT_EQ(ps.PixelAt(60, 80), 0x00FF00u) << "a pixel crossed twice is flipped once";
        }
    }
    EXPECT_EQ(ps.Snapshot(), before);
}

// A styled line sets the pixels its pattern names along its major axis,
// counted from client coordinate 0; a line drawn in stretches or in the XOR
// mix shows the same pattern, and filled polygons keep solid outlines.
TEST_F(Surface, LineStylesFollowTheirPatternAlongTheMajorAxis) {
    struct Case {
        LineStyle style;
        const char* pattern;
    } cases[] = {
        {LineStyle::Solid, "1"},
        {LineStyle::Dash, "111111110000"},
        {LineStyle::Dot, "11000"},
        {LineStyle::DashDot, "1111111100011000"},
    };
    ViewMatrix shifted;  // the pattern is fixed to client pixels, not to world units
    shifted.m31 = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const int period = int(std::string(c.pattern).size());
        auto sets = [&](int coordinate) { return c.pattern[coordinate % period] == '1'; };
        ps.SetLineStyle(c.style);
        ps.SetDefaultViewMatrix(shifted);

        // A flat polyline, each segment at least as wide as high: the
        // pattern runs along x; a steep line: along y.
        const Point flat[] = {{7, 11}, {36, 14}, {96, 20}};
        ps.FillRect(0, 0, 120, 90, CLR_BLACK);
        ps.Move({-3, 10});
        ps.PolyLine(flat, 3);
        ps.Move({97, 0});
        ps.Line({107, 89});
        int wrong = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x) {
                if (ps.PixelAt(x, y) == 0) continue;
                if (x < 100) wrong += !sets(x);
                else wrong += !sets(y);
            }
        EXPECT_EQ(wrong, 0);
        int shown = 0;
        for (int x = 0; x <= 99; ++x) shown += sets(x);
        for (int y = 0; y <= 89; ++y) shown += sets(y);
        EXPECT_EQ(CountColour(0xFFFFFF), shown);
        const std::vector<std::uint32_t> atOnce = ps.Snapshot();

        // The flat polyline in three stretches, as a run's drawing batches
        // join at their shared points: the same pixels.
        ps.FillRect(0, 0, 120, 90, CLR_BLACK);
        ps.Move({-3, 10});
        for (const Point& p : flat) {
            ps.PolyLine(&p, 1);
            ps.Move(p);
        }
        ps.Move({97, 0});
        ps.Line({107, 89});
        EXPECT_EQ(ps.Snapshot(), atOnce);

        // XOR flips exactly the pixels the style sets.
        ps.FillRect(0, 0, 120, 90, CLR_RED);
        ps.SetMix(Mix::Xor);
        ps.Move({-3, 10});
        ps.PolyLine(flat, 3);
        ps.Move({97, 0});
        ps.Line({107, 89});
        ps.SetMix(Mix::Overpaint);
        EXPECT_EQ(CountColour(0xFF0000 ^ 0xFFFFFF), shown);

        ps.FillRect(0, 0, 120, 90, CLR_BLACK);
        ps.SetDefaultViewMatrix(ViewMatrix{});
        const Point rectangle[] = {{10, 10}, {30, 10}, {30, 25}, {10, 25}};
        ps.FillPolygon(rectangle, 4, CLR_PINK);
        EXPECT_EQ(CountColour(0xFF00FF), 21 * 16);
    }
    ps.SetLineStyle(LineStyle::Solid);
}

TEST_F(Surface, TextUsesTheColourStandsOnTheBaselineAndAdvances) {
    ASSERT_GT(ps.AverageCharWidth(), 0);
    ASSERT_GT(ps.EmHeight(), 0);
    ps.SetColor(CLR_YELLOW);
    ps.CharStringAt({10, 40}, "TH");
    const auto yellow = PixelsOf(0xFFFF00);
    ASSERT_FALSE(yellow.empty());
    int low = 1000, high = -1, right = -1;
    for (const auto& [x, y] : yellow) {
        low = std::min(low, y);
        high = std::max(high, y);
        right = std::max(right, x);
    }
    EXPECT_EQ(low, 40) << "the letters stand on the baseline row";
    EXPECT_GT(high, 40 + ps.EmHeight() / 3);
    EXPECT_LT(right, 10 + ps.TextWidth("TH"));
    // Only the colour and the background: text is drawn without blending.
    EXPECT_EQ(CountColour(0xFFFF00) + CountColour(0x000000), 120 * 90);

    // CharString continues where the previous text ended.
    PresentationSpace a, b;
    for (PresentationSpace* p : {&a, &b}) {
        p->SetSize(120, 90);
        p->SetColor(CLR_WHITE);
    }
    a.CharStringAt({5, 20}, "Tr");
    a.SetColor(CLR_RED);
    a.CharString("V");
    b.CharStringAt({5, 20}, "Tr");
    b.SetColor(CLR_RED);
    b.CharStringAt({5 + b.TextWidth("Tr"), 20}, "V");
    EXPECT_EQ(a.Snapshot(), b.Snapshot());
    EXPECT_GT(b.TextWidth("Tr"), 0);
}

}  // namespace
