// The application object, the message loop and the text helpers.
#include "platform/common/mnemonic.hpp"
#include "platform/platform.hpp"
#include "platform/qt/platform_p.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace hh::platform {

namespace {

// Counts nested event deliveries, so that a window destroyed from inside an
// event handler (a menu item, a key, a close) is deleted later, not under
// the feet of the code that delivers the event.
int g_deliveryDepth = 0;
bool g_mainClosed = false;
bool g_loopRunning = false;

// An exception thrown by a window or dialog procedure cannot pass through
// the desktop's event dispatch: it is kept here, every event loop is told to
// end, and Run (or ProcessEvents) throws it again to its caller.
std::exception_ptr g_pendingException;

class ProgramApplication : public QApplication {
public:
    ProgramApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override {
        ++g_deliveryDepth;
        struct Leave {
            ~Leave() { --g_deliveryDepth; }
        } leave;
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (!g_pendingException) g_pendingException = std::current_exception();
            // Only a running loop may be told to end: outside one the request
            // would stay and end the next dialog's loop at once.
            if (g_loopRunning) QCoreApplication::exit(1);
            return false;
        }
    }
};

void RethrowPending() {
    if (!g_pendingException) return;
    std::exception_ptr e = g_pendingException;
    g_pendingException = nullptr;
    std::rethrow_exception(e);
}

// The application object's state while it lives.
Application::Impl* g_application = nullptr;

void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The process ends while the message loop runs: the program never does
// that itself, the window system's connection does when the display goes
// away (killed client, X server ended). The main windows end as after a
// close, so that the program stops its threads before the exit destroys
// static objects.
void EndAtExitFromLoop() {
    if (!g_application || !g_loopRunning) return;
    g_loopRunning = false;
    std::fputs("hhcalc: the display went away (the connection to the window system broke); "
               "hhcalc stops its calculations and ends.\n",
               stderr);
    EndAllWindows();
    std::fflush(nullptr);
}

// A folder of the user's own, closed to others, as the desktop's runtime
// folder must be.
bool PrivateFolder(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

Application::Impl* CurrentApplication() { return g_application; }

void EnsureRuntimeFolder() {
    // Without XDG_RUNTIME_DIR (a plain terminal, ssh, a test runner) the
    // toolkit falls back to a folder of its own and says so on standard
    // error at every start. The program sets one up itself, the same way:
    // a folder under the temporary folder that only this user may enter.
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir && PrivateFolder(dir)) return;
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string path = base + "/hhcalc-runtime-" + std::to_string(getuid());
    if (mkdir(path.c_str(), 0700) != 0 && !PrivateFolder(path)) {
        // Taken by someone else, or not a folder: a fresh one of a unique name.
        std::string pattern = base + "/hhcalc-runtime-XXXXXX";
        if (!mkdtemp(pattern.data())) return;  // the toolkit's own fallback then
        path = pattern;
    }
    if (PrivateFolder(path)) setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
}

bool InsideEventDelivery() { return g_deliveryDepth > 0; }
void SetMainWindowClosed(bool closed) { g_mainClosed = closed; }
bool EventLoopRunning() { return g_loopRunning; }

QString MnemonicText(const std::string& text) { return FromUtf8(AmpersandMnemonic(text)); }

std::string VisibleText(const QString& qtText) {
    QString out;
    for (qsizetype i = 0; i < qtText.size(); ++i) {
        if (qtText[i] == u'&') {
            if (i + 1 < qtText.size() && qtText[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += qtText[i];
    }
    return out.toStdString();
}

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
    if (g_application) throw std::logic_error("the program has one application object");
    if (!qApp) {
        EnsureRuntimeFolder();
        impl_->qt = new ProgramApplication(argc, argv);
    }
    g_application = impl_.get();
    impl_->destroyedWindowFilter = MakeDestroyedWindowFilter();
    qApp->installNativeEventFilter(impl_->destroyedWindowFilter.get());
    // Numbers are read and written with a point whatever the desktop's locale.
    std::setlocale(LC_NUMERIC, "C");
    // The program ends when its main window closes, not when the last
    // window of any kind does.
    QApplication::setQuitOnLastWindowClosed(false);
}

Application::~Application() {
    RunDeferredDeletes();
    DropAllWindows();
    if (qApp) qApp->removeNativeEventFilter(impl_->destroyedWindowFilter.get());
    delete impl_->qt;
    g_application = nullptr;
}

int Application::Run() {
    if (g_mainClosed) return 0;
    // Registered on the first loop, after the start-up's static objects, so
    // that it runs before they are destroyed.
    static const bool endAtExit = std::atexit(EndAtExitFromLoop) == 0;
    (void)endAtExit;
    g_loopRunning = true;
    const int rc = QApplication::exec();
    g_loopRunning = false;
    RunDeferredDeletes();
    RethrowPending();
    return rc;
}

void Application::ProcessEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    RunDeferredDeletes();
    RethrowPending();
}

bool Application::ProcessUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        ProcessEvents();
        if (pred()) return true;
        if (timer.elapsed() >= timeoutMs) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace hh::platform
