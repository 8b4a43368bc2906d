#include "output/StopSignal.h"

#include <chrono>

namespace velta
{

void StopSignal::requestStop()
{
    {
        // Set under the lock so that a sleeper between its test and its wait cannot miss it.
        const std::lock_guard<std::mutex> guard (lock);
        stopRequested.store (true, std::memory_order_release);
    }
    wakeUp.notify_all();
}

void StopSignal::reset()
{
    const std::lock_guard<std::mutex> guard (lock);
    stopRequested.store (false, std::memory_order_release);
}

bool StopSignal::sleep (int milliseconds)
{
    std::unique_lock<std::mutex> guard (lock);
    if (milliseconds <= 0)
        return ! isStopRequested();

    return ! wakeUp.wait_for (guard, std::chrono::milliseconds (milliseconds), [this] { return isStopRequested(); });
}

} // namespace velta
