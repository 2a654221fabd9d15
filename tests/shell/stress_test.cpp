// Thousands of random commands, dialogs, resizes and repaints through the
// real start-up code while runs come and go, then a close during a run or a
// pause: nothing may crash or hang, and the store must hold one consistent run.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/fileio.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"
#include "fixture.hpp"
#include "resources/ids.hpp"

namespace hh::testing {
namespace {

constexpr int kOk = 12324, kCancel = 12325;

// Generous bound on every wait: reaching it is a hang, reported as a failure.
constexpr int kWatchdogMs = 30000;

std::string Describe(const SampleRecord& r) {
    std::ostringstream s;
    s << "t " << r.t << " V " << r.V << " x " << r.x << " yV " << r.yV;
    return s.str();
}

// The store as a finished run must leave it: at most 800 samples, every
// record's coordinates those of its values, point i - 1 of every trace the
// coordinates of record i, time never going back, record 0 as start-up wrote it.
void ExpectConsistentStore(const SampleRecord& startUpRecord) {
    auto traces = Sim().traces.Lock();
    const TraceStore& Traces = *traces;
    const int count = Traces.sampleCount;
    ASSERT_LE(count, kStorePoints - 1);
    EXPECT_EQ(std::memcmp(&Traces.samples[0], &startUpRecord, sizeof startUpRecord), 0)
        << "record 0 changed: " << Describe(Traces.samples[0]);
    for (int i = 1; i <= count; ++i) {
        const SampleRecord& r = Traces.samples[static_cast<std::size_t>(i)];
        SampleRecord expected = r;
        ToPlotCoordinates(expected);
        ASSERT_EQ(std::memcmp(&r, &expected, sizeof r), 0) << "record " << i << ": " << Describe(r);
        const std::int32_t ys[kTraceCount] = {r.yV, r.yN, r.yM, r.yH, r.yGK, r.yGNa, r.yIi};
        for (int trace = 0; trace < kTraceCount; ++trace) {
            const PlotPoint p = Traces.tracePoints[static_cast<std::size_t>(trace)][static_cast<std::size_t>(i - 1)];
            ASSERT_EQ(p.x, r.x) << "trace " << trace << " point " << i - 1;
            ASSERT_EQ(p.y, ys[trace]) << "trace " << trace << " point " << i - 1;
        }
        if (i > 1) {
            ASSERT_GE(Traces.tracePoints[TraceV][static_cast<std::size_t>(i - 1)].x,
                      Traces.tracePoints[TraceV][static_cast<std::size_t>(i - 2)].x)
                << "point " << i - 1;
        }
    }
}

// Picks the user's next act. The weights favour the run controls; the rest
// changes settings, the window or the screen while a run may be going on.
class RandomUser {
public:
    explicit RandomUser(std::uint32_t seed) : rng_(seed) {}

    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    template <std::size_t N>
    const char* Pick(const char* const (&choices)[N]) {
        return choices[Below(static_cast<int>(N))];
    }

