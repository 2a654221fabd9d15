// The modern sign convention in the dialogs, the Conventions dialog, the
// choice kept per user and the export: what a person types is stored in the
// 1952 convention and shown again as typed.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"
#include "settings/settings.hpp"

using namespace hh;
using namespace hh::settings;
using hh::platform::DialogTester;
using hh::resources::DID_OK;

namespace {

// Opens the settings dialogs with scripted input and checks that typed values are converted on the
// way in and back on the way out. A script is pushed before the dialog function is called, runs
// while that dialog is open, and acts through DialogTester; refusals are read from
// RecordedMessages, a list shared by the tests. In the modern convention a potential is E = Er - V
// and a current changes sign, while a default Convention leaves numbers alone. The same rule is
// then checked on the export of a simulated run and on stimulus texts, along with the stored user
// choice and the menu entry.
const Convention kModern{SignConvention::Modern, -65};
// A second resting potential, so that a conversion with -65 built in would be noticed.
const Convention kModernAt70{SignConvention::Modern, -70};

// The dialog's state: what it was opened on, and what OK stored.
struct Stored {
    ParameterSet p{};
    std::vector<VoltageStep> steps;
    std::vector<StimulusPulse> pulses;
    Stored() { SetDefaultParameters(p); }
};

// One field a person types a potential or current into.
struct FieldCase {
    const char* name;
    int id;  // the entry field
    // Runs the dialog on the given state and returns its result, 1 after an accepted OK.
    std::function<int(Stored&, const Convention&)> open;
    // Reads back the value that the dialog stored, without conversion.
    std::function<long double(const Stored&)> stored;
    const char* typed;     // as the field formats it, so that it reads back the same
    long double expected;  // stored, 1952 convention, at Er = -65
};

int OpenPulses(Stored& s, const Convention& c, PulseStrength strength) {
    return EditStimulusPulses(nullptr, s.pulses, "", "", strength, c);
}

const std::vector<FieldCase>& FieldCases() {
    using namespace hh::resources;
    static const std::vector<FieldCase> all = {
        {"initial voltage", kValueEntry,
         [](Stored& s, const Convention& c) { return RunInitialVoltageBox(nullptr, s.p.initialVoltage, c); },
         [](const Stored& s) { return s.p.initialVoltage; }, "-50.00", -15},
        {"vK", kConductanceFirstEntry + 3,
         [](Stored& s, const Convention& c) { return RunConductanceDialog(nullptr, s.p, c); },
         [](const Stored& s) { return s.p.constants.vK; }, "-77.00", 12},
        {"vNa", kConductanceFirstEntry + 4,
         [](Stored& s, const Convention& c) { return RunConductanceDialog(nullptr, s.p, c); },
         [](const Stored& s) { return s.p.constants.vNa; }, "50.00", -115},
        {"vL", kConductanceFirstEntry + 5,
         [](Stored& s, const Convention& c) { return RunConductanceDialog(nullptr, s.p, c); },
         [](const Stored& s) { return s.p.constants.vL; }, "-54.39", -10.61L},
        {"voltage step", kVoltageFirstEntry + 1,
         [](Stored& s, const Convention& c) { return RunVoltageDialog(nullptr, s.steps, c); },
         [](const Stored& s) { return s.steps.at(0).strength; }, "-40.5", -24.5L},
        {"pulse strength", kPulseFirstEntry + 2,
         [](Stored& s, const Convention& c) { return OpenPulses(s, c, PulseStrength::Current); },
         [](const Stored& s) { return s.pulses.at(0).strength; }, "30.0", -30},
        {"clamp voltage", kPulseFirstEntry + 2,
         [](Stored& s, const Convention& c) { return OpenPulses(s, c, PulseStrength::Potential); },
         [](const Stored& s) { return s.pulses.at(0).strength; }, "-9.0", -56},
    };
    return all;
}

class Conventions : public ::testing::Test {
protected:
    // The list outlives a test, so messages of an earlier one would upset the checks for an empty
    // list or an exact count.
    void SetUp() override { platform::RecordedMessages().clear(); }
};

// Typed in the modern convention, stored in the 1952 one, shown again as typed.
TEST_F(Conventions, EveryFieldRoundTripsThroughTheStoredValue) {
    using namespace hh::resources;
    for (const FieldCase& f : FieldCases()) {
        SCOPED_TRACE(f.name);
        // Fresh state for each field, so one case cannot lend its value to the next.
        Stored s;
        // Pushed before the dialog opens, since f.open returns only when the dialog has ended.
        // That also keeps the captured locals alive while the script runs.
        platform::PushDialogScript([&](DialogTester& t) {
            // The stimulus rows need their times; row 1 only.
            if (t.TemplateId() == kVoltageDialog) t.SetText(kVoltageFirstEntry, "1.00");
            if (t.TemplateId() == kPulseDialog) {
                t.SetText(kPulseFirstEntry, "1.00");
                t.SetText(kPulseFirstEntry + 1, "2.00");
            }
            t.SetText(f.id, f.typed);
            t.Click(DID_OK);
        });
        ASSERT_EQ(f.open(s, kModern), 1);
        // Decimals such as -54.39 have no exact binary form, so the subtraction leaves a tiny
        // rest.
        EXPECT_NEAR(static_cast<double>(f.stored(s)), static_cast<double>(f.expected), 1e-12);
        std::string shownAgain;
        // Reads the field without clicking OK, so this second opening leaves the stored value as
        // it is.
        platform::PushDialogScript([&](DialogTester& t) { shownAgain = t.Text(f.id); });
        f.open(s, kModern);
        // The fields show their value right-aligned; the value box keeps the blanks it was given.
        EXPECT_EQ(shownAgain.substr(shownAgain.find_first_not_of(' ')), f.typed);
        EXPECT_TRUE(platform::RecordedMessages().empty());
    }
}

// The 1952 convention is every field as it always was: what is typed is stored.
TEST_F(Conventions, The1952ConventionStoresWhatIsTyped) {
    for (const FieldCase& f : FieldCases()) {
        SCOPED_TRACE(f.name);
        Stored s;
        platform::PushDialogScript([&](DialogTester& t) {
            using namespace hh::resources;
            if (t.TemplateId() == kVoltageDialog) t.SetText(kVoltageFirstEntry, "1.00");
            if (t.TemplateId() == kPulseDialog) {
                t.SetText(kPulseFirstEntry, "1.00");
                t.SetText(kPulseFirstEntry + 1, "2.00");
            }
            t.SetText(f.id, f.typed);
            t.Click(DID_OK);
        });
        ASSERT_EQ(f.open(s, Convention{}), 1);
        long double typed = 0;
        // The expected value goes through the same parser as the field, so the comparison can be
        // exact.
        ASSERT_TRUE(ParseNumber(f.typed, typed));
        EXPECT_EQ(f.stored(s), typed);
    }
}

TEST_F(Conventions, TheEquilibriumPotentialsShowAsMembranePotentials) {
    using namespace hh::resources;
    Stored s;
    std::vector<std::string> shown;
    platform::PushDialogScript([&](DialogTester& t) {
        // Three conductances come first, then three potentials. At Er = -70 the latter are -70 -
        // 12 = -82, -70 + 115 = 45 and -70 + 10.6 = -59.4.
        for (int i = 0; i < 6; ++i) shown.push_back(t.Text(kConductanceFirstEntry + i));
    });
    RunConductanceDialog(nullptr, s.p, kModernAt70);
    // Conductances unchanged; vK 12, vNa -115, vL -10.6 at Er = -70.
    EXPECT_EQ(shown, (std::vector<std::string>{"36.00", "120.00", "0.30", "-82.00", "45.00", "-59.40"}));
}

// A potential beyond the stored range is refused with the range as typed.
TEST_F(Conventions, APotentialOutOfRangeNamesTheRangeInTheConvention) {
    Stored s;
    bool stayedOpen = false;
    platform::PushDialogScript([&](DialogTester& t) {
        // Taken as a stored value, 99990 would lie within ±100000, but converted it is -65 - 99990
        // = -100055. The check therefore has to follow the conversion, and its limits appear as
        // -65 - 100000 and -65 + 100000.
        t.SetText(hh::resources::kValueEntry, "99990");
        t.Click(DID_OK);
        // A refused OK leaves the dialog open for another try; it ends with the script, and the
        // result is 0.
        stayedOpen = t.IsOpen();
    });
    EXPECT_EQ(RunInitialVoltageBox(nullptr, s.p.initialVoltage, kModern), 0);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(platform::RecordedMessages()[0],
              "The initial voltage must be from -100065.00 to 99935.00 mV; 99990 is out of range.");
    EXPECT_EQ(s.p.initialVoltage, 0);
}

// ---------------------------------------------------------------- the Conventions dialog

TEST_F(Conventions, TheDialogSetsTheConventionRestingPotentialAndTrueCurrent) {
    using namespace hh::resources;
    ConventionChoice choice;
    std::string shownEr;
    bool shown1952 = false;
    platform::PushDialogScript([&](DialogTester& t) {
        // Read before the clicks below, so these are the values the dialog opened with.
        shownEr = t.Text(kRestingPotentialEntry);
        shown1952 = t.Checked(kConvention1952Radio) && !t.Checked(kConventionModernRadio);
        t.Click(kConventionModernRadio);
        t.SetText(kRestingPotentialEntry, "-70.5");
        t.Click(kTrueCurrentCheck);
        t.Click(DID_OK);
    });
    ASSERT_EQ(RunConventionsDialog(nullptr, choice), 1);
    EXPECT_EQ(shownEr, "-65.00");
    EXPECT_TRUE(shown1952);
    EXPECT_TRUE(choice.convention.IsModern());
    // -70.5 is exact in binary, so no tolerance is needed.
    EXPECT_EQ(choice.convention.restingPotential, -70.5L);
    EXPECT_TRUE(choice.trueCurrent);
}

TEST_F(Conventions, ABadRestingPotentialIsRefusedAndChangesNothing) {
    using namespace hh::resources;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", "The resting potential: \"abc\" is not a number."},
        {"250", "The resting potential must be from -200 to 200 mV; \"250\" is out of range."},
    };
    for (const auto& [typed, message] : cases) {
        SCOPED_TRACE(typed);
        // Clang 14 cannot capture a structured binding in a lambda; a named copy can be.
        const std::string text = typed;
        platform::RecordedMessages().clear();
        ConventionChoice choice;
        bool stayedOpen = false;
        platform::PushDialogScript([&](DialogTester& t) {
            t.Click(kConventionModernRadio);
            t.SetText(kRestingPotentialEntry, text);
            t.Click(DID_OK);
            stayedOpen = t.IsOpen();
        });
        EXPECT_EQ(RunConventionsDialog(nullptr, choice), 0);
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(platform::RecordedMessages(), std::vector<std::string>{message});
        EXPECT_FALSE(choice.convention.IsModern());
        EXPECT_EQ(choice.convention.restingPotential, kDefaultRestingPotential);
    }
}

