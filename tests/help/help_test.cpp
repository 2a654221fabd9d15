// The help pages and the units of the dialogs: the pages that ship inside the
// program, every dialog's Help button and F1, the tooltips and hint lines of
// the templates, and the controls the templates had before them.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/errors.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"

using namespace hh;
using platform::ControlKind;
using platform::DialogTemplate;
using platform::DialogTester;
using resources::HelpTopic;

namespace {

// ---------------------------------------------------------------- the templates before tooltips and hints

constexpr ControlKind S = ControlKind::Static, C = ControlKind::StaticCentered, E = ControlKind::Entry,
                      P = ControlKind::PushButton, D = ControlKind::DefaultButton, H = ControlKind::HelpButton,
                      X = ControlKind::CheckBox, R = ControlKind::RadioButton, G = ControlKind::GroupBox;

// One control as the templates must keep it. The struct has no tooltip field, so tooltips are free
// to change without failing these comparisons. Several texts have negative ids that start again at
// -1 in the next template, so an id names a control only within its own dialog.
struct OldControl {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;
    bool tabStop;
};
// One dialog with its place, size and controls. The order of the controls is part of the
// expectation, because the comparisons below go by index and not by id.
struct OldTemplate {
    int id, x, y, cx, cy;
    bool titleBar;
    const char* title;
    std::vector<OldControl> controls;
};

// The table is built on the first call and then lives until the program ends, so the references
// that OldTemplateOf returns into it stay valid.
const std::vector<OldTemplate>& OldTemplates() {
    static const std::vector<OldTemplate> all = {
    {501, 21, 8, 154, 76, false, "", {
        {12790, X, "Load Alpha/Beta Tables", 16, 59, 120, 8, true},
        {12791, X, "Port Animation", 16, 46, 120, 8, true},
        {12792, X, "Consider Multitask", 16, 32, 123, 10, false},
        {12324, D, "~OK", 14, 11, 30, 12, true},
        {12325, P, "~Cancel", 60, 11, 30, 12, true},
        {12304, H, "~Help", 104, 11, 30, 12, true},
    }},
    {510, 10, 13, 150, 48, false, "", {
        {12799, S, "Instruction Here", 12, 31, 87, 8, false},
        {12800, E, "", 110, 32, 29, 9, true},
        {12324, D, "~OK", 10, 7, 30, 12, true},
        {12325, P, "~Cancel", 60, 7, 30, 12, true},
        {12304, H, "~Help", 108, 7, 30, 12, true},
    }},
    {520, 10, 8, 200, 100, false, "", {
        {-1, C, "Max. Conductance", 6, 84, 188, 8, false},
        {-2, S, "gK", 18, 72, 24, 8, false},
        {12809, E, "", 44, 73, 27, 9, true},
        {-3, S, "gNa", 78, 72, 24, 8, false},
        {12810, E, "", 104, 73, 27, 9, true},
        {-4, S, "gL", 144, 72, 24, 8, false},
        {12811, E, "", 170, 73, 27, 9, true},
        {-5, C, "Equivalent Potential", 6, 54, 188, 8, false},
        {-6, S, "vK", 12, 42, 30, 8, false},
        {12812, E, "", 44, 43, 27, 9, true},
        {-7, S, "vNa", 82, 42, 20, 8, false},
        {12813, E, "", 104, 43, 27, 9, true},
        {-8, S, "vL", 142, 42, 26, 8, false},
        {12814, E, "", 170, 43, 27, 9, true},
        {12324, D, "~OK", 40, 12, 30, 12, true},
        {12325, P, "~Cancel", 85, 12, 30, 12, true},
        {12304, H, "~Help", 130, 12, 30, 12, true},
    }},
    {530, 10, 8, 200, 100, false, "", {
        {-1, C, "n", 72, 84, 30, 8, false},
        {-2, C, "m", 120, 84, 30, 8, false},
        {-3, C, "h", 168, 84, 30, 8, false},
        {-4, S, "Multiply dxdt ", 12, 72, 48, 8, false},
        {12819, E, "", 74, 73, 27, 8, true},
        {12820, E, "", 122, 73, 27, 8, true},
        {12821, E, "", 170, 73, 27, 8, true},
        {-5, S, "Power", 12, 48, 30, 8, false},
        {12822, E, "", 74, 49, 27, 8, true},
        {12823, E, "", 122, 49, 27, 8, true},
        {12824, E, "", 170, 49, 27, 8, true},
        {12324, D, "~OK", 36, 12, 30, 12, true},
        {12325, P, "~Cancel", 84, 12, 30, 12, true},
        {12304, H, "~Help", 132, 12, 30, 12, true},
    }},
    {540, 10, 10, 174, 98, false, "", {
        {-1, C, "Set Other Membrane Constants", 13, 80, 144, 8, false},
        {-2, S, "Cm", 13, 62, 35, 8, false},
        {12829, E, "", 50, 61, 27, 8, true},
        {-3, S, "Temp", 97, 61, 26, 8, false},
        {12830, E, "", 125, 61, 27, 8, true},
        {-4, S, "K", 14, 36, 34, 8, false},
        {12831, E, "", 50, 37, 27, 8, true},
        {12324, D, "~OK", 24, 11, 30, 12, true},
        {12325, P, "~Cancel", 72, 11, 30, 12, true},
        {12304, H, "~Help", 120, 11, 30, 12, true},
    }},
    {550, 10, 8, 200, 100, false, "", {
        {-1, C, "Set Voltage Stimulation", 0, 90, 198, 8, false},
        {-2, C, "At(ms)", 42, 78, 30, 8, false},
        {-3, C, "Strength(mV)", 126, 78, 48, 8, false},
        {-4, S, "1:", 12, 66, 30, 8, false},
        {12839, E, "", 44, 67, 27, 8, true},
        {12840, E, "", 134, 67, 27, 8, true},
        {-5, S, "2:", 12, 48, 30, 8, false},
        {12841, E, "", 44, 49, 27, 8, true},
        {12842, E, "", 134, 49, 27, 8, true},
        {-6, S, "3:", 12, 30, 30, 8, false},
        {12843, E, "", 44, 31, 27, 8, true},
        {12844, E, "", 134, 31, 27, 8, true},
        {12324, D, "~OK", 40, 12, 30, 12, true},
        {12325, P, "~Cancel", 85, 12, 30, 12, true},
        {12304, H, "~Help", 130, 12, 30, 12, true},
    }},
    {560, 10, 8, 200, 100, false, "", {
        {581, C, "Set Current Stimulation", 2, 92, 198, 8, false},
        {-1, C, "From(ms)", 42, 78, 30, 8, false},
        {-2, C, "To(ms)", 78, 78, 48, 8, false},
        {580, C, "Strength(microA)", 126, 78, 70, 8, false},
        {-3, S, "1:", 14, 68, 28, 8, false},
        {12849, E, "", 44, 67, 27, 8, true},
        {12850, E, "", 86, 67, 27, 8, true},
        {12851, E, "", 134, 67, 27, 8, true},
        {-4, S, "2:", 14, 50, 28, 8, false},
        {12852, E, "", 44, 49, 27, 8, true},
        {12853, E, "", 86, 49, 27, 8, true},
        {12854, E, "", 134, 49, 27, 8, true},
        {-5, S, "3:", 14, 32, 28, 8, false},
        {12855, E, "", 44, 31, 27, 8, true},
        {12856, E, "", 86, 31, 27, 8, true},
        {12857, E, "", 134, 31, 27, 8, true},
        {12324, D, "~OK", 42, 14, 30, 12, true},
        {12325, P, "~Cancel", 87, 14, 30, 12, true},
        {12304, H, "~Help", 132, 14, 30, 12, true},
    }},
    {570, 15, 39, 174, 72, true, "", {
        {572, G, "Copy Traces to ...", 10, 25, 158, 40, false},
        {12861, R, "Clip Board", 19, 39, 64, 10, false},
        {12862, R, "File", 93, 39, 56, 10, false},
        {12324, P, "OK", 33, 4, 40, 15, false},
        {12325, D, "Cancel", 101, 4, 40, 15, false},
    }},
    {600, 15, 9, 187, 96, false, "", {
        {-1, C, "hhcalc Version 1.2 (1996)", 1, 79, 186, 8, false},
        {-2, C, "Welcome to the World of General Physiology.", 1, 65, 186, 8, false},
        {-3, C, "A classical simulator of excitatoly membrane", 1, 53, 186, 8, false},
        {-4, C, "based on Hodgkin & Huxley's equations", 1, 41, 186, 8, false},
        {-5, C, "for OS/2 Presentation Manager.", 1, 29, 186, 8, false},
        {12324, D, "~OK", 71, 5, 30, 12, true},
    }},
    };
    return all;
}

// A linear search by dialog id. An id that is not in the table throws, so a wrong entry in Uses()
// fails its test instead of being compared with some other dialog.
const OldTemplate& OldTemplateOf(int id) {
    for (const OldTemplate& t : OldTemplates())
        if (t.id == id) return t;
    throw std::out_of_range("no old template " + std::to_string(id));
}

// Turns a table entry into a template that RunDialog can show. Fields the table does not hold,
// such as the tooltip, keep their defaults, and no hint lines are added, so the result can be
// measured against the current template.
DialogTemplate AsTemplate(const OldTemplate& old) {
    DialogTemplate t{old.id, old.x, old.y, old.cx, old.cy, old.titleBar, old.title, {}};
    for (const OldControl& c : old.controls)
        t.controls.push_back({c.id, c.kind, c.text, c.x, c.y, c.cx, c.cy, c.tabStop});
    return t;
}

// The dialog each use opens, and the new hint lines it carries.
struct Use {
    // The topic is the key, not the dialog id, since two topics can open the same dialog: 510
    // serves the initial voltage and the maximum time, 560 the current pulses and the voltage
    // clamp.
    HelpTopic topic;
    int dialogId;
    // The ids in the order in which the hint lines must stand at the end of the template; empty
    // for a dialog without hints.
    std::vector<int> hints;
};
// Dialog 600 is in the table of old templates but has no entry here, so the first test below
// expects it to have no hint lines at all.
const std::vector<Use>& Uses() {
    static const std::vector<Use> all = {
        {HelpTopic::InitialVoltage, 510, {resources::kValueHint}},
        {HelpTopic::MaximumTime, 510, {resources::kValueHint}},
        {HelpTopic::Conductances, 520, {resources::kConductanceHint, resources::kPotentialHint}},
        {HelpTopic::Gating, 530, {resources::kMultiplierHint, resources::kPowerHint}},
        {HelpTopic::OtherConstants, 540, {resources::kCapacityHint, resources::kUnusedKHint}},
        {HelpTopic::VoltageSteps, 550, {}},
        {HelpTopic::CurrentPulses, 560, {}},
        {HelpTopic::VoltageClamp, 560, {}},
        {HelpTopic::Preferences, 501, {}},
        {HelpTopic::CopyTraces, 570, {}},
    };
    return all;
}

// Checks a template in two parts: the first old.controls.size() controls must match the table
// index by index, and what follows must be exactly the given hints. A control that is inserted,
// dropped or moved in the list therefore fails even when its own fields are right.
void ExpectOldControlsKept(const DialogTemplate& t, const OldTemplate& old, const std::vector<int>& hints) {
    EXPECT_EQ(t.id, old.id);
    EXPECT_EQ(std::tie(t.x, t.y, t.cx, t.cy, t.titleBar), std::tie(old.x, old.y, old.cx, old.cy, old.titleBar));
    EXPECT_EQ(t.title, old.title);
    // This has to be an assertion that stops, because both loops below index t.controls by these
    // counts. It leaves this helper only, so the calling test goes on with its next template.
    ASSERT_EQ(t.controls.size(), old.controls.size() + hints.size());
    for (std::size_t i = 0; i < old.controls.size(); ++i) {
        const platform::ControlTemplate& c = t.controls[i];
        const OldControl& o = old.controls[i];
        // The trace adds the control's id to a failure message, which would otherwise show just
        // the differing values.
        SCOPED_TRACE(o.id);
        EXPECT_EQ(c.id, o.id);
        EXPECT_EQ(c.kind, o.kind);
        EXPECT_EQ(c.text, o.text);
        EXPECT_EQ(std::tie(c.x, c.y, c.cx, c.cy, c.tabStop), std::tie(o.x, o.y, o.cx, o.cy, o.tabStop));
    }
    // The hint lines come after them: one-line static texts inside the
    // dialog, overlapping no other control.
    for (std::size_t i = 0; i < hints.size(); ++i) {
        // The hints start right after the old controls: dialog 510 has five of those, at indices 0
        // to 4, so its single hint must be at index 5.
        const platform::ControlTemplate& h = t.controls[old.controls.size() + i];
        SCOPED_TRACE(h.id);
        EXPECT_EQ(h.id, hints[i]);
        EXPECT_EQ(h.kind, ControlKind::Static);
        EXPECT_FALSE(h.tabStop);
        // Eight vertical dialog units are the height of the font, which is one line of text.
        EXPECT_EQ(h.cy, 8);
        EXPECT_GE(h.x, 0);
        EXPECT_GE(h.y, 0);
        // Places are measured from the dialog's lower left corner, so the right and upper ends of
        // the hint are compared with the dialog's width and height.
        EXPECT_LE(h.x + h.cx, t.cx);
        EXPECT_LE(h.y + h.cy, t.cy);
        for (const platform::ControlTemplate& c : t.controls) {
            // The hint is skipped when it meets itself, recognised by id. A group box is a frame
            // drawn around other controls, so lying within it does not count as an overlap.
            if (c.id == h.id || c.kind == ControlKind::GroupBox) continue;
            // Two rectangles are apart when one ends at or before the start of the other on at
            // least one axis; touching edges count as apart. In dialog 501, OK runs from x 14 to
            // 44 and Cancel starts at 60, so 44 <= 60 already settles it.
            const bool apart = h.x + h.cx <= c.x || c.x + c.cx <= h.x || h.y + h.cy <= c.y || c.y + c.cy <= h.y;
            EXPECT_TRUE(apart) << "hint " << h.id << " overlaps control " << c.id;
        }
    }
}

// Looks the templates up in both ways, by dialog id and by help topic, and holds both to the same
// table. A topic may thus give a shared dialog other tooltips, but not other texts, places or
// controls.
TEST(DialogTemplates, TheControlsOfEveryTemplateAreUnchangedAndHintsComeAfterThem) {
    for (const OldTemplate& old : OldTemplates()) {
        SCOPED_TRACE(old.id);
        std::vector<int> hints;
        // When two uses share a dialog the last one found wins. That is harmless as long as they
        // list the same hints, which holds for 510 (both kValueHint) and 560 (both none).
        for (const Use& u : Uses())
            if (u.dialogId == old.id) hints = u.hints;
        ExpectOldControlsKept(resources::DialogTemplateById(old.id), old, hints);
    }
    for (const Use& u : Uses()) {
        SCOPED_TRACE(static_cast<int>(u.topic));
        ExpectOldControlsKept(resources::DialogTemplateFor(u.topic), OldTemplateOf(u.dialogId), u.hints);
    }
    // The main window is a help topic without a dialog, so the lookup must throw rather than
    // return some template.
    EXPECT_THROW(resources::DialogTemplateFor(HelpTopic::MainWindow), std::out_of_range);
}

// The Help buttons and the hint line added to the Figure Size and Kept Runs
// dialogs come after their controls, which keep their places, and each lies
// inside its dialog clear of every other control. A dialog may grow to the
// right and upwards for them: its controls stand from its left and bottom
// edges, so that moves none of them.
TEST(DialogTemplates, AddedHelpButtonsAndHintsMoveNoControl) {
    // The width and height here are lower bounds, unlike those in OldTemplates(), because this
    // dialog may have grown to make room for the added controls.
    const OldTemplate figure{620, 10, 10, 150, 62, true, "Figure Size", {
        {-1, S, "Width (pixels)", 12, 44, 90, 8, false},
        {12940, E, "", 105, 45, 33, 9, true},
        {-2, S, "Height (pixels)", 12, 29, 90, 8, false},
        {12941, E, "", 105, 30, 33, 9, true},
        {12324, D, "~OK", 30, 7, 30, 12, true},
        {12325, P, "~Cancel", 90, 7, 30, 12, true},
    }};
    // The dialog for two kept runs. A run takes a row of two controls, a radio button from id
    // 12920 and a text from id 12930 upwards, and the rows lie 12 units apart, at y 50 and 38.
    const OldTemplate keptTwo{630, 10, 10, 330, 80, true, "Kept Runs", {
        {-1, S, "Run", 10, 64, 40, 8, false},
        {-2, S, "What changed from the run before (the cursor reads the chosen run)", 55, 64, 270, 8, false},
        {12920, R, "", 10, 50, 40, 10, false},
        {12930, S, "", 55, 50, 270, 10, false},
        {12921, R, "", 10, 38, 40, 10, false},
        {12931, S, "", 55, 38, 270, 10, false},
        {12910, X, "Keep the last runs and draw them all on every repaint", 10, 24, 300, 10, true},
        {12324, D, "~OK", 100, 6, 30, 12, true},
        {12325, P, "~Cancel", 200, 6, 30, 12, true},
    }};
    // The templates are held by value, while the expectations are pointers to the two locals
    // above, which outlive the loop.
    const std::vector<std::pair<DialogTemplate, const OldTemplate*>> cases = {
        {resources::DialogTemplateFor(HelpTopic::FigureSize), &figure},
        {resources::KeptRunsTemplate(2), &keptTwo},
    };
    for (const auto& [t, old] : cases) {
        SCOPED_TRACE(old->id);
        EXPECT_EQ(t.id, old->id);
        EXPECT_EQ(std::tie(t.x, t.y, t.titleBar), std::tie(old->x, old->y, old->titleBar));
        // The origin had to be equal, but the size may be larger: growth to the right or upwards
        // leaves coordinates counted from the lower left corner unchanged.
        EXPECT_GE(t.cx, old->cx);
        EXPECT_GE(t.cy, old->cy);
        EXPECT_EQ(t.title, old->title);
        // At least one control must have been added. The check also keeps the index below within
        // t.controls.
        ASSERT_GT(t.controls.size(), old->controls.size());
        for (std::size_t i = 0; i < old->controls.size(); ++i) {
            const platform::ControlTemplate& c = t.controls[i];
            const OldControl& o = old->controls[i];
            SCOPED_TRACE(o.id);
            EXPECT_EQ(std::tie(c.id, c.kind, c.text), std::tie(o.id, o.kind, o.text));
            EXPECT_EQ(std::tie(c.x, c.y, c.cx, c.cy, c.tabStop), std::tie(o.x, o.y, o.cx, o.cy, o.tabStop));
        }
        // The Help button may stand anywhere among the added controls, so the loop only notes that
        // it was seen and the check follows after it. Both the id and the kind must fit, since a
        // plain push button with the Help id would not do.
        bool help = false;
        for (std::size_t i = old->controls.size(); i < t.controls.size(); ++i) {
            const platform::ControlTemplate& a = t.controls[i];
            SCOPED_TRACE(a.id);
            help = help || (a.id == resources::DID_HELP && a.kind == H);
            EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.cx <= t.cx && a.y + a.cy <= t.cy);
            // Compares the added control with all the others, the other added ones included. Group
            // boxes get no exemption here, unlike in ExpectOldControlsKept.
            for (const platform::ControlTemplate& c : t.controls) {
                if (c.id == a.id) continue;
                const bool apart = a.x + a.cx <= c.x || c.x + c.cx <= a.x || a.y + a.cy <= c.y || c.y + c.cy <= a.y;
                EXPECT_TRUE(apart) << a.id << " overlaps control " << c.id;
            }
        }
        EXPECT_TRUE(help);
    }
}

