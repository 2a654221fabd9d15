// Protocol files in the window: given on the command line, opened and saved
// from the Do menu, refused whole.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"
#include "fixture.hpp"
#include "resources/ids.hpp"
#include "settings/settings.hpp"

namespace hh::testing {
namespace {

using ProtocolTest = ShellTest;

// Runs the windowed program with TOML protocol files, given on its command line or through menu
// commands, and checks the state, the files written and the messages that result. Whole protocols
// are compared as text: both the state in force and a file on disk go through FormatProtocolText,
// so one string comparison covers every value it writes. File dialogs are answered by scripts,
// which have to be set before the command that opens the dialog. A refused file has to leave a
// recorded message and an unchanged state, and a valid one has to give the same run in the window
// as in batch mode.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Binary mode keeps every byte, which matters for run output ending in 0x1A: a text-mode read on
// Windows would stop there. A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A protocol away from the start-up values in every group.
constexpr const char* kLesson = R"([membrane]
gNa_mS_per_cm2 = 100.5
vNa_mV = -110.25
temperature_C = 9.5

[gates]
power_n = 3
multiplier_h = 0.75

[preferences]
port_animation = false

[window]
x = 120
y = 140
width = 520
height = 440

[run]
initial_voltage_mV = -1.5
max_time_ms = 25.0

[[voltage_steps]]
at_ms = 20.0
strength_mV = 3.0

[[current_pulses]]
from_ms = 1.0
to_ms = 1.5
strength_uA_per_cm2 = -30.0

[[current_pulses]]
from_ms = 12.0
to_ms = 12.5
strength_uA_per_cm2 = -40.0

[experiment]
kind = "refractory"
duration_ms = 0.5
intervals_ms = [2.0, 5.0, 10.0]
)";

// The protocol in force in the window, as a file would hold it.
std::string ProtocolInForce() {
    // The protocol is captured inside With, and only the returned copy is formatted afterwards.
    return experiments::FormatProtocolText(Sim().step.With([](const StepState& s) { return experiments::CaptureProtocol(s); }));
}

// Reading and writing again removes differences of layout and of sign convention, so two files
// that spell the same protocol differently give equal text.
std::string Canonical(const fs::path& file) {
    return experiments::FormatProtocolText(experiments::ReadProtocolFile(file.string()));
}

// The stages build on each other: the saved file gets its experiment from the command-line file,
// and the reopening reads what the save wrote.
TEST_F(ProtocolTest, GivenOnTheCommandLineOpenedSavedAndReopenedItIsTheSameProtocol) {
    WriteText("lesson.toml", kLesson);
    Launch({"lesson.toml"}, false);
    Settle(50);
    EXPECT_TRUE(platform::RecordedMessages().empty());
    {
        auto s = Step();
        // The fractions used here, such as 100.5 and -110.25, are exact in binary, so plain
        // equality is enough.
        EXPECT_EQ(s->Parameters.constants.gNa, 100.5L);
        EXPECT_EQ(s->Parameters.constants.vNa, -110.25L);
        EXPECT_EQ(s->Parameters.constants.powerN, 3);
        EXPECT_FALSE(s->Parameters.portAnimation);
        EXPECT_EQ(s->Parameters.initialVoltage, -1.5L);
        EXPECT_EQ(s->Parameters.maxTime, 25);
        EXPECT_EQ(s->Stimuli.CurrentPulses().size(), 2u);
        EXPECT_EQ(s->Stimuli.CurrentPulses().at(1).strength, -40);
        EXPECT_EQ(s->Stimuli.VoltageSteps().size(), 1u);
        EXPECT_EQ(s->Parameters.settingsFileName, "ZELB.hxl");  // Save Settings still writes there
    }
    const platform::Placement p = window_->FramePlacement();
    EXPECT_EQ(p.x, 120);
    EXPECT_EQ(p.y, 140);
    EXPECT_EQ(p.width, 520);
    EXPECT_EQ(p.height, 440);

    std::vector<platform::FileDialogRequest> asked;
    std::string answer = (dir_ / "saved.toml").string();
    // The script holds answer by reference, so changing the string later changes the reply of the
    // same script without setting it again.
    platform::SetFileDialogScript([&](const platform::FileDialogRequest& r) {
        asked.push_back(r);
        return answer;
    });
    Command(resources::kSaveProtocol);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Save Protocol");
    EXPECT_EQ(asked[0].pattern, "*.toml");
    EXPECT_TRUE(asked[0].saveAs);
    ASSERT_TRUE(fs::exists(answer));
    EXPECT_EQ(Canonical(answer), Canonical("lesson.toml"));  // the experiment and the placement included

    // Back to the defaults, then opened from the menu.
    Command(resources::kDefault);
    Command(resources::kClearAll);
    const std::string inForce = ProtocolInForce();
    Step()->Parameters.initialVoltage = 0;
    // One changed field has to change the text; otherwise the equality checked after opening would
    // prove nothing.
    ASSERT_NE(ProtocolInForce(), inForce);
    Command(resources::kOpenProtocol);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].title, "Open Protocol");
    EXPECT_FALSE(asked[1].saveAs);
    EXPECT_TRUE(platform::RecordedMessages().empty());
    // The dialog answered with saved.toml, but the expected values come from lesson.toml, so a
    // loss in either writing or reading shows up here.
    experiments::Protocol expected = experiments::ReadProtocolFile("lesson.toml");
    expected.experiment.reset();  // the window keeps it aside, for saving
    EXPECT_EQ(ProtocolInForce(), experiments::FormatProtocolText(expected));

    // Cancelled dialogs do nothing.
    const std::string saved = ReadText(answer);
    // An empty path stands for a cancelled dialog.
    answer.clear();
    // With the stimuli cleared, a save that ignored the cancel would alter saved.toml, and an open
    // that ignored it would bring the two pulses back.
    Command(resources::kClearAll);
    Command(resources::kSaveProtocol);
    Command(resources::kOpenProtocol);
    EXPECT_EQ(ReadText(dir_ / "saved.toml"), saved);
    EXPECT_EQ(Step()->Stimuli.CurrentPulses().size(), 0u);
}

