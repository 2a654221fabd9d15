// File > Live Parameters: a moved slider draws the run again at its value
// over the run it started from and commits nothing; letting go commits the
// value as its dialog does; typed values go through Set. And the course's
// views: the phase plane of the kept runs and the rate curves in force.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "display/display.hpp"
#include "fixture.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "shell/shell.hpp"

namespace hh::testing {
namespace {

using namespace resources;

int Slider(shell::LiveField f) { return kLiveFirstSlider + static_cast<int>(f); }
int Entry(shell::LiveField f) { return kLiveFirstEntry + static_cast<int>(f); }

int Pixels(std::uint32_t rgb) {
    const platform::PresentationSpace& ps = Plot().Surface();
    int n = 0;
    for (int y = 0; y < ps.Height(); ++y)
        for (int x = 0; x < ps.Width(); ++x) n += ps.PixelAt(x, y) == rgb;
    return n;
}

float PeakV(const TraceStore& t) {
    float peak = 0;
    for (int i = 1; i <= display::StoredSampleCount(t); ++i) peak = std::min(peak, t.samples[static_cast<std::size_t>(i)].V);
    return peak;
}

class LiveParametersTest : public ShellTest {
protected:
    // A finished run from -15 mV (an action potential), painted.
    void RunSpike() {
        Step()->Parameters.initialVoltage = -15;
        Command(kStart);
        ASSERT_TRUE(WaitFor([] { return RunOver() && !IsCalcActive(); }));
        Settle(50);
        Repaint();
    }
    platform::Form& Panel() {
        Command(kLiveParameters);
        platform::Form* f = shell::LiveParametersForm();
        if (!f) throw std::runtime_error("no Live Parameters panel");
        return *f;
    }
};

TEST_F(LiveParametersTest, MovingASliderRedrawsTheRunAndLettingGoCommitsTheValue) {
    Launch();
    RunSpike();
    const std::vector<std::uint32_t> before = Plot().Surface().Snapshot();
    const float peakBefore = PeakV(*Sim().traces.Read());
    ASSERT_LT(peakBefore, -90.0f);

    platform::Form& panel = Panel();
    EXPECT_EQ(panel.Tester().Text(Entry(shell::kLiveGNa)), "120.0");
    EXPECT_EQ(panel.Tester().Text(Slider(shell::kLiveGNa)), "240");

    // Held at 60 mS/cm²: a smaller spike drawn in the run's place, nothing committed.
    panel.Tester().MoveSlider(Slider(shell::kLiveGNa), shell::LiveSliderPosition(shell::kLiveGNa, 60));
    ASSERT_TRUE(WaitFor([] { return shell::LivePreviewsDrawn() >= 1; }, 5000));
    Repaint();
    EXPECT_EQ(panel.Tester().Text(Entry(shell::kLiveGNa)), "60.0");
    ASSERT_NE(Plot().LivePreview(), nullptr);
    EXPECT_GT(PeakV(*Plot().LivePreview()), peakBefore + 5) << "the preview has the smaller spike of gNa 60";
    EXPECT_NE(Plot().Surface().Snapshot(), before);
    // The run it started from lies under it at half brightness.
    EXPECT_GT(Pixels(platform::ColourRgb(display::RunShade(platform::CLR_YELLOW, 2, 2))), 50);
    EXPECT_EQ(Step()->Parameters.constants.gNa, 120);
    EXPECT_EQ(PeakV(*Sim().traces.Read()), peakBefore) << "the window's own run stays";

    // Moved on while held: every move draws again.
    const long drawn = shell::LivePreviewsDrawn();
    panel.Tester().MoveSlider(Slider(shell::kLiveGNa), shell::LiveSliderPosition(shell::kLiveGNa, 50));
    EXPECT_GT(shell::LivePreviewsDrawn(), drawn);
    const float peak50 = PeakV(*Plot().LivePreview());
    panel.Tester().MoveSlider(Slider(shell::kLiveGNa), shell::LiveSliderPosition(shell::kLiveGNa, 60));

    panel.Tester().ReleaseSlider(Slider(shell::kLiveGNa));
    {
        auto s = Step();
        EXPECT_EQ(s->Parameters.constants.gNa, 60);
        EXPECT_EQ(s->Model.constants.gNa, 60) << "committed to the model as the dialog's OK does";
    }
    EXPECT_NE(shell::DocumentTitle(shell::Program()).find(" *"), std::string::npos);
    EXPECT_GT(PeakV(*Plot().LivePreview()), peak50 - 100);

    // A dialog's change draws the preview again at the settings in force.
    const TraceStore beforeDialog = *Plot().LivePreview();
    platform::PushDialogScript([](platform::DialogTester& d) {
        d.SetText(kConductanceFirstEntry, "18");
        d.Click(DID_OK);
    });
    Command(kConductances);
    EXPECT_EQ(Step()->Parameters.constants.gK, 18);
    EXPECT_NE(Plot().LivePreview()->samples[400].V, beforeDialog.samples[400].V);

    // A real run at the kept value gives the preview's samples.
    const TraceStore preview = *Plot().LivePreview();
    Command(kStart);
    EXPECT_FALSE(Plot().LivePreviewShown()) << "the new run is drawn in the preview's place";
    ASSERT_TRUE(WaitFor([] { return RunOver() && !IsCalcActive(); }));
    {
        auto t = Sim().traces.Read();
        ASSERT_EQ(t->sampleCount, preview.sampleCount);
        for (int i = 1; i <= t->sampleCount; ++i)
            ASSERT_EQ(t->samples[static_cast<std::size_t>(i)].V, preview.samples[static_cast<std::size_t>(i)].V) << i;
    }

    panel.Tester().Click(kLiveClose);
    EXPECT_EQ(shell::LiveParametersForm(), nullptr);
    EXPECT_FALSE(Plot().LivePreviewShown());
}

TEST_F(LiveParametersTest, TypedValuesAreReadAsTheirDialogsReadThem) {
    Launch();
    platform::Form& panel = Panel();
    auto& t = panel.Tester();
    // No pulse yet: the stimulus rows make pulse 1 from 1 ms, as a typed row of the Current dialog.
    t.SetText(Entry(shell::kLiveStrength), "-30");
    t.SetText(Entry(shell::kLiveDuration), "0.25");
    t.SetText(Entry(shell::kLiveTemp), "16.3");
    t.Click(kLiveSet);
    {
        auto s = Step();
        ASSERT_EQ(s->Stimuli.CurrentPulses().size(), 1u);
        EXPECT_EQ(s->Stimuli.CurrentPulses()[0].from, 1);
        EXPECT_EQ(s->Stimuli.CurrentPulses()[0].to, 1.25L);
        EXPECT_EQ(s->Stimuli.CurrentPulses()[0].strength, -30);
        EXPECT_EQ(s->Parameters.constants.temp, 16.3L);
        EXPECT_EQ(s->Parameters.constants.gNa, 120) << "an untouched field keeps its value";
    }
    EXPECT_EQ(t.Text(Slider(shell::kLiveTemp)), "163");

    // Refused texts name the field and change nothing.
    struct Case {
        shell::LiveField field;
        const char* text;
        const char* says;
    };
    for (const Case& c : {Case{shell::kLiveGK, "3,6", "gK (mS/cm²): \"3,6\" is not a number"},
                          Case{shell::kLiveCm, "1e6", "Cm (µF/cm²) must be from -100000 to 100000"},
                          Case{shell::kLiveDuration, "0", "Duration (ms) must be greater than 0"},
                          // The model's own limits, as every other way of setting them has.
                          Case{shell::kLiveCm, "0", "Cm must be greater than 0"},
                          Case{shell::kLiveTemp, "-300", "Temp must be from -273.15"}}) {
        SCOPED_TRACE(c.text);
        platform::RecordedMessages().clear();
        t.SetText(Entry(c.field), c.text);
        t.Click(kLiveSet);
        ASSERT_EQ(platform::RecordedMessages().size(), 1u);
        EXPECT_NE(platform::RecordedMessages()[0].find(c.says), std::string::npos) << platform::RecordedMessages()[0];
        EXPECT_EQ(t.FocusedId(), Entry(c.field));
        EXPECT_EQ(Step()->Parameters.constants.gK, 36);
        EXPECT_EQ(Step()->Parameters.constants.cm, 2);
        t.SetText(Entry(c.field), c.field == shell::kLiveDuration ? "0.25"
                                  : c.field == shell::kLiveCm     ? "2.00"
                                  : c.field == shell::kLiveTemp   ? "16.3"
                                                                  : "36.00");
    }

    // The modern convention shows and reads the strength as -I.
    Convention modern = Plot().ShownConvention();
    modern.sign = SignConvention::Modern;
    Plot().SetConvention(modern);
    shell::LiveParametersChanged();
    EXPECT_EQ(t.Text(Entry(shell::kLiveStrength)), "30.0");
    t.MoveSlider(Slider(shell::kLiveStrength), shell::LiveSliderPosition(shell::kLiveStrength, 20));
    t.ReleaseSlider(Slider(shell::kLiveStrength));
    EXPECT_EQ(Step()->Stimuli.CurrentPulses()[0].strength, -20);
}

TEST_F(LiveParametersTest, IonicCurrentsAreDrawnReadOutAndOffUntilChosen) {
    Launch();
    RunSpike();
    const std::uint32_t orange = platform::ColourRgb(platform::CLR_ORANGE);
    EXPECT_EQ(Pixels(orange), 0);
    EXPECT_EQ(Plot().StripText().find("INa"), std::string::npos);

    platform::PushDialogScript([](platform::DialogTester& d) {
        EXPECT_FALSE(d.Checked(kIonicCurrentFirstCheck));
        d.Click(kIonicCurrentFirstCheck);      // INa
        d.Click(kIonicCurrentFirstCheck + 2);  // IL
        d.Click(DID_OK);
    });
    Command(kTraces);
    Repaint();
    EXPECT_GT(Pixels(orange), 100) << "INa drawn";
    const SampleRecord last = Sample(StoredSamples());
    MembraneConstants c = Step()->Parameters.constants;
    const std::string text = Plot().StripText();
    EXPECT_EQ(text.rfind(display::SampleText(last), 0), 0u) << text;
    EXPECT_NE(text.find(" INa:" + FormatFixed(display::IonicCurrentOf(last, c, display::TraceINa), 6, 1)), std::string::npos)
        << text;
    EXPECT_NE(text.find(" IL:"), std::string::npos);
    EXPECT_EQ(text.find(" IK:"), std::string::npos) << "only the chosen currents";

    // The cursor reads them at its sample.
    Mouse(platform::WM_BUTTON1DOWN, 80 + 60);
    Mouse(platform::WM_MOUSEMOVE, 80 + 62);
    Mouse(platform::WM_BUTTON1UP, 80 + 62);
    ASSERT_TRUE(WaitFor([] { return Plot().StripText().rfind("t: 2.0", 0) == 0; }, 5000)) << Plot().StripText();
    EXPECT_NE(Plot().StripText().find(" INa:"), std::string::npos) << Plot().StripText();
}

TEST_F(LiveParametersTest, PhasePlaneOverlaysTheKeptRunsAndRateCurvesFollowTheTemperature) {
    Launch();
    Command(kPhasePlane);
    ASSERT_NE(shell::CourseViewForm(), nullptr);
    EXPECT_EQ(shell::CourseViewCsv(), "");
    RunSpike();
    Step()->Parameters.constants.gNa = 60;
    Command(kStart);
    ASSERT_TRUE(WaitFor([] { return RunOver() && !IsCalcActive(); }));
    ASSERT_TRUE(WaitFor([] { return shell::CourseViewCsv().find("run 1\n") != std::string::npos; }, 5000));
    const std::string csv = shell::CourseViewCsv();
    // The newest run first, each with its own rows; the batch's columns.
    const std::size_t second = csv.find("run 2\n"), first = csv.find("run 1\n");
    ASSERT_EQ(second, 0u);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(csv.substr(6, csv.find('\n', 6) - 6), "t (ms),V (mV),dV/dt (mV/ms)");
    // The largest rate of depolarisation (most negative dV/dt) of each run.
    const auto fastest = [](const std::string& rows) {
        std::istringstream in(rows);
        std::string line;
        double lowest = 0;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] < '0' || line[0] > '9') continue;
            lowest = std::min(lowest, std::stod(line.substr(line.rfind(',') + 1)));
        }
        return lowest;
    };
    const double full = fastest(csv.substr(first)), halved = fastest(csv.substr(0, first));
    EXPECT_LT(full, -50);
    EXPECT_LT(full, halved) << "gNa 120 rises faster than gNa 60";

    // The rate curves of the settings in force: τ at 16.3 °C is τ at 6.3 °C / 3.
    Command(kRateCurves);
    const auto tauN = [] {
        const std::string rates = shell::CourseViewCsv();
        const std::size_t at = rates.find("\n0.0,");
        std::istringstream row(rates.substr(at + 1, rates.find('\n', at + 1) - at - 1));
        std::string cell;
        std::vector<double> cells;
        while (std::getline(row, cell, ',')) cells.push_back(std::stod(cell));
        return cells.at(4);  // V, alpha_n, beta_n, n_inf, tau_n
    };
    EXPECT_EQ(shell::CourseViewCsv().substr(0, 44), "V (mV),alpha_n,beta_n,n_inf,tau_n (ms),alpha");
    const double cold = tauN();
    platform::Form& panel = Panel();
    panel.Tester().MoveSlider(Slider(shell::kLiveTemp), shell::LiveSliderPosition(shell::kLiveTemp, 16.3L));
    panel.Tester().ReleaseSlider(Slider(shell::kLiveTemp));
    EXPECT_NEAR(tauN(), cold / 3, cold * 1e-9);
}

}  // namespace
}  // namespace hh::testing