// On the screen, where each button grows to its text about its centre, the
// buttons of every fixed dialog lie inside it clear of its edges and no two
// buttons, fields or texts overlap (the Figure Size dialog's Help button
// once grew over Cancel and reached the dialog's edge).
TEST(DialogTemplates, OnTheScreenNoTwoControlsOverlapAndEveryButtonLiesInside) {
    // The numbers checked by the tests above are dialog units. This test builds the dialogs and
    // reads pixel rectangles from the widgets, so it also catches overlaps that arise when a
    // button is widened to fit its text in the current font.
    std::vector<DialogTemplate> all;
    for (int id : {501, 510, 520, 530, 540, 550, 560, 570, 590, 600, 610, 620, 650})
        all.push_back(resources::DialogTemplateById(id));
    // The kept runs dialog is built for a number of rows, so it is tried with one, two and eight
    // of them.
    for (int rows : {1, 2, 8}) all.push_back(resources::KeptRunsTemplate(rows));
    for (const DialogTemplate& t : all) {
        SCOPED_TRACE(t.id);
        // The script has to be queued before RunDialog, which runs it while the dialog is open. It
        // captures by reference, which is sound because RunDialog returns before t and the other
        // locals go away. A failed assertion inside leaves the script alone, not the test.
        platform::PushDialogScript([&](DialogTester&) {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            // The rectangle is drawn in by two pixels on all sides, so a button that just reaches
            // the dialog's edge fails. In a dialog 100 pixels wide, a button must lie within
            // columns 2 to 97.
            const QRect inside = dialog->rect().adjusted(2, 2, -2, -2);
            std::vector<std::pair<int, QRect>> seen;
            for (const auto& c : t.controls) {
                if (c.kind == ControlKind::GroupBox) continue;
                // The widgets are found by object name, which is the control's id in decimal. A
                // control without such a widget fails here instead of being passed over.
                auto* w = dialog->findChild<QWidget*>(QString::number(c.id));
                ASSERT_NE(w, nullptr) << "control " << c.id;
                const QRect r = w->geometry();
                // Just the three kinds of button are held to the edges; fields and texts are
                // checked for overlap alone.
                const bool button = c.kind == ControlKind::PushButton || c.kind == ControlKind::DefaultButton ||
                                    c.kind == ControlKind::HelpButton;
                if (button) {
                    EXPECT_TRUE(inside.contains(r)) << "button " << c.id << " at " << r.x() << ".." << r.right()
                                                    << " in a dialog " << dialog->width() << " wide";
                }
                // The list holds the controls handled so far, so a pair is compared once and no
                // control with itself. Rectangles that are adjacent without sharing a pixel do not
                // intersect.
                for (const auto& [other, o] : seen)
                    EXPECT_FALSE(o.intersects(r)) << "controls " << c.id << " and " << other << " overlap";
                seen.emplace_back(c.id, r);
            }
        });
        // The default procedure is enough, as the test is about the layout. The script clicks
        // nothing, and a dialog still open at the end of its script is cancelled, so the call
        // returns.
        platform::RunDialog(nullptr, t, platform::DefDialogProc);
    }
}

