// File > Spike Measures: the table of the window's last run, the same as
// batch mode's for the same run, in the window's convention, with Copy.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include <gtest/gtest.h>

#include <string>

#include "fixture.hpp"
#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "engine/spike_measures.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"
#include "shell/shell.hpp"
#include "shell/spike_table.hpp"

namespace hh::testing {
namespace {

using resources::kSpikeMeasuresFirstCell;

class SpikeMeasuresWindowTest : public ShellTest {};

// The table of a run with these settings, measured outside the window.
std::vector<SpikeMeasures> MeasuredElsewhere(long double initialVoltage, long double maxTime,
                                             std::optional<StimulusPulse> pulse = std::nullopt) {
    // The expected table comes from a separate Simulation, so a fault in how the window keeps its
    // last run cannot hide in both sides of a comparison. Settings not passed in stay at the
    // defaults, so a test must pass every value it changes in the window.
    Simulation sim;
    {
        // The guard lives in this inner block so that the lock is released before sim.Run starts.
        auto s = sim.step.Lock();
        s->Parameters.initialVoltage = initialVoltage;
        s->Parameters.maxTime = maxTime;
        if (pulse) {
            s->Stimuli = s->Stimuli.WithCurrentPulses({*pulse});
        }
    }
    // Quiet overrides nothing and is declared before the observer that is given it, so it is
    // destroyed after it.
    struct Quiet final : RunObserver {
    } quiet;
    shell::SpikeTableObserver observer(quiet, shell::kSpikeCriterion);
    sim.Run(observer);
    return observer.Table();
}

void RunInWindow() {
    Command(resources::kStart);
    // Start must be enabled again as well, since a test may call this twice. A timeout ends only
    // this function: the failure is recorded, but the calling test goes on.
    ASSERT_TRUE(WaitFor([] { return RunOver() && shell::IsMenuItemEnabled(resources::kStart); }));
}

struct Shown {
    std::string note, firstPeak, clipboard;
    int rows = 0;
};

// Opens the dialog, reads it, presses Copy, then Close.
Shown OpenSpikeMeasures() {
    Shown shown;
    // A marker text: if Copy wrote nothing, "before" would come back and the comparison with the
    // expected table would fail.
    platform::SetClipboardText("before");
    // The script has to be queued before the command that opens the dialog. It fills shown by
    // reference, so it must have run by the time Command returns.
    platform::PushDialogScript([&](platform::DialogTester& t) {
        ASSERT_EQ(t.TemplateId(), resources::kSpikeMeasuresDialog);
        shown.note = t.Text(resources::kSpikeMeasuresNote);
        // Rows are counted by probing the first cell of each, 10 ids apart, until Text throws for
        // a missing control. With one row, offset 0 is read, offset 10 throws, and rows is 1.
        for (int row = 0;; ++row) {
            try {
                t.Text(kSpikeMeasuresFirstCell + 10 * row);
            } catch (const std::logic_error&) {
                break;
            }
            ++shown.rows;
        }
        // The peak is at offset 3 in a row. Without the check, an empty table would make this read
        // throw.
        if (shown.rows > 0) shown.firstPeak = t.Text(kSpikeMeasuresFirstCell + 3);
        t.Click(resources::kSpikeMeasuresCopy);
        shown.clipboard = platform::ClipboardText();
        t.Click(resources::DID_OK);
        EXPECT_FALSE(t.IsOpen());
    });
    Command(resources::kSpikeMeasures);
    return shown;
}

TEST_F(SpikeMeasuresWindowTest, LastInTheFileMenuAndEmptyBeforeAnyRun) {
    Launch();
    EXPECT_EQ(window_->MenuItemText(shell::kCommandBase + resources::kSpikeMeasures), "Spike Measures");
    const std::vector<platform::MenuItem> menu = resources::MainMenu();
    // The File menu (the Help menu follows it).
    const auto file = std::find_if(menu.begin(), menu.end(), [](const platform::MenuItem& m) { return m.text == "File"; });
    ASSERT_NE(file, menu.end());
    ASSERT_FALSE(file->items.empty());
    EXPECT_EQ(file->items.back().id, shell::kCommandBase + resources::kSpikeMeasures);
    const Shown none = OpenSpikeMeasures();
    EXPECT_EQ(none.rows, 0);
    EXPECT_NE(none.note.find("No run has ended yet"), std::string::npos) << none.note;
}

TEST_F(SpikeMeasuresWindowTest, TheLastRunsTableInEitherConventionAsBatchModeGivesIt) {
    Launch();
    Step()->Parameters.initialVoltage = -15;
    RunInWindow();
    // The window's maximum time was left alone, so the 10 here has to equal its default for the
    // two runs to match.
    const std::vector<SpikeMeasures> expected = MeasuredElsewhere(-15, 10);
    ASSERT_EQ(expected.size(), 1u);
    struct Case {
        // Both texts give the same peak: -102.48 with its sign turned is 102.48, and less 65 that
        // is 37.48.
        SignConvention sign;
        const char* peak;
    } cases[] = {{SignConvention::Hh1952, "-102.48"}, {SignConvention::Modern, "37.48"}};
    for (const Case& c : cases) {
        // Only the sign changes, and no new run is made: the same measures must be shown anew each
        // time the dialog opens.
        Convention convention = Plot().ShownConvention();
        convention.sign = c.sign;
        Plot().SetConvention(convention);
        const Shown shown = OpenSpikeMeasures();
        EXPECT_EQ(shown.rows, 1);
        EXPECT_EQ(shown.firstPeak, c.peak);
        EXPECT_EQ(shown.clipboard, shell::SpikeTableText(expected, Plot().ShownConvention(), '\t'));
        EXPECT_NE(shown.note.find("1 spike at the criterion"), std::string::npos) << shown.note;
    }
    // A run without a spike replaces the table.
    Convention hh1952 = Plot().ShownConvention();
    // The loop ends in the Modern convention, so the sign is set back first.
    hh1952.sign = SignConvention::Hh1952;
    Plot().SetConvention(hh1952);
    Step()->Parameters.initialVoltage = -5;
    RunInWindow();
    const Shown after = OpenSpikeMeasures();
    EXPECT_EQ(after.rows, 0);
    EXPECT_NE(after.note.find("no spike"), std::string::npos) << after.note;
    // Copy must replace the marker text even when the table has no rows.
    EXPECT_EQ(after.clipboard, shell::SpikeTableText({}, Plot().ShownConvention(), '\t'));
}

TEST_F(SpikeMeasuresWindowTest, ALongTrainListsTheFirstSpikesAndCopiesThemAll) {
    Launch();
    {
        auto s = Step();
        s->Parameters.maxTime = 200;
        s->Stimuli = s->Stimuli.WithCurrentPulses({{1, 200, -20}});
    }
    RunInWindow();
    const std::vector<SpikeMeasures> expected = MeasuredElsewhere(0, 200, StimulusPulse{1, 200, -20});
    // Strictly more spikes than rows are needed, or the cut-off list would not be tested.
    ASSERT_GT(expected.size(), shell::kSpikeRowsShown);
    const Shown shown = OpenSpikeMeasures();
    EXPECT_EQ(shown.rows, static_cast<int>(shell::kSpikeRowsShown));
    EXPECT_NE(shown.note.find("Copy gives them all"), std::string::npos) << shown.note;
    // The copied text is compared with the whole table, including the spikes that have no row in
    // the dialog.
    EXPECT_EQ(shown.clipboard, shell::SpikeTableText(expected, Plot().ShownConvention(), '\t'));
}

}  // namespace
}  // namespace hh::testing
