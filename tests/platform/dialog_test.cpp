// Dialogs from templates driven through the test driver; recorded message
// boxes and file dialogs.
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/platform.hpp"

using namespace hh::platform;

namespace {

constexpr int kOk = 12324, kCancel = 12325, kHelp = 12304;
// The driver and the procedures address controls by these ids, so they must differ from one
// another and from the three button ids above.
constexpr int kLabel = 100, kEntry = 101, kCheck = 102, kRadioA = 103, kRadioB = 104, kGroup = 105;

// A template with an example of each kind the tests need. The label and the entry share the row at
// y 70, which the layout test relies on, and the group box from y 30 to 65 encloses the check box
// and both radio buttons. It is returned by value, so a test may alter its own copy.
DialogTemplate SmallTemplate() {
    DialogTemplate t{777, 10, 10, 160, 90, false, "", {}};
    t.controls = {
        {kLabel, ControlKind::Static, "Instruction Here", 10, 70, 80, 8},
        {kEntry, ControlKind::Entry, "", 100, 70, 40, 9},
        {kGroup, ControlKind::GroupBox, "Copy Traces to ...", 5, 30, 150, 35},
        {kCheck, ControlKind::CheckBox, "Port ~Animation", 10, 50, 80, 10},
        {kRadioA, ControlKind::RadioButton, "Clip Board", 10, 38, 60, 10, false},
        {kRadioB, ControlKind::RadioButton, "File", 80, 38, 60, 10, false},
        {kOk, ControlKind::DefaultButton, "~OK", 10, 8, 30, 12},
        {kCancel, ControlKind::PushButton, "~Cancel", 60, 8, 30, 12},
        {kHelp, ControlKind::HelpButton, "~Help", 110, 8, 30, 12},
    };
    // Names the button that Escape stands for. The id has to belong to a control of the template,
    // as the Escape test shows with a template where it does not.
    t.escapeId = kCancel;
    return t;
}

// A procedure in the manner of the program's dialogs; it logs what it gets.
struct Recorder {
    // All messages in the order they arrived, those the procedure ignores included.
    std::vector<Message> log;
    // The control's state as the procedure saw it during WM_CONTROL. Reading it afterwards would
    // not show whether the change came before or after the message.
    std::vector<bool> checkStateAtClick;
    // The entry's text at the last press of OK, including one that was refused; empty if OK was
    // never pressed.
    std::string readOnOk;

