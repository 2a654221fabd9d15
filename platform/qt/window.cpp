// Windows with window procedures: the main frame (menu bar, accelerators,
// client) and child windows. Qt events become the program's messages.
#include "platform/common/scripts.hpp"
#include "platform/platform.hpp"
#include "platform/qt/platform_p.hpp"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace hh::platform {

namespace {

const QEvent::Type kMessageEvent = QEvent::Type(QEvent::User + 101);
const QEvent::Type kRefreshEvent = QEvent::Type(QEvent::User + 102);
const QEvent::Type kPaintRequestEvent = QEvent::Type(QEvent::User + 103);

// What other threads may touch: the queue of posted messages to the
// window's widget, while it lives, and whether a screen copy is queued.
struct PostTarget : PostQueue<WindowCall> {
    PostTarget() : PostQueue(kMessageEvent) {}
    std::atomic<bool> refreshQueued{false};

    using PostQueue::Post;
    void Post(QEvent* e) {
        std::lock_guard lock(mutex);
        if (widget) QCoreApplication::postEvent(widget, e);
        else delete e;
    }
};

class ClientWidget;
class FrameWidget;

}  // namespace

struct Window::Impl {
    Window* self = nullptr;
    Window* parent = nullptr;          // null for a main window
    WindowProc proc;
    FrameWidget* frame = nullptr;      // main windows
    QMenuBar* menuBar = nullptr;
    ClientWidget* widget = nullptr;    // the client, or the child itself
    std::vector<std::unique_ptr<Window>> children;
    std::shared_ptr<PostTarget> target = std::make_shared<PostTarget>();
    PresentationSpace* surface = nullptr;
    bool invalid = true;
    bool destroyed = false;
    int childX = 0, childY = 0;        // a child's place, y upwards in its parent
    std::map<int, std::vector<QAction*>> actions;
    std::vector<Accelerator> accelerators;
    QPainter* painter = nullptr;       // during a child's WM_PAINT

    bool paintRequested = false;       // a WM_PAINT of the client is queued
    int defaultWidth = 400, defaultHeight = 380;  // of a frame placement that does not fit

    void RequestPaint();               // client: WM_PAINT from the event loop, then a screen copy
    void PaintNow();
    QWidget* Top() const;
    void PlaceChild();
    void PlaceChildren();
    void ResizeSurface();
    void DestroyTree(bool deleteWidgets);
};

namespace {

// Paint events being handled: a synchronous repaint cannot nest in them.
int g_paintDepth = 0;
struct PaintScope {
    PaintScope() { ++g_paintDepth; }
    ~PaintScope() { --g_paintDepth; }
};

// The client area of a main window, or a child window.
class ClientWidget : public QWidget {
public:
    ClientWidget(Window* w, QWidget* parent, bool child) : QWidget(parent), win(w), child_(child) {
        if (!child_) {
            setAttribute(Qt::WA_OpaquePaintEvent);
            setMouseTracking(true);
            setFocusPolicy(Qt::StrongFocus);
        }
    }
    Window* win;

protected:
    bool event(QEvent* e) override {
        // A posted event was made by the posting thread, which holds the post
        // lock while it posts; taking that lock once here, before the event is
        // read, orders the event's making before its reading and deletion.
        // A posted message leaves the queue in the same hold.
        PostTarget::Entry posted;
        bool taken = false;
        if (win) {
            PostTarget& target = *win->impl().target;
            std::lock_guard lock(target.mutex);
            if (e->type() == kMessageEvent) taken = target.TakeLocked(posted);
        }
        if (e->type() == kMessageEvent) {
            if (!taken) return true;
            if (const Message* m = std::get_if<Message>(&posted)) win->Send(*m);
            else if (!win->impl().destroyed) std::get<WindowCall>(posted)(*win);
            return true;
        }
        if (e->type() == kPaintRequestEvent) {
            if (win) win->impl().PaintNow();
            return true;
        }
        if (e->type() == kRefreshEvent) {
            if (win) win->impl().target->refreshQueued = false;
            update();
            return true;
        }
        return QWidget::event(e);
    }

