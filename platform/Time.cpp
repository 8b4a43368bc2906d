/*
 * Millisecond counts from the steady clock, and a sleep that ignores zero or negative durations.
 */
#include "Time.h"

#include <chrono>
#include <thread>

namespace velta
{

uint64_t getMillisecondCounter64()
{
    using namespace std::chrono;
    return static_cast<uint64_t> (duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count());
}

uint32_t getMillisecondCounter()
{
    // The cast keeps the low 32 bits, so the count wraps to 0 after 4294967295.
    return static_cast<uint32_t> (getMillisecondCounter64());
}

void sleepMilliseconds (int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}

} // namespace velta
