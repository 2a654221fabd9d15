// The resources: dialog templates that the dialog procedures can rely on, a
// menu whose keys are the ones bound, and button pictures that load.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"

using namespace hh;
using hh::platform::Accelerator;
using hh::platform::ControlKind;
using hh::platform::MenuItem;

namespace {

TEST(DialogTemplates, IdsAreUniqueButtonsExistAndControlsLieInside) {
    struct Case {
        int id;
        std::vector<int> buttons;
        bool titleBar;
    } cases[] = {
        {501, {12324, 12325, 12304}, false}, {510, {12324, 12325, 12304}, false},
        {520, {12324, 12325, 12304}, false}, {530, {12324, 12325, 12304}, false},
        {540, {12324, 12325, 12304}, false}, {550, {12324, 12325, 12304}, false},
        {560, {12324, 12325, 12304}, false}, {570, {12324, 12325}, true},
        {590, {12324, 12325, 12304}, true},  {600, {12324}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const platform::DialogTemplate& t = resources::DialogTemplateById(c.id);
        EXPECT_EQ(t.id, c.id);
        EXPECT_EQ(t.titleBar, c.titleBar);
        std::map<int, ControlKind> kinds;
        for (const auto& control : t.controls) {
            EXPECT_TRUE(kinds.emplace(control.id, control.kind).second) << "control " << control.id << " twice";
            EXPECT_GE(control.x, 0) << control.id;
            EXPECT_GE(control.y, 0) << control.id;
            EXPECT_LE(control.x + control.cx, t.cx) << control.id;
            EXPECT_LE(control.y + control.cy, t.cy) << control.id;
        }
        int defaults = 0;
        for (const auto& [id, kind] : kinds) defaults += kind == ControlKind::DefaultButton;
        EXPECT_EQ(defaults, 1);
        for (int id : c.buttons) {
            ASSERT_TRUE(kinds.count(id)) << "button " << id;
            const ControlKind k = kinds[id];
            EXPECT_TRUE(k == ControlKind::PushButton || k == ControlKind::DefaultButton || k == ControlKind::HelpButton)
                << id;
        }
    }
    EXPECT_THROW(resources::DialogTemplateById(502), std::out_of_range);
}

// Escape presses Cancel in every dialog that has it: the template names the
// button, the platform knows no id of its own.
TEST(DialogTemplates, EscapePressesTheCancelButton) {
    std::vector<platform::DialogTemplate> templates{resources::KeptRunsTemplate(3), resources::LessonsTemplate(),
                                                    resources::StoredSamplesTemplate()};
    for (int id : {501, 510, 520, 530, 540, 550, 560, 570, 590, 600}) templates.push_back(resources::DialogTemplateById(id));
    int withCancel = 0;
    for (const platform::DialogTemplate& t : templates) {
        SCOPED_TRACE(t.id);
        const bool hasCancel = std::any_of(t.controls.begin(), t.controls.end(),
                                           [](const platform::ControlTemplate& c) { return c.id == resources::DID_CANCEL; });
        withCancel += hasCancel;
        if (hasCancel) {
            EXPECT_EQ(t.escapeId, resources::DID_CANCEL);
        }
    }
    EXPECT_GE(withCancel, 10);
}

void CollectItems(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out) {
    for (const MenuItem& item : items) {
        out.push_back(&item);
        CollectItems(item.items, out);
    }
}

// Every key shown in a menu text ("\t^K") is bound to that item's command,
// and every key is bound to the command of an item that shows it, or of an
// item that shows another key of the same command (X closes like Q).
TEST(MainMenu, KeysShownAreTheKeysBound) {
    const std::vector<MenuItem> menu = resources::MainMenu();
    const std::vector<Accelerator> keys = resources::MainAccelerators();
    std::vector<const MenuItem*> items;
    CollectItems(menu, items);
    EXPECT_EQ(keys.size(), 16u);

    std::map<char, const Accelerator*> byKey;
    for (const Accelerator& a : keys) EXPECT_TRUE(byKey.emplace(a.key, &a).second) << "key " << a.key << " twice";

    std::set<int> commandsShowingAKey;
    for (const MenuItem* item : items) {
        const auto tab = item->text.find('\t');
        if (tab == std::string::npos) continue;
        const std::string shown = item->text.substr(tab + 1);
        SCOPED_TRACE(item->text);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0], '^');
        ASSERT_TRUE(byKey.count(shown[1]));
        const Accelerator& a = *byKey[shown[1]];
        EXPECT_EQ(a.command, item->id);
        EXPECT_EQ(a.sysCommand, item->kind == MenuItem::SysCommand);
        commandsShowingAKey.insert(item->id);
    }
    for (const Accelerator& a : keys) {
        EXPECT_TRUE(commandsShowingAKey.count(a.command)) << "key " << a.key;
        EXPECT_EQ(a.sysCommand, a.command == platform::SC_CLOSE) << "key " << a.key;
    }
}