    void paintEvent(QPaintEvent*) override {
        if (!win) return;
        const PaintScope scope;
        Window::Impl& d = win->impl();
        if (child_) {
            QPainter painter(this);
            d.painter = &painter;
            d.invalid = false;
            win->Send(Msg(WM_PAINT));
            d.painter = nullptr;
            return;
        }
        // The procedure redraws the surface outside of Qt's paint (so that it
        // may update other windows, e.g. the strip, while it draws); here the
        // surface is only copied to the screen.
        if (d.invalid) d.RequestPaint();
        QPainter painter(this);
        if (!d.surface) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        PresentationSpace::Impl& s = d.surface->impl();
        std::lock_guard lock(s.mutex);
        if (s.image.isNull()) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        painter.drawImage(QPoint(0, 0), s.image);
        if (s.width < width()) painter.fillRect(QRect(s.width, 0, width() - s.width, height()), Qt::black);
        if (s.height < height()) painter.fillRect(QRect(0, s.height, width(), height() - s.height), Qt::black);
    }

    void resizeEvent(QResizeEvent*) override {
        if (!win) return;
        Window::Impl& d = win->impl();
        d.invalid = true;
        if (child_) return;
        d.RequestPaint();
        d.ResizeSurface();
        d.PlaceChildren();
        win->Send(Msg(WM_SIZE, width(), height()));
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (child_ || !win) return e->ignore();
        if (e->button() == Qt::LeftButton) SendMouse(WM_BUTTON1DOWN, e);
        else if (e->button() == Qt::RightButton) SendMouse(WM_BUTTON2DOWN, e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (child_ || !win) return e->ignore();
        if (e->button() == Qt::LeftButton) SendMouse(WM_BUTTON1UP, e);
        else if (e->button() == Qt::RightButton) SendMouse(WM_BUTTON2UP, e);
    }
    // The second press of a double click is a press as well, then the double click.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (child_ || !win) return e->ignore();
        mousePressEvent(e);
        if (win && e->button() == Qt::LeftButton) SendMouse(WM_BUTTON1DBLCLK, e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (child_ || !win) return e->ignore();
        SendMouse(WM_MOUSEMOVE, e);
    }

private:
    void SendMouse(std::uint32_t id, QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        win->Send(Msg(id, p.x(), height() - 1 - p.y()));
    }
    bool child_;
};

// What a menu item or a key asks for: a system command (close is the one
// known) or WM_COMMAND to the client.
void RunCommand(Window& w, int command, bool sysCommand) {
    if (!sysCommand) w.Send(Msg(WM_COMMAND, command, 0));
    else if (command == SC_CLOSE) w.Close();
}

// The top-level frame: menu bar on top, client below; accelerators; close.
// A frame that goes without the program's word (its widget deleted, its
// native window destroyed by the desktop or another program) ends its
// window as a close does.
class FrameWidget : public QWidget {
public:
    explicit FrameWidget(Window* w) : QWidget(nullptr), win(w) {}
    ~FrameWidget() override {
        // Deleted from outside: the procedures still get WM_DESTROY; the
        // widgets are already going.
        if (win) win->impl().DestroyTree(false);
    }
    Window* win;

    // The native window is gone or about to go: the window ends once the
    // code that destroys it has returned.
    void NativeWindowGone() {
        QMetaObject::invokeMethod(
            this, [this] { if (win) win->Destroy(); }, Qt::QueuedConnection);
    }
    void WatchNativeWindow() {
        if (QWindow* handle = windowHandle(); handle && !watched_) {
            handle->installEventFilter(this);
            watched_ = true;
        }
    }

