// Threads for the page without shared memory (a host that sends no
// cross-origin isolation headers): the program's std::thread, std::mutex,
// std::condition_variable and sleeps run as cooperative threads on the
// browser's one thread, each on a stack of its own (Asyncify fibers). The
// linker sends the C library's pthread calls here (--wrap, see web.cmake).
//
// A thread runs until it waits (a lock held by another, a condition, a
// join, a sleep) or its time slice is over at a lock or a yield; then the
// next ready thread runs. The window thread is the browser's: when no thread
// is ready it gives the browser its turn (events, drawing) until a deadline
// or a wake-up from the page. The program's results do not depend on the
// order in which its threads run, so they are the threaded build's.
#ifndef __EMSCRIPTEN_PTHREADS__  // the threaded build has real threads

#include <emscripten.h>
#include <emscripten/fiber.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <new>
#include <vector>

namespace {

constexpr std::size_t kStack = 2u << 20;         // a thread's C stack, as the threaded build's
constexpr std::size_t kAsyncifyStack = 1u << 20;  // what a suspended thread keeps of its calls
constexpr double kSliceMs = 8;                     // a thread's turn before it yields at a lock
constexpr double kBrowserMs = 30;                 // the window thread gives the browser a turn at least this often
constexpr double kIdleMs = 1000;                  // longest wait without a deadline (a wake-up ends it earlier)

struct Thread {
    emscripten_fiber_t fiber{};
    void* (*start)(void*) = nullptr;
    void* arg = nullptr;
    void* result = nullptr;
    char* cStack = nullptr;
    char* aStack = nullptr;
    bool ready = true;
    bool done = false;
    bool detached = false;
    double wakeAt = -1;          // a deadline while waiting (ms), or -1
    const void* waitingOn = nullptr;  // a mutex, condition or thread
};

Thread g_window;  // the browser's thread, the program's main and window thread
std::vector<Thread*> g_threads;  // the others, in creation order
Thread* g_current = &g_window;
std::size_t g_next = 0;  // round robin
double g_sliceStart = 0, g_lastBrowser = 0;
bool g_windowInit = false;
char* g_windowAStack = nullptr;
std::vector<Thread*> g_finished;  // stacks freed once another thread runs

double Now() { return emscripten_get_now(); }

void InitWindow() {
    if (g_windowInit) return;
    g_windowInit = true;
    g_windowAStack = static_cast<char*>(std::malloc(kAsyncifyStack * 4));
    emscripten_fiber_init_from_current_context(&g_window.fiber, g_windowAStack, kAsyncifyStack * 4);
    g_sliceStart = g_lastBrowser = Now();
}

bool g_inBrowserTurn = false;  // the page's events call into the program meanwhile
int g_held = 0;               // calls from the page's script into the program

// A thread is suspended only where its calls came from the browser's event
// loop: not in a call of the page's script into the program (an event
// handler, also one that an element of the page fires while the program
// works on it), nor while the threads wait for the browser's turn to end.
bool CanSuspend() { return !g_inBrowserTurn && g_held == 0; }

// The browser's turn, for at most ms; an event that makes a thread ready
// ends it (a message to the page itself, handled once the event is over:
// an element such as a check box takes its state from the program only
// after the browser has finished its click). A short turn is such a
// message too, which the browser delivers after its pending events without
// the delay of a timer.
EM_ASYNC_JS(void, hh_green_idle, (double ms), {
    if (!Module.hhGreenChannel) {
        Module.hhGreenChannel = new MessageChannel();
        Module.hhGreenChannel.port1.onmessage = function() { var w = Module.hhGreenWake; if (w) w(); };
        Module.hhGreenPost = function() { Module.hhGreenChannel.port2.postMessage(0); };
    }
    await new Promise(function(resolve) {
        var timer = ms > 4 ? setTimeout(done, ms) : 0;
        function done() {
            if (timer) clearTimeout(timer);
            timer = 0;
            if (Module.hhGreenWake === done) Module.hhGreenWake = null;
            resolve();
        }
        Module.hhGreenWake = done;
        if (ms <= 4) Module.hhGreenPost();
    });
});

void WakeIdle() {
    EM_ASM({ if (Module.hhGreenWake) Module.hhGreenPost(); });
}

void MakeReady(Thread* t) {
    if (t->ready) return;
    t->ready = true;
    t->waitingOn = nullptr;
    t->wakeAt = -1;
    if (t == &g_window) WakeIdle();
}

void WakeWaitersOn(const void* what) {
    if (g_window.waitingOn == what) MakeReady(&g_window);
    for (Thread* t : g_threads)
        if (t->waitingOn == what) MakeReady(t);
}

// Deadlines passed: those threads are ready again.
void WakeDue() {
    const double now = Now();
    if (!g_window.ready && g_window.wakeAt >= 0 && g_window.wakeAt <= now) MakeReady(&g_window);
    for (Thread* t : g_threads)
        if (!t->ready && t->wakeAt >= 0 && t->wakeAt <= now) MakeReady(t);
}

// The next ready thread after the current one, the window thread among
// them, other than `except`; none when no other is ready.
Thread* NextReady(Thread* except) {
    WakeDue();
    const std::size_t n = g_threads.size() + 1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = (g_next + i) % n;
        Thread* t = k == 0 ? &g_window : g_threads[k - 1];
        if (t != except && t != g_current && t->ready && !t->done) {
            g_next = (k + 1) % n;
            return t;
        }
    }
    return nullptr;
}

