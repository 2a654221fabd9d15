// Settings files: the written form, reading by tokens, refused files, and
// loading and saving through the start-up code.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/fileio.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "tests/common/file_size_limit.hpp"
#include "tests/common/store_bytes.hpp"
#include "tests/settings/settings_sample.hpp"

namespace fs = std::filesystem;
using namespace hh;
using namespace hh::settings;

namespace {

// Checks the settings text format in both directions, then the load and save calls built on it.
// The pure text tests run FormatSettingsText and ParseSettingsText on strings, mostly the sample
// with one value changed. The file tests put such text into a temporary directory of their own and
// read it back through ReadSettingsFile. The fixtures build on one another: SettingsFiles owns the
// directory, StartUpFiles adds a simulation set to its defaults, and MenuFiles adds a window and
// recorded messages. The same load and save calls can so be checked with a null window, where
// errors come back in a string, and with a window, where they are shown.
void ExpectDefaults(const SettingsFileValues& v) {
    const MembraneConstants& c = v.constants;
    EXPECT_EQ(c.vK, 12.0L);
    EXPECT_EQ(c.vNa, -115.0L);
    EXPECT_EQ(c.vL, -10.6L);
    EXPECT_EQ(c.gK, 36.0L);
    EXPECT_EQ(c.gNa, 120.0L);
    EXPECT_EQ(c.gL, 0.3L);
    EXPECT_EQ(c.cm, 2.0L);
    EXPECT_EQ(c.k, 3.5L);
    EXPECT_EQ(c.temp, 6.3L);
    EXPECT_EQ(c.powerN, 4);
    EXPECT_EQ(c.powerM, 3);
    EXPECT_EQ(c.powerH, 1);
    EXPECT_EQ(c.dxdtMultiplierN, 1.0L);
    EXPECT_EQ(c.dxdtMultiplierM, 1.0L);
    EXPECT_EQ(c.dxdtMultiplierH, 1.0L);
    EXPECT_FALSE(v.loadAlphaBetaTables);
    EXPECT_TRUE(v.portAnimation);
    EXPECT_TRUE(v.considerMultitask);
    EXPECT_EQ(v.placement.x, 50);
    EXPECT_EQ(v.placement.y, 50);
    EXPECT_EQ(v.placement.width, 400);
    EXPECT_EQ(v.placement.height, 420);
}

// Value-initialises the set before the defaults go in, so a field that SetDefaultParameters left
// alone would be zero and not indeterminate, and two sets can be compared.
ParameterSet DefaultSet() {
    ParameterSet p{};
    SetDefaultParameters(p);
    return p;
}

// Every field a load may change, compared whole.
void ExpectSameSettings(const ParameterSet& a, const ParameterSet& b) {
    // Comparing the written text covers the fields the file holds in one step, but only to the 15
    // significant digits it is written with. The fields below are not in the text and need their
    // own comparisons.
    EXPECT_EQ(FormatSettingsText(a, StoredPlacement(a)), FormatSettingsText(b, StoredPlacement(b)));
    EXPECT_EQ(a.constants.tempFactor, b.constants.tempFactor);
    EXPECT_EQ(a.maxTime, b.maxTime);
    EXPECT_EQ(a.initialVoltage, b.initialVoltage);
    EXPECT_EQ(a.windowPlacementValid, b.windowPlacementValid);
    EXPECT_EQ(a.settingsFileName, b.settingsFileName);
}

// Gives each test an empty directory of its own under /tmp, so a test may count the files in it or
// reuse a name such as bad.hxl.
class SettingsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's in place, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/hh_settings_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // The overload with an error code does not throw when something cannot be removed, so
        // cleaning up does not turn a passed test into a failed one.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Writes data under the test's directory and returns the full path. A name may hold a folder,
    // as in "ro/keep.hxl", but that folder must exist already.
    std::string Put(const std::string& name, const std::string& data) const {
        std::string path = (dir / name).string();
        // Binary mode keeps CR LF and lone CR as given. The stream is a temporary, so it is
        // flushed and closed at the end of this statement, before anyone reads the path.
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }
    static std::string Get(const std::string& path) { return ReadWholeFile(path, 1 << 20); }

