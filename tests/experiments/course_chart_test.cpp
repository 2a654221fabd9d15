// A chart drawn in a panel of a surface, and the rate curves' charts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/course_charts.hpp"
#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/rate_curves.hpp"
#include "platform/platform.hpp"
#include "tests/experiments/offscreen_application.hpp"

namespace hh::display {
namespace {

// Checks charts without a window: a fixed sample chart is drawn once over a whole surface and once
// in a panel of a larger one, and the two are compared by axis ranges, pixels and layout. The
// rate-curve and phase-plane charts are built from known data, and their points, axes, marks and
// titles are checked in the 1952 and the modern sign convention.
class PanelDrawing : public OffscreenApplicationTest {};

Chart Sample() {
    Chart c;
    c.title = "a title";
    c.x = {"V (mV)", false, true};
    c.y = {"steady state", false, false};
    c.series.push_back({"n", platform::CLR_BLUE, {{-100, 0.9}, {-50, 0.7}, {0, 0.3}, {50, 0.1}}});
    c.series.push_back({"m", platform::CLR_RED, {{-100, 1}, {-50, 0.8}, {0, 0.05}, {50, 0}}, false});
    c.marks.push_back({true, 0, "rest", platform::CLR_BLACK});
    return c;
}

// In a panel the chart is the whole-surface chart moved there, pixel for
// pixel, and nothing outside the panel is touched.
TEST_F(PanelDrawing, IsTheWholeSurfaceChartMoved) {
    // The panel spans x 37 to 456 and y 310 to 609 of a 500 by 700 surface, which leaves a margin
    // on all four sides where stray drawing would show.
    const int w = 420, h = 300, x0 = 37, y0 = 310;
    platform::PresentationSpace whole, panel;
    whole.SetSize(w, h);
    // The outside check below relies on this starting colour: an untouched pixel must still read
    // 0.
    panel.SetSize(500, 700);  // black
    const Chart a = DrawChart(whole, Sample());
    const Chart b = DrawChart(panel, Sample(), {x0, y0, w, h});
    EXPECT_EQ(a.x.lo, b.x.lo);
    EXPECT_EQ(a.y.hi, b.y.hi);
    // Mismatches are counted and asserted once, since a failure per pixel could print up to
    // 350,000 messages.
    int differing = 0, touched = 0;
    for (int y = 0; y < panel.Height(); ++y) {
        for (int x = 0; x < panel.Width(); ++x) {
            const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            if (inside) {
                // Panel pixel (37, 310) is held against pixel (0, 0) of the whole chart.
                differing += panel.PixelAt(x, y) != whole.PixelAt(x - x0, y - y0);
            } else {
                touched += panel.PixelAt(x, y) != 0;
            }
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(touched, 0);
    // The layout in the panel is the whole one moved.
    const ChartArea wa = LayoutChart(whole, Sample()), pa = LayoutChart(panel, Sample(), {x0, y0, w, h});
    EXPECT_EQ(pa.left, wa.left + x0);
    EXPECT_EQ(pa.top, wa.top + y0);
    // Ticks are compared with no offset, so they must not depend on where the panel lies.
    EXPECT_EQ(pa.xTicks, wa.xTicks);
}

TEST(RateCurvesChart, ShowsTheCurvesInTheConvention) {
    MembraneConstants c{};
    SetDefaultConstants(c);
    // The default convention is the 1952 one, with rest at 0; the other is modern with rest at -70
    // mV.
    for (const Convention& shown : {Convention{}, Convention{SignConvention::Modern, -70}}) {
        const std::vector<RateCurvePoint> curves = RateCurves(c, RateSource{}, shown);
        const Chart steady = RateCurvesChart(curves, false, c, shown), tau = RateCurvesChart(curves, true, c, shown);
        ASSERT_EQ(steady.series.size(), 3u);
        ASSERT_EQ(tau.series.size(), 3u);
        // Depolarisation to the right in either convention.
        EXPECT_EQ(steady.x.reversed, !shown.IsModern());
        EXPECT_EQ(steady.x.label, shown.IsModern() ? "E (mV)" : "V (mV)");
        for (std::size_t i = 0; i < curves.size(); i += 20) {
            // Exact equality holds because both sides are the same long double rounded to double.
            // The series order is n, m, h, so index 2 is h.
            EXPECT_EQ(steady.series[0].points[i].first, static_cast<double>(curves[i].shown));
            EXPECT_EQ(steady.series[2].points[i].second, static_cast<double>(curves[i].h.steady));
            EXPECT_EQ(tau.series[1].points[i].second, static_cast<double>(curves[i].m.tau));
        }
        ASSERT_EQ(steady.marks.size(), 1u);
        EXPECT_EQ(steady.marks[0].value, shown.IsModern() ? -70 : 0);
        EXPECT_EQ(steady.title, "steady states at 6.3 °C");
    }
    // Only h gets a factor other than 1, so a title that mixed up the gates would fail.
    c.temp = 18.5L;
    c.dxdtMultiplierH = 0.5L;
    EXPECT_EQ(RateCurvesChart(RateCurves(c, RateSource{}, {}), true, c, {}).title,
              "time constants at 18.5 °C, rates × 1 (n), 1 (m), 0.5 (h)");
}

// The phase plane of a run: one point per sample, depolarisation and its
// rate to the right and upwards in either convention.
TEST(PhasePlaneChart, HasAPointPerSampleInTheConvention) {
    std::vector<SampleRecord> samples(3);
    samples[0].V = -15;
    samples[1].V = -40;
    samples[2].V = -100;
    // Matched to the samples by index: -200 belongs to V = -40.
    const std::vector<long double> derivatives = {5, -200, 0};
    const Chart a = PhasePlaneChart(samples, derivatives, {});
    ASSERT_EQ(a.series.size(), 1u);
    ASSERT_EQ(a.series[0].points.size(), 3u);
    EXPECT_EQ(a.series[0].points[1], (std::pair<double, double>{-40, -200}));
    EXPECT_TRUE(a.x.reversed && a.y.reversed);
    EXPECT_EQ(a.y.label, "dV/dt (mV/ms)");
    const Chart b = PhasePlaneChart(samples, derivatives, {SignConvention::Modern, -65});
    // Modern E is rest minus V, -65 - (-40) = -25, and the derivative changes sign with it, from
    // -200 to 200.
    EXPECT_EQ(b.series[0].points[1], (std::pair<double, double>{-25, 200}));
    EXPECT_FALSE(b.x.reversed || b.y.reversed);
    EXPECT_EQ(b.x.label, "E (mV)");
    EXPECT_EQ(b.marks[0].value, -65);
}

}  // namespace
}  // namespace hh::display
