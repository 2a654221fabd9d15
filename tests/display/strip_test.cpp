// The readout strip: sample lines, texts, the 78-character cut and the order
// in which sent and posted contents arrive.
#include <initializer_list>
#include <string>
#include <vector>

#include "display_fixture.hpp"

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "tests/common/sample_record.hpp"

namespace hh::display::test {
namespace {

// Leaves out SampleOf's optional last value, Ii, which the strip's line doesn't show.
SampleRecord Values(float t, float V, float gK, float gNa, float n, float m, float h) {
    return SampleOf(t, V, gK, gNa, n, m, h);
}

TEST(SampleTextTest, ValuesInTheirWidthsAndDecimals) {
    struct Case {
        SampleRecord r;
        std::string text;
    };
    // The widths are minimums: t takes 4 places, so 1.5 is padded to " 1.5" while 100.0 simply
    // runs over. The tie 0.125 rounds away from zero, to 0.13 and -0.13.
    const Case cases[] = {
        {Values(1.5f, -65.3f, 0.4f, 0, 0.32f, 0.05f, 0.6f), "t: 1.5 V:-65.3 gK: 0.4 gNa: 0.0 n:0.32 m:0.05 h:0.60"},
        {Values(100, -100, 36, 120, 1, 1, 1), "t:100.0 V:-100.0 gK:36.0 gNa:120.0 n:1.00 m:1.00 h:1.00"},
        {Values(0.05f, 0.05f, -0.05f, 0, 0.125f, -0.125f, 0), "t: 0.1 V:  0.1 gK:-0.1 gNa: 0.0 n:0.13 m:-0.13 h:0.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(SampleText(c.r), c.text);
    // 17 characters of names and colons, 6 spaces and 29 of values, with nothing over its width.
    EXPECT_EQ(SampleText(cases[0].r).size(), 52u);
}

class StripTest : public WindowedTest {
protected:
    void SendText(const std::string& text) { plot.ShowTextInStrip(text); }
    void SendSample(const SampleRecord& r) { plot.ShowSampleInStrip(r); }
};

TEST_F(StripTest, FreshStripIsEmpty) { EXPECT_EQ(plot.StripText(), ""); }

TEST_F(StripTest, KeepsAtMost78Characters) {
    const std::string long100(100, 'x');
    struct Case {
        std::string sent, shown;
    };
    // Below the limit, beyond it, exactly on it, and empty.
    for (const Case& c : {Case{"Updating Screen. Wait.", "Updating Screen. Wait."}, Case{long100, long100.substr(0, 78)},
                          Case{std::string(78, 'y'), std::string(78, 'y')}, Case{"", ""}}) {
        SendText(c.sent);
        EXPECT_EQ(plot.StripText(), c.shown);
    }
    // A sample line widened by values that do not fit is cut the same way.
    SendSample(Values(1e30f, -1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f));
    EXPECT_EQ(plot.StripText().size(), 78u);
    // The cut takes the end of the line, so the time at its start survives, written in plain
    // digits without an exponent.
    EXPECT_EQ(plot.StripText().substr(0, 4), "t:10");
}

TEST_F(StripTest, ShowsTheMostRecentOfTextAndSample) {
    const SampleRecord r = Values(2, -10, 1, 2, 0.3f, 0.1f, 0.5f);
    SendText("Error in calculation of m.");
    SendSample(r);
    EXPECT_EQ(plot.StripText(), SampleText(r));
    SendText("Error in calculation of m.");
    EXPECT_EQ(plot.StripText(), "Error in calculation of m.");
    // Posted contents arrive in the order they were posted.
    plot.PostSampleToStrip(plot.StripWindow(), r);
    plot.PostTextToStrip(plot.StripWindow(), "last");
    EXPECT_TRUE(platform::Application::ProcessUntil([this] { return plot.StripText() == "last"; }, 2000));
}

TEST_F(StripTest, RepaintShowsItsTextAtOnceThenTheNewestSample) {
    StoreRun({Sample(1, -20, 0.3f, 0.1f, 0.6f, 2, 1, 3), Sample(2, -40, 0.4f, 0.2f, 0.5f, 3, 4, 5)});
    RedrawPlot();
    // The text is painted at once, before the traces are drawn; the sample follows.
    ASSERT_GE(received_.size(), 1u);
    EXPECT_EQ(received_[0], "paint:Updating Screen. Wait.");
    EXPECT_EQ(plot.StripText(), SampleText(StoredSample(2)));
    // Before any run the strip shows the start-up state.
    sim.traces.Lock()->sampleCount = 0;
    RedrawPlot();
    EXPECT_EQ(plot.StripText(), SampleText(StoredSample(0)));
}

}  // namespace
}  // namespace hh::display::test
