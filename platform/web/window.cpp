// Windows with window procedures on the page: the main window is the menu
// bar and the canvas; child windows are drawn into the canvas's frame.
#include "platform/common/mnemonic.hpp"
#include "platform/web/web_p.hpp"

#include <emscripten.h>

#include <algorithm>
#include <atomic>
#include <map>

namespace hh::platform {

namespace {

// What other threads may touch: whether the window still takes messages.
struct PostTarget {
    // Guards alive between Post on other threads and DestroyTree. Queued tasks share ownership of
    // this object, so they can still read the flag after the window itself is gone.
    std::mutex mutex;
    bool alive = true;
    // Set while a task of Refresh waits in the queue, so that many calls lead to one copy.
    std::atomic<bool> refreshQueued{false};
};

// This side's copy of a menu item, from which questions about its text and state are answered
// without asking the page.
struct MenuState {
    std::string text;  // the desktop form: '&' before the mnemonic
    bool enabled = true;
};

constexpr int kMenuBarHeight = 24;  // CSS pixels, as index.html lays the page out

}  // namespace

struct Window::Impl {
    Window* self = nullptr;
    Window* parent = nullptr;
    WindowProc proc;
    std::vector<std::unique_ptr<Window>> children;
    std::shared_ptr<PostTarget> target = std::make_shared<PostTarget>();
    PresentationSpace* surface = nullptr;
    bool invalid = true;
    bool destroyed = false;
    bool paintRequested = false;
    bool presentQueued = false;
    int x = 0, y = 0, width = 0, height = 0;  // a child's place, y upwards in its parent
    int scale = 1;                           // the main window's device pixels per client pixel
    std::vector<std::uint32_t> pixels;       // a child's own picture, top row first, at its main window's scale
    bool painting = false;
    std::vector<Accelerator> accelerators;
    std::map<int, MenuState> menu;
    Placement placement;           // the last one given, from a settings file
    bool placementKept = false;

