// The classroom display on the picture it draws, at one and two device
// pixels per pixel: ticks with values and units, labels that never overlap,
// a hue per compared run, colours that stand out on black, Ii kept on the
// plot; and the time span zoomed into, on either display, with the cursor's
// readout of every drawn run.
#include <cmath>
#include <set>

#include "display_fixture.hpp"
#include "engine/format.hpp"

namespace hh::display::test {
namespace {

// Hue in degrees (0 … 360) of an sRGB colour; -1 for a grey.
double Hue(std::uint32_t rgb) {
    const double r = (rgb >> 16 & 0xFF) / 255.0, g = (rgb >> 8 & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    if (d < 0.08) return -1;
    double h = mx == r ? std::fmod((g - b) / d, 6.0) : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
    h *= 60;
    return h < 0 ? h + 360 : h;
}
double HueDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 360 - d);
}

class ClassroomTest : public WindowedTest {
protected:
    // A flat run at potential V with a current Ii, samples every 0.5 ms up to 10 ms.
    static std::vector<SampleRecord> FlatRun(float V, float Ii = 30) {
        std::vector<SampleRecord> run;
        for (int i = 1; i <= 20; ++i) run.push_back(Sample(0.5f * i, V, 0.3f, 0.05f, 0.6f, 20, 10, Ii));
        return run;
    }
    void FinishRun(float V, float Ii = 30) {
        plot.NoteRunStarted(sim.step.With(ReadRunRecords));
        StoreRun(FlatRun(V, Ii));
        plot.KeepFinishedRun(*sim.traces.Read());
    }
    void Classroom(bool on, Palette p = Palette::Standard) {
        TraceView v = plot.View();
        v.classroom = on;
        v.palette = p;
        plot.SetView(v);
    }
    // The picture at this size and device scale, as a repaint draws it:
    // device pixels, top row first.
    struct Shot {
        int w = 0, h = 0, scale = 1;
        std::vector<std::uint32_t> px;
        std::uint32_t At(int x, int y) const {  // client pixel (y upwards), its lower-left device pixel
            const int row = (h - 1 - y) * scale + scale - 1;
            return px[std::size_t(row) * std::size_t(w * scale) + std::size_t(x * scale)] & 0xFFFFFF;
        }
        // Whether any device pixel of the client box is not black.
        bool Inked(const LabelBox& b) const {
            for (int y = std::max(0, b.y0); y < std::min(h, b.y1); ++y)
                for (int x = std::max(0, b.x0); x < std::min(w, b.x1); ++x)
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) {
                            const int row = (h - 1 - y) * scale + dy;
                            if ((px[std::size_t(row) * std::size_t(w * scale) + std::size_t(x * scale + dx)] & 0xFFFFFF) != 0)
                                return true;
                        }
            return false;
        }
    };
    Shot Repaint(int w, int h, int scale) {
        // A new size hides a shown cursor line; the same size keeps it, for the repaint to draw again.
        if (plot.ClientWidth() != w || plot.ClientHeight() != h) plot.SetClientSize(w, h);
        {
            const auto d = Drawing();
            d->PlotPS.SetSize(w, h, scale);
            d->PlotPS.FillRect(0, 0, w, h, platform::CLR_BLACK);
        }
        RedrawPlot();
        return Shot{w, h, PlotPS.DeviceScale(), PlotPS.Snapshot()};
    }
    // The client row of potential V on the plot's layout.
    int RowOf(float V) const {
        const auto stored = static_cast<long double>(Round(-512.0L * V));
        return plot.ClientHeight() - Geometry().halfHeight + static_cast<int>(Round(stored * Geometry().voltageFactor / 65536));
    }
    bool HasLabel(const std::string& text) const {
        for (const LabelBox& b : plot.Labels())
            if (b.text == text) return true;
        return false;
    }
};

