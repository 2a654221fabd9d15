// The window's sign convention and true current switch: chosen in Do >
// Conventions, kept for the user, read at start-up, and used by the dialogs
// the commands open. Its own small fixture: the program started in a scratch
// folder with a per-user store of its own.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "shell/shell.hpp"

namespace {

namespace fs = std::filesystem;
using namespace hh;
using hh::platform::DialogTester;

// Each test gets a scratch folder, and HHCALC_USER_SETTINGS points at a user.ini inside it, so
// what one session stores can be read by the next without reaching the user's own settings. A test
// starts the program, queues a dialog script, and then dispatches the command that opens the
// dialog. Results are read from the program's state: the convention from the plot, the parameters
// from the simulation's step state. TearDown shuts the program down before the environment
// variable, the working directory and the folder are put back.
class ConventionsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart; remove_all clears
        // what an earlier process with the same id may have left.
        folder_ = fs::path(::testing::TempDir()) / ("hhcalc-conventions-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        old_ = fs::current_path();
        fs::current_path(folder_);
        store_ = (folder_ / "user.ini").string();
        // The text is copied because setenv below may invalidate the pointer getenv returned.
        // hadBefore_ tells a variable that was unset from one set to an empty text, so that
        // TearDown can restore either.
        const char* before = std::getenv("HHCALC_USER_SETTINGS");
        hadBefore_ = before != nullptr;
        if (before) before_ = before;
        setenv("HHCALC_USER_SETTINGS", store_.c_str(), 1);
        platform::SetScriptedMode(true);
        platform::RecordedMessages().clear();
    }
    void TearDown() override {
        shell::ShutDown();
        platform::SetScriptedMode(false);
        if (hadBefore_) setenv("HHCALC_USER_SETTINGS", before_.c_str(), 1);
        else unsetenv("HHCALC_USER_SETTINGS");
        // The working directory moves out of the folder before the folder is deleted.
        fs::current_path(old_);
        fs::remove_all(folder_);
    }
    void Start() { ASSERT_NE(shell::StartUp({}), nullptr); }
    void Command(int offset) { shell::DispatchCommand(static_cast<std::uint16_t>(offset)); }
    shell::MainWindowState& Program() { return shell::Program(); }
    // Returned by value: the access from Read() lasts only for this expression, so a reference
    // would outlive it.
    ParameterSet Parameters() { return Program().sim.step.Read()->Parameters; }

    fs::path folder_, old_;
    std::string store_;
    bool hadBefore_ = false;
    std::string before_;
};

TEST_F(ConventionsCommand, AFreshUserGetsThe1952ConventionAndTheConductanceRule) {
    Start();
    EXPECT_FALSE(Program().plot.ShownConvention().IsModern());
    EXPECT_EQ(Program().plot.ShownConvention().restingPotential, kDefaultRestingPotential);
    EXPECT_FALSE(Parameters().trueCurrent);
}

TEST_F(ConventionsCommand, TheChoiceIsInForceAtOnceAndAtTheNextStart) {
    using namespace hh::resources;
    Start();
    platform::PushDialogScript([](DialogTester& t) {
        t.Click(kConventionModernRadio);
        t.SetText(kRestingPotentialEntry, "-70");
        t.Click(kTrueCurrentCheck);
        t.Click(DID_OK);
    });
    Command(kConventions);
    EXPECT_TRUE(Program().plot.ShownConvention().IsModern());
    EXPECT_EQ(Program().plot.ShownConvention().restingPotential, -70);
    EXPECT_TRUE(Parameters().trueCurrent);
    EXPECT_TRUE(platform::RecordedMessages().empty());

    // The next session starts with it; the settings file never holds it.
    shell::ShutDown();
    Start();
    EXPECT_TRUE(Program().plot.ShownConvention().IsModern());
    EXPECT_EQ(Program().plot.ShownConvention().restingPotential, -70);
    EXPECT_TRUE(Parameters().trueCurrent);

    // Cancel changes nothing.
    platform::PushDialogScript([](DialogTester& t) {
        t.Click(kConvention1952Radio);
        t.Click(DID_CANCEL);
    });
    Command(kConventions);
    EXPECT_TRUE(Program().plot.ShownConvention().IsModern());
}

