// The Experiments window on the screen it opens on, whatever its size and
// scale factor: it opens inside the screen, resizes down to 800 × 500 (or
// the screen) and up to the screen, and at every size and for every kind its
// buttons, fields and kinds lie inside it, apart from each other. ctest runs
// these tests again on a 1600 × 1000 screen at QT_SCALE_FACTOR=2 and on a
// 1024 × 768 screen at scale 1 (tests/CMakeLists.txt).
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>
#include <QWidget>

#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"
#include "fixture.hpp"
#include "resources/ids.hpp"

namespace hh::testing {
namespace {

using ExperimentWindowFit = ShellTest;
using namespace resources;

QWidget* FormWidget() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Experiments") return w;
    return nullptr;
}

QWidget* Control(QWidget* form, int id) { return form->findChild<QWidget*>(QString::number(id)); }

// What a user must see and reach: every visible button, entry field and
// label lies inside the form and inside the screen, and no two overlap;
// the chart and the table are inside the form and not empty.
void ExpectEverythingInside(QWidget* form, const std::string& where) {
    SCOPED_TRACE(where);
    const QRect screen = form->screen()->availableGeometry();
    const QRect frame = form->frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                        << frame.height() << " on a screen of " << screen.width() << "x"
                                        << screen.height();
    std::vector<std::pair<QRect, QWidget*>> seen;
    for (QWidget* c : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!c->isVisible()) continue;
        const QLabel* label = qobject_cast<QLabel*>(c);
        if (label && label->text().isEmpty()) continue;
        const QRect r = c->geometry();
        const QRect global(c->mapToGlobal(QPoint(0, 0)), r.size());
        const std::string name = c->objectName().toStdString();
        EXPECT_TRUE(form->rect().contains(r)) << "control " << name << " lies outside the form";
        EXPECT_TRUE(screen.contains(global)) << "control " << name << " lies outside the screen";
        if (!qobject_cast<QAbstractButton*>(c) && !qobject_cast<QLineEdit*>(c) && !label) continue;
        for (const auto& [other, w] : seen)
            EXPECT_FALSE(other.intersects(r)) << "controls " << name << " and " << w->objectName().toStdString()
                                              << " overlap";
        seen.emplace_back(r, c);
    }
    // The chart and the table have room to show something.
    for (int id : {int(kExperimentChart), int(kExperimentTable)}) {
        EXPECT_GE(Control(form, id)->width(), 200) << "control " << id;
        EXPECT_GE(Control(form, id)->height(), 100) << "control " << id;
    }
    for (int id : {int(kExperimentRun), int(DID_CANCEL), int(kExperimentClose), int(kExperimentCopy), int(kExperimentSaveCsv),
                   int(kExperimentSavePng)})
        EXPECT_TRUE(Control(form, id)->isVisible()) << "button " << id;
}

TEST_F(ExperimentWindowFit, ItsButtonsFieldsAndResultsLieInsideTheScreenAtEverySizeAndKind) {
    Launch();
    Command(kExperiments);
    QWidget* form = FormWidget();
    ASSERT_NE(form, nullptr);
    const QRect screen = form->screen()->availableGeometry();
    std::printf("screen %dx%d (logical), scale factor %s\n", screen.width(), screen.height(),
                std::getenv("QT_SCALE_FACTOR") ? std::getenv("QT_SCALE_FACTOR") : "1");
    // The screen that ctest asked for, in logical pixels.
    if (const char* expected = std::getenv("HH_EXPECT_SCREEN")) {
        ASSERT_EQ(std::to_string(screen.width()) + "x" + std::to_string(screen.height()), expected);
    }
    ExpectEverythingInside(form, "as opened");

    // Down to 800 × 500 (or the screen), up to the screen (its frame
    // included), and no further either way.
    const QSize most = screen.size() - (form->frameGeometry().size() - form->size());
    const QSize least = QSize(800, 500).boundedTo(most);
    EXPECT_EQ(form->minimumSize(), least);
    EXPECT_EQ(form->maximumSize(), most);
    const struct {
        QSize size;
        const char* name;
    } sizes[] = {{least, "the least size"}, {most, "the screen's size"}, {QSize(900, 560).boundedTo(most), "between"}};
    for (const auto& s : sizes) {
        form->move(screen.topLeft());
        form->resize(s.size);
        ASSERT_TRUE(WaitFor([&] { return form->size() == s.size; }, 5000)) << s.name;
        for (int k = 0; k <= static_cast<int>(experiments::ExperimentKind::Sweep); ++k) {
            shell::ExperimentForm()->Tester().Click(kExperimentKindFirstRadio + k);
            ExpectEverythingInside(form, std::string(s.name) + ", " +
                                             std::string(experiments::KindName(static_cast<experiments::ExperimentKind>(k))));
        }
    }
    form->resize(QSize(300, 200));
    EXPECT_EQ(form->size(), least) << "smaller than the least size";
    form->resize(screen.size() + QSize(400, 400));
    EXPECT_EQ(form->size(), most) << "larger than the screen";
    Command(kExperiments);
}

}  // namespace
}  // namespace hh::testing