    // shown: the entry's text at the start.
    DialogProc Proc(std::string shown = {}) {
        // The procedure holds a pointer to this recorder, which must therefore outlive the dialog.
        // The starting text is copied.
        return [this, shown](Dialog& d, const Message& m) -> std::intptr_t {
            log.push_back(m);
            switch (m.id) {
                case WM_INITDLG:
                    d.SetItemText(kLabel, "Maximum Time");
                    d.SetItemText(kEntry, shown);
                    return 0;
                case WM_CONTROL:
                    checkStateAtClick.push_back(d.IsChecked(m.p1));
                    return 0;
                case WM_COMMAND:
                    if (m.p1 == kOk) {
                        readOnOk = d.ItemText(kEntry);
                        // An empty entry is refused by returning without Dismiss, which is what
                        // keeps the dialog open for another try.
                        if (readOnOk.empty()) {
                            d.ShowMessage("It is not a number.");
                            return 0;
                        }
                        d.Dismiss(1);
                        return 0;
                    }
                    if (m.p1 == kHelp) return 0;
                    // Commands other than OK and Help, here Cancel, go to the default procedure,
                    // which closes the dialog with the button's id as its result.
                    return DefDialogProc(d, m);
            }
            return 0;
        };
    }
};

// The recorded messages, the scripted mode and the file dialog script belong to the whole process,
// not to a test. They are therefore reset around each test of this fixture, and TearDown does its
// part even when an assertion has ended the test early.
struct DialogFixture : ::testing::Test {
    void SetUp() override {
        TestApp();
        RecordedMessages().clear();
    }
    void TearDown() override {
        SetScriptedMode(false);
        SetFileDialogScript(nullptr);
    }
};

TEST_F(DialogFixture, TesterFillsFieldsAndTheProcedureReadsThem) {
    Recorder r;
    const DialogTemplate t = SmallTemplate();
    // Queued first, because RunDialog does not return until the dialog has closed. The script
    // plays the user: it tries Help, an empty entry and at last a number.
    PushDialogScript([](DialogTester& d) {
        EXPECT_EQ(d.TemplateId(), 777);
        EXPECT_EQ(d.Text(kLabel), "Maximum Time");  // set at WM_INITDLG
        EXPECT_EQ(d.Text(kEntry), " 10.0");
        EXPECT_EQ(d.Text(kOk), "OK");
        EXPECT_EQ(d.Text(kGroup), "Copy Traces to ...");
        d.Click(kHelp);  // no effect
        EXPECT_TRUE(d.IsOpen());
        d.SetText(kEntry, "");
        d.Click(kOk);  // refused: the dialog stays
        EXPECT_TRUE(d.IsOpen());
        d.SetText(kEntry, "  12.5");
        d.Click(kOk);
        EXPECT_FALSE(d.IsOpen());
        EXPECT_EQ(d.Result(), 1);
    });
    EXPECT_EQ(RunDialog(nullptr, t, r.Proc(std::string(" 10.0"))), 1);
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(r.log.front().id, WM_INITDLG);
    // The blanks in front are still there: the text is handed over as typed, and reading it as a
    // number is left to the procedure.
    EXPECT_EQ(r.readOnOk, "  12.5");
    EXPECT_EQ(RecordedMessages(), (std::vector<std::string>{"It is not a number."}));
    std::vector<int> commands;
    for (const Message& m : r.log)
        if (m.id == WM_COMMAND) commands.push_back(m.p1);
    // Three commands arrive, since the refused OK reaches the procedure just as the accepted one
    // does.
    EXPECT_EQ(commands, (std::vector<int>{kHelp, kOk, kOk}));
}

// Check boxes toggle before the procedure hears of the click; radio buttons
// start unchecked and exclude each other.
TEST_F(DialogFixture, CheckAndRadioButtonsToggleThenNotify) {
    Recorder r;
    const DialogTemplate t = SmallTemplate();
    PushDialogScript([](DialogTester& d) {
        EXPECT_FALSE(d.Checked(kCheck));
        EXPECT_FALSE(d.Checked(kRadioA));
        EXPECT_FALSE(d.Checked(kRadioB));
        d.Click(kCheck);
        d.Click(kCheck);
        d.Click(kRadioA);
        d.Click(kRadioB);
        EXPECT_FALSE(d.Checked(kRadioA));
        EXPECT_TRUE(d.Checked(kRadioB));
        d.Click(kCancel);
    });
    EXPECT_EQ(RunDialog(nullptr, t, r.Proc(std::string())), kCancel);
    std::vector<std::pair<int, int>> notes;
    for (const Message& m : r.log)
        if (m.id == WM_CONTROL) notes.emplace_back(m.p1, m.p2);
    EXPECT_EQ(notes, (std::vector<std::pair<int, int>>{
                         {kCheck, BN_CLICKED}, {kCheck, BN_CLICKED}, {kRadioA, BN_CLICKED}, {kRadioB, BN_CLICKED}}));
    // The check box is clicked on and off again, giving true and false, and both radio buttons are
    // already on when their own message comes. Selecting the second clears the first without a
    // message for it, so there are four entries and not five.
    EXPECT_EQ(r.checkStateAtClick, (std::vector<bool>{true, false, true, true}));
}

TEST_F(DialogFixture, SetCheckedCanClearAnExclusiveRadioButton) {
    const DialogTemplate t = SmallTemplate();
    PushDialogScript([](DialogTester& d) {
        d.Click(kRadioA);
        d.Click(kOk);
    });
    RunDialog(nullptr, t, [](Dialog& d, const Message& m) -> std::intptr_t {
        if (m.id == WM_COMMAND) {
            EXPECT_TRUE(d.IsChecked(kRadioA));
            // In Qt a checked button of an exclusive group ignores a plain request to uncheck it,
            // so SetChecked has to get round the exclusion for this to hold.
            d.SetChecked(kRadioA, false);
            EXPECT_FALSE(d.IsChecked(kRadioA));
            d.SetChecked(kCheck, true);
            EXPECT_TRUE(d.IsChecked(kCheck));
            d.Dismiss(5);
        }
        return 0;
    });
}

TEST_F(DialogFixture, EscapeSendsCancelAndEnterPressesTheDefaultButton) {
    const DialogTemplate t = SmallTemplate();
    // Both keys run through the same script. Escape ends with the id of Cancel by way of the
    // default procedure, Return with the 1 that the recorder passes to Dismiss for OK.
    for (const int key : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
        Recorder r;
        PushDialogScript([key](DialogTester& d) {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            if (key == Qt::Key_Return) d.SetText(kEntry, "1");
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QWidget* focus = QApplication::focusWidget();
            // Return goes to the widget with the focus, as a real key press would, and to the
            // dialog if there is none. The event may live on the stack because sendEvent delivers
            // it before returning.
            QApplication::sendEvent(key == Qt::Key_Return && focus ? focus : dialog, &press);
            EXPECT_FALSE(d.IsOpen());
        });
        const int result = RunDialog(nullptr, t, r.Proc(std::string("x")));
        EXPECT_EQ(result, key == Qt::Key_Escape ? kCancel : 1);
    }
    // Without the Cancel button the template names, Escape does nothing and the window's close neither.
    DialogTemplate about{600, 15, 9, 187, 96, true, "", {{kOk, ControlKind::DefaultButton, "~OK", 71, 5, 30, 12}}};
    // The template has no Cancel button, so this id matches none of its controls.
    about.escapeId = kCancel;
    PushDialogScript([](DialogTester& d) {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dialog, &press);
        dialog->close();
        EXPECT_TRUE(d.IsOpen());
        d.Click(kOk);
    });
    EXPECT_EQ(RunDialog(nullptr, about, DefDialogProc), kOk);
}

