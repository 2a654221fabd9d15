// What the plot shows of a run: hidden traces, the Ii trace's scale, the
// accessible palette with its line styles, the Traces dialog, and the
// standard view drawing the picture it has always drawn.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ios>
#include <memory>
#include <string>
#include <vector>

#include "display_fixture.hpp"
#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"

namespace hh::display::test {
namespace {

class TraceViewTest : public DisplayTest {
protected:
    // Flat traces from 0.5 to 8 ms, each at its own height: V +60 units, gK
    // 20, gNa 40, Ii 10 (50 µA/cm² at 0.2), n -20, m -50, h -80.
    static std::vector<SampleRecord> FlatRun(float Ii = 50) {
        std::vector<SampleRecord> run;
        for (int i = 1; i <= 16; ++i) run.push_back(Sample(0.5f * i, -60, 0.2f, 0.5f, 0.8f, 20, 40, Ii));
        return run;
    }
    int ColumnOf(float t) const { return kOriginX + Scaled(Round(512.0L * t), Geometry().timeFactor); }
    // The row of a stored point of trace t under the factor its group draws with.
    int RowOf(Trace t, std::int32_t stored) const {
        const PlotGeometry g = Geometry();
        const std::int32_t f = t == TraceV                       ? g.voltageFactor
                               : t == TraceGK || t == TraceGNa ? g.conductanceFactor
                               : t == TraceIi                   ? g.currentFactor
                                                                : g.gateFactor;
        return kOriginY + Scaled(stored, f);
    }
    static std::int32_t StoredY(const SampleRecord& r, Trace t) {
        switch (t) {
            case TraceV: return r.yV;
            case TraceN: return r.yN;
            case TraceM: return r.yM;
            case TraceH: return r.yH;
            case TraceGK: return r.yGK;
            case TraceGNa: return r.yGNa;
            case TraceIi: return r.yIi;
        }
        return 0;
    }
    // The whole plot as the repaint draws it with this view.
    std::vector<std::uint32_t> Repaint(const TraceView& view) {
        plot.SetView(view);
        Drawing()->PlotPS.FillRect(0, 0, plot.ClientWidth(), plot.ClientHeight(), platform::CLR_BLACK);
        RedrawPlot();
        return PlotPS.Snapshot();
    }
    int CountAll(std::uint32_t rgb) const { return Count(rgb, 0, 0, plot.ClientWidth(), plot.ClientHeight()); }
    // The client x where the legend's name of trace t starts.
    int LegendX(Trace t) const {
        int x = plot.ClientWidth() - 190 + PlotPS.TextWidth("Traces:");
        for (const LegendEntry& e : kLegend) {
            if (e.trace == t) break;
            x += PlotPS.TextWidth(e.text);
        }
        return x;
    }
    static std::uint32_t Rgb(Palette p, Trace t) { return platform::ColourRgb(StyleOf(p, t).colour); }
};

std::string NameOf(Trace t) {
    for (const LegendEntry& e : kLegend)
        if (e.trace == t) return e.text;
    return "?";
}

const Trace kAllTraces[] = {TraceV, TraceGK, TraceGNa, TraceIi, TraceN, TraceM, TraceH};

TEST_F(TraceViewTest, HiddenTracesLeaveNoPixelOfTheirColourAndGreyTheirName) {
    const auto run = FlatRun();
    for (Palette palette : {Palette::Standard, Palette::Accessible})
        for (Trace hidden : kAllTraces) {
            SCOPED_TRACE(std::string(palette == Palette::Standard ? "standard" : "accessible") + ", hidden " +
                         NameOf(hidden));
            TraceView view;
            view.palette = palette;
            view.shown[hidden] = false;
            const std::uint32_t colour = Rgb(palette, hidden);
            StoreRun({});
            Repaint(view);
            const int inFrame = CountAll(colour);
            EXPECT_GT(Count(0x808080, LegendX(hidden), 350, LegendX(hidden) + 30, 380), 0) << "grey name";

            StoreRun(run);
            Repaint(view);
            EXPECT_EQ(CountAll(colour), inFrame) << "the hidden trace drew";
            for (Trace t : kAllTraces) {
                if (t == hidden || Rgb(palette, t) == colour) continue;
                const int row = RowOf(t, StoredY(run[0], t));
                EXPECT_GT(Count(Rgb(palette, t), 0, row, plot.ClientWidth(), row + 1), 0) << NameOf(t) << " missing";
            }
            // A running calculation's batch leaves it out as well.
            Drawing()->PlotPS.FillRect(0, 0, plot.ClientWidth(), plot.ClientHeight(), platform::CLR_BLACK);
            LayoutPlot();
            DrawRunBatch(0, 15, run.back(), false);
            EXPECT_EQ(CountAll(colour), inFrame) << "the batch drew it";
        }
    // With every trace shown no name is grey.
    Repaint(TraceView{});
    EXPECT_EQ(CountAll(0x808080), 0);
}

// 400 µA/cm² stands at 80, 20 or 8 units; any scale but the stored one is
// written under the name Ii, in its colour, and nothing else of the frame moves.
TEST_F(TraceViewTest, CurrentScaleSetsTheHeightOfIiAndStandsUnderItsName) {
    StoreRun({});
    const auto standardFrame = Repaint(TraceView{});
    struct Case {
        CurrentScale scale;
        double units;
        const char* text;
    } cases[] = {
        {CurrentScale::Fifth, 80, nullptr},
        {CurrentScale::Twentieth, 20, "\u00D70.05"},
        {CurrentScale::Fiftieth, 8, "\u00D70.02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CurrentScaleText(c.scale));
        TraceView view;
        view.currentScale = c.scale;

        StoreRun({});
        const auto frame = Repaint(view);
        int changed = 0, outside = 0;
        const int x0 = LegendX(TraceIi), baseline = 360 - plot.StripHeight();
        const int x1 = c.text ? x0 + PlotPS.TextWidth(c.text) : x0;
        for (int y = 0; y < 380; ++y)
            for (int x = 0; x < 400; ++x) {
                const std::size_t i = static_cast<std::size_t>(379 - y) * 400 + static_cast<std::size_t>(x);
                if (frame[i] == standardFrame[i]) continue;
                ++changed;
                const bool inText = x >= x0 && x < x1 && y >= baseline - plot.StripHeight() / 2 && y < baseline + plot.StripHeight();
                if (!inText || PlotPS.PixelAt(x, y) != kCyan) ++outside;
            }
        EXPECT_EQ(outside, 0);
        if (c.text) EXPECT_GT(changed, 0);
        else EXPECT_EQ(changed, 0);

        StoreRun(FlatRun(400));
        Repaint(view);
        const int row = kOriginY + static_cast<int>(Round(c.units * Geometry().valueScale));
        const int first = ColumnOf(0.5f), last = ColumnOf(8);
        EXPECT_EQ(Count(kCyan, first, row, last + 1, row + 1), last - first + 1);
        // The store keeps 0.2·Ii whatever the view.
        EXPECT_EQ(sim.traces.Read()->tracePoints[TraceIi][0].y, Round(512 * 0.2L * 400));
    }
}

// A real clamp run at 140 mV of depolarisation: Ii reaches beyond 5000
// µA/cm²; at 0.02 every point of it lies on the plot, at 0.2 many do not.
TEST_F(TraceViewTest, ClampCurrentOf5000StaysOnThePlotAtTheSmallestScale) {
    {
        auto s = sim.step.Lock();
        s->Stimuli = s->Stimuli.WithClampIntervals({StimulusPulse{1, 9, -140}});
    }
    RunObserver none;
    sim.Run(none);
    const TraceStore store = *sim.traces.Read();
    float largest = 0;
    for (int i = 1; i <= store.sampleCount; ++i)
        largest = std::max(largest, std::fabs(store.samples[static_cast<std::size_t>(i)].Ii));
    ASSERT_GT(largest, 5000);

    for (CurrentScale scale : {CurrentScale::Fiftieth, CurrentScale::Fifth}) {
        SCOPED_TRACE(CurrentScaleText(scale));
        TraceView view;
        view.currentScale = scale;
        Repaint(view);
        int off = 0, drawn = 0;
        for (int i = 0; i < store.sampleCount; ++i) {
            const PlotPoint p = store.tracePoints[TraceIi][static_cast<std::size_t>(i)];
            const int x = kOriginX + Scaled(p.x, Geometry().timeFactor), y = RowOf(TraceIi, p.y);
            if (y < kBottomMargin || y >= plot.ClientHeight()) ++off;
            // V, drawn last, may cover it.
            else if (PlotPS.PixelAt(x, y) == kCyan || PlotPS.PixelAt(x, y) == kYellow) ++drawn;
        }
        if (scale == CurrentScale::Fiftieth) {
            EXPECT_EQ(off, 0);
            EXPECT_EQ(drawn, store.sampleCount);
            EXPECT_EQ(Count(kCyan, 0, 0, 400, kBottomMargin), 0);
        } else {
            EXPECT_GT(off, store.sampleCount / 2);
        }
    }
}

// The accessible palette: every trace in its colour, n, m and h in their
// patterns along x, the legend's names and the channels' gates in the same colours.
TEST_F(TraceViewTest, AccessiblePaletteDrawsItsColoursAndLineStyles) {
    const auto run = FlatRun();
    StoreRun(run);
    TraceView view;
    view.palette = Palette::Accessible;
    Repaint(view);
    struct Case {
        Trace trace;
        std::uint32_t rgb;
        const char* pattern;
    } cases[] = {
        {TraceV, 0xF0E442, "1"},        {TraceGK, 0x009E73, "1"},
        {TraceGNa, 0xD55E00, "1"},      {TraceIi, 0x56B4E9, "1"},
        {TraceN, 0x0072B2, "111111110000"}, {TraceM, 0xCC79A7, "11000"},
        {TraceH, 0xE69F00, "1111111100011000"},
    };
    const int first = ColumnOf(0.5f), last = ColumnOf(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(NameOf(c.trace));
        EXPECT_EQ(Rgb(Palette::Accessible, c.trace), c.rgb);
        const int row = RowOf(c.trace, StoredY(run[0], c.trace));
        const std::string pattern = c.pattern;
        int wrong = 0;
        for (int x = first; x <= last; ++x)
            wrong += (PlotPS.PixelAt(x, row) == c.rgb) != (pattern[static_cast<std::size_t>(x) % pattern.size()] == '1');
        EXPECT_EQ(wrong, 0);
        const int x0 = LegendX(c.trace);
        EXPECT_GT(Count(c.rgb, x0, 355, x0 + PlotPS.TextWidth("gNa"), 380), 0) << "legend";
    }
    // None of the standard colours is left in traces, legend or gates.
    sim.step.Lock()->Parameters.portAnimation = true;
    Repaint(view);
    // (The channels' walls stay yellow.)
    for (std::uint32_t standard : {kGreen, kRed, kCyan, kBlue, kPink}) EXPECT_EQ(CountAll(standard), 0) << std::hex << standard;
    const int sodiumX = kOriginX + static_cast<int>(SodiumChannel().X), potassiumX = kOriginX + static_cast<int>(PotassiumChannel().X);
    EXPECT_GT(Count(0xCC79A7, sodiumX - 5, 0, potassiumX - 5, 120), 0) << "m gate";
    EXPECT_GT(Count(0xE69F00, sodiumX - 5, 0, potassiumX - 5, 120), 0) << "h gate";
    EXPECT_GT(Count(0x0072B2, potassiumX - 5, 0, 400, 120), 0) << "n gate";
    // Solid again for what is drawn after the traces, even when the last
    // trace drawn had a pattern.
    view.shown[TraceV] = view.shown[TraceIi] = false;
    Repaint(view);
    ToggleCursorLine(100);
    int line = 0;
    for (int y = kOriginY - 10; y < kOriginY + 10; ++y) line += PlotPS.PixelAt(kOriginX + 100, y) != 0;
    EXPECT_EQ(line, 20);
}

// WCAG relative luminance of an sRGB colour, and its contrast with black.
double Luminance(std::uint32_t rgb) {
    auto channel = [](std::uint32_t c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16 & 0xFF) + 0.7152 * channel(rgb >> 8 & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}
double ContrastWithBlack(std::uint32_t rgb) { return (Luminance(rgb) + 0.05) / 0.05; }

// Every trace of the accessible palette stands out from the black plot by at
// least 3:1; of the standard colours only n's pure blue (2.4:1) does not.
TEST(TracePalettes, ContrastWithTheBlackPlotIsAtLeastThreeToOne) {
    for (Palette p : {Palette::Standard, Palette::Accessible})
        for (Trace t : kAllTraces) {
            const double ratio = ContrastWithBlack(platform::ColourRgb(StyleOf(p, t).colour));
            SCOPED_TRACE(std::to_string(static_cast<int>(p)) + " trace " + std::to_string(t) + ": " +
                         std::to_string(ratio));
            if (p == Palette::Standard && t == TraceN) EXPECT_LT(ratio, 3);
            else EXPECT_GE(ratio, 3);
        }
    EXPECT_NEAR(ContrastWithBlack(0x0000FF), 2.44, 0.01);
    EXPECT_NEAR(ContrastWithBlack(0xFFFFFF), 21, 1e-9);
}

// The accessible colours differ from each other and from the frame's white.
TEST(TracePalettes, AccessibleColoursAreSevenDistinctOnes) {
    std::vector<std::uint32_t> seen{0xFFFFFF, 0x000000};
    for (Trace t : kAllTraces) {
        const std::uint32_t rgb = platform::ColourRgb(StyleOf(Palette::Accessible, t).colour);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), rgb), 0) << std::hex << rgb;
        seen.push_back(rgb);
    }
}

// The standard view draws exactly the picture the plot has always drawn: a
// hash of its pixels outside the texts (which depend on the font) against
// the hash of the same region that the drawing code gave before views existed.
TEST_F(TraceViewTest, StandardViewDrawsThePictureAsBefore) {
    struct Case {
        const char* name;
        int width, height;
        long double initialVoltage;
        StimulusPulse clamp;
        std::uint64_t hash;
    } cases[] = {
        {"action potential", 400, 380, -20, {0, 0, 0}, 0xde78eace8f55ff0bULL},
        {"clamp", 300, 250, 0, {1, 9, -130}, 0x1162b8682d27ad7fULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.Reset();
        {
            auto s = sim.step.Lock();
            s->Parameters.initialVoltage = c.initialVoltage;
            s->Stimuli = s->Stimuli.WithClampIntervals(c.clamp.to > 0 ? std::vector<StimulusPulse>{c.clamp} : std::vector<StimulusPulse>{});
        }
        RunObserver none;
        sim.Run(none);
        Resize(c.width, c.height);
        plot.Initialise();
        plot.QueryCharMetrics();
        Drawing()->PlotPS.FillRect(0, 0, c.width, c.height, platform::CLR_BLACK);
        RedrawPlot();
        std::uint64_t h = 1469598103934665603ULL;
        for (int y = kBottomMargin; y < c.height - 40; ++y)
            for (int x = kLeftMargin + 1; x < c.width - 50; ++x) h = (h ^ PlotPS.PixelAt(x, y)) * 1099511628211ULL;
        EXPECT_EQ(h, c.hash) << std::hex << h;
    }
}

// The dialog shows the view it is given, hands back what was chosen on OK
// and nothing on Cancel.
TEST_F(TraceViewTest, DialogShowsTheViewAndHandsBackTheChoicesOnlyOnOk) {
    using namespace resources;
    const platform::DialogTemplate& t = DialogTemplateById(kTracesDialog);
    TraceView view;
    view.shown[TraceGNa] = false;
    view.currentScale = CurrentScale::Twentieth;

    std::vector<std::string> texts;
    std::vector<bool> checks;
    platform::PushDialogScript([&](platform::DialogTester& d) {
        for (int i = 0; i < kTraceCount; ++i) {
            texts.push_back(d.Text(kTraceFirstCheck + i));
            checks.push_back(d.Checked(kTraceFirstCheck + i));
        }
        for (int i = 0; i < kCurrentScaleCount; ++i) {
            texts.push_back(d.Text(kCurrentScaleFirstRadio + i));
            checks.push_back(d.Checked(kCurrentScaleFirstRadio + i));
        }
        checks.push_back(d.Checked(kAccessiblePaletteCheck));
        d.Click(kTraceFirstCheck);          // V off
        d.Click(kTraceFirstCheck + 2);      // gNa on
        d.Click(kTraceFirstCheck + 6);      // h off
        d.Click(kCurrentScaleFirstRadio + 2);
        d.Click(kAccessiblePaletteCheck);
        d.Click(DID_OK);
    });
    EXPECT_EQ(RunTracesDialog(nullptr, t, view), 1);
    EXPECT_EQ(texts, (std::vector<std::string>{"V", "gK", "gNa", "Ii", "n", "m", "h", "0.2", "0.05", "0.02"}));
    EXPECT_EQ(checks, (std::vector<bool>{true, true, false, true, true, true, true, false, true, false, false}));
    TraceView expected;
    expected.shown[TraceV] = false;
    expected.shown[TraceH] = false;
    expected.currentScale = CurrentScale::Fiftieth;
    expected.palette = Palette::Accessible;
    EXPECT_EQ(view, expected);

    for (int button : {DID_CANCEL, DID_HELP}) {
        SCOPED_TRACE(button);
        bool stayedOpen = false;
        platform::PushDialogScript([&](platform::DialogTester& d) {
            d.Click(kTraceFirstCheck + 3);
            d.Click(kCurrentScaleFirstRadio);
            d.Click(button);
            stayedOpen = d.IsOpen();
        });
        EXPECT_EQ(RunTracesDialog(nullptr, t, view), 0);  // Help leaves it open, then the script cancels
        EXPECT_EQ(stayedOpen, button == DID_HELP);
        EXPECT_EQ(view, expected);
    }
}

// The view belongs to the window's drawing state: the start state shows
// the standard one, and a new scale reaches a running calculation's next
// batch before any repaint.
TEST_F(TraceViewTest, NewScaleReachesTheNextBatchAndStartUpForgetsTheView) {
    const auto run = FlatRun(400);
    StoreRun(run);
    LayoutPlot();
    TraceView view;
    view.currentScale = CurrentScale::Fiftieth;
    plot.SetView(view);
    Drawing()->PlotPS.FillRect(0, 0, 400, 380, platform::CLR_BLACK);
    DrawRunBatch(0, 15, run.back(), false);
    const int row = kOriginY + static_cast<int>(Round(8 * Geometry().valueScale));
    EXPECT_EQ(Count(kCyan, ColumnOf(0.5f), row, ColumnOf(8) + 1, row + 1), ColumnOf(8) - ColumnOf(0.5f) + 1);
    plot.Initialise();
    EXPECT_EQ(plot.View(), TraceView{});
}

}  // namespace
}  // namespace hh::display::test
