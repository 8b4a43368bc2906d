/*
 * Tests a lock flag that its holder can take again on the same thread. A PlxLock guard on a
 * PlxLockFlag makes another thread wait in its own guard until the holder's guard is destroyed. A
 * nested guard on the owning thread passes straight through and does not own the flag, so only the
 * outer guard's end releases it. Ownership as reported by isHeldByCurrentThread is true only on
 * the thread that holds the flag.
 */
#include "engine/graph/PlxLock.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velta;
using velta::test::waitFor;

TEST (PlxLock, SecondThreadWaitsUntilHolderReleases)
{
    PlxLockFlag flag;
    std::atomic<bool> otherHasIt { false };
    std::thread other;

    {
        PlxLock guard (flag);
        EXPECT_TRUE (flag.isHeldByCurrentThread());

        // Started while the flag is held, so this thread's guard must block until the enclosing
        // scope ends.
        other = std::thread ([&] {
            PlxLock inner (flag);
            EXPECT_TRUE (flag.isHeldByCurrentThread());
            otherHasIt = true;
        });

        // The other thread cannot get in while we hold the flag.
        EXPECT_FALSE (flag.tryAcquire());
        EXPECT_FALSE (otherHasIt.load());
    }

    // Only after the outer guard's scope has ended can the other thread take the flag and set
    // otherHasIt.
    EXPECT_TRUE (waitFor ([&] { return otherHasIt.load(); }));
    other.join();
    // The other thread's guard released the flag when its lambda returned, so nobody holds it
    // after the join.
    EXPECT_FALSE (flag.isHeld());
}

TEST (PlxLock, NestedGuardOnOwnerThreadNeitherWaitsNorReleases)
{
    PlxLockFlag flag;
    PlxLock outer (flag);
    {
        PlxLock inner (flag);
        // The nested guard found the flag already held by this thread and did not wait. Because it
        // does not own the flag, its destruction leaves the flag held.
        EXPECT_FALSE (inner.ownsFlag());
    }
    EXPECT_TRUE (flag.isHeldByCurrentThread());
    EXPECT_TRUE (outer.ownsFlag());
}

TEST (PlxLock, OwnerIsOnlyTheHoldingThread)
{
    PlxLockFlag flag;
    PlxLock guard (flag);
    bool seenAsOwnerElsewhere = true;
    std::thread other ([&] { seenAsOwnerElsewhere = flag.isHeldByCurrentThread(); });
    other.join();
    EXPECT_FALSE (seenAsOwnerElsewhere);
}
