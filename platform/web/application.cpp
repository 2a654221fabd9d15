// The window thread's queue and loop, the application object, and what goes
// back to the browser after each task: downloads and the stored settings.
#include "platform/web/web_p.hpp"

#include <emscripten.h>
#include <emscripten/threading.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace hh::platform::web {
namespace {

using Clock = std::chrono::steady_clock;

struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    std::deque<Task> input;
    std::multimap<Clock::time_point, Task> timers;  // window thread only, under the mutex
};

// This Emscripten's file-mode mask starts as 0777, so that every file the
// program creates (0666 & ~mask) would have no permissions at all, and
// could not be read back (in the page) or opened by the user (Node's real
// files). The usual mask of a desktop session instead.
const bool kUsualMask = [] {
    umask(022);
    return true;
}();

Queue& TheQueue() {
    static Queue q;
    return q;
}

// The next task due, waiting until `until` at most; false when none came.
bool TakeTask(Task& task, Clock::time_point until) {
    Queue& q = TheQueue();
    std::unique_lock lock(q.mutex);
    for (;;) {
        const auto now = Clock::now();
        if (!q.timers.empty() && q.timers.begin()->first <= now) {
            task = std::move(q.timers.begin()->second);
            q.timers.erase(q.timers.begin());
            return true;
        }
        if (!q.input.empty()) {
            task = std::move(q.input.front());
            q.input.pop_front();
            return true;
        }
        if (!q.tasks.empty()) {
            task = std::move(q.tasks.front());
            q.tasks.pop_front();
            return true;
        }
        if (now >= until) return false;
        auto wakeAt = until;
        if (!q.timers.empty()) wakeAt = std::min(wakeAt, q.timers.begin()->first);
        q.wake.wait_until(lock, wakeAt);
    }
}

struct Watched {
    std::string path, name;
    struct stat before {};
    bool existed = false;
};
std::vector<Watched> g_downloads;

// Settings files (*.hxl) in the working folder are kept in the browser's
// storage; the modification times seen last decide what to store again.
std::map<std::string, std::pair<long long, long long>> g_stored;
bool g_storedScanned = false;

bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool IsSettingsName(const std::string& n) {
    return n.size() > 4 && (n.compare(n.size() - 4, 4, ".hxl") == 0 || n.compare(n.size() - 4, 4, ".HXL") == 0);
}

void ScanStoredSettings(bool store) {
    DIR* d = opendir(".");
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (!IsSettingsName(name)) continue;
        struct stat st {};
        if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const std::pair<long long, long long> seen{(long long)st.st_mtime * 1000000000LL + st.st_mtim.tv_nsec,
                                                   (long long)st.st_size};
        auto it = g_stored.find(name);
        if (it != g_stored.end() && it->second == seen) continue;
        g_stored[name] = seen;
        std::string text;
        if (!store || !ReadWhole(name, text)) continue;
        MAIN_THREAD_EM_ASM({ if (Module.hhUi) Module.hhUi.storeFile(UTF8ToString($0), UTF8ToString($1)); },
                           name.c_str(), text.c_str());
    }
    closedir(d);
}

}  // namespace

void PushTask(Task task) {
    [[maybe_unused]] const FromPage page;
    Queue& q = TheQueue();
    {
        std::lock_guard lock(q.mutex);
        q.tasks.push_back(std::move(task));
    }
    q.wake.notify_all();
}

void PushInput(Task task) {
    [[maybe_unused]] const FromPage page;
    Queue& q = TheQueue();
    {
        std::lock_guard lock(q.mutex);
        q.input.push_back(std::move(task));
    }
    q.wake.notify_all();
}

void PushTimer(int ms, Task task) {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    q.timers.emplace(Clock::now() + std::chrono::milliseconds(std::max(0, ms)), std::move(task));
}