void Forget(Thread* t) {
    for (auto it = g_threads.begin(); it != g_threads.end(); ++it)
        if (*it == t) {
            g_threads.erase(it);
            break;
        }
    g_next = 0;
}

void FreeFinished() {
    for (Thread* t : g_finished) {
        std::free(t->cStack);
        std::free(t->aStack);
        t->cStack = t->aStack = nullptr;
        if (t->detached) {
            Forget(t);
            delete t;
        }
    }
    g_finished.clear();
}

void SwitchTo(Thread* to) {
    Thread* from = g_current;
    if (to == from) return;
    g_current = to;
    g_sliceStart = Now();
    emscripten_fiber_swap(&from->fiber, &to->fiber);
    // Running again.
    g_current = from;
    g_sliceStart = Now();
    FreeFinished();
}

// The earliest deadline of a waiting thread, or -1.
double EarliestDeadline() {
    double d = g_window.ready ? -1 : g_window.wakeAt;
    for (Thread* t : g_threads)
        if (!t->ready && !t->done && t->wakeAt >= 0 && (d < 0 || t->wakeAt < d)) d = t->wakeAt;
    return d;
}

void BrowserTurn(double ms) {
    g_inBrowserTurn = true;
    hh_green_idle(ms < 0 ? 0 : ms);
    g_inBrowserTurn = false;
    g_lastBrowser = Now();
}

// The current thread waits until it is ready again (it may be woken early:
// every caller looks at its condition again).
void Block() {
    Thread* self = g_current;
    if (!CanSuspend()) {
        // Cannot wait here: the caller sees a spurious wake-up.
        MakeReady(self);
        return;
    }
    if (self != &g_window) {
        Thread* to = NextReady(self);
        SwitchTo(to ? to : &g_window);
        return;
    }
    // The window thread runs the others and gives the browser its turns.
    while (!self->ready) {
        if (Now() - g_lastBrowser > kBrowserMs) BrowserTurn(0);
        if (Thread* to = NextReady(nullptr)) {
            SwitchTo(to);
            continue;
        }
        WakeDue();
        if (self->ready) break;
        const double d = EarliestDeadline();
        BrowserTurn(d < 0 ? kIdleMs : std::min(kIdleMs, d - Now()));
    }
}

// The current thread lets the others run (it stays ready).
void Yield() {
    if (!CanSuspend()) return;
    Thread* self = g_current;
    if (self == &g_window) {
        if (Thread* to = NextReady(nullptr)) SwitchTo(to);
        if (Now() - g_lastBrowser > kBrowserMs) BrowserTurn(0);
        return;
    }
    Thread* to = NextReady(self);
    SwitchTo(to ? to : &g_window);
}

// At a lock: a thread whose turn is over lets the others run, and the
// window thread lets the browser draw and deliver events.
void MaybeYield() {
    const double now = Now();
    if (g_current == &g_window) {
        if (now - g_lastBrowser > kBrowserMs) Yield();
    } else if (now - g_sliceStart > kSliceMs) {
        Yield();
    }
}

void WaitUntil(double wakeAt, const void* on) {
    Thread* self = g_current;
    self->ready = false;
    self->waitingOn = on;
    self->wakeAt = wakeAt;
    Block();
    self->ready = true;
    self->waitingOn = nullptr;
    self->wakeAt = -1;
}

void Entry(void* p) {
    Thread* t = static_cast<Thread*>(p);
    t->result = t->start(t->arg);
    t->done = true;
    WakeWaitersOn(t);
    g_finished.push_back(t);
    // Never resumed: its stack is freed by the next thread to run.
    for (;;) {
        Thread* to = NextReady(t);
        SwitchTo(to ? to : &g_window);
    }
}

// The mutex's words: [0] locked, [1] the owner.
int& Locked(pthread_mutex_t* m) { return m->__u.__i[0]; }