TEST_F(DialogFixture, AScriptThatLeavesTheDialogOpenCancelsIt) {
    Recorder r;
    const DialogTemplate t = SmallTemplate();
    PushDialogScript([](DialogTester& d) { d.SetText(kEntry, "3"); });
    // The result is 0 and not the id of Cancel, so a caller can tell an abandoned dialog from one
    // that was cancelled by its button.
    EXPECT_EQ(RunDialog(nullptr, t, r.Proc(std::string("1"))), 0);
    EXPECT_TRUE(r.readOnOk.empty());
}

TEST_F(DialogFixture, ADialogDismissedAtInitReturnsAtOnce) {
    const DialogTemplate t = SmallTemplate();
    // No script is queued here, so a dialog that went on to open would have nobody to close it;
    // the result has to come back straight from WM_INITDLG.
    EXPECT_EQ(RunDialog(nullptr, t, [](Dialog& d, const Message& m) -> std::intptr_t {
        if (m.id == WM_INITDLG) d.Dismiss(9);
        return 0;
    }), 9);
}

TEST_F(DialogFixture, TheTesterRefusesWhatNoUserCouldDo) {
    const DialogTemplate t = SmallTemplate();
    PushDialogScript([](DialogTester& d) {
        // The three refusals are an id that the template lacks, text for a control that is no
        // entry field, and a click after the dialog has closed.
        EXPECT_THROW(d.Click(4711), std::logic_error);
        EXPECT_THROW(d.SetText(kOk, "x"), std::logic_error);
        d.Click(kCancel);
        EXPECT_THROW(d.Click(kOk), std::logic_error);
    });
    EXPECT_EQ(RunDialog(nullptr, t, DefDialogProc), kCancel);
}