// The choice is kept in the per-user store, here a scratch file.
TEST_F(Conventions, TheChoiceIsKeptForTheUser) {
    // A name of this process's own: other test runs on the machine use the folder too.
    const std::string file = testing::TempDir() + "conventions-user-" + std::to_string(::getpid()) + ".ini";
    // Clears a leftover file so that the first read finds no settings; removing a missing file is
    // no error.
    std::filesystem::remove(file);
    const char* before = std::getenv("HHCALC_USER_SETTINGS");
    // Copied at once, because the later setenv may invalidate the pointer from getenv. The pointer
    // itself still tells unset from set but empty.
    const std::string saved = before ? before : "";
    setenv("HHCALC_USER_SETTINGS", file.c_str(), 1);

    // With no file there yet, the defaults must come back.
    const ConventionChoice fresh = ReadUserConventions();
    EXPECT_FALSE(fresh.convention.IsModern());
    EXPECT_EQ(fresh.convention.restingPotential, kDefaultRestingPotential);
    EXPECT_FALSE(fresh.trueCurrent);

    // Differs from the defaults in its three values, so a value that was not written would show.
    ConventionChoice choice{{SignConvention::Modern, -70.25L}, true};
    ASSERT_TRUE(WriteUserConventions(choice));
    const ConventionChoice read = ReadUserConventions();
    EXPECT_TRUE(read.convention.IsModern());
    EXPECT_EQ(read.convention.restingPotential, -70.25L);
    EXPECT_TRUE(read.trueCurrent);

    // A value not understood keeps its default.
    platform::SetUserSetting("convention", "1953");
    // 900 lies outside the -200 to 200 that the dialog accepts. The file held a valid -70.25
    // before, and the read must fall back to the default, not to that.
    platform::SetUserSetting("restingPotential", "900");
    const ConventionChoice damaged = ReadUserConventions();
    EXPECT_FALSE(damaged.convention.IsModern());
    EXPECT_EQ(damaged.convention.restingPotential, kDefaultRestingPotential);

    // Later tests in this process see the same environment, so it is put back, or unset if it was
    // unset.
    if (before) setenv("HHCALC_USER_SETTINGS", saved.c_str(), 1);
    else unsetenv("HHCALC_USER_SETTINGS");
    std::filesystem::remove(file);
}

