// Windows and messages: posting from other threads, sending, sizes, paint,
// mouse, menu and accelerators, placement, closing.
#include "platform/common/mnemonic.hpp"
#include "platform/common/scripts.hpp"
#include "platform/platform.hpp"
#include "platform/qt/platform_p.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

using namespace hh::platform;

namespace {

// Most tests here drive a real window through one fixture. Its client procedure logs the messages
// it gets, and the tests compare that log, window sizes or grabbed pixels with what they expect.
// Send, Update and QApplication::sendEvent act at once, while posted work waits until
// ProcessEvents, ProcessUntil or Run handles it, so a test has to pump before it checks posted
// results. Objects local to a test, such as a surface or a child's log, die before the fixture's
// TearDown, so the window must let go of them first. The tests at the end cover the placement
// rule, the clipboard and the runtime folder without the fixture.
constexpr std::uint32_t UM_TEST = WM_USER + 50;

// An XPM image: 2 by 2 pixels, one colour, one character per pixel, with r standing for red.
const char* const kPicture[] = {"2 2 1 1", "r c #FF0000", "rr", "rr"};

// Id 12590 is used twice, by a picture on the bar and by a text item in the submenu, so enabling
// by id is tried on a shared id. The bar ends up with four entries in the order returned, and the
// menu test indexes them by position.
std::vector<MenuItem> TestMenu() {
    MenuItem start{MenuItem::Text, "~Start Calc\t^S", 12589, nullptr, {}};
    MenuItem quit{MenuItem::SysCommand, "~Quit\t^Q", SC_CLOSE, nullptr, {}};
    // Holds a bare ampersand, which Qt would take as a mnemonic mark. The menu test expects it
    // back doubled.
    MenuItem amp{MenuItem::Text, "Hodgkin & Huxley", 12600, nullptr, {}};
    MenuItem doMenu{MenuItem::Submenu, "Do", 12588, nullptr, {start, amp, quit}};
    MenuItem button{MenuItem::Bitmap, "", 12597, kPicture, {}};
    MenuItem pause{MenuItem::Bitmap, "", 12590, kPicture, {}};
    MenuItem pauseText{MenuItem::Text, "~Pause Calc\t^P", 12590, nullptr, {}};
    // Must come before the return, which copies doMenu into the result.
    doMenu.items.push_back(pauseText);
    MenuItem about{MenuItem::Text, "About", 12638, nullptr, {}};
    return {doMenu, button, pause, about};
}

// 12629 has no item in TestMenu, so E shows that a key works without a menu entry behind it. The Q
// entry, with its third field true, is the one that closes the window in the quit test.
std::vector<Accelerator> TestKeys() { return {{'S', 12589}, {'E', 12629}, {'Q', SC_CLOSE, true}}; }

// A main window whose client procedure records what it gets.
struct MainFixture : ::testing::Test {
    // The application has to exist first, because Qt allows no widget before its QApplication.
    void SetUp() override {
        TestApp();
        // The procedure works on the window passed to it and not on win, so it does not depend on
        // win having been assigned when a message arrives.
        win = Window::CreateMain(
            "Hodgkin and Huxley",
            [this](Window& w, const Message& m) -> std::intptr_t {
                // Logged before onPaint runs, so a paint already counts while its hook is drawing.
                log.push_back(m);
                if (m.id == WM_PAINT && onPaint) onPaint(w);
                // Doubling p1 gives Send a reply that can be recognised: 21 comes back as 42.
                // Other messages get 0.
                return m.id == UM_TEST ? m.p1 * 2 : 0;
            },
            TestMenu(), TestKeys());
        win->SetClientSize(400, 380);
    }
    // Runs after the test body's locals are gone. A test whose child procedure refers to such
    // locals destroys the window itself beforehand, and the second Destroy here then sends nothing
    // more.
    void TearDown() override {
        win->Destroy();
        delete win;
    }
    int Count(std::uint32_t id) const {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const Message& m : log) n += m.id == id;
        return n;
    }
    // The ids of the logged WM_COMMAND messages in order of arrival, so tests can check sequence
    // and repeats together.
    std::vector<int> Commands() const {
        std::vector<int> ids;
        for (const Message& m : log)
            if (m.id == WM_COMMAND) ids.push_back(m.p1);
        return ids;
    }
    // Null once the window has been closed and its events processed, so Key and Client need a
    // window that is still open.
    QWidget* Frame() const { return TopLevelWidget(win); }
    // Takes the first direct child of the frame that is a widget but not the menu bar. A further
    // plain widget placed ahead of the client in the frame would be picked instead.
    QWidget* Client() const {
        for (QObject* o : Frame()->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !qobject_cast<QMenuBar*>(w)) return w;
        return nullptr;
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Qt's codes for the letter keys equal the upper-case ASCII codes, so the key doubles as
        // its text. Other keys carry no text.
        QKeyEvent e(QEvent::KeyPress, key, mods, key >= Qt::Key_A && key <= Qt::Key_Z ? QString(QChar(key)) : QString());
        // Goes straight to the frame, so neither keyboard focus nor a running loop matters, and
        // the commands are in the log when Key returns.
        QApplication::sendEvent(Frame(), &e);
    }