    fs::path dir;
};

// ---------------------------------------------------------------- the written form

TEST(SettingsText, DefaultsWriteTheSampleFile) {
    ParameterSet p = DefaultSet();
    // The placement is an argument of its own and is not taken from p, which lets a caller write
    // the frame's present position without storing it first.
    EXPECT_EQ(FormatSettingsText(p, {50, 50, 400, 420}), kSample);
}

TEST(SettingsText, SampleFileReadsAsTheDefaults) { ExpectDefaults(ParseSettingsText(kSample, "ZELB.hxl")); }

TEST(SettingsText, RoundTripKeepsNegativeAndOddValues) {
    // Takes values at the edges of what is accepted: both ends of the powers' range (0 and 255),
    // negative and tiny reals, a negative window position, and each flag opposite to its default.
    ParameterSet p = DefaultSet();
    p.constants.gK = -36.0L;
    p.constants.cm = 1e-300L;  // a capacity is above 0
    p.constants.temp = -6.3L;
    p.constants.dxdtMultiplierN = -1.0L;
    p.constants.vNa = 0.0L;
    // A third has no finite decimal form, so this is the one value here that is expected to change
    // on the way through the text.
    p.constants.gNa = 1.0L / 3.0L;
    p.constants.k = 1e-300L;
    p.constants.powerN = 0;
    p.constants.powerM = 255;
    p.loadAlphaBetaTables = true;
    p.portAnimation = false;
    p.considerMultitask = false;
    std::string text = FormatSettingsText(p, {-20, 7, 640, 480});

    SettingsFileValues v = ParseSettingsText(text, "neg.hxl");
    EXPECT_EQ(v.constants.gK, -36.0L);
    EXPECT_EQ(v.constants.cm, 1e-300L);
    EXPECT_EQ(v.constants.temp, -6.3L);
    EXPECT_EQ(v.constants.dxdtMultiplierN, -1.0L);
    EXPECT_EQ(v.constants.vNa, 0.0L);
    EXPECT_EQ(v.constants.gNa, 0.333333333333333L);  // rounded to 15 significant digits
    EXPECT_EQ(v.constants.k, 1e-300L);
    EXPECT_EQ(v.constants.powerN, 0);
    EXPECT_EQ(v.constants.powerM, 255);
    EXPECT_TRUE(v.loadAlphaBetaTables);
    EXPECT_FALSE(v.portAnimation);
    EXPECT_FALSE(v.considerMultitask);
    EXPECT_EQ(v.placement.x, -20);
    EXPECT_EQ(v.placement.y, 7);
    EXPECT_EQ(v.placement.width, 640);
    EXPECT_EQ(v.placement.height, 480);

    // Written again from what was read: the same text.
    ParameterSet q = p;
    // Only the constants are replaced; the flags are still those of p and were checked above. The
    // text must match even for gNa, because 0.333333333333333 is written with the same 15 digits
    // it was read from.
    q.constants = v.constants;
    EXPECT_EQ(FormatSettingsText(q, v.placement), text);
}

// ---------------------------------------------------------------- reading by tokens

TEST(SettingsText, LineEndsOfEveryKindRead) {
    struct Case {
        const char* name;
        const char* eol;
    } cases[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};
    for (const Case& c : cases) {
        std::string text = kSample;
        std::string converted;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The sample ends its lines with CR LF. Each pair is swapped for the line end under
            // test, and the extra increment steps over the LF so that it is not copied as well.
            if (text.compare(i, 2, "\r\n") == 0) {
                converted += c.eol;
                ++i;
            } else {
                converted += text[i];
            }
        }
        SCOPED_TRACE(c.name);
        ExpectDefaults(ParseSettingsText(converted, "eol.hxl"));
    }
}

