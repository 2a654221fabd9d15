// Nothing lost by a stray key: quitting asks first when kept runs or typed
// stimuli would go, and at once otherwise; the title bar names the file in
// force and marks its changes; the stimulation dialogs show every entry.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QWidget>

#include <array>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dialog_fit.hpp"
#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"
#include "fixture.hpp"
#include "resources/ids.hpp"

namespace hh::testing {
namespace {

using namespace resources;
using QuitTest = ShellTest;

QWidget* MainFrame() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle().startsWith("Hodgkin and Huxley") && w->isVisible()) return w;
    return nullptr;
}
std::string Title() {
    QWidget* f = MainFrame();
    return f ? f->windowTitle().toStdString() : std::string();
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A finished run, kept when its end reaches the window.
void FinishRun() {
    const std::size_t before = Plot().KeptRuns().size();
    Command(kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    ASSERT_TRUE(WaitFor([before] { return Plot().KeptRuns().size() > before || before == display::kKeptRunLimit; }));
}

// A current pulse typed in the Current dialog.
void TypePulse() {
    platform::PushDialogScript([](platform::DialogTester& d) {
        d.SetText(kPulseFirstEntry, "1");
        d.SetText(kPulseFirstEntry + 1, "1.5");
        d.SetText(kPulseFirstEntry + 2, "-30");
        d.Click(DID_OK);
    });
    Command(kCurrentPulses);
}

// The ways to quit: the Q and X keys (plain or with Ctrl), the title bar's close.
void PressQ() {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
    QApplication::sendEvent(MainFrame(), &e);
}
void PressCtrlX() {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier);
    QApplication::sendEvent(MainFrame(), &e);
}
void CloseFrame() { MainFrame()->close(); }

bool WindowOpen() { return Plot().ClientWindow() != nullptr; }

struct Situation {
    const char* name;
    std::function<void()> make;
    bool asks;
};

const std::vector<Situation>& Situations() {
    static const std::vector<Situation> all = {
        {"a fresh session", [] {}, false},
        {"one finished run", [] { FinishRun(); }, false},
        {"two finished runs", [] { FinishRun(); FinishRun(); }, true},
        {"two runs, then Erase", [] { FinishRun(); FinishRun(); Command(kErase); }, true},
        {"two runs, then Forget Kept Runs", [] { FinishRun(); FinishRun(); Command(kForgetKeptRuns); }, false},
        {"a pulse typed", [] { TypePulse(); }, true},
        {"a pulse typed, then Clear All", [] { TypePulse(); Command(kClearAll); }, false},
        {"membrane constants changed (no stimulus)", [] { Command(kDefault); Step()->Parameters.constants.gNa = 60; }, false},
    };
    return all;
}

TEST_F(QuitTest, EachWayOfQuittingAsksOnlyWhenWorkWouldBeLost) {
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Q", PressQ}, {"Ctrl+X", PressCtrlX}, {"the title bar's close", CloseFrame}};
    for (const Situation& s : Situations()) {
        for (const auto& [way, quit] : ways) {
            SCOPED_TRACE(std::string(s.name) + ", " + way);
            Launch();
            s.make();
            ASSERT_TRUE(WindowOpen());
            if (!s.asks) {
                quit();
                EXPECT_FALSE(WindowOpen());
                shell::ShutDown();
                continue;
            }
            // Cancel (and Escape, which is Cancel) keeps everything; Discard ends.
            std::string first;
            platform::PushDialogScript([&first](platform::DialogTester& d) {
                EXPECT_EQ(d.TemplateId(), kQuitDialog);
                first = d.Text(kQuitFirstLine);
                d.Click(DID_CANCEL);
            });
            quit();
            EXPECT_TRUE(WindowOpen());
            EXPECT_FALSE(first.empty());
            platform::PushDialogScript([](platform::DialogTester& d) { d.Click(kQuitDiscard); });
            quit();
            EXPECT_FALSE(WindowOpen());
            shell::ShutDown();
        }
    }
}

TEST_F(QuitTest, QDuringTheFirstRunEndsTheProgramAtOnce) {
    Launch();
    Step()->Parameters.maxTime = 1e5L;  // far longer than the test
    Command(kStart);
    ASSERT_TRUE(WaitFor([] { return StoredSamples() > 2; }));
    PressQ();
    EXPECT_FALSE(WindowOpen());
    EXPECT_FALSE(shell::CalculationThreadExists());
    EXPECT_LT(StoredSamples(), 800);
}

TEST_F(QuitTest, SaveWritesTheProtocolAndTheReportBeforeTheProgramEnds) {
    Launch();
    FinishRun();
    FinishRun();
    TypePulse();
    std::vector<platform::FileDialogRequest> asked;
    std::vector<std::string> answers = {"kept", ""};  // the protocol, then a cancelled report
    platform::SetFileDialogScript([&](const platform::FileDialogRequest& r) {
        asked.push_back(r);
        const std::string a = answers.front().empty() ? "" : (dir_ / answers.front()).string();
        answers.erase(answers.begin());
        return a;
    });
    std::string first;
    platform::PushDialogScript([&first](platform::DialogTester& d) {
        first = d.Text(kQuitFirstLine);
        d.Click(kQuitSave);
    });
    PressQ();
    EXPECT_EQ(first, "2 finished runs are kept for comparison, and the stimuli typed are in no file.");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].title, "Save Protocol");
    EXPECT_EQ(asked[1].title, "Save Report");
    // The protocol was written (with its extension); the report was cancelled: the program stays.
    ASSERT_TRUE(fs::exists(dir_ / "kept.toml"));
    EXPECT_EQ(experiments::ReadProtocolFile((dir_ / "kept.toml").string()).currentPulses.size(), 1u);
    EXPECT_TRUE(WindowOpen());
    EXPECT_EQ(Title(), "Hodgkin and Huxley - kept.toml");

    // Now only the runs are at stake; the report is written and the program ends.
    answers = {"runs"};
    platform::PushDialogScript([&first](platform::DialogTester& d) {
        first = d.Text(kQuitFirstLine);
        d.Click(kQuitSave);
    });
    PressQ();
    EXPECT_EQ(first, "2 finished runs are kept for comparison.");
    EXPECT_TRUE(fs::exists(dir_ / "runs.html"));
    EXPECT_FALSE(WindowOpen());
}

