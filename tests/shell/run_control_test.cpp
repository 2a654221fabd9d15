// Start, Pause, Abort, repaints and closing during a run, through the real
// start-up and the window's own message handling.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"
#include "fixture.hpp"
#include "resources/ids.hpp"

namespace hh::testing {
namespace {

using platform::ColourRgb;
using platform::CLR_YELLOW;

// Valid only for the client size given here: in a window of another height the pixel checks below
// would read the wrong row.
constexpr int kAxisY = 200;  // the time axis of a 400 × 380 client

// At rest the V trace lies on the time axis; is it drawn at sample i's time?
bool VTraceShownAt(int sample) {
    // The guard lives until the function returns, so the sample's time, the scale and the pixels
    // are all read under one lock.
    auto traces = Sim().traces.Lock();
    // The plot area begins at client column 80. If timeScale were 32, a sample at t = 2.5 would be
    // looked for at 80 + 80 = 160.
    const int x = 80 + static_cast<int>(Round(traces->samples[sample].t * Plot().Drawing(traces).Geometry.timeScale));
    // One pixel of tolerance on either side. A neighbouring sample drawn there counts too, so
    // tests ask about samples well inside a drawn or an erased stretch.
    for (int dx = -1; dx <= 1; ++dx)
        if (Plot().Surface().PixelAt(x + dx, kAxisY) == ColourRgb(CLR_YELLOW)) return true;
    return false;
}

// Starts a run and pauses it once it has stored `samples`; `paused` is the
// count it then holds still at.
void StartAndPause(int samples, int& paused) {
    Command(resources::kStart);
    // A failed ASSERT leaves only this helper, with paused unchanged. Callers therefore wrap the
    // call in ASSERT_NO_FATAL_FAILURE, and the count comes back through a reference because ASSERT
    // needs a void function.
    ASSERT_TRUE(WaitFor([samples] { return StoredSamples() >= samples; }));
    Command(resources::kPause);
    // The run can store a few more samples before it halts, so the count is read only after this
    // wait and may be above the number asked for.
    Settle(50);
    paused = StoredSamples();
}

// Records 0..800 of the store, copied under the drawing lock.
std::vector<SampleRecord> StoredRecords() {
    auto traces = Sim().traces.Read();
    // The return value is built before the guard goes, so the caller owns a copy that a later run
    // cannot overwrite.
    return std::vector<SampleRecord>(traces->samples.begin(), traces->samples.end());
}

using RunControlTest = ShellTest;

// One start-up scenario. The list must not be empty, because the test takes its first command with
// front() and expects that one to start the run.
struct CommandSequence {
    // Also becomes the last part of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<int> commands;  // sent one after another, without waiting
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it failures would show the raw bytes.
void PrintTo(const CommandSequence& c, std::ostream* os) { *os << c.name; }

class StartTwiceTest : public ShellTest, public ::testing::WithParamInterface<CommandSequence> {};

TEST_P(StartTwiceTest, CreatesOneThreadAndCompletesTheRun) {
    Launch();
    const auto& commands = GetParam().commands;
    Command(commands.front());
    // Checked with no wait: the items must already be disabled when the first command returns.
    EXPECT_EQ(RunItems(), (MenuState{false, false, false}));
    // These arrive while the first start is still in effect. With {301, 302, 301} the loop sends
    // 302 and then 301, and the last one must carry on with the existing thread.
    for (std::size_t i = 1; i < commands.size(); ++i) Command(commands[i]);

    ASSERT_TRUE(WaitFor(RunOver));
    EXPECT_EQ(shell::CalculationThreadsCreated(), 1);
    // A full store shows that the extra commands neither cut the run short nor left it paused.
    EXPECT_EQ(StoredSamples(), 800);
    EXPECT_EQ(RunItems(), (MenuState{true, true, true}));
}

// The last argument names each case, giving for example
// Commands/StartTwiceTest.CreatesOneThreadAndCompletesTheRun/StartThenStartKey.
INSTANTIATE_TEST_SUITE_P(Commands, StartTwiceTest,
                         ::testing::Values(CommandSequence{"StartThenStartKey", {301, 301}},
                                           CommandSequence{"ButtonThenStartKey", {309, 301}},
                                           CommandSequence{"StartPauseStartAtOnce", {301, 302, 301}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunControlTest, PausedRunHoldsStillAndResumesToTheUninterruptedResult) {
    Launch();
    Step()->Parameters.initialVoltage = -15;
    int paused = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndPause(20, paused));
    Settle(200);
    EXPECT_EQ(StoredSamples(), paused);
    EXPECT_TRUE(IsCalcActive());
    // Without this, a run that had finished before the pause would also hold still and pass the
    // check on the count.
    EXPECT_LT(paused, 800);
    EXPECT_EQ(RunItems(), (MenuState{true, true, true}));

    Command(resources::kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    EXPECT_EQ(shell::CalculationThreadsCreated(), 1);
    ASSERT_EQ(StoredSamples(), 800);
    // Both the records and the step count must be saved here, because the second run replaces them
    // in the same simulation object.
    const std::vector<SampleRecord> resumed = StoredRecords();
    const long resumedSteps = Sim().LastRun().steps;

    // The same settings run without a pause, in this thread.
    RunObserver quiet;
    // Runs to its end before returning, so no WaitFor is needed before the store is read.
    Sim().Run(quiet);
    ASSERT_EQ(StoredSamples(), 800);
    EXPECT_EQ(Sim().LastRun().steps, resumedSteps);
    // Compares bytes, so a difference in the last bit of one value fails. The temporary vector
    // lives until the end of the full expression, which keeps its data() valid during memcmp.
    EXPECT_EQ(std::memcmp(resumed.data(), StoredRecords().data(), sizeof(SampleRecord) * resumed.size()), 0);
}

TEST_F(RunControlTest, AVoltageStepAppliedWhileItsDialogIsOpenIsNotAppliedAgainOnOk) {
    Launch();
    {
        // The inner block ends this access to the settings before the run is started.
        auto s = Step();
        s->Stimuli = s->Stimuli.WithVoltageSteps({{5, -15}});
    }
    Command(resources::kStart);
    // The script has to be queued before the command that opens the dialog, since it acts as the
    // user while the dialog is open.
    platform::PushDialogScript([](platform::DialogTester& t) {
        ASSERT_EQ(t.TemplateId(), resources::kVoltageDialog);
        ASSERT_TRUE(WaitFor([] { return StoredSamples() >= 450; }));  // past 5 ms: the step is applied
        t.Click(resources::DID_OK);
    });
    Command(resources::kVoltageSteps);
    ASSERT_TRUE(WaitFor(RunOver));
    ASSERT_EQ(StoredSamples(), 800);
    const std::vector<SampleRecord> edited = StoredRecords();

    RunObserver quiet;
    Sim().Run(quiet);  // the same stimulation, no dialog
    // If OK made the step due again, V would be shifted by a second -15 and the records after that
    // point would differ.
    EXPECT_EQ(std::memcmp(edited.data(), StoredRecords().data(), sizeof(SampleRecord) * edited.size()), 0);
}

TEST_F(RunControlTest, AbortWhilePausedEndsTheRunOnlyAfterStart) {
    Launch();
    int paused = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndPause(20, paused));
    Command(resources::kAbort);
    // Gives an abort that acted at once time to show: the thread would be gone or the calculation
    // no longer active.
    Settle(200);
    EXPECT_TRUE(IsCalcActive());
    EXPECT_TRUE(shell::CalculationThreadExists());
    EXPECT_EQ(StoredSamples(), paused);

    // Start releases the paused thread, which then meets the pending abort. The unchanged count
    // below shows it does so before storing another sample.
    Command(resources::kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    EXPECT_EQ(StoredSamples(), paused);  // not one step more
    EXPECT_EQ(shell::CalculationThreadsCreated(), 1);
    EXPECT_EQ(RunItems(), (MenuState{true, true, true}));
}

TEST_F(RunControlTest, RepaintWhilePausedDrawsTheRunSoFarAtOnce) {
    Launch();
    int paused = 0;
    // 300 samples keep both places checked below well apart: a pause at 310 gives samples 155 and
    // 300.
    ASSERT_NO_FATAL_FAILURE(StartAndPause(300, paused));
    ASSERT_LT(paused, 800);

    Command(resources::kErase);  // Erase: the traces go from the screen
    // Proves the erase worked; otherwise the checks after Repaint could pass on pixels left from
    // before.
    EXPECT_FALSE(VTraceShownAt(paused / 2));
    Repaint();
    EXPECT_TRUE(VTraceShownAt(paused / 2));
    EXPECT_TRUE(VTraceShownAt(paused - 10));
    {
        auto traces = Sim().traces.Lock();  // the paused run holds no lock
        // Record 0 is the start state, so the index of the newest sample equals the count.
        EXPECT_EQ(Plot().StripText(), display::SampleText(traces->samples[paused]));
    }
    // In a pause, Abort takes effect only after Start, so both are sent, in this order, to end the
    // run before the test does.
    Command(resources::kAbort);
    Command(resources::kStart);
    ASSERT_TRUE(WaitFor(RunOver));
}

TEST_F(RunControlTest, EraseDuringARunLeavesAGapThatTheNextRepaintFills) {
    Launch();
    Command(resources::kStart);
    // Sample 100 must be on the screen before the erase, and waiting for 200 puts it well behind
    // the newest one.
    ASSERT_TRUE(WaitFor([] { return StoredSamples() >= 200; }));
    Command(resources::kErase);
    ASSERT_TRUE(WaitFor(RunOver));
    // Makes sure that samples 100 and 790, read below, belong to this run.
    ASSERT_EQ(StoredSamples(), 800);

    EXPECT_FALSE(VTraceShownAt(100));  // drawn before the erase
    EXPECT_TRUE(VTraceShownAt(790));   // drawn after it
    Repaint();
    EXPECT_TRUE(VTraceShownAt(100));
    EXPECT_TRUE(VTraceShownAt(790));
}

class CloseTest : public ShellTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseTest, ClosingTheWindowStopsTheCalculationBeforeTheWindowsGo) {
    const bool paused = GetParam();
    Launch();
    Command(resources::kStart);
    ASSERT_TRUE(WaitFor([] { return StoredSamples() >= 50; }));
    if (paused) {
        Command(resources::kPause);
        Settle(20);
    }
    window_->Close();  // as the title bar's close button
    // No WaitFor here: the thread must have ended by the time Close returns, in the paused case as
    // well, where no Start follows.
    EXPECT_FALSE(shell::CalculationThreadExists());
    EXPECT_FALSE(IsCalcActive());
    EXPECT_LT(StoredSamples(), 800);  // stopped, not waited for
    EXPECT_EQ(Plot().ClientWindow(), nullptr);
    Settle(50);  // what the run posted before it ended reaches no window
}

INSTANTIATE_TEST_SUITE_P(RunState, CloseTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Paused") : std::string("Running"); });

TEST_F(RunControlTest, ConductanceChangedDuringAPauseActsFromTheNextStepAndKeepsTheTemperatureFactor) {
    Launch();
    {
        auto s = Step();
        s->Parameters.initialVoltage = -15;
        // With a factor of 1, a commit that reset the factor would go unnoticed. The long double
        // literal matches the one in the exact comparison below.
        s->Parameters.constants.temp = 16.3L;  // a temperature factor of 3
    }
    int before = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndPause(20, before));

    platform::PushDialogScript([](platform::DialogTester& t) {
        ASSERT_EQ(t.TemplateId(), resources::kConductanceDialog);
        t.SetText(resources::kConductanceFirstEntry + 1, "0");  // gNa
        t.Click(resources::DID_OK);
    });
    Command(resources::kConductances);
    // The samples up to before must have the old conductance and those past after the new one.
    // With both at 23, the loops below check 1 to 23 and 24 to the end.
    const int after = StoredSamples();
    EXPECT_EQ(Step()->Parameters.constants.gNa, 0);
    {
        auto s = Step();
        // The settings and the model each hold constants, so the commit has to reach both; the
        // factor exists beside them and must survive it.
        EXPECT_EQ(s->Model.constants.gNa, 0);
        EXPECT_EQ(s->Model.constants.tempFactor, TemperatureFactor(16.3L));
    }

    Command(resources::kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    auto traces = Sim().traces.Read();
    const TraceStore& Traces = *traces;
    // Guarantees that the second loop checks at least one sample.
    ASSERT_GT(Traces.sampleCount, after);
    for (int i = 1; i <= before; ++i) EXPECT_GT(Traces.samples[i].gNaActual, 0) << "sample " << i;
    // ASSERT inside the loop stops at the first wrong sample instead of reporting hundreds.
    for (int i = after + 1; i <= Traces.sampleCount; ++i)
        ASSERT_EQ(Traces.samples[i].gNaActual, 0) << "sample " << i;
}

struct SodiumCase {
    const char* name;
    // Kept as text because it is typed into the dialog's field, which also tests the reading of
    // the number.
    const char* gNa;
    bool actionPotential;
};

void PrintTo(const SodiumCase& c, std::ostream* os) { *os << c.name; }

class SodiumTest : public ShellTest, public ::testing::WithParamInterface<SodiumCase> {};

TEST_P(SodiumTest, ConductanceFromTheDialogDecidesTheActionPotential) {
    Launch();
    Step()->Parameters.initialVoltage = -15;
    const char* gNa = GetParam().gNa;
    platform::PushDialogScript([gNa](platform::DialogTester& t) {
        t.SetText(resources::kConductanceFirstEntry + 1, gNa);
        t.Click(resources::DID_OK);
    });
    Command(resources::kConductances);
    Command(resources::kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    auto traces = Sim().traces.Read();
    const TraceStore& Traces = *traces;
    ASSERT_EQ(Traces.sampleCount, 800);
    float peak = 0;
    // Depolarisation is negative here, so the peak is the minimum: values of -15, -60 and -100
    // give -100, which passes the limit of -90. A trace that stays at -15 or above keeps clear of
    // -16.
    for (int i = 1; i <= Traces.sampleCount; ++i) peak = std::min(peak, Traces.samples[i].V);
    if (GetParam().actionPotential)
        EXPECT_LT(peak, -90);
    else
        EXPECT_GT(peak, -16);  // the depolarisation only decays
}

INSTANTIATE_TEST_SUITE_P(Dialog520, SodiumTest,
                         ::testing::Values(SodiumCase{"Tetrodotoxin", "0", false},
                                           SodiumCase{"Normal", "120", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunControlTest, MenuItemsFollowTheRunAndTheExport) {
    Launch();
    const MenuState enabled{true, true, true}, disabled{false, false, false};
    EXPECT_EQ(RunItems(), enabled);

    Command(resources::kPause);  // Pause without a calculation
    EXPECT_EQ(RunItems(), enabled);
    // A Pause with nothing to pause must not create a thread either.
    EXPECT_FALSE(shell::CalculationThreadExists());

    Command(resources::kStart);
    EXPECT_EQ(RunItems(), disabled);
    Command(resources::kPause);
    EXPECT_EQ(RunItems(), enabled);
    Command(resources::kStart);
    EXPECT_EQ(RunItems(), disabled);
    // While the run is going, Pause and Abort stay available although the items in RunItems are
    // disabled.
    EXPECT_TRUE(shell::IsMenuItemEnabled(resources::kPause));
    EXPECT_TRUE(shell::IsMenuItemEnabled(resources::kAbort));
    ASSERT_TRUE(WaitFor(RunOver));
    EXPECT_EQ(RunItems(), enabled);

    // Copy Traces to the clipboard: disabled until the export is done.
    platform::PushDialogScript([](platform::DialogTester& t) {
        ASSERT_EQ(t.TemplateId(), resources::kCopyDialog);
        t.Click(resources::kCopyClipboardRadio);
        t.Click(resources::DID_OK);
    });
    Command(resources::kCopyTraces);
    // Read directly after the command, before the wait below gives the export time to finish and
    // enable the item again.
    EXPECT_FALSE(shell::IsMenuItemEnabled(resources::kCopyTraces));
    ASSERT_TRUE(WaitFor([] { return shell::IsMenuItemEnabled(resources::kCopyTraces); }));
    const std::string text = platform::ClipboardText();
    // One line for each of the records 0 to 800, hence 801.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 801);

    // To a file, but the file dialog is cancelled: no export, still enabled.
    platform::SetFileDialogScript([](const platform::FileDialogRequest&) { return std::string(); });
    platform::PushDialogScript([](platform::DialogTester& t) {
        t.Click(resources::kCopyFileRadio);
        t.Click(resources::DID_OK);
    });
    Command(resources::kCopyTraces);
    EXPECT_TRUE(shell::IsMenuItemEnabled(resources::kCopyTraces));
    EXPECT_FALSE(ExportRunning());
}

TEST_F(RunControlTest, CursorShowsTheSampleUnderItAndTheStartUpStateRightOfAnAbortedRun) {
    Launch();
    Step()->Parameters.initialVoltage = -15;
    const auto expectedSample = [](int column) {
        auto traces = Sim().traces.Read();
        // Takes the first sample at or right of the column: with samples at columns 38, 39 and 41,
        // a cursor at 40 shows the one at 41. A result of 0 means that no sample reaches that far.
        for (int i = 1; i <= traces->sampleCount; ++i)
            if (Round(traces->samples[i].t * Plot().Drawing(traces).Geometry.timeScale) >= column) return i;
        return 0;
    };
    const auto showAt = [](int column) {
        Mouse(platform::WM_MOUSEMOVE, 80 + column);
        Settle(20);
        return Plot().StripText();
    };

    Command(resources::kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    Mouse(platform::WM_BUTTON1DOWN, 80 + 40);
    EXPECT_TRUE(Plot().CursorShown());
    // The columns run from near the left edge to near the right one; the plot has 400 - 80 = 320
    // columns in all.
    for (int column : {1, 40, 155, 309}) {
        const int i = expectedSample(column);
        // Rules out a match with the start record, which index 0 would select.
        EXPECT_GT(i, 0);
        EXPECT_EQ(showAt(column), display::SampleText(Sample(i))) << "column " << column;
    }
    Mouse(platform::WM_BUTTON1UP, 80 + 309);

    // Start removes the line; a run aborted as it starts leaves the right part empty.
    Command(resources::kStart);
    EXPECT_FALSE(Plot().CursorShown());
    Command(resources::kAbort);
    ASSERT_TRUE(WaitFor(RunOver));
    // The abort races with the run, so this confirms that the right part of the plot really was
    // left empty.
    ASSERT_LT(StoredSamples(), 700);
    Mouse(platform::WM_BUTTON1DOWN, 80 + 300);
    EXPECT_EQ(expectedSample(300), 0);
    EXPECT_EQ(showAt(300), display::SampleText(Sample(0)));
    Mouse(platform::WM_BUTTON1UP, 80 + 300);
}

TEST_F(RunControlTest, TheRunsTextsReachTheStrip) {
    Launch();
    Step()->Parameters.initialVoltage = 100;  // the corrector fails at the first step, then V leaves the range
    Command(resources::kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    // The text may still be on its way to the window when the run is over.
    Settle(20);
    EXPECT_EQ(StoredSamples(), 0);
    // rfind with position 0 can match only at the beginning, so this tests for a prefix.
    EXPECT_EQ(Plot().StripText().rfind("Error in calculation of ", 0), 0u) << Plot().StripText();
}

TEST_F(RunControlTest, AnErrorInTheCalculationThreadIsReportedAndEndsTheProgram) {
    Launch();
    // Posted by the test itself with no run started, so only the reporting path is exercised.
    shell::PostFatalError(Plot().ClientWindow(), "out of memory");
    ASSERT_TRUE(WaitFor([] { return Plot().ClientWindow() == nullptr; }, 5000));
    // An ASSERT, because the next lines index the first message.
    ASSERT_EQ(platform::RecordedMessages().size(), 1u);
    EXPECT_NE(platform::RecordedMessages()[0].find("out of memory"), std::string::npos);
    EXPECT_NE(platform::RecordedMessages()[0].find("the calculation thread"), std::string::npos);
    EXPECT_TRUE(shell::FatalErrorReported());
}

TEST_F(RunControlTest, ProbeMeasuresTheWindowThreadDuringARunOnly) {
    shell::SetProbeEnabled(true);
    Launch();
    // Drops what the start-up measured, so the count below comes from the run.
    shell::ResetMessageGap();
    Command(resources::kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    const long measured = shell::MessagesMeasured();
    EXPECT_GT(measured, 0);
    RecordProperty("longest_message_gap_ms", std::to_string(shell::LongestMessageGapMs()));
    // The gap depends on the machine, so it is printed and recorded but not held to a limit.
    std::printf("longest gap between two handled messages during the run: %.2f ms (%ld messages)\n",
                shell::LongestMessageGapMs(), measured);
    Settle(50);
    EXPECT_EQ(shell::MessagesMeasured(), measured);  // the probe stops with the run
}

}  // namespace
}  // namespace hh::testing
