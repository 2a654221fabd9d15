// Forms: modeless windows from templates that take messages from any thread,
// tell their procedure when the frame is closed, and show drawing areas.
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

using namespace hh::platform;

namespace {

constexpr int kButton = 200, kArea = 201;

DialogTemplate FormTemplate() {
    DialogTemplate t{778, 0, 0, 120, 80, true, "A form", {}};
    t.controls = {
        {kButton, ControlKind::PushButton, "Go", 5, 5, 30, 12},
        {kArea, ControlKind::Surface, "", 40, 20, 60, 40},
    };
    return t;
}

QWidget* FormWidget() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "A form") return w;
    return nullptr;
}

TEST(Form, TakesPostsInOrderFromAnyThreadAndDropsThemOnceClosed) {
    TestApp();
    std::vector<int> seen;
    int closes = 0;
    auto form = Form::Open(nullptr, FormTemplate(), [&](Dialog&, const Message& m) -> std::intptr_t {
        if (m.id == WM_USER + 1) seen.push_back(m.p1);
        if (m.id == WM_COMMAND && m.p1 == kButton) seen.push_back(-1);
        if (m.id == WM_CLOSE) ++closes;
        return 0;
    });
    ASSERT_TRUE(form->IsOpen());
    ASSERT_NE(FormWidget(), nullptr);  // shown, without blocking
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) form->Post({WM_USER + 1, i, 0});
    });
    poster.join();
    form->Tester().Click(kButton);
    ASSERT_TRUE(Application::ProcessUntil([&] { return seen.size() == 101; }, 5000));
    EXPECT_EQ(seen.front(), -1);  // the click came first, the posts after it in order
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i + 1)], i);

    // The frame's close asks the procedure, which here keeps the form open.
    FormWidget()->close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(form->IsOpen());

    form->Close();
    EXPECT_FALSE(form->IsOpen());
    EXPECT_EQ(FormWidget(), nullptr);
    form->Post({WM_USER + 1, 7, 0});
    Application::ProcessUntil([] { return false; }, 50);
    EXPECT_EQ(seen.size(), 101u);
}

TEST(Form, ADrawingAreaHasTheControlsSizeAndShowsItsSurface) {
    TestApp();
    auto form = Form::Open(nullptr, FormTemplate(), DefDialogProc);
    int w = 0, h = 0;
    form->SurfaceSize(kArea, w, h);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_GT(w, h);  // 60 × 40 dialog units, wider than high
    PresentationSpace ps;
    ps.SetSize(w, h);
    ps.FillRect(0, 0, w, h, CLR_RED);
    form->AttachSurface(kArea, &ps);
    form->RefreshSurface(kArea);
    QWidget* top = FormWidget();
    ASSERT_NE(top, nullptr);
    const QImage shown = top->grab().toImage();
    // Some pixel of the form is the surface's red.
    bool red = false;
    for (int y = 0; y < shown.height() && !red; ++y)
        for (int x = 0; x < shown.width() && !red; ++x) red = (shown.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
    EXPECT_TRUE(red);
    // A click on a button of a form dismissed by DefDialogProc closes it.
    form->Tester().Click(kButton);
    EXPECT_FALSE(form->IsOpen());
}

// A resizable form: it opens at its template's size, no smaller than its
// least size, tells its procedure each new size in dialog units, and places
// and hides controls as the procedure says.
TEST(Form, AResizableOneTellsItsSizeAndPlacesAndHidesItsControls) {
    TestApp();
    DialogTemplate t{779, 0, 0, 200, 120, true, "A resizable form", {}};
    t.minWidth = 300;
    t.minHeight = 200;
    t.controls = {{kButton, ControlKind::PushButton, "Go", 5, 5, 30, 12}};
    std::vector<std::pair<int, int>> sizes;
    auto form = Form::Open(nullptr, t, [&](Dialog& d, const Message& m) -> std::intptr_t {
        if (m.id == WM_SIZE) {
            sizes.emplace_back(m.p1, m.p2);
            d.PlaceItem(kButton, m.p1 - 35, m.p2 - 17, 30, 12);  // the top right corner
        }
        return 0;
    });
    QWidget* top = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "A resizable form") top = w;
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->minimumSize(), QSize(300, 200).boundedTo(top->maximumSize()));
    top->resize(640, 400);
    ASSERT_TRUE(Application::ProcessUntil([&] { return top->size() == QSize(640, 400); }, 5000));
    ASSERT_FALSE(sizes.empty());
    const auto [cx, cy] = sizes.back();
    // 640 × 400 pixels in whole dialog units: the button stands 5 units from the top right corner.
    QWidget* button = top->findChild<QWidget*>(QString::number(kButton));
    ASSERT_NE(button, nullptr);
    EXPECT_GT(cx, 200);
    EXPECT_GT(cy, 120);
    EXPECT_LE(button->geometry().right(), 640);
    EXPECT_GT(button->geometry().left(), 640 / 2);
    EXPECT_LT(button->geometry().top(), 400 / 4);
    form->Controls().ShowItem(kButton, false);
    EXPECT_FALSE(form->Tester().Shown(kButton));
    EXPECT_FALSE(button->isVisible());
    EXPECT_THROW(form->Tester().Click(kButton), std::logic_error);  // a user cannot click what is not shown
    form->Controls().ShowItem(kButton, true);
    EXPECT_TRUE(button->isVisible());
    form->Close();
}

