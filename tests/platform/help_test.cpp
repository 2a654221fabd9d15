// The help viewer, F1 in windows and dialogs, and the tooltips of dialog
// controls.
#include "platform/common/mnemonic.hpp"
#include "platform/platform.hpp"
#include "platform/qt/platform_p.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace hh::platform;

namespace {

// Each id doubles as a Qt object name in decimal, so the tests find kEntry's widget by looking for
// a child named "101". Ids must therefore stay distinct within a template.
constexpr int kOk = 12324, kCancel = 12325, kHelp = 12304;
constexpr int kEntry = 101, kPlainEntry = 102, kHint = 103;

// kPlainEntry and the buttons carry no tip, while kHint's tip differs from its text, so a test can
// tell a missing tip from a tip taken from the caption.
DialogTemplate TipTemplate() {
    DialogTemplate t{778, 10, 10, 160, 60, false, "", {}};
    t.controls = {
        {kEntry, ControlKind::Entry, "", 100, 40, 40, 9, true, "Initial Voltage in mV"},
        {kPlainEntry, ControlKind::Entry, "", 40, 40, 40, 9},
        {kOk, ControlKind::DefaultButton, "~OK", 10, 8, 30, 12},
        {kCancel, ControlKind::PushButton, "~Cancel", 60, 8, 30, 12},
        {kHelp, ControlKind::HelpButton, "~Help", 110, 8, 30, 12},
        {kHint, ControlKind::Static, "mV from rest", 10, 25, 100, 8, false, "a hint"},
    };
    return t;
}

// The recordings outlast a single test, so they are emptied before each one; the exact comparisons
// below rely on that.
struct HelpFixture : ::testing::Test {
    void SetUp() override {
        TestApp();
        RecordedMessages().clear();
        RecordedHelp().clear();
    }
    // Runs even when an ASSERT ends a test early, so scripted mode cannot leak into a test that
    // needs the real viewer.
    void TearDown() override { SetScriptedMode(false); }
};

// sendEvent delivers before it returns and does not take ownership, so the event can live on the
// stack and its effects can be checked on the next line. A key press the widget ignores goes on to
// its parent.
void SendKey(QWidget* to, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
}

TEST_F(HelpFixture, ScriptedHelpIsRecordedApartFromMessageBoxes) {
    SetScriptedMode(true);
    ShowHelp(nullptr, "Help: Initial Voltage", "<html><body><p>mV</p></body></html>");
    EXPECT_EQ(RecordedHelp(), (std::vector<std::string>{"Help: Initial Voltage"}));
    EXPECT_TRUE(RecordedMessages().empty());
}

// Outside scripted mode the page opens in a modal viewer with its title,
// shows the page's text, follows no link, and its Close button ends it.
TEST_F(HelpFixture, TheViewerShowsThePageAndCloses) {
    ASSERT_FALSE(ScriptedMode());
    // Expectations inside the callback count only if it runs; this flag makes the test fail when
    // it never finds a viewer.
    bool seen = false;
    // Queued before ShowHelp because that call blocks: the timer fires from the viewer's own event
    // loop, when the viewer is already the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* viewer = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(viewer, nullptr);
        seen = true;
        EXPECT_EQ(viewer->windowTitle(), QString::fromUtf8("Help: Cm in µF/cm²"));
        auto* page = viewer->findChild<QTextBrowser*>();
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->toPlainText().contains(QString::fromUtf8("capacity in µF/cm²")));
        EXPECT_FALSE(page->openLinks());
        EXPECT_FALSE(page->openExternalLinks());
        QAbstractButton* close = nullptr;
        // Qt marks a mnemonic with '&' in the caption, so "&Close" is compared as "Close". text()
        // returns a copy, which leaves the button unchanged.
        for (QAbstractButton* b : viewer->findChildren<QAbstractButton*>())
            if (b->text().remove('&') == "Close") close = b;
        ASSERT_NE(close, nullptr);
        close->click();
        if (viewer->isVisible()) viewer->reject();  // never leave the test hanging
    });
    ShowHelp(nullptr, "Help: Cm in µF/cm²", "<html><body><p>The capacity in µF/cm².</p></body></html>");
    EXPECT_TRUE(seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(RecordedHelp().empty());
}

// A control's tip is its tooltip; a control without one has none.
TEST_F(HelpFixture, TemplateTipsBecomeTooltips) {
    const DialogTemplate t = TipTemplate();
    // The script must be pushed before RunDialog, which blocks; its final click on Cancel ends the
    // dialog and supplies the id RunDialog returns.
    PushDialogScript([](DialogTester& d) {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        const auto tipOf = [&](int id) {
            auto* w = dialog->findChild<QWidget*>(QString::number(id));
            // The marker text keeps a control that was not found from passing as one with an empty
            // tip.
            return w ? w->toolTip().toStdString() : std::string("(no control)");
        };
        EXPECT_EQ(tipOf(kEntry), "Initial Voltage in mV");
        EXPECT_EQ(tipOf(kPlainEntry), "");
        EXPECT_EQ(tipOf(kHint), "a hint");
        EXPECT_EQ(tipOf(kOk), "");
        EXPECT_EQ(d.Text(kHint), "mV from rest");
        d.Click(kCancel);
    });
    EXPECT_EQ(RunDialog(nullptr, t, DefDialogProc), kCancel);
}

// F1 reaches the procedure as WM_HELP wherever the focus is, and leaves the
// dialog open; other function keys do not.
TEST_F(HelpFixture, F1InADialogSendsHelpToTheProcedure) {
    const DialogTemplate t = TipTemplate();
    std::vector<std::uint32_t> ids;
    PushDialogScript([&](DialogTester& d) {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        d.SetText(kEntry, "1");
        QWidget* entry = dialog->findChild<QWidget*>(QString::number(kEntry));
        ASSERT_NE(entry, nullptr);
        SendKey(entry, Qt::Key_F1);  // an entry field passes F1 on to its dialog
        SendKey(dialog, Qt::Key_F1);
        SendKey(dialog, Qt::Key_F2);
        EXPECT_TRUE(d.IsOpen());
        d.Click(kCancel);
    });
    RunDialog(nullptr, t, [&](Dialog& d, const Message& m) -> std::intptr_t {
        // Every message is logged first and then handed to DefDialogProc, so Cancel still closes
        // the dialog.
        ids.push_back(m.id);
        return DefDialogProc(d, m);
    });
    // One from the entry field and one from the dialog itself; F2 adds none, and a press reported
    // twice on its way up would make 3.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), WM_HELP), 2);
}

TEST_F(HelpFixture, F1InTheMainWindowSendsHelpToTheClient) {
    // Declared before the window because the window's procedure holds a reference to it.
    std::vector<Message> log;
    Window* win = Window::CreateMain(
        "Hodgkin and Huxley",
        [&](Window&, const Message& m) -> std::intptr_t {
            log.push_back(m);
            return 0;
        },
        {MenuItem{MenuItem::Text, "About", 12638, nullptr, {}}}, {{'S', 12589}});
    win->Show();
    QWidget* frame = TopLevelWidget(win);
    ASSERT_NE(frame, nullptr);
    SendKey(frame, Qt::Key_F1);
    SendKey(frame, Qt::Key_F2);
    int helps = 0, commands = 0;
    // Showing the window may log other messages too, so the test counts by id instead of comparing
    // the whole log.
    for (const Message& m : log) {
        helps += m.id == WM_HELP;
        commands += m.id == WM_COMMAND;
    }
    EXPECT_EQ(helps, 1);
    EXPECT_EQ(commands, 0);
    win->Destroy();
    delete win;
}

}  // namespace