// Three runs compared (two kept under the store's), at 400 × 380 and 800 ×
// 600, one and two device pixels per pixel, both palettes.
TEST_F(ClassroomTest, TicksUnitsNoOverlapAndAHuePerRunAtScaleOneAndTwo) {
    plot.SetKeepRuns(true);
    // Rows of their own: away from gK (20 units), gNa, Ii and the gates.
    FinishRun(-40);
    FinishRun(-65);
    FinishRun(-90);
    for (Palette palette : {Palette::Standard, Palette::Accessible}) {
        Classroom(true, palette);
        for (const auto& [w, h] : {std::pair{400, 380}, std::pair{800, 600}}) {
            for (int scale : {1, 2}) {
                SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " at scale " + std::to_string(scale) +
                             (palette == Palette::Accessible ? ", colour-blind palette" : ""));
                const Shot shot = Repaint(w, h, scale);
                ASSERT_EQ(shot.scale, scale);
                const auto& labels = plot.Labels();
                // The units of both axes, and numbers on each.
                for (const char* unit : {"mV", "t (ms)", "mS/cm\u00b2", "\u00b5A/cm\u00b2", "n, m, h"})
                    EXPECT_TRUE(HasLabel(unit)) << unit;
                for (const char* number : {"0", "-100", "-50", "0.5", "1", "100", "25", "500"})
                    EXPECT_TRUE(HasLabel(number)) << number;
                // At least three times under the time axis, 0 among them.
                int times = 0;
                const int timeRow = plot.ClientHeight() - Geometry().halfHeight - static_cast<int>(std::lround(104 * Geometry().valueScale));
                for (const LabelBox& b : labels)
                    if (b.y1 <= timeRow && b.x0 >= plot.OriginX() - 20 && b.text.find_first_not_of("0123456789.") == std::string::npos)
                        ++times;
                EXPECT_GE(times, 3);
                // No two labels overlap; each lies on the client and shows ink.
                for (std::size_t i = 0; i < labels.size(); ++i) {
                    const LabelBox& a = labels[i];
                    EXPECT_TRUE(a.x0 >= 0 && a.x1 <= w && a.y0 >= 0 && a.y1 <= h) << a.text;
                    EXPECT_TRUE(shot.Inked(a)) << a.text;
                    for (std::size_t j = i + 1; j < labels.size(); ++j)
                        EXPECT_FALSE(a.Intersects(labels[j])) << "\"" << a.text << "\" and \"" << labels[j].text << "\"";
                }
                // Each run's V, sampled on its row mid-way, in a hue of its own, 4.5:1 on black.
                std::vector<double> hues;
                for (float V : {-40.0f, -65.0f, -90.0f}) {
                    const int x = plot.OriginX() + Geometry().plotWidth / 2;
                    const std::uint32_t rgb = shot.At(x, RowOf(V));
                    EXPECT_GE(ContrastRatio(rgb, 0), 4.5) << std::hex << rgb;
                    hues.push_back(Hue(rgb));
                    EXPECT_GE(hues.back(), 0) << "V " << V << ": a grey " << std::hex << rgb;
                }
                for (std::size_t i = 0; i < hues.size(); ++i)
                    for (std::size_t j = i + 1; j < hues.size(); ++j)
                        EXPECT_GE(HueDistance(hues[i], hues[j]), 30) << hues[i] << " and " << hues[j];
                // The legend names every run in its hue.
                for (const char* run : {"Run 1", "Run 2", "Run 3"}) {
                    bool found = false;
                    for (const LabelBox& b : labels) found = found || b.text.rfind(run, 0) == 0;
                    EXPECT_TRUE(found) << run;
                }
            }
        }
    }
}

// Text grows with the window, lines too; the device scale doubles both again.
TEST_F(ClassroomTest, TextAndLinesFollowTheWindowAndTheScreensScale) {
    Classroom(true);
    StoreRun(FlatRun(-50));
    const auto labelHeight = [this] {
        for (const LabelBox& b : plot.Labels())
            if (b.text == "mV") return b.y1 - b.y0;
        return 0;
    };
    Repaint(400, 380, 1);
    const int small = labelHeight();
    Repaint(1600, 1200, 1);
    const int big = labelHeight();
    EXPECT_GE(big, 2 * small) << small << " / " << big;
    EXPECT_EQ(ClassroomLineWidth(ClassroomTextScale(400, 380)), 1);
    EXPECT_GE(ClassroomLineWidth(ClassroomTextScale(1600, 1200)), 2);
    // The V trace's thickness in device pixels, across its row.
    const auto thickness = [this](const Shot& s) {
        const std::uint32_t v = ClassroomTraceRgb(Palette::Standard, TraceV);
        const int x = (plot.OriginX() + Geometry().plotWidth / 2) * s.scale;
        int n = 0;
        for (int row = 0; row < s.h * s.scale; ++row)
            if ((s.px[std::size_t(row) * std::size_t(s.w * s.scale) + std::size_t(x)] & 0xFFFFFF) == v) ++n;
        return n;
    };
    const int one = thickness(Repaint(1600, 1200, 1)), two = thickness(Repaint(1600, 1200, 2));
    EXPECT_GE(one, 2);
    EXPECT_EQ(two, 2 * one);
}