    void Act() {
        switch (Below(17)) {
        case 0:
        case 1:
            Command(Below(2) ? 301 : 309);  // Start: the menu item or the button
            break;
        case 2:
            Command(resources::kPause);
            break;
        case 3:
            Command(resources::kAbort);
            break;
        case 4:
            Command(resources::kErase);
            break;
        case 5:
            Command(resources::kDefault);
            break;
        case 6:
            Command(resources::kClearAll);
            break;
        case 7: {
            static const char* const gNa[] = {"120", "0", "60", "240"};
            static const char* const gK[] = {"36", "0", "72"};
            const char* na = Pick(gNa);
            const char* k = Pick(gK);
            const bool ok = Below(4) != 0;
            Dialog(520, [na, k, ok](platform::DialogTester& t) {
                t.SetText(resources::kConductanceFirstEntry + 1, na);
                t.SetText(resources::kConductanceFirstEntry, k);
                t.Click(ok ? kOk : kCancel);
            });
            Command(resources::kConductances);
            break;
        }
        case 8: {
            // Port Animation, Consider Multitask, and now and then the rate tables.
            const int which = Below(5);
            Dialog(501, [which](platform::DialogTester& t) {
                t.Click(which < 2 ? 12791 : which < 4 ? 12792 : 12790);
                t.Click(kOk);
            });
            Command(resources::kPreferences);
            break;
        }
        case 9: {
            static const char* const times[] = {"10", "4", "20", "2.5"};
            const char* typed = Pick(times);
            Dialog(510, [typed](platform::DialogTester& t) {
                t.SetText(resources::kValueEntry, typed);
                t.Click(kOk);
            });
            Command(resources::kMaxTime);  // Maximum Time, also raised or lowered during a run
            break;
        }
        case 10: {
            static const char* const volts[] = {"0", "-15", "-40", "100"};
            const char* typed = Pick(volts);
            Dialog(510, [typed](platform::DialogTester& t) {
                t.SetText(resources::kValueEntry, typed);
                t.Click(kOk);
            });
            Command(resources::kInitialVoltage);
            break;
        }
        case 11: {
            static const char* const at[] = {"1", "3", "0.5"};
            static const char* const mv[] = {"-15", "-30", "10"};
            const char* a = Pick(at);
            const char* v = Pick(mv);
            Dialog(550, [a, v](platform::DialogTester& t) {
                t.SetText(resources::kVoltageFirstEntry, a);
                t.SetText(resources::kVoltageFirstEntry + 1, v);
                t.Click(kOk);
            });
            Command(resources::kVoltageSteps);  // Voltage steps, written back between two steps
            break;
        }
        case 12: {
            static const int widths[] = {400, 120, 1, 900, 640};
            static const int heights[] = {380, 200, 60, 500};
            window->SetClientSize(widths[Below(5)], heights[Below(4)]);
            break;
        }
        case 13:
            Plot().ClientWindow()->Invalidate();
            platform::Application::ProcessEvents();
            break;
        case 14:
            if (shell::IsMenuItemEnabled(resources::kCopyTraces)) {  // Copy Traces, as the menu offers it
                Dialog(570, [](platform::DialogTester& t) {
                    t.Click(resources::kCopyClipboardRadio);
                    t.Click(kOk);
                });
                Command(resources::kCopyTraces);
            }
            break;
        case 15:
            // Save As or Load of one settings file: a load also moves and sizes the frame.
            Command(Below(2) ? 307 : 305);
            break;
        default:
            Mouse(platform::WM_MOUSEMOVE, 80 + Below(400));
            break;
        }
        // The event loop now and then, briefly: posts, paints and run ends are handled.
        switch (Below(4)) {
        case 0:
            platform::Application::ProcessEvents();
            break;
        case 1:
            Settle(1);
            break;
        default:
            break;
        }
    }

    platform::Window* window = nullptr;
    int dialogsExpected = 0;
    int dialogsSeen = 0;
    std::vector<std::string> wrongDialogs;

private:
    void Dialog(int id, std::function<void(platform::DialogTester&)> act) {
        ++dialogsExpected;
        platform::PushDialogScript([this, id, act](platform::DialogTester& t) {
            ++dialogsSeen;
            if (t.TemplateId() != id) {
                wrongDialogs.push_back("expected " + std::to_string(id) + ", got " + std::to_string(t.TemplateId()));
                t.Click(kCancel);
                return;
            }
            act(t);
        });
    }

