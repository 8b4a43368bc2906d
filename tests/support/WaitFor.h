#pragma once

// Waiting in threaded tests: a condition polled with a deadline, never a fixed sleep.

#include <chrono>
#include <thread>

namespace velta::test
{

// True once the condition holds; false when the limit passed first.
template <typename Condition>
bool waitFor (Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds (5000))
{
    const auto end = std::chrono::steady_clock::now() + limit;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::yield();
    }

    return true;
}

} // namespace velta::test