// The Screen menu: Erase and Max as they always were, then Traces, Kept
// Runs and Classroom Display, which have no key.
// The established items first, then the new ones, which no key reaches.
TEST(MainMenu, ScreenMenuEndsWithTracesKeptRunsAndClassroomDisplay) {
    const std::vector<MenuItem> menu = resources::MainMenu();
    const MenuItem* screen = nullptr;
    for (const MenuItem& item : menu)
        if (item.text == "Screen") screen = &item;
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->items.size(), 5u);
    EXPECT_EQ(screen->items[0].text, "~Erase\t^E");
    EXPECT_EQ(screen->items[0].id, 12629);
    EXPECT_EQ(screen->items[1].text, "~Max\t^M");
    EXPECT_EQ(screen->items[1].id, 12630);
    EXPECT_EQ(screen->items[2].text, "~Traces");
    EXPECT_EQ(screen->items[2].id, 0x3000 + 343);
    EXPECT_EQ(screen->items[2].kind, MenuItem::Text);
    EXPECT_EQ(screen->items[3].text, "Kept Runs");
    EXPECT_EQ(screen->items[3].id, 0x3000 + 344);
    EXPECT_EQ(screen->items[4].text, "Classroom Display");
    EXPECT_EQ(screen->items[4].id, 0x3000 + 346);
    for (const Accelerator& a : resources::MainAccelerators()) {
        EXPECT_NE(a.command, screen->items[2].id);
        EXPECT_NE(a.command, screen->items[3].id);
        EXPECT_NE(a.command, screen->items[4].id);
    }
}

TEST(MainMenu, CommandIdsAndButtonPictures) {
    const std::vector<MenuItem> menu = resources::MainMenu();
    std::vector<const MenuItem*> items;
    CollectItems(menu, items);
    // Only the pause and stop buttons share ids, with their menu items.
    std::map<int, std::vector<const MenuItem*>> byId;
    for (const MenuItem* item : items) byId[item->id].push_back(item);
    for (const auto& [id, same] : byId) {
        SCOPED_TRACE(id);
        if (id == 12590 || id == 12591) {
            ASSERT_EQ(same.size(), 2u);
            EXPECT_EQ(same[0]->kind, MenuItem::Text);
            EXPECT_EQ(same[1]->kind, MenuItem::Bitmap);
        } else {
            EXPECT_EQ(same.size(), 1u);
        }
    }
    // Command ids are 0x3000 plus the dispatcher's offset.
    for (const MenuItem* item : items) {
        if (item->kind == MenuItem::Text || item->kind == MenuItem::Bitmap) {
            EXPECT_TRUE(item->id > 0x3000 + 300 && item->id <= 0x3000 + 350) << item->text;
        }
    }

    // The three pictures on the bar, in order: red on light grey, each its own shape.
    std::vector<QImage> pictures;
    for (const MenuItem& item : menu)
        if (item.kind == MenuItem::Bitmap) pictures.emplace_back(item.xpm);
    ASSERT_EQ(pictures.size(), 3u);
    const QRgb grey = qRgb(0xC0, 0xC0, 0xC0), red = qRgb(0xFF, 0, 0);
    struct Probe {
        int x, y;
        QRgb start, pause, stop;
    } probes[] = {
        {0, 0, grey, grey, grey},     // ground
        {8, 8, red, red, red},        // left part of every figure
        {16, 8, red, red, red},
        {12, 8, red, grey, red},      // between the bars
        {16, 3, grey, red, red},      // the triangle narrows towards its tip
        {19, 8, grey, grey, grey},    // right of every figure
    };
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        ASSERT_EQ(pictures[i].size(), QSize(24, 16)) << i;
        for (const Probe& p : probes) {
            const QRgb expected = i == 0 ? p.start : i == 1 ? p.pause : p.stop;
            EXPECT_EQ(pictures[i].pixel(p.x, p.y) & 0xFFFFFF, expected & 0xFFFFFF)
                << "picture " << i << " at " << p.x << "," << p.y;
        }
    }
}

}  // namespace

