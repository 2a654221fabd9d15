// The same protocol typed into the dialogs and given to batch mode gives the
// same export, byte for byte: every number of the command line is converted
// as its dialog converts the typed text.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/fileio.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"
#include "tests/shell/fixture.hpp"

namespace hh::testing {
namespace {

using namespace resources;

struct Protocol {
    const char* what;
    std::string settingsFile;           // also read by the window at start-up; "" for none
    bool rateTables;                    // ZELB.tbl from the formulas
    std::string maxTime, initialVoltage;  // "" leaves the default
    std::vector<std::string> pulse, clamp;  // FROM, TO, STRENGTH as typed; empty for none
};

// Near a half point or a rounding edge, the 80-bit value of the text and
// the 64-bit value of the stimulus fields part ways.
std::vector<Protocol> Protocols() {
    return {
        {"a clamp at -17.7 mV with rate tables (a table index at its half point)", "", true, "1", "", {},
         {"0.98", "1", "-17.7"}},
        {"a pulse of -125.7 on a membrane at 39 degrees", "warm.hxl", false, "", "", {"2", "5", "-125.7"}, {}},
        {"a pulse of -0.1 at 0.3 to 0.7 ms", "", false, "", "", {"0.3", "0.7", "-0.1"}, {}},
        {"maximum time and initial voltage with many digits", "", false, "7.123456789012345", "-15.300000000000001",
         {}, {}},
    };
}

void TypeValue(std::uint16_t command, const std::string& text) {
    platform::PushDialogScript([text](platform::DialogTester& t) {
        t.SetText(kValueEntry, text);
        t.Click(DID_OK);
    });
    Command(command);
}

void TypeRow(std::uint16_t command, const std::vector<std::string>& row) {
    platform::PushDialogScript([row](platform::DialogTester& t) {
        for (std::size_t i = 0; i < row.size(); ++i) t.SetText(kPulseFirstEntry + static_cast<int>(i), row[i]);
        t.Click(DID_OK);
    });
    Command(command);
}

std::string Joined(const std::vector<std::string>& row) { return row[0] + ":" + row[1] + ":" + row[2]; }

using TypedScriptedTest = ShellTest;

TEST_F(TypedScriptedTest, TypedAndScriptedProtocolsExportTheSameTable) {
    WriteFileReplacing("ZELB.tbl", BuildRateTableFile());
    WriteFileReplacing("warm.hxl",
                       " 1.2E1 -1.15E2 -1.06E1 3.6E1 1.2E2 3E-1 2 3.5 3.9E1\r\n4 3 1 1 1 1\r\n0 1 0\r\n50 50 400 420\r\n");
    for (const Protocol& p : Protocols()) {
        SCOPED_TRACE(p.what);
        // Typed: the window, its menus and dialogs.
        if (p.settingsFile.empty()) Launch();
        else Launch({p.settingsFile});
        if (p.rateTables) {
            platform::PushDialogScript([](platform::DialogTester& t) {
                t.Click(kLoadTablesCheck);
                t.Click(DID_OK);
            });
            Command(shell::kPreferences);
            ASSERT_TRUE(RateTablesLoaded());
        }
        if (!p.maxTime.empty()) TypeValue(shell::kMaxTime, p.maxTime);
        if (!p.initialVoltage.empty()) TypeValue(shell::kInitialVoltage, p.initialVoltage);
        if (!p.pulse.empty()) TypeRow(shell::kCurrentPulses, p.pulse);
        if (!p.clamp.empty()) TypeRow(shell::kVoltageClamp, p.clamp);
        Command(shell::kStart);
        ASSERT_TRUE(WaitFor([] { return RunOver(); }));
        std::string typed;
        {
            auto traces = Sim().traces.Read();
            typed = settings::FormatExportText(traces->samples.data(), traces->sampleCount) + '\x1A';
        }
        shell::ShutDown();

        // Scripted: batch mode with the same texts.
        std::vector<std::string> args = {"hhcalc", "--batch", "--out", "scripted.dat"};
        if (!p.settingsFile.empty()) args.insert(args.end(), {"--settings", p.settingsFile});
        if (p.rateTables) args.insert(args.end(), {"--rate-tables", "ZELB.tbl"});
        if (!p.maxTime.empty()) args.insert(args.end(), {"--max-time", p.maxTime});
        if (!p.initialVoltage.empty()) args.insert(args.end(), {"--initial-voltage", p.initialVoltage});
        if (!p.pulse.empty()) args.insert(args.end(), {"--current-pulse", Joined(p.pulse)});
        if (!p.clamp.empty()) args.insert(args.end(), {"--clamp", Joined(p.clamp)});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(shell::BatchMain(static_cast<int>(args.size()), argv.data()), 0);
        std::ifstream in("scripted.dat", std::ios::binary);
        std::ostringstream scripted;
        scripted << in.rdbuf();

        ASSERT_GT(typed.size(), 100u);
        EXPECT_TRUE(scripted.str() == typed) << "the exports differ";
    }
}

}  // namespace
}  // namespace hh::testing
