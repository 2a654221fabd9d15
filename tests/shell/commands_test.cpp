// Start-up and the commands that edit, load and save the settings.
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "settings/settings.hpp"
#include "resources/ids.hpp"
#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"

namespace hh::testing {
namespace {

using StartUpTest = ShellTest;
using CommandTest = ShellTest;

// A plain substring search over the messages recorded so far. It gives false while none is
// recorded, so a message that arrives late must be waited for first.
bool AnyMessageContains(const std::string& text) {
    for (const auto& m : platform::RecordedMessages())
        if (m.find(text) != std::string::npos) return true;
    return false;
}

// Binary mode keeps "\r\n" as the same two bytes on every platform. The stream is a temporary, so
// the file is flushed and closed when the statement ends, before the program opens it.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the bytes untranslated, so two results can be compared for exact equality. A file that
// cannot be opened gives an empty string, not an error.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(StartUpTest, WithoutASettingsFileTheFrameTakesTheDefaultPlaceSilently) {
    Launch({}, false);
    // A start-up message comes after Launch has returned, as the refused file below shows, so
    // checking for silence straight away would prove little.
    Settle(50);
    const platform::Placement p = window_->FramePlacement();
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 50);
    EXPECT_EQ(p.width, 400);
    // The strip's height is added to the 360, not taken out of it, so the expected height follows
    // whatever the strip measures.
    EXPECT_EQ(p.height, 360 + Plot().StripHeight());
    EXPECT_TRUE(platform::RecordedMessages().empty());
    ASSERT_NE(Plot().StripWindow(), nullptr);
    EXPECT_EQ(Plot().StripWindow()->ClientWidth(), Plot().ClientWidth());
    EXPECT_EQ(Plot().StripWindow()->ClientHeight(), Plot().StripHeight());
    EXPECT_EQ(Step()->Parameters.constants.gNa, 120);

    window_->SetClientSize(500, 380);
    // The new size need not be in force when SetClientSize returns. The strip is measured only
    // once the plot has reached 500.
    ASSERT_TRUE(WaitFor([] { return Plot().ClientWidth() == 500; }, 5000));
    EXPECT_EQ(Plot().StripWindow()->ClientWidth(), 500);  // the strip spans the client
}

TEST_F(StartUpTest, ASettingsFileNamedOnTheCommandLineIsInForceWhenTheWindowAppears) {
    ParameterSet stored;
    SetDefaultParameters(stored);
    // The one value that differs from the defaults: reading 50 instead of 120 later proves that
    // the file was taken.
    stored.constants.gNa = 50;
    settings::WriteSettingsFile("mine.hxl", stored, {100, 120, 500, 420});

    // Only the first name counts. This test never writes the second file, and the empty message
    // list below shows that its absence is not reported either.
    Launch({"mine.hxl", "ignored.hxl"}, false);
    Settle(50);
    EXPECT_EQ(Step()->Parameters.constants.gNa, 50);
    EXPECT_EQ(Step()->Parameters.settingsFileName, "mine.hxl");
    const platform::Placement p = window_->FramePlacement();
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 120);
    EXPECT_EQ(p.width, 500);
    // The stored height is used as it stands; the strip is not added as it is for the default
    // place.
    EXPECT_EQ(p.height, 420);
    EXPECT_TRUE(platform::RecordedMessages().empty());
}

TEST_F(StartUpTest, ARefusedSettingsFileIsReportedOnceTheWindowIsUp) {
    // With no name on the command line, start-up looks for this name in the current folder.
    WriteText("ZELB.hxl", "not a settings file\r\n");
    Launch({}, false);
    EXPECT_TRUE(platform::RecordedMessages().empty());  // not before the window is up
    ASSERT_TRUE(WaitFor([] { return !platform::RecordedMessages().empty(); }, 5000));
    EXPECT_TRUE(AnyMessageContains("ZELB.hxl"));
    EXPECT_EQ(Step()->Parameters.constants.gNa, 120);  // nothing of it was taken
}