// The first group gathers its nine reals from three lines with an empty line among them, and the
// second its six values from two. "1." and ".1E1" are both accepted as 1.
TEST(SettingsText, GroupsSpreadOverLinesAndExtraValuesAreIgnored) {
    // Values spread over lines and separated by TABs and runs of blanks; a value
    // after a group's last value on its line ("99", "7", "77", "5") is discarded
    // with the rest of that line, so the next group starts on the next line.
    const std::string text =
        "  12\t-115   -10.6 36\r\n"
        "120 0.3\r\n"
        "\r\n"
        "2 3.5 6.3 99 100\r\n"
        "4 3\r\n"
        "1 1. .1E1 1 7\r\n"
        "0 1 1 77\r\n"
        "50 50\r\n"
        "400 420 5\r\n"
        "garbage after the last line\r\n";
    ExpectDefaults(ParseSettingsText(text, "spread.hxl"));
}

// The first group is written in mixed forms, 3.6E1 for 36 and 120.0 for 120, and the multipliers
// as 1, 1e0 and +1. The last value, 420, is ended by the end of the text alone.
TEST(SettingsText, MissingFinalLineEndAndOrdinaryNumberForms) {
    const std::string text =
        "12 -115 -10.6 3.6E1 120.0 0.3 2 3.5 6.3\n"
        "4 3 1 1 1e0 +1\n"
        "0 1 1\n"
        "50 50 400 420";
    ExpectDefaults(ParseSettingsText(text, "forms.hxl"));
}

TEST(SettingsText, OnlyTheFirst254CharactersOfATokenCount) {
    // "0.3" and 251 zeros make exactly 254 characters, so "junk" starts at character 255. If it
    // counted, the token would not be a number and the parse would throw.
    std::string longToken = "0.3" + std::string(251, '0') + "junk";  // the junk lies beyond character 254
    std::string text = kSample;
    // 23 is the length of the searched text with its leading blank, so exactly the gL value is
    // exchanged and its neighbours stay in place.
    text.replace(text.find(" 3.00000000000000E-0001"), 23, " " + longToken);
    EXPECT_EQ(ParseSettingsText(text, "long.hxl").constants.gL, 0.3L);
}

TEST(SettingsText, NonZeroFlagsAreTrue) {
    std::string text = kSample;
    // The search includes the line end to find the flag line, but only the five characters "0 1 1"
    // are replaced, so the CR LF stays.
    text.replace(text.find("0 1 1\r\n"), 5, "-3 0 2");
    SettingsFileValues v = ParseSettingsText(text, "flags.hxl");
    EXPECT_TRUE(v.loadAlphaBetaTables);
    EXPECT_FALSE(v.portAnimation);
    EXPECT_TRUE(v.considerMultitask);
}

// ---------------------------------------------------------------- refused files

struct RefusedCase {
    const char* what;
    std::string text;
    int line;
    // The refused token exactly as it stands in the file, or empty when the value is missing.
    std::string value;
    const char* phrase;  // part of the message
};