    void RequestPaint();
    void PaintNow();
    void PaintChild();
    void QueuePresent();
    void ResizeSurface() {
        if (!surface) return;
        if (!parent) web::SetScreenSize(*surface, width, height, scale);
        else surface->SetSize(width, height, 1.0);
    }
    int Scale() const {
        const Impl* top = this;
        while (top->parent) top = &top->parent->impl();
        return top->scale;
    }
    void DestroyTree();
};

namespace {

// Null before CreateMain and again once the main window is destroyed, so every task from the page
// checks it first.
Window::Impl* g_main = nullptr;
std::atomic<bool> g_mainOpen{false};

void RunCommand(Window& w, int command, bool sysCommand) {
    if (!sysCommand) w.Send(Msg(WM_COMMAND, command, 0));
    else if (command == SC_CLOSE && web::ConfirmPageQuit()) w.Close();
}

// The menu as the page builds it: texts with '~' for the mnemonic.
std::string MenuJson(const std::vector<MenuItem>& items, Window::Impl& d);

// Turns an XPM picture into a flat list of colour names, row by row. For example "2 1 2 1", "a c
// #FF0000", "b c None", "ab" gives w 2, h 1 and px ["#FF0000", "None"].
std::string XpmJson(const char* const* xpm) {
    // "w h colours chars", colour lines "c #RRGGBB" or "c None", then rows.
    int w = 0, h = 0, n = 0, cpp = 0;
    if (std::sscanf(xpm[0], "%d %d %d %d", &w, &h, &n, &cpp) != 4 || cpp < 1) return "null";
    std::map<std::string, std::string> colours;
    for (int i = 0; i < n; ++i) {
        const std::string line = xpm[1 + i];
        const std::string key = line.substr(0, std::size_t(cpp));
        // The search starts at the key's last character, so that earlier characters of a longer
        // key are not taken for the marker. A line without it counts as transparent.
        const auto c = line.find(" c ", std::size_t(cpp) - 1);
        std::string value = c == std::string::npos ? "None" : line.substr(c + 3);
        value.erase(value.find_last_not_of(' ') + 1);
        colours[key] = value;
    }
    std::string out = "{\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) + ",\"px\":[";
    for (int r = 0; r < h; ++r) {
        // Rows come after the header and the n colour lines: with n 2 the first is xpm[3]. The
        // array carries no length, so it must really hold 1 + n + h lines, each row with w * cpp
        // characters.
        const std::string row = xpm[1 + n + r];
        for (int col = 0; col < w; ++col) {
            const std::string v = colours[row.substr(std::size_t(col * cpp), std::size_t(cpp))];
            if (r || col) out += ',';
            out += web::Json(v);
        }
    }
    return out + "]}";
}

// Builds the page's JSON and also fills d.menu. Submenus go into the same flat map, so an id must
// be unique in the whole menu to keep its own text and state.
std::string MenuJson(const std::vector<MenuItem>& items, Window::Impl& d) {
    std::string out = "[";
    for (const MenuItem& item : items) {
        if (out.size() > 1) out += ',';
        out += "{\"id\":" + std::to_string(item.id) + ",\"text\":" + web::Json(item.text);
        if (item.kind == MenuItem::Submenu) out += ",\"items\":" + MenuJson(item.items, d);
        if (item.kind == MenuItem::Bitmap && item.xpm) out += ",\"xpm\":" + XpmJson(item.xpm);
        out += "}";
        d.menu[item.id] = MenuState{AmpersandMnemonic(item.text), true};
    }
    return out + "]";
}

// Frame of the main window: the surface with the children on top, as
// RGBA bytes for the canvas.
std::vector<std::uint32_t> g_frame;

}  // namespace

namespace web {

bool MainWindowOpen() { return g_mainOpen.load(); }

int ScreenScale() {
    const Window::Impl* d = g_main;
    return d ? d->scale : 1;
}

void PresentMain() {
    Window::Impl* d = g_main;
    if (!d || d->destroyed) return;
    d->presentQueued = false;
    const int k = d->scale;
    const int w = d->width * k, h = d->height * k;  // device pixels
    if (w <= 0 || h <= 0) return;
    g_frame.assign(std::size_t(w) * std::size_t(h), 0xFF000000u);
    if (d->surface) {
        PresentationSpace::Impl& s = d->surface->impl();
        std::lock_guard lock(s.mutex);
        const int sw = s.width * s.scale, sh = s.height * s.scale;
        const int cw = std::min(w, sw), ch = std::min(h, sh);
        for (int r = 0; r < ch; ++r)
            std::copy_n(s.pixels.begin() + std::ptrdiff_t(r) * sw, cw, g_frame.begin() + std::ptrdiff_t(r) * w);
    }
    for (auto& c : d->children) {
        Window::Impl& cd = c->impl();
        if (cd.destroyed || cd.width <= 0 || cd.height <= 0) continue;
        if (cd.invalid || cd.pixels.size() != std::size_t(cd.width) * std::size_t(cd.height) * std::size_t(k) * std::size_t(k))
            cd.PaintChild();
        const int cw = cd.width * k, ch = cd.height * k;
        const int top = (d->height - cd.y - cd.height) * k;
        for (int r = 0; r < ch; ++r) {
            const int fr = top + r;
            if (fr < 0 || fr >= h) continue;
            for (int col = 0; col < cw; ++col) {
                const int fc = cd.x * k + col;
                if (fc >= 0 && fc < w) g_frame[std::size_t(fr) * w + fc] = cd.pixels[std::size_t(r) * cw + col];
            }
        }
    }
    for (std::uint32_t& p : g_frame) p = web::CanvasPixel(p);
    MAIN_THREAD_EM_ASM({ Module.hhUi.present($0, $1, $2, $3); }, g_frame.data(), w, h, k);
}

}  // namespace web

// Asks for one new frame of the topmost window, however many children change before the task runs.
void Window::Impl::QueuePresent() {
    Window::Impl* top = this;
    while (top->parent) top = &top->parent->impl();
    if (top->presentQueued || top->destroyed) return;
    top->presentQueued = true;
    auto t = top->target;
    web::PushTask([t] {
        if (t->alive) web::PresentMain();
    });
}

void Window::Impl::RequestPaint() {
    if (paintRequested || destroyed) return;
    paintRequested = true;
    auto t = target;
    Window* w = self;
    // The plain pointer w is used only while alive is set. The destructor clears the flag through
    // DestroyTree, so a late task never touches a deleted window.
    web::PushTask([t, w] {
        if (t->alive) w->impl().PaintNow();
    });
}

void Window::Impl::PaintNow() {
    paintRequested = false;
    if (!invalid || destroyed) return;
    // Both flags are cleared before WM_PAINT, so that an Invalidate from the window procedure
    // leads to another paint instead of being lost.
    invalid = false;
    self->Send(Msg(WM_PAINT));
    QueuePresent();
}

void Window::Impl::PaintChild() {
    invalid = false;
    const std::size_t k = std::size_t(Scale());
    pixels.assign(std::size_t(std::max(0, width)) * std::size_t(std::max(0, height)) * k * k,
                  0xFF000000u | ColourRgb(CLR_BACKGROUND));
    painting = true;
    self->Send(Msg(WM_PAINT));
    painting = false;
}

void Window::Impl::DestroyTree() {
    if (destroyed) return;
    // Set before the procedure is called, so that a Close from its WM_DESTROY handler returns at
    // once instead of starting over.
    destroyed = true;
    // Called directly, because Send already refuses messages to a destroyed window. The parent
    // hears of its end before its children do.
    if (proc) proc(*self, Msg(WM_DESTROY));
    for (auto& c : children) c->impl().DestroyTree();
    {
        // Post holds the same mutex while it checks and queues, so once this block is done no
        // further message is accepted.
        std::lock_guard lock(target->mutex);
        target->alive = false;
    }
    if (!parent) {
        if (g_main == this) g_main = nullptr;
        g_mainOpen = false;
        web::PushTask([] {});  // the loop looks again
    }
}

Window::Window() : impl_(std::make_unique<Impl>()) { impl_->self = this; }
// Does nothing more if the window was closed before; closing alone does not free the object.
Window::~Window() { impl_->DestroyTree(); }

Window* Window::CreateMain(const std::string& title, WindowProc clientProc, const std::vector<MenuItem>& menu,
                           const std::vector<Accelerator>& accelerators) {
    auto* w = new Window();
    Impl& d = *w->impl_;
    d.proc = std::move(clientProc);
    d.accelerators = accelerators;
    std::string keys;
    for (const Accelerator& a : accelerators) keys += a.key;
    const std::string json = MenuJson(menu, d);
    if (web::HaveDocument()) {
        const int size = MAIN_THREAD_EM_ASM_INT(
            {
                return Module.hhUi.createMain(UTF8ToString($0), JSON.parse(UTF8ToString($1)), UTF8ToString($2));
            },
            title.c_str(), json.c_str(), keys.c_str());
        d.width = size >> 16;
        d.height = size & 0xFFFF;
        d.scale = std::clamp(MAIN_THREAD_EM_ASM_INT({ return Module.hhUi.scale(); }), 1, web::kMaxScreenScale);
    } else {
        d.width = 400;
        d.height = 380;
    }
    g_main = &d;
    g_mainOpen = true;
    w->Send(Msg(WM_CREATE));
    return w;
}

// The place is relative to the parent's lower left corner. The parent owns the child; the result
// is null once the parent is destroyed.
Window* Window::CreateChild(WindowProc proc, int x, int y, int width, int height) {
    Impl& d = *impl_;
    if (d.destroyed) return nullptr;
    auto child = std::unique_ptr<Window>(new Window());
    Window* c = child.get();
    Impl& cd = *c->impl_;
    cd.parent = this;
    cd.proc = std::move(proc);
    cd.x = x;
    cd.y = y;
    cd.width = std::clamp(width, 0, kMaxWindowSide);
    cd.height = std::clamp(height, 0, kMaxWindowSide);
    d.children.push_back(std::move(child));
    // Sent after the child is in the list, so its procedure finds the parent and the size already
    // in place.
    c->Send(Msg(WM_CREATE));
    return c;
}

void Window::Show() {
    if (impl_->parent || impl_->destroyed) return;
    if (web::HaveDocument()) MAIN_THREAD_EM_ASM({ Module.hhUi.show(); });
    // As on the desktop, the client hears its size when it is first shown.
    impl_->ResizeSurface();
    impl_->invalid = true;
    impl_->RequestPaint();
    // Sent at once while the paint waits in the queue, so the client knows its size before
    // WM_PAINT arrives.
    Send(Msg(WM_SIZE, impl_->width, impl_->height));
}

void Window::Destroy() { impl_->DestroyTree(); }
void Window::Close() {
    // A main window's procedure hears of the close first and may refuse it.
    if (!impl_->parent && Send(Msg(WM_CLOSE)) != 0) return;
    impl_->DestroyTree();
}

void Window::SetTitle(const std::string& title) {
    if (impl_->parent || impl_->destroyed || !web::HaveDocument()) return;
    MAIN_THREAD_EM_ASM({ document.title = UTF8ToString($0); }, title.c_str());
}

// May be called from any thread. The window is checked here and again when the task runs, because
// it can be closed in between.
void Window::Post(Message m) {
    const auto t = impl_->target;
    std::lock_guard lock(t->mutex);
    if (!t->alive) return;
    Window* w = this;
    web::PushTask([t, w, m = std::move(m)] {
        {
            // The lock ends before Send: a handler that posts to this window or closes it takes
            // the same mutex, and would otherwise wait for itself forever.
            std::lock_guard lock(t->mutex);
            if (!t->alive) return;
        }
        w->Send(m);
    });
}

void Window::PostCall(WindowCall call) {
    if (!call) return;
    const auto t = impl_->target;
    std::lock_guard lock(t->mutex);
    if (!t->alive) return;
    Window* w = this;
    web::PushTask([t, w, call = std::move(call)] {
        {
            std::lock_guard lock(t->mutex);
            if (!t->alive) return;
        }
        call(*w);
    });
}

// Calls the procedure directly, past the queue, and gives back its result; 0 when the window is
// destroyed or has no procedure.
std::intptr_t Window::Send(const Message& m) {
    if (impl_->destroyed || !impl_->proc) return 0;
    return impl_->proc(*this, m);
}

void Window::Invalidate() {
    impl_->invalid = true;
    if (impl_->destroyed) return;
    // A child has no paint task of its own: PresentMain paints it when the next frame is composed.
    if (impl_->parent) impl_->QueuePresent();
    else impl_->RequestPaint();
}

void Window::InvalidateAfter(int ms) {
    auto t = impl_->target;
    Window* w = this;
    web::PushTimer(ms, [t, w] {
        // The window may be gone by the time the timer runs out.
        if (t->alive) w->Invalidate();
    });
}

// Paints now instead of waiting for the queue, if there is something to paint. Only the painting
// is immediate: the copy to the canvas is still a queued task.
void Window::Update() {
    Impl& d = *impl_;
    if (d.destroyed || !d.invalid) return;
    if (!d.parent) {
        d.PaintNow();
    } else if (!d.painting) {
        d.PaintChild();
        d.QueuePresent();
    }
}

void Window::Refresh() {
    const auto t = impl_->target;
    // exchange returns the old value, so only the first of several callers queues the copy. The
    // main window gets no WM_PAINT: what its surface already holds is shown.
    if (t->refreshQueued.exchange(true)) return;
    web::PushTask([t] {
        // Cleared before the copy, so that something drawn during it can ask for another.
        t->refreshQueued = false;
        if (t->alive) web::PresentMain();
    });
}

void Window::AttachSurface(PresentationSpace* ps) {
    impl_->surface = ps;
    // Gives the surface the window's size, which also clears what was drawn on it before.
    impl_->ResizeSurface();
    Invalidate();
}

void Window::PaintText(const std::string& text, int fg, int bg) {
    Impl& d = *impl_;
    if (!d.painting || d.width <= 0 || d.height <= 0) return;
    std::fill(d.pixels.begin(), d.pixels.end(), 0xFF000000u | ColourRgb(bg));
    const int k = d.Scale();
    web::DrawText(d.pixels.data(), d.width * k, d.width * k, d.height * k, 0, web::Metrics().ascent, text, ColourRgb(fg), k);
}

int Window::ClientWidth() const { return impl_->destroyed ? 0 : impl_->width; }
int Window::ClientHeight() const { return impl_->destroyed ? 0 : impl_->height; }

void Window::SetSize(int width, int height) {
    Impl& d = *impl_;
    if (!d.parent) return SetClientSize(width, height);
    d.width = std::clamp(width, 0, kMaxWindowSide);
    d.height = std::clamp(height, 0, kMaxWindowSide);
    // Makes PaintChild allocate pixels for the new size before the next frame reads them.
    d.invalid = true;
    d.QueuePresent();
}

// The page's size decides the client's: the canvas fills the browser
// window below the menu bar.
void Window::SetClientSize(int, int) {}

// The page has no frame on a desktop: the placement read from a settings
// file is kept and given back when settings are saved, so that a file moved
// between the page and the desktop keeps its window's place; without one,
// the desktop's default place with the page's size.
Placement Window::FramePlacement() const {
    if (impl_->destroyed) return {};
    const Impl* d = impl_.get();
    while (d->parent) d = &d->parent->impl();
    if (d->placementKept) return d->placement;
    // A client of 800 by 576 gives a frame of 800 by 600, the menu bar included.
    return {50, 50, d->width, d->height + kMenuBarHeight};
}

// A placement whose size no window system takes is not kept: the page's
// own one stands, as the desktop falls back to its default.
void Window::SetFramePlacement(const Placement& p) {
    Impl& d = *impl_;
    if (d.parent || d.destroyed || p.width <= 0 || p.height <= 0 || p.width > kMaxWindowSide ||
        p.height > kMaxWindowSide)
        return;
    d.placement = p;
    d.placementKept = true;
}

// The page's size is the browser window's: no default size to fall back to.
void Window::SetDefaultFrameSize(int, int) {}

void Window::SetMenuItemEnabled(int id, bool enabled) {
    auto it = impl_->menu.find(id);
    // An unknown item is ignored, and an unchanged one saves the call to the page.
    if (it == impl_->menu.end() || it->second.enabled == enabled) return;
    it->second.enabled = enabled;
    // Does not wait for the page. That is possible because only numbers are passed, no pointer
    // that would have to stay valid.
    if (web::HaveDocument()) MAIN_THREAD_ASYNC_EM_ASM({ Module.hhUi.enable($0, $1); }, id, enabled ? 1 : 0);
}

bool Window::IsMenuItemEnabled(int id) const {
    auto it = impl_->menu.find(id);
    // An unknown id counts as disabled.
    return it != impl_->menu.end() && it->second.enabled;
}

std::string Window::MenuItemText(int id) const {
    auto it = impl_->menu.find(id);
    return it == impl_->menu.end() ? std::string() : it->second.text;
}

}  // namespace hh::platform

