// The charts' axes: round ticks, the log scale of durations, reversed axes,
// and points drawn where the axes put them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "tests/experiments/offscreen_application.hpp"

namespace hh::display {
namespace {

// Checks the charts in two layers: ticks, fitted ranges and axis fractions as plain numbers, then
// drawn charts by reading back single pixels. DrawChart returns the chart with its ranges fitted,
// and ChartPixel combines those with the area from LayoutChart to find where a data value must
// appear. Tables of experiment results take the same path after ExperimentChart has turned their
// rows into series and marks.
std::vector<double> Values(const std::vector<ChartTick>& ticks) {
    std::vector<double> v;
    for (const ChartTick& t : ticks) v.push_back(t.value);
    return v;
}

std::vector<std::string> Texts(const std::vector<ChartTick>& ticks) {
    std::vector<std::string> v;
    for (const ChartTick& t : ticks) v.push_back(t.text);
    return v;
}

TEST(ChartTicks, LinearTicksAreRoundEvenlySpacedAndFit) {
    struct Case {
        double lo, hi;
        int maxTicks;
    };
    // The ends of a range need not be ticks: 0.3 to 0.37 with room for 5 allows 0.30, 0.32, 0.34
    // and 0.36, because a step of 0.01 would need 8.
    for (const Case& c : {Case{0, 1000, 6}, Case{-180, 0, 9}, Case{-130, 20, 8}, Case{0.3, 0.37, 5}, Case{-5000, 2000, 9},
                          Case{1.5, 30, 12}, Case{0, 90, 10}, Case{-1e-4, 3e-4, 4}}) {
        SCOPED_TRACE(std::to_string(c.lo) + " to " + std::to_string(c.hi) + ", " + std::to_string(c.maxTicks));
        const auto ticks = LinearTicks(c.lo, c.hi, c.maxTicks);
        // The step below is read from the first two ticks, so a shorter list has to stop the test
        // here.
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_LE(static_cast<int>(ticks.size()), c.maxTicks);
        const double step = ticks[1].value - ticks[0].value;
        // Scales the step to its leading digit: 200 has log10 2.301, floor 2, and 200 / 100 = 2.
        // The 1e-9 keeps a step that rounding left just below a power of ten from coming out as 10
        // instead of 1.
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 || std::fabs(mantissa - 5) < 1e-9)
            << "step " << step;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_GE(ticks[i].value, c.lo - 1e-9 * step);
            EXPECT_LE(ticks[i].value, c.hi + 1e-9 * step);
            // Measured from the first tick, so a small error in each step cannot add up unnoticed
            // along the axis. The tolerance scales with the step because the cases range from 1e-4
            // to thousands.
            EXPECT_NEAR(ticks[i].value, ticks[0].value + i * step, 1e-9 * step);
            // A label must keep enough decimals to be read back as its tick's value.
            EXPECT_NEAR(std::stod(ticks[i].text), ticks[i].value, 1e-9 * step) << ticks[i].text;
            EXPECT_NE(ticks[i].text.substr(0, 2), "-0") << "no negative zero: " << ticks[i].text;
        }
    }
    EXPECT_EQ(Values(LinearTicks(0, 1000, 6)), (std::vector<double>{0, 200, 400, 600, 800, 1000}));
    // All labels of an axis share the same number of decimals, so zero reads "0.0" here.
    EXPECT_EQ(Texts(LinearTicks(0, 0.5, 6)), (std::vector<std::string>{"0.0", "0.1", "0.2", "0.3", "0.4", "0.5"}));
}

TEST(ChartTicks, LogTicksAtOneTwoFiveOrPowersOfTen) {
    // The nine ticks fit the room for 12, and both ends of the range are ticks themselves.
    EXPECT_EQ(Texts(LogTicks(0.05, 20, 12)),
              (std::vector<std::string>{"0.05", "0.1", "0.2", "0.5", "1", "2", "5", "10", "20"}));
    // Less room: the powers of ten only, then every second of them.
    EXPECT_EQ(Texts(LogTicks(0.05, 20, 5)), (std::vector<std::string>{"0.1", "1", "10"}));
    // Seven powers of ten lie in this range; taking every second one from 0.001 leaves exactly the
    // four allowed.
    EXPECT_EQ(Texts(LogTicks(1e-3, 1e3, 4)), (std::vector<std::string>{"0.001", "0.1", "10", "1000"}));
    EXPECT_TRUE(LogTicks(0, 10, 5).empty()) << "a log axis needs a positive start";
}