std::vector<RefusedCase> RefusedCases() {
    // Replace changes the first match only, so each search text must be specific enough. The three
    // multipliers are written alike; the CR LF and the 0 after it pick out the last one, h. The
    // quoted limit 1.18973E+4932 is that of a long double with a 15-bit exponent, so these rows
    // depend on the platform having one.
    return {
        {"a real that is not a number", Replace(kSample, " 3.60000000000000E+0001", " abc"), 1, "abc",
         "gK: \"abc\" is not a number"},
        {"a real out of range", Replace(kSample, "-1.06000000000000E+0001", "1e99999"), 1, "1e99999",
         "vL: \"1e99999\" is out of range: outside -1.18973E+4932..1.18973E+4932"},
        {"a negative real out of range", Replace(kSample, " 3.60000000000000E+0001", " -1e5000"), 1, "-1e5000",
         "gK: \"-1e5000\" is out of range"},
        // Beyond the range of its dialog, and without meaning for the model.
        {"gK beyond its dialog's range", Replace(kSample, " 3.60000000000000E+0001", " 200000"), 1, "200000",
         "gK: \"200000\" is out of range (gK must be from -100000 to 100000 mS/cm\u00b2)"},
        {"a capacity of 0", Replace(kSample, " 2.00000000000000E+0000", " 0"), 1, "0",
         "Cm: \"0\" is out of range (Cm must be greater than 0 and at most 100000"},
        {"a temperature below absolute zero", Replace(kSample, " 6.30000000000000E+0000", " -273.16"), 1, "-273.16",
         "Temp: \"-273.16\" is out of range (Temp must be from -273.15 to 100000"},
        {"a multiplier beyond its range", Replace(kSample, "1.00000000000000E+0000\r\n0", "1e6\r\n0"), 2, "1e6",
         "multiplier h: \"1e6\" is out of range"},
        {"a power of 256", Replace(kSample, "4 3 1 ", "256 3 1 "), 2, "256", "outside 0..255"},
        {"a power of -1", Replace(kSample, "4 3 1 ", "4 -1 1 "), 2, "-1", "outside 0..255"},
        {"a power that is not an integer", Replace(kSample, "4 3 1 ", "4 3 1.5 "), 2, "1.5", "not an integer"},
        {"a multiplier that is not a number", Replace(kSample, "1.00000000000000E+0000\r\n0", "x\r\n0"), 2, "x",
         "not a number"},
        {"a flag that is not an integer", Replace(kSample, "0 1 1", "0 yes 1"), 3, "yes", "not an integer"},
        {"an integer beyond 32 bits", Replace(kSample, "400 420", "99999999999 420"), 4, "99999999999",
         "32-bit"},
        {"an integer beyond 64 bits", Replace(kSample, "400 420", "99999999999999999999 420"), 4,
         "99999999999999999999", "window width: \"99999999999999999999\" is out of range: outside -2147483648..2147483647"},
        {"a power beyond 64 bits", Replace(kSample, "4 3 1 ", "4 -99999999999999999999 1 "), 2,
         "-99999999999999999999", "power m: \"-99999999999999999999\" is out of range: outside 0..255"},
        {"a missing window value", Replace(kSample, "50 50 400 420\r\n", "50 50 400"), 4, "",
         "window height is missing"},
        {"a file that ends after line 3", Replace(kSample, "50 50 400 420\r\n", ""), 4, "", "window x is missing"},
        {"an empty file", "", 1, "", "vK is missing"},
    };
}

TEST(SettingsText, RefusedFilesNameFileLineAndValue) {
    // The checks in the loop are not fatal, so one wrong case does not hide the ones after it; the
    // trace names the case that failed.
    for (const RefusedCase& c : RefusedCases()) {
        SCOPED_TRACE(c.what);
        try {
            ParseSettingsText(c.text, "bad.hxl");
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test.
            ADD_FAILURE() << "not refused";
        } catch (const ParseError& e) {
            EXPECT_EQ(e.file, "bad.hxl");
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.value, c.value);
            std::string what = e.what();
            EXPECT_NE(what.find("bad.hxl, line " + std::to_string(c.line)), std::string::npos) << what;
            EXPECT_NE(what.find(c.phrase), std::string::npos) << what;
        }
    }
}

TEST(SettingsText, LineNumbersCountLoneCarriageReturns) {
    std::string text = Replace(kSample, "0 1 1", "0 1 z");
    for (std::size_t i; (i = text.find("\r\n")) != std::string::npos;) text.replace(i, 2, "\r");
    try {
        ParseSettingsText(text, "cr.hxl");
        ADD_FAILURE() << "not refused";
    } catch (const ParseError& e) {
        EXPECT_EQ(e.line, 3);
        EXPECT_EQ(e.value, "z");
    }
}

TEST_F(SettingsFiles, RefusedFileLeavesTheParameterSetUnchanged) {
    for (const RefusedCase& c : RefusedCases()) {
        SCOPED_TRACE(c.what);
        std::string path = Put("bad.hxl", c.text);
        ParameterSet p = DefaultSet();
        // The sample holds 36 for gK, and tempFactor is not in the file. With these values set,
        // applying part of the file or resetting to the defaults would show in the comparison.
        p.constants.gK = 20;
        p.constants.tempFactor = 1.5L;
        const ParameterSet before = p;
        // When the call throws, the assignment to p does not take place, which is what lets a
        // caller read straight into the set it is using.
        EXPECT_THROW(p = ReadSettingsFile(path, p), ParseError);
        ExpectSameSettings(p, before);
    }
}

// ---------------------------------------------------------------- reading into a ParameterSet

