/*
 * Tests PresetApplyGuard, which orders preset applications around a PendingPresetQueue. startDrain
 * claims a drain. nextForDrain then hands out the queued presets oldest first, skipping null
 * entries and leaving later pushes for the next drain, and each one must be followed by endApply.
 * beginApply either starts an application at once or, when another is running, queues the preset.
 * forget removes a preset from the queue and from a running drain, runs its callback, and waits
 * for any application of that preset on another thread to finish.
 */
#include "engine/presets/PresetApplyGuard.h"

#include "engine/presets/CmPreset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velta;

namespace
{
struct Presets
{
    // Eight presets in a vector that is never resized, so their addresses stay valid and distinct
    // for the whole test.
    std::vector<CmPreset> storage = std::vector<CmPreset> (8, CmPreset ("P"));
    CmPreset* operator[] (size_t i) { return &storage[i]; }
};

// The waiting presets, oldest first, left in the queue.
std::vector<CmPreset*> queued (PendingPresetQueue& queue)
{
    std::array<CmPreset*, PendingPresetQueue::capacity> taken {};
    const size_t n = queue.takeAll (taken);
    for (size_t i = 0; i < n; ++i)
        queue.push (taken[i]);
    return { taken.begin(), taken.begin() + static_cast<std::ptrdiff_t> (n) };
}

std::vector<CmPreset*> drainAll (PresetApplyGuard& guard)
{
    std::vector<CmPreset*> applied;
    // startDrain refuses when a drain is already running or nothing is queued, and the result is
    // then empty.
    if (guard.startDrain())
        while (CmPreset* p = guard.nextForDrain())
        {
            applied.push_back (p);
            guard.endApply();
        }
    return applied;
}

struct GuardTest : ::testing::Test
{
    Presets p;
    PendingPresetQueue queue;
    PresetApplyGuard guard { queue };
};
} // namespace

TEST_F (GuardTest, DrainsOldestFirstAndLeavesPresetsQueuedDuringTheDrainForTheNext)
{
    queue.push (p[0]);
    queue.push (p[1]);
    // The null entry is skipped by nextForDrain and never appears among the applied presets.
    queue.push (nullptr);
    queue.push (p[2]);

    ASSERT_TRUE (guard.startDrain());
    std::vector<CmPreset*> applied;
    while (CmPreset* preset = guard.nextForDrain())
    {
        EXPECT_TRUE (guard.isApplying());
        applied.push_back (preset);
        if (preset == p[0])
        {
            queue.push (p[3]);
            // p[3], pushed during the drain, is not handed out by it. It stays queued and is the
            // whole of the next drain.
            EXPECT_FALSE (guard.startDrain()) << "a drain inside a drain";
        }
        guard.endApply();
    }

    EXPECT_EQ (applied, (std::vector<CmPreset*> { p[0], p[1], p[2] }));
    EXPECT_EQ (queued (queue), (std::vector<CmPreset*> { p[3] }));
    EXPECT_EQ (drainAll (guard), (std::vector<CmPreset*> { p[3] }));
    EXPECT_FALSE (guard.startDrain());
}

TEST_F (GuardTest, ForgottenPresetLeavesQueueAndRunningDrain)
{
    // p[1] is queued twice and pushed once more after the drain has started. forget removes it
    // from the drain's remaining entries and from the queue, which leaves only p[2].
    for (size_t i : { 0, 1, 2, 1 })
        queue.push (p[i]);

    ASSERT_TRUE (guard.startDrain());
    CmPreset* first = guard.nextForDrain();
    guard.endApply();
    queue.push (p[1]);

    bool calledUnderLock = false;
    guard.forget (p[1], [&] { calledUnderLock = true; });

    std::vector<CmPreset*> rest;
    while (CmPreset* preset = guard.nextForDrain())
    {
        rest.push_back (preset);
        guard.endApply();
    }

    EXPECT_EQ (first, p[0]);
    EXPECT_TRUE (calledUnderLock);
    EXPECT_EQ (rest, (std::vector<CmPreset*> { p[2] }));
    EXPECT_TRUE (queue.isEmpty());
}

