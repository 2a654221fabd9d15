// The dialog procedures, driven through the dialog test driver as a user
// would: what each dialog shows, what OK reads and where it stores it, and
// what is refused.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "platform/platform.hpp"
#include "resources/resources.hpp"
#include "settings/settings.hpp"
#include "resources/ids.hpp"

using namespace hh;
using namespace hh::settings;
using hh::platform::DialogTester;
using hh::resources::DID_CANCEL;
using hh::resources::DID_HELP;
using hh::resources::DID_OK;

namespace {

// Only a fragment: the dialogs put the field's name before it and often advice after it, so tests
// using this constant search for it rather than compare whole messages.
const std::string kNotANumber = "It is not a number.";
const std::string kIncompleteRow = "You must fill time and volt.";

// A refusal names its field first and carries the established message.
void ExpectRefusal(const std::vector<std::string>& messages, const std::string& field, const std::string& established) {
    // ASSERT returns from this helper only, which keeps messages[0] from being read on an empty
    // list; the calling test still carries on with its remaining checks.
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 can match only at index 0, so this is a starts-with test: "Row 2"
    // passes for "Row 2: You must fill time and volt." but not for a message that mentions row 2
    // later on.
    EXPECT_EQ(messages[0].rfind(field, 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find(established), std::string::npos) << messages[0];
}

// Queues `script` for the next dialog and runs `open`, which opens it.
template <class Open>
int Drive(std::function<void(DialogTester&)> script, Open open) {
    // The script has to be queued before open() runs, because open() returns only when its dialog
    // has ended. For the same reason scripts may capture the caller's locals by reference: they
    // run while those locals still exist.
    platform::PushDialogScript(std::move(script));
    return open();
}

// Types `text` into the entry field `id` and clicks OK; `stayedOpen` tells
// whether the dialog refused it.
template <class Open>
int TypeAndOk(int id, const std::string& text, bool& stayedOpen, Open open) {
    // A refused OK leaves the dialog open when the script returns. The dialog then ends as if
    // cancelled, which is why callers expect the result 0 together with stayedOpen being true.
    return Drive(
        [&](DialogTester& t) {
            t.SetText(id, text);
            t.Click(DID_OK);
            // This is read after the click, since it is the click on OK that either closes the
            // dialog or refuses the text.
            stayedOpen = t.IsOpen();
        },
        open);
}

// Shared fixture: dialogs edit `p`, while `defaults` stays an untouched copy to compare with.
// Refusals land in the platform's recorded message list, which is shared by the whole process and
// not owned by the fixture.
class Dialogs : public ::testing::Test {
protected:
    // Besides googletest's own call before each test, the table-driven tests call this again for
    // each case, so that a value stored or a message recorded by one case can't satisfy or spoil
    // the next.
    void SetUp() override {
        platform::RecordedMessages().clear();
        // The value is rebuilt before the defaults are applied, so a member that
        // SetDefaultParameters might not assign can't carry over from an earlier case.
        p = ParameterSet{};
        SetDefaultParameters(p);
        defaults = p;
    }
    // This hands out the live list, not a copy, so a check made after a dialog has run sees what
    // that dialog recorded.
    std::vector<std::string>& Messages() { return platform::RecordedMessages(); }

    ParameterSet p{}, defaults{};
};

// ---------------------------------------------------------------- 520, 530, 540

struct MembraneDialog {
    // Used only in failure output, to tell which dialog a failing loop iteration was driving.
    const char* name;
    // A plain function pointer, so each dialog needs an overload with exactly these two
    // parameters; a longer function with a default argument would not convert. The result is 1
    // when OK is accepted and 0 otherwise, and accepted values are written into the given set.
    int (*run)(platform::Window*, ParameterSet&);
    // Entry ids are consecutive: field i has the id firstId + i. In dialog 520, vNa is field 4 and
    // so has the id 12809 + 4 = 12813.
    int firstId;
    // The dialog's fields in the order of its entry ids.
    std::vector<long double> (*fields)(const MembraneConstants&);
    // In the same order as `fields`. Its size also decides how many entry fields the defaults test
    // reads.
    std::vector<std::string> shownAtDefaults;
    // The powers differ from the typed texts because they are stored whole: "4.25" comes back as
    // 4, "5.25" as 5 and "6.25" as 6.
    std::vector<long double> readFromTyped;  // after typing "1.25", "2.25", ... into the fields in id order
};

// The order of the entries matters: tests pick dialogs by index (1 is the gating dialog), and the
// range test lines its own table up with this one. The table is static, so the entries keep their
// addresses, which the loop over the other dialogs relies on when it compares pointers.
const std::vector<MembraneDialog>& MembraneDialogs() {
    static const std::vector<MembraneDialog> all = {
        {"520", RunConductanceDialog, 12809,
         [](const MembraneConstants& c) { return std::vector<long double>{c.gK, c.gNa, c.gL, c.vK, c.vNa, c.vL}; },
         {"36.00", "120.00", "0.30", "12.00", "-115.00", "-10.60"},
         {1.25L, 2.25L, 3.25L, 4.25L, 5.25L, 6.25L}},
        {"530", RunGatingDialog, 12819,
         [](const MembraneConstants& c) {
             // The powers are converted to long double so that one vector type can carry both the
             // multipliers and the powers, and a single comparison covers the whole dialog.
             return std::vector<long double>{c.dxdtMultiplierN, c.dxdtMultiplierM, c.dxdtMultiplierH,
                                             static_cast<long double>(c.powerN),
                                             static_cast<long double>(c.powerM),
                                             static_cast<long double>(c.powerH)};
         },
         {"1.00", "1.00", "1.00", "4.00", "3.00", "1.00"},
         {1.25L, 2.25L, 3.25L, 4, 5, 6}},
        {"540", RunOtherConstantsDialog, 12829,
         [](const MembraneConstants& c) { return std::vector<long double>{c.cm, c.temp, c.k}; },
         {"2.00", "6.30", "3.50"},
         {1.25L, 2.25L, 3.25L}},
    };
    return all;
}

// OK stores what the fields show, so the exact comparison at the end holds only while two decimals
// are enough for each default, as with "-10.60" for vL. A default with a third decimal would be
// changed by an OK without edits.
TEST_F(Dialogs, MembraneDialogsShowTheDefaultsAndOkKeepsThem) {
    for (const MembraneDialog& md : MembraneDialogs()) {
        SCOPED_TRACE(md.name);
        SetUp();
        std::vector<std::string> shown;
        bool openAfterHelp = false;
        const int result = Drive(
            [&](DialogTester& t) {
                for (std::size_t i = 0; i < md.shownAtDefaults.size(); ++i) shown.push_back(t.Text(md.firstId + int(i)));
                // Help is clicked before OK to show that it neither closes the dialog nor disturbs
                // the values that OK then reads.
                t.Click(DID_HELP);
                openAfterHelp = t.IsOpen();
                t.Click(DID_OK);
            },
            [&] { return md.run(nullptr, p); });
        EXPECT_EQ(shown, md.shownAtDefaults);
        EXPECT_TRUE(openAfterHelp);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(md.fields(p.constants), md.fields(defaults.constants));
        EXPECT_TRUE(Messages().empty());
    }
}

// Each field gets a different value, so two fields stored in each other's place would show up in
// the comparison, which equal values would hide.
TEST_F(Dialogs, MembraneDialogsReadEachFieldIntoItsOwnSetting) {
    for (const MembraneDialog& md : MembraneDialogs()) {
        SCOPED_TRACE(md.name);
        SetUp();
        const int result = Drive(
            [&](DialogTester& t) {
                // For i = 0 this types "1.25", for i = 1 "2.25" and so on. A quarter is exact in
                // binary, so the stored numbers can be compared without a tolerance.
                for (std::size_t i = 0; i < md.readFromTyped.size(); ++i)
                    t.SetText(md.firstId + int(i), std::to_string(i + 1) + ".25");
                t.Click(DID_OK);
            },
            [&] { return md.run(nullptr, p); });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(md.fields(p.constants), md.readFromTyped);
        // The three dialogs share one MembraneConstants, so the settings of the other two are
        // checked as well: a value written to the wrong member would otherwise pass unnoticed.
        for (const MembraneDialog& other : MembraneDialogs()) {
            // Entries are told apart by address, which works because both loops walk the same
            // static table by reference.
            if (&other == &md) continue;
            EXPECT_EQ(other.fields(p.constants), other.fields(defaults.constants)) << other.name;
        }
        EXPECT_EQ(p.maxTime, defaults.maxTime);
    }
}

TEST_F(Dialogs, EmptyFieldsAreRefusedOnceAndCancelThenChangesNothing) {
    bool openAfterOk = true;
    const int result = Drive(
        [&](DialogTester& t) {
            // The change is valid on its own and sits in a field before the refused ones, so this
            // also shows that a refused OK doesn't store the fields it has already read.
            t.SetText(resources::kGatingFirstEntry, "2");    // a valid change that must not survive Cancel
            t.SetText(resources::kGatingFirstEntry + 3, "");     // powerN
            t.SetText(resources::kGatingFirstEntry + 5, "x");    // powerH
            t.Click(DID_OK);
            openAfterOk = t.IsOpen();
            // A refusal leaves the texts as typed, so the user can correct them instead of finding
            // the old values put back.
            EXPECT_EQ(t.Text(resources::kGatingFirstEntry + 3), "");
            EXPECT_EQ(t.Text(resources::kGatingFirstEntry + 5), "x");
            t.Click(DID_CANCEL);
        },
        [&] { return RunGatingDialog(nullptr, p); });
    EXPECT_TRUE(openAfterOk);
    EXPECT_EQ(result, 0);
    // Two fields are bad but one message is expected: reading goes in id order and stops at offset
    // 3, so the "x" at offset 5 is not reported.
    ExpectRefusal(Messages(), "Power of n is empty", kNotANumber);  // the first field refused
    // Index 1 is the gating dialog. Its first multiplier must still be the default, although "2"
    // was typed there.
    EXPECT_EQ(MembraneDialogs()[1].fields(p.constants), MembraneDialogs()[1].fields(defaults.constants));
}

// The range applies to the truncated value, not to the typed one: "-0.5" becomes 0 and "255.99"
// becomes 255, and both are accepted, while "256" and "-1" remain outside after truncation and are
// refused.
TEST_F(Dialogs, PowersAreTruncatedTowardZeroAndMustFitZeroTo255) {
    struct Case {
        const char* typed;
        bool accepted;
        // Compared only when the text is accepted; after a refusal the power is compared with its
        // default instead.
        int stored;
    } cases[] = {
        {"2.9", true, 2}, {"-0.5", true, 0}, {"255.99", true, 255}, {"0", true, 0},
        {"256", false, 0}, {"260", false, 0}, {"-1", false, 0}, {"1e30", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SetUp();
        bool open = false;
        // 12823 is the gating dialog's first id 12819 plus 4, the second of its three power
        // fields.
        const int result = TypeAndOk(12823, c.typed, open, [&] { return RunGatingDialog(nullptr, p); });  // powerM
        if (c.accepted) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(p.constants.powerM, c.stored);
            EXPECT_TRUE(Messages().empty());
        } else {
            EXPECT_TRUE(open);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(p.constants.powerM, defaults.constants.powerM);
            ASSERT_EQ(Messages().size(), 1u);
            // The message is searched for its two essential parts, the field's name and the text
            // as typed, so its other wording may change without breaking this test.
            EXPECT_NE(Messages()[0].find("power of m"), std::string::npos) << Messages()[0];
            EXPECT_NE(Messages()[0].find(c.typed), std::string::npos) << Messages()[0];
        }
    }
}

// Blanks may stand before a number but not after it. A sign, a missing digit on one side of the
// point and an exponent are fine; a decimal comma, hexadecimal and inner blanks are not.
TEST_F(Dialogs, NumberSyntaxOfAnEntryField) {
    struct Case {
        const char* typed;
        bool number;
        long double value;
    } cases[] = {
        {"  36.5", true, 36.5L},
        {"36.5 ", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"3 6", false, 0},
        {"1e2", true, 100},
        {"-.5E-1", true, -0.05L},
        {"+7.", true, 7},
        {"1,5", false, 0},
        {"0x10", false, 0},
        {"abc", false, 0},
        // The whole text is read: a number with more after it is none, however
        // long the number before.
        {"0000000000000001234 x", false, 0},
        {"000000000000000123 x", false, 0},
        {"3.60000000000000E+0001", true, 36},  // 36 as a settings file writes it
    };
    for (const Case& c : cases) {
        // The quotes make leading and trailing blanks visible in a failure, where "36.5 " and
        // "36.5" would otherwise look alike.
        SCOPED_TRACE(std::string("\"") + c.typed + "\"");
        SetUp();
        bool open = false;
        // gK suits a syntax test because it accepts values from -100000 to 100000: each number in
        // the table is in range, so a refusal can only come from the syntax.
        const int result = TypeAndOk(12809, c.typed, open, [&] { return RunConductanceDialog(nullptr, p); });  // gK
        if (c.number) {
            EXPECT_EQ(result, 1);
            // This is an exact comparison of long doubles. Since -0.05 has no exact binary form,
            // the field's parser must round "-.5E-1" to the same value as the compiler gives the
            // literal -0.05L.
            EXPECT_EQ(p.constants.gK, c.value);
            EXPECT_TRUE(Messages().empty());
        } else {
            EXPECT_TRUE(open);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(p.constants.gK, defaults.constants.gK);
            ExpectRefusal(Messages(), "gK", kNotANumber);
        }
    }
}

// ---------------------------------------------------------------- 510

TEST_F(Dialogs, ValueBoxShowsItsRequestAndHandsBackTheWholeText) {
    // Expected for both "0" and "-3", which are well-formed numbers: they fail on their value and
    // so get this sentence, not the one about syntax.
    const std::string maxTimeRefused = "The maximum time must be greater than 0.";
    struct Case {
        const char* typed;
        // Selects the label and, inside the dialog, the rule: "0" is accepted as an initial
        // voltage but refused as a maximum time.
        bool isMaxTime;
        bool accepted;
        std::string valueText;  // handed back on OK
        std::string message;    // shown when refused
    } cases[] = {
        {"00000000000000001234", false, true, "00000000000000001234", ""},  // not cut to 18
        {"000000000000000012x", false, false, "",                          // nor cut before it is tested
         "Initial Voltage: \"000000000000000012x\": It is not a number. Type a number such as -15, 0.5 or 1.5E1 "
         "(from -100000 to 100000 mV)."},
        {"-1.500000000000E+01", false, true, "-1.500000000000E+01", ""},
        {"12345678901234567x", false, false, "",
         "Initial Voltage: \"12345678901234567x\": It is not a number. Type a number such as -15, 0.5 or 1.5E1 "
         "(from -100000 to 100000 mV)."},
        {"  5", false, true, "  5", ""},
        {"5 ", false, false, "",
         "Initial Voltage: \"5 \": It is not a number. Nothing may follow the number, not even a space "
         "(from -100000 to 100000 mV)."},
        {"", true, false, "",
         "Maximum Time is empty: It is not a number. Type a number such as -15, 0.5 or 1.5E1 "
         "(greater than 0, at most 100000 ms)."},
        {"10,5", true, false, "",
         "Maximum Time: \"10,5\": It is not a number. Use a point: 10.5 (greater than 0, at most 100000 ms)."},
        {"0", false, true, "0", ""},  // an initial voltage of 0 is fine
        {"0", true, false, "", maxTimeRefused},
        {"-3", true, false, "", maxTimeRefused},
        {"0.1", true, true, "0.1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\"");
        SetUp();
        // The request works in both directions: label and text go in, and valueText is replaced
        // only by an accepted OK. That is why a refused case must still find " 10.0" in it.
        ValueBoxRequest request{c.isMaxTime ? "Maximum Time" : "Initial Voltage", " 10.0"};
        std::string label, shown;
        bool open = false;
        const int result = Drive(
            [&](DialogTester& t) {
                label = t.Text(resources::kValueLabel);
                shown = t.Text(resources::kValueEntry);
                t.SetText(resources::kValueEntry, c.typed);
                t.Click(DID_OK);
                open = t.IsOpen();
            },
            [&] { return RunValueBox(nullptr, request, c.isMaxTime); });
        EXPECT_EQ(label, request.label);
        EXPECT_EQ(shown, " 10.0");
        if (c.accepted) {
            EXPECT_EQ(result, 1);
            // The text comes back character for character, with the blanks in "  5" and the
            // leading zeros kept. Turning it into a number is left to the caller.
            EXPECT_EQ(request.valueText, c.valueText);
            EXPECT_TRUE(Messages().empty());
        } else {
            EXPECT_TRUE(open);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(request.valueText, " 10.0");
            // Whole messages are compared here because the advice depends on the mistake: "10,5"
            // is told to use a point, "5 " that nothing may follow the number, and other texts get
            // examples of valid numbers.
            EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        }
    }
}

// A dialog reads a field's whole text with the parser the command line uses,
// so the same text gives the same value; a text longer than a field holds
// (32 characters) is refused with a message naming its length, and nothing
// changes.
TEST_F(Dialogs, AFieldIsReadWholeAsTheCommandLineReadsItAndALongerTextIsRefused) {
    // One character over the limit, yet a valid number well within the ranges, so its length is
    // the only reason left to refuse it.
    const std::string tooLong = std::string(31, '0') + "36";  // 33 characters, 36
    // The message quotes the first 32 characters, here the 31 zeros and the "3", then dots, and
    // gives the full length of 33.
    const std::string tooLongMessage =
        "\"" + tooLong.substr(0, 32) + "...\" is too long: a field holds at most 32 characters, this text has 33.";
    // This variable is not part of the fixture, so SetUp does not reset it; the loop has to set it
    // back to 0 for each case.
    long double initialVoltage = 0;
    using Run = std::function<int()>;
    const Run gK = [&] { return RunConductanceDialog(nullptr, p); };
    // The empty braces give the default convention, the 1952 one, under which the voltage is
    // stored as typed and can be compared with the parser's result directly.
    const Run initial = [&] { return RunInitialVoltageBox(nullptr, initialVoltage, {}); };
    const Run gating = [&] { return RunGatingDialog(nullptr, p); };
    struct Case {
        const char* what;
        int id;
        std::string typed;
        // Points to one of the named functions above, which therefore have to outlive the table; a
        // temporary lambda could not be used here.
        const Run* run;
        std::function<long double()> value;  // what the dialog stored
    };
    // The readers capture by reference and look the value up when called, so the same reader gives
    // the value before the dialog and the one after it.
    const auto gKValue = [&] { return p.constants.gK; };
    const auto initialValue = [&] { return initialVoltage; };
    const auto powerN = [&] { return static_cast<long double>(p.constants.powerN); };
    const Case cases[] = {
        {"gK", resources::kConductanceFirstEntry, "3.60000000000000E+0001", &gK, gKValue},
        {"gK", resources::kConductanceFirstEntry, " 3.60000000000000E+0001", &gK, gKValue},
        {"initial voltage", resources::kValueEntry, "-1.500000000000E+01", &initial, initialValue},
        {"power of n", resources::kGatingFirstEntry + 3, "2.00000000000000E+0000", &gating, powerN},
        {"gK", resources::kConductanceFirstEntry, tooLong, &gK, gKValue},
        {"initial voltage", resources::kValueEntry, tooLong, &initial, initialValue},
        {"power of n", resources::kGatingFirstEntry + 3, std::string(31, '0') + "03", &gating, powerN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " \"" + c.typed + "\"");
        SetUp();
        initialVoltage = 0;
        // Taken after SetUp and the reset, so it is the starting value that a refusal must leave
        // in place.
        const long double before = c.value();
        long double commandLine = 0;
        // This must succeed for the 33-character texts too, which proves that they are valid
        // numbers for the parser and that the limit belongs to the entry field.
        ASSERT_TRUE(ReadEntryNumber(c.typed, commandLine));
        bool open = false;
        const int result = TypeAndOk(c.id, c.typed, open, *c.run);
        // The expectation follows from the length alone: the exponent forms have 22 or 23
        // characters and pass, the two zero-padded texts have 33 and are refused.
        if (c.typed.size() <= 32) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(c.value(), commandLine);
            EXPECT_TRUE(Messages().empty());
        } else {
            EXPECT_TRUE(open);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(c.value(), before);
            ASSERT_EQ(Messages().size(), 1u);
            // The two long texts differ in their 32nd character, so the quoted part differs as
            // well; the power's message is checked only for the part about the length.
            if (c.typed == tooLong) {
                EXPECT_EQ(Messages()[0], tooLongMessage);
            } else {
                EXPECT_NE(Messages()[0].find("is too long: a field holds at most 32 characters, this text has 33."),
                          std::string::npos)
                    << Messages()[0];
            }
        }
    }
}

// ---------------------------------------------------------------- ranges

// Every value that a field accepts shows in full there, so that reopening the
// dialog and pressing OK without an edit keeps it; values beyond the range are
// refused with a message naming the field and the range.
TEST_F(Dialogs, ValueBoxRefusesValuesItCannotShowAndKeepsThoseItAccepts) {
    struct Case {
        const char* typed;
        bool isMaxTime;
        bool accepted;
        // Stays 0 and unused in the refused cases, which skip the checks of the value.
        long double value;  // read back from the reopened box when accepted
    } cases[] = {
        {"1e300", true, false, 0},
        {"100000.1", true, false, 0},
        {"1e600", true, false, 0},  // finite as an 80-bit real: a run that would never end
        {"12345678901234567890", true, false, 0},
        {"100000", true, true, 100000},
        {"99999.9", true, true, 99999.9L},
        {"20000", true, true, 20000},
        {"1e300", false, false, 0},
        {"-100001", false, false, 0},
        {"12345678901234567890", false, false, 0},
        {"-100000", false, true, -100000},
        {"100000", false, true, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\"" + (c.isMaxTime ? " as maximum time" : " as initial voltage"));
        SetUp();
        // These decimals have to match what the box is opened with, because the second half of the
        // test formats the accepted value with them again.
        const int decimals = c.isMaxTime ? 1 : 2;
        // The width 5 is a minimum that pads short numbers, giving " 10.0" for a time and "10.00"
        // for a voltage. A longer number is written in full, so 100000 becomes "100000.0" and not
        // a cut text.
        ValueBoxRequest request{c.isMaxTime ? "Maximum Time" : "Initial Voltage", FormatFixed(10, 5, decimals)};
        bool open = false;
        const int result = TypeAndOk(12800, c.typed, open, [&] { return RunValueBox(nullptr, request, c.isMaxTime); });
        if (!c.accepted) {
            EXPECT_TRUE(open);
            EXPECT_EQ(result, 0);
            ASSERT_EQ(Messages().size(), 1u);
            const std::string& m = Messages()[0];
            EXPECT_NE(m.find(c.isMaxTime ? "The maximum time" : "The initial voltage"), std::string::npos) << m;
            EXPECT_NE(m.find(c.isMaxTime ? "greater than 0 and at most 100000 ms" : "from -100000 to 100000 mV"),
                      std::string::npos) << m;
            // Only the first 18 typed characters are looked for. The 20-digit case is thus checked
            // by its beginning, while the shorter texts are checked whole.
            EXPECT_NE(m.find(std::string(c.typed).substr(0, 18)), std::string::npos) << m;
            continue;
        }
        // ASSERT and not EXPECT, because the code below reads the text that only an accepted OK
        // has put into the request.
        ASSERT_EQ(result, 1);
        long double v = 0;
        ASSERT_TRUE(ReadEntryNumber(request.valueText, v));
        EXPECT_EQ(v, c.value);
        // Shown again as the commands show it, and OK without an edit.
        ValueBoxRequest again{request.label, FormatFixed(v, 5, decimals)};
        // The box is opened again on the formatted value and left unedited. For 99999.9 it shows
        // "99999.9", and reading that back must give the same number.
        EXPECT_EQ(Drive([](DialogTester& t) { t.Click(DID_OK); },
                        [&] { return RunValueBox(nullptr, again, c.isMaxTime); }),
                  1);
        long double reread = 0;
        ASSERT_TRUE(ReadEntryNumber(again.valueText, reread));
        EXPECT_EQ(reread, c.value);
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(Dialogs, MembraneFieldsRefuseValuesBeyondTheirRangeAndKeepTheLimits) {
    // Each field with its range and its two limits; a capacity of 0 or below
    // and a temperature below absolute zero have no meaning for the model.
    struct Field {
        // The name as the message writes it, which for the gating multipliers is a whole phrase.
        // It serves both as the trace label and as the start of the expected message.
        std::string name;
        std::string range;
        // Both limits are accepted values, except where `low` is 0: for Cm that limit is
        // exclusive, and the loop over the limits passes over it.
        long double low, high;
        std::vector<std::string> refused;
    };
    // "100000.01" lies one hundredth above the upper limit, the smallest step that two decimals
    // can show; the other two are far outside on either side.
    const std::vector<std::string> beyond = {"100000.01", "-1e300", "1e6"};
    const Field wide{"", "from -100000 to 100000", -100000.0L, 100000.0L, beyond};
    // Copies the common field and changes the name only, so fields built this way share one range
    // and one list of refused texts.
    auto named = [&](const std::string& name) {
        Field f = wide;
        f.name = name;
        return f;
    };
    Field cm{"Cm", "greater than 0 and at most 100000", 0, 100000.0L, {"100000.01", "-1e300", "1e6", "0", "-0.5"}};
    // "-273.16" is one hundredth below the lower limit of -273.15, so an error in the comparison
    // at that edge would be caught.
    Field temp{"Temp", "from -273.15 to 100000", -273.15L, 100000.0L, {"100000.01", "-1e300", "1e6", "-273.16"}};
    // The outer index matches MembraneDialogs() and the inner one the offset from the first entry
    // id, so a new field has to go into the same place in both. The gating row stops after three
    // fields because the powers have a range of their own, tested separately.
    const std::vector<std::vector<Field>> fields = {
        {named("gK"), named("gNa"), named("gL"), named("vK"), named("vNa"), named("vL")},
        {named("Multiply dxdt of n"), named("Multiply dxdt of m"), named("Multiply dxdt of h")},
        {cm, temp, named("K")}};
    for (std::size_t dialog = 0; dialog < fields.size(); ++dialog) {
        const MembraneDialog& md = MembraneDialogs()[dialog];
        for (std::size_t i = 0; i < fields[dialog].size(); ++i) {
            const Field& f = fields[dialog][i];
            // For Temp, dialog 2 and field 1, this gives 12829 + 1 = 12830.
            const int id = md.firstId + static_cast<int>(i);
            for (const std::string& typed : f.refused) {
                SCOPED_TRACE(std::string(md.name) + " " + f.name + " \"" + typed + "\"");
                SetUp();
                bool open = false;
                const int result = TypeAndOk(id, typed, open, [&] { return md.run(nullptr, p); });
                EXPECT_TRUE(open);
                EXPECT_EQ(result, 0);
                EXPECT_EQ(md.fields(p.constants), md.fields(defaults.constants));
                ASSERT_EQ(Messages().size(), 1u);
                // The typed text is repeated unchanged, not reformatted: Cm with "0" gives "Cm
                // must be greater than 0 and at most 100000; 0 is out of range."
                EXPECT_EQ(Messages()[0], f.name + " must be " + f.range + "; " + typed + " is out of range.");
            }
            // A lower limit that is itself refused (Cm's 0) is not tried.
            for (long double limit : {f.high, f.low}) {
                if (limit == 0) continue;
                SCOPED_TRACE(std::string(md.name) + " " + f.name + " " + FormatFixed(limit, 4, 2));
                SetUp();
                bool open = true;
                // The lower limit of Temp is typed as "-273.15" and the upper one as "100000.00".
                // The width 4 is only a minimum, so neither text is cut.
                ASSERT_EQ(TypeAndOk(id, FormatFixed(limit, 4, 2), open, [&] { return md.run(nullptr, p); }), 1);
                // Exact equality is intended: the two-decimal text must read back as the very long
                // double the limit was written as.
                EXPECT_EQ(md.fields(p.constants)[i], limit);
                // Reopened and OK without an edit: the limit shows in full and stays.
                ASSERT_EQ(Drive([](DialogTester& t) { t.Click(DID_OK); }, [&] { return md.run(nullptr, p); }), 1);
                EXPECT_EQ(md.fields(p.constants)[i], limit);
                EXPECT_TRUE(Messages().empty());
            }
        }
    }
}

TEST_F(Dialogs, AValueFromAFileBeyondTheRangeIsNeverChangedByAnOkWithoutEdits) {
    // Settings files may hold any value; its field shows all its digits, and an
    // OK that reads back only the field's first 19 characters is refused
    // rather than storing 1e18.
    p.constants.gK = 1e300L;
    // Placed in another dialog than gK and with the opposite sign, so both the upper and the lower
    // bound meet a value that did not come from typing.
    p.constants.temp = -1e20L;
    // The reference for the final comparison has to be this loaded set: `defaults` holds ordinary
    // values and would differ even when nothing went wrong.
    const ParameterSet loaded = p;
    for (const MembraneDialog& md : {MembraneDialogs()[0], MembraneDialogs()[2]}) {
        SCOPED_TRACE(md.name);
        // Only the messages are cleared. Calling SetUp() here, as the other loops do, would put
        // the defaults back and remove the out-of-range values under test.
        platform::RecordedMessages().clear();
        bool open = false;
        std::string shown;
        const int result = Drive(
            [&](DialogTester& t) {
                // Finds the prepared field by its offset: gK is the first field of dialog 520,
                // Temp the second of dialog 540.
                shown = t.Text(md.firstId + (md.firstId == 12809 ? 0 : 1));
                t.Click(DID_OK);
                open = t.IsOpen();
                t.Click(DID_CANCEL);
            },
            [&] { return md.run(nullptr, p); });
        // The field must show more than 19 characters, otherwise the case of a value longer than
        // such a shortened reading would not be exercised.
        EXPECT_GT(shown.size(), 19u);
        EXPECT_TRUE(open);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_NE(Messages()[0].find(md.firstId == 12809 ? "gK must be" : "Temp must be"), std::string::npos)
            << Messages()[0];
        EXPECT_EQ(md.fields(p.constants), md.fields(loaded.constants));
    }
}

// ---------------------------------------------------------------- 550, 560

using Rows = std::vector<std::vector<long double>>;

// A stimulus value as the dialogs keep it: converted with 64-bit precision.
long double AsTyped(double v) { return v; }

// One run of a stimulus dialog: it opens on `before`, the texts in `typed` are entered, OK is
// clicked, and result, messages and `after` are compared. An inner row holds time and strength for
// voltage steps, or from, to and strength for pulses.
struct StimulusCase {
    const char* name;
    Rows before;
    // The index is row * columns + column, counted from 0, so the same number means different
    // cells in the two dialogs: 4 is the time in row 3 with two columns, but the second field of
    // row 2 with three.
    std::map<int, std::string> typed;  // entry index in reading order (0 = row 1, column 1) -> text
    // This value also steers RunStimulusCase: with 0 the script looks whether the dialog stayed
    // open and then cancels it.
    int result;
    // Whole messages in the order recorded; empty when OK is expected to be accepted.
    std::vector<std::string> messages;
    Rows after;  // the rows in force afterwards
};

// Runs one stimulus dialog case on a grid of `columns`; `open` opens the
// dialog on `rows`, returns its result and writes back the rows in force.
void RunStimulusCase(const StimulusCase& c, int firstId, int columns,
                     const std::function<int(Rows&)>& open, std::vector<std::string>& shown) {
    // Works on a copy, because the case tables are const and `before` must stay as it was.
    Rows rows = c.before;
    bool open_after_refusal = true;
    const int result = Drive(
        [&](DialogTester& t) {
            // The grid has three rows, and all its cells are read before anything is typed. The
            // texts are appended, so callers pass in an empty vector.
            for (int k = 0; k < 3 * columns; ++k) shown.push_back(t.Text(firstId + k));
            for (const auto& [k, text] : c.typed) t.SetText(firstId + k, text);
            t.Click(DID_OK);
            // The flag starts as true and changes only here, so for a case that expects acceptance
            // the check after the dialog has no effect.
            if (c.result == 0) {
                open_after_refusal = t.IsOpen();
                if (open_after_refusal) t.Click(DID_CANCEL);
            }
        },
        [&] { return open(rows); });
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(open_after_refusal);
    EXPECT_EQ(platform::RecordedMessages(), c.messages);
    EXPECT_EQ(rows, c.after);
}

// An empty first field ends the reading before any row, and the rows the dialog was opened with
// then stay. A filled row after an empty one is ignored: indices 4 and 5 are row 3, which is not
// reached while row 2 is empty. Strengths and times are rounded to double, so 1.234 is expected
// through AsTyped and not as a long double literal.
const std::vector<StimulusCase>& VoltageCases() {
    static const std::vector<StimulusCase> all = {
        {"nothing defined, OK at once", {}, {}, 1, {}, {}},
        {"every field emptied keeps the rows", {{1.5L, 10}, {2.5L, -65}}, {{0, ""}, {1, ""}, {2, ""}, {3, ""}}, 1,
         {}, {{1.5L, 10}, {2.5L, -65}}},
        {"reading stops at the first empty field", {}, {{0, "1"}, {1, "-20"}, {4, "3"}, {5, "-30"}}, 1, {},
         {{1, -20}}},
        {"a time without its strength", {{1.5L, 10}}, {{2, "2"}}, 0,
         {"Row 2: You must fill time and volt. Fill At(ms) and Strength(mV), or empty the row."}, {{1.5L, 10}}},
        {"a field that is not a number", {}, {{0, "1"}, {1, "-2O"}}, 0,
         {"Row 1, Strength(mV): \"-2O\": It is not a number. Type a number such as -15, 0.5 or 1.5E1."}, {}},
        {"values kept with 64-bit precision", {}, {{0, "1.234"}, {1, "  -7.1"}}, 1, {},
         {{AsTyped(1.234), AsTyped(-7.1)}}},
        {"a value beyond the 64-bit range", {}, {{0, "1e400"}, {1, "5"}}, 0,
         {"Row 1, At(ms): \"1e400\": It is not a number. Type a value within \u00b11.7E308."}, {}},
    };
    return all;
}

// Adapts the voltage dialog to the common row form, so that RunStimulusCase can drive both
// stimulus dialogs.
int OpenVoltageDialog(Rows& rows) {
    std::vector<VoltageStep> s;
    for (const auto& row : rows) s.push_back({row[0], row[1]});
    const int result = RunVoltageDialog(nullptr, s);
    // The rows are rebuilt from the dialog's list whatever the result, so a list changed by a
    // refused or cancelled dialog would show up in the comparison with `after`.
    rows.clear();
    for (const VoltageStep& step : s) rows.push_back({step.at, step.strength});
    return result;
}

TEST_F(Dialogs, VoltageStepDialogReadsWholeRowsUpToTheFirstEmptyField) {
    for (const StimulusCase& c : VoltageCases()) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<std::string> shown;
        // 12839 is the id of row 1's time. With two columns and three rows the grid runs up to
        // 12844.
        RunStimulusCase(c, 12839, 2, OpenVoltageDialog, shown);
    }
}

TEST_F(Dialogs, VoltageStepDialogShowsTimesAndStrengthsInTheirFormats) {
    std::vector<std::string> shown;
    // OK without edits re-reads what is shown: 1.234 becomes 1.23.
    RunStimulusCase({"shown", {{1.234L, 10}, {2.5L, -65}}, {}, 1, {}, {{AsTyped(1.23), 10}, {2.5L, -65}}}, 12839, 2,
                    OpenVoltageDialog, shown);
    // Times show two decimals, strengths one decimal padded to a width of 5, hence the blank in "
    // 10.0". The cells of an undefined row are empty, not zero.
    EXPECT_EQ(shown, (std::vector<std::string>{"1.23", " 10.0", "2.50", "-65.0", "", ""}));
}

TEST_F(Dialogs, ARefusedOkLeavesTheRowsToTheNextOk) {
    // The first OK is refused for its half row; the second reads row 1 only,
    // and what it reads is what is kept.
    std::vector<VoltageStep> s;
    // Both clicks on OK happen within one opening of the dialog, so this covers what a refused
    // attempt leaves behind for the next.
    const int result = Drive(
        [&](DialogTester& t) {
            t.SetText(resources::kVoltageFirstEntry, "1");
            t.SetText(resources::kVoltageFirstEntry + 1, "-10");
            t.SetText(resources::kVoltageFirstEntry + 2, "2");
            t.Click(DID_OK);
            // Inside the script, ASSERT leaves only the lambda, which is enough to keep it from
            // typing into a dialog that has already closed.
            ASSERT_TRUE(t.IsOpen());
            // Emptying the lone time makes row 2 an empty row, which ends the reading, so row 1
            // alone is enough for the second OK.
            t.SetText(resources::kVoltageFirstEntry + 2, "");
            t.SetText(resources::kVoltageFirstEntry, "1.5");
            t.Click(DID_OK);
        },
        [&] { return RunVoltageDialog(nullptr, s); });
    EXPECT_EQ(result, 1);
    ExpectRefusal(Messages(), "Row 2", kIncompleteRow);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].at, 1.5L);
    EXPECT_EQ(s[0].strength, -10);
}