TEST(ChartAxes, FitAndFractions) {
    // The default durations: a log axis from 0.05 to 20 ms exactly.
    ChartAxis durations;
    durations.log = true;
    std::vector<double> d;
    for (long double v : experiments::DefaultDurations()) d.push_back(static_cast<double>(v));
    FitAxis(durations, d, 12);
    EXPECT_DOUBLE_EQ(durations.lo, 0.05);
    EXPECT_DOUBLE_EQ(durations.hi, 20);
    // On a log axis equal ratios take equal lengths.
    ChartAxis decades{"", true, false, 0.1, 10};
    EXPECT_DOUBLE_EQ(AxisFraction(decades, 1), 0.5);
    // Both pairs have the ratio 2, so each spans log10(2) / 2, about 0.15 of this two-decade axis.
    EXPECT_NEAR(AxisFraction(decades, 2) - AxisFraction(decades, 1), AxisFraction(decades, 0.2) - AxisFraction(decades, 0.1),
                1e-12);
    // A linear axis fitted from tick to tick around the values.
    ChartAxis thresholds;
    // The NaN stands for a missing value and must not influence the range; the two finite values
    // alone decide it.
    FitAxis(thresholds, {-174.7, -2.9, std::nan("")}, 8);
    EXPECT_LE(thresholds.lo, -174.7);
    EXPECT_GE(thresholds.hi, -2.9);
    // Asking for ticks again over the fitted range must give its exact ends, so the axis begins
    // and ends on a labelled tick.
    EXPECT_EQ(LinearTicks(thresholds.lo, thresholds.hi, 8).front().value, thresholds.lo);
    EXPECT_EQ(LinearTicks(thresholds.lo, thresholds.hi, 8).back().value, thresholds.hi);
    // Reversed: the start of the range at the end of the axis.
    thresholds.reversed = true;
    EXPECT_DOUBLE_EQ(AxisFraction(thresholds, thresholds.lo), 1);
    EXPECT_DOUBLE_EQ(AxisFraction(thresholds, thresholds.hi), 0);
    // One value alone gets a range around it.
    ChartAxis one;
    // Without widening, lo and hi would both be 5 and the axis would have no length to place a
    // value on.
    FitAxis(one, {5}, 6);
    EXPECT_LT(one.lo, 5);
    EXPECT_GT(one.hi, 5);
}

class ChartDrawing : public OffscreenApplicationTest {};

TEST_F(ChartDrawing, PointsAndMarksLandWhereTheAxesPutThem) {
    platform::PresentationSpace ps;
    ps.SetSize(500, 360);
    Chart c;
    c.title = "test";
    c.x = {"duration (ms)", true, false};
    c.y = {"threshold", false, true};
    c.series.push_back({"threshold", platform::CLR_BLUE, {{0.1, -100}, {1, -10}, {10, -2}}});
    // A vertical mark at x = 2 lies at (log10(2) + 1) / 2 = 0.65 of the axis, clear of the three
    // points at 0, 0.5 and 1.
    c.marks.push_back({true, 2, "", platform::CLR_RED});
    const Chart fitted = DrawChart(ps, c);
    // Must get the same space and chart as DrawChart, otherwise the area would not match the
    // pixels drawn.
    const ChartArea area = LayoutChart(ps, c);
    EXPECT_DOUBLE_EQ(fitted.x.lo, 0.1);
    EXPECT_DOUBLE_EQ(fitted.x.hi, 10);
    // x = 1 is the middle of a 0.1 to 10 log axis.
    const Point middle = ChartPixel(area, fitted, 1, -10);
    // One pixel of tolerance covers rounding to whole pixels.
    EXPECT_NEAR(middle.x, (area.left + area.right) / 2.0, 1);
    EXPECT_EQ(ps.PixelAt(middle.x, middle.y), platform::ColourRgb(platform::CLR_BLUE));
    // The reversed y axis puts the most negative threshold at the top.
    const Point top = ChartPixel(area, fitted, 0.1, -100);
    // Pixel y grows upwards in this space, so the higher point has the larger y.
    EXPECT_GT(top.y, ChartPixel(area, fitted, 10, -2).y);
    EXPECT_EQ(ps.PixelAt(top.x, top.y), platform::ColourRgb(platform::CLR_BLUE));
    // The dashed mark at x = 2 starts at the bottom of the area.
    const Point mark = ChartPixel(area, fitted, 2, fitted.y.lo);
    // One pixel above the bottom edge avoids the axis line and still falls within the first dash.
    EXPECT_EQ(ps.PixelAt(mark.x, area.bottom + 1), platform::ColourRgb(platform::CLR_RED));
    EXPECT_EQ(ps.PixelAt(area.right + 5, area.bottom + 5), platform::ColourRgb(platform::CLR_WHITE));
}

