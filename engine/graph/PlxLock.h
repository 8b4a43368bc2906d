#pragma once

// The engine's block lock: a busy flag that a block holds for the whole host block and
// that the graph's teardown and the loader take so that a block never runs on a graph
// being changed. It remembers its owner thread, so a holder that calls back into the
// engine (a preset applied from inside a block, a teardown from the audio thread) can
// tell, and a second guard on the same thread neither waits nor releases. Any thread.

#include <atomic>
#include <thread>

namespace velta
{

class PlxLockFlag
{
public:
    PlxLockFlag() = default;
    PlxLockFlag (const PlxLockFlag&) = delete;
    PlxLockFlag& operator= (const PlxLockFlag&) = delete;

    // One atomic test-and-set; false when another holder has it. Any thread.
    bool tryAcquire() noexcept;

    // Waits in 1 ms sleeps until the flag is free, then takes it. Any thread.
    void acquire() noexcept;

    // Clears the flag; only its holder calls this. Any thread.
    void release() noexcept;

    bool isHeld() const noexcept { return busy.load (std::memory_order_acquire); }

    // True on the thread that holds the flag (inside a block, on the audio thread).
    bool isHeldByCurrentThread() const noexcept;

private:
    std::atomic<bool> busy { false };
    std::atomic<std::thread::id> owner {};
};

// Scoped guard over a PlxLockFlag. Re-entrant on the owner thread: the inner guard
// neither waits nor clears the flag. Any thread.
class PlxLock
{
public:
    explicit PlxLock (PlxLockFlag& flagToHold) noexcept;
    ~PlxLock();

    PlxLock (const PlxLock&) = delete;
    PlxLock& operator= (const PlxLock&) = delete;

    // False for a guard nested inside another one of the same thread.
    bool ownsFlag() const noexcept { return owns; }

private:
    PlxLockFlag& flag;
    bool owns = false;
};

} // namespace velta