// In the modern convention Save Protocol writes E and -I and says so in the
// file; opened again in the 1952 window it is the same protocol.
TEST_F(ProtocolTest, SavedInTheModernConventionTheFileDeclaresItAndOpensAsTheSameProtocol) {
    WriteText("lesson.toml", kLesson);
    Launch({"lesson.toml"}, false);
    Settle(50);
    const std::string inForce = ProtocolInForce();
    Convention modern;
    modern.sign = SignConvention::Modern;
    modern.restingPotential = -70;
    shell::Program().plot.SetConvention(modern);
    const fs::path file = dir_ / "modern.toml";
    platform::SetFileDialogScript([&](const platform::FileDialogRequest&) { return file.string(); });
    Command(resources::kSaveProtocol);
    const std::string text = ReadText(file);
    // The leading line break makes the key start a line, and the space after the numbers below
    // ends them, so -70.0 cannot match the start of a longer number.
    EXPECT_NE(text.find("\nconvention = \"modern\""), std::string::npos) << text;
    EXPECT_NE(text.find("\nresting_potential_mV = -70.0 "), std::string::npos) << text;
    EXPECT_NE(text.find("vNa_mV = 40.25 "), std::string::npos) << text;             // -70 - -110.25
    EXPECT_NE(text.find("initial_voltage_mV = -68.5 "), std::string::npos) << text;  // -70 - -1.5
    // The second pulse with its sign turned: -40 is written as 40.
    EXPECT_NE(text.find("strength_uA_per_cm2 = 40.0"), std::string::npos) << text;
    // The window returns to its default convention first, so the conversion back has to come from
    // what the file declares.
    shell::Program().plot.SetConvention(Convention{});
    Command(resources::kDefault);
    Command(resources::kClearAll);
    ASSERT_NE(ProtocolInForce(), inForce);
    Command(resources::kOpenProtocol);
    EXPECT_TRUE(platform::RecordedMessages().empty());
    EXPECT_EQ(ProtocolInForce(), inForce);
    EXPECT_EQ(Canonical(file), Canonical("lesson.toml"));
}

