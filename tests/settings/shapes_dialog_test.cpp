// File > Shaped Currents: what it shows, what OK hands back in either
// convention, and the rows it refuses with the dialog left open.
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/shapes.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "settings/settings.hpp"

using namespace hh;
using hh::platform::DialogTester;
using hh::resources::DID_CANCEL;
using hh::resources::DID_OK;

namespace {

// Drives the Shaped Currents dialog through scripts that type into its entries and press its
// buttons, then checks the stimulation it was given. Entries are addressed as a row's first id
// plus the column, so the tests depend on the ids of a row being consecutive. Open queues a script
// and then runs the dialog, which returns 1 after an accepted OK and 0 after Cancel. Refusals are
// read from the list of recorded messages, which is emptied before each use.
constexpr int kRamp = resources::kShapeRampFirstEntry, kSine = resources::kShapeSineFirstEntry,
              kNoise = resources::kShapeNoiseFirstEntry;

class ShapesDialog : public ::testing::Test {
protected:
    void SetUp() override { platform::RecordedMessages().clear(); }
    // Types `typed` (field id → text), presses OK, and tells whether the dialog stayed open.
    int Open(Stimulation& s, const std::map<int, std::string>& typed, const Convention& c = {},
             bool* stayedOpen = nullptr, std::map<int, std::string>* shown = nullptr) {
        // The script must be queued before the dialog runs. It refers to locals and arguments of
        // Open, which is sound because they outlive the call below.
        platform::PushDialogScript([&](DialogTester& t) {
            // Read before anything is typed, so these are the texts the dialog made from s itself.
            if (shown)
                for (int id : {kRamp, kRamp + 3, kSine + 3, kSine + 4, kNoise + 2, kNoise + 5}) (*shown)[id] = t.Text(id);
            for (const auto& [id, text] : typed) t.SetText(id, text);
            t.Click(DID_OK);
            if (stayedOpen) *stayedOpen = t.IsOpen();
            // A refused OK leaves the dialog open, and RunShapedCurrentsDialog would not return;
            // cancelling ends it and makes the result 0.
            if (t.IsOpen()) t.Click(DID_CANCEL);
        });
        return settings::RunShapedCurrentsDialog(nullptr, s, c);
    }
    std::vector<std::string>& Messages() { return platform::RecordedMessages(); }
};

// One full ramp and noise row. The sine row has its first four entries only; the other two stay
// untouched.
const std::map<int, std::string> kAllThree = {
    {kRamp, "1"},      {kRamp + 1, "5"},  {kRamp + 2, "0"},      {kRamp + 3, "-40"},
    {kSine, "2"},      {kSine + 1, "8"},  {kSine + 2, "3"},      {kSine + 3, "200"},
    {kNoise, "0"},     {kNoise + 1, "10"}, {kNoise + 2, "-2"},    {kNoise + 3, "3"},
    {kNoise + 4, "0.5"}, {kNoise + 5, "7"},
};

TEST_F(ShapesDialog, OkHandsBackTheRowsStoredInThe1952Convention) {
    for (const Convention& c : {Convention{}, Convention{SignConvention::Modern, -65}}) {
        SCOPED_TRACE(ConventionName(c.sign));
        // A typed -40 is stored as -40 in the default convention and as 40 in the modern one. Only
        // currents change sign: the sine's frequency of 200 and the times stay as typed.
        const long double sign = c.IsModern() ? -1 : 1;  // the typed currents as the engine keeps them
        Stimulation s = Stimulation({}, {{1, 2, -30}}, {});
        ASSERT_EQ(Open(s, kAllThree, c), 1);
        EXPECT_TRUE(Messages().empty());
        EXPECT_TRUE(s.CurrentPulses() == (std::vector<StimulusPulse>{{1, 2, -30}}));  // the other stimuli stay
        EXPECT_TRUE(s.Ramps() == (std::vector<RampStimulus>{{1, 5, 0 * sign, -40 * sign}}));
        // Phase and offset left empty: 0.
        EXPECT_TRUE(s.Sines() == (std::vector<SineStimulus>{{2, 8, 3 * sign, 200, 0, 0 * sign}}));
        EXPECT_TRUE(s.Noises() == (std::vector<NoiseStimulus>{{0, 10, -2 * sign, 3, 0.5L, 7}}));

        // Opened again, it shows them as typed; an OK without edits keeps them.
        std::map<int, std::string> shown;
        const Stimulation before = s;
        ASSERT_EQ(Open(s, {}, c, nullptr, &shown), 1);
        EXPECT_EQ(shown[kRamp], "1.0");
        EXPECT_EQ(shown[kRamp + 3], "-40.0");
        EXPECT_EQ(shown[kSine + 3], "200.0");
        EXPECT_EQ(shown[kSine + 4], "0.0");
        EXPECT_EQ(shown[kNoise + 2], "-2.0");
        EXPECT_EQ(shown[kNoise + 5], "7");
        // Passing through the shown text must lose nothing, since OK stores what the entries say
        // even when nobody edited them.
        EXPECT_TRUE(s == before);
    }
}

TEST_F(ShapesDialog, AnEmptiedRowRemovesItsFirstShapeOnlyAndCancelChangesNothing) {
    Stimulation s = Stimulation{}.WithRamps({{1, 2, 0, -1}, {3, 4, 0, -2}});
    const Stimulation before = s;
    // Written out here because Open always presses OK first; the emptied entry must have no effect
    // when the dialog is cancelled.
    platform::PushDialogScript([](DialogTester& t) {
        t.SetText(kRamp, "");
        t.Click(DID_CANCEL);
    });
    EXPECT_EQ(settings::RunShapedCurrentsDialog(nullptr, s, {}), 0);
    EXPECT_TRUE(s == before);
    // All four entries have to be emptied to remove the ramp; a row filled only in part is
    // refused. The row stands for the first ramp, so the second remains.
    ASSERT_EQ(Open(s, {{kRamp, ""}, {kRamp + 1, ""}, {kRamp + 2, ""}, {kRamp + 3, ""}}), 1);
    EXPECT_TRUE(s.Ramps() == (std::vector<RampStimulus>{{3, 4, 0, -2}}));
}

TEST_F(ShapesDialog, RefusedRowsKeepTheDialogOpenNamingTheRowAndField) {
    struct Case {
        const char* name;
        std::map<int, std::string> typed;
        std::string message;  // the start of the one message
    } cases[] = {
        {"half a ramp", {{kRamp, "1"}, {kRamp + 1, "2"}}, "Ramp, Start: it is empty"},
        {"not a number", {{kSine, "1"}, {kSine + 1, "2"}, {kSine + 2, "x"}, {kSine + 3, "10"}},
         "Sine, Amplitude: \"x\": It is not a number."},
        {"too fast a sine", {{kSine, "1"}, {kSine + 1, "2"}, {kSine + 2, "1"}, {kSine + 3, "30000"}},
         "Sine: the frequency must be greater than 0 and at most 25000 Hz"},
        {"a ramp that ends first", {{kRamp, "3"}, {kRamp + 1, "2"}, {kRamp + 2, "0"}, {kRamp + 3, "1"}},
         "Ramp: it must end after it starts"},
        {"a seed with a fraction",
         {{kNoise, "0"}, {kNoise + 1, "2"}, {kNoise + 2, "0"}, {kNoise + 3, "1"}, {kNoise + 4, "1"}, {kNoise + 5, "1.5"}},
         "Noise, Seed: \"1.5\" is not a whole number"},
        {"too short a correlation time",
         {{kNoise, "0"}, {kNoise + 1, "2"}, {kNoise + 2, "0"}, {kNoise + 3, "1"}, {kNoise + 4, "0.001"}, {kNoise + 5, "1"}},
         "Noise: the correlation time must be at least 0.01 ms"},
    };
    // Each case damages one row and leaves the other two empty, so the single message can only be
    // about that row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages().clear();
        Stimulation s;
        bool open = false;
        EXPECT_EQ(Open(s, c.typed, {}, &open), 0);
        EXPECT_TRUE(open);
        ASSERT_EQ(Messages().size(), 1u);
        // rfind with position 0 matches only at the start, so the message must begin with the
        // row's name and may go on after the expected part.
        EXPECT_EQ(Messages()[0].rfind(c.message, 0), 0u) << Messages()[0];
        // Nothing of a refused row may reach the stimulation, not even its valid entries.
        EXPECT_TRUE(s == Stimulation{});
    }
}

}  // namespace