    std::mt19937 rng_;
};

struct StressCase {
    const char* name;
    std::uint32_t seed;
    int acts;
    bool closeWhilePaused;
};

void PrintTo(const StressCase& c, std::ostream* os) { *os << c.name; }

class StressTest : public ShellTest, public ::testing::WithParamInterface<StressCase> {};

TEST_P(StressTest, RandomActsDuringRunsEndInAConsistentStoreAndAPromptClose) {
    const StressCase c = GetParam();
    // Tables beside the program, so that the Preferences can switch them during a run.
    WriteFileReplacing("ZELB.tbl", BuildRateTableFile());
    Launch();
    const SampleRecord startUpRecord = Sample(0);

    const std::string settingsFile = (dir_ / "stress.hxl").string();
    platform::SetFileDialogScript([settingsFile](const platform::FileDialogRequest&) { return settingsFile; });
    RandomUser user(c.seed);
    user.window = window_;
    for (int i = 0; i < c.acts && !::testing::Test::HasFatalFailure(); ++i) user.Act();

    std::printf("%d acts, %d calculation threads, %zu message boxes\n", c.acts, shell::CalculationThreadsCreated(),
                platform::RecordedMessages().size());
    EXPECT_EQ(user.dialogsSeen, user.dialogsExpected);
    EXPECT_TRUE(user.wrongDialogs.empty()) << user.wrongDialogs.front();
    EXPECT_FALSE(shell::FatalErrorReported());
    ASSERT_NE(Plot().ClientWindow(), nullptr);

    // Let whatever run exists finish: a paused one is resumed, a long one aborted.
    Command(resources::kAbort);
    Command(resources::kStart);
    ASSERT_TRUE(WaitFor(RunOver, kWatchdogMs)) << "the last run did not end";
    Settle(20);
    EXPECT_FALSE(IsCalcActive());
    EXPECT_GE(shell::CalculationThreadsCreated(), 1);
    EXPECT_EQ(RunItems(), (MenuState{true, true, true}));
    ASSERT_TRUE(WaitFor([] { return !ExportRunning(); }, kWatchdogMs));
    ExpectConsistentStore(startUpRecord);

    // One more whole run at the defaults gives the uninterrupted result.
    Command(resources::kDefault);
    Step()->Parameters.initialVoltage = -15;
    Command(resources::kStart);
    ASSERT_TRUE(WaitFor(RunOver, kWatchdogMs));
    ExpectConsistentStore(startUpRecord);
    EXPECT_EQ(StoredSamples(), 800);

    // Then close during a run, or during a pause.
    window_->SetClientSize(400, 380);
    Command(resources::kStart);
    ASSERT_TRUE(WaitFor([] { return StoredSamples() >= 30; }, kWatchdogMs));
    if (c.closeWhilePaused) {
        Command(resources::kPause);
        Settle(10);
        EXPECT_TRUE(IsCalcActive());
    }
    // Kept runs to compare (or stimuli in no file) ask first: Discard ends at once.
    const bool asks = Plot().KeptRuns().size() >= 2 || shell::StimuliUnsaved(shell::Program());
    bool asked = false;
    if (asks)
        platform::PushDialogScript([&asked](platform::DialogTester& t) {
            asked = t.TemplateId() == resources::kQuitDialog;
            t.Click(resources::kQuitDiscard);
        });
    window_->Close();
    EXPECT_EQ(asked, asks);
    EXPECT_FALSE(shell::CalculationThreadExists());
    EXPECT_FALSE(IsCalcActive());
    EXPECT_EQ(Plot().ClientWindow(), nullptr);
    Settle(20);  // what the run posted before it ended reaches no window
    ExpectConsistentStore(startUpRecord);
    EXPECT_FALSE(shell::FatalErrorReported());
}

INSTANTIATE_TEST_SUITE_P(Seeds, StressTest,
                         ::testing::Values(StressCase{"CloseWhileRunning", 20261222u, 2500, false},
                                           StressCase{"CloseWhilePaused", 4711u, 2500, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// At 100 °C the first step already makes the gates infinite; at a maximum
// time of 4 ms that step is a sample, and the repaint lays the channel
// animation out with it.
TEST_F(ShellTest, ARunWhoseGatesBecomeInfiniteIsRepaintedWithTheAnimation) {
    Launch();
    ASSERT_TRUE(Step()->Parameters.portAnimation);
    Step()->Parameters.initialVoltage = -15;
    platform::PushDialogScript([](platform::DialogTester& t) {
        ASSERT_EQ(t.TemplateId(), resources::kOtherConstantsDialog);
        t.SetText(resources::kOtherFirstEntry + 1, "100");
        t.Click(kOk);
    });
    Command(resources::kOtherConstants);
    platform::PushDialogScript([](platform::DialogTester& t) {
        t.SetText(resources::kValueEntry, "4");
        t.Click(kOk);
    });
    Command(resources::kMaxTime);
    ASSERT_EQ(Step()->Parameters.constants.temp, 100);
    ASSERT_EQ(Step()->Parameters.maxTime, 4);

    Command(resources::kStart);
    ASSERT_TRUE(WaitFor(RunOver, kWatchdogMs));
    ASSERT_GE(StoredSamples(), 1);
    const SampleRecord last = Sample(StoredSamples());
    ASSERT_FALSE(std::isfinite(last.m) && std::isfinite(last.h) && std::isfinite(last.n)) << "m " << last.m;

    Repaint();  // returns: the combs slide a bounded way
    window_->SetClientSize(500, 300);
    ASSERT_TRUE(WaitFor([] { return Plot().ClientWidth() == 500; }, kWatchdogMs));
    Settle(20);
    EXPECT_FALSE(shell::FatalErrorReported());
}

}  // namespace
}  // namespace hh::testing