    Window* win = nullptr;
    std::vector<Message> log;
    // Optional drawing hook. While it is empty, paints are just logged.
    std::function<void(Window&)> onPaint;
};

TEST_F(MainFixture, CreateComesFirstAndSendIsSynchronous) {
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().id, WM_CREATE);
    const std::size_t before = log.size();
    // No events are pumped between the call and the checks, so the reply and the single new log
    // entry must come from Send itself.
    EXPECT_EQ(win->Send(Msg(UM_TEST, 21)), 42);
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back().p1, 21);
}

// Messages and calls posted from another thread arrive in the order posted,
// each call with what it captured, on the window thread, to the window they
// were posted to.
TEST_F(MainFixture, PostsFromAnotherThreadArriveInOrderWithTheirData) {
    // Even numbers go as messages and odd ones as calls, so the order is checked across both kinds
    // and not just within one.
    constexpr int kCount = 2000;
    std::vector<std::string> seen;
    std::vector<std::thread::id> threads;
    // The procedure and the posted calls both append to seen and threads without a lock. That
    // holds because they run on the window thread, which the thread check below confirms.
    Window* child = win->CreateChild(
        [&](Window&, const Message& m) -> std::intptr_t {
            if (m.id == UM_TEST) {
                seen.push_back("message " + std::to_string(m.p1));
                threads.push_back(std::this_thread::get_id());
            }
            return 0;
        },
        0, 0, 400, 20);
    ASSERT_NE(child, nullptr);
    std::thread poster([&seen, &threads, child] {
        for (int i = 0; i < kCount; ++i) {
            if (i % 2 == 0) {
                child->Post(Msg(UM_TEST, i));
                continue;
            }
            // The text is captured by value, so a call still owns its string after the loop has
            // moved on. The address check catches delivery to a different window.
            child->PostCall([&seen, &threads, child, text = "sample " + std::to_string(i)](Window& to) {
                seen.push_back(&to == child ? text : "another window");
                threads.push_back(std::this_thread::get_id());
            });
        }
    });
    // The window thread waits here, so the whole batch is queued before the first item is handled.
    poster.join();
    // An assertion and not an expectation, because the loop below indexes seen up to kCount.
    ASSERT_TRUE(Application::ProcessUntil([&] { return seen.size() == kCount; }, 10000));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(seen[i], (i % 2 == 0 ? "message " : "sample ") + std::to_string(i));
    for (const auto& id : threads) ASSERT_EQ(id, std::this_thread::get_id());
    // Once the window is destroyed its posts are dropped.
    win->Destroy();
    bool ran = false;
    // child is used after its parent was destroyed, so the Window object has to outlive the window
    // it stood for.
    child->PostCall([&ran](Window&) { ran = true; });
    Application::ProcessEvents();
    EXPECT_FALSE(ran);
}

TEST_F(MainFixture, ClientHasTheAskedSizeAndTheSurfaceFollowsIt) {
    EXPECT_EQ(win->ClientWidth(), 400);
    EXPECT_EQ(win->ClientHeight(), 380);
    PresentationSpace ps;
    win->AttachSurface(&ps);
    EXPECT_EQ(ps.Width(), 400);
    EXPECT_EQ(ps.Height(), 380);
    win->Show();
    // Waits for the first paint so that size messages from showing the window are in the log
    // before it is cleared. The count of exactly one WM_SIZE below depends on that.
    Application::ProcessUntil([&] { return Count(WM_PAINT) > 0; }, 5000);
    log.clear();
    win->SetClientSize(300, 200);
    Application::ProcessUntil([&] { return Count(WM_SIZE) > 0; }, 5000);
    ASSERT_EQ(Count(WM_SIZE), 1);
    for (const Message& m : log)
        if (m.id == WM_SIZE) {
            EXPECT_EQ(m.p1, 300);
            EXPECT_EQ(m.p2, 200);
        }
    EXPECT_EQ(ps.Width(), 300);
    EXPECT_EQ(ps.Height(), 200);
    EXPECT_EQ(win->ClientHeight(), 200);
    // ps is a local, so it must be detached before it goes out of scope while the window lives on.
    win->AttachSurface(nullptr);
}

