// Every dialog's Help button and F1 open the help of that dialog's use, the
// dialogs show the tooltips of their use, and F1 in the main window opens
// the main window's help.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

using namespace hh;
using platform::DialogTemplate;
using platform::DialogTester;
using resources::DID_CANCEL;
using resources::DID_HELP;
using resources::HelpTopic;

namespace {

// Delivers the key press straight to the widget with sendEvent, past the event queue and whatever
// has the focus, so its handlers have run by the time this returns. The event can live on the
// stack because sendEvent does not take ownership of it.
void SendKey(QWidget* to, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
}

// The tests compare this title with the entries of RecordedHelp, so a page counts as opened when
// its title was recorded.
std::string Title(HelpTopic topic) { return std::string(resources::HelpPageFor(topic).title); }

// The dialog of each use, opened as its command opens it.
struct Opener {
    // Picks both the template the dialog is checked against and the page title expected from its
    // help.
    HelpTopic topic;
    // When false, the test sends F1 alone and expects one recorded page instead of two.
    bool hasHelpButton;
    // Returns only once the dialog has closed, so the script that closes it has to be pushed
    // first.
    std::function<int()> open;
};

// The data the dialogs edit is static: the lambdas use it without a capture, and they run after
// this function has returned.
std::vector<Opener> Openers() {
    static ParameterSet p{};
    // Runs on every call, since the static set would otherwise keep what an earlier dialog left in
    // it.
    SetDefaultParameters(p);
    static settings::ValueBoxRequest request;
    static std::vector<VoltageStep> steps;
    static std::vector<StimulusPulse> pulses;
    return {
        {HelpTopic::InitialVoltage, true,
         [] {
             // Both value boxes share one request, so each fills it anew just before opening.
             request = {"Initial Voltage", " 0.00"};
             return settings::RunValueBox(nullptr, request, false);
         }},
        {HelpTopic::MaximumTime, true,
         [] {
             request = {"Maximum Time", " 10.0"};
             return settings::RunValueBox(nullptr, request, true);
         }},
        {HelpTopic::Conductances, true, [] { return settings::RunConductanceDialog(nullptr, p); }},
        {HelpTopic::Gating, true, [] { return settings::RunGatingDialog(nullptr, p); }},
        {HelpTopic::OtherConstants, true, [] { return settings::RunOtherConstantsDialog(nullptr, p); }},
        {HelpTopic::VoltageSteps, true, [] { return settings::RunVoltageDialog(nullptr, steps); }},
        {HelpTopic::CurrentPulses, true, [] { return settings::EditStimulusPulses(nullptr, pulses, "", ""); }},
        {HelpTopic::VoltageClamp, true,
         [] { return settings::EditStimulusPulses(nullptr, pulses, "Clamp Voltage", "Voltage(mV)", settings::PulseStrength::Potential); }},
        {HelpTopic::Preferences, true, [] { return settings::RunPreferencesDialog(nullptr, p); }},
        {HelpTopic::CopyTraces, false, [] { return settings::RunCopyDialog(nullptr); }},
        {HelpTopic::Conventions, true,
         [] {
             settings::ConventionChoice choice;
             return settings::RunConventionsDialog(nullptr, choice);
         }},
        {HelpTopic::Traces, true,
         [] {
             display::TraceView view;
             return shell::RunTracesDialog(nullptr, view);
         }},
        {HelpTopic::KeptRuns, true,
         [] {
             settings::KeptRunsRequest r;
             // Fills the list up to its row limit; the two vectors grow together, so a run and its
             // change share an index.
             for (int i = 1; i <= resources::kKeptRunsRowsMax; ++i) {
                 r.numbers.push_back("Run " + std::to_string(i));
                 r.changes.push_back("no change");
             }
             return settings::RunKeptRunsDialog(nullptr, r);
         }},
        {HelpTopic::FigureSize, true,
         [] {
             settings::FigureSizeRequest size{640, 480};
             return settings::RunFigureSizeDialog(nullptr, size);
         }},
    };
}

class DialogHelp : public ::testing::Test {
protected:
    // The records outlive a single test, so they are emptied here. The dialog loop below also
    // calls this by hand for each dialog.
    void SetUp() override {
        platform::RecordedMessages().clear();
        platform::RecordedHelp().clear();
    }
    // Runs even when an ASSERT ends the test early, so scripted mode does not leak into the next
    // test.
    void TearDown() override { platform::SetScriptedMode(false); }
};

// The Help button and F1 each show the page of the use and leave the dialog
// open; nothing else is shown, and the dialog's tooltips are those of its use.
TEST_F(DialogHelp, HelpButtonAndF1OpenTheHelpOfTheirDialog) {
    for (const Opener& o : Openers()) {
        SCOPED_TRACE(Title(o.topic));
        // The fixture does this once per test only; without it the titles of earlier dialogs would
        // still be in the record compared below.
        SetUp();
        const DialogTemplate& t = resources::DialogTemplateFor(o.topic);
        // Starts false, so a script that never runs, or stops at its ASSERT, fails the check after
        // the dialog.
        bool openAfterHelp = false;
        std::map<int, std::string> tips;
        platform::PushDialogScript([&](DialogTester& d) {
            EXPECT_EQ(d.TemplateId(), t.id);
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            if (o.hasHelpButton) d.Click(DID_HELP);
            SendKey(dialog, Qt::Key_F1);
            openAfterHelp = d.IsOpen();
            // Tooltips are copied while the dialog is still open. A control without a widget gets
            // no entry, so the lookup at the end yields an empty text, which matches only an empty
            // tip.
            for (const auto& c : t.controls)
                if (auto* w = dialog->findChild<QWidget*>(QString::number(c.id))) tips[c.id] = w->toolTip().toStdString();
            if (d.IsOpen()) d.Click(DID_CANCEL);
        });
        EXPECT_EQ(o.open(), 0);
        EXPECT_TRUE(openAfterHelp);
        // One title per request: the button click and then F1 give two equal entries, while the
        // copy dialog, having no button, gives one.
        const std::vector<std::string> expected(o.hasHelpButton ? 2 : 1, Title(o.topic));
        EXPECT_EQ(platform::RecordedHelp(), expected);
        EXPECT_TRUE(platform::RecordedMessages().empty());
        for (const auto& c : t.controls) EXPECT_EQ(tips[c.id], c.tip) << "control " << c.id;
    }
}

// The hint lines of potentials say the convention in force: the 1952 text of
// the template, or the modern one.
TEST_F(DialogHelp, HintLinesOfPotentialsFollowTheConvention) {
    const Convention modern{SignConvention::Modern};
    struct Case {
        const char* what;
        // Control number of the hint line, which differs between the two dialogs.
        int hint;
        std::function<int(const Convention&)> open;
    };
    static ParameterSet p{};
    SetDefaultParameters(p);
    const std::vector<Case> cases = {
        {"Initial Voltage", resources::kValueHint,
         [](const Convention& c) {
             long double v = 0;
             return settings::RunInitialVoltageBox(nullptr, v, c);
         }},
        {"G,Eq.Pot.", resources::kPotentialHint, [](const Convention& c) { return settings::RunConductanceDialog(nullptr, p, c); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::string> shown;
        // The order matters: the default convention fills shown[0] and the modern one shown[1].
        for (const Convention& c : {Convention{}, modern}) {
            platform::PushDialogScript([&](DialogTester& d) {
                shown.push_back(d.Text(k.hint));
                d.Click(DID_CANCEL);
            });
            EXPECT_EQ(k.open(c), 0);
        }
        // Fatal on purpose, as the lines below index both entries.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_NE(shown[0].find("negative"), std::string::npos) << shown[0];
        EXPECT_NE(shown[1].find("E = Er - V"), std::string::npos) << shown[1];
        EXPECT_NE(shown[1].find("positive"), std::string::npos) << shown[1];
    }
    // Maximum Time keeps its hint in either convention.
    std::string maxTimeHint;
    platform::PushDialogScript([&](DialogTester& d) {
        maxTimeHint = d.Text(resources::kValueHint);
        d.Click(DID_CANCEL);
    });
    // Passes the modern convention, so the unchanged text below shows that this box ignores it.
    settings::ValueBoxRequest request{"Maximum Time", " 10.0", modern};
    EXPECT_EQ(settings::RunValueBox(nullptr, request, true), 0);
    EXPECT_EQ(maxTimeHint, "ms; greater than 0, at most 100000");
}

TEST_F(DialogHelp, F1InTheMainWindowOpensItsHelp) {
    platform::SetScriptedMode(true);
    platform::Window* w = shell::StartUp({});
    ASSERT_NE(w, nullptr);
    QWidget* frame = nullptr;
    // Finds the main window among the top-level widgets by its title prefix, because the key has
    // to go to a QWidget and StartUp returns a platform::Window.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle().startsWith("Hodgkin and Huxley")) frame = top;
    ASSERT_NE(frame, nullptr);
    SendKey(frame, Qt::Key_F1);
    EXPECT_EQ(platform::RecordedHelp(), std::vector<std::string>{Title(HelpTopic::MainWindow)});
    EXPECT_TRUE(platform::RecordedMessages().empty());
    shell::ShutDown();
}

}  // namespace