// The row at 2 ms has neither threshold nor ratio. A range taken only from rows with values would
// start at 8 and hide that this interval was tried.
TEST_F(ChartDrawing, RowsWithoutAValueStillSpanTheXAxis) {
    experiments::Table t;
    t.columns = {{"interval", "ms"}, {"threshold", "µA/cm²"}, {"threshold ratio", ""}};
    t.rows = {{2.0L, std::nullopt, std::nullopt}, {8.0L, -285.0L, 15.0L}, {20.0L, -13.8L, 0.73L}};
    platform::PresentationSpace ps;
    ps.SetSize(640, 420);
    const Chart c =
        DrawChart(ps, ExperimentChart(experiments::DefaultOptions(experiments::ExperimentKind::Refractory), t, {}));
    EXPECT_LE(c.x.lo, 2);
    EXPECT_GE(c.x.hi, 20);
    // The ratios 15 and 0.73 are positive and can go on a log axis, which the negative thresholds
    // in the column before them could not.
    EXPECT_TRUE(c.y.log);
    EXPECT_LE(c.y.lo, 0.73);
    EXPECT_GE(c.y.hi, 15);
}

// The rows come in the order 1, 0.1, 10 and must be sorted by duration. The row at 0.1 stays as a
// point with a NaN value, which interrupts the line, whereas dropping it would lose the gap.
TEST(ChartOfExperiment, RowsWithoutAValueBreakTheLine) {
    experiments::Table t;
    t.columns = {{"duration", "ms"}, {"threshold", "µA/cm²"}};
    t.rows = {{1.0L, -5.0L}, {0.1L, std::nullopt}, {10.0L, -3.0L}};
    const Chart c = ExperimentChart(experiments::DefaultOptions(experiments::ExperimentKind::StrengthDuration), t,
                                    {{"rheobase", "µA/cm²", -3.0L}, {"chronaxie", "ms", std::nullopt}});
    ASSERT_EQ(c.series.size(), 1u);
    ASSERT_EQ(c.series[0].points.size(), 3u);
    EXPECT_EQ(c.series[0].points[0].first, 0.1) << "points in order of duration";
    EXPECT_TRUE(std::isnan(c.series[0].points[0].second));
    EXPECT_TRUE(c.x.log);
    ASSERT_EQ(c.marks.size(), 1u) << "a missing figure has no mark";
    // The rheobase is a threshold, a value on the y axis, so its mark is a horizontal line at -3.
    EXPECT_FALSE(c.marks[0].vertical);
    EXPECT_EQ(c.marks[0].value, -3);
}

// The axis of a pulse's strength names its unit as the table's header (and
// the CSV's) does: the scaled stimulus in the classic mode, a current
// density with true current.
TEST(ChartOfExperiment, AnAxisOfStimulusNamesItsUnitAsTheTableDoes) {
    using experiments::Column;
    using experiments::ExperimentKind;
    Column duration{"duration", "ms"}, threshold{"threshold", "µA/cm²"}, current{"current", "µA/cm²"},
        frequency{"frequency", "Hz"}, gNa{"gNa", "mS/cm²"};
    threshold.stimulus = current.stimulus = true;
    const struct {
        ExperimentKind kind;
        std::vector<Column> columns;
        bool yAxis;     // the axis of column `column`
        std::size_t column;
    } cases[] = {
        {ExperimentKind::StrengthDuration, {duration, threshold}, true, 1},
        {ExperimentKind::FiringRate, {current, {"spikes", ""}, frequency}, false, 0},
        {ExperimentKind::Sweep, {gNa, threshold}, true, 1},
    };
    for (const auto& c : cases) {
        for (bool trueCurrent : {false, true}) {
            SCOPED_TRACE(std::string(experiments::KindName(c.kind)) + (trueCurrent ? ", true current" : ""));
            experiments::Table t;
            t.columns = c.columns;
            t.rows = {std::vector<experiments::Cell>(c.columns.size(), 1.0L)};
            t.trueCurrent = trueCurrent;
            const Chart chart = ExperimentChart(experiments::DefaultOptions(c.kind), t, {}, nullptr, {}, trueCurrent);
            const std::string csv = experiments::TableCsv(t);
            std::vector<std::string> header;
            for (std::size_t at = 0, end = 0; at < csv.find('\n'); at = end + 1) {
                end = std::min(csv.find(',', at), csv.find('\n'));
                header.push_back(csv.substr(at, end - at));
            }
            ASSERT_GT(header.size(), c.column);
            EXPECT_EQ(c.yAxis ? chart.y.label : chart.x.label, header[c.column]);
        }
    }
}

