/*
 * Checks the fixed-capacity queue of preset pointers. Pushes succeed up to capacity and the next
 * one is refused. remove takes one entry out of the middle, and takeAll empties the queue into the
 * caller's array in push order. The second test pushes from two threads at once and expects all
 * 100 entries back, which can pass only if capacity is at least 100.
 */
#include "engine/presets/PendingPresetQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace velta;

namespace
{
    // The queue never looks inside a preset; addresses of plain ints stand in for them.
    CmPreset* fakePreset (int& slot) { return reinterpret_cast<CmPreset*> (&slot); }
} // namespace

TEST (PendingPresetQueue, DrainsOldestFirstAndRefusesWhenFull)
{
    PendingPresetQueue queue;
    // One slot more than the capacity, so the refused push uses an address that is not already
    // queued.
    std::vector<int> slots (PendingPresetQueue::capacity + 1);

    for (size_t i = 0; i < PendingPresetQueue::capacity; ++i)
        ASSERT_TRUE (queue.push (fakePreset (slots[i])));
    EXPECT_FALSE (queue.push (fakePreset (slots.back())));

    // After the second entry is removed, the third follows directly behind the first, so the gap
    // closes without changing order.
    queue.remove (fakePreset (slots[1]));
    std::array<CmPreset*, PendingPresetQueue::capacity> taken {};
    ASSERT_EQ (queue.takeAll (taken), PendingPresetQueue::capacity - 1);
    EXPECT_EQ (taken[0], fakePreset (slots[0]));
    EXPECT_EQ (taken[1], fakePreset (slots[2]));
    EXPECT_TRUE (queue.isEmpty());
}

TEST (PendingPresetQueue, AppendsFromTwoThreadsLoseNothing)
{
    PendingPresetQueue queue;
    int a = 0, b = 0;
    std::array<CmPreset*, PendingPresetQueue::capacity> taken {};
    size_t total = 0;

    // Each thread pushes the same address 50 times; duplicates are kept, so all 100 pushes must be
    // counted.
    std::thread audio ([&] { for (int i = 0; i < 50; ++i) queue.push (fakePreset (a)); });
    std::thread message ([&] { for (int i = 0; i < 50; ++i) queue.push (fakePreset (b)); });
    audio.join();
    message.join();
    total += queue.takeAll (taken);
    EXPECT_EQ (total, 100u);
}
