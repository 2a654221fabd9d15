// Values behind their locks: a value that shares another's lock is reached
// only with a guard of that very lock.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "engine/engine.hpp"
#include "engine/guarded.hpp"

namespace hh {
namespace {

using Owner = Guarded<int>;

// Without a guard, or with a guard of another kind of lock, In() does not compile.
template <class G>
concept ReachedBare = requires(G& g) { g.In(); };
template <class G, class A>
concept ReachedWith = requires(G& g, A& a) { g.In(a); };
using Shared = GuardedBy<long, Owner>;
static_assert(!ReachedBare<Shared>);
static_assert(!ReachedWith<Shared, long>);
static_assert(!ReachedWith<Shared, Guarded<long>::Access>);
static_assert(!ReachedWith<Shared, Guarded<int, TimedMutex>::Access>);
static_assert(ReachedWith<Shared, Owner::Access> && ReachedWith<const Shared, Owner::ReadAccess>);
// A read guard gives only a constant value.
static_assert(std::is_same_v<decltype(std::declval<const Shared&>().In(std::declval<Owner::ReadAccess&>())), const long&>);

TEST(GuardedBy, OnlyAGuardOfTheOwnersLockReachesTheValue) {
    Owner owner, other;
    GuardedBy<long, Owner> shared(owner, 5L);
    {
        const auto guard = owner.Lock();
        EXPECT_EQ(shared.In(guard), 5);
        shared.In(guard) = 7;
    }
    EXPECT_EQ(std::as_const(shared).In(owner.Read()), 7);
    // Another value's lock of the same type is refused, and so is a guard that has let go.
    EXPECT_THROW(shared.In(other.Lock()), std::logic_error);
    EXPECT_THROW(std::as_const(shared).In(other.Read()), std::logic_error);
    auto first = owner.Lock();
    const auto moved = std::move(first);
    EXPECT_THROW(shared.In(first), std::logic_error);
    EXPECT_EQ(shared.In(moved), 7);
}

TEST(GuardedBy, AGuardHoldsTheLockForAsLongAsItLives) {
    Owner owner;
    {
        const auto guard = owner.Lock();
        EXPECT_TRUE(owner.HeldBy(guard));
        EXPECT_FALSE(owner.TryLock().has_value());
    }
    EXPECT_TRUE(owner.TryLock().has_value());
}

// A simulation's step and drawing locks: a thread that holds one and asks
// for the other (or another simulation's) is refused and gets neither; one
// after the other, and one each on two threads, is allowed.
TEST(SoleLock, NobodyHoldsBothOfASimulationsLocks) {
    Simulation sim, other;
    {
        const auto traces = sim.traces.Read();
        EXPECT_THROW(sim.step.Lock(), std::logic_error);
        EXPECT_THROW(sim.step.TryLock(), std::logic_error);
        EXPECT_THROW(other.traces.Lock(), std::logic_error);
        EXPECT_THROW((void)sim.step.With([](StepState&) { return 0; }), std::logic_error);
        // Another thread takes the step lock meanwhile: the rule is per thread.
        std::thread([&sim] { EXPECT_TRUE(sim.step.TryLock().has_value()); }).join();
    }
    {
        const auto step = sim.step.Lock();
        EXPECT_THROW(sim.traces.TryLockFor(std::chrono::milliseconds(1)), std::logic_error);
    }
    // The refused calls took nothing: both are free now, one after the other.
    EXPECT_TRUE(sim.traces.TryLock().has_value());
    EXPECT_TRUE(sim.step.TryLock().has_value());
    EXPECT_EQ(SoleLocksHeld(), 0);
}

}  // namespace
}  // namespace hh