TEST_F(SettingsFiles, ReadAppliesTheFileAndKeepsTheRest) {
    // Every flag is the opposite of its default, so the expectations on them below hold only if
    // the file's values were applied.
    std::string text = Replace(Replace(kSample, "0 1 1", "1 0 0"), " 3.60000000000000E+0001", " 4.0");
    std::string path = Put("mine.hxl", text);
    ParameterSet p = DefaultSet();
    p.maxTime = 7;
    p.initialVoltage = -3;
    p.constants.tempFactor = 1.7L;
    // The file holds 120 for gNa, so a 5 left over would show that a field had been skipped. The
    // three assignments before this one set values the file has no place for, and these must
    // survive.
    p.constants.gNa = 5;

    p = ReadSettingsFile(path, p);
    EXPECT_EQ(p.constants.gK, 4.0L);
    EXPECT_EQ(p.constants.gNa, 120.0L);
    EXPECT_EQ(p.constants.tempFactor, 1.7L);  // not in the file
    EXPECT_EQ(p.maxTime, 7.0L);
    EXPECT_EQ(p.initialVoltage, -3.0L);
    EXPECT_TRUE(p.loadAlphaBetaTables);
    EXPECT_FALSE(p.portAnimation);
    EXPECT_FALSE(p.considerMultitask);
    // Reading a file also marks the stored placement as valid; after InitialiseSettings it is not.
    EXPECT_TRUE(p.windowPlacementValid);
    EXPECT_EQ(p.windowX, 50);
    EXPECT_EQ(p.windowY, 50);
    EXPECT_EQ(p.windowWidth, 400);
    EXPECT_EQ(p.windowHeight, 420);
    EXPECT_EQ(p.settingsFileName, path);
}

// Tells two kinds of failure apart: a path that cannot be read as a file gives FileError, while a
// file that can be read but is too large gives ParseError, like one with a bad value.
TEST_F(SettingsFiles, FilesThatCannotBeReadAreFileErrors) {
    fs::create_directory(dir / "folder");
    ParameterSet p = DefaultSet();
    const ParameterSet before = p;
    EXPECT_THROW(p = ReadSettingsFile((dir / "missing.hxl").string(), p), FileError);
    EXPECT_THROW(p = ReadSettingsFile((dir / "folder").string(), p), FileError);
    ExpectSameSettings(p, before);

    // The blanks follow a complete sample and would do no harm by themselves, so only the size is
    // left as a reason to refuse it. The file is over the limit by the length of the sample.
    std::string huge = Put("huge.hxl", kSample + std::string(kMaxSettingsFileBytes, ' '));
    EXPECT_THROW(p = ReadSettingsFile(huge, p), ParseError);
    ExpectSameSettings(p, before);
}

// ---------------------------------------------------------------- LoadSettings and SaveSettings without a window

class StartUpFiles : public SettingsFiles {
protected:
    void SetUp() override {
        SettingsFiles::SetUp();
        InitialiseSettings(sim);
    }
    // The simulation's ParameterSet as it is now.
    ParameterSet Parameters() const { return sim.step.Read()->Parameters; }

    Simulation sim;
};

TEST_F(StartUpFiles, InitialiseGivesTheDefaults) {
    {
        auto step = sim.step.Lock();
        step->Parameters.constants.gK = 1;
        step->Parameters.settingsFileName = "other.hxl";
        step->Parameters.windowPlacementValid = true;
    }
    InitialiseSettings(sim);
    ExpectSameSettings(Parameters(), DefaultSet());
    EXPECT_EQ(Parameters().settingsFileName, "ZELB.hxl");
    EXPECT_FALSE(Parameters().windowPlacementValid);
    EXPECT_EQ(sim.traces.Read()->sampleCount, 0);
}