TEST_F(CommandTest, SaveAsLoadAndSaveGoThroughTheFileDialog) {
    Launch();
    std::vector<platform::FileDialogRequest> asked;
    // The script captures this by reference, so each assignment below changes what the next dialog
    // returns.
    std::string answer;
    platform::SetFileDialogScript([&](const platform::FileDialogRequest& r) {
        asked.push_back(r);
        return answer;
    });

    Command(resources::kSaveSettings);  // the start-up name, in the current folder
    EXPECT_TRUE(fs::exists("ZELB.hxl"));
    EXPECT_TRUE(asked.empty());

    // The value makes a round trip: 50 is saved, Default puts back 120, and loading must bring 50
    // again.
    Step()->Parameters.constants.gNa = 50;
    answer = (dir_ / "a.hxl").string();
    Command(resources::kSaveSettingsAs);
    // An assertion that ends the test, because asked[0] would be out of range if no dialog had
    // opened.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Save File");
    EXPECT_EQ(asked[0].pattern, "*.HXL");
    EXPECT_TRUE(asked[0].saveAs);
    ASSERT_TRUE(fs::exists(answer));

    Command(resources::kDefault);
    EXPECT_EQ(Step()->Parameters.constants.gNa, 120);
    Command(resources::kLoadSettings);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].title, "Load File");
    EXPECT_FALSE(asked[1].saveAs);
    EXPECT_EQ(Step()->Parameters.constants.gNa, 50);
    EXPECT_TRUE(platform::RecordedMessages().empty());

    // Cancelled dialogs do nothing.
    const std::string saved = ReadText(answer);
    // Until here the answer held the path, which is why the file was read first and is named
    // through dir_ below.
    answer.clear();
    // 70 is neither the saved 50 nor the default 120, so a save or a load that went ahead would
    // show.
    Step()->Parameters.constants.gNa = 70;
    Command(resources::kSaveSettingsAs);
    Command(resources::kLoadSettings);
    EXPECT_EQ(ReadText(dir_ / "a.hxl"), saved);
    EXPECT_EQ(Step()->Parameters.constants.gNa, 70);
    EXPECT_TRUE(platform::RecordedMessages().empty());
}

struct LoadCase {
    const char* name;
    const char* content;  // nullptr: no such file
    const char* message;  // what the message box says first
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadFailureTest : public ShellTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFailureTest, IsReportedNamingTheFileAndChangesNothing) {
    Launch();
    const fs::path file = dir_ / "x.hxl";
    if (GetParam().content) WriteText(file, GetParam().content);
    platform::SetFileDialogScript([&](const platform::FileDialogRequest&) { return file.string(); });
    Step()->Parameters.constants.gNa = 70;

    Command(resources::kLoadSettings);
    ASSERT_EQ(platform::RecordedMessages().size(), 1u);
    const std::string& m = platform::RecordedMessages()[0];
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(m.rfind(GetParam().message, 0), 0u) << m;
    EXPECT_NE(m.find("x.hxl"), std::string::npos) << m;
    EXPECT_EQ(Step()->Parameters.constants.gNa, 70);
    // Had the failed load left x.hxl as the current name, the next Save would write to that file.
    EXPECT_EQ(Step()->Parameters.settingsFileName, "ZELB.hxl");
}