TEST(ChartOfExperiment, TheFiringCurveJumpsAtTheOnset) {
    // Currents in no order: 0 Hz up to -6, firing from -8 on.
    experiments::Table t;
    t.columns = {{"current", "µA/cm²"}, {"spikes", ""}, {"frequency", "Hz"}};
    t.rows = {{-10.0L, 13.0L, 62.7L}, {0.0L, 0.0L, 0.0L}, {-8.0L, 12.0L, 57.7L}, {-6.0L, 1.0L, 0.0L}};
    const Chart c = ExperimentChart(experiments::DefaultOptions(experiments::ExperimentKind::FiringRate), t,
                                    {{"repetitive firing from", "µA/cm²", -6.35L}});
    ASSERT_EQ(c.series.size(), 1u);
    const auto& p = c.series[0].points;
    // -10, -8, a break, -6, 0: the line joins the firing rows and the silent
    // ones, never a silent row to a firing one.
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[1].first, -8);
    EXPECT_TRUE(std::isnan(p[2].second));
    EXPECT_GT(p[2].first, -8);
    EXPECT_LT(p[2].first, -6);
    EXPECT_EQ(p[3].first, -6);
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        if (std::isnan(p[i].second) || std::isnan(p[i + 1].second)) continue;
        EXPECT_EQ(p[i].second == 0, p[i + 1].second == 0) << "a line from " << p[i].first << " to " << p[i + 1].first;
    }
}

}  // namespace
}  // namespace hh::display