// ---------------------------------------------------------------- export

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line.substr(0, line.find('\r')));
    std::string f;
    while (std::getline(in, f, '\t')) out.push_back(f);
    return out;
}

// A run's modern export is its 1952 export value by value: E = Er - V and
// -Ii formatted from the float samples, every other column the same text.
TEST_F(Conventions, TheModernExportIsThe1952ExportConverted) {
    Simulation sim;
    {
        auto s = sim.step.Lock();
        s->Stimuli = s->Stimuli.WithCurrentPulses({{1, 1.5L, -30}});
    }
    RunObserver quiet;
    sim.Run(quiet);
    auto traces = sim.traces.Read();
    const int count = traces->sampleCount;
    ASSERT_EQ(count, 800);
    const std::string old = FormatExportText(traces->samples.data(), count);
    const std::string modern = FormatExportText(traces->samples.data(), count, kModernAt70);
    EXPECT_EQ(old, FormatExportText(traces->samples.data(), count, Convention{}));
    std::stringstream a(old), b(modern);
    std::string la, lb;
    int lines = 0;
    bool inward = false;
    while (std::getline(a, la, '\n') && std::getline(b, lb, '\n')) {
        const SampleRecord& r = traces->samples[static_cast<std::size_t>(lines)];
        const std::vector<std::string> fa = Fields(la), fb = Fields(lb);
        ASSERT_EQ(fa.size(), 8u);
        ASSERT_EQ(fb.size(), 8u);
        for (int i : {0, 2, 3, 4, 5, 6}) EXPECT_EQ(fb[static_cast<std::size_t>(i)], fa[static_cast<std::size_t>(i)]);
        EXPECT_EQ(fb[1], FormatFixed(-70.0L - static_cast<long double>(r.V), 8, 2)) << "line " << lines;
        EXPECT_EQ(fb[7], FormatFixed(-static_cast<long double>(r.Ii) + 0.0L, 8, 2)) << "line " << lines;
        inward = inward || r.Ii > 1;
        ++lines;
    }
    EXPECT_EQ(lines, 801);
    EXPECT_TRUE(inward);  // the spike's inward current, positive in 1952, is there to be converted
}