    int MenuHeight(int width) const {
        if (!win || !win->impl().menuBar) return 0;
        QMenuBar* bar = win->impl().menuBar;
        const int h = bar->heightForWidth(width);
        return h > 0 ? h : bar->sizeHint().height();
    }
    void LayoutChildren() {
        if (!win) return;
        Window::Impl& d = win->impl();
        const int mh = MenuHeight(width());
        if (d.menuBar) d.menuBar->setGeometry(0, 0, width(), mh);
        if (d.widget) d.widget->setGeometry(0, mh, width(), std::max(0, height() - mh));
    }

protected:
    void resizeEvent(QResizeEvent*) override { LayoutChildren(); }

    bool eventFilter(QObject* o, QEvent* e) override {
        if (win && o == windowHandle() && e->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            NativeWindowGone();
        return QWidget::eventFilter(o, e);
    }

    // The title bar's close, as Close(): the procedure may keep the window.
    void closeEvent(QCloseEvent* e) override {
        if (win && win->Send(Msg(WM_CLOSE)) != 0) {
            e->ignore();
            return;
        }
        e->accept();
        if (win) win->Destroy();
    }

    // A letter of the accelerator table, plain or with Ctrl (Shift allowed),
    // whatever the enabled state of the menu item of the same command.
    // F1, plain, is WM_HELP to the client.
    void keyPressEvent(QKeyEvent* e) override {
        if (!win) return QWidget::keyPressEvent(e);
        if (e->key() == Qt::Key_F1 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            e->accept();
            win->Send(Msg(WM_HELP));
            return;
        }
        if (e->key() == Qt::Key_Escape && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            e->accept();
            win->Send(Msg(WM_CHAR, VK_ESC));
            return;
        }
        const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if ((mods == Qt::NoModifier || mods == Qt::ControlModifier) && e->key() >= Qt::Key_A &&
            e->key() <= Qt::Key_Z) {
            const char letter = char('A' + (e->key() - Qt::Key_A));
            for (const Accelerator& a : win->impl().accelerators) {
                if (a.key != letter) continue;
                e->accept();
                RunCommand(*win, a.command, a.sysCommand);
                return;
            }
        }
        QWidget::keyPressEvent(e);
    }

private:
    bool watched_ = false;
};

// The X server's word that a window was destroyed (DestroyNotify: byte 0 the
// event code 17, bytes 8..11 the window), for a frame whose native window
// another program destroyed: the toolkit itself does not end the widget.
class DestroyedWindowFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || !message) return false;
        const auto* bytes = static_cast<const unsigned char*>(message);
        if ((bytes[0] & 0x7f) != kDestroyNotify) return false;
        std::uint32_t window = 0;
        std::memcpy(&window, bytes + 8, sizeof window);
        Application::Impl* app = CurrentApplication();
        if (!app) return false;
        for (Window::Impl* d : app->mainWindows)
            if (d->frame && d->frame->internalWinId() == WId(window)) d->frame->NativeWindowGone();
        return false;
    }

private:
    static constexpr unsigned char kDestroyNotify = 17;
};

void AddMenuItems(QWidget* menu, const std::vector<MenuItem>& items, Window::Impl& d, FrameWidget* frame) {
    for (const MenuItem& item : items) {
        QAction* action = nullptr;
        switch (item.kind) {
            case MenuItem::Submenu: {
                auto* sub = new QMenu(MnemonicText(item.text), menu);
                AddMenuItems(sub, item.items, d, frame);
                action = sub->menuAction();
                break;
            }
            case MenuItem::Bitmap:
                action = new QAction(menu);
                if (item.xpm) action->setIcon(QIcon(QPixmap(item.xpm)));
                else action->setText(MnemonicText(item.text));
                break;
            case MenuItem::Text:
            case MenuItem::SysCommand:
                action = new QAction(MnemonicText(item.text), menu);
                break;
        }
        if (item.kind != MenuItem::Submenu) {
            const int id = item.id;
            const bool sys = item.kind == MenuItem::SysCommand;
            QObject::connect(action, &QAction::triggered, frame, [frame, id, sys] {
                if (frame->win) RunCommand(*frame->win, id, sys);
            });
        }
        menu->addAction(action);
        d.actions[item.id].push_back(action);
    }
}