// WM_PAINT draws into the surface; the screen shows the surface, y upwards.
// Refresh copies again without WM_PAINT.
TEST_F(MainFixture, PaintDrawsTheSurfaceOnTheScreen) {
    PresentationSpace ps;
    win->AttachSurface(&ps);
    // Paints the whole surface black, so anything drawn outside WM_PAINT is lost if this hook runs
    // again.
    onPaint = [&](Window&) {
        ps.FillRect(0, 0, 400, 380, CLR_BLACK);
        ps.FillRect(0, 0, 10, 10, CLR_RED);  // bottom left
    };
    win->Show();
    ASSERT_TRUE(Application::ProcessUntil([&] { return Count(WM_PAINT) > 0; }, 5000));
    QImage shot = Client()->grab().toImage();
    // Image rows count downwards, so row 377 of 380 is surface row 380 - 1 - 377 = 2, inside the
    // red square. The mask drops the alpha byte.
    EXPECT_EQ(shot.pixel(2, 377) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(2, 2) & 0xFFFFFF, 0u);

    const int paints = Count(WM_PAINT);
    ps.FillRect(390, 370, 400, 380, CLR_GREEN);  // top right, as another thread would draw
    // Called off the window thread. The green can reach the screen only by copying the surface,
    // because another WM_PAINT would cover it with black.
    std::thread([this] { win->Refresh(); }).join();
    Application::ProcessEvents();
    shot = Client()->grab().toImage();
    // Image row 5 is surface row 374, inside the green band from 370 to 380.
    EXPECT_EQ(shot.pixel(395, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(Count(WM_PAINT), paints);

    // Update paints before it returns, so the count rises without pumping events.
    win->Invalidate();
    win->Update();
    EXPECT_EQ(Count(WM_PAINT), paints + 1);
    win->Update();  // valid now: no second paint
    EXPECT_EQ(Count(WM_PAINT), paints + 1);
    win->AttachSurface(nullptr);
}

TEST_F(MainFixture, MouseMessagesUseClientCoordinatesUpwards) {
    win->Show();
    Application::ProcessEvents();
    QWidget* client = Client();
    ASSERT_NE(client, nullptr);
    // Drops what showing the window logged, so the comparison starts from the events sent below.
    log.clear();
    const QPointF at(85, 0);
    QMouseEvent press(QEvent::MouseButtonPress, at, client->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(client, &press);
    const QPointF to(90, 379);
    // In a Qt move event the changed button is none while the held buttons still include the left
    // one. The release is the reverse: left changed, none held.
    QMouseEvent move(QEvent::MouseMove, to, client->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, client->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(client, &release);
    std::vector<std::tuple<std::uint32_t, int, int>> got;
    // Filters by id range, which relies on the button-down id lying between WM_MOUSEMOVE and
    // WM_BUTTON1UP.
    for (const Message& m : log)
        if (m.id >= WM_MOUSEMOVE && m.id <= WM_BUTTON1UP) got.emplace_back(m.id, m.p1, m.p2);
    // With a client height of 380, y becomes 379 - y: the press at 0 reports 379, and the move and
    // release at 379 report 0.
    const std::vector<std::tuple<std::uint32_t, int, int>> want = {
        {WM_BUTTON1DOWN, 85, 379}, {WM_MOUSEMOVE, 90, 0}, {WM_BUTTON1UP, 90, 0}};
    EXPECT_EQ(got, want);
}

TEST_F(MainFixture, MenuItemsAreFoundOnTheBarAndInSubmenusAndCanBeDisabled) {
    // The tilde comes back as Qt's ampersand mark, and the key text after the tab stays as it was.
    EXPECT_EQ(win->MenuItemText(12589), "&Start Calc\t^S");
    EXPECT_EQ(win->MenuItemText(12600), "Hodgkin && Huxley");
    // Covers an item in the submenu, two on the bar, and 12590, which is in both places.
    for (int id : {12589, 12597, 12590, 12638}) {
        EXPECT_TRUE(win->IsMenuItemEnabled(id)) << id;
        win->SetMenuItemEnabled(id, false);
        EXPECT_FALSE(win->IsMenuItemEnabled(id)) << id;
        win->SetMenuItemEnabled(id, true);
        EXPECT_TRUE(win->IsMenuItemEnabled(id)) << id;
    }
    // An id that no item has reads as disabled.
    EXPECT_FALSE(win->IsMenuItemEnabled(4711));
    // Triggering an item sends its command to the client.
    const QList<QAction*> bar = qobject_cast<QMenuBar*>(Frame()->findChild<QMenuBar*>())->actions();
    ASSERT_EQ(bar.size(), 4);
    EXPECT_FALSE(bar[1]->icon().isNull());
    bar[1]->trigger();
    bar[3]->trigger();
    EXPECT_EQ(Commands(), (std::vector<int>{12597, 12638}));
}

// The keys work plain and with Ctrl, also while the item is disabled.
TEST_F(MainFixture, AcceleratorsSendCommandsWhileTheirItemIsDisabled) {
    win->Show();
    win->SetMenuItemEnabled(12589, false);
    Key(Qt::Key_S);
    Key(Qt::Key_S, Qt::ControlModifier);
    Key(Qt::Key_E, Qt::ControlModifier);
    Key(Qt::Key_Z);                      // not in the table
    Key(Qt::Key_S, Qt::AltModifier);     // Alt belongs to the menu bar
    // Plain S, Ctrl+S and Ctrl+E give three commands, while Z and Alt+S add none.
    EXPECT_EQ(Commands(), (std::vector<int>{12589, 12589, 12629}));
    EXPECT_EQ(Count(WM_DESTROY), 0);
}

TEST_F(MainFixture, QuitKeyClosesTheWindowAndRunReturns) {
    win->Show();
    Key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(Count(WM_DESTROY), 1);
    // A closed window answers with size 0 and must accept further calls, since its object lives
    // until TearDown.
    EXPECT_EQ(win->ClientWidth(), 0);
    win->SetClientSize(300, 200);    // nothing left to resize
    win->SetSize(300, 200);
    EXPECT_EQ(win->ClientHeight(), 0);
    EXPECT_EQ(TestApp().Run(), 0);  // the main window is gone: no loop to run
    win->Post(Msg(UM_TEST, 1));      // dropped, not delivered
    Application::ProcessEvents();
    EXPECT_EQ(Count(UM_TEST), 0);
    // Destroying twice must not send a second WM_DESTROY.
    win->Destroy();
    EXPECT_EQ(Count(WM_DESTROY), 1);
}

// The message loop runs posted messages until a handler closes the window.
TEST_F(MainFixture, RunHandlesPostsUntilTheWindowCloses) {
    win->Show();
    onPaint = nullptr;
    Window* w = win;
    std::thread poster([w] {
        for (int i = 0; i < 10; ++i) w->Post(Msg(UM_TEST, i));
        // Reaches the main client, which merely logs it. The same message id closes the window
        // only in the child's procedure below.
        w->Post(Msg(WM_COMMAND, 4711));
    });
    poster.join();
    Window* child = win->CreateChild([](Window& c, const Message& m) -> std::intptr_t {
        if (m.id == WM_COMMAND) TopLevelWidget(&c)->close();
        return 0;
    }, 0, 0, 5, 5);
    // Posted after the poster thread has finished, so it is queued behind the ten test messages.
    // Were it handled first, the window would close and the remaining posts would be dropped.
    child->Post(Msg(WM_COMMAND, 1));
    EXPECT_EQ(TestApp().Run(), 0);
    EXPECT_EQ(Count(UM_TEST), 10);
    EXPECT_EQ(Count(WM_DESTROY), 1);
}

TEST_F(MainFixture, AnExceptionFromAProcedureLeavesTheLoopAndReachesTheCaller) {
    Window* child = win->CreateChild([](Window&, const Message& m) -> std::intptr_t {
        if (m.id == UM_TEST) throw std::runtime_error("broken " + std::to_string(m.p1));
        return 0;
    }, 0, 0, 5, 5);
    child->Post(Msg(UM_TEST, 7));
    try {
        TestApp().Run();
        ADD_FAILURE() << "Run returned";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "broken 7");
    }
    // The same must hold for ProcessEvents: the exception comes out once, and the next call finds
    // nothing left to throw.
    child->Post(Msg(UM_TEST, 8));
    EXPECT_THROW(Application::ProcessEvents(), std::runtime_error);
    EXPECT_NO_THROW(Application::ProcessEvents());

    // No stale request to end a loop is left behind: a modal dialog still
    // waits for its button.
    DialogTemplate t{1, 0, 0, 60, 30, false, "", {{12324, ControlKind::DefaultButton, "~OK", 10, 5, 30, 12}}};
    // RunDialog blocks, so the click is queued beforehand and fires inside the dialog's own loop.
    // A leftover quit request would end that loop without the button's id.
    QTimer::singleShot(0, [] {
        if (QWidget* d = QApplication::activeModalWidget())
            if (auto* ok = d->findChild<QAbstractButton*>()) ok->click();
    });
    EXPECT_EQ(RunDialog(win, t, DefDialogProc), 12324);
}

TEST_F(MainFixture, CloseSendsDestroyToTheClientThenToItsChildren) {
    std::vector<std::string> order;
    win->CreateChild([&](Window&, const Message& m) -> std::intptr_t {
        if (m.id == WM_DESTROY) order.push_back("child");
        return 0;
    }, 0, 0, 10, 10);
    onPaint = nullptr;
    log.clear();
    auto* w = win;
    w->Show();
    Application::ProcessEvents();
    // The title bar's close.
    Frame()->close();
    order.insert(order.begin(), Count(WM_DESTROY) == 1 ? "client" : "none");
    EXPECT_EQ(order, (std::vector<std::string>{"client", "child"}));
    Application::ProcessEvents();
    // The frame is gone after the events are processed, yet win itself is still valid for TearDown
    // to delete.
    EXPECT_EQ(TopLevelWidget(win), nullptr);
}

TEST_F(MainFixture, ChildKeepsItsPlaceAboveTheBottomEdge) {
    std::vector<Message> childLog;
    Window* strip = win->CreateChild([&](Window& w, const Message& m) -> std::intptr_t {
        childLog.push_back(m);
        if (m.id == WM_PAINT) w.PaintText("t: 1.5", CLR_BLUE, CLR_WHITE);
        return 0;
    }, 0, 0, 400, 20);
    ASSERT_FALSE(childLog.empty());
    EXPECT_EQ(childLog.front().id, WM_CREATE);
    win->Show();
    Application::ProcessEvents();
    // The test changes the client's height without moving the strip, so keeping it at the bottom
    // edge is the platform's job.
    win->SetClientSize(300, 250);
    strip->SetSize(300, 20);
    Application::ProcessEvents();
    EXPECT_EQ(strip->ClientWidth(), 300);
    const QImage shot = Client()->grab().toImage();
    ASSERT_EQ(shot.height(), 250);
    bool blue = false;
    // The strip is 20 high in a client of 250, so it covers image rows 230 to 249. Glyph shapes
    // depend on the font, so any pure blue pixel in the first 60 columns will do.
    for (int y = 230; y < 250; ++y)
        for (int x = 0; x < 60; ++x) blue = blue || (shot.pixel(x, y) & 0xFFFFFF) == 0x0000FFu;
    EXPECT_TRUE(blue) << "the child's text is at the bottom of the client";
    EXPECT_EQ(shot.pixel(200, 235) & 0xFFFFFF, 0xFFFFFFu);  // its background
    EXPECT_EQ(shot.pixel(200, 200) & 0xFFFFFF, 0u);         // the client above it
    // Done here because the strip's procedure writes to childLog, which no longer exists when
    // TearDown runs.
    win->Destroy();
}

// Qt's message handler is a plain function pointer, so its lambda can capture nothing and needs
// storage it can reach by a function call.
std::vector<std::string>& QtWarnings() {
    static std::vector<std::string> w;
    return w;
}

// The client's paint updates its strip (as the plot's repaint does): the
// strip paints right after, with no nested repaint.
TEST_F(MainFixture, UpdateOfAChildInsideThePaintFollowsIt) {
    int stripPaints = 0;
    Window* strip = win->CreateChild([&](Window& w, const Message& m) -> std::intptr_t {
        if (m.id == WM_PAINT) {
            ++stripPaints;
            w.PaintText("Updating Screen. Wait.", CLR_BLUE, CLR_WHITE);
        }
        return 0;
    }, 0, 0, 400, 20);
    // Asks for the strip's repaint while the client is still painting. Qt warns about a recursive
    // repaint when one is nested, which is why the warnings are collected.
    onPaint = [strip](Window&) {
        strip->Invalidate();
        strip->Update();
    };
    QtWarnings().clear();
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        QtWarnings().push_back(m.toStdString());
    });
    win->Show();
    Application::ProcessUntil([&] { return Count(WM_PAINT) > 0 && stripPaints > 0; }, 5000);
    win->Invalidate();
    win->Update();
    Application::ProcessEvents();
    // Put back before the checks, so later Qt messages go to their usual handler whatever the
    // outcome.
    qInstallMessageHandler(old);
    // One paint from showing and one from Invalidate with Update. A third would mean the strip's
    // update had repainted the client. The strip's own count is a lower bound.
    EXPECT_EQ(Count(WM_PAINT), 2);
    EXPECT_GE(stripPaints, 2);
    EXPECT_EQ(QtWarnings(), std::vector<std::string>{});
    win->Destroy();
}

// Desktop coordinates have their origin at the bottom left of the screen.
TEST_F(MainFixture, FramePlacementUsesBottomLeftOriginAndFallsBackOffScreen) {
    win->SetFramePlacement({100, 60, 400, 300});
    Placement p = win->FramePlacement();
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 60);
    EXPECT_EQ(p.width, 400);
    EXPECT_EQ(p.height, 300);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect's bottom is the last row inside the rectangle, so no extra 1 is needed. On a screen
    // 768 high the frame would end at row 767 - 60 = 707.
    EXPECT_EQ(Frame()->frameGeometry().bottom(), screen.bottom() - 60);

    // The first two cases lie off the screen and keep their size while moving to (50, 50). The
    // third has an unusable size and gets the default 400 by 380 as well.
    struct Case {
        Placement in;
        Placement out;
    } cases[] = {
        {{-5000, -5000, 420, 390}, {50, 50, 420, 390}},
        {{100000, 70, 420, 390}, {50, 50, 420, 390}},
        {{10, 10, 0, -3}, {50, 50, 400, 380}},
    };
    for (const Case& c : cases) {
        win->SetFramePlacement(c.in);
        p = win->FramePlacement();
        EXPECT_EQ(p.x, c.out.x);
        EXPECT_EQ(p.y, c.out.y);
        EXPECT_EQ(p.width, c.out.width);
        EXPECT_EQ(p.height, c.out.height);
    }
}