// Built on the screen, a dialog with its hint lines has the size of the old
// dialog and every old control the place it had, and no hint grows into
// another control.
TEST(DialogTemplates, HintLinesLeaveTheOldArrangementAsItWas) {
    // Shows a template, takes the dialog's size and the rectangle of each control by id, and
    // returns them by value once the dialog is gone. A control without a widget is left out of the
    // map instead of failing here, so the callers must compare the counts.
    const auto geometry = [](const DialogTemplate& t) {
        std::map<int, QRect> rects;
        QSize size;
        platform::PushDialogScript([&](DialogTester&) {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            size = dialog->size();
            for (const auto& c : t.controls)
                if (auto* w = dialog->findChild<QWidget*>(QString::number(c.id))) rects[c.id] = w->geometry();
        });
        platform::RunDialog(nullptr, t, platform::DefDialogProc);
        return std::make_pair(size, rects);
    };
    for (const Use& u : Uses()) {
        SCOPED_TRACE(static_cast<int>(u.topic));
        const OldTemplate& oldData = OldTemplateOf(u.dialogId);
        // Both layouts are measured in the same run with the same font, so they can be compared
        // exactly, without pixel numbers that would depend on the machine.
        const auto [oldSize, oldRects] = geometry(AsTemplate(oldData));
        const auto [newSize, newRects] = geometry(resources::DialogTemplateFor(u.topic));
        EXPECT_EQ(newSize, oldSize);
        // The two counts catch a control that got no widget, which geometry() skips, and also an
        // id used twice, since the second would overwrite the first in the map.
        ASSERT_EQ(oldRects.size(), oldData.controls.size());
        ASSERT_EQ(newRects.size(), oldData.controls.size() + u.hints.size());
        // The id must be among the new rectangles too; if it is not, at() throws and the test
        // fails.
        for (const auto& [id, r] : oldRects) EXPECT_EQ(newRects.at(id), r) << "control " << id;
        for (int hint : u.hints) {
            for (const OldControl& c : oldData.controls) {
                if (c.kind == ControlKind::GroupBox) continue;
                // The hint's rectangle comes from the new dialog and the control's from the old
                // one. The loop above has just required old controls to have the same rectangle in
                // both, so this compares places within one dialog.
                EXPECT_FALSE(newRects.at(hint).intersects(oldRects.at(c.id))) << "hint " << hint << " meets " << c.id;
            }
        }
    }
}