TEST_F(Dialogs, ARefusedHalfRowNeverComesIntoForce) {
    // Row 1 and a lone time in row 2 are refused; the user then empties every
    // field: the rows as the dialog opened them stay, with no half row 2.
    std::vector<VoltageStep> s{{3, -20}};
    // The list starts with a row unlike the typed ones, so the result tells the original (3, -20)
    // from a leftover of the refused attempt (1, -10).
    const int result = Drive(
        [&](DialogTester& t) {
            t.SetText(resources::kVoltageFirstEntry, "1");
            t.SetText(resources::kVoltageFirstEntry + 1, "-10");
            t.SetText(resources::kVoltageFirstEntry + 2, "2");
            t.Click(DID_OK);
            ASSERT_TRUE(t.IsOpen());
            // Clears the whole grid of six cells, so the second OK reads no row and must keep
            // those the dialog was opened on.
            for (int id = 12839; id <= 12844; ++id) t.SetText(id, "");
            t.Click(DID_OK);
        },
        [&] { return RunVoltageDialog(nullptr, s); });
    EXPECT_EQ(result, 1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].at, 3);
    EXPECT_EQ(s[0].strength, -20);
}

int OpenPulseDialog(Rows& rows, const std::string& heading, const std::string& title) {
    std::vector<StimulusPulse> s;
    for (const auto& row : rows) s.push_back({row[0], row[1], row[2]});
    // An empty heading and title make the dialog use its texts for current stimulation. The kind
    // of strength and the convention are left to their defaults.
    const int result = EditStimulusPulses(nullptr, s, heading, title);
    rows.clear();
    for (const StimulusPulse& pulse : s) rows.push_back({pulse.from, pulse.to, pulse.strength});
    return result;
}

