#pragma once

// Serialises preset applications and the drain of the engine's pending-preset queue.
// Presets are applied on whichever thread chooses them (autoplay on the audio thread,
// the queue's drain, editor and host calls on the message thread, macros on theirs);
// this guard makes sure only one application runs at a time (a second one queues its
// preset instead), that a preset removed from the engine is dropped from the queue and
// from a running drain, and that a caller about to delete a preset waits until another
// thread has finished applying it. Its short spin lock also guards the engine's current
// preset. The audio thread only ever takes the lock for a few pointer operations.

#include "engine/presets/PendingPresetQueue.h"

#include <array>
#include <atomic>
#include <thread>

namespace velta
{

class CmPreset;

// A lock for a handful of pointer operations: spins briefly, then yields. Any thread.
class SpinLock
{
public:
    SpinLock() = default;
    SpinLock (const SpinLock&) = delete;
    SpinLock& operator= (const SpinLock&) = delete;

    void lock() noexcept
    {
        for (int spins = 0; flag.test_and_set (std::memory_order_acquire); ++spins)
            if (spins >= spinsBeforeYield)
                std::this_thread::yield();
    }

    bool try_lock() noexcept { return ! flag.test_and_set (std::memory_order_acquire); }
    void unlock() noexcept { flag.clear (std::memory_order_release); }

private:
    static constexpr int spinsBeforeYield = 64;
    std::atomic_flag flag = ATOMIC_FLAG_INIT;
};

class PresetApplyGuard
{
public:
    explicit PresetApplyGuard (PendingPresetQueue& queueToGuard) : queue (queueToGuard) {}
    PresetApplyGuard (const PresetApplyGuard&) = delete;
    PresetApplyGuard& operator= (const PresetApplyGuard&) = delete;

    // Marks preset as being applied by the calling thread and returns true; when another
    // application runs, queues preset instead and returns false. Any thread.
    bool beginApply (CmPreset* preset);

    // Appends preset to the queue; false (and counted as dropped) when the queue is full.
    // Any thread.
    bool enqueue (CmPreset* preset);

    // Clears the mark set by beginApply or nextForDrain. Any thread.
    void endApply();

    // True while a preset is being applied. Any thread.
    bool isApplying() const noexcept { return applying.load (std::memory_order_acquire); }

    // Presets that enqueue and beginApply could not queue because the queue was full.
    // Any thread.
    int getNumDropped() const noexcept { return numDropped.load (std::memory_order_relaxed); }

    // Draining, message thread only: startDrain takes everything queued so far and
    // returns whether there is anything to apply (false inside a running drain);
    // nextForDrain then hands the taken presets out oldest first, each marked as being
    // applied (call endApply after it), skipping presets forgotten meanwhile and waiting
    // while another thread applies one. Presets queued during a drain wait for the next.
    bool startDrain();
    CmPreset* nextForDrain();

    // Drops preset from the queue and the running drain, then runs underLock still
    // holding the lock (to drop the engine's other references, such as its current
    // preset). When another thread is applying that very preset it first waits for the
    // end of that application, so the caller may delete the preset afterwards. Any
    // thread but the audio thread.
    template <typename Fn>
    void forget (const CmPreset* preset, Fn&& underLock)
    {
        for (;;)
        {
            lock.lock();
            if (isAppliedElsewhereLocked (preset))
            {
                lock.unlock();
                waitBriefly();
                continue;
            }
            removeLocked (preset);
            underLock();
            lock.unlock();
            return;
        }
    }

    // As forget for every preset at once (a show change, clearing): empties the queue
    // and the running drain, waiting while another thread applies any preset.
    template <typename Fn>
    void forgetAll (Fn&& underLock)
    {
        for (;;)
        {
            lock.lock();
            if (applying.load (std::memory_order_relaxed) && applyingThread != std::this_thread::get_id())
            {
                lock.unlock();
                waitBriefly();
                continue;
            }
            queue.clear();
            for (size_t i = drainPosition; i < drainCount; ++i)
                draining[i] = nullptr;
            underLock();
            lock.unlock();
            return;
        }
    }

    // Runs fn under the guard's lock; fn must be short and must not take it again.
    template <typename Fn>
    void withLock (Fn&& fn)
    {
        lock.lock();
        fn();
        lock.unlock();
    }

private:
    bool isAppliedElsewhereLocked (const CmPreset* preset) const;
    void removeLocked (const CmPreset* preset);
    void markLocked (const CmPreset* preset);
    static void waitBriefly();

    PendingPresetQueue& queue;
    SpinLock lock;
    std::array<CmPreset*, PendingPresetQueue::capacity> draining {};
    size_t drainCount = 0;
    size_t drainPosition = 0;
    std::atomic<bool> applying { false };
    std::atomic<int> numDropped { 0 };
    const CmPreset* applyingPreset = nullptr;
    std::thread::id applyingThread;
};

} // namespace velta