INSTANTIATE_TEST_SUITE_P(Files, LoadFailureTest,
                         ::testing::Values(LoadCase{"Missing", nullptr, "File Not Found"},
                                           LoadCase{"Refused", "12 abc\r\n", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, DefaultAndClearAllResetOnlyTheirOwnRecords) {
    Launch();
    // Declared outside the braces because it is compared after the command. The braces end the
    // life of s before the command works on the same record.
    long double modelFactor;
    {
        auto s = Step();
        s->Parameters.constants.gNa = 50;
        s->Parameters.constants.temp = 16.3L;
        s->Parameters.maxTime = 20;
        s->Parameters.initialVoltage = -7;
        s->Stimuli = s->Stimuli.WithVoltageSteps({{1, -15}});
        s->Stimuli = s->Stimuli.WithCurrentPulses({{1, 2, -10}});
        s->Stimuli = s->Stimuli.WithClampIntervals({{2, 4, -50}});
        // Only Parameters has been given 16.3. Default returns it to 6.3, and the model must then
        // have this same factor.
        modelFactor = s->Model.constants.tempFactor;
    }

    Command(resources::kDefault);
    {
        auto s = Step();
        EXPECT_EQ(s->Parameters.maxTime, 10);
        EXPECT_EQ(s->Parameters.constants.gNa, 120);
        // The L suffix matters: 6.3 has no exact binary form, so a double literal would differ
        // from the long double value.
        EXPECT_EQ(s->Parameters.constants.temp, 6.3L);
        EXPECT_EQ(s->Parameters.initialVoltage, -7);
        EXPECT_EQ(s->Model.constants.gNa, 120);  // handed to the model
        EXPECT_EQ(s->Model.constants.tempFactor, modelFactor);
        EXPECT_EQ(s->Stimuli.VoltageSteps().size(), 1u);
        // Moved off the default again, so that Clear All would be caught if it reset the
        // parameters too.
        s->Parameters.constants.gNa = 50;
    }

    Command(resources::kClearAll);
    auto s = Step();
    EXPECT_EQ(s->Stimuli.VoltageSteps().size(), 0u);
    EXPECT_EQ(s->Stimuli.CurrentPulses().size(), 0u);
    EXPECT_EQ(s->Stimuli.ClampIntervals().size(), 0u);
    EXPECT_EQ(s->Parameters.constants.gNa, 50);
    EXPECT_EQ(s->Parameters.maxTime, 10);
}

struct ValueBoxCase {
    const char* name;
    int command;
    const char* shown;   // the text the box opens with
    const char* typed;   // nullptr: Cancel
    // A pointer to member lets one test body check whichever parameter the command edits.
    long double ParameterSet::*field;
    long double expected;
};

void PrintTo(const ValueBoxCase& c, std::ostream* os) { *os << c.name; }

class ValueBoxTest : public ShellTest, public ::testing::WithParamInterface<ValueBoxCase> {};

TEST_P(ValueBoxTest, ShowsTheValueAndCommitsOnlyOnOk) {
    Launch();
    const ValueBoxCase c = GetParam();
    std::string shown;
    // Pushed before the command because the script runs while the box is open; shown is therefore
    // filled by the time Command returns.
    platform::PushDialogScript([&](platform::DialogTester& t) {
        // Inside the lambda a failed assertion leaves only the lambda. The test goes on, and shown
        // stays empty.
        ASSERT_EQ(t.TemplateId(), resources::kValueBoxDialog);
        shown = t.Text(resources::kValueEntry);
        if (c.typed) {
            t.SetText(resources::kValueEntry, c.typed);
            t.Click(resources::DID_OK);
        } else {
            // Typed before Cancel so that a box which commits regardless would leave 99 instead of
            // the old 10 or 0.
            t.SetText(resources::kValueEntry, "99");
            t.Click(resources::DID_CANCEL);
        }
    });
    Command(c.command);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(Step()->Parameters.*c.field, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ValueBoxTest,
    ::testing::Values(ValueBoxCase{"MaxTime", 342, " 10.0", "20", &ParameterSet::maxTime, 20},
                      ValueBoxCase{"MaxTimeCancelled", 342, " 10.0", nullptr, &ParameterSet::maxTime, 10},
                      ValueBoxCase{"InitialVoltage", 325, " 0.00", "  -15.5", &ParameterSet::initialVoltage, -15.5L},
                      ValueBoxCase{"InitialVoltageCancelled", 325, " 0.00", nullptr, &ParameterSet::initialVoltage, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, RateTablesThatCannotBeLoadedLeaveTheFormulasAndSayWhy) {
    Launch();
    // Click toggles the box, so the expected result is the opposite of whatever the setting was at
    // the start.
    const bool animation = Step()->Parameters.portAnimation;
    platform::PushDialogScript([](platform::DialogTester& t) {
        ASSERT_EQ(t.TemplateId(), resources::kPreferencesDialog);
        t.Click(resources::kLoadTablesCheck);  // there is no ZELB.tbl here
        t.Click(resources::kPortAnimationCheck);
        t.Click(resources::DID_OK);
    });
    Command(resources::kPreferences);
    EXPECT_TRUE(AnyMessageContains("ZELB.tbl"));
    // The stored choice must fall back together with the tables, or the parameters would claim
    // tables that are not in use.
    EXPECT_FALSE(Step()->Parameters.loadAlphaBetaTables);
    EXPECT_FALSE(RateTablesLoaded());
    EXPECT_EQ(Step()->Parameters.portAnimation, !animation);  // the rest of the choice is committed
}

}  // namespace
}  // namespace hh::testing
