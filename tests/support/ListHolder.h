#pragma once

// Holds an Observable's observer list on another thread: while a notification with code
// generalChange is inside update, the list stays taken until release is set.

#include "engine/model/Observable.h"

#include <atomic>
#include <thread>

namespace velta::test
{

struct ListHolder : Observer
{
    void update (Observable*, int code) override
    {
        if (code != Notification::generalChange)
            return;
        inside = true;
        while (! release)
            std::this_thread::yield();
        inside = false;
    }

    std::atomic<bool> inside { false };
    std::atomic<bool> release { false };
};

} // namespace velta::test