bool RunUntil(const std::function<bool()>& pred, double timeoutMs) {
    const auto until = timeoutMs < 0 ? Clock::time_point::max()
                                     : Clock::now() + std::chrono::microseconds(static_cast<long long>(timeoutMs * 1000));
    while (!pred()) {
        Task task;
        if (!TakeTask(task, until)) return pred();
        task();
        AfterTask();
    }
    return true;
}

bool HaveDocument() {
    static const bool have = MAIN_THREAD_EM_ASM_INT({ return typeof document !== 'undefined' ? 1 : 0; }) != 0;
    return have;
}

void WatchDownload(const std::string& path, const std::string& name) {
    Watched w;
    w.path = path;
    w.name = name;
    w.existed = stat(path.c_str(), &w.before) == 0;
    g_downloads.push_back(w);
}

void NoteStoredSettings() {
    if (g_storedScanned || !HaveDocument()) return;
    ScanStoredSettings(false);
    g_storedScanned = true;
}

void AfterTask() {
    for (auto it = g_downloads.begin(); it != g_downloads.end();) {
        struct stat st {};
        const bool exists = stat(it->path.c_str(), &st) == 0;
        const bool changed = exists && (!it->existed || st.st_ino != it->before.st_ino ||
                                        st.st_mtim.tv_sec != it->before.st_mtim.tv_sec ||
                                        st.st_mtim.tv_nsec != it->before.st_mtim.tv_nsec ||
                                        st.st_size != it->before.st_size);
        std::string data;
        if (!changed || !ReadWhole(it->path, data)) {
            ++it;
            continue;
        }
        MAIN_THREAD_EM_ASM({ Module.hhUi.download(UTF8ToString($0), $1, $2); }, it->name.c_str(), data.data(),
                           data.size());
        it = g_downloads.erase(it);
    }
    // Files are reached through the main thread: the folder is looked at
    // a few times a second at most.
    static Clock::time_point lastScan{};
    const auto now = Clock::now();
    if (HaveDocument() && now - lastScan > std::chrono::milliseconds(300)) {
        lastScan = now;
        ScanStoredSettings(g_storedScanned);
        g_storedScanned = true;
    } else if (HaveDocument()) {
        static bool rescanQueued = false;
        if (!rescanQueued) {
            rescanQueued = true;
            PushTimer(350, [] { rescanQueued = false; });
        }
    }
}

std::string Json(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace hh::platform::web

namespace hh::platform {

struct Application::Impl {};

Application::Application(int&, char**) : impl_(std::make_unique<Impl>()) { std::setlocale(LC_NUMERIC, "C"); }
Application::~Application() = default;

int Application::Run() {
    // Under Node there is no page to show the window on.
    if (!web::HaveDocument())
        throw std::runtime_error("the window needs a browser (the page of tools/web-serve.sh); here only --batch runs");
    // The settings files already in the folder (restored from the browser's
    // storage) are the baseline: only files written from now on are stored.
    // Left to the first task instead, a file saved before it counted as old.
    web::NoteStoredSettings();
    web::RunUntil([] { return !web::MainWindowOpen(); }, -1);
    if (web::HaveDocument()) MAIN_THREAD_EM_ASM({ Module.hhUi.ended(); });
    return 0;
}

void Application::ProcessEvents() { web::RunUntil([] { return false; }, 0); }

bool Application::ProcessUntil(const std::function<bool()>& pred, int timeoutMs) {
    return web::RunUntil(pred, timeoutMs);
}

}  // namespace hh::platform

// Whether a descriptor is a terminal, as the host says. Emscripten's own
// answer is yes for every standard stream, even one sent into a file or a
// pipe, and the batch mode would draw its progress bar there; the page has
// no terminal.
extern "C" int isatty(int fd) {
    const int tty = MAIN_THREAD_EM_ASM_INT(
        {
            if (typeof process !== 'object' || typeof require !== 'function' || $0 < 0 || $0 > 2) return 0;
            return require('tty').isatty($0) ? 1 : 0;
        },
        fd);
    if (!tty) errno = ENOTTY;
    return tty;
}