// Milliseconds from now to an absolute CLOCK_REALTIME time.
double DeadlineOf(const struct timespec* at) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const double ms = (double(at->tv_sec) - double(now.tv_sec)) * 1000 + (double(at->tv_nsec) - double(now.tv_nsec)) / 1e6;
    return Now() + (ms < 0 ? 0 : ms);
}

}  // namespace

extern "C" {

void hh_green_hold(int delta) { g_held += delta; }

pthread_t __real_pthread_self(void);

int __wrap_pthread_create(pthread_t* out, const pthread_attr_t*, void* (*start)(void*), void* arg) {
    InitWindow();
    Thread* t = new (std::nothrow) Thread;
    if (!t) return EAGAIN;
    // The stack's top 16-byte aligned, as the compiler assumes (it may address
    // a frame's slots by or-ing offsets into the stack pointer).
    t->cStack = static_cast<char*>(std::aligned_alloc(16, kStack));
    t->aStack = static_cast<char*>(std::malloc(kAsyncifyStack));
    if (!t->cStack || !t->aStack) {
        std::free(t->cStack);
        std::free(t->aStack);
        delete t;
        return EAGAIN;
    }
    t->start = start;
    t->arg = arg;
    emscripten_fiber_init(&t->fiber, Entry, t, t->cStack, kStack, t->aStack, kAsyncifyStack);
    g_threads.push_back(t);
    *out = reinterpret_cast<pthread_t>(t);
    return 0;
}

int __wrap_pthread_join(pthread_t handle, void** result) {
    Thread* t = reinterpret_cast<Thread*>(handle);
    if (t == g_current) return EDEADLK;
    while (!t->done) {
        if (!CanSuspend()) return EDEADLK;
        WaitUntil(-1, t);
    }
    if (result) *result = t->result;
    Forget(t);
    // Its stacks may still wait to be freed by a switch: the record stays until then.
    bool pending = false;
    for (Thread* f : g_finished) pending = pending || f == t;
    if (pending) t->detached = true;
    else delete t;
    return 0;
}

int __wrap_pthread_detach(pthread_t handle) {
    Thread* t = reinterpret_cast<Thread*>(handle);
    bool pending = false;
    for (Thread* f : g_finished) pending = pending || f == t;
    if (t->done && !pending) {
        Forget(t);
        delete t;
    } else {
        t->detached = true;  // forgotten once it has finished
    }
    return 0;
}

pthread_t __wrap_pthread_self(void) {
    return g_current == &g_window ? __real_pthread_self() : reinterpret_cast<pthread_t>(g_current);
}

int __wrap_pthread_mutex_init(pthread_mutex_t* m, const pthread_mutexattr_t*) {
    std::memset(m, 0, sizeof *m);
    return 0;
}

int __wrap_pthread_mutex_lock(pthread_mutex_t* m) {
    InitWindow();
    MaybeYield();
    while (Locked(m)) {
        WaitUntil(-1, m);
        if (Locked(m) && !CanSuspend()) {
            std::fprintf(stderr, "hhcalc: a lock was taken where it could not be waited for\n");
            break;
        }
    }
    Locked(m) = 1;
    return 0;
}

int __wrap_pthread_mutex_trylock(pthread_mutex_t* m) {
    if (Locked(m)) return EBUSY;
    Locked(m) = 1;
    return 0;
}

int __wrap_pthread_mutex_unlock(pthread_mutex_t* m) {
    Locked(m) = 0;
    WakeWaitersOn(m);
    return 0;
}

int __wrap_pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
    InitWindow();
    __wrap_pthread_mutex_unlock(m);
    WaitUntil(-1, c);
    __wrap_pthread_mutex_lock(m);
    return 0;
}

int __wrap_pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* at) {
    InitWindow();
    const double deadline = DeadlineOf(at);
    __wrap_pthread_mutex_unlock(m);
    WaitUntil(deadline, c);
    __wrap_pthread_mutex_lock(m);
    return Now() >= deadline ? ETIMEDOUT : 0;
}

// Every waiter wakes (a condition's waiters look at their condition again).
int __wrap_pthread_cond_signal(pthread_cond_t* c) {
    WakeWaitersOn(c);
    return 0;
}

int __wrap_pthread_cond_broadcast(pthread_cond_t* c) {
    WakeWaitersOn(c);
    return 0;
}

int __wrap_nanosleep(const struct timespec* d, struct timespec* rest) {
    InitWindow();
    const double deadline = Now() + double(d->tv_sec) * 1000 + double(d->tv_nsec) / 1e6;
    while (Now() < deadline) {
        WaitUntil(deadline, nullptr);
        if (!CanSuspend()) break;
    }
    if (rest) *rest = {};
    return 0;
}

int __wrap_sched_yield(void) {
    InitWindow();
    Yield();
    return 0;
}

}  // extern "C"

#endif  // __EMSCRIPTEN_PTHREADS__