TEST_F(Dialogs, PulseDialogReadsWholeRowsUpToTheFirstEmptyField) {
    const std::vector<StimulusCase> cases = {
        {"every field emptied keeps the rows", {{1, 2, -30}}, {{0, ""}, {1, ""}, {2, ""}}, 1, {}, {{1, 2, -30}}},
        {"from and to without a strength", {}, {{0, "1"}, {1, "2"}}, 0,
         {"Row 1: You must fill time and volt. Fill From(ms), To(ms) and Strength(microA), or empty the row."}, {}},
        {"reading stops at the first empty field", {},
         {{0, "1"}, {1, "2"}, {2, "-40"}, {4, "5"}, {5, "-50"}, {6, "7"}, {7, "8"}, {8, "9"}}, 1, {},
         {{1, 2, -40}}},
        {"three rows", {}, {{0, "1"}, {1, "2"}, {2, "3"}, {3, "4"}, {4, "5"}, {5, "6"}, {6, "7"}, {7, "8"}, {8, "9"}},
         1, {}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
        {"a strength that is not a number", {{1, 2, -30}}, {{2, "-30 "}}, 0,
         {"Row 1, Strength(microA): \"-30 \": It is not a number. Nothing may follow the number, not even a space."},
         {{1, 2, -30}}},
    };
    // In the case that stops early, indices 4 to 8 are filled but index 3, the start time of row
    // 2, is not; so row 2 ends the reading, and the complete row 3 is not taken either.
    for (const StimulusCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<std::string> shown;
        RunStimulusCase(c, 12849, 3, [](Rows& r) { return OpenPulseDialog(r, "", ""); }, shown);
    }
}

TEST_F(Dialogs, PulseDialogTextsForCurrentAndForTheClamp) {
    struct Case {
        // The heading and title passed in come first, then the texts expected on screen. They
        // differ only where an empty string is passed and the dialog puts in its own wording.
        const char* heading;
        const char* title;
        const char* shownHeading;
        const char* shownTitle;
    } cases[] = {
        {"", "", "Strength(microA)", "Set Current Stimulation"},
        {"Clamp Voltage", "Voltage(mV)", "Clamp Voltage", "Voltage(mV)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownTitle);
        std::string heading, title;
        std::vector<std::string> shown;
        Rows rows = {{0.5L, 12.375L, -65}};
        Drive(
            [&](DialogTester& t) {
                heading = t.Text(resources::kPulseHeading);
                title = t.Text(resources::kPulseTitle);
                // Covers the three cells of row 1 and the first of row 2, which has no pulse and
                // must be empty.
                for (int id = 12849; id <= 12852; ++id) shown.push_back(t.Text(id));
                t.Click(DID_OK);
            },
            [&] { return OpenPulseDialog(rows, c.heading, c.title); });
        EXPECT_EQ(heading, c.shownHeading);
        EXPECT_EQ(title, c.shownTitle);
        // 12.375 is exact in binary and thus lies exactly halfway between two texts of two
        // decimals; it is expected to show as "12.38".
        EXPECT_EQ(shown, (std::vector<std::string>{"0.50", "12.38", "-65.0", ""}));
    }
}

// ---------------------------------------------------------------- 501, 570, 600

TEST_F(Dialogs, PreferencesFollowEveryClick) {
    struct Case {
        // Each click toggles its box: 12790 clicked twice ends where it began, and 12792 clicked
        // three times ends up changed.
        std::vector<int> clicks;
        int button;
        bool load, animation, multitask;  // afterwards
    } cases[] = {
        {{}, DID_OK, false, true, true},
        {{12790, 12790}, DID_OK, false, true, true},
        {{12791}, DID_OK, false, false, true},
        {{12790, 12792, 12792, 12792}, DID_OK, true, true, false},
        {{12790, 12791, 12792}, DID_CANCEL, false, true, true},
        {{12790}, DID_HELP, false, true, true},  // Help does not close; the script then cancels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.clicks) + " then " + std::to_string(c.button));
        SetUp();
        std::vector<bool> initial;
        const int result = Drive(
            [&](DialogTester& t) {
                // The boxes are read before the first click, so this records the state the dialog
                // opened with.
                initial = {t.Checked(resources::kLoadTablesCheck), t.Checked(resources::kPortAnimationCheck), t.Checked(resources::kMultitaskCheck)};
                for (int id : c.clicks) t.Click(id);
                t.Click(c.button);
            },
            [&] { return RunPreferencesDialog(nullptr, p); });
        EXPECT_EQ(initial, (std::vector<bool>{false, true, true}));
        // Only OK returns 1. After Help the dialog is still open when the script ends, so that
        // case counts as cancelled.
        EXPECT_EQ(result, c.button == DID_OK ? 1 : 0);
        // The clicks reach the set only through OK: with 12790, 12791 and 12792 clicked and then
        // Cancel, the three flags keep their defaults of false, true and true.
        EXPECT_EQ(p.loadAlphaBetaTables, c.load);
        EXPECT_EQ(p.portAnimation, c.animation);
        EXPECT_EQ(p.considerMultitask, c.multitask);
    }
}

TEST_F(Dialogs, PreferencesShowTheFlagsOfTheCopy) {
    // Two flags are set opposite to their defaults, so boxes with a fixed initial state could not
    // pass.
    p.loadAlphaBetaTables = true;
    p.portAnimation = false;
    std::vector<bool> shown;
    Drive(
        [&](DialogTester& t) {
            shown = {t.Checked(resources::kLoadTablesCheck), t.Checked(resources::kPortAnimationCheck), t.Checked(resources::kMultitaskCheck)};
            t.Click(DID_OK);
        },
        [&] { return RunPreferencesDialog(nullptr, p); });
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true}));
}

