// The drawing lock: exclusive, handed over to every waiter, bounded waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/guarded.hpp"


namespace hh {
namespace {

TEST(TimedMutex, EveryWaiterGetsTheLockInTurn) {
    TimedMutex m;
    long counter = 0;  // guarded by m only
    std::atomic<int> timedOut{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) {
                // Only thread 0 mixes in bounded waits, on 625 of its 5000 turns, so timed and
                // plain waiters compete for the same lock.
                if (t == 0 && i % 8 == 0) {
                    if (!m.try_lock_for(std::chrono::milliseconds(1))) {
                        ++timedOut;
                        // A timed-out attempt doesn't own the lock, so it must skip both the
                        // increment and the unlock.
                        continue;
                    }
                } else {
                    m.lock();
                }
                ++counter;
                m.unlock();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Two holders at once could lose an increment of the plain long and leave the sum short.
    EXPECT_EQ(counter, 4 * 5000 - timedOut.load());
}

TEST(TimedMutex, TryLockForGivesUpWhileHeldAndSucceedsOnceReleased) {
    TimedMutex m;
    m.lock();
    EXPECT_FALSE(m.try_lock());
    // Starts true, so a false after the join must come from the waiter.
    std::atomic<bool> got{true};
    std::thread waiter([&] { got = m.try_lock_for(std::chrono::milliseconds(20)); });
    waiter.join();
    EXPECT_FALSE(got.load());
    std::thread late([&] {
        got = m.try_lock_for(std::chrono::milliseconds(60000));
        if (got) m.unlock();
    });
    // Gives the late thread time to start waiting; its 60 s limit far outlasts this hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m.unlock();
    late.join();
    EXPECT_TRUE(got.load());
    EXPECT_TRUE(m.try_lock());
    m.unlock();
}

}  // namespace
}  // namespace hh