TEST_F (GuardTest, ApplyWhileAnotherRunsQueuesInstead)
{
    ASSERT_TRUE (guard.beginApply (p[0]));
    EXPECT_TRUE (guard.isApplying());
    // The second beginApply fails while the first is running, and p[1] is put in the queue
    // instead.
    EXPECT_FALSE (guard.beginApply (p[1]));
    guard.endApply();
    EXPECT_FALSE (guard.isApplying());

    EXPECT_EQ (queued (queue), (std::vector<CmPreset*> { p[1] }));
}

TEST_F (GuardTest, DrainWaitsForAnApplicationOnAnotherThreadAndKeepsItsOrder)
{
    queue.push (p[0]);
    queue.push (p[1]);
    ASSERT_TRUE (guard.startDrain());

    std::atomic<bool> started { false }, finished { false };
    std::thread autoplay ([&] {
        ASSERT_TRUE (guard.beginApply (p[5]));
        started = true;
        for (int i = 0; i < 1000; ++i) // give a drain that does not wait time to run ahead
            std::this_thread::yield();
        finished = true;
        guard.endApply();
    });

    while (! started)
        std::this_thread::yield();

    // nextForDrain waits until the other thread's application has ended before handing out p[0].
    // p[5] never joins the drain, and p[0] and p[1] keep their order.
    EXPECT_EQ (guard.nextForDrain(), p[0]);
    EXPECT_TRUE (finished.load()) << "the drain applied while autoplay was applying";
    guard.endApply();
    EXPECT_EQ (guard.nextForDrain(), p[1]);
    guard.endApply();
    EXPECT_EQ (guard.nextForDrain(), nullptr);
    autoplay.join();
}

TEST_F (GuardTest, ForgetWaitsForAnApplicationOfThatPresetOnAnotherThread)
{
    std::atomic<bool> started { false }, aboutToForget { false }, finished { false };

    std::thread applier ([&] {
        ASSERT_TRUE (guard.beginApply (p[0]));
        started = true;
        while (! aboutToForget)
            std::this_thread::yield();
        for (int i = 0; i < 1000; ++i) // give a faulty forget time to return early
            std::this_thread::yield();
        finished = true;
        guard.endApply();
    });

    while (! started)
        std::this_thread::yield();

    aboutToForget = true;
    // forget must not return until the applier's endApply, so finished is already true.
    guard.forget (p[0], [] {});
    EXPECT_TRUE (finished.load()) << "forget returned while the preset was still being applied";
    applier.join();
}

TEST_F (GuardTest, ProducerThreadAndDrainingThreadLoseNothing)
{
    // Even choices are pushed and retried while the queue is full, so none of them is lost. Odd
    // choices call beginApply, which either applies at once or falls back to the guard's handling.
    // The sum checked below must equal the 20000 choices.
    constexpr int numChoices = 20000;
    std::atomic<bool> producerDone { false };
    int appliedAtOnce = 0;

    std::thread producer ([&] {
        for (int i = 0; i < numChoices; ++i)
        {
            // Half queued, half applied at once (which may find the drain applying).
            if (i % 2 == 0)
            {
                while (! queue.push (p[size_t (i % 8)]))
                    std::this_thread::yield(); // full: the drain catches up
            }
            else if (guard.beginApply (p[size_t (i % 8)]))
            {
                ++appliedAtOnce;
                guard.endApply();
            }
        }
        producerDone = true;
    });

    int drained = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while ((! producerDone || ! queue.isEmpty()) && std::chrono::steady_clock::now() < deadline)
        drained += int (drainAll (guard).size());

    producer.join();
    drained += int (drainAll (guard).size());

    EXPECT_EQ (drained + appliedAtOnce + guard.getNumDropped(), numChoices);
    EXPECT_TRUE (queue.isEmpty());
    EXPECT_FALSE (guard.isApplying());
}
