#pragma once
// Internals shared by the .cpp files of the platform layer (Qt inside).
#include "platform/common/mnemonic.hpp"
#include "platform/common/scripts.hpp"
#include "platform/common/surface_state.hpp"
#include "platform/platform.hpp"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <variant>
#include <vector>

namespace hh::platform {

// The back buffer: RGB32, top row first, `scale` device pixels per client
// pixel; the window's paint takes the lock to copy it to the screen.
struct PresentationSpace::Impl : SurfaceState {
    QImage image;
};

// Messages and calls posted from any thread to a widget of the window
// thread, in order. A posted entry waits in the queue under the mutex and a
// bare event of type `wake` wakes the window thread, which takes it out under
// the same mutex: the hand-over of what a call captured is ordered by a lock
// the program owns, not only by Qt's internal one. Nothing is queued without
// a widget.
template <class Call>
struct PostQueue {
    using Entry = std::variant<Message, Call>;
    explicit PostQueue(QEvent::Type wakeType) : wake(wakeType) {}
    const QEvent::Type wake;
    std::mutex mutex;
    QWidget* widget = nullptr;
    std::deque<Entry> queue;

    void Post(Entry e) {
        std::lock_guard lock(mutex);
        if (!widget) return;
        queue.push_back(std::move(e));
        QCoreApplication::postEvent(widget, new QEvent(wake));
    }
    // With the mutex held.
    bool TakeLocked(Entry& e) {
        if (queue.empty()) return false;
        e = std::move(queue.front());
        queue.pop_front();
        return true;
    }
    // Posting ends: the waiting messages go, and with them the widget's
    // posted wake events (all its posted events when allEvents).
    void Drop(bool allEvents = false) {
        std::lock_guard lock(mutex);
        if (widget) QCoreApplication::removePostedEvents(widget, allEvents ? 0 : int(wake));
        widget = nullptr;
        queue.clear();
    }
};

// The program's texts are UTF-8.
inline QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The one font of the program: the application font, drawn without
// antialiasing so that text pixels carry exactly the colour asked for.
QFont ProgramFont();

// AmpersandMnemonic as a QString.
QString MnemonicText(const std::string& text);
// The text a user sees: mnemonic markers removed, "&&" read as '&'.
std::string VisibleText(const QString& qtText);

// What the application object holds: the toolkit's application (when it
// made it) and its main windows while they live, in the order made.
struct Application::Impl {
    QApplication* qt = nullptr;
    std::vector<Window::Impl*> mainWindows;
    // Ends a main window whose native window another program destroyed.
    std::unique_ptr<QAbstractNativeEventFilter> destroyedWindowFilter;
};
// The application object's state while it lives, else null.
Application::Impl* CurrentApplication();
// The filter that ends a main window whose native window another program
// destroyed (the X server's DestroyNotify).
std::unique_ptr<QAbstractNativeEventFilter> MakeDestroyedWindowFilter();

// Called by Application's destructor: every window still alive loses its
// widgets without messages, before the application object goes.
void DropAllWindows();
// Called when the process ends from inside the message loop (the display
// went away): every main window still alive gets WM_DESTROY, as after a
// close, and loses its widgets.
void EndAllWindows();
// Marks the program's main window closed (Run then returns at once) or open.
void SetMainWindowClosed(bool closed);
// Whether Application::Run is inside its event loop.
bool EventLoopRunning();
// Whether an event is being delivered right now (a widget must then be
// deleted later, not at once).
bool InsideEventDelivery();
// XDG_RUNTIME_DIR set to a folder only this user may enter, made when it is
// unset or not such a folder (before the application object).
void EnsureRuntimeFolder();
// The top-level widget of a window (its frame, or the frame of its main
// window for a child); null when there is none.
QWidget* TopLevelWidget(Window* w);

}  // namespace hh::platform