namespace hh::display {
namespace {

// Every number a chart shows is in the convention asked for: the points, the
// marks and their texts, the criterion and the traces; depolarisation grows
// to the right and upwards in both, so only the 1952 axes are reversed.
TEST_F(ChartDrawing, ShowsEveryNumberInTheConventionAskedFor) {
    using experiments::ExperimentKind;
    const Convention modern{SignConvention::Modern, -65};
    struct Case {
        ExperimentKind kind;
        experiments::Table table;
        std::vector<experiments::Figure> figures;
        bool potentialOnX;  // the converted axis: x (clamp, f-i) or y (threshold, strength-duration)
        std::size_t x, y;   // the table's columns of the first series
    };
    const std::string ua = experiments::kCurrentDensityUnit;
    const Case cases[] = {
        {ExperimentKind::StrengthDuration,
         {{{"duration", "ms"}, {"threshold", ua}}, {{0.5L, -20.0L}, {5.0L, -5.482L}}},
         {{"rheobase", ua, -5.482L}, {"chronaxie", "ms", 1.2L}}, false, 0, 1},
        {ExperimentKind::ClampFamily,
         {{{"potential", "mV"}, {"Ii min", ua, experiments::Column::Sample}, {"Ii max", ua, experiments::Column::Sample},
           {"Ii end", ua, experiments::Column::Sample}, {"Ii early", ua, experiments::Column::Sample}},
          {{10.0L, -1.0L, 2.0L, 1.5L, -0.5L}, {-54.4L, -800.0L, 20.0L, 900.0L, -700.0L}}},
         {{"early current reversal", "mV", -106.6L}}, true, 0, 4},
        {ExperimentKind::FiringRate,
         {{{"current", ua}, {"spikes", "", experiments::Column::Count}, {"frequency", "Hz"}},
          {{-2.0L, 0.0L, 0.0L}, {-10.0L, 12.0L, 62.75L}}},
         {{"repetitive firing from", ua, -6.5L}}, true, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(experiments::KindName(c.kind)));
        const auto options = experiments::DefaultOptions(c.kind);
        const Chart old = ExperimentChart(options, c.table, c.figures);
        const Chart shown = ExperimentChart(options, c.table, c.figures, nullptr, modern);
        experiments::ExperimentResult engine;
        engine.kind = c.kind;
        engine.table = c.table;
        engine.figures = c.figures;
        const experiments::ExperimentResult expected = experiments::ShownResult(engine, modern);
        // The converted axis is reversed in 1952 only; the other one never is.
        EXPECT_TRUE(c.potentialOnX ? old.x.reversed : old.y.reversed);
        EXPECT_FALSE(shown.x.reversed);
        EXPECT_FALSE(shown.y.reversed);
        // The points are the shown table's, sorted by x.
        ASSERT_FALSE(shown.series.empty());
        std::vector<std::pair<double, double>> points;
        for (const auto& row : expected.table.rows)
            points.emplace_back(static_cast<double>(*row[c.x]), static_cast<double>(*row[c.y]));
        std::sort(points.begin(), points.end());
        // (The f-i curve's break at the onset is a point without a value.)
        std::vector<std::pair<double, double>> drawn;
        for (const auto& p : shown.series[0].points)
            if (std::isfinite(p.second)) drawn.push_back(p);
        EXPECT_EQ(drawn, points);
        // Each mark of a figure with a unit of mV or µA/cm² is at the shown value and says it.
        for (const experiments::Figure& f : expected.figures) {
            const auto mark = std::find_if(shown.marks.begin(), shown.marks.end(), [&f](const ChartMark& m) {
                return m.text.rfind(f.name + " ", 0) == 0;
            });
            ASSERT_NE(mark, shown.marks.end()) << f.name;
            EXPECT_EQ(mark->value, static_cast<double>(*f.value)) << f.name;
            char number[32];
            std::snprintf(number, sizeof number, "%.4g", static_cast<double>(*f.value));
            EXPECT_EQ(mark->text, f.name + " " + number + " " + f.unit);
        }
        EXPECT_EQ(shown.title, old.title);
        EXPECT_EQ(ExperimentChart(options, c.table, c.figures, nullptr, modern, true).title,
                  old.title + (c.kind == ExperimentKind::ClampFamily ? "" : " (true current)"));
    }
    // The strength-duration case from the table of faults: a rheobase of
    // -5.482 (1952) is +5.482 on an axis from 0 upwards in the modern one.
    const Chart sd = ExperimentChart(experiments::DefaultOptions(ExperimentKind::StrengthDuration), cases[0].table,
                                     cases[0].figures, nullptr, modern);
    EXPECT_EQ(sd.marks[0].text, "rheobase 5.482 " + ua);
    platform::PresentationSpace ps;
    ps.SetSize(640, 420);
    const Chart fitted = DrawChart(ps, sd);
    EXPECT_GE(fitted.y.lo, 0);
    EXPECT_GE(fitted.y.hi, 20);
}

TEST(ChartOfExperiment, ThresholdTracesAndCriterionInTheModernConvention) {
    const Convention modern{SignConvention::Modern, -70};
    auto options = experiments::DefaultOptions(experiments::ExperimentKind::Threshold);
    ThresholdTraces traces;
    traces.atThreshold = {{0.0, 0.0}, {1.0, -100.0f}};
    traces.below = {{0.0, 0.0}, {1.0, -5.0f}};
    traces.belowStrength = -19.009L;
    const std::vector<experiments::Figure> figures = {{"threshold", experiments::kCurrentDensityUnit, -19.028L}};
    const Chart c = ExperimentChart(options, {}, figures, &traces, modern);
    EXPECT_EQ(c.y.label, "E (mV)");
    EXPECT_FALSE(c.y.reversed);
    ASSERT_EQ(c.series.size(), 2u);
    EXPECT_EQ(c.series[0].points, (std::vector<std::pair<double, double>>{{0, -70}, {1, 30}}));
    EXPECT_EQ(c.series[1].points, (std::vector<std::pair<double, double>>{{0, -70}, {1, -65}}));
    EXPECT_EQ(c.series[0].name, "at the threshold 19.028 " + std::string(experiments::kCurrentDensityUnit));
    EXPECT_EQ(c.series[1].name, "at 19.009 " + std::string(experiments::kCurrentDensityUnit));
    // The default criterion, -50 mV of displacement, is E = Er + 50.
    EXPECT_EQ(c.marks[0].value, -20);
    EXPECT_EQ(c.marks[0].text, "criterion -20 mV");
    options.stimulus = experiments::ThresholdStimulus::InitialVoltage;
    traces.belowStrength = -4.4L;
    const Chart v = ExperimentChart(options, {}, {{"threshold", "mV", -4.4L}}, &traces, modern);
    EXPECT_EQ(v.series[1].name, "at " + std::string("-65.6") + " mV") << "a potential, not a current";
}

}  // namespace
}  // namespace hh::display
