// The channel animation: comb outlines, one-pixel slides, the inactivation bar.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "display_fixture.hpp"
#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"

namespace hh::display::test {
namespace {

// The channels stand where the 400 × 380 layout puts them.
constexpr int kSodiumX = 100, kPotassiumX = 260, kChannelY = -150;

class ChannelsTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        const auto traces = sim.traces.Lock();
        plot.SetAnimationSurface(traces, &plot.Surface(traces));
        plot.SetPlotOrigin(traces, kOriginX, kOriginY);
    }
    // The comb of a channel at the layout's geometry, its left end at x0.
    static GateComb Comb(GateComb::Variant v, double x0, double W) {
        const double gap = v == GateComb::ThreeTooth ? -4.5 : -3;
        GateComb c;
        c.SetGeometry(v, x0, kChannelY - 9, -3, gap, W, W / 5, v == GateComb::ThreeTooth ? platform::CLR_PINK
                                                                                          : platform::CLR_BLUE);
        c.BuildVertices();
        return c;
    }
    std::uint32_t At(double plotX, double plotY) const {
        return PlotPS.PixelAt(kOriginX + static_cast<int>(plotX), kOriginY + static_cast<int>(plotY));
    }
};

TEST_F(ChannelsTest, CombOutlinesKeepTheirVertexOrder) {
    struct Case {
        GateComb::Variant variant;
        double W;
        int count, right, spineLeft, bottom;
    };
    // Sodium: 60 + 12 = 72 long, teeth down to Y - 27; potassium: 18 + 3.6
    // rounded on its own to 22, teeth down to Y - 30.
    const Case cases[] = {
        {GateComb::ThreeTooth, 60, 13, 72, 60, kChannelY - 27},
        {GateComb::FourTooth, 18, 17, 22, 18, kChannelY - 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const GateComb comb = Comb(c.variant, kSodiumX, c.W);
        const Point* v = comb.Vertices();
        ASSERT_EQ(comb.VertexCount(), c.count);
        EXPECT_EQ(v[0].x, kSodiumX);
        EXPECT_EQ(v[0].y, kChannelY - 9);
        EXPECT_EQ(v[c.count - 1].x, v[0].x);
        EXPECT_EQ(v[c.count - 1].y, v[0].y);
        // Vertices 2 and 3 (1-based): the spine's right side, over the full height.
        EXPECT_EQ(v[1].x, kSodiumX + c.right);
        EXPECT_EQ(v[2].x, kSodiumX + c.right);
        EXPECT_EQ(v[2].y, c.bottom);
        // Vertices 2j and 2j + 1: left-facing edges, alternately a tooth's
        // free end and the spine's left side along a gap.
        for (int j = 2; j <= c.count / 2; ++j) {
            const Point a = v[2 * j - 1], b = v[2 * j];
            EXPECT_EQ(a.x, b.x) << j;
            EXPECT_EQ(a.x, kSodiumX + (j % 2 == 0 ? 0 : c.spineLeft)) << j;
        }
    }
}

TEST_F(ChannelsTest, SlidingLeavesExactlyAFreshlyFilledComb) {
    struct Case {
        GateComb::Variant variant;
        double W;
        double from, to;  // gate values
    };
    const Case cases[] = {
        {GateComb::ThreeTooth, 60, 0, 1},     {GateComb::ThreeTooth, 60, 1, 0},
        {GateComb::ThreeTooth, 60, 0.3, 0.7}, {GateComb::ThreeTooth, 60, 0.5, 0.45},
        {GateComb::FourTooth, 18, 0, 1},      {GateComb::FourTooth, 18, 0.9, 0.1},
        {GateComb::FourTooth, 18, 0.2, -0.5}, {GateComb::FourTooth, 0, 0.2, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << ": " << c.from << " -> " << c.to);
        const double X = kSodiumX;
        Drawing()->PlotPS.SetSize(400, 380);
        GateComb slid = Comb(c.variant, X, c.W);
        slid.Fill();
        slid.SlideTo(X + c.from * c.W);
        slid.SlideTo(X + c.to * c.W);
        const auto afterSlide = PlotPS.Snapshot();

        Drawing()->PlotPS.SetSize(400, 380);
        GateComb fresh = Comb(c.variant, static_cast<double>(Round(X + c.to * c.W)), c.W);
        fresh.Fill();
        EXPECT_EQ(afterSlide, PlotPS.Snapshot());
        EXPECT_EQ(slid.Vertices()[0].x, fresh.Vertices()[0].x);
    }
}

TEST_F(ChannelsTest, SodiumCombSlidesOutOfThePoreWithM) {
    struct Case {
        double m;
        int offset;
    };
    for (const Case c : {Case{0, 0}, Case{0.5, 30}, Case{1, 60}}) {
        SCOPED_TRACE(c.m);
        Drawing()->PlotPS.SetSize(400, 380);
        Drawing()->SodiumChannel.Init(kSodiumX, kChannelY, 24, 60, 30, c.m, 1, platform::CLR_PINK, platform::CLR_WHITE);
        EXPECT_EQ(SodiumChannel().comb.Vertices()[0].x, kSodiumX + c.offset);
        // The top tooth's row: pink from the comb's free end on, not left of it.
        const int row = kChannelY - 10;
        EXPECT_EQ(At(kSodiumX + c.offset, row), kPink);
        EXPECT_EQ(At(kSodiumX + c.offset + 71, row), kPink);
        EXPECT_EQ(At(kSodiumX + c.offset + 72, row), kPink);  // the spine's right side
        EXPECT_NE(At(kSodiumX + c.offset - 1, row), kPink);
        EXPECT_NE(At(kSodiumX + c.offset + 73, row), kPink);
    }
}

TEST_F(ChannelsTest, BarSwingsWithH) {
    struct Case {
        double h;
        int farX, farY;  // the bar's far corner on its long side, from the hinge
    };
    for (const Case c : {Case{0, 60, 0}, Case{0.5, 42, 42}, Case{1, 0, 60}}) {
        SCOPED_TRACE(c.h);
        Drawing()->PlotPS.SetSize(400, 380);
        DrawGateBar(&Drawing()->PlotPS, platform::CLR_WHITE, c.h * 90, -3, 60, kChannelY, kSodiumX);
        EXPECT_EQ(At(kSodiumX, kChannelY), kWhite);
        EXPECT_EQ(At(kSodiumX + c.farX, kChannelY + c.farY), kWhite);
        // Nothing of the bar lies above its far corner's row.
        EXPECT_EQ(Count(kWhite, 0, kOriginY + kChannelY + c.farY + 1, 400, 380), 0);
    }
    // Lying across the pore it covers the pore's top 3 pixels, from (X, Y - 3) to (X + W, Y).
    Drawing()->PlotPS.SetSize(400, 380);
    DrawGateBar(&Drawing()->PlotPS, platform::CLR_WHITE, 0, -3, 60, kChannelY, kSodiumX);
    EXPECT_EQ(Count(kWhite, 0, 0, 400, 380), 61 * 4);
    EXPECT_EQ(Count(kWhite, kOriginX + kSodiumX, kOriginY + kChannelY - 3, kOriginX + kSodiumX + 61,
                    kOriginY + kChannelY + 1),
              61 * 4);
}

TEST_F(ChannelsTest, UpdateWithUnchangedValuesChangesNoPixel) {
    Drawing()->SodiumChannel.Init(kSodiumX, kChannelY, 24, 60, 30, 0.3, 0.6, platform::CLR_PINK, platform::CLR_WHITE);
    Drawing()->PotassiumChannel.Init(kPotassiumX, kChannelY, 24, 18, 30, 0.4, platform::CLR_BLUE);
    const auto before = PlotPS.Snapshot();
    Drawing()->SodiumChannel.Update(0.3, 0.6);
    Drawing()->PotassiumChannel.Update(0.4);
    EXPECT_EQ(PlotPS.Snapshot(), before);
}

TEST_F(ChannelsTest, UpdateMovesTheBarAndLeavesNoRemnant) {
    Drawing()->SodiumChannel.Init(kSodiumX, kChannelY, 24, 60, 30, 0, 0, platform::CLR_PINK, platform::CLR_WHITE);
    Drawing()->SodiumChannel.Update(0, 1);
    // The bar stands upright on the hinge: 3 pixels wide, W high, above the membrane.
    EXPECT_EQ(At(kSodiumX + 1, kChannelY + 60), kWhite);
    EXPECT_EQ(At(kSodiumX + 30, kChannelY - 2), kBlack);  // where it lay across the pore
    EXPECT_EQ(Count(kWhite, kOriginX + kSodiumX + 4, kOriginY + kChannelY - 3, 400, 380), 0);
}

TEST_F(ChannelsTest, NothingIsDrawnWithoutASurface) {
    plot.SetAnimationSurface(sim.traces.Lock(), nullptr);
    Drawing()->SodiumChannel.Init(kSodiumX, kChannelY, 24, 60, 30, 0.5, 0.5, platform::CLR_PINK, platform::CLR_WHITE);
    Drawing()->PotassiumChannel.Init(kPotassiumX, kChannelY, 24, 18, 30, 0.5, platform::CLR_BLUE);
    Drawing()->SodiumChannel.Update(1, 0);
    EXPECT_EQ(Count(kBlack, 0, 0, 400, 380), 400 * 380);
    EXPECT_EQ(SodiumChannel().comb.Vertices()[0].x, kSodiumX + 60);  // the state still follows
}

}  // namespace
}  // namespace hh::display::test
