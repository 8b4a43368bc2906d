#pragma once

// For tests that run the DMX output thread: waiting for a condition with a deadline,
// the thread's and the driver's waits shortened, or the thread kept still.

#include "output/DmxHandler.h"

#include <chrono>
#include <functional>
#include <thread>

namespace velta::test
{

// Polls the condition every millisecond until it holds or the time is up.
inline bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds (5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// The output thread's waits shortened so that a test connects within a few tens of
// milliseconds; the frame period stays as shipped.
inline DmxHandler::Timings quickHandlerTimings()
{
    DmxHandler::Timings timings;
    timings.startupSteps = 3;
    timings.startupStepMs = 10;
    timings.searchRetryMs = 20;
    timings.usb.settleMs = 1;
    timings.usb.flushStepMs = 1;
    timings.usb.replyFirstWaitMs = 10;
    timings.usb.replyPollMs = 20;
    timings.usb.emptyListingWaitMs = 20;
    timings.usb.failedOpenWaitMs = 10;
    timings.usb.searchMs = 100;
    return timings;
}

// The first universe brings up the DMX output, whose thread would search for the
// interface and write status texts under dmxLock while a test ticks the universe and
// reads the status text. Here it keeps the text its handler starts with and waits.
inline void keepOutputThreadQuiet()
{
    DmxHandler::Timings quiet;
    quiet.startupSteps = 1;
    quiet.startupStepMs = 24 * 60 * 60 * 1000;
    DmxHandler::setTimings (quiet);
}

} // namespace velta::test