// The rule behind the placement, on screen layouts the test desktop does not
// have: the stored rectangle only when its size fits the box around the
// screens and it overlaps one; else (50, 50), with the default size when the
// size is the problem. Extreme values come out in range, without overflow.
TEST(FitFramePlacement, UsesAStoredPlacementOnlyWhenItFitsTheScreens) {
    const ScreenRect primary{0, 0, 1024, 768};
    const std::vector<ScreenRect> one{primary};
    // The box around both screens is 2304 by 1024, so a width of 2305 is one pixel too much while
    // 1500 by 900 fits.
    const std::vector<ScreenRect> two{primary, {1024, 0, 1280, 1024}};
    // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
    constexpr int kMax = 2147483647, kMin = -2147483647 - 1;
    // Expected y values are flipped against the primary screen's height: 60 up with height 300
    // gives 768 - 60 - 300 = 408. In the case across two screens this is 768 - 900 = -132, above
    // the primary's top edge, and is still accepted because the rectangle overlaps a screen.
    struct Case {
        const char* name;
        const std::vector<ScreenRect>* screens;
        Placement in;
        ScreenRect out;  // top-left, y downwards
    } cases[] = {
        {"fits", &one, {100, 60, 400, 300}, {100, 768 - 60 - 300, 400, 300}},
        {"the whole screen", &one, {0, 0, 1024, 768}, {0, 0, 1024, 768}},
        {"one pixel too wide", &one, {0, 0, 1025, 300}, {50, 768 - 50 - 380, 400, 380}},
        {"huge width", &one, {50, 50, kMax, 420}, {50, 768 - 50 - 380, 400, 380}},
        {"huge height", &one, {50, 50, 400, kMax}, {50, 768 - 50 - 380, 400, 380}},
        {"largest ints", &one, {kMax, kMax, kMax, kMax}, {50, 768 - 50 - 380, 400, 380}},
        {"smallest ints", &one, {kMin, kMin, kMin, kMin}, {50, 768 - 50 - 380, 400, 380}},
        {"off every screen", &one, {kMin, kMax, 300, 200}, {50, 768 - 50 - 200, 300, 200}},
        {"across two screens", &two, {900, 0, 1500, 900}, {900, 768 - 900, 1500, 900}},
        {"wider than both", &two, {0, 0, 2305, 300}, {50, 768 - 50 - 380, 400, 380}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on plain rectangles with no window, and takes the default size of 400 by 380 as
        // arguments.
        const ScreenRect r = FitFramePlacement(c.in, 400, 380, *c.screens, primary);
        EXPECT_EQ(r.x, c.out.x);
        EXPECT_EQ(r.y, c.out.y);
        EXPECT_EQ(r.width, c.out.width);
        EXPECT_EQ(r.height, c.out.height);
    }
}

TEST(Clipboard, KeepsTextWithTabsAndLineEnds) {
    TestApp();
    // Mixes tabs with carriage return and line feed pairs, so a clipboard that normalised line
    // ends would fail the comparison.
    const std::string text = "0.00\t-0.0\r\n0.01\t-1.5\r\n";
    SetClipboardText(text);
    EXPECT_EQ(ClipboardText(), text);
}

}  // namespace