// A table control: tab-separated text in, named columns and cells shown,
// the selected cells copied as tab-separated lines for a spreadsheet.
TEST(Form, ATableShowsItsTabSeparatedTextAndCopiesTheSelectedCells) {
    TestApp();
    constexpr int kTable = 202;
    DialogTemplate t{780, 0, 0, 200, 120, true, "A table", {}};
    t.controls = {{kTable, ControlKind::Table, "", 5, 5, 190, 110}};
    auto form = Form::Open(nullptr, t, DefDialogProc);
    const std::string text = "V (mV)\tI (µA/cm²)\tn\n-10.0\t2.5\t1\n0.0\t\t2\n10.0\t-3.25\t3\n";
    form->Controls().SetItemText(kTable, text);
    EXPECT_EQ(form->Tester().Text(kTable), text);
    QTableWidget* table = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "A table") table = w->findChild<QTableWidget*>(QString::number(kTable));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columnCount(), 3);
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->horizontalHeaderItem(1)->text().toStdString(), "I (µA/cm²)");
    EXPECT_EQ(table->item(2, 1)->text().toStdString(), "-3.25");
    EXPECT_EQ(table->item(1, 1)->text().toStdString(), "");  // a missing value
    table->setRangeSelected(QTableWidgetSelectionRange(1, 0, 2, 1), true);
    SetClipboardText("before");
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(table, &copy);
    EXPECT_EQ(ClipboardText(), "0.0\t\n10.0\t-3.25\n");
    form->Close();
}

}  // namespace

// A slider tells its procedure of every change and of its release: held by
// the mouse, each move is a change and the release comes at the end; moved
// by a key (not held), each change is let go at once. Its text is its
// position, set without a notification and kept within its range.
TEST(Form, ASliderReportsItsMovesAndItsRelease) {
    TestApp();
    constexpr int kSlider = 202;
    DialogTemplate t{779, 0, 0, 120, 40, true, "A slider", {}};
    ControlTemplate slider{kSlider, ControlKind::Slider, "10", 5, 5, 100, 12};
    slider.low = -20;
    slider.high = 40;
    t.controls = {slider};
    std::vector<std::pair<int, std::string>> seen;  // notification, position then
    auto form = Form::Open(nullptr, t, [&](Dialog& d, const Message& m) -> std::intptr_t {
        if (m.id == WM_CONTROL && m.p1 == kSlider) seen.emplace_back(m.p2, d.ItemText(kSlider));
        return 0;
    });
    DialogTester& tester = form->Tester();
    EXPECT_EQ(tester.Text(kSlider), "10");
    form->Controls().SetItemText(kSlider, "-5");
    EXPECT_EQ(form->Controls().ItemText(kSlider), "-5");
    EXPECT_TRUE(seen.empty()) << "setting the position is no move";

    tester.MoveSlider(kSlider, 0);
    tester.MoveSlider(kSlider, 30);
    tester.MoveSlider(kSlider, 99);  // past the end: at the end
    const std::vector<std::pair<int, std::string>> held = {{SLN_CHANGE, "0"}, {SLN_CHANGE, "30"}, {SLN_CHANGE, "40"}};
    EXPECT_EQ(seen, held);
    tester.ReleaseSlider(kSlider);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back(), std::make_pair(SLN_RELEASE, std::string("40")));

    // A key moves it one step and lets it go.
    seen.clear();
    QWidget* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == "A slider") w = top->findChild<QWidget*>(QString::number(kSlider));
    ASSERT_NE(w, nullptr);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(w, &left);
    const std::vector<std::pair<int, std::string>> key = {{SLN_CHANGE, "39"}, {SLN_RELEASE, "39"}};
    EXPECT_EQ(seen, key);
    form->Close();
}
