// Rate formulas, the temperature factor, gate powers and the rate-table file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/fileio.hpp"
#include "engine/guarded.hpp"

namespace hh {
namespace {

namespace fs = std::filesystem;

TEST(RateFormulas, ValuesAtRest) {
    struct Case {
        const char* name;
        RateFunction f;
        long double expected;
    };
    const Case cases[] = {{"alpha n", AlphaN, 0.0582L}, {"beta n", BetaN, 0.125L}, {"alpha m", AlphaM, 0.2236L},
                          {"beta m", BetaM, 4.0L},      {"alpha h", AlphaH, 0.07L}, {"beta h", BetaH, 0.0474L}};
    for (const Case& c : cases) EXPECT_NEAR(c.f(0), c.expected, 5e-5L) << c.name;
}

TEST(RateFormulas, SingularPointsGiveTheLimitsOfTheirNeighbours) {
    EXPECT_EQ(AlphaN(-10), 0.1L);
    EXPECT_EQ(AlphaM(-25), 1.0L);
    // Anywhere else the quotient is used, however close: it tends to 0.1 and 1
    // (at the very neighbours e^x - 1 keeps only a bit or two, but stays positive).
    for (long double v : {-9.9999L, -10.0001L}) EXPECT_NEAR(AlphaN(v), 0.1L, 1e-5L) << v;
    for (long double v : {-24.9999L, -25.0001L}) EXPECT_NEAR(AlphaM(v), 1.0L, 1e-4L) << v;
    for (long double v : {nextafterl(-10.0L, 0.0L), nextafterl(-10.0L, -20.0L)}) EXPECT_GT(AlphaN(v), 0.0L) << v;
    for (long double v : {nextafterl(-25.0L, 0.0L), nextafterl(-25.0L, -30.0L)}) EXPECT_GT(AlphaM(v), 0.0L) << v;
    EXPECT_EQ(BetaH(-30), 0.5L);
}

TEST(TemperatureFactor, PowersOfThreePerTenDegrees) {
    EXPECT_EQ(TemperatureFactor(6.3L), 1.0L);
    EXPECT_NEAR(TemperatureFactor(16.3L), 3.0L, 1e-15L);
    EXPECT_NEAR(TemperatureFactor(26.3L), 9.0L, 1e-14L);
    EXPECT_NEAR(TemperatureFactor(-3.7L), 1.0L / 3, 1e-15L);
}

TEST(IntPower, SmallPowersMultiplyLargerOnesUseLogarithms) {
    const long double x = 0.3177L;
    for (int k = 0; k <= 6; ++k) {
        EXPECT_NEAR(IntPower(x, static_cast<std::uint8_t>(k)), powl(x, k), 1e-17L) << "k = " << k;
    }
    EXPECT_EQ(IntPower(0, 4), 0.0L);
    EXPECT_EQ(IntPower(0, 0), 1.0L);
}

// A temporary folder per test, removed afterwards.
class RateTableFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "hh_rates_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override { fs::remove_all(dir); }

    void SelectRateSource(bool useTables, const std::string& file = kDefaultRateTableFile) {
        sim.SelectRateSource(useTables, file);
    }
    // The rate source in force, as a copy taken under the step lock.
    RateSource Source() const { return sim.step.With([](const StepState& s) { return s.Rates; }); }
    long double Rate(RateSlot slot, long double v) const { return Source().Rate(slot, v); }

    // A table file whose entry j of block b holds b·10000 + j, so that a
    // lookup tells which block and entry it read.
    std::string WriteMarkerFile(const std::string& name, double offset = 0) {
        std::string data;
        for (int b = 0; b < 6; ++b) {
            for (int j = 0; j < kRateTableEntries; ++j) {
                double d = b * 10000.0 + j + offset;
                unsigned char bytes[8];
                std::uint64_t bits;
                std::memcpy(&bits, &d, 8);
                for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
                data.append(reinterpret_cast<const char*>(bytes), 8);
            }
        }
        std::string path = (dir / name).string();
        WriteFileReplacing(path, data);
        return path;
    }

