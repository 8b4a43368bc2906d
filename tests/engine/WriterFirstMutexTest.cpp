/*
 * Checks that WriterFirstMutex works with std::shared_lock and std::unique_lock as a shared mutex
 * whose writers are not starved. In the first test, sixteen readers keep taking shared locks, and
 * each of twenty writers must get the exclusive lock within a second. The second test checks with
 * try-locks that readers share the lock and a writer shuts out everyone else.
 */
#include "engine/model/WriterFirstMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace velta::test
{
namespace
{
using Clock = std::chrono::steady_clock;

TEST (WriterFirstMutex, AWriterGetsInWithinBoundedTimeWhileReadersKeepComing)
{
    WriterFirstMutex mutex;
    std::atomic<bool> running { true };
    std::atomic<int> reads { 0 };
    std::vector<std::thread> readers;
    for (int r = 0; r < 16; ++r)
        readers.emplace_back ([&] {
            while (running)
            {
                const std::shared_lock<WriterFirstMutex> reading (mutex);
                ++reads;
            }
        });
    // Waiting for 1000 reads makes sure the readers are already competing before the first writer
    // asks.
    while (reads < 1000)
        std::this_thread::yield();

    for (int w = 0; w < 20; ++w)
    {
        const auto asked = Clock::now();
        {
            const std::unique_lock<WriterFirstMutex> writing (mutex);
            EXPECT_LT (Clock::now() - asked, std::chrono::seconds (1)) << w;
        }
        // Each writer waits until the readers have read again, so the next writer asks while
        // readers are active, not after they have stalled.
        const int readsBefore = reads;
        while (reads == readsBefore)  // the readers get their turn again
            std::this_thread::yield();
    }

    // Clearing the flag before joining is needed: the readers loop until it is false, so join
    // would never return.
    running = false;
    for (auto& reader : readers)
        reader.join();
}

TEST (WriterFirstMutex, ReadersShareAndAWriterIsAlone)
{
    WriterFirstMutex mutex;
    EXPECT_TRUE (mutex.try_lock_shared());
    EXPECT_TRUE (mutex.try_lock_shared());
    EXPECT_FALSE (mutex.try_lock());
    mutex.unlock_shared();
    mutex.unlock_shared();

    EXPECT_TRUE (mutex.try_lock());
    EXPECT_FALSE (mutex.try_lock_shared());
    EXPECT_FALSE (mutex.try_lock());
    mutex.unlock();
    EXPECT_TRUE (mutex.try_lock_shared());
    mutex.unlock_shared();
}

} // namespace
} // namespace velta::test
