// Protocol files: values read back bit for bit, a loaded protocol runs the
// same bytes as the one saved, and bad files are refused whole with the file,
// the line and the key named.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/common/store_bytes.hpp"
#include "engine/errors.hpp"
#include "engine/fileio.hpp"
#include "engine/format.hpp"
#include "engine/limits.hpp"
#include "experiments/experiments.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "engine/shapes.hpp"

namespace hh::experiments {
namespace {

// Compares the 10 bytes that carry the value of an x87 80-bit long double; the rest of its storage
// is padding with unspecified content, so a memcmp over sizeof could fail on equal numbers. Unlike
// ==, this tells -0.0 from 0.0 and finds a NaN equal to an identical one.
bool Same(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// Every value of two protocols, compared by their bits.
void ExpectSameProtocol(const Protocol& a, const Protocol& b) {
    // The experiment is not compared here: tests that set one and need it back check its options
    // themselves.
    const MembraneConstants &x = a.constants, &y = b.constants;
    // The first tuple fixes the element type, which lets the others be bare braces. The name goes
    // into the failure message, beside both values written with enough digits to tell neighbours
    // apart. A new long double constant needs its own entry here, or its loss in a file would go
    // unnoticed.
    for (auto [u, v, name] : {std::tuple{x.vK, y.vK, "vK"}, {x.vNa, y.vNa, "vNa"}, {x.vL, y.vL, "vL"},
                              {x.gK, y.gK, "gK"}, {x.gNa, y.gNa, "gNa"}, {x.gL, y.gL, "gL"}, {x.cm, y.cm, "cm"},
                              {x.k, y.k, "k"}, {x.temp, y.temp, "temp"}, {x.dxdtMultiplierN, y.dxdtMultiplierN, "mn"},
                              {x.dxdtMultiplierM, y.dxdtMultiplierM, "mm"}, {x.dxdtMultiplierH, y.dxdtMultiplierH, "mh"},
                              {a.initialVoltage, b.initialVoltage, "initial"}, {a.maxTime, b.maxTime, "maxTime"}})
        EXPECT_TRUE(Same(u, v)) << name << ": " << FormatRoundTrip(u) << " / " << FormatRoundTrip(v);
    EXPECT_EQ(x.powerN, y.powerN);
    EXPECT_EQ(x.powerM, y.powerM);
    EXPECT_EQ(x.powerH, y.powerH);
    EXPECT_EQ(a.loadAlphaBetaTables, b.loadAlphaBetaTables);
    EXPECT_EQ(a.portAnimation, b.portAnimation);
    EXPECT_EQ(a.considerMultitask, b.considerMultitask);
    EXPECT_EQ(a.trueCurrent, b.trueCurrent);
    // Fatal when only one side has a window, because the block below dereferences both. Two
    // protocols without a window count as the same.
    ASSERT_EQ(a.window.has_value(), b.window.has_value());
    if (a.window) {
        EXPECT_EQ(a.window->x, b.window->x);
        EXPECT_EQ(a.window->height, b.window->height);
    }
    EXPECT_TRUE(a.ramps == b.ramps);
    EXPECT_TRUE(a.sines == b.sines);
    EXPECT_TRUE(a.noises == b.noises);
    // Must stop here on a difference, as the loop indexes b by the size of a. A fatal assertion
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(a.voltageSteps.size(), b.voltageSteps.size());
    for (std::size_t i = 0; i < a.voltageSteps.size(); ++i) {
        EXPECT_TRUE(Same(a.voltageSteps[i].at, b.voltageSteps[i].at));
        EXPECT_TRUE(Same(a.voltageSteps[i].strength, b.voltageSteps[i].strength));
    }
    // Pulses and clamp intervals share one element type, so pointers to the two lists can go
    // through the same loop. In a clamp interval, strength holds the voltage.
    for (auto [p, q] : {std::pair{&a.currentPulses, &b.currentPulses}, {&a.clampIntervals, &b.clampIntervals}}) {
        ASSERT_EQ(p->size(), q->size());
        for (std::size_t i = 0; i < p->size(); ++i) {
            EXPECT_TRUE(Same((*p)[i].from, (*q)[i].from));
            EXPECT_TRUE(Same((*p)[i].to, (*q)[i].to));
            EXPECT_TRUE(Same((*p)[i].strength, (*q)[i].strength));
        }
    }
}

// Values that no double holds, beyond the double range (an experiment's
// limit: a membrane constant is held within its range), below it, a negative zero.
Protocol AwkwardProtocol() {
    // Fields not set below keep their defaults, so the protocol stays valid apart from being hard
    // to write down.
    Protocol p = DefaultProtocol();
    p.constants.vK = 0.1L;  // the long double nearest 0.1, not the double
    // The neighbour of -115 towards zero differs from it in the last bit only, so a writer that
    // prints too few digits reads back as -115.
    p.constants.vNa = std::nextafterl(-115.0L, 0.0L);
    // Just inside the upper end of the range for membrane constants, 100000: rounding it up while
    // writing or reading would still look plausible, but the bits would differ.
    p.constants.gK = std::nextafterl(100000.0L, 0.0L);
    // Far below the smallest double, about 4.9e-324, so any step through a double would turn it
    // into 0.
    p.constants.gL = 3e-4000L;
    // Equal to 0 under ==; only the comparison by bits in Same notices a lost sign.
    p.constants.k = -0.0L;
    p.constants.temp = 26.3L;
    p.constants.dxdtMultiplierN = 1.0L / 3;
    // Differs from 0.1L in the low bits, so the writer may not shorten it to 0.1, as it does for
    // vK above.
    p.constants.dxdtMultiplierM = static_cast<long double>(0.1);  // a double widened
    // 255 and 0 are the ends of the range for a power; the table of bad texts refuses 256 and -1.
    p.constants.powerN = 255;
    p.constants.powerH = 0;
    p.loadAlphaBetaTables = true;
    p.portAnimation = false;
    // A negative position is valid and has to keep its sign.
    p.window = WindowPlacement{-5, 7, 640, 480};
    p.initialVoltage = -15;
    p.maxTime = kMaxTimeLimit;
    p.trueCurrent = true;
    p.voltageSteps = {{1, -15}, {6.125L, 10}};
    // Fills the list to its limit with strengths that mostly have no short decimal: i = 1 gives a
    // pulse from 1.1 to 1.6 of -30.142857..., i = 7 one of exactly -31.
    for (int i = 0; i < kMaxStimuli; ++i) p.currentPulses.push_back({i + 0.1L, i + 0.6L, -30 - i / 7.0L});
    p.clampIntervals = {{2, 4, -50}};
    ExperimentOptions o = DefaultOptions(ExperimentKind::Threshold);
    // Above the largest double, about 1.8e308, which makes the writer use its quoted form.
    o.limit = 1e400L;
    p.experiment = o;
    return p;
}

TEST(ProtocolFile, EveryValueReadsBackBitForBit) {
    const Protocol p = AwkwardProtocol();
    const std::string text = FormatProtocolText(p);
    // The name given here is not opened as a file; it only labels errors.
    const Protocol read = ParseProtocolText(text, "awkward.toml");
    ExpectSameProtocol(read, p);
    // Fatal, as the next line dereferences both optionals.
    ASSERT_TRUE(read.experiment && read.experiment->limit);
    EXPECT_TRUE(Same(*read.experiment->limit, 1e400L));
    // Beyond the double range a value is kept as a string; a double's range stays bare.
    EXPECT_NE(text.find("limit = \"1.0e+400\""), std::string::npos) << text;
    // A membrane constant there is beyond its range: refused, naming the range.
    try {
        // The quoted form is a way to write a large number, not a way round the range check: the
        // same 1e400 that passes as a limit is refused as a conductance.
        ParseProtocolText("[membrane]\ngK_mS_per_cm2 = \"1.0e+400\"\n", "beyond.toml");
        ADD_FAILURE() << "gK of 1e400 was read";
    } catch (const ParseError& e) {
        EXPECT_NE(std::string(e.what()).find("from -100000 to 100000"), std::string::npos) << e.what();
    }
    // The space after the number is part of the search, so a longer run of digits such as
    // 0.1000000000000000000014 would not match; the newline after 26.3 below does the same.
    EXPECT_NE(text.find("vK_mV = 0.1 "), std::string::npos) << text;
    EXPECT_NE(text.find("temperature_C = 26.3\n"), std::string::npos) << text;
    // The established rule writes no key of the true current.
    EXPECT_EQ(FormatProtocolText(DefaultProtocol()).find("true_current"), std::string::npos);
}

// A key of 900 kB is named by its start, not echoed whole.
TEST(ProtocolFile, AHugeUnknownKeyIsQuotedByItsStart) {
    const std::string key(900000, 'q');
    try {
        ParseProtocolText("[membrane]\n" + key + " = 1\n", "huge.toml");
        ADD_FAILURE() << "an unknown key was read";
    } catch (const ParseError& e) {
        const std::string what = e.what();
        // A bound on the whole message, so the key cannot slip in a second time elsewhere in it.
        EXPECT_LT(what.size(), 200u);
        // The cut is made on the full dotted name: 9 bytes of "membrane." and 51 of the key make
        // 60 shown, and the size given is 9 + 900000 = 900009.
        EXPECT_NE(what.find("membrane." + std::string(51, 'q') + "... (900009 bytes): unknown key"), std::string::npos)
            << what;
    }
}

// Sets options that a kind uses together with options it does not, then expects the first to come
// back by their bits and the second as the defaults of that kind.
TEST(ProtocolFile, ExperimentOptionsReadBackBitForBit) {
    for (ExperimentKind kind : {ExperimentKind::Threshold, ExperimentKind::StrengthDuration, ExperimentKind::Refractory,
                                ExperimentKind::ClampFamily, ExperimentKind::FiringRate}) {
        SCOPED_TRACE(std::string(KindName(kind)));
        Protocol p = DefaultProtocol();
        ExperimentOptions o = DefaultOptions(kind);
        o.stimulus = ThresholdStimulus::InitialVoltage;
        o.limit = 150.5L;
        o.precision = 0.0001L;
        o.criterion = -40.1L;
        o.holding = 10.1L;
        o.clampFrom = 0.3L;
        o.firingTime = 99.9L;
        // Only the threshold experiment is tested with the initial voltage as its stimulus; the
        // other kinds go back to the current pulse before the protocol is written.
        if (kind != ExperimentKind::Threshold) o.stimulus = ThresholdStimulus::CurrentPulse;
        // These two kinds do not search for a threshold, so they carry no limit, and none may
        // appear after reading.
        if (kind == ExperimentKind::ClampFamily || kind == ExperimentKind::FiringRate) o.limit.reset();
        p.experiment = o;
        const Protocol back = ParseProtocolText(FormatProtocolText(p), "options.toml");
        ASSERT_TRUE(back.experiment.has_value());
        const ExperimentOptions& b = *back.experiment;
        EXPECT_EQ(b.kind, kind);
        EXPECT_EQ(b.stimulus, o.stimulus);
        // The sizes are compared first, which keeps y[i] within its list.
        auto sameList = [](const std::vector<long double>& x, const std::vector<long double>& y) {
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!Same(x[i], y[i])) return false;
            return true;
        };
        // Each kind writes its own options; the others keep their defaults.
        const ExperimentOptions d = DefaultOptions(kind);
        // The three kinds that look for a threshold; they share the limit and, with f-i, the
        // precision.
        const bool search = kind == ExperimentKind::Threshold || kind == ExperimentKind::StrengthDuration ||
                            kind == ExperimentKind::Refractory;
        EXPECT_TRUE(sameList(b.durations, o.durations));
        EXPECT_TRUE(sameList(b.potentials, o.potentials));
        // The condition is the whole of "search or f-i", since || binds tighter than ?:. Only the
        // clamp family expects the default here.
        EXPECT_TRUE(Same(b.precision, search || kind == ExperimentKind::FiringRate ? o.precision : d.precision));
        EXPECT_EQ(b.limit.has_value(), search);
        if (search) {
            EXPECT_TRUE(Same(*b.limit, 150.5L));
        }
        // The criterion is written by all these kinds but the clamp family, while holding and
        // clampFrom below are written by the clamp family alone.
        EXPECT_TRUE(Same(b.criterion, kind == ExperimentKind::ClampFamily ? d.criterion : o.criterion));
        EXPECT_TRUE(Same(b.holding, kind == ExperimentKind::ClampFamily ? o.holding : d.holding));
        EXPECT_TRUE(Same(b.clampFrom, kind == ExperimentKind::ClampFamily ? o.clampFrom : d.clampFrom));
        EXPECT_TRUE(Same(b.firingTime, kind == ExperimentKind::FiringRate ? o.firingTime : d.firingTime));
    }
}

// A file may be written in the modern convention and says so: its potentials
// are E and its currents -I, read back as the values the 1952 ones give.
TEST(ProtocolFile, AFileInTheModernConventionDeclaresItAndReadsBack) {
    Protocol p = AwkwardProtocol();
    // Short decimals replace the awkward constants, so the converted potentials can be checked by
    // hand as Er - V, with Er = -70.3 here.
    p.constants.vK = 12;
    p.constants.vNa = -115;
    p.constants.vL = -10.6L;
    p.constants.gK = 36;
    p.constants.gL = 0.3L;
    ExperimentOptions o = DefaultOptions(ExperimentKind::FiringRate);
    o.currents = {-4, -12.5L};
    o.criterion = -50;
    p.experiment = o;
    const Convention modern{SignConvention::Modern, -70.3L};
    const std::string text = FormatProtocolText(p, modern);
    EXPECT_NE(text.find("\nconvention = \"modern\""), std::string::npos) << text;
    EXPECT_NE(text.find("\nresting_potential_mV = -70.3 "), std::string::npos) << text;
    // In TOML a key after a table header belongs to that table, so a declaration written later
    // would be read as membrane.convention.
    EXPECT_LT(text.find("convention = "), text.find("[membrane]")) << "a top-level key, before every table";
    // Through the decimals: -70.3 - -10.6 is -59.7, not a binary neighbour of it.
    EXPECT_NE(text.find("vL_mV = -59.7 "), std::string::npos) << text;
    // -70.3 - (-115) = 44.7. In the same way the initial voltage -15 becomes -55.3 and the
    // criterion -50 becomes -20.3, while the currents -4 and -12.5 only change sign.
    EXPECT_NE(text.find("vNa_mV = 44.7 "), std::string::npos) << text;
    EXPECT_NE(text.find("initial_voltage_mV = -55.3 "), std::string::npos) << text;
    EXPECT_NE(text.find("currents_uA_per_cm2 = [4.0, 12.5]"), std::string::npos) << text;
    EXPECT_NE(text.find("criterion_mV = -20.3 "), std::string::npos) << text;
    // No convention is passed in: the reader takes it, and the resting potential, from the text
    // itself.
    const Protocol back = ParseProtocolText(text, "modern.toml");
    ExpectSameProtocol(back, p);
    ASSERT_TRUE(back.experiment.has_value());
    EXPECT_EQ(back.experiment->currents, o.currents);
    EXPECT_EQ(back.experiment->criterion, -50);

    // Typed by hand: Er defaults to -65, and -54.4 is the vL that -10.6 in 1952 gives.
    const Protocol typed =
        ParseProtocolText("convention = \"modern\"\n[membrane]\nvL_mV = -54.4\n[[current_pulses]]\n"
                          "from_ms = 1\nto_ms = 1.5\nstrength_uA_per_cm2 = 30\n", "typed.toml");
    // -65 - (-54.4) = -10.6, and the bits must be those of -10.6L, which a plain subtraction of
    // the two binary values need not give.
    EXPECT_TRUE(Same(typed.constants.vL, -10.6L));
    // Only values found in the file are converted. Treating the default 12 as a modern potential
    // would give -65 - 12 = -77.
    EXPECT_TRUE(Same(typed.constants.vK, 12)) << "a value the file leaves out keeps its default";
    ASSERT_EQ(typed.currentPulses.size(), 1u);
    EXPECT_TRUE(Same(typed.currentPulses[0].strength, -30));

    // The 1952 convention writes no declaration: the file is the established one.
    const std::string old = FormatProtocolText(p);
    // The resting potential has no part in the 1952 convention, so passing -70.3 leaves the text
    // unchanged.
    EXPECT_EQ(old, FormatProtocolText(p, Convention{SignConvention::Hh1952, -70.3L}));
    EXPECT_EQ(old.find("convention"), std::string::npos);
    EXPECT_NE(old.find("vL_mV = -10.6 "), std::string::npos);
}

// Puts many spellings of a number into one text, among them a quoted key, tabs, digit separators,
// a number in quotes, an exponent and a plus sign, and expects the bits of the matching long
// double literal each time.
TEST(ProtocolFile, NumbersReadAsAnEntryFieldReadsThem) {
    // The decimal as typed gives the nearest long double, not the double of the TOML library.
    const Protocol p = ParseProtocolText(
        "clamp_intervals = [ { from_ms = 2.1, to_ms = 4.7, voltage_mV = -50.3 } ]\n"
        "[membrane]\n"
        "vL_mV = -10.6\n"
        "\"gL_mS_per_cm2\"\t=\t0.3 # quoted key, tabs\n"
        "gK_mS_per_cm2 = 3_6.2_5\n"
        "gNa_mS_per_cm2 = 120\n"
        "temperature_C = \"6.3\"\n"
        "[run]\n"
        "max_time_ms = 1e1\n"
        "[[current_pulses]]\n"
        "from_ms = 1.0\n"
        "to_ms = +1.5\n"
        "strength_uA_per_cm2 = -3.0e1\n",
        "typed.toml");
    EXPECT_TRUE(Same(p.constants.vL, -10.6L));
    EXPECT_TRUE(Same(p.constants.gL, 0.3L));
    // The underscores are TOML digit separators and must be dropped before conversion: 3_6.2_5 is
    // 36.25.
    EXPECT_TRUE(Same(p.constants.gK, 36.25L));
    EXPECT_TRUE(Same(p.constants.gNa, 120));
    EXPECT_TRUE(Same(p.constants.temp, 6.3L));
    EXPECT_TRUE(Same(p.maxTime, 10));
    ASSERT_EQ(p.currentPulses.size(), 1u);
    EXPECT_TRUE(Same(p.currentPulses[0].to, 1.5L));
    EXPECT_TRUE(Same(p.currentPulses[0].strength, -30));
    // The list came as an inline array, while the pulses used [[...]] headers; both forms fill the
    // same kind of list.
    ASSERT_EQ(p.clampIntervals.size(), 1u);
    EXPECT_TRUE(Same(p.clampIntervals[0].from, 2.1L));
    EXPECT_TRUE(Same(p.clampIntervals[0].to, 4.7L));
    EXPECT_TRUE(Same(p.clampIntervals[0].strength, -50.3L));
    // Keys left out keep the start-up defaults.
    EXPECT_TRUE(Same(p.constants.vNa, -115));
    EXPECT_EQ(p.constants.powerN, 4);
    // Absent tables leave the optionals empty, which is different from a table filled with
    // defaults.
    EXPECT_FALSE(p.window.has_value());
    EXPECT_FALSE(p.experiment.has_value());
}

// The bytes a run leaves in the store.
std::vector<unsigned char> RunBytes(const Protocol& p) {
    // A new simulation for each call, so nothing from an earlier run can make two results alike or
    // different.
    auto sim = std::make_unique<Simulation>();
    ApplyProtocol(p, *sim);
    RunObserver quiet;
    sim->Run(quiet);
    // The handle returned by Read lives until the end of this statement, long enough for
    // StoreBytes; the bytes are returned by value and outlive the simulation.
    return hh::testing::StoreBytes(*sim->traces.Read());
}

// Goes through a real file and a real run: equal stores show that no value that matters to this
// run was changed on the way.
TEST(ProtocolFile, ALoadedProtocolRunsTheBytesOfTheSavedOne) {
    // The process id keeps test processes that run at the same time from using one another's file.
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("hh_protocol_" + std::to_string(::getpid()) + ".toml")).string();
    Protocol p = DefaultProtocol();
    p.constants.temp = 18.5L;
    p.constants.gL = 0.30000001L;
    p.constants.dxdtMultiplierH = 0.7L;
    p.initialVoltage = -1.1L;
    p.maxTime = 20;
    p.voltageSteps = {{12.3L, -7.7L}};
    p.currentPulses = {{1, 1.5L, -30.3L}, {8.1L, 8.6L, -40}};
    p.clampIntervals = {{15, 17.25L, -60.6L}};
    WriteProtocolFile(file, p);
    const Protocol back = ReadProtocolFile(file);
    // Removed before the checks, so a failed comparison leaves no file behind.
    std::filesystem::remove(file);
    const std::vector<unsigned char> saved = RunBytes(p), loaded = RunBytes(back);
    EXPECT_TRUE(saved == loaded);
    // The run depends on what was saved: a protocol one value off differs.
    Protocol other = p;
    // The control for the check above: if RunBytes ignored the protocol, two equal results would
    // prove nothing. A change of 0.00000001 in gL has to show in the bytes.
    other.constants.gL = 0.3L;
    EXPECT_FALSE(RunBytes(other) == saved);
}

// The shaped currents' tables: written only when there are any, read back
// to the same values in both conventions, a sine's phase and offset
// optional, and a refused entry named by its table and index.
TEST(ProtocolFile, ShapedCurrentsRoundTripInBothConventions) {
    Protocol p = DefaultProtocol();
    const std::string plain = FormatProtocolText(p);
    // The prefix with its underscore covers the three shaped tables and current_pulses, none of
    // which the default protocol has entries for.
    EXPECT_EQ(plain.find("current_"), std::string::npos) << plain;
    p.ramps = {{1, 5.25L, 0, -40.1L}, {6, 7, -3, 2}};
    p.sines = {{2, 8, 3.3L, 212.5L, -30, -1.1L}};
    // The first seed is 2^53, the end of the range in which a double holds every whole number; it
    // must be written as an integer, without a point or exponent. The tau of 0.01 in the second
    // entry is the smallest accepted.
    p.noises = {{0, 10, -2.2L, 3, 0.45L, 9007199254740992ull}, {3, 4, 0, 0.5L, 0.01L, 0}};
    for (const Convention& c : {Convention{}, Convention{SignConvention::Modern, -70.3L}}) {
        SCOPED_TRACE(ConventionName(c.sign));
        const std::string text = FormatProtocolText(p, c);
        EXPECT_NE(text.find("[[current_noise]]"), std::string::npos) << text;
        EXPECT_NE(text.find("seed = 9007199254740992"), std::string::npos) << text;
        ExpectSameProtocol(ParseProtocolText(text, "shapes.toml"), p);
    }
    // The modern convention writes a depolarising current positive; the size of the noise stays.
    const std::string modern = FormatProtocolText(p, Convention{SignConvention::Modern, -70.3L});
    // The ramp's end of -40.1 is written as 40.1, but the standard deviation of 3 is a size
    // without direction and must not be negated.
    EXPECT_NE(modern.find("end_uA_per_cm2 = 40.1 "), std::string::npos) << modern;
    EXPECT_NE(modern.find("sd_uA_per_cm2 = 3.0 "), std::string::npos) << modern;

    const Protocol typed = ParseProtocolText(
        "[[current_sines]]\nfrom_ms = 1\nto_ms = 2\namplitude_uA_per_cm2 = 4\nfrequency_Hz = 100\n", "sine.toml");
    ASSERT_EQ(typed.sines.size(), 1u);
    // The two values left out of the text are read as 0.
    EXPECT_TRUE(typed.sines[0] == (SineStimulus{1, 2, 4, 100, 0, 0}));

    struct Bad {
        const char* text;
        // Entries are counted from 1. A fault in one value names its key, as in
        // current_ramps[1].end_uA_per_cm2; a fault between values, such as an end before the
        // start, names only the entry.
        const char* key;
        const char* reason;
    } bad[] = {
        {"[[current_ramps]]\nfrom_ms = 1\nto_ms = 2\nstart_uA_per_cm2 = 0\n", "current_ramps[1].end_uA_per_cm2",
         "is missing"},
        {"[[current_ramps]]\nfrom_ms = 3\nto_ms = 2\nstart_uA_per_cm2 = 0\nend_uA_per_cm2 = 1\n", "current_ramps[1]",
         "must end after it starts"},
        {"[[current_sines]]\nfrom_ms = 1\nto_ms = 2\namplitude_uA_per_cm2 = 4\nfrequency_Hz = 0\n",
         "current_sines[1]", "greater than 0"},
        {"[[current_noise]]\nfrom_ms = 0\nto_ms = 2\nmean_uA_per_cm2 = 0\nsd_uA_per_cm2 = 1\ntau_ms = 1\nseed = 1.5\n",
         "current_noise[1].seed", "whole number"},
        {"[[current_noise]]\nfrom_ms = 0\nto_ms = 2\nmean_uA_per_cm2 = 0\nsd_uA_per_cm2 = 1\ntau_ms = 0.001\nseed = 1\n",
         "current_noise[1]", "at least 0.01 ms"},
        {"[[current_noise]]\nfrom_ms = 0\nto_ms = 2\nmean_uA_per_cm2 = 0\nsd_uA_per_cm2 = 1\ntau_ms = 1\nseed = 1\n"
         "colour = 3\n",
         "current_noise[1].colour", ""},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        try {
            ParseProtocolText(b.text, "bad.toml");
            ADD_FAILURE() << "not refused";
        } catch (const ParseError& e) {
            EXPECT_NE(std::string(e.what()).find(b.key), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(b.reason), std::string::npos) << e.what();
        }
    }
}

// Applies a protocol to a simulation and captures it again without a file, so a value lost here is
// lost by ApplyProtocol or CaptureProtocol and not by the text format.
TEST(ProtocolFile, CaptureAndApplyKeepTheRecords) {
    Simulation sim;
    Protocol p = AwkwardProtocol();
    // A mark set beforehand: if ApplyProtocol replaced the whole set of constants instead of the
    // protocol's own values, 1.25 would be gone.
    sim.step.Lock()->Parameters.constants.tempFactor = 1.25L;
    ApplyProtocol(p, sim);
    {
        auto s = sim.step.Read();
        EXPECT_TRUE(Same(s->Parameters.constants.tempFactor, 1.25L));  // derived, not a protocol value
        // The protocol marks a window by a filled optional, the simulation by this flag, so
        // applying has to translate one into the other.
        EXPECT_TRUE(s->Parameters.windowPlacementValid);
        // The full list must arrive: a limit off by one would drop the last pulse.
        EXPECT_EQ(s->Stimuli.CurrentPulses().size(), static_cast<std::size_t>(kMaxStimuli));
        EXPECT_EQ(s->Stimuli.VoltageSteps().size(), 2u);
        ExpectSameProtocol(CaptureProtocol(*s), p);
    }
}

struct Bad {
    const char* name;
    const char* text;
    int line;
    const char* key;  // named in the message
};

// Each text is parsed on its own and has to throw a ParseError whose fields and message agree on
// the file and line; the message must also contain the row's key text.
TEST(ProtocolFile, BadTextsAreRefusedNamingFileLineAndKey) {
    std::string elevenPulses;
    // One pulse takes four lines, which the expected line number below relies on.
    for (int i = 0; i < 11; ++i) elevenPulses += "[[current_pulses]]\nfrom_ms = 1\nto_ms = 2\nstrength_uA_per_cm2 = -3\n";
    const std::string elevenLine = std::to_string(4 * 10 + 1);
    const Bad cases[] = {
        {"syntax", "[membrane]\nvK_mV = = 3\n", 2, "not a valid TOML text"},
        {"unknown key", "[membrane]\nvK_mV = 3\nvk_mv = 4\n", 3, "membrane.vk_mv"},
        {"unknown table", "\n[membrain]\nvK_mV = 3\n", 2, "membrain"},
        {"wrong type", "[membrane]\n\ngK_mS_per_cm2 = true\n", 3, "membrane.gK_mS_per_cm2"},
        {"text not a number", "[membrane]\ngK_mS_per_cm2 = \"3x\"\n", 2, "membrane.gK_mS_per_cm2"},
        {"not finite", "[membrane]\ngK_mS_per_cm2 = nan\n", 2, "membrane.gK_mS_per_cm2"},
        {"infinite", "[run]\ninitial_voltage_mV = -inf\n", 2, "run.initial_voltage_mV"},
        {"below the double range", "[run]\n\ninitial_voltage_mV = 1e-400\n", 3, "\"1e-400\""},
        {"power above 255", "[gates]\npower_n = 4\npower_m = 256\n", 3, "gates.power_m"},
        {"power below 0", "[gates]\npower_h = -1\n", 2, "gates.power_h"},
        {"power not an integer", "[gates]\npower_h = 1.0\n", 2, "gates.power_h"},
        {"max time 0", "[run]\nmax_time_ms = 0\n", 2, "run.max_time_ms"},
        {"max time above the limit", "[run]\nmax_time_ms = 100000.001\n", 2, "run.max_time_ms"},
        {"preference not a bool", "[preferences]\nport_animation = 1\n", 2, "preferences.port_animation"},
        {"window incomplete", "[window]\nx = 1\ny = 2\nwidth = 3\n", 1, "window.height"},
        {"window beyond 32 bits", "[window]\nx = 2147483648\ny = 2\nwidth = 3\nheight = 4\n", 2, "window.x"},
        {"eleven pulses", "", 0, "current_pulses"},
        {"pulse key missing", "[[clamp_intervals]]\nfrom_ms = 1\nto_ms = 2\n", 1, "clamp_intervals[1].voltage_mV"},
        {"pulse unknown key", "[[voltage_steps]]\nat_ms = 1\nstrength_mV = 2\nto_ms = 3\n", 4, "voltage_steps[1].to_ms"},
        {"stimuli not tables", "current_pulses = [1, 2]\n", 1, "current_pulses[1]"},
        {"unknown kind", "[experiment]\nkind = \"treshold\"\n", 2, "experiment.kind"},
        {"option of another kind", "[experiment]\nkind = \"f-i\"\ndurations_ms = [1.0]\n", 3, "experiment.durations_ms"},
        {"bad option value", "[experiment]\nkind = \"threshold\"\nprecision = 1.5\n", 1, "precision"},
        {"precision finer than the numbers", "[experiment]\nkind = \"threshold\"\nprecision = 1e-25\n", 1,
         "precision: 1.0e-25 is outside [2^-63, 1)"},
        {"list item not a number", "[experiment]\nkind = \"f-i\"\ncurrents_uA_per_cm2 = [1.0, false]\n", 3,
         "experiment.currents_uA_per_cm2[2]"},
        {"empty list", "[experiment]\nkind = \"strength-duration\"\ndurations_ms = []\n", 1, "durations"},
        {"unknown convention", "\nconvention = \"modem\"\n", 2, "convention"},
        {"Er without the modern convention", "resting_potential_mV = -70\n", 1, "resting_potential_mV"},
        {"Er out of range", "convention = \"modern\"\nresting_potential_mV = -200.5\n", 2, "resting_potential_mV"},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.name);
        // Copies, because the table is const and one row gets its text and line from the code
        // below.
        std::string text = b.text;
        int line = b.line;
        if (std::string(b.name) == "eleven pulses") {
            text = elevenPulses;
            line = 4 * 10 + 1;
        }
        try {
            ParseProtocolText(text, "lesson.toml");
            ADD_FAILURE() << "accepted";
        } catch (const ParseError& e) {
            EXPECT_EQ(e.file, "lesson.toml");
            EXPECT_EQ(e.line, line) << e.what();
            const std::string what = e.what();
            // rfind with position 0 can only match at the start, so this requires the message to
            // begin with the file and line.
            EXPECT_EQ(what.rfind("lesson.toml, line " + std::to_string(line) + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(b.key), std::string::npos) << what;
        }
    }
}

// Gives a test a directory of its own under the temporary one and deletes it afterwards with
// whatever the test left in it.
class ProtocolFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Named by process id, so test processes running side by side do not delete one another's
        // files.
        dir = std::filesystem::temp_directory_path() / ("hh_protocols_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Path(const char* name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(ProtocolFiles, FilesThatAreNoProtocolAreRefused) {
    const std::string big = Path("big.toml");
    // A single long comment, valid as TOML, so only its size can be the reason for refusal: with
    // "# " and the newline it is 3 bytes over the limit.
    WriteFileReplacing(big, "# " + std::string(kMaxProtocolFileBytes, 'x') + "\n");
    EXPECT_THROW(ReadProtocolFile(big), ParseError);
    // A path that cannot be read as a file gives FileError, while the oversized file above gives
    // ParseError; callers can tell the two apart by type.
    EXPECT_THROW(ReadProtocolFile(Path("missing.toml")), FileError);
    EXPECT_THROW(ReadProtocolFile(dir.string()), FileError);
    // A pipe is refused before it is opened (opening it would wait for a writer).
    const std::string fifo = Path("pipe.toml");
    // Fatal, because without the pipe the path would not exist, and the FileError expected next
    // would come for the wrong reason.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(ReadProtocolFile(fifo), FileError);
}

// Saving over an existing file must be all or nothing: a value that cannot be written is refused
// by its key, and the earlier content stays.
TEST_F(ProtocolFiles, AFailedSaveLeavesTheOldFile) {
    const std::string file = Path("keep.toml");
    WriteFileReplacing(file, "old");
    Protocol p = DefaultProtocol();
    // A NaN cannot pass as a run time, which makes the save fail without any trouble on the disk.
    p.maxTime = std::numeric_limits<long double>::quiet_NaN();
    try {
        WriteProtocolFile(file, p);
        ADD_FAILURE() << "a NaN was saved";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("run.max_time_ms"), std::string::npos) << e.what();
    }
    // Read back after the exception: an empty or half-written file here would mean the target was
    // touched before the text was complete.
    EXPECT_EQ(ReadWholeFile(file, 100), "old");
}

}  // namespace
}  // namespace hh::experiments