// The menu bar's items a little closer together than the desktop style
// sets them, so that the bar with its added menu fits the window's default
// width without hiding an item behind the bar's extension button.
class CompactMenuBarStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_MenuBarItemSpacing ? std::min(base, 3) : base;
    }
};

QRect PrimaryScreenRect() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 800, 600);
}

}  // namespace

// ------------------------------------------------------------------ Impl

QWidget* Window::Impl::Top() const {
    const Impl* d = this;
    while (d->parent) d = &d->parent->impl();
    return d->frame;
}

void Window::Impl::PlaceChild() {
    if (!parent || !widget) return;
    QWidget* p = widget->parentWidget();
    if (!p) return;
    widget->move(childX, p->height() - childY - widget->height());
}

void Window::Impl::PlaceChildren() {
    for (auto& c : children) c->impl().PlaceChild();
}

void Window::Impl::ResizeSurface() {
    if (!surface || !widget) return;
    surface->SetSize(widget->width(), widget->height(), widget->devicePixelRatioF());
}

// WM_DESTROY to this window's procedure, then to its children; the widgets
// then go (this window's own widget only when deleteWidgets: a parent's
// widget takes its children with it).
void Window::Impl::DestroyTree(bool deleteWidgets) {
    if (destroyed) return;
    destroyed = true;
    if (proc) proc(*self, Msg(WM_DESTROY));
    for (auto& c : children) c->impl().DestroyTree(false);
    target->Drop(true);
    if (widget) widget->win = nullptr;
    if (frame) frame->win = nullptr;
    QWidget* top = frame ? static_cast<QWidget*>(frame) : widget;
    frame = nullptr;
    widget = nullptr;
    menuBar = nullptr;
    actions.clear();
    if (deleteWidgets && top) {
        top->hide();
        if (InsideEventDelivery()) top->deleteLater();
        else delete top;
    }
    if (!parent) {
        if (Application::Impl* app = CurrentApplication()) std::erase(app->mainWindows, this);
        SetMainWindowClosed(true);
        if (EventLoopRunning()) QCoreApplication::exit(0);
    }
}

std::unique_ptr<QAbstractNativeEventFilter> MakeDestroyedWindowFilter() {
    return std::make_unique<DestroyedWindowFilter>();
}

void DropAllWindows() {
    Application::Impl* app = CurrentApplication();
    if (!app) return;
    const std::vector<Window::Impl*> live = app->mainWindows;
    for (Window::Impl* d : live) {
        // No messages now: the program's state may already be gone.
        std::vector<Window::Impl*> stack{d};
        while (!stack.empty()) {
            Window::Impl* c = stack.back();
            stack.pop_back();
            c->proc = nullptr;
            for (auto& ch : c->children) stack.push_back(&ch->impl());
        }
        d->DestroyTree(true);
    }
}

void EndAllWindows() {
    Application::Impl* app = CurrentApplication();
    if (!app) return;
    const std::vector<Window::Impl*> live = app->mainWindows;
    for (Window::Impl* d : live) d->DestroyTree(true);
}

QWidget* TopLevelWidget(Window* w) {
    if (!w || w->impl().destroyed) return nullptr;
    return w->impl().Top();
}

// ------------------------------------------------------------------ Window

Window::Window() : impl_(std::make_unique<Impl>()) { impl_->self = this; }

Window::~Window() {
    impl_->DestroyTree(true);
}

