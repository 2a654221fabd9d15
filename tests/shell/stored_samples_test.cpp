// File > Stored Samples: a long run stores enough samples to show and export
// each spike's peak; with too few the strip says so and names the command;
// the choice is kept per user and read at start-up.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace hh::testing {
namespace {

using namespace resources;

// The window with a per-user store of its own, so that no other test reads the choice.
class StoredSamplesTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        const char* before = std::getenv("HHCALC_USER_SETTINGS");
        if (before) before_ = before;
        hadBefore_ = before != nullptr;
        setenv("HHCALC_USER_SETTINGS", (dir_ / "user.ini").c_str(), 1);
    }
    void TearDown() override {
        ShellTest::TearDown();
        if (hadBefore_) setenv("HHCALC_USER_SETTINGS", before_.c_str(), 1);
        else unsetenv("HHCALC_USER_SETTINGS");
    }
    bool hadBefore_ = false;
    std::string before_;
};

// Types `text` into File > Stored Samples and presses OK; the dialog's
// message, if it refused the text (it then stays open and is cancelled).
std::string TypeSamples(const std::string& text) {
    platform::RecordedMessages().clear();
    platform::PushDialogScript([text](platform::DialogTester& d) {
        EXPECT_EQ(d.TemplateId(), kStoredSamplesDialog);
        d.SetText(kStoredSamplesEntry, text);
        d.Click(DID_OK);
        if (d.IsOpen()) {
            EXPECT_EQ(d.FocusedId(), kStoredSamplesEntry);
        }
    });
    Command(kStoredSamples);
    return platform::RecordedMessages().empty() ? std::string() : platform::RecordedMessages().back();
}

// The peaks (most depolarised V) of the spikes in an export table's V column.
std::vector<double> ExportPeaks(const std::string& table) {
    std::vector<double> peaks;
    std::istringstream lines(table);
    std::string line;
    bool inside = false;
    double peak = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        double t = 0, v = 0;
        if (!(fields >> t >> v)) continue;
        if (v <= -50) {
            peak = inside ? std::min(peak, v) : v;
            inside = true;
        } else if (inside) {
            peaks.push_back(peak);
            inside = false;
        }
    }
    return peaks;
}

// A 1000 ms run under a constant -10 µA/cm² (repetitive firing), as set in
// the window, and its export table.
std::string RepetitiveFiringRun() {
    {
        auto s = Step();
        s->Parameters.maxTime = 1000;
        s->Stimuli = s->Stimuli.WithCurrentPulses({StimulusPulse{0, 1000, -10}});
    }
    Command(kStart);
    EXPECT_TRUE(WaitFor(RunOver));
    EXPECT_TRUE(WaitFor([] { return !Plot().KeptRuns().empty(); }));
    auto traces = Sim().traces.Read();
    return settings::FormatExportText(traces->samples.data(), traces->sampleCount);
}

// The spikes' true peaks: the same run storing the most samples.
std::vector<double> ReferencePeaks() {
    Simulation sim;
    {
        auto s = sim.step.Lock();
        s->Parameters.maxTime = 1000;
        s->Stimuli = s->Stimuli.WithCurrentPulses({StimulusPulse{0, 1000, -10}});
    }
    sim.SetSamplesPerRun(kMaxSamplesPerRun);
    RunObserver quiet;
    sim.Run(quiet);
    auto traces = sim.traces.Read();
    return ExportPeaks(settings::FormatExportText(traces->samples.data(), traces->sampleCount));
}

TEST_F(StoredSamplesTest, ALongRunShowsEverySpikesPeakWithEnoughSamplesAndWarnsWithout) {
    const std::vector<double> reference = ReferencePeaks();
    ASSERT_GT(reference.size(), 50u);  // about 60 spikes in the second
    EXPECT_NEAR(reference.front(), -100.9, 0.5);

    // The default, 800 samples: one per 1.25 ms. The peaks wander, and the strip says so.
    Launch();
    EXPECT_EQ(Sim().SamplesPerRun(), kDefaultSamplesPerRun);
    const std::vector<double> sparse = ExportPeaks(RepetitiveFiringRun());
    EXPECT_EQ(StoredSamples(), 800);
    double worst = 0;
    for (std::size_t i = 0; i < std::min(sparse.size(), reference.size()); ++i)
        worst = std::max(worst, std::abs(sparse[i] - reference[i]));
    EXPECT_GT(worst, 10) << "800 samples should miss some peaks by far";
    EXPECT_TRUE(WaitFor([] { return Plot().StripText() == shell::SparseSamplesText(800); }, 5000)) << Plot().StripText();
    EXPECT_NE(Plot().StripText().find("File > Stored Samples"), std::string::npos);

    // 20000: one per 0.05 ms. Every spike's peak is in the export, and the strip shows the last sample.
    EXPECT_EQ(TypeSamples("20000"), "");
    EXPECT_EQ(Sim().SamplesPerRun(), 20000);
    const std::vector<double> dense = ExportPeaks(RepetitiveFiringRun());
    EXPECT_EQ(StoredSamples(), 20000);
    ASSERT_EQ(dense.size(), reference.size());
    for (std::size_t i = 0; i < dense.size(); ++i) EXPECT_NEAR(dense[i], reference[i], 0.5) << "spike " << i;
    EXPECT_NEAR(dense.front(), -100.9, 0.5);
    EXPECT_FALSE(shell::SamplesTooSparseForSpikes(*Sim().traces.Read()));
    EXPECT_EQ(Plot().StripText().find("Too few samples"), std::string::npos) << Plot().StripText();

    // The kept run of 800 samples and the new one of 20000 are both drawn and read by the cursor.
    ASSERT_EQ(Plot().KeptRuns().size(), 2u);
    Repaint();
    Mouse(platform::WM_BUTTON1DOWN, 200);
    Mouse(platform::WM_MOUSEMOVE, 250);
    Mouse(platform::WM_BUTTON1UP, 250);
    EXPECT_EQ(Plot().StripText().rfind("t:", 0), 0u) << Plot().StripText();
}

