#pragma once

// The engine's pending-preset queue and the mark that a preset is being applied.
// Presets are queued from the audio thread (autoplay) and the message thread and
// drained on the message thread; one short spin lock guards the queue, the drain, the
// applying mark and (through withLock) the engine's current preset, so that the audio
// thread never waits longer than a few list operations. Any thread unless marked.

#include <atomic>
#include <thread>
#include <vector>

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

class PendingPresetQueue
{
public:
    PendingPresetQueue();
    PendingPresetQueue (const PendingPresetQueue&) = delete;
    PendingPresetQueue& operator= (const PendingPresetQueue&) = delete;

    // Appends a preset (null is ignored). Any thread; allocates only when the queue
    // outgrows its reserve.
    void push (CmPreset* preset);

    // Marks preset as being applied by the calling thread and returns true; when another
    // application runs, queues preset instead and returns false (two applications never
    // race on the current preset). Any thread.
    bool beginApply (CmPreset* preset);

    // Clears the mark set by beginApply or nextForDrain. Any thread.
    void endApply();

    // True while a preset is being applied. Any thread.
    bool isApplying() const { return applying.load (std::memory_order_acquire); }

    // Draining, message thread only: startDrain moves the queue's contents into the
    // drain and returns whether there is anything to apply; nextForDrain then gives the
    // drained presets oldest first, each marked as being applied (call endApply after
    // it), skipping presets forgotten meanwhile. When another application runs it puts
    // the rest of the drain back at the front of the queue and returns null, as it does
    // at the end. Presets queued during a drain wait for the next one.
    bool startDrain();
    CmPreset* nextForDrain();

    // Removes every entry of preset from the queue and the running drain, then calls
    // underLock while still holding the lock (to drop other references to it, such as
    // the current preset). When another thread is applying that very preset it waits
    // until that application ends, so the caller may delete the preset afterwards.
    // Any thread but the audio thread.
    template <typename Fn>
    void forget (const CmPreset* preset, Fn&& underLock)
    {
        for (;;)
        {
            lock.lock();
            if (applying.load (std::memory_order_relaxed) && applyingPreset == preset
                && applyingThread != std::this_thread::get_id())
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

    void forget (const CmPreset* preset) { forget (preset, [] {}); }

    // Runs fn under the queue's lock; fn must be short and must not take the lock again.
    template <typename Fn>
    void withLock (Fn&& fn)
    {
        lock.lock();
        fn();
        lock.unlock();
    }

    // Copies of the waiting presets, oldest first, and their number. Any thread.
    std::vector<CmPreset*> getQueued() const;
    size_t size() const;

private:
    void removeLocked (const CmPreset* preset);
    static void waitBriefly();

    // The largest number of presets a few timer periods queue in practice.
    static constexpr size_t reserveSize = 256;

    mutable SpinLock lock;
    std::vector<CmPreset*> queue;
    std::vector<CmPreset*> draining;
    size_t drainPosition = 0;
    std::atomic<bool> applying { false };
    const CmPreset* applyingPreset = nullptr;
    std::thread::id applyingThread;
};

} // namespace velta