Window* Window::CreateMain(const std::string& title, WindowProc clientProc, const std::vector<MenuItem>& menu,
                           const std::vector<Accelerator>& accelerators) {
    auto* w = new Window();
    Impl& d = *w->impl_;
    d.proc = std::move(clientProc);
    d.accelerators = accelerators;
    d.frame = new FrameWidget(w);
    d.frame->setWindowTitle(FromUtf8(title));
    d.menuBar = new QMenuBar(d.frame);
    d.menuBar->setNativeMenuBar(false);
    auto* barStyle = new CompactMenuBarStyle;
    barStyle->setParent(d.menuBar);
    d.menuBar->setStyle(barStyle);
    AddMenuItems(d.menuBar, menu, d, d.frame);
    d.widget = new ClientWidget(w, d.frame, false);
    {
        std::lock_guard lock(d.target->mutex);
        d.target->widget = d.widget;
    }
    w->SetClientSize(400, 380);
    if (Application::Impl* app = CurrentApplication()) app->mainWindows.push_back(&d);
    SetMainWindowClosed(false);
    w->Send(Msg(WM_CREATE));
    return w;
}

Window* Window::CreateChild(WindowProc proc, int x, int y, int width, int height) {
    Impl& d = *impl_;
    if (d.destroyed || !d.widget) return nullptr;
    auto child = std::unique_ptr<Window>(new Window());
    Window* c = child.get();
    Impl& cd = *c->impl_;
    cd.parent = this;
    cd.proc = std::move(proc);
    cd.childX = x;
    cd.childY = y;
    cd.widget = new ClientWidget(c, d.widget, true);
    cd.widget->resize(std::max(0, width), std::max(0, height));
    {
        std::lock_guard lock(cd.target->mutex);
        cd.target->widget = cd.widget;
    }
    cd.PlaceChild();
    cd.widget->show();
    d.children.push_back(std::move(child));
    c->Send(Msg(WM_CREATE));
    return c;
}

void Window::Show() {
    QWidget* top = impl_->frame ? static_cast<QWidget*>(impl_->frame) : impl_->widget;
    if (!top) return;
    top->show();
    if (impl_->frame) impl_->frame->WatchNativeWindow();
    if (impl_->frame && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        impl_->frame->raise();
        impl_->frame->activateWindow();
    }
}

void Window::Destroy() { impl_->DestroyTree(true); }

void Window::Close() {
    // A main window's procedure hears of the close first and may refuse it.
    if (!impl_->parent && Send(Msg(WM_CLOSE)) != 0) return;
    impl_->DestroyTree(true);
}

void Window::SetTitle(const std::string& title) {
    if (impl_->frame) impl_->frame->setWindowTitle(FromUtf8(title));
}

void Window::Post(Message m) { impl_->target->Post(std::move(m)); }

void Window::PostCall(WindowCall call) {
    if (call) impl_->target->Post(std::move(call));
}

std::intptr_t Window::Send(const Message& m) {
    if (impl_->destroyed || !impl_->proc) return 0;
    return impl_->proc(*this, m);
}

void Window::Impl::RequestPaint() {
    if (paintRequested || !widget || destroyed) return;
    paintRequested = true;
    QCoreApplication::postEvent(widget, new QEvent(kPaintRequestEvent));
}

void Window::Impl::PaintNow() {
    paintRequested = false;
    if (!invalid || destroyed) return;
    invalid = false;
    self->Send(Msg(WM_PAINT));
    if (widget) widget->update();
}

void Window::Invalidate() {
    impl_->invalid = true;
    if (!impl_->widget) return;
    if (impl_->parent) impl_->widget->update();
    else impl_->RequestPaint();
}

void Window::InvalidateAfter(int ms) {
    ClientWidget* w = impl_->widget;
    if (!w) return;
    QTimer::singleShot(std::max(0, ms), w, [w] {
        if (w->win) w->win->Invalidate();
    });
}

void Window::Update() {
    Impl& d = *impl_;
    if (!d.widget || !d.invalid) return;
    if (!d.parent) {
        // The client draws into its surface now; the copy follows.
        d.PaintNow();
    } else if (g_paintDepth > 0) {
        // Inside another window's Qt paint the desktop cannot paint a second
        // window in between: this one paints as soon as that paint is done.
        d.widget->update();
    } else if (d.widget->isVisible()) {
        d.widget->repaint();
    } else {
        // Not on the screen: the procedure still draws.
        d.invalid = false;
        Send(Msg(WM_PAINT));
    }
}