// What the page reports, called on the browser's main thread.
using hh::platform::Msg;
using hh::platform::Window;
namespace web = hh::platform::web;

extern "C" {

EMSCRIPTEN_KEEPALIVE void hh_web_command(int id, int sys) {
    // The main window is looked up inside the task, on the window thread, so it may have closed
    // since the user's click without harm.
    web::PushInput([id, sys] {
        if (Window::Impl* d = hh::platform::g_main) hh::platform::RunCommand(*d->self, id, sys != 0);
    });
}

EMSCRIPTEN_KEEPALIVE void hh_web_key(int letter) {
    web::PushInput([letter] {
        Window::Impl* d = hh::platform::g_main;
        if (!d) return;
        for (const hh::platform::Accelerator& a : d->accelerators) {
            if (a.key != letter) continue;
            hh::platform::RunCommand(*d->self, a.command, a.sysCommand);
            // The first accelerator with this key wins. The loop must also end here because the
            // command may have closed the window whose list it reads.
            break;
        }
        // Sent even when no accelerator matched, so the page hears the end of each key handled
        // while there is a main window.
        MAIN_THREAD_ASYNC_EM_ASM({ Module.hhUi.keyDone(); });
    });
}

// F1 on the page: the main window's help.
EMSCRIPTEN_KEEPALIVE void hh_web_help() {
    web::PushInput([] {
        if (Window::Impl* d = hh::platform::g_main) d->self->Send(Msg(hh::platform::WM_HELP));
    });
}

EMSCRIPTEN_KEEPALIVE void hh_web_mouse(int kind, int x, int y) {
    web::PushInput([kind, x, y] {
        Window::Impl* d = hh::platform::g_main;
        if (!d) return;
        // 0 is a move and 1 a press; other values count as a release.
        const std::uint32_t id = kind == 0   ? hh::platform::WM_MOUSEMOVE
                                 : kind == 1 ? hh::platform::WM_BUTTON1DOWN
                                             : hh::platform::WM_BUTTON1UP;
        // The page counts y downwards and the window upwards: at height 600, y 0 becomes 599.
        d->self->Send(Msg(id, x, d->height - 1 - y));
    });
}

// A new size of the page, or a new screen ratio (device pixels per client pixel).
EMSCRIPTEN_KEEPALIVE void hh_web_resize(int width, int height, int scale) {
    web::PushInput([width, height, scale] {
        Window::Impl* d = hh::platform::g_main;
        const int k = std::clamp(scale, 1, web::kMaxScreenScale);
        if (!d || (d->width == width && d->height == height && d->scale == k)) return;
        d->width = std::max(1, width);
        d->height = std::max(1, height);
        d->scale = k;
        for (auto& c : d->children) c->impl().invalid = true;
        d->ResizeSurface();
        d->invalid = true;
        d->RequestPaint();
        d->self->Send(Msg(hh::platform::WM_SIZE, d->width, d->height));
    });
}

EMSCRIPTEN_KEEPALIVE void hh_web_close() {
    web::PushInput([] {
        if (Window::Impl* d = hh::platform::g_main) d->self->Close();
    });
}

}  // extern "C"