// Dialog units keep the template's arrangement: origin at the lower left,
// x by a quarter of the character width (at least a digit's), y by an eighth of the font height.
TEST_F(DialogFixture, LayoutFollowsTheTemplateInDialogUnits) {
    const DialogTemplate t = SmallTemplate();
    PushDialogScript([](DialogTester&) {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QLabel* label = nullptr;
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (l->text() == "Maximum Time") label = l;
        auto* entry = dialog->findChild<QLineEdit*>();
        ASSERT_NE(label, nullptr);
        ASSERT_NE(entry, nullptr);
        const QFontMetrics fm(dialog->font());
        // The width in pixels of one horizontal dialog unit: with characters 8 pixels wide it is
        // 2, so the 160 units of this template would take about 320 pixels.
        const double xu = std::max(fm.averageCharWidth(), fm.horizontalAdvance(QLatin1Char('0'))) / 4.0;
        // Label and entry share a row; the entry stands 90 units to the right.
        EXPECT_NEAR(entry->geometry().center().y(), label->geometry().center().y(), 3);
        // The entry starts at 100 and is 40 wide, so its centre is at 120, which is 110 units
        // right of the label's start at 10. A few pixels are allowed for rounding and frames.
        EXPECT_NEAR(entry->geometry().center().x() - label->x(), 110 * xu, 6);
        // The buttons sit below the row: y grows downwards on the screen.
        QWidget* ok = nullptr;
        // The tilde that marks the access key in the template has become Qt's ampersand, so the
        // button is found by its translated text.
        for (QWidget* w : dialog->findChildren<QWidget*>())
            if (w->inherits("QPushButton") && w->property("text").toString() == "&OK") ok = w;
        ASSERT_NE(ok, nullptr);
        EXPECT_GT(ok->y(), entry->y() + entry->height());
        EXPECT_GE(dialog->height(), int(90 * fm.height() / 8.0));
        EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    });
    // The temporary recorder lives until the end of the full expression, hence until RunDialog has
    // returned, so the pointer inside its procedure stays valid throughout.
    RunDialog(nullptr, t, Recorder().Proc());
}

