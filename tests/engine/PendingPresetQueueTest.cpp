#include "engine/PendingPresetQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

using namespace velta;

namespace
{
// The queue only stores and compares preset pointers; these stand in for presets.
struct FakePresets
{
    std::array<char, 64> storage {};
    CmPreset* operator[] (size_t i) { return reinterpret_cast<CmPreset*> (&storage[i]); }
};

std::vector<CmPreset*> drainAll (PendingPresetQueue& queue)
{
    std::vector<CmPreset*> applied;
    if (queue.startDrain())
        while (CmPreset* p = queue.nextForDrain())
        {
            applied.push_back (p);
            queue.endApply();
        }
    return applied;
}
} // namespace

TEST (PendingPresetQueue, DrainsOldestFirstAndLeavesLaterPushesForNextDrain)
{
    FakePresets p;
    PendingPresetQueue queue;
    queue.push (p[0]);
    queue.push (p[1]);
    queue.push (nullptr);
    queue.push (p[2]);

    ASSERT_TRUE (queue.startDrain());
    std::vector<CmPreset*> applied;
    while (CmPreset* preset = queue.nextForDrain())
    {
        applied.push_back (preset);
        if (preset == p[0])
            queue.push (p[3]);
        queue.endApply();
    }

    EXPECT_EQ (applied, (std::vector<CmPreset*> { p[0], p[1], p[2] }));
    EXPECT_EQ (queue.getQueued(), (std::vector<CmPreset*> { p[3] }));
    EXPECT_EQ (drainAll (queue), (std::vector<CmPreset*> { p[3] }));
    EXPECT_FALSE (queue.startDrain());
}

TEST (PendingPresetQueue, ForgottenPresetLeavesQueueAndRunningDrain)
{
    FakePresets p;
    PendingPresetQueue queue;
    for (size_t i : { 0, 1, 2, 1 })
        queue.push (p[i]);

    ASSERT_TRUE (queue.startDrain());
    CmPreset* first = queue.nextForDrain();
    queue.endApply();
    queue.push (p[1]);

    bool calledUnderLock = false;
    queue.forget (p[1], [&] { calledUnderLock = true; });

    std::vector<CmPreset*> rest;
    while (CmPreset* preset = queue.nextForDrain())
    {
        rest.push_back (preset);
        queue.endApply();
    }

    EXPECT_EQ (first, p[0]);
    EXPECT_TRUE (calledUnderLock);
    EXPECT_EQ (rest, (std::vector<CmPreset*> { p[2] }));
    EXPECT_EQ (queue.size(), 0u);
}

TEST (PendingPresetQueue, ApplyWhileAnotherRunsQueuesInstead)
{
    FakePresets p;
    PendingPresetQueue queue;

    ASSERT_TRUE (queue.beginApply (p[0]));
    EXPECT_TRUE (queue.isApplying());
    EXPECT_FALSE (queue.beginApply (p[1]));
    queue.endApply();
    EXPECT_FALSE (queue.isApplying());

    EXPECT_EQ (queue.getQueued(), (std::vector<CmPreset*> { p[1] }));
}

TEST (PendingPresetQueue, DrainMeetingAnotherApplicationPutsItsRestBackInOrder)
{
    FakePresets p;
    PendingPresetQueue queue;
    queue.push (p[0]);
    queue.push (p[1]);
    queue.push (p[2]);

    ASSERT_TRUE (queue.startDrain());
    ASSERT_EQ (queue.nextForDrain(), p[0]);
    queue.endApply();

    ASSERT_TRUE (queue.beginApply (p[5])); // autoplay, say
    queue.push (p[3]);
    EXPECT_EQ (queue.nextForDrain(), nullptr);
    queue.endApply();

    EXPECT_EQ (queue.getQueued(), (std::vector<CmPreset*> { p[1], p[2], p[3] }));
}

TEST (PendingPresetQueue, ForgetWaitsForAnApplicationOfThatPresetOnAnotherThread)
{
    FakePresets p;
    PendingPresetQueue queue;
    std::atomic<bool> started { false }, aboutToForget { false }, finished { false };

    std::thread applier ([&] {
        ASSERT_TRUE (queue.beginApply (p[0]));
        started = true;
        while (! aboutToForget)
            std::this_thread::yield();
        for (int i = 0; i < 1000; ++i) // give a faulty forget time to return early
            std::this_thread::yield();
        finished = true;
        queue.endApply();
    });

    while (! started)
        std::this_thread::yield();

    aboutToForget = true;
    queue.forget (p[0]);
    EXPECT_TRUE (finished.load()) << "forget returned while the preset was still being applied";
    applier.join();
}

TEST (PendingPresetQueue, ProducerThreadAndDrainingThreadLoseNothing)
{
    FakePresets p;
    PendingPresetQueue queue;
    constexpr int numPushes = 20000;
    std::atomic<bool> producerDone { false };
    int appliedAtOnce = 0;

    std::thread producer ([&] {
        for (int i = 0; i < numPushes; ++i)
        {
            // Half of them as an at-once application that may find a drain running.
            if (i % 2 == 0)
                queue.push (p[size_t (i % 8)]);
            else if (queue.beginApply (p[size_t (i % 8)]))
            {
                ++appliedAtOnce;
                queue.endApply();
            }
        }
        producerDone = true;
    });

    int drained = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while ((! producerDone || queue.size() > 0) && std::chrono::steady_clock::now() < deadline)
        drained += int (drainAll (queue).size());

    producer.join();
    drained += int (drainAll (queue).size());

    EXPECT_EQ (drained + appliedAtOnce, numPushes);
    EXPECT_EQ (queue.size(), 0u);
    EXPECT_FALSE (queue.isApplying());
}