// A short run fires its spike well sampled at the default: no warning, the
// last sample in the strip.
TEST_F(StoredSamplesTest, TheDefaultRunIsNotWarned) {
    Launch();
    {
        auto s = Step();
        s->Stimuli = s->Stimuli.WithCurrentPulses({StimulusPulse{1, 1.5, -30}});
    }
    Command(kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    ASSERT_TRUE(WaitFor([] { return !Plot().KeptRuns().empty(); }));
    EXPECT_GE(Sim().traces.Read()->spikeCount, 1u);
    EXPECT_FALSE(shell::SamplesTooSparseForSpikes(*Sim().traces.Read()));
    EXPECT_EQ(Plot().StripText().rfind("t:", 0), 0u) << Plot().StripText();
}

// The sparseness rule on stores made by hand: a triangular spike of `width`
// samples at or beyond half its peak of -100 mV, at sample 50 of 200.
TEST(SparseSamples, TheRuleCountsSamplesAcrossHalfTheSpikeAndSpikesNoSampleShows) {
    const auto store = [](int width, std::uint32_t detected, bool endPast = false) {
        TraceStore t(200);
        t.sampleCount = 200;
        t.spikeCount = detected;
        for (int i = 1; i <= 200; ++i) {
            const int from = 50 - width / 2, to = from + width - 1;
            float v = -2;
            if (i >= from && i <= to) v = -60 - 40.0f * (1 - std::abs(i - (from + to) / 2.0f) / (width / 2.0f + 0.5f));
            t.samples[static_cast<std::size_t>(i)].V = v;
        }
        if (endPast) t.samples[200].V = -70;
        return t;
    };
    struct Case {
        const char* name;
        TraceStore traces;
        bool sparse;
    };
    const Case cases[] = {
        {"no spike detected", store(3, 0), false},
        {"ten samples across the half-width", store(10, 1), false},
        {"nine", store(9, 1), true},
        {"a second spike between two samples", store(12, 2), true},
        {"a second spike still going on at the end", store(12, 2, true), false},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::SamplesTooSparseForSpikes(c.traces), c.sparse) << c.name;
}

// Refused texts name the field and the range and change nothing; a value
// accepted is kept for the user and in force after the next start-up.
TEST_F(StoredSamplesTest, TheChoiceIsCheckedAndKeptPerUser) {
    Launch();
    struct Case {
        const char* text;
        const char* says;
    };
    for (const Case& c : {Case{"50", "out of range"}, Case{"100001", "out of range"}, Case{"abc", "not a whole number"},
                          Case{"1e3", "not a whole number"}, Case{"2000.5", "not a whole number"},
                          Case{"", "not a whole number"}}) {
        const std::string message = TypeSamples(c.text);
        EXPECT_NE(message.find("Stored samples per run"), std::string::npos) << c.text << ": " << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.text << ": " << message;
        EXPECT_NE(message.find("100 to 100000"), std::string::npos) << c.text << ": " << message;
        EXPECT_EQ(Sim().SamplesPerRun(), kDefaultSamplesPerRun) << c.text;
    }
    EXPECT_EQ(platform::UserSetting("samplesPerRun"), "");

    EXPECT_EQ(TypeSamples(" 5000 "), "");
    EXPECT_EQ(Sim().SamplesPerRun(), 5000);
    EXPECT_EQ(platform::UserSetting("samplesPerRun"), "5000");
    shell::ShutDown();
    Launch();
    EXPECT_EQ(Sim().SamplesPerRun(), 5000);
    Step()->Parameters.maxTime = 100;  // 10000 steps of 0.01 ms: a sample every second step
    Command(kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    EXPECT_EQ(StoredSamples(), 5000);

    // A kept value out of range is not taken.
    ASSERT_TRUE(platform::SetUserSetting("samplesPerRun", "7"));
    shell::ShutDown();
    Launch();
    EXPECT_EQ(Sim().SamplesPerRun(), kDefaultSamplesPerRun);
}

}  // namespace
}  // namespace hh::testing
