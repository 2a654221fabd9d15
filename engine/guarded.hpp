#pragma once
// Locks that carry what they guard: a value reachable only while its lock is
// held, and a value that shares another's lock. Standard C++ only.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace hh {

// A mutex with a bounded wait (the repaint waits at most 2000 ms for the
// drawing lock), built on std::mutex and std::condition_variable so that
// thread checkers see every hand-over.
class TimedMutex {
public:
    void lock();
    void unlock();
    bool try_lock();
    bool try_lock_for(std::chrono::milliseconds timeout);

private:
    bool Acquire() { return !locked_.exchange(true, std::memory_order_acquire); }
    bool WaitForRelease(std::unique_lock<std::mutex>& lock, const std::chrono::milliseconds* timeout);

    // Taken and given back with one atomic operation each while nobody
    // waits; a waiter sleeps on released_ (counted in waiters_ first, so that
    // an unlock sees it and wakes it).
    std::atomic<bool> locked_{false};
    std::atomic<int> waiters_{0};
    std::mutex mutex_;
    std::condition_variable released_;
};

// How many SoleLocks the calling thread holds.
inline int& SoleLocksHeld() {
    thread_local int held = 0;
    return held;
}

// A lock of which a thread holds at most one at a time: taking it while the
// thread holds another (or this one) throws std::logic_error and takes
// nothing. The simulation's step and drawing locks are two, so that nobody
// holds both, which leaves no order of taking them to get wrong.
template <class Mutex>
class SoleLock {
public:
    void lock() {
        Enter();
        m_.lock();
        ++SoleLocksHeld();
    }
    void unlock() {
        m_.unlock();
        --SoleLocksHeld();
    }
    bool try_lock() {
        Enter();
        return Took(m_.try_lock());
    }
    bool try_lock_for(std::chrono::milliseconds timeout) {
        Enter();
        return Took(m_.try_lock_for(timeout));
    }

private:
    static void Enter() {
        if (SoleLocksHeld() != 0)
            throw std::logic_error("a lock was taken while the thread held another (nobody holds both)");
    }
    static bool Took(bool taken) {
        if (taken) ++SoleLocksHeld();
        return taken;
    }

    Mutex m_;
};

// A value with the lock that guards it: it is reachable only while the lock
// is held, through With(f), which calls f with it, or through a guard from
// Lock() or Read(), which holds the lock for as long as the guard lives.
template <class T, class Mutex = std::mutex>
class Guarded {
public:
    template <class Value>
    class Guard {
    public:
        Guard(Mutex& m, Value& v) : lock_(m), value_(&v) {}
        Guard(Mutex& m, Value& v, std::adopt_lock_t) : lock_(m, std::adopt_lock), value_(&v) {}
        Value& operator*() const { return *value_; }
        Value* operator->() const { return value_; }
        // Whether this guard holds m now (a moved-from guard holds nothing).
        bool Holds(const Mutex& m) const { return lock_.owns_lock() && lock_.mutex() == &m; }

    private:
        std::unique_lock<Mutex> lock_;
        Value* value_;
    };
    using Access = Guard<T>;
    using ReadAccess = Guard<const T>;

    Access Lock() { return Access(mutex_, value_); }
    ReadAccess Read() const { return ReadAccess(mutex_, value_); }
    // A guard when the lock is free, else none.
    std::optional<Access> TryLock() {
        if (!mutex_.try_lock()) return std::nullopt;
        return std::optional<Access>(std::in_place, mutex_, value_, std::adopt_lock);
    }
    // A guard when the lock could be had within `timeout` (a TimedMutex), else none.
    std::optional<Access> TryLockFor(std::chrono::milliseconds timeout) {
        if (!mutex_.try_lock_for(timeout)) return std::nullopt;
        return std::optional<Access>(std::in_place, mutex_, value_, std::adopt_lock);
    }
    template <class F>
    decltype(auto) With(F&& f) {
        std::lock_guard<Mutex> lock(mutex_);
        return std::forward<F>(f)(value_);
    }
    template <class F>
    decltype(auto) With(F&& f) const {
        std::lock_guard<Mutex> lock(mutex_);
        return std::forward<F>(f)(static_cast<const T&>(value_));
    }
    // Whether `guard` holds this value's lock now.
    template <class Value>
    bool HeldBy(const Guard<Value>& guard) const {
        return guard.Holds(mutex_);
    }

private:
    mutable Mutex mutex_;
    T value_{};
};

// The guard a value shown by a Guarded<T, Mutex> is taken with.
template <class Owner>
concept GuardedValue = requires(const Owner& o, const typename Owner::Access& a) { o.HeldBy(a); };

// A value guarded by the lock of another Guarded (owner), so that one lock
// guards both: it is reachable only through In(guard), with a guard of the
// owner's lock held now. A guard of another lock, or one that has let go, is
// refused with std::logic_error: the value is never reached without its lock.
template <class T, GuardedValue Owner>
class GuardedBy {
public:
    template <class... Args>
    explicit GuardedBy(const Owner& owner, Args&&... args) : owner_(owner), value_(std::forward<Args>(args)...) {}
    GuardedBy(const GuardedBy&) = delete;
    GuardedBy& operator=(const GuardedBy&) = delete;

    T& In(const typename Owner::Access& guard) {
        Check(guard);
        return value_;
    }
    const T& In(const typename Owner::ReadAccess& guard) const {
        Check(guard);
        return value_;
    }
    const T& In(const typename Owner::Access& guard) const {
        Check(guard);
        return value_;
    }

private:
    template <class Guard>
    void Check(const Guard& guard) const {
        if (!owner_.HeldBy(guard)) throw std::logic_error("a guarded value was reached without its lock");
    }

    const Owner& owner_;
    T value_;
};

}  // namespace hh