// What each entry field's tooltip must name: its unit, and for a potential or
// a current the sign of a depolarisation.
struct FieldUnit {
    // A topic and not a dialog id, because the same field can have another unit in another use:
    // field 12851 is in µA/cm² for the current pulses and in mV for the voltage clamp.
    HelpTopic use;
    std::vector<int> ids;
    std::string unit;
    bool signed_;  // names what a negative value does
};

// Works in two directions. The table says what the tooltip of a listed field must contain, and the
// loops at the end go through the templates and require their fields to be in the table, so a new
// field without an entry fails.
TEST(DialogTemplates, EveryEntryFieldHasATooltipNamingItsUnit) {
    const std::vector<FieldUnit> cases = {
        {HelpTopic::InitialVoltage, {12800}, "mV", true},
        {HelpTopic::MaximumTime, {12800}, "ms", false},
        {HelpTopic::Conductances, {12809, 12810, 12811}, "mS/cm\u00b2", false},
        {HelpTopic::Conductances, {12812, 12813, 12814}, "mV", true},
        {HelpTopic::Gating, {12819, 12820, 12821, 12822, 12823, 12824}, "", false},
        {HelpTopic::OtherConstants, {12829}, "\u00b5F/cm\u00b2", false},
        {HelpTopic::OtherConstants, {12830}, "\u00b0C", false},
        {HelpTopic::OtherConstants, {12831}, "without unit", false},
        {HelpTopic::VoltageSteps, {12839, 12841, 12843}, "ms", false},
        {HelpTopic::VoltageSteps, {12840, 12842, 12844}, "mV", true},
        {HelpTopic::CurrentPulses, {12849, 12850, 12852, 12853, 12855, 12856}, "ms", false},
        {HelpTopic::CurrentPulses, {12851, 12854, 12857}, "\u00b5A/cm\u00b2", true},
        {HelpTopic::VoltageClamp, {12849, 12850, 12852, 12853, 12855, 12856}, "ms", false},
        {HelpTopic::VoltageClamp, {12851, 12854, 12857}, "mV", true},
        {HelpTopic::FigureSize, {12940, 12941}, "pixels", false},
        {HelpTopic::FigureSize, {12943}, "without unit", false},
        {HelpTopic::Traces, {12870}, "mV", true},
        {HelpTopic::Traces, {12871, 12872}, "mS/cm\u00b2", false},
        {HelpTopic::Traces, {12873}, "\u00b5A/cm\u00b2", true},
        {HelpTopic::Traces, {12874, 12875, 12876, 12885}, "without unit", false},
        {HelpTopic::Traces, {12880, 12881, 12882}, "per \u00b5A/cm\u00b2", false},
        {HelpTopic::Traces, {12886, 12887, 12888}, "\u00b5A/cm\u00b2", true},
        {HelpTopic::KeptRuns, {12910}, "without unit", false},
    };
    // Kept by topic, since ids repeat between uses: having checked 12800 for the initial voltage
    // says nothing about 12800 for the maximum time.
    std::map<HelpTopic, std::set<int>> covered;
    for (const FieldUnit& f : cases) {
        const DialogTemplate& t = resources::DialogTemplateFor(f.use);
        for (int id : f.ids) {
            SCOPED_TRACE(std::to_string(t.id) + " control " + std::to_string(id));
            const auto c = std::find_if(t.controls.begin(), t.controls.end(), [&](const auto& c) { return c.id == id; });
            // The iterator is dereferenced from the next check on, so the test has to stop if the
            // field is missing.
            ASSERT_NE(c, t.controls.end());
            ASSERT_TRUE(c->kind == ControlKind::Entry || c->kind == ControlKind::CheckBox ||
                        c->kind == ControlKind::RadioButton);
            // Recorded once the control is known to exist and to be of a kind that takes input, so
            // a listed id that belongs to a plain text cannot count as covered.
            covered[f.use].insert(id);
            // The gate fields have no unit: the multipliers say so, the powers are whole numbers.
            if (f.use == HelpTopic::Gating) {
                // Either phrase will do, because one table row holds both the multipliers and the
                // powers.
                EXPECT_TRUE(c->tip.find("without unit") != std::string::npos ||
                            c->tip.find("whole number") != std::string::npos)
                    << c->tip;
            } else {
                EXPECT_NE(c->tip.find(f.unit), std::string::npos) << c->tip;
            }
            if (f.signed_) {
                // The first word is searched without its initial so that "Negative" and "negative"
                // both match, and the second is cut short to match "depolarises" as well as
                // "depolarisation".
                EXPECT_TRUE(c->tip.find("egative") != std::string::npos && c->tip.find("depolaris") != std::string::npos)
                    << c->tip;
                // Both conventions: the window may show either.
                EXPECT_NE(c->tip.find("1952"), std::string::npos) << c->tip;
                EXPECT_NE(c->tip.find("Modern"), std::string::npos) << c->tip;
                // The formula converts a potential between the two conventions, so it is asked of
                // fields in mV; signed currents need to name just the two conventions.
                if (f.unit == "mV") {
                    EXPECT_NE(c->tip.find("E = Er - V"), std::string::npos) << c->tip;
                }
            }
        }
    }
    // No entry field is left out.
    for (const Use& u : Uses()) {
        // This pass asks for entry fields alone. The check boxes and radio buttons of these
        // dialogs may be without a tooltip.
        for (const auto& c : resources::DialogTemplateFor(u.topic).controls) {
            if (c.kind != ControlKind::Entry) continue;
            // Indexing a topic that has no rows creates an empty set, so its entry fields are
            // reported as uncovered one by one.
            EXPECT_TRUE(covered[u.topic].count(c.id)) << c.id;
        }
    }
    // Nor an entry field or check box of the later dialogs.
    for (HelpTopic use : {HelpTopic::Traces, HelpTopic::KeptRuns, HelpTopic::FigureSize}) {
        for (const auto& c : resources::DialogTemplateFor(use).controls) {
            // Check boxes are demanded here besides entry fields. Radio buttons are not, though
            // the table may list them and their tooltips are then checked.
            if (c.kind != ControlKind::Entry && c.kind != ControlKind::CheckBox) continue;
            EXPECT_TRUE(covered[use].count(c.id)) << c.id;
        }
    }
    // The two uses of a shared template say different things.
    EXPECT_NE(resources::DialogTemplateFor(HelpTopic::InitialVoltage).controls[1].tip,
              resources::DialogTemplateFor(HelpTopic::MaximumTime).controls[1].tip);
}