// With the channel animation on, the channels (their walls, the combs' way
// and the sodium bar's sweep up to upright) keep clear of every label, the
// time axis' numbers among them, from the window's default size up.
TEST_F(ClassroomTest, TheChannelAnimationMeetsNoLabel) {
    sim.step.Lock()->Parameters.portAnimation = true;
    Classroom(true);
    StoreRun(FlatRun(-50));
    for (const auto& [w, h] : {std::pair{400, 374}, std::pair{400, 380}, std::pair{560, 420}, std::pair{1600, 1200}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        Repaint(w, h, 1);
        const int originY = plot.ClientHeight() - Geometry().halfHeight;
        const auto box = [&](const Channel& c, bool bar) {
            LabelBox b;
            b.x0 = plot.OriginX() + static_cast<int>(c.X) - c.stubLength;
            b.x1 = plot.OriginX() + static_cast<int>(c.X + c.poreWidth) + c.stubLength + 1;
            b.y0 = originY + static_cast<int>(c.Y + c.wallHeight) - 1;
            b.y1 = originY + static_cast<int>(c.Y + (bar ? c.poreWidth : 0)) + 2;
            return b;
        };
        const LabelBox channels[] = {box(SodiumChannel(), true), box(PotassiumChannel(), false)};
        for (const char* text : {"0", "t (ms)", "n, m, h"}) EXPECT_TRUE(HasLabel(text)) << text;
        for (const LabelBox& l : plot.Labels())
            for (const LabelBox& c : channels)
                EXPECT_FALSE(l.Intersects(c)) << "\"" << l.text << "\" at " << l.x0 << ".." << l.x1 << ", " << l.y0 << ".." << l.y1
                                              << " meets a channel at " << c.x0 << ".." << c.x1 << ", " << c.y0 << ".." << c.y1;
    }
}

TEST_F(ClassroomTest, SwitchedOffThePlotIsDrawnPixelForPixelAsWithoutIt) {
    plot.SetKeepRuns(true);
    FinishRun(-30);
    FinishRun(-60);
    const Shot before = Repaint(400, 380, 1);
    Classroom(true);
    const Shot on = Repaint(400, 380, 1);
    EXPECT_NE(on.px, before.px);
    Classroom(false);
    const Shot after = Repaint(400, 380, 1);
    EXPECT_EQ(after.px, before.px);
    EXPECT_TRUE(plot.Labels().empty());
}

TEST(ClassroomColours, EveryTraceAndRunStandsOutOnBlackAndHIsNotTheAxesWhite) {
    for (Palette p : {Palette::Standard, Palette::Accessible}) {
        std::set<std::uint32_t> traces;
        for (int t = 0; t < kTraceCount; ++t) {
            const std::uint32_t rgb = ClassroomTraceRgb(p, static_cast<Trace>(t));
            EXPECT_GE(ContrastRatio(rgb, 0), 4.5) << t << " " << std::hex << rgb;
            EXPECT_NE(rgb, 0xFFFFFFu) << t;
            traces.insert(rgb);
        }
        EXPECT_EQ(traces.size(), std::size_t(kTraceCount));
        for (int n = 1; n <= kClassroomRunHues; ++n) {
            EXPECT_GE(ContrastRatio(ClassroomRunRgb(p, n), 0), 4.5) << n;
            // The first four runs, the usual comparison, far apart in hue.
            for (int m = 1; m < n && n <= 4; ++m)
                EXPECT_GE(HueDistance(Hue(ClassroomRunRgb(p, n)), Hue(ClassroomRunRgb(p, m))), 30) << n << " " << m;
        }
    }
    EXPECT_EQ(LiftedOnBlack(0xFFFF00), 0xFFFF00u);        // already bright: as it is
    EXPECT_GE(ContrastRatio(LiftedOnBlack(0x0000FF), 0), 4.5);  // pure blue lifted
}

// Ii scaled down from the chosen scale just enough to stay within 130 units.
TEST(ClassroomCurrentScale, TheLargestStepThatKeepsIiOnThePlot) {
    struct Case {
        long double maxIi, chosen, scale;
    };
    for (const Case c : {Case{0, 0.2L, 0.2L}, Case{650, 0.2L, 0.2L}, Case{651, 0.2L, 0.1L}, Case{1000, 0.2L, 0.1L},
                         Case{3000, 0.2L, 0.02L}, Case{30, 0.02L, 0.02L}, Case{3e6L, 0.2L, 0.00002L},
                         Case{1e12L, 0.2L, 0.00001L}, Case{std::numeric_limits<long double>::infinity(), 0.2L, 0.2L}})
        EXPECT_EQ(AutoCurrentScale(c.maxIi, c.chosen), c.scale) << static_cast<double>(c.maxIi);
}

TEST_F(ClassroomTest, AClampCurrentIsScaledToStayOnThePlotAndItsTicksSayIt) {
    Classroom(true);
    StoreRun(FlatRun(-50, 3000));
    const Shot shot = Repaint(400, 380, 1);
    EXPECT_EQ(plot.CurrentScaleInForce(), 0.02L);
    EXPECT_TRUE(HasLabel("5000"));  // 100 units at 0.02 per µA/cm²
    // The Ii trace: on the plot, at 3000 × 0.02 = 60 units (to within the
    // view matrix's 16.16 factor: a few pixels).
    const std::uint32_t ii = ClassroomTraceRgb(Palette::Standard, TraceIi);
    const int row = plot.ClientHeight() - Geometry().halfHeight + static_cast<int>(std::lround(60 * Geometry().valueScale));
    int found = 0;
    for (int dy = -3; dy <= 3; ++dy) found += shot.At(plot.OriginX() + Geometry().plotWidth / 2, row + dy) == ii;
    EXPECT_GE(found, 1);
    // Switched off, the chosen scale again.
    Classroom(false);
    Repaint(400, 380, 1);
    EXPECT_EQ(plot.CurrentScaleInForce(), 0.2L);
}

TEST(ClassroomStrip, TheLongestFormThatFitsAlwaysWithIi) {
    SampleRecord r{};
    r.t = 12.5f;
    r.V = -100.8f;
    r.Ii = -250.2f;
    r.gKActual = 12;
    r.gNaActual = 30;
    r.n = 0.3f;
    r.m = 0.9f;
    r.h = 0.1f;
    const Convention c{};
    const std::string wide = ClassroomStripText(r, c, 1600, 8);
    EXPECT_NE(wide.find("Ii -250.2 \u00b5A/cm\u00b2"), std::string::npos) << wide;
    EXPECT_NE(wide.find("t 12.5 ms"), std::string::npos) << wide;
    for (int width : {300, 400, 500}) {
        const std::string s = ClassroomStripText(r, c, width, 6);
        EXPECT_NE(s.find("Ii"), std::string::npos) << s;
        EXPECT_NE(s.find("-250.2"), std::string::npos) << s;
        EXPECT_NE(s.find("V:-100.8"), std::string::npos) << s;
    }
    EXPECT_LE(ClassroomStripText(r, c, 400, 6).size() * 7, 400u + 7 * 10) << "the usual form fits 400 pixels";
}

// ---------------------------------------------------------------- the time span

class ZoomTest : public ClassroomTest {
protected:
    // V falls by 5 mV a millisecond, so that the sample at each column says its time.
    void StoreRamp() {
        std::vector<SampleRecord> run;
        for (int i = 1; i <= 100; ++i) run.push_back(Sample(0.1f * i, -5.0f * 0.1f * i, 0.3f, 0.05f, 0.6f, 20, 10, 0));
        StoreRun(run);
    }
    int ColumnOf(long double t) const {
        return static_cast<int>(std::lround((t - Geometry().timeStart) * Geometry().timeScale));
    }
};

TEST_F(ZoomTest, ARightButtonDragZoomsIntoItsSpanAndDoubleClickOrEscapeReturns) {
    for (bool classroom : {false, true}) {
        SCOPED_TRACE(classroom ? "classroom" : "standard");
        Classroom(classroom);
        StoreRamp();
        const Shot whole = Repaint(400, 380, 1);
        // The window passes client x - 80 as the column.
        const auto send = [this](std::uint32_t m, int column) { plot.TrackMouse(m, column + plot.OriginX() - kOriginX); };
        send(platform::WM_BUTTON2DOWN, ColumnOf(2));
        send(platform::WM_MOUSEMOVE, ColumnOf(4));
        send(platform::WM_BUTTON2UP, ColumnOf(6));
        ASSERT_TRUE(plot.Zoomed());
        EXPECT_NEAR(static_cast<double>(plot.ZoomStart()), 2, 0.05);
        EXPECT_NEAR(static_cast<double>(plot.ZoomEnd()), 6, 0.05);
        const Shot zoomed = Repaint(400, 380, 1);
        EXPECT_EQ(Geometry().timeStart, plot.ZoomStart());
        // The span fills the time axis: V at 4 ms (-20 mV) mid-way along it.
        const std::uint32_t v = classroom ? ClassroomTraceRgb(Palette::Standard, TraceV) : kYellow;
        int onRow = 0;
        const int x = plot.OriginX() + Geometry().plotWidth / 2;
        for (int dy = -2; dy <= 2; ++dy) onRow += zoomed.At(x, RowOf(-20) + dy) == v;
        EXPECT_GE(onRow, 1);
        // Nothing of the traces left of the vertical axis.
        for (int y = 0; y < 380; ++y)
            for (int xx = 0; xx < plot.OriginX() - 1; ++xx) ASSERT_NE(zoomed.At(xx, y), v) << xx << "," << y;
        // The cursor reads the sample at its time within the span.
        plot.HideCursorLine();
        send(platform::WM_BUTTON1DOWN, ColumnOf(3));
        send(platform::WM_MOUSEMOVE, ColumnOf(3));
        send(platform::WM_BUTTON1UP, ColumnOf(3));
        platform::Application::ProcessEvents();
        const std::string strip = plot.StripText();
        EXPECT_TRUE(strip.rfind("t: 3.0", 0) == 0 || strip.rfind("t:3.0", 0) == 0 || strip.rfind("t 3.0 ms", 0) == 0) << strip;
        plot.HideCursorLine();
        // A double click (or Escape, which the window turns into the same call): the whole axis again.
        send(platform::WM_BUTTON1DBLCLK, ColumnOf(3));
        plot.HideCursorLine();
        EXPECT_FALSE(plot.Zoomed());
        EXPECT_EQ(Repaint(400, 380, 1).px, whole.px);
        // A click of the right button without a drag zooms into nothing.
        send(platform::WM_BUTTON2DOWN, ColumnOf(2));
        send(platform::WM_BUTTON2UP, ColumnOf(2));
        EXPECT_FALSE(plot.Zoomed());
        EXPECT_EQ(PlotPS.Snapshot(), whole.px);  // its marks taken off again
    }
}

// With runs compared, the cursor reads every drawn run, each shown trace, Ii included.
TEST_F(ZoomTest, TheCursorReadsEveryDrawnRunAndEveryShownTrace) {
    plot.SetKeepRuns(true);
    FinishRun(-30, 12.5f);
    FinishRun(-60, -40);
    Repaint(400, 380, 1);
    ASSERT_TRUE(plot.ComparesRuns());
    const std::vector<std::string> lines = plot.CursorReadout(ColumnOf(4));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Run 1", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("V -30.0"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Ii 12.5"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("V -60.0"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("Ii -40.0"), std::string::npos) << lines[1];
    for (const char* trace : {"gK 20.00", "gNa 10.00", "n 0.300", "m 0.050", "h 0.600"})
        EXPECT_NE(lines[0].find(trace), std::string::npos) << trace;
    // A hidden trace is not read.
    TraceView v = plot.View();
    v.shown[TraceIi] = false;
    plot.SetView(v);
    EXPECT_EQ(plot.CursorReadout(ColumnOf(4))[0].find("Ii"), std::string::npos);
    // Dragging draws the readout on the plot, in the runs' colours.
    Repaint(400, 380, 1);
    plot.TrackMouse(platform::WM_BUTTON1DOWN, ColumnOf(4));
    const auto before = PlotPS.Snapshot();
    plot.TrackMouse(platform::WM_MOUSEMOVE, ColumnOf(5));
    EXPECT_NE(PlotPS.Snapshot(), before);
    EXPECT_GT(Count(platform::ColourRgb(RunShade(platform::CLR_YELLOW, 1, 1)), kOriginX, 0, 400, 120), 0);
    // A repaint with the line shown draws the readout again (the drawing lock held meanwhile).
    const auto dragged = PlotPS.Snapshot();
    Repaint(400, 380, 1);
    EXPECT_EQ(PlotPS.Snapshot(), dragged);
}

}  // namespace
}  // namespace hh::display::test