TEST_F(Dialogs, CopyDialogReturnsTheChosenDestination) {
    struct Case {
        std::vector<int> clicks;
        int button;
        // 1 stands for the choice 12861 and 2 for 12862. 0 covers both Cancel and an OK with
        // nothing chosen, so a caller can't tell these two apart.
        int result;
    } cases[] = {
        {{}, DID_OK, 0},
        {{12861}, DID_OK, 1},
        {{12862}, DID_OK, 2},
        {{12862, 12861}, DID_OK, 1},
        {{12861, 12862}, DID_OK, 2},
        {{12862}, DID_CANCEL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.clicks) + " then " + std::to_string(c.button));
        // Both start as true, so the checks below fail if the script did not run, instead of
        // passing on an untouched value.
        bool clipboardChecked = true, fileChecked = true;
        const int result = Drive(
            [&](DialogTester& t) {
                clipboardChecked = t.Checked(resources::kCopyClipboardRadio);
                fileChecked = t.Checked(resources::kCopyFileRadio);
                // The buttons exclude each other, and the last one clicked decides: 12862 followed
                // by 12861 gives 1.
                for (int id : c.clicks) t.Click(id);
                t.Click(c.button);
            },
            [&] { return RunCopyDialog(nullptr); });
        EXPECT_FALSE(clipboardChecked);
        EXPECT_FALSE(fileChecked);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(Dialogs, AboutDialogNamesTheProgramAndClosesOnOk) {
    std::vector<std::string> texts;
    bool closed = false;
    Drive(
        [&](DialogTester& t) {
            // The centred texts are found through the dialog's template, not by fixed ids, so they
            // arrive in the order in which the template lists its controls.
            for (const auto& c : resources::DialogTemplateById(resources::kAboutDialog).controls)
                if (c.kind == platform::ControlKind::StaticCentered) texts.push_back(t.Text(c.id));
            t.Click(DID_OK);
            closed = !t.IsOpen();
        },
        [&] {
            // The result of this dialog carries no information here, and the 0 is only there
            // because Drive needs an int to return.
            RunAboutDialog(nullptr);
            return 0;
        });
    // This guards the uses below: texts[0] and begin() + 1 both need at least one element.
    ASSERT_EQ(texts.size(), 5u);
    // The first line is checked by its parts only, so its layout may change; the other four lines
    // are compared whole.
    for (const char* part : {"hhcalc", "1.2", "1996"}) EXPECT_NE(texts[0].find(part), std::string::npos) << part;
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end()),
              (std::vector<std::string>{"Welcome to the World of General Physiology.",
                                        "A classical simulator of excitatoly membrane",
                                        "based on Hodgkin & Huxley's equations", "for OS/2 Presentation Manager."}));
    EXPECT_TRUE(closed);
}

}  // namespace