namespace {

// The desktop's runtime folder: kept when it is the user's own and closed
// to others, otherwise one is made that is (the toolkit then has nothing to
// warn about on standard error).
TEST(RuntimeFolder, AFolderOfTheUsersOwnClosedToOthersIsInForce) {
    namespace fs = std::filesystem;
    const fs::path scratch = fs::temp_directory_path() / ("hh-runtime-" + std::to_string(getpid()));
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because the pointer from getenv may stop being valid when the environment is
    // changed below.
    const std::string keptRuntime = oldRuntime ? oldRuntime : "";
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string keptTmp = oldTmp ? oldTmp : "";
    // Steers the folders made below into scratch, so the final remove_all takes them away too.
    setenv("TMPDIR", scratch.c_str(), 1);
    auto privateFolder = [](const std::string& p) {
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a folder fails the test. The mask 077
        // picks the group and other bits: mode 0700 leaves 0 and passes, 0777 leaves 077 and
        // fails.
        return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
    };
    const std::string fixed = (scratch / ("hhcalc-runtime-" + std::to_string(getuid()))).string();

    // Unset: the folder of the fixed name, made private.
    unsetenv("XDG_RUNTIME_DIR");
    hh::platform::EnsureRuntimeFolder();
    // Asserted first, since building a std::string from a null pointer is undefined.
    ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);
    EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), fixed);
    EXPECT_TRUE(privateFolder(fixed));

    // A private folder given is kept.
    const fs::path own = scratch / "own";
    fs::create_directory(own);
    // Set explicitly, because the mode given by create_directory depends on the process's umask.
    fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
    hh::platform::EnsureRuntimeFolder();
    EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), own.string());

    // One open to others is not used; nor is a fixed name open to others: a
    // fresh private folder of a unique name is.
    fs::permissions(own, fs::perms::all, fs::perm_options::replace);
    // The first call left this folder private, so it has to be opened as well. Otherwise the fixed
    // name would still be acceptable and the unique one would not be reached.
    fs::permissions(fixed, fs::perms::all, fs::perm_options::replace);
    hh::platform::EnsureRuntimeFolder();
    const std::string made = std::getenv("XDG_RUNTIME_DIR");
    EXPECT_NE(made, own.string());
    EXPECT_NE(made, fixed);
    // The unique folder is also made under TMPDIR, beside the fixed one.
    EXPECT_EQ(fs::path(made).parent_path(), scratch);
    EXPECT_TRUE(privateFolder(made));

    // Restored before scratch is deleted, so that later tests do not inherit variables naming a
    // removed folder.
    if (keptRuntime.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    if (keptTmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", keptTmp.c_str(), 1);
    fs::remove_all(scratch);
}

}  // namespace