// A name to save under gets its pattern's extension when it has none, so
// that the file's own pattern lists it again; a name with an extension, a
// file that exists as named (a device, a file chosen from the list), a folder
// and a pattern without one extension stay as given.
TEST(FileNames, AnExtensionIsAddedOnlyWhereNoneIsGiven) {
    // The process id in the name keeps test runs that go on at the same time out of each other's
    // folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("hh-ext-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string existing = (dir / "kept").string();
    { std::ofstream(existing) << "x"; }
    const std::string d = dir.string();
    // The added extension is in lower case whatever the pattern's, so "*.HXL" turns lesson into
    // lesson.hxl. A leading dot makes no extension, hence .hidden.toml, and a dot in a folder's
    // name does not count for the file in it.
    const struct {
        std::string name, pattern, expected;
    } cases[] = {
        {d + "/p1", "*.toml", d + "/p1.toml"},
        {d + "/lesson", "*.HXL", d + "/lesson.hxl"},
        {d + "/t", "*.DAT", d + "/t.dat"},
        {d + "/f", "*.PNG", d + "/f.png"},
        {d + "/f", "*.svg", d + "/f.svg"},
        {d + "/r", "*.HTML", d + "/r.html"},
        {d + "/x", "*.csv", d + "/x.csv"},
        {d + "/p1.txt", "*.toml", d + "/p1.txt"},
        {d + "/.hidden", "*.toml", d + "/.hidden.toml"},
        {d + "/a.b/c", "*.toml", d + "/a.b/c.toml"},
        {existing, "*.dat", existing},
        {d + "/dir/", "*.toml", d + "/dir/"},
        {d + "/p1", "*.*", d + "/p1"},
        {d + "/p1", "*.a;*.b", d + "/p1"},
        {"", "*.toml", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WithPatternExtension(c.name, c.pattern), c.expected) << c.name << " " << c.pattern;
    // The scripted file dialog answers as the real one: only a save gets the extension.
    SetScriptedMode(true);
    SetFileDialogScript([d](const FileDialogRequest&) { return d + "/p1"; });
    EXPECT_EQ(AskFile(nullptr, "Save Protocol", "*.toml", true), d + "/p1.toml");
    EXPECT_EQ(AskFile(nullptr, "Open Protocol", "*.toml", false), d + "/p1");
    // This test does not use the fixture, so it has to put the script and the mode back itself.
    SetFileDialogScript({});
    SetScriptedMode(false);
    std::filesystem::remove_all(dir);
}

TEST_F(DialogFixture, ScriptedMessageBoxesAndFileDialogsAreRecorded) {
    SetScriptedMode(true);
    EXPECT_TRUE(ScriptedMode());
    ShowMessageBox(nullptr, "File Not Found");
    EXPECT_EQ(RecordedMessages(), (std::vector<std::string>{"File Not Found"}));
    EXPECT_EQ(AskFile(nullptr, "Load File", "*.HXL", false), "");  // no script: cancelled
    std::vector<FileDialogRequest> asked;
    // The script keeps a reference to the local list, so it must not be called once this test has
    // ended; TearDown drops it.
    SetFileDialogScript([&](const FileDialogRequest& r) {
        asked.push_back(r);
        return std::string("/tmp/a.hxl");
    });
    EXPECT_EQ(AskFile(nullptr, "Save File", "*.HXL", true), "/tmp/a.hxl");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Save File");
    EXPECT_EQ(asked[0].pattern, "*.HXL");
    EXPECT_TRUE(asked[0].saveAs);
    SetScriptedMode(false);
    EXPECT_FALSE(ScriptedMode());
    // Queuing a script is enough to switch the mode on, and it goes off again once RunDialog has
    // used the script up, without a call of SetScriptedMode.
    PushDialogScript([](DialogTester&) {});
    EXPECT_TRUE(ScriptedMode()) << "a queued dialog script records message boxes too";
    RunDialog(nullptr, SmallTemplate(), DefDialogProc);
    EXPECT_FALSE(ScriptedMode());
}

// The real file dialog lists files whatever the case of their extension and
// starts with the pattern in its name field.
TEST_F(DialogFixture, FileDialogPatternIgnoresCase) {
    const QString dir = QDir::temp().filePath("hh_platform_filedialog");
    // Clears away what an interrupted run may have left, since extra files would change the list
    // that is compared below.
    QDir(dir).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const char* name : {"ZELB.hxl", "other.HXL", "notes.txt"}) {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString oldDir = QDir::currentPath();
    // The dialog is to open in this folder, so it is made the current one; the old one is restored
    // before the folder is removed.
    QDir::setCurrent(dir);
    QStringList listed;
    QString field;
    // AskFile blocks while its dialog is open, so the inspection is scheduled beforehand and runs
    // from the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fd) return;
        auto* model = fd->findChild<QFileSystemModel*>();
        if (model) {
            // The folder is read in the background; two files are to be listed.
            Application::ProcessUntil([&] { return model->rowCount(model->index(dir)) >= 2; }, 5000);
            const QModelIndex root = model->index(dir);
            // The rows of the model are what remains after its filter, so notes.txt should not be
            // among them.
            for (int r = 0; r < model->rowCount(root); ++r) listed << model->fileName(model->index(r, 0, root));
        }
        if (auto* edit = fd->findChild<QLineEdit*>("fileNameEdit")) field = edit->text();
        // Closing the dialog as cancelled lets AskFile return, with an empty name.
        fd->reject();
    });
    EXPECT_EQ(AskFile(nullptr, "Load File", "*.HXL", false), "");
    QDir::setCurrent(oldDir);
    // The order in which the model lists files is not what is tested. The sort is by character
    // code, which puts the capital Z before the small o.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"ZELB.hxl", "other.HXL"}));
    EXPECT_EQ(field, "*.HXL");
    QDir(dir).removeRecursively();
}

}  // namespace