// ---------------------------------------------------------------- the pages

std::string ReadSourceFile(const std::string& path) {
    // Binary mode keeps the line ends as they are, which the byte for byte comparison with the
    // built-in pages needs. A file that cannot be opened yields an empty string rather than an
    // error, so callers that need the file must check for that.
    std::ifstream in(std::string(HH_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The headings of README.md, without their leading '#'s.
std::set<std::string> ReadmeSections() {
    std::set<std::string> sections;
    std::istringstream in(ReadSourceFile("README.md"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '#') continue;
        // For "## Units and signs" start is 2, the character there is a space, and the rest from
        // index 3 is "Units and signs".
        const std::size_t start = line.find_first_not_of('#');
        // Rejects a line made of '#' alone, where there is no start, and one like "#include",
        // where no space follows the mark.
        if (start == std::string::npos || line[start] != ' ') continue;
        sections.insert(line.substr(start + 1));
    }
    return sections;
}

// Ties three things together for each help topic: the page built into the program, its file in the
// source tree, and the README sections that the page cites. Renaming a README heading therefore
// fails this test until the pages that cite it follow.
TEST(HelpPages, EveryPageIsWellFormedAndNamesReadmeSectionsThatExist) {
    const std::set<std::string> sections = ReadmeSections();
    // A known heading shows that the README was found and parsed; without this check an unreadable
    // README would show up as a long list of missing sections.
    ASSERT_TRUE(sections.count("Units and signs"));
    std::set<std::string> titles, files;
    for (HelpTopic topic : resources::AllHelpTopics()) {
        const resources::HelpPage& page = resources::HelpPageFor(topic);
        SCOPED_TRACE(std::string(page.file));
        // The insertion reports false for a value already in the set, so two topics cannot share a
        // title, nor, by the next line, a file.
        EXPECT_TRUE(titles.insert(std::string(page.title)).second);
        EXPECT_TRUE(files.insert(std::string(page.file)).second);
        // The page is the file of the source tree, as it was built in.
        const std::string source = ReadSourceFile("resources/help/" + std::string(page.file) + ".html");
        ASSERT_FALSE(source.empty());
        EXPECT_EQ(page.html, source);

        // The view need not end in a zero byte, so its length is passed along. The page is read as
        // XML, which is stricter than HTML: an unclosed line break element, for example, is an
        // error.
        QXmlStreamReader xml(QByteArray(page.html.data(), qsizetype(page.html.size())));
        std::vector<std::string> cited;
        int readmeParagraphs = 0;
        // The reader is also at its end after an error, so a malformed page ends the loop, and the
        // check of hasError() below reports it with its line.
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement()) continue;
            const QString name = xml.name().toString();
            // Nothing that fetches, runs or leaves the page.
            EXPECT_TRUE(name != "script" && name != "img" && name != "a" && name != "link" && name != "iframe")
                << name.toStdString();
            if (name == "p" && xml.attributes().value("class") == QLatin1String("readme")) ++readmeParagraphs;
            // Reading the text moves the reader on to the end of the cite element and raises an
            // error if other elements are nested in it. Collapsing the white space lets a section
            // name that is wrapped over two lines still match its heading.
            if (name == "cite") cited.push_back(xml.readElementText().simplified().toStdString());
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
        EXPECT_EQ(readmeParagraphs, 1);
        // A page must cite at least one section; with an empty list the loop below would pass
        // without checking anything.
        ASSERT_FALSE(cited.empty());
        for (const std::string& s : cited) EXPECT_TRUE(sections.count(s)) << "no README section \"" << s << "\"";
        // Searches the whole page and not just the attributes, so a web address in running text
        // fails as well.
        EXPECT_EQ(page.html.find("http"), std::string_view::npos);
    }
    EXPECT_EQ(titles.size(), resources::AllHelpTopics().size());
}

// Every page that speaks of potentials states the sign convention.
TEST(HelpPages, PagesOfPotentialsStateTheSignConvention) {
    for (HelpTopic topic : {HelpTopic::MainWindow, HelpTopic::InitialVoltage, HelpTopic::Conductances,
                            HelpTopic::VoltageSteps, HelpTopic::CurrentPulses, HelpTopic::VoltageClamp,
                            HelpTopic::Traces}) {
        const resources::HelpPage& page = resources::HelpPageFor(topic);
        SCOPED_TRACE(std::string(page.file));
        EXPECT_NE(page.html.find("1952"), std::string_view::npos);
        EXPECT_NE(page.html.find("depolaris"), std::string_view::npos);
        // and the modern one, which the window may be in.
        EXPECT_NE(page.html.find("E = Er − V"), std::string_view::npos);
        // The search runs over the raw page, so the greater-than sign is looked for in its escaped
        // form. The formula above likewise has the typographic minus sign, while the tooltips have
        // a plain hyphen, so neither search string would do for the other place.
        EXPECT_NE(page.html.find("File &gt; Conventions"), std::string_view::npos);
    }
    // The main window's page says what the conductance label and the current's scale mean.
    const std::string_view main = resources::HelpPageFor(HelpTopic::MainWindow).html;
    EXPECT_NE(main.find("\"mmho\""), std::string_view::npos);
    EXPECT_NE(main.find("\"50\""), std::string_view::npos);
    EXPECT_NE(main.find("100 mS/cm\u00b2"), std::string_view::npos);
    EXPECT_NE(main.find("0.2 \u00d7 Ii"), std::string_view::npos);
    EXPECT_NE(main.find("500 \u00b5A/cm\u00b2"), std::string_view::npos);
}

}  // namespace

// A menu path in the README, the lessons and the help pages ("File > Save
// Figure", "Do ▸ Open Protocol", "Do, Open Protocol; Save Protocol") names
// an item of that very menu: a reader who looks in the menu named finds it.
TEST(HelpPages, MenuPathsNameItemsOfTheMenuNamed) {
    // Collects the item texts by menu, then scans the documents for a menu name followed by a
    // separator and looks up what stands there. The menus come from the program's own menu bar, so
    // renaming or moving an item fails here until the documents agree.
    std::map<std::string, std::set<std::string>> menus;
    std::vector<platform::MenuItem> bar = resources::MainMenu();
    menus["File"].insert("Copy Link to This Protocol");  // the page's own, last in File
    for (const platform::MenuItem& top : bar) {
        if (top.kind != platform::MenuItem::Submenu) continue;
        for (const platform::MenuItem& item : top.items) {
            // Cuts off the shortcut after the tab, if there is one, and the next line drops the
            // access key marks, so that "~Quit" followed by a tab and a key would become "Quit",
            // as a document writes it.
            std::string text = item.text.substr(0, item.text.find('\t'));
            text.erase(std::remove(text.begin(), text.end(), '~'), text.end());
            menus[top.text].insert(text);
        }
    }
    // These two known items show that the map has been filled under the names the documents use.
    // Looking up a missing menu would merely create an empty set.
    ASSERT_TRUE(menus["Do"].count("Quit"));
    ASSERT_TRUE(menus["File"].count("Open Protocol"));
    std::vector<std::string> items;  // every item's text, the longest first
    for (const auto& [menu, texts] : menus) items.insert(items.end(), texts.begin(), texts.end());
    // The search below takes the first text that fits, so a longer item must come before one that
    // is its beginning, or the shorter would be taken for it. A text found in two menus stays in
    // the list twice, which does no harm.
    std::sort(items.begin(), items.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

    std::vector<std::string> files = {"README.md", "lessons/README.md"};
    for (const char* dir : {"lessons", "resources/help"})
        for (const auto& e : std::filesystem::directory_iterator(std::string(HH_SOURCE_DIR) + "/" + dir)) {
            const std::string ext = e.path().extension().string();
            // The README of the lessons is already in the list, so files of that name are left out
            // here to avoid reading it twice.
            if ((ext == ".md" || ext == ".html") && e.path().filename() != "README.md")
                files.push_back(std::string(dir) + "/" + e.path().filename().string());
        }
    // The first group is the menu's name. The arrows are longer than one byte, so they stand as
    // alternatives and not in a character class, which would match their single bytes. White space
    // includes line ends, so a path may be wrapped after its separator.
    const std::regex path(R"(\b(Do|Membrane|Stimulation|Screen|File|Help)\s*(>|&gt;|▸|→|,)\s*)");
    int paths = 0;
    for (const std::string& file : files) {
        const std::string text = ReadSourceFile(file);
        ASSERT_FALSE(text.empty()) << file;
        for (auto m = std::sregex_iterator(text.begin(), text.end(), path); m != std::sregex_iterator(); ++m) {
            const std::string menu = (*m)[1];
            // The offset just after the separator and the blanks that follow it, where an item's
            // text has to begin.
            std::size_t at = static_cast<std::size_t>(m->position() + m->length());
            // The items after it, "; " between two of the same menu.
            for (;;) {
                const auto item = std::find_if(items.begin(), items.end(), [&](const std::string& i) {
                    // The item must not run on into a longer word: "Quit" does not match in
                    // "Quitting". The cast is needed because isalnum is undefined for negative
                    // values, which the bytes of non-ASCII characters can have.
                    const std::size_t end = at + i.size();
                    return text.compare(at, i.size(), i) == 0 &&
                           (end >= text.size() || !std::isalnum(static_cast<unsigned char>(text[end])));
                });
                if (item == items.end()) break;  // prose, no item named
                ++paths;
                const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + m->position(), '\n')) + 1;
                // The search went through the items of all the menus, so an item that belongs to
                // another menu is found and then fails here, rather than being passed over as
                // prose.
                EXPECT_TRUE(menus[menu].count(*item)) << file << ":" << line << ": \"" << *item << "\" is no item of " << menu;
                at += item->size();
                // In "Do, Open Protocol; Save Protocol" the first item starts at 4 and ends at 17,
                // the separator moves the position to 19, and the second item is read from there
                // under the same menu.
                if (text.compare(at, 2, "; ") != 0) break;
                at += 2;
            }
        }
    }
    // Were the pattern or the folders wrong, no path would be found and the checks above would
    // never run, so a minimum number is required.
    EXPECT_GT(paths, 20);
}
