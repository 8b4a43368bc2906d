/*
 * Tests StopSignal's sleep, which returns true after sleeping its full time and false when a stop
 * is requested before or during it. requestStop wakes a sleeper on another thread at once, and the
 * stop stays set, ending every later sleep at once, until reset clears it.
 */
#include "output/StopSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

using namespace velta;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST (StopSignal, SleepLastsItsTimeWithoutAStop)
{
    StopSignal stop;
    const auto start = Clock::now();
    EXPECT_TRUE (stop.sleep (20));
    EXPECT_GE (Clock::now() - start, 20ms);
    EXPECT_TRUE (stop.sleep (0));
}

TEST (StopSignal, StopRequestWakesASleeperAtOnce)
{
    StopSignal stop;
    std::atomic<bool> sleeping { false };
    // `sleeping` is set just before the sleep starts, so the stop may land just before or during
    // it; the sleep must end at once either way.
    auto sleeper = std::async (std::launch::async, [&] {
        sleeping = true;
        return stop.sleep (60000);
    });
    while (! sleeping)
        std::this_thread::yield();

    stop.requestStop();
    ASSERT_EQ (sleeper.wait_for (5s), std::future_status::ready);
    EXPECT_FALSE (sleeper.get());
}

TEST (StopSignal, SleepsAfterAStopEndAtOnceUntilReset)
{
    StopSignal stop;
    stop.requestStop();
    const auto start = Clock::now();
    EXPECT_FALSE (stop.sleep (60000));
    EXPECT_FALSE (stop.sleep (0));
    EXPECT_LT (Clock::now() - start, 5s);
    EXPECT_TRUE (stop.isStopRequested());

    stop.reset();
    EXPECT_FALSE (stop.isStopRequested());
    EXPECT_TRUE (stop.sleep (1));
}