namespace {

// The Do menu holds its established items and ends with Quit; the bar keeps
// its established order, and the commands added since stand in the File
// and Help menus after About, where no key reaches them.
TEST(MainMenu, DoEndsWithQuitAndTheAddedCommandsStandInFileAfterAbout) {
    const std::vector<MenuItem> menu = resources::MainMenu();
    ASSERT_EQ(menu.size(), 10u);
    const std::vector<std::pair<std::string, int>> doItems = {
        {"~Start Calc\t^S", 12589}, {"~Pause Calc\t^P", 12590}, {"Abo~Rt Calc\t^R", 12591},
        {"Preferences", 12592},     {"Load Settings", 12593},   {"Save Settings", 12594},
        {"Save Settings As", 12595}, {"Copy Traces", 12596},    {"~Quit\t^Q", platform::SC_CLOSE}};
    ASSERT_EQ(menu[0].text, "Do");
    ASSERT_EQ(menu[0].items.size(), doItems.size());
    for (std::size_t i = 0; i < doItems.size(); ++i) {
        EXPECT_EQ(menu[0].items[i].text, doItems[i].first);
        EXPECT_EQ(menu[0].items[i].id, doItems[i].second);
    }
    EXPECT_EQ(menu[0].items.back().kind, MenuItem::SysCommand);
    const char* bar[] = {"Do", "", "", "", "Membrane", "Stimulation", "Screen", "About", "File", "Help"};
    for (std::size_t i = 0; i < menu.size(); ++i) EXPECT_EQ(menu[i].text, bar[i]) << i;
    EXPECT_EQ(menu[7].id, 12638);
    const std::vector<std::pair<std::string, int>> fileItems = {
        {"Open Protocol", resources::kOpenProtocol}, {"Save Protocol", resources::kSaveProtocol},
        {"Save Figure", resources::kSaveFigure},     {"Save Report", resources::kSaveReport},
        {"Experiments", resources::kExperiments},    {"Conventions", resources::kConventions},
        {"Forget Kept Runs", resources::kForgetKeptRuns}, {"Stored Samples", resources::kStoredSamples},
        {"Shaped Currents", resources::kShapedCurrents}, {"Live Parameters", resources::kLiveParameters},
        {"Phase Plane", resources::kPhasePlane},     {"Rate Curves", resources::kRateCurves},
        {"Spike Measures", resources::kSpikeMeasures}};
    ASSERT_EQ(menu[8].items.size(), fileItems.size());
    for (std::size_t i = 0; i < fileItems.size(); ++i) {
        EXPECT_EQ(menu[8].items[i].text, fileItems[i].first);
        EXPECT_EQ(menu[8].items[i].id, resources::CommandId(static_cast<resources::Command>(fileItems[i].second)));
        for (const Accelerator& a : resources::MainAccelerators()) EXPECT_NE(a.command, menu[8].items[i].id);
    }
    ASSERT_EQ(menu[9].items.size(), 1u);
    EXPECT_EQ(menu[9].items[0].text, "Lessons");
    EXPECT_EQ(menu[9].items[0].id, resources::CommandId(resources::kLessons));
}

}  // namespace