// ---------------------------------------------------------------- stimulus texts

TEST_F(Conventions, StimulusTextsKeepTheirWordsAndConvertTheirNumbers) {
    // Potentials are taken from -65 and currents negated: -15 gives -50, -3.40 gives -61.60, and
    // -30 microA gives 30. Numbers keep a width of at least six characters, so a sign takes the
    // place of a blank, and 1000.00 follows its word directly. Texts without a number stay as they
    // are.
    const struct {
        std::string text, modern;
    } cases[] = {
        {"Valtage-15.00 mV", "Valtage-50.00 mV"},
        {"Valtage 10.00 mV", "Valtage-75.00 mV"},
        {"Current-30.00 microA  0.00 -3.40 mV", "Current 30.00 microA-65.00-61.60 mV"},
        {"Current 10.00 microA-100.00-101.25 mV", "Current-10.00 microA 35.00 36.25 mV"},
        {"Current-1000.00 microA  0.00  0.00 mV", "Current1000.00 microA-65.00-65.00 mV"},
        {"Updating Screen. Wait.", "Updating Screen. Wait."},
        {"Valtage  NaN mV", "Valtage  NaN mV"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConvertStimulusText(c.text, kModern), c.modern) << c.text;
        EXPECT_EQ(ConvertStimulusText(c.text, Convention{}), c.text);
    }
}

}  // namespace

namespace {

// The Conventions item stands in the File menu, after the established bar;
// the Do menu keeps its established items with Quit last.
TEST(ConventionsMenu, TheItemStandsInTheFileMenuAfterTheEstablishedBar) {
    const std::vector<platform::MenuItem> menu = resources::MainMenu();
    ASSERT_FALSE(menu.empty());
    const std::vector<platform::MenuItem>& doItems = menu.front().items;
    ASSERT_EQ(doItems.size(), 9u);
    EXPECT_EQ(doItems.back().id, platform::SC_CLOSE);
    std::size_t about = menu.size(), view = menu.size();
    for (std::size_t i = 0; i < menu.size(); ++i) {
        if (menu[i].id == resources::CommandId(resources::kAbout)) about = i;
        if (menu[i].text == "File") view = i;
    }
    ASSERT_LT(view, menu.size());
    EXPECT_GT(view, about);
    bool found = false;
    for (const platform::MenuItem& item : menu[view].items)
        if (item.id == resources::CommandId(resources::kConventions)) found = item.text == "Conventions";
    EXPECT_TRUE(found);
}

}  // namespace