// The commands' dialogs take the window's convention: InitV, a clamp voltage.
TEST_F(ConventionsCommand, TheDialogsReadAndShowInTheWindowsConvention) {
    using namespace hh::resources;
    ASSERT_TRUE(platform::SetUserSetting("convention", "modern"));
    Start();
    std::string shown;
    platform::PushDialogScript([&](DialogTester& t) {
        shown = t.Text(kValueEntry);
        t.SetText(kValueEntry, "-50");
        t.Click(DID_OK);
    });
    Command(kInitialVoltage);
    EXPECT_EQ(shown, "-65.00");
    EXPECT_EQ(Parameters().initialVoltage, -15);

    platform::PushDialogScript([](DialogTester& t) {
        t.SetText(kPulseFirstEntry, "1");
        t.SetText(kPulseFirstEntry + 1, "2");
        t.SetText(kPulseFirstEntry + 2, "-5");
        t.Click(DID_OK);
    });
    Command(kVoltageClamp);
    {
        auto s = Program().sim.step.Read();
        EXPECT_EQ(s->Stimuli.ClampIntervals().size(), 1u);
        EXPECT_EQ(s->Stimuli.ClampIntervals().at(0).strength, -60);
    }
    platform::PushDialogScript([](DialogTester& t) {
        t.SetText(kPulseFirstEntry, "1");
        t.SetText(kPulseFirstEntry + 1, "2");
        t.SetText(kPulseFirstEntry + 2, "30");
        t.Click(DID_OK);
    });
    Command(kCurrentPulses);
    EXPECT_EQ(Program().sim.step.Read()->Stimuli.CurrentPulses().at(0).strength, -30);
}

// The check box switches the engine: a pulse under gNa = gK = 0 relaxes
// towards vL + I/gL with the box on, towards vL + I/gL² (the current over the
// total conductance) with it off.
TEST_F(ConventionsCommand, TheTrueCurrentBoxSwitchesTheEngine) {
    using namespace hh::resources;
    const long double current = -1;
    struct Case {
        bool box;
        long double gLPower;  // the target's I/gL^power
    };
    for (const Case c : {Case{true, 1}, Case{false, 2}}) {
        SCOPED_TRACE(c.box ? "box on" : "box off");
        Start();
        platform::PushDialogScript([&](DialogTester& t) {
            if (c.box) t.Click(kTrueCurrentCheck);
            t.Click(DID_OK);
        });
        Command(kConventions);
        ASSERT_EQ(Parameters().trueCurrent, c.box);
        {
            auto s = Program().sim.step.Lock();
            s->Parameters.constants.gNa = 0;
            s->Parameters.constants.gK = 0;
            s->Parameters.maxTime = 100;  // fifteen times Cm/gL
            s->Stimuli = s->Stimuli.WithCurrentPulses({{0, 200, current}});
        }
        RunObserver quiet;
        Program().sim.Run(quiet);
        const MembraneConstants k = Parameters().constants;
        const long double target = k.vL + current / powl(k.gL, c.gLPower);
        {
            auto traces = Program().sim.traces.Read();
            ASSERT_GT(traces->sampleCount, 0);
            EXPECT_NEAR(traces->samples[traces->sampleCount].V, target, 1e-3L);
        }
        shell::ShutDown();
        fs::remove(store_);
    }
}

}  // namespace

namespace {

// A value typed in one convention comes back as typed in the other, and an
// OK without an edit changes no value, whatever Er: the conversion goes
// through the decimals, not through a binary round trip.
TEST_F(ConventionsCommand, AnOkWithoutAnEditChangesNoValueInTheModernConvention) {
    using namespace hh::resources;
    const int vL = kConductanceFirstEntry + 5;
    for (const char* er : {"-65", "-70.3", "-64.99"}) {
        SCOPED_TRACE(std::string("Er ") + er);
        ASSERT_TRUE(platform::SetUserSetting("convention", "modern"));
        ASSERT_TRUE(platform::SetUserSetting("restingPotential", er));
        Start();
        ASSERT_TRUE(Program().plot.ShownConvention().IsModern());
        const MembraneConstants before = Parameters().constants;
        platform::PushDialogScript([](DialogTester& t) { t.Click(DID_OK); });
        Command(kConductances);
        const MembraneConstants after = Parameters().constants;
        EXPECT_EQ(after.vK, before.vK);
        EXPECT_EQ(after.vNa, before.vNa);
        EXPECT_EQ(after.vL, before.vL) << "vL " << static_cast<double>(after.vL);
        platform::PushDialogScript([](DialogTester& t) { t.Click(DID_OK); });
        Command(kInitialVoltage);
        EXPECT_EQ(Parameters().initialVoltage, 0);
        shell::ShutDown();
    }
    // -54.4 typed at Er -65 is the vL that -10.6 typed in the 1952 convention gives.
    ASSERT_TRUE(platform::SetUserSetting("restingPotential", "-65"));
    Start();
    std::string shown;
    platform::PushDialogScript([&](DialogTester& t) {
        t.SetText(vL, "-54.4");
        t.Click(DID_OK);
    });
    Command(kConductances);
    EXPECT_EQ(Parameters().constants.vL, -10.6L);
    platform::PushDialogScript([&](DialogTester& t) {
        shown = t.Text(vL);
        t.Click(DID_CANCEL);
    });
    Command(kConductances);
    EXPECT_EQ(shown, "-54.40");
}

}  // namespace