// The question shows its lines whole, in each of its three forms: runs and
// stimuli (the longest), runs alone, stimuli alone.
TEST_F(QuitTest, TheQuestionShowsEachOfItsLinesWhole) {
    const struct {
        const char* name;
        int runs;
        bool stimuli;
    } cases[] = {{"runs and stimuli", 2, true}, {"runs", 2, false}, {"stimuli", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launch();
        for (int i = 0; i < c.runs; ++i) FinishRun();
        if (c.stimuli) TypePulse();
        std::string first;
        platform::PushDialogScript([&first](platform::DialogTester& d) {
            first = d.Text(kQuitFirstLine);
            ExpectDialogTextsShowWhole();
            d.Click(kQuitDiscard);
        });
        PressQ();
        EXPECT_FALSE(first.empty());
        EXPECT_FALSE(WindowOpen());
        shell::ShutDown();
    }
}

TEST_F(QuitTest, TheTitleNamesTheFileInForceAndMarksItsChanges) {
    Launch();
    EXPECT_EQ(Title(), "Hodgkin and Huxley - ZELB.hxl");
    Step()->Parameters.constants.gNa = 60;
    Command(kClearAll);  // any command brings the title up to date
    EXPECT_EQ(Title(), "Hodgkin and Huxley - ZELB.hxl *");
    Command(kSaveSettings);
    EXPECT_EQ(Title(), "Hodgkin and Huxley - ZELB.hxl");
    // The maximum time and the stimuli are no part of a settings file.
    TypePulse();
    EXPECT_EQ(Title(), "Hodgkin and Huxley - ZELB.hxl");

    WriteText(dir_ / "lesson.toml", "[run]\nmax_time_ms = 20.0\n");
    platform::SetFileDialogScript([this](const platform::FileDialogRequest&) { return (dir_ / "lesson.toml").string(); });
    Command(kOpenProtocol);
    EXPECT_EQ(Title(), "Hodgkin and Huxley - lesson.toml");
    TypePulse();
    EXPECT_EQ(Title(), "Hodgkin and Huxley - lesson.toml *");
    // A window moved is no change of the protocol's values.
    window_->SetFramePlacement({70, 80, 420, 400});
    Command(kClearAll);
    EXPECT_EQ(Title(), "Hodgkin and Huxley - lesson.toml");
    shell::ShutDown();

    // Given on the command line, a protocol file is named from the start.
    Launch({(dir_ / "lesson.toml").string()}, false);
    EXPECT_EQ(Title(), "Hodgkin and Huxley - lesson.toml");
}

// A protocol with more entries than the dialogs' three rows: every entry is
// shown (and one empty row to add another), and an OK that edits one row keeps
// the others, through Save Protocol too.
TEST_F(QuitTest, AProtocolsFivePulsesAreShownEditedAndSavedWhole) {
    std::string text;
    for (int i = 1; i <= 5; ++i)
        text += "[[current_pulses]]\nfrom_ms = " + std::to_string(i) + ".0\nto_ms = " + std::to_string(i) +
                ".5\nstrength_uA_per_cm2 = -" + std::to_string(10 * i) + ".0\n\n";
    for (int i = 1; i <= 4; ++i)
        text += "[[voltage_steps]]\nat_ms = " + std::to_string(i) + ".0\nstrength_mV = -" + std::to_string(i) + ".0\n\n";
    WriteText(dir_ / "five.toml", text);
    Launch({(dir_ / "five.toml").string()});

    std::vector<std::string> shown;
    platform::PushDialogScript([&shown](platform::DialogTester& d) {
        for (int k = 0; k < 18; ++k) shown.push_back(d.Text(kPulseFirstEntry + k));
        EXPECT_THROW(d.Text(kPulseFirstEntry + 18), std::logic_error);  // six rows
        d.SetText(kPulseFirstEntry + 2, "-15");
        d.Click(DID_OK);
    });
    Command(kCurrentPulses);
    ASSERT_EQ(shown.size(), 18u);
    EXPECT_EQ(shown[0], "1.00");
    EXPECT_EQ(shown[12], "5.00");
    EXPECT_EQ(shown[14], "-50.0");
    EXPECT_EQ(shown[15], "");  // the empty row to add a sixth
    {
        auto s = Step();
        ASSERT_EQ(s->Stimuli.CurrentPulses().size(), 5u);
        EXPECT_EQ(s->Stimuli.CurrentPulses().at(0).strength, -15);
        EXPECT_EQ(s->Stimuli.CurrentPulses().at(4).strength, -50);
    }

    // A sixth pulse typed in the empty row; the voltage dialog shows its four steps.
    platform::PushDialogScript([](platform::DialogTester& d) {
        d.SetText(kPulseFirstEntry + 15, "8");
        d.SetText(kPulseFirstEntry + 16, "8.5");
        d.SetText(kPulseFirstEntry + 17, "-5");
        d.Click(DID_OK);
    });
    Command(kCurrentPulses);
    EXPECT_EQ(Step()->Stimuli.CurrentPulses().size(), 6u);
    std::string fourth;
    platform::PushDialogScript([&fourth](platform::DialogTester& d) {
        fourth = d.Text(kVoltageFirstEntry + 7);
        d.Click(DID_OK);
    });
    Command(kVoltageSteps);
    EXPECT_EQ(fourth, " -4.0");
    EXPECT_EQ(Step()->Stimuli.VoltageSteps().size(), 4u);

    platform::SetFileDialogScript([this](const platform::FileDialogRequest&) { return (dir_ / "saved").string(); });
    Command(kSaveProtocol);
    const experiments::Protocol saved = experiments::ReadProtocolFile((dir_ / "saved.toml").string());
    ASSERT_EQ(saved.currentPulses.size(), 6u);
    EXPECT_EQ(saved.currentPulses[0].strength, -15);
    EXPECT_EQ(saved.currentPulses[4].strength, -50);
    EXPECT_EQ(saved.voltageSteps.size(), 4u);
}

}  // namespace
}  // namespace hh::testing