    Simulation sim;
    fs::path dir;
};

TEST_F(RateTableFile, EachRateReadsItsOwnBlock) {
    SelectRateSource(true, WriteMarkerFile("ZELB.tbl"));
    ASSERT_TRUE(Source().UsesTables());
    // File order: alpha n, alpha m, alpha h, beta n, beta m, beta h; V = 0 is entry 3000.
    EXPECT_EQ(Rate(kAlphaN, 0), 3000.0L);
    EXPECT_EQ(Rate(kAlphaM, 0), 13000.0L);
    EXPECT_EQ(Rate(kAlphaH, 0), 23000.0L);
    EXPECT_EQ(Rate(kBetaN, 0), 33000.0L);
    EXPECT_EQ(Rate(kBetaM, 0), 43000.0L);
    EXPECT_EQ(Rate(kBetaH, 0), 53000.0L);
}

TEST_F(RateTableFile, LookupRoundsHalvesAwayFromZeroAndFallsBackOutsideTheRange) {
    SelectRateSource(true, WriteMarkerFile("ZELB.tbl"));
    struct Case {
        long double v;
        long double expected;  // the entry read, or the formula's value outside the table
    };
    const Case cases[] = {
        {-120.0L, 0},           {80.0L, 5000},          {0.01L, 3000},         {0.019L, 3000},
        {0.021L, 3001},         {-0.01L, 3000},         {0.5L, 3013},          {-0.5L, 2987},
        {-120.04L, BetaN(-120.04L)}, {80.04L, BetaN(80.04L)}, {-1e30L, BetaN(-1e30L)}, {1e4000L, BetaN(1e4000L)},
    };
    for (const Case& c : cases) {
        long double got = Rate(kBetaN, c.v);
        long double expected = c.expected;
        if (c.v >= -120 && c.v <= 80) expected += 30000;  // the beta n block
        EXPECT_EQ(got, expected) << "V = " << static_cast<double>(c.v);
    }
    EXPECT_TRUE(std::isnan(Rate(kAlphaN, NAN)));  // a non-finite potential is not a table index
}

// The model takes all six rates of a step at once; they must be the values the references give.
TEST_F(RateTableFile, RatesOfAStepAreThoseOfTheSixReferences) {
    const long double potentials[] = {-120.04L, -120, -119.98L, -10, -0.5L, 0, 0.019L, 0.021L, 0.5L, 79.99L, 80, 80.04L, 250};
    for (bool tables : {false, true}) {
        if (tables) SelectRateSource(true, WriteMarkerFile("ZELB.tbl"));
        for (long double v : potentials) {
            RateValues r{};
            Source().Evaluate(v, r);
            SCOPED_TRACE(testing::Message() << "tables " << tables << " V " << static_cast<double>(v));
            EXPECT_EQ(r.alphaN, Rate(kAlphaN, v));
            EXPECT_EQ(r.alphaM, Rate(kAlphaM, v));
            EXPECT_EQ(r.alphaH, Rate(kAlphaH, v));
            EXPECT_EQ(r.betaN, Rate(kBetaN, v));
            EXPECT_EQ(r.betaM, Rate(kBetaM, v));
            EXPECT_EQ(r.betaH, Rate(kBetaH, v));
        }
    }
}

TEST_F(RateTableFile, SwitchingOffAndOnRereadsTheFile) {
    std::string path = WriteMarkerFile("ZELB.tbl");
    SelectRateSource(true, path);
    EXPECT_EQ(Rate(kAlphaN, 0), 3000.0L);
    WriteMarkerFile("ZELB.tbl", 0.5);
    SelectRateSource(false);
    EXPECT_FALSE(Source().UsesTables());
    EXPECT_EQ(Rate(kAlphaN, 0), AlphaN(0));
    SelectRateSource(true, path);
    EXPECT_EQ(Rate(kAlphaN, 0), 3000.5L);
}

TEST_F(RateTableFile, MissingOrShortFileIsReportedAndLeavesTheFormulasInForce) {
    const std::string full = BuildRateTableFile();
    struct Case {
        const char* label;
        long size;  // -1: no file at all
        const char* reason;
    };
    const Case cases[] = {{"missing", -1, "not found"},
                          {"empty", 0, "holds 0 bytes"},
                          {"one byte short", kRateTableFileBytes - 1, "holds 240047 bytes"}};
    for (const Case& c : cases) {
        std::string path = (dir / (std::string(c.label) + ".tbl")).string();
        if (c.size >= 0) WriteFileReplacing(path, full.substr(0, static_cast<std::size_t>(c.size)));
        // Tables in force before the failed switch: the formulas must come back.
        SelectRateSource(true, WriteMarkerFile("good.tbl"));
        sim.step.Lock()->Parameters.loadAlphaBetaTables = true;
        try {
            SelectRateSource(true, path);
            ADD_FAILURE() << c.label << ": no error";
        } catch (const RateTableError& e) {
            std::string what = e.what();
            EXPECT_EQ(e.file, path) << c.label;
            EXPECT_NE(what.find(path), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
        EXPECT_FALSE(Source().UsesTables()) << c.label;
        EXPECT_FALSE(sim.step.Read()->Parameters.loadAlphaBetaTables) << c.label;
        EXPECT_EQ(Source().References().alphaN, &AlphaN) << c.label;
        EXPECT_EQ(Source().References().betaH, &BetaH) << c.label;
    }
}

TEST_F(RateTableFile, BuiltFileHasTheLayoutAndGivesTheFormulaRun) {
    const std::string data = BuildRateTableFile();
    ASSERT_EQ(data.size(), static_cast<std::size_t>(kRateTableFileBytes));
    auto bytesAt = [&](int block, int j) { return data.substr(static_cast<std::size_t>(block * 40008 + j * 8), 8); };
    // beta n(0) = 0.125 and beta m(0) = 4 are exact: little-endian IEEE doubles.
    EXPECT_EQ(bytesAt(3, 3000), std::string("\0\0\0\0\0\0\xC0\x3F", 8));
    EXPECT_EQ(bytesAt(4, 3000), std::string("\0\0\0\0\0\0\x10\x40", 8));
    // alpha n at V = -10 (j = 2750) and alpha m at -25 (j = 2375): the limits 0.1 and 1.
    EXPECT_EQ(bytesAt(0, 2750), std::string("\x9A\x99\x99\x99\x99\x99\xB9\x3F", 8));
    EXPECT_EQ(bytesAt(1, 2375), std::string("\0\0\0\0\0\0\xF0\x3F", 8));

    std::string path = (dir / "built.tbl").string();
    WriteFileReplacing(path, data);
    SelectRateSource(true, path);
    for (int j : {0, 1234, 3000, 4321, 5000}) {
        long double v = static_cast<long double>(j - 3000) / 25;
        EXPECT_EQ(Rate(kAlphaM, v), static_cast<long double>(static_cast<double>(AlphaM(v)))) << j;
        EXPECT_EQ(Rate(kBetaH, v), static_cast<long double>(static_cast<double>(BetaH(v)))) << j;
    }

    // The action potential at -15 mV with the tables is the formula one within the table's resolution.
    auto peak = [this] {
        sim.step.Lock()->Parameters.initialVoltage = -15;
        RunObserver quiet;
        sim.Run(quiet);
        auto traces = sim.traces.Read();
        float lowest = 0;
        for (int i = 1; i <= traces->sampleCount; ++i) lowest = std::min(lowest, traces->samples[static_cast<std::size_t>(i)].V);
        return lowest;
    };
    float tablePeak = peak();
    SelectRateSource(false);
    float formulaPeak = peak();
    EXPECT_LT(formulaPeak, -100);
    EXPECT_NEAR(tablePeak, formulaPeak, 0.5);
}

}  // namespace
}  // namespace hh