void Window::Refresh() {
    const auto target = impl_->target;
    if (target->refreshQueued.exchange(true)) return;
    target->Post(new QEvent(kRefreshEvent));
}

void Window::AttachSurface(PresentationSpace* ps) {
    impl_->surface = ps;
    impl_->ResizeSurface();
    Invalidate();
}

void Window::PaintText(const std::string& text, int fg, int bg) {
    Impl& d = *impl_;
    if (!d.painter || !d.widget) return;
    QPainter& p = *d.painter;
    const QRect r = d.widget->rect();
    p.fillRect(r, QColor::fromRgb(ColourRgb(bg)));
    p.setFont(ProgramFont());
    p.setPen(QColor::fromRgb(ColourRgb(fg)));
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, FromUtf8(text));
}

int Window::ClientWidth() const { return impl_->widget ? impl_->widget->width() : 0; }
int Window::ClientHeight() const { return impl_->widget ? impl_->widget->height() : 0; }

void Window::SetSize(int width, int height) {
    Impl& d = *impl_;
    if (!d.parent) return SetClientSize(width, height);
    if (!d.widget) return;
    d.widget->resize(std::clamp(width, 0, kMaxWindowSide), std::clamp(height, 0, kMaxWindowSide));
    d.PlaceChild();
}

void Window::SetClientSize(int width, int height) {
    Impl& d = *impl_;
    if (!d.frame) {
        if (d.parent) SetSize(width, height);  // a destroyed main window has neither
        return;
    }
    width = std::clamp(width, 1, kMaxWindowSide);
    height = std::clamp(height, 1, kMaxWindowSide);
    d.frame->resize(width, std::min(height + d.frame->MenuHeight(width), kMaxWindowSide));
    d.frame->LayoutChildren();
}

Placement Window::FramePlacement() const {
    QWidget* top = impl_->Top();
    if (!top) return {};
    const QRect g = top->frameGeometry();
    const QRect screen = PrimaryScreenRect();
    return {g.x(), screen.y() + screen.height() - (g.y() + g.height()), g.width(), g.height()};
}

void Window::SetFramePlacement(const Placement& p) {
    Impl& d = *impl_;
    if (!d.frame) return;
    std::vector<ScreenRect> screens;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        screens.push_back({g.x(), g.y(), g.width(), g.height()});
    }
    const QRect primary = PrimaryScreenRect();
    const ScreenRect r = FitFramePlacement(p, d.defaultWidth, d.defaultHeight, screens,
                                           {primary.x(), primary.y(), primary.width(), primary.height()});
    // The decoration (title bar, borders) is known only once the frame is
    // on the screen; before, the whole rectangle goes to the widget.
    const QRect frameGeo = d.frame->frameGeometry(), geo = d.frame->geometry();
    const int dw = frameGeo.width() - geo.width(), dh = frameGeo.height() - geo.height();
    d.frame->move(r.x, r.y);
    d.frame->resize(std::max(1, r.width - dw), std::max(1, r.height - dh));
    d.frame->LayoutChildren();
}

void Window::SetDefaultFrameSize(int width, int height) {
    impl_->defaultWidth = width;
    impl_->defaultHeight = height;
}

void Window::SetMenuItemEnabled(int id, bool enabled) {
    auto it = impl_->actions.find(id);
    if (it == impl_->actions.end()) return;
    for (QAction* a : it->second) a->setEnabled(enabled);
}

bool Window::IsMenuItemEnabled(int id) const {
    auto it = impl_->actions.find(id);
    return it != impl_->actions.end() && !it->second.empty() && it->second.front()->isEnabled();
}

std::string Window::MenuItemText(int id) const {
    auto it = impl_->actions.find(id);
    if (it == impl_->actions.end() || it->second.empty()) return {};
    return it->second.front()->text().toStdString();
}

}  // namespace hh::platform
