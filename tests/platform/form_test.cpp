// Forms: modeless windows from templates that take messages from any thread,
// tell their procedure when the frame is closed, and show drawing areas.
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/mnemonic.hpp"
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

}  // namespace
