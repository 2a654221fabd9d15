// The Experiments window: opened from the Do menu, run on the protocol in
// force beside the main window, its table copied and saved, stopped cleanly.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"
#include "fixture.hpp"
#include "resources/ids.hpp"

namespace hh::testing {
namespace {

using ExperimentWindowTest = ShellTest;
using namespace resources;

// The tests drive the Experiments form through its tester and compare what it shows, copies and
// saves with the same experiment run directly through the engine. A test launches the program,
// opens the form by command, picks a kind, fills the fields and clicks Run; it then waits for the
// experiment to end and for the status text before it reads the table. Refused options, cancelling
// and closing are checked as well, the last two with an experiment long enough to be caught
// running.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Looked up anew at each call, since closing the form and opening it again makes the earlier
// tester stale. A closed form throws, which GoogleTest reports as a failure of the test.
platform::DialogTester& Form() {
    platform::Form* f = shell::ExperimentForm();
    if (!f) throw std::logic_error("the Experiments window is not open");
    return f->Tester();
}

int KindRadio(experiments::ExperimentKind k) { return kExperimentKindFirstRadio + static_cast<int>(k); }
// Fields by their ids: the first twelve from kExperimentFirstEntry, the others from kExperimentMoreFirstEntry.
enum { kPulseStart, kDuration, kDurations, kIntervals, kHolding, kPotentials, kClampInterval, kCurrents, kMaxTime,
       kCriterion, kPrecision, kLimit, kPrepulses, kPrepulseLength, kTestPotential, kTestLength, kRecoveryIntervals,
       kStepPotential, kStepLength, kReturnPotentials, kReturnLength, kSweepConstant, kSweepValues, kMeasure,
       kFieldCount };
int Field(int f) { return f < kPrepulses ? kExperimentFirstEntry + f : kExperimentMoreFirstEntry + f - kPrepulses; }

// A table's CSV as the window's table control holds it and Copy gives it.
std::string TabSeparated(std::string csv) {
    std::replace(csv.begin(), csv.end(), ',', '\t');
    return csv;
}

// Tells only that the experiment has ended. The status line is waited for separately before a test
// relies on the finished table.
bool Finished() { return !shell::ExperimentRunning(); }

// The same experiment through the engine, on one thread.
experiments::ExperimentResult EngineResult(const experiments::ExperimentOptions& o) {
    const auto [protocol, rates] =
        Sim().step.With([](const StepState& s) { return std::make_pair(experiments::CaptureProtocol(s), s.Rates); });
    experiments::ExperimentControl control;
    control.jobs = 1;
    return experiments::RunExperiment(protocol, o, rates, control);
}
std::string EngineCsv(const experiments::ExperimentOptions& o) { return experiments::TableCsv(EngineResult(o).table); }

TEST_F(ExperimentWindowTest, RunsTheProtocolInForceAsTheEngineDoesWhileTheMainWindowRuns) {
    Launch();
    {
        auto s = Step();  // the protocol in force, not the defaults
        s->Parameters.constants.gNa = 100;
        s->Model.SetConstants(s->Parameters.constants);
    }
    Command(kExperiments);
    ASSERT_NE(shell::ExperimentForm(), nullptr);
    EXPECT_TRUE(Form().Checked(KindRadio(experiments::ExperimentKind::Threshold)));
    EXPECT_EQ(Form().Text(Field(kDuration)), "0.5");

    struct Case {
        experiments::ExperimentKind kind;
        int field;
        const char* text;
    } cases[] = {
        {experiments::ExperimentKind::StrengthDuration, kDurations, "0.1,0.5,2"},
        {experiments::ExperimentKind::Refractory, kIntervals, "4,10,20"},
        {experiments::ExperimentKind::ClampFamily, kPotentials, "-20,-60,-110"},
        {experiments::ExperimentKind::FiringRate, kCurrents, "-4,-12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(experiments::KindName(c.kind)));
        Form().Click(KindRadio(c.kind));
        Form().SetText(Field(c.field), c.text);
        Form().Click(kExperimentRun);
        // The main window runs meanwhile.
        Command(kStart);
        ASSERT_TRUE(WaitFor(RunOver));
        ASSERT_TRUE(WaitFor(Finished));
        ASSERT_TRUE(WaitFor([] { return Form().Text(kExperimentStatus).rfind("Done", 0) == 0; }, 5000));

        experiments::ExperimentOptions o = experiments::DefaultOptions(c.kind);
        std::vector<long double> list;
        std::stringstream items(c.text);
        for (std::string item; std::getline(items, item, ',');) list.push_back(std::stold(item));
        if (c.kind == experiments::ExperimentKind::StrengthDuration) o.durations = list;
        if (c.kind == experiments::ExperimentKind::Refractory) o.intervals = list;
        if (c.kind == experiments::ExperimentKind::ClampFamily) o.potentials = list;
        if (c.kind == experiments::ExperimentKind::FiringRate) o.currents = list;
        const std::string expected = EngineCsv(o);
        EXPECT_EQ(shell::ExperimentCsv(), expected);
        EXPECT_EQ(Form().Text(kExperimentTable), TabSeparated(expected));
    }
}

TEST_F(ExperimentWindowTest, CopySaveCsvAndSavePngWriteTheLastTable) {
    Launch();
    std::string answer;
    platform::SetFileDialogScript([&](const platform::FileDialogRequest&) { return answer; });
    Command(kExperiments);
    // Nothing to save before a run.
    Form().Click(kExperimentSaveCsv);
    ASSERT_EQ(platform::RecordedMessages().size(), 1u);
    platform::RecordedMessages().clear();

    Form().Click(KindRadio(experiments::ExperimentKind::StrengthDuration));
    Form().SetText(Field(kDurations), "0.2,1,5");
    Form().Click(kExperimentRun);
    ASSERT_TRUE(WaitFor(Finished));
    ASSERT_TRUE(WaitFor([] { return Form().Text(kExperimentStatus).rfind("Done", 0) == 0; }, 5000));
    const std::string csv = shell::ExperimentCsv();
    ASSERT_EQ(csv.rfind("duration (ms),threshold (µA/cm² scaled stimulus)\n", 0), 0u) << csv;
    // The table, then the summary figures (as batch mode says them on standard error) in rows of their own.
    experiments::ExperimentOptions o = experiments::DefaultOptions(experiments::ExperimentKind::StrengthDuration);
    o.durations = {0.2, 1, 5};
    const experiments::ExperimentResult engine = EngineResult(o);
    ASSERT_EQ(engine.figures.size(), 2u);
    const std::string saved = csv + "\nfigure,value,unit\nrheobase," + experiments::FigureValueText(engine.figures[0]) +
                              ",µA/cm²\nchronaxie," + experiments::FigureValueText(engine.figures[1]) + ",ms\n";
    EXPECT_EQ(Form().Text(kExperimentSummary), "rheobase = " + experiments::FigureValueText(engine.figures[0]) +
                                                   " µA/cm²; chronaxie = " +
                                                   experiments::FigureValueText(engine.figures[1]) + " ms");

    Form().Click(kExperimentCopy);
    EXPECT_EQ(platform::ClipboardText(), TabSeparated(saved));
    answer = (dir_ / "sd.csv").string();
    Form().Click(kExperimentSaveCsv);
    EXPECT_EQ(ReadText(answer), saved);
    answer = (dir_ / "sd.png").string();
    Form().Click(kExperimentSavePng);
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(platform::LoadPngPixels(answer, w, h, pixels));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 420);
    EXPECT_TRUE(platform::RecordedMessages().empty());
}

TEST_F(ExperimentWindowTest, RefusedOptionsAreNamedAndNothingRuns) {
    Launch();
    Command(kExperiments);
    struct Case {
        experiments::ExperimentKind kind;
        int field;
        const char* text;
        const char* named;
    } cases[] = {
        {experiments::ExperimentKind::Threshold, kPrecision, "abc", "Precision"},
        {experiments::ExperimentKind::Threshold, kPrecision, "2", "precision"},
        {experiments::ExperimentKind::Threshold, kPrecision, "1e-25", "precision: 1.0e-25 is outside [2^-63, 1)"},
        {experiments::ExperimentKind::FiringRate, kPrecision, "0", "precision"},
        {experiments::ExperimentKind::StrengthDuration, kDurations, "1,,2", "Durations"},
        {experiments::ExperimentKind::ClampFamily, kClampInterval, "5", "Clamp interval"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        platform::RecordedMessages().clear();
        Form().Click(KindRadio(c.kind));
        Form().SetText(Field(c.field), c.text);
        Form().Click(kExperimentRun);
        EXPECT_FALSE(shell::ExperimentRunning());
        ASSERT_EQ(platform::RecordedMessages().size(), 1u);
        EXPECT_NE(platform::RecordedMessages()[0].find(c.named), std::string::npos) << platform::RecordedMessages()[0];
    }
}

// Long enough that it is still running when it is stopped.
void StartLongExperiment() {
    Form().Click(KindRadio(experiments::ExperimentKind::FiringRate));
    // Sixteen currents, each with a maximum time of 100000.
    Form().SetText(Field(kCurrents), "-10,-12,-14,-16,-18,-20,-22,-24,-26,-28,-30,-32,-34,-36,-38,-40");
    Form().SetText(Field(kMaxTime), "100000");
    Form().Click(kExperimentRun);
}

TEST_F(ExperimentWindowTest, CancelAndCloseStopTheExperiment) {
    Launch();
    Command(kExperiments);
    StartLongExperiment();
    ASSERT_TRUE(shell::ExperimentRunning());
    // The click asks the experiment to stop; its end and the status text are then waited for while
    // messages are processed.
    Form().Click(DID_CANCEL);
    ASSERT_TRUE(WaitFor(Finished));
    ASSERT_TRUE(WaitFor([] { return Form().Text(kExperimentStatus) == "Cancelled"; }, 5000));
    // No partial table to copy or save.
    platform::SetClipboardText("before");
    // The text put on the clipboard beforehand would be replaced by any copy. The refusal adds the
    // one message counted below.
    Form().Click(kExperimentCopy);
    EXPECT_EQ(platform::ClipboardText(), "before");
    EXPECT_EQ(platform::RecordedMessages().size(), 1u);

    // Closed while it runs: the threads are joined before the window goes.
    StartLongExperiment();
    ASSERT_TRUE(shell::ExperimentRunning());
    Form().Click(kExperimentClose);
    // No wait here: when the click returns, the experiment must have ended and the form must be
    // gone.
    EXPECT_FALSE(shell::ExperimentRunning());
    EXPECT_EQ(shell::ExperimentForm(), nullptr);

    // Opened again, and the main window closed while it runs.
    Command(kExperiments);
    StartLongExperiment();
    ASSERT_TRUE(shell::ExperimentRunning());
    // Closing the main window has to take the form and its experiment along, again before the call
    // returns.
    window_->Close();
    EXPECT_FALSE(shell::ExperimentRunning());
    EXPECT_EQ(shell::ExperimentForm(), nullptr);
}

// In the modern convention the fields take membrane potentials and -I, and
// the finished table shows them so; the runs are those of the 1952 values.
TEST_F(ExperimentWindowTest, TheModernConventionReadsAndShowsPotentialsAndCurrents) {
    Launch();
    Convention modern;
    modern.sign = SignConvention::Modern;
    modern.restingPotential = -70;
    Plot().SetConvention(modern);  // as the Conventions dialog leaves it, on the window thread
    Command(kExperiments);
    Form().Click(KindRadio(experiments::ExperimentKind::ClampFamily));
    EXPECT_EQ(Form().Text(Field(kHolding)), "-70.0");  // 0 mV of displacement is Er
    Form().SetText(Field(kHolding), "-70");
    Form().SetText(Field(kPotentials), "-50,0,50");
    Form().SetText(Field(kClampInterval), "1:4");
    Form().Click(kExperimentRun);
    ASSERT_TRUE(WaitFor(Finished));
    ASSERT_TRUE(WaitFor([] { return Form().Text(kExperimentStatus).rfind("Done", 0) == 0; }, 5000));

    experiments::ExperimentOptions o = experiments::DefaultOptions(experiments::ExperimentKind::ClampFamily);
    o.holding = 0;
    o.potentials = {-20, -70, -120};  // E = Er - V
    o.clampFrom = 1;
    o.clampTo = 4;
    const auto [protocol, rates] =
        Sim().step.With([](const StepState& s) { return std::make_pair(experiments::CaptureProtocol(s), s.Rates); });
    experiments::ExperimentControl control;
    control.jobs = 1;
    const experiments::ExperimentResult engine = experiments::RunExperiment(protocol, o, rates, control);
    EXPECT_EQ(shell::ExperimentCsv(), experiments::TableCsv(experiments::ShownResult(engine, modern).table));
    EXPECT_NE(shell::ExperimentCsv(), experiments::TableCsv(engine.table));
    Form().Click(kExperimentClose);
}

// Switching the convention with the window open converts its potentials and
// currents, so the next run is the same; there and back gives the texts typed.
// The per-user store of the conventions, for one test: Do > Conventions
// writes it, and the other tests' processes read the shared one.
class OwnUserSettings {
public:
    explicit OwnUserSettings(const fs::path& file) {
        if (const char* before = std::getenv("HHCALC_USER_SETTINGS")) before_ = before;
        setenv("HHCALC_USER_SETTINGS", file.c_str(), 1);
    }
    ~OwnUserSettings() {
        if (before_) setenv("HHCALC_USER_SETTINGS", before_->c_str(), 1);
        else unsetenv("HHCALC_USER_SETTINGS");
    }

private:
    std::optional<std::string> before_;
};

TEST_F(ExperimentWindowTest, SwitchingTheConventionConvertsItsFields) {
    const OwnUserSettings store(dir_ / "user.ini");
    Launch();
    Command(kExperiments);
    const auto choose = [](bool modern) {
        platform::PushDialogScript([modern](platform::DialogTester& t) {
            t.Click(modern ? kConventionModernRadio : kConvention1952Radio);
            t.SetText(kRestingPotentialEntry, "-65");
            t.Click(DID_OK);
        });
        Command(kConventions);
    };
    Form().Click(KindRadio(experiments::ExperimentKind::ClampFamily));
    Form().SetText(Field(kHolding), "-10.6");
    Form().SetText(Field(kPotentials), "-54.4,10,0.25");
    choose(true);
    EXPECT_EQ(Form().Text(Field(kHolding)), "-54.4");
    EXPECT_EQ(Form().Text(Field(kPotentials)), "-10.6,-75.0,-65.25");
    choose(false);
    EXPECT_EQ(Form().Text(Field(kHolding)), "-10.6");
    EXPECT_EQ(Form().Text(Field(kPotentials)), "-54.4,10.0,0.25");

    Form().Click(KindRadio(experiments::ExperimentKind::FiringRate));
    Form().SetText(Field(kCurrents), "-4,-12.5");
    Form().SetText(Field(kCriterion), "-50");
    EXPECT_FALSE(Form().Shown(Field(kLimit))) << "the f-i experiment has no limit";
    choose(true);
    EXPECT_EQ(Form().Text(Field(kCurrents)), "4.0,12.5");
    EXPECT_EQ(Form().Text(Field(kCriterion)), "-15.0");  // E = Er + 50
    // A field that is not numbers is left for the user to mend.
    Form().SetText(Field(kCurrents), "4,x");
    choose(false);
    EXPECT_EQ(Form().Text(Field(kCurrents)), "4,x");
    EXPECT_EQ(Form().Text(Field(kCriterion)), "-50.0");

    // A sweep's values are potentials when its constant is one, and only then.
    Form().Click(KindRadio(experiments::ExperimentKind::Sweep));
    Form().SetText(Field(kSweepConstant), "vK");
    Form().SetText(Field(kSweepValues), "12,0");
    Form().SetText(Field(kCriterion), "-50");
    choose(true);
    EXPECT_EQ(Form().Text(Field(kSweepValues)), "-77.0,-65.0");
    EXPECT_EQ(Form().Text(Field(kCriterion)), "-15.0");
    choose(false);
    EXPECT_EQ(Form().Text(Field(kSweepValues)), "12.0,0.0");
    Form().SetText(Field(kSweepConstant), "gNa");
    Form().SetText(Field(kSweepValues), "120,60");
    choose(true);
    EXPECT_EQ(Form().Text(Field(kSweepValues)), "120,60");
    Form().Click(kExperimentClose);
}

// The status line says when the true current stimulus is on, before and after a run.
TEST_F(ExperimentWindowTest, TheStatusLineSaysWhenTheTrueCurrentIsOn) {
    Launch();
    Step()->Parameters.trueCurrent = true;
    Command(kExperiments);
    EXPECT_EQ(Form().Text(kExperimentStatus), "True current stimulus on");
    Form().Click(KindRadio(experiments::ExperimentKind::ClampFamily));
    EXPECT_EQ(Form().Text(kExperimentStatus), "") << "no current pulses in a clamp family";
    Form().Click(KindRadio(experiments::ExperimentKind::Threshold));
    Form().SetText(Field(kPrecision), "0.05");
    Form().Click(kExperimentRun);
    ASSERT_TRUE(WaitFor(Finished));
    ASSERT_TRUE(WaitFor([] { return Form().Text(kExperimentStatus).rfind("Done", 0) == 0; }, 5000));
    EXPECT_NE(Form().Text(kExperimentStatus).find(", true current"), std::string::npos) << Form().Text(kExperimentStatus);
    Form().Click(kExperimentClose);
}

// The two-pulse clamps and the sweep: the form shows exactly the fields of
// the kind's batch options, reads them in the window's convention and runs
// what batch mode runs, with the summary figures under the table.
TEST_F(ExperimentWindowTest, TheNewKindsShowTheirOwnFieldsAndRunAsBatchModeInBothConventions) {
    using K = experiments::ExperimentKind;
    const char* const options[kFieldCount] = {
        "--pulse-start", "--duration", "--durations", "--intervals", "--holding", "--potentials",
        "--clamp-interval", "--currents", "--max-time", "--criterion", "--precision", "--limit",
        "--prepulses", "--prepulse-length", "--test-potential", "--test-length", "--recovery-intervals",
        "--step-potential", "--step-length", "--return-potentials", "--return-length", "--sweep", "--sweep",
        "--measure"};
    struct Case {
        K kind;
        int field;
        const char* text1952;      // a list of potentials (or intervals) as typed in the 1952 convention
        const char* textModern;    // the same at Er -65
        const char* figure;        // the summary's first figure
    } cases[] = {
        {K::Inactivation, kPrepulses, "-10,0,10,20", "-55,-65,-75,-85", "V½ = "},
        {K::Recovery, kRecoveryIntervals, "2,8,20", "2,8,20", "time constant = "},
        {K::Tail, kReturnPotentials, "20,0,-20", "-85,-65,-45", "tail current reversal = "},
        {K::Sweep, kSweepValues, "12,0", "-77,-65", ""},
    };
    Launch();
    Convention modern;
    modern.sign = SignConvention::Modern;
    modern.restingPotential = -65;
    for (const bool isModern : {false, true}) {
        Plot().SetConvention(isModern ? modern : Convention{});
        Command(kExperiments);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(experiments::KindName(c.kind)) + (isModern ? ", modern" : ", 1952"));
            Form().Click(KindRadio(c.kind));
            for (int f = 0; f < kFieldCount; ++f) {
                const bool of = f == kMaxTime ? c.kind == K::FiringRate : shell::ExperimentOptionOfKind(options[f], c.kind);
                EXPECT_EQ(Form().Shown(Field(f)), of) << options[f];
                EXPECT_EQ(Form().Shown(-1 - f), of) << "the label of " << options[f];
            }
            EXPECT_EQ(Form().Shown(kExperimentVoltageCheck), false);
            experiments::ExperimentOptions o = experiments::DefaultOptions(c.kind);
            std::vector<long double> list;
            std::stringstream items(c.text1952);
            for (std::string item; std::getline(items, item, ',');) list.push_back(std::stold(item));
            if (c.kind == K::Inactivation) {
                o.prepulses = list;
                // The default test potential, -60 mV of displacement, is E = -5 mV.
                EXPECT_EQ(Form().Text(Field(kTestPotential)), isModern ? "-5.0" : "-60.0");
            }
            if (c.kind == K::Recovery) o.recoveryIntervals = list;
            if (c.kind == K::Tail) o.returnPotentials = list;
            if (c.kind == K::Sweep) {
                Form().SetText(Field(kSweepConstant), "vK");
                Form().SetText(Field(kMeasure), "peak");
                o.sweepConstant = "vK";
                o.sweepValues = list;
                o.measure = experiments::SweepMeasure::Peak;
            }
            Form().SetText(Field(c.field), isModern ? c.textModern : c.text1952);
            Form().Click(kExperimentRun);
            ASSERT_TRUE(WaitFor(Finished));
            ASSERT_TRUE(WaitFor([] { return Form().Text(kExperimentStatus).rfind("Done", 0) == 0; }, 5000))
                << Form().Text(kExperimentStatus);
            const experiments::ExperimentResult engine =
                experiments::ShownResult(EngineResult(o), isModern ? modern : Convention{});
            EXPECT_EQ(shell::ExperimentCsv(), experiments::TableCsv(engine.table));
            EXPECT_EQ(Form().Text(kExperimentTable), TabSeparated(experiments::TableCsv(engine.table)));
            EXPECT_EQ(Form().Text(kExperimentSummary).rfind(c.figure, 0), 0u) << Form().Text(kExperimentSummary);
        }
        Form().Click(kExperimentClose);
    }
}

// The line over the form names the protocol the runs take, and warns when
// it fires without any stimulus (its thresholds would all be 0).
TEST_F(ExperimentWindowTest, TheProtocolLineNamesTheRunsStartAndWarnsWhenItFiresByItself) {
    Launch();
    Step()->Parameters.initialVoltage = -15;
    Command(kExperiments);
    EXPECT_EQ(Form().Text(kExperimentProtocol), "Runs on: initial voltage -15.0 mV, true current off, 1952 convention");
    ASSERT_TRUE(WaitFor(shell::ExperimentProtocolChecked));
    EXPECT_TRUE(Form().Shown(kExperimentWarning));
    EXPECT_NE(Form().Text(kExperimentWarning).find("fires by itself"), std::string::npos) << Form().Text(kExperimentWarning);
    // The clamps hold the potential from their own start: no warning.
    Form().Click(KindRadio(experiments::ExperimentKind::Inactivation));
    EXPECT_FALSE(Form().Shown(kExperimentWarning));

    // From rest, with true current, in the modern convention.
    {
        auto s = Step();
        s->Parameters.initialVoltage = 0;
        s->Parameters.trueCurrent = true;
    }
    Convention modern;
    modern.sign = SignConvention::Modern;
    modern.restingPotential = -70;
    Plot().SetConvention(modern);
    Form().Click(KindRadio(experiments::ExperimentKind::Threshold));
    EXPECT_EQ(Form().Text(kExperimentProtocol),
              "Runs on: initial voltage E -70.0 mV, true current on, modern convention (Er -70.0 mV)");
    ASSERT_TRUE(WaitFor(shell::ExperimentProtocolChecked));
    EXPECT_FALSE(Form().Shown(kExperimentWarning));

    // A change in the main window shows once its run is over.
    Step()->Parameters.initialVoltage = -20;
    Command(kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    ASSERT_TRUE(WaitFor([] { return Form().Text(kExperimentProtocol).find("E -50.0 mV") != std::string::npos; }, 5000))
        << Form().Text(kExperimentProtocol);
    ASSERT_TRUE(WaitFor(shell::ExperimentProtocolChecked));
    EXPECT_TRUE(Form().Shown(kExperimentWarning));
    Form().Click(kExperimentClose);
}

TEST_F(ExperimentWindowTest, F1OpensItsHelp) {
    Launch();
    Command(kExperiments);
    QWidget* form = nullptr;
    // The tester gives no widget to send a key to, so the form is found by its title among the
    // visible top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Experiments") form = w;
    ASSERT_NE(form, nullptr);
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the help is recorded when the call returns.
    QApplication::sendEvent(form, &f1);
    EXPECT_EQ(platform::RecordedHelp(), std::vector<std::string>{"Help: Experiments"});
    Form().Click(kExperimentClose);
}

}  // namespace
}  // namespace hh::testing