TEST_F(ProtocolTest, ARunAfterOpeningIsTheBatchRunOfTheSameFile) {
    // Two pulses, a clamp and a step: every stimulus record is taken.
    WriteText("run.toml", R"([membrane]
gK_mS_per_cm2 = 30.5
[run]
initial_voltage_mV = -0.5
max_time_ms = 30.0
[[voltage_steps]]
at_ms = 25.0
strength_mV = -4.0
[[current_pulses]]
from_ms = 1.0
to_ms = 1.5
strength_uA_per_cm2 = -25.0
[[current_pulses]]
from_ms = 9.0
to_ms = 9.5
strength_uA_per_cm2 = -60.0
[[clamp_intervals]]
from_ms = 15.0
to_ms = 18.0
voltage_mV = -20.0
)");
    Launch();
    // The file was written by a relative name and is opened here through dir_, so the test relies
    // on dir_ being the working directory.
    platform::SetFileDialogScript([&](const platform::FileDialogRequest&) { return (dir_ / "run.toml").string(); });
    Command(resources::kOpenProtocol);
    ASSERT_TRUE(platform::RecordedMessages().empty());
    Command(resources::kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    std::string windowRun;
    {
        auto traces = Sim().traces.Read();
        // A run with hardly any samples would make the comparison below nearly empty.
        ASSERT_GT(traces->sampleCount, 100);
        // The batch file ends with the byte 0x1A, which is added here to the exported text. The
        // copy is taken before ShutDown.
        windowRun = settings::FormatExportText(traces->samples.data(), traces->sampleCount) + '\x1A';
    }
    shell::ShutDown();

    std::vector<std::string> args = {"hhcalc", "--batch", "--protocol", "run.toml", "--out", "batch.dat"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The closing null follows the usual argv layout and is not counted: six arguments, seven
    // pointers. The pointers lead into args, which must not change from here on.
    argv.push_back(nullptr);
    ASSERT_EQ(shell::BatchMain(static_cast<int>(args.size()), argv.data()), 0);
    // A plain truth check keeps a failure from printing both runs in full.
    EXPECT_TRUE(ReadText("batch.dat") == windowRun) << "the runs differ";
}

struct RefusedCase {
    // Also becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    const char* content;      // nullptr: no such file; "/": a folder
    const char* message;      // how the message box begins
    // Only the menu test looks at this. An empty string is found in any text, so "" passes.
    const char* mentions;     // and what else it says ("" for nothing more)
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedProtocolTest : public ShellTest, public ::testing::WithParamInterface<RefusedCase> {
protected:
    void Prepare(const fs::path& file) {
        const RefusedCase& c = GetParam();
        // The null test comes first because a std::string must not be built from a null pointer.
        // For a null content nothing is created, which is the missing file.
        if (c.content && std::string(c.content) == "/") {
            fs::create_directory(file);
        } else if (c.content) {
            WriteText(file, c.content);
        }
    }
};

constexpr const char* kRefused = "The protocol file was refused; nothing was changed.";

TEST_P(RefusedProtocolTest, FromTheMenuIsReportedAndChangesNothing) {
    Launch();
    const fs::path file = dir_ / "x.toml";
    Prepare(file);
    platform::SetFileDialogScript([&](const platform::FileDialogRequest&) { return file.string(); });
    {
        auto s = Step();
        s->Parameters.constants.gNa = 70;
        s->Parameters.maxTime = 15;
        // Values set by hand are what the refusal has to leave standing, the pulse included.
        s->Stimuli = s->Stimuli.WithCurrentPulses({{1, 2, -20}});
    }
    const std::string before = ProtocolInForce();
    const platform::Placement placement = window_->FramePlacement();

    Command(resources::kOpenProtocol);
    ASSERT_EQ(platform::RecordedMessages().size(), 1u);
    const std::string& m = platform::RecordedMessages()[0];
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the expected text.
    EXPECT_EQ(m.rfind(GetParam().message, 0), 0u) << m;
    EXPECT_NE(m.find("x.toml"), std::string::npos) << m;
    EXPECT_NE(m.find(GetParam().mentions), std::string::npos) << m;
    EXPECT_EQ(ProtocolInForce(), before);
    EXPECT_FALSE(RateTablesLoaded());
    const platform::Placement after = window_->FramePlacement();
    EXPECT_EQ(after.x, placement.x);
    EXPECT_EQ(after.width, placement.width);
}

TEST_P(RefusedProtocolTest, OnTheCommandLineIsReportedOnceTheWindowIsUpAndChangesNothing) {
    Prepare(dir_ / "x.toml");
    Launch({"x.toml"}, false);
    EXPECT_TRUE(platform::RecordedMessages().empty());  // not before the window is up
    // The assertion also guards the access to the first message below.
    ASSERT_TRUE(WaitFor([] { return !platform::RecordedMessages().empty(); }, 5000));
    const std::string& m = platform::RecordedMessages()[0];
    EXPECT_EQ(m.rfind(GetParam().message, 0), 0u) << m;
    EXPECT_NE(m.find("x.toml"), std::string::npos) << m;
    // Nothing was set by hand here, so a refused file has to leave the start-up protocol.
    experiments::Protocol defaults = experiments::DefaultProtocol();
    EXPECT_EQ(ProtocolInForce(), experiments::FormatProtocolText(defaults));
    EXPECT_FALSE(RateTablesLoaded());
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedProtocolTest,
    ::testing::Values(
        RefusedCase{"Missing", nullptr, "File Not Found", ""},
        RefusedCase{"Folder", "/", kRefused, ""},
        RefusedCase{"Syntax", "[run]\nmax_time_ms = = 3\n", kRefused, "line 2"},
        RefusedCase{"UnknownKey", "[run]\nmax_time_ms = 20.0\nlength = 3\n", kRefused, "length"},
        RefusedCase{"ValueOutOfRange", "[membrane]\ngK_mS_per_cm2 = 1.0\n[gates]\npower_n = 300\n", kRefused,
                    "line 4"},
        // Every value is good, but the rate tables it asks for are not there.
        RefusedCase{"RateTablesMissing", "[membrane]\ngNa_mS_per_cm2 = 90.0\n[preferences]\nload_alpha_beta_tables = true\n",
                    kRefused, "load_alpha_beta_tables"}),
    [](const auto& info) { return std::string(info.param.name); });

// Letter case does not matter, only the last ending counts, and there has to be a name before it.
TEST(ProtocolFileName, IsAProtocolByItsTomlEnding) {
    EXPECT_TRUE(shell::IsProtocolFileName("lessons/threshold.toml"));
    EXPECT_TRUE(shell::IsProtocolFileName("A.TOML"));
    EXPECT_FALSE(shell::IsProtocolFileName("ZELB.hxl"));
    EXPECT_FALSE(shell::IsProtocolFileName(".toml"));
    EXPECT_FALSE(shell::IsProtocolFileName("toml"));
    EXPECT_FALSE(shell::IsProtocolFileName("a.toml.hxl"));
}

}  // namespace
}  // namespace hh::testing