// With a null window a missing file gives false and leaves the error text empty. A caller can so
// tell it from a refused file, which also gives false but fills in the text.
TEST_F(StartUpFiles, MissingFileAtStartUpIsSilent) {
    std::string error;
    EXPECT_FALSE(LoadSettings(sim, nullptr, (dir / "missing.hxl").string(), &error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(Parameters().settingsFileName, "ZELB.hxl");
    EXPECT_FALSE(Parameters().windowPlacementValid);
    EXPECT_FALSE(LoadSettings(sim, nullptr, "", &error));
    EXPECT_EQ(error, "");
}

TEST_F(StartUpFiles, RefusedFileAtStartUpIsReturned) {
    std::string path = Put("bad.hxl", Replace(kSample, "4 3 1 ", "4 3 300 "));
    std::string error;
    EXPECT_FALSE(LoadSettings(sim, nullptr, path, &error));
    EXPECT_NE(error.find(path + ", line 2"), std::string::npos) << error;
    EXPECT_NE(error.find("300"), std::string::npos) << error;
    ExpectSameSettings(Parameters(), DefaultSet());
    EXPECT_EQ(Parameters().settingsFileName, "ZELB.hxl");
}

TEST_F(StartUpFiles, LoadedFileBecomesTheCurrentOne) {
    std::string path = Put("good.hxl", Replace(kSample, "50 50 400 420", "10 20 500 600"));
    EXPECT_TRUE(LoadSettings(sim, nullptr, path));
    EXPECT_EQ(Parameters().settingsFileName, path);
    EXPECT_TRUE(Parameters().windowPlacementValid);
    EXPECT_EQ(Parameters().windowWidth, 500);
}

// A settings file loaded while a run goes on reaches the running model
// between two steps, as a dialog's OK does: the steps before the load
// compute with the old gK, every step after it with the file's, and the run
// is the one that a commit of the same settings at the same sample gives.
TEST_F(StartUpFiles, AFileLoadedDuringARunReachesTheRunningModelBetweenTwoSteps) {
    // The default gK is 36 and the file's is 20, so each recorded step shows which of the two it
    // was computed with.
    ParameterSet inFile = DefaultSet();
    inFile.constants.gK = 20;
    const std::string path = Put("during.hxl", FormatSettingsText(inFile, StoredPlacement(inFile)));

    // Records the gK of every step; at the first sample after 2 ms (between
    // two steps, no lock held) hands the change over.
    struct Observer final : RunObserver, StepWatcher {
        // Is also the mark that the change is still to come: it is emptied when the change is
        // made.
        std::function<void()> change;
        // One entry for each step, in order.
        std::vector<long double> gK;
        // The number of steps finished when the change was made, and so the index in gK of the
        // first step that must use the new value.
        std::size_t stepsAtChange = 0;
        // Returning itself makes one object both observer and watcher, so steps and samples are
        // counted in one place.
        StepWatcher* EveryStep() override { return this; }
        void Start(const MembraneModel&) override {}
        void Step(const MembraneModel& m) override { gK.push_back(m.constants.gK); }
        void SampleDone(const SampleRecord& r) override {
            if (!change || r.t < 2) return;
            stepsAtChange = gK.size();
            // exchange empties the member before the function runs, so the change is made once
            // even though later samples also satisfy the time condition.
            std::exchange(change, nullptr)();
        }
    };
    // Runs the simulation from the same start each time and differs only in the change made on the
    // way, which is what makes the stored samples comparable between runs.
    const auto run = [this](std::function<void()> change) {
        InitialiseSettings(sim);
        // The lock is held by a temporary and ends with this statement, before Run needs the step.
        sim.step.Lock()->Parameters.initialVoltage = -15;
        Observer o;
        o.change = std::move(change);
        sim.Run(o);
        EXPECT_FALSE(o.change) << "the change was not made";
        // The observer is copied into the pair and the samples are turned into bytes here, because
        // the next call starts the same simulation afresh.
        return std::make_pair(o, hh::testing::StoreBytes(*sim.traces.Read()));
    };

    std::string error;
    const auto [loaded, loadedSamples] = run([&] { EXPECT_TRUE(LoadSettings(sim, nullptr, path, &error)) << error; });
    // The change must fall inside the run, with steps on both sides of it; otherwise the loop
    // below would check only one of the two values.
    ASSERT_GT(loaded.stepsAtChange, 0u);
    ASSERT_LT(loaded.stepsAtChange, loaded.gK.size());
    // If 200 steps were done at the change, entries 0 to 199 must be 36 and entry 200 onwards 20.
    for (std::size_t i = 0; i < loaded.gK.size(); ++i)
        ASSERT_EQ(loaded.gK[i], i < loaded.stepsAtChange ? 36 : 20) << "step " << i + 1;

    ParameterSet committed = DefaultSet();
    const auto [byCommit, committedSamples] = run([&] {
        // Reading on top of the current parameters carries over what the file does not hold, such
        // as the initial voltage of -15; starting from the defaults would lose it.
        committed = ReadSettingsFile(path, sim.step.Read()->Parameters);
        sim.Commit({.parameters = committed});
    });
    EXPECT_EQ(byCommit.stepsAtChange, loaded.stepsAtChange);
    // Compared inside EXPECT_TRUE, so a difference fails the test without printing both stores.
    EXPECT_TRUE(committedSamples == loadedSamples);

    // The counter-check: a change that does nothing must give other samples, or the equality above
    // would prove little. An empty lambda still makes a non-empty std::function, so the check that
    // the change was made holds here too.
    const auto [untouched, untouchedSamples] = run([] {});
    EXPECT_FALSE(untouchedSamples == loadedSamples);
}

TEST_F(StartUpFiles, SaveWithoutAWindowWritesTheStoredPlacement) {
    {
        auto step = sim.step.Lock();
        step->Parameters.constants.gK = -12.5L;
        // Four different numbers, so two fields exchanged in the file would show. They are written
        // although the placement is not marked as valid.
        step->Parameters.windowX = 1;
        step->Parameters.windowY = 2;
        step->Parameters.windowWidth = 3;
        step->Parameters.windowHeight = 4;
    }
    std::string path = (dir / "saved.hxl").string();
    EXPECT_TRUE(SaveSettings(sim, nullptr, path));
    EXPECT_EQ(Get(path), FormatSettingsText(Parameters(), {1, 2, 3, 4}));
    EXPECT_EQ(Parameters().settingsFileName, "ZELB.hxl");  // saving does not change the current file
}

// Three ways for a save to fail: no room for the text, a folder in the place of the file, and a
// folder that takes no new entries. In each the error names the target and what was there stays as
// it was.
TEST_F(StartUpFiles, FailedSaveKeepsTheOldFileAndNamesIt) {
    std::string path = Put("keep.hxl", kSample);
    sim.step.Lock()->Parameters.constants.gK = 99;
    std::string error;
    {
        // The first line of the text alone is longer than 64 bytes, so the save cannot complete.
        // The limit lives only in this block and does not affect the checks after it.
        FileSizeLimit limit(64);
        EXPECT_FALSE(SaveSettings(sim, nullptr, path, &error));
    }
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(Get(path), kSample);
    // Counts the entries of the directory, so it has to come before the folders created below.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);  // no temporary left

    fs::create_directory(dir / "folder");
    error.clear();
    EXPECT_FALSE(SaveSettings(sim, nullptr, (dir / "folder").string(), &error));
    EXPECT_NE(error.find((dir / "folder").string()), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(dir / "folder"));

    // Root is not held back by permission bits, so the save would succeed and the case is left out
    // for it.
    if (::geteuid() != 0) {
        fs::create_directory(dir / "ro");
        std::string inside = Put("ro/keep.hxl", kSample);
        // Without write permission on the folder no file can be created or renamed in it, though
        // the file inside can still be read.
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        error.clear();
        EXPECT_FALSE(SaveSettings(sim, nullptr, inside, &error));
        // Given back before the checks, so that TearDown can remove the folder whatever they find.
        fs::permissions(dir / "ro", fs::perms::owner_all);
        EXPECT_NE(error.find(inside), std::string::npos) << error;
        EXPECT_EQ(Get(inside), kSample);
    }
}

// ---------------------------------------------------------------- LoadSettings and SaveSettings from the menu

class MenuFiles : public StartUpFiles {
protected:
    // Called once before the first test of the suite, so the tests share one window and its
    // placement carries over from one to the next.
    static void SetUpTestSuite() {
        window = platform::Window::CreateMain("Settings", [](platform::Window&, const platform::Message&) {
            return std::intptr_t{0};
        }, {}, {});
    }
    void SetUp() override {
        StartUpFiles::SetUp();
        platform::SetScriptedMode(true);
        // The list is shared by the whole program, so messages of earlier tests must go before
        // this one counts its own.
        platform::RecordedMessages().clear();
    }
    void TearDown() override {
        platform::SetScriptedMode(false);
        StartUpFiles::TearDown();
    }
    static inline platform::Window* window = nullptr;
};

// The counterpart of the silent start-up case: given a window, the same missing file produces one
// message.
TEST_F(MenuFiles, MissingFileSaysFileNotFound) {
    std::string missing = (dir / "missing.hxl").string();
    EXPECT_FALSE(LoadSettings(sim, window, missing));
    ASSERT_EQ(platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(platform::RecordedMessages()[0], "File Not Found\n" + missing);
    EXPECT_EQ(Parameters().settingsFileName, "ZELB.hxl");
}

TEST_F(MenuFiles, RefusedFileIsShownAndChangesNothing) {
    std::string path = Put("bad.hxl", Replace(kSample, "0 1 1", "0 1 maybe"));
    EXPECT_FALSE(LoadSettings(sim, window, path));
    ASSERT_EQ(platform::RecordedMessages().size(), 1u);
    EXPECT_NE(platform::RecordedMessages()[0].find(path + ", line 3"), std::string::npos)
        << platform::RecordedMessages()[0];
    EXPECT_NE(platform::RecordedMessages()[0].find("\"maybe\""), std::string::npos);
    ExpectSameSettings(Parameters(), DefaultSet());
}

TEST_F(MenuFiles, LoadMovesTheFrameAndSaveWritesItsPlacement) {
    // All four numbers differ from the defaults, so a frame left where it was would be noticed.
    std::string path = Put("placed.hxl", Replace(kSample, "50 50 400 420", "60 70 420 430"));
    EXPECT_TRUE(LoadSettings(sim, window, path));
    EXPECT_TRUE(platform::RecordedMessages().empty());
    platform::Placement at = window->FramePlacement();
    EXPECT_EQ(at.x, 60);
    EXPECT_EQ(at.y, 70);
    EXPECT_EQ(at.width, 420);
    EXPECT_EQ(at.height, 430);

    // Moves the frame away from the loaded placement, so the saved file shows which of the two was
    // written: the frame's and not the stored one.
    window->SetFramePlacement({80, 90, 410, 400});
    std::string saved = (dir / "saved.hxl").string();
    EXPECT_TRUE(SaveSettings(sim, window, saved));
    // Asks the window where it is now and does not assume it took the requested numbers exactly.
    platform::Placement now = window->FramePlacement();
    EXPECT_EQ(Get(saved), FormatSettingsText(Parameters(), now));
    EXPECT_EQ(Parameters().windowX, 60);  // the stored placement is not changed by saving
}

TEST_F(MenuFiles, FailedSaveIsShownNamingTheFile) {
    fs::create_directory(dir / "folder");
    std::string target = (dir / "folder").string();
    EXPECT_FALSE(SaveSettings(sim, window, target));
    ASSERT_EQ(platform::RecordedMessages().size(), 1u);
    EXPECT_NE(platform::RecordedMessages()[0].find(target), std::string::npos) << platform::RecordedMessages()[0];
}

TEST_F(MenuFiles, AskFileNameTitlesTheDialog) {
    std::vector<platform::FileDialogRequest> seen;
    // The script takes the place of the file dialog and keeps each request, so both the answer
    // passed back and what was asked for can be checked.
    platform::SetFileDialogScript([&](const platform::FileDialogRequest& r) {
        seen.push_back(r);
        return std::string("/x/chosen.hxl");
    });
    EXPECT_EQ(AskFileName(window, "Load", "*.HXL", false), "/x/chosen.hxl");
    // The script refers to the local vector, so it has to be removed before this test returns.
    platform::SetFileDialogScript(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    // The caller passes only "Load"; AskFileName adds the word " File" to make the title.
    EXPECT_EQ(seen[0].title, "Load File");
    EXPECT_EQ(seen[0].pattern, "*.HXL");
    EXPECT_FALSE(seen[0].saveAs);
}

}  // namespace