namespace {

// A refusal leaves the focus in the field it names, so that the next keys
// correct it: the first field refused, not the last one typed, nor OK.
TEST_F(Dialogs, ARefusalLeavesTheFocusInTheFieldItNames) {
    // These are shared by all the cases without a reset. That works because each case ends in a
    // refusal and Cancel, so none of them changes the lists, the request or `p`.
    std::vector<VoltageStep> steps;
    std::vector<StimulusPulse> pulses;
    ValueBoxRequest request{"Maximum Time", " 10.0"};
    const struct Case {
        const char* name;
        std::map<int, std::string> typed;  // typed in this order's map order
        // The id expected to have the focus. For a half-filled row it is the cell still missing,
        // the strength of row 2, not the time that was typed.
        int focused;
        std::function<int()> open;
        std::string field;  // the message begins with it
    } cases[] = {
        {"a decimal comma in the value box", {{resources::kValueEntry, "10,5"}}, resources::kValueEntry,
         [&] { return RunValueBox(nullptr, request, true); }, "Maximum Time"},
        {"a maximum time of 0", {{resources::kValueEntry, "0"}}, resources::kValueEntry,
         [&] { return RunValueBox(nullptr, request, true); }, "The maximum time"},
        {"vNa not a number, vL neither", {{12813, "x"}, {12814, "y"}}, 12813,
         [&] { return RunConductanceDialog(nullptr, p); }, "vNa"},
        {"gL out of range", {{12811, "1e6"}}, 12811, [&] { return RunConductanceDialog(nullptr, p); }, "gL must be"},
        {"a power of 300", {{resources::kGatingFirstEntry + 4, "300"}}, resources::kGatingFirstEntry + 4,
         [&] { return RunGatingDialog(nullptr, p); }, "The power of m"},
        {"Temp empty", {{resources::kOtherFirstEntry + 1, ""}}, resources::kOtherFirstEntry + 1,
         [&] { return RunOtherConstantsDialog(nullptr, p); }, "Temp is empty"},
        {"row 2 without its strength",
         {{resources::kVoltageFirstEntry, "1"}, {resources::kVoltageFirstEntry + 1, "-10"}, {resources::kVoltageFirstEntry + 2, "2"}},
         resources::kVoltageFirstEntry + 3, [&] { return RunVoltageDialog(nullptr, steps); }, "Row 2"},
        {"a clamp voltage that is not a number",
         {{resources::kPulseFirstEntry, "1"}, {resources::kPulseFirstEntry + 1, "2"}, {resources::kPulseFirstEntry + 2, "-6O"}},
         resources::kPulseFirstEntry + 2,
         [&] {
             // With the clamp's heading the message calls the column "Clamp Voltage", which the
             // expected beginning of the message relies on.
             return EditStimulusPulses(nullptr, pulses, "Clamp Voltage", "Voltage(mV)", PulseStrength::Potential);
         },
         "Row 1, Clamp Voltage: \"-6O\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RecordedMessages().clear();
        // -1 is not the id of a field in the table, so a script that didn't run can't pass the
        // focus check.
        int focused = -1;
        bool open = false;
        const int result = Drive(
            [&](DialogTester& t) {
                for (const auto& [id, text] : c.typed) t.SetText(id, text);
                t.Click(DID_OK);
                open = t.IsOpen();
                // The focus has to be read between the refusal and Cancel, since Cancel closes the
                // dialog.
                focused = t.FocusedId();
                t.Click(DID_CANCEL);
            },
            c.open);
        // The 0 comes from the Cancel at the end of the script; that OK was refused is shown by
        // `open` and by the single message.
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(open);
        EXPECT_EQ(focused, c.focused);
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].rfind(c.field, 0), 0u) << Messages()[0];
    }
}

}  // namespace
