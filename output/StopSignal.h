#pragma once

// A stop request shared by a worker thread and everything that waits on it (the
// output thread and the USB interface driver): their waits go through sleep(), which
// ends as soon as a stop is requested, so closing never waits for a whole search.
// Any thread.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace velta
{

class StopSignal
{
public:
    StopSignal() = default;
    StopSignal (const StopSignal&) = delete;
    StopSignal& operator= (const StopSignal&) = delete;

    // Wakes every sleeper; later sleeps return at once until reset().
    void requestStop();
    // For a thread that is started again.
    void reset();
    bool isStopRequested() const { return stopRequested.load (std::memory_order_acquire); }

    // Waits the given time unless a stop is requested before or during the wait.
    // Returns true when the whole time passed, false when a stop ended it.
    bool sleep (int milliseconds);

private:
    std::mutex lock;
    std::condition_variable wakeUp;
    std::atomic<bool> stopRequested { false };
};

} // namespace velta
