#include "scripting/MacroThread.h"

#include "scripting/MacroInterpreter.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace velta
{

namespace
{
struct MacroQueue
{
    std::mutex lock;
    std::condition_variable idle;
    std::deque<std::string> waiting;
    bool running = false;  // a thread takes the waiting macros
};

// Never destroyed: a macro may still run while the process exits.
MacroQueue& macroQueue()
{
    static auto* queue = new MacroQueue();
    return *queue;
}

void runWaitingMacros()
{
    ::pthread_setname_np (::pthread_self(), "VeltaMacros");
    auto& queue = macroQueue();
    for (;;)
    {
        std::string path;
        {
            const std::lock_guard<std::mutex> guard (queue.lock);
            if (queue.waiting.empty())
            {
                queue.running = false;
                queue.idle.notify_all();
                return;
            }
            path = std::move (queue.waiting.front());
            queue.waiting.pop_front();
        }
        // A file that cannot be opened runs nothing; a script's errors go to the console.
        RunPythonFile (path);
    }
}
} // namespace

bool runMacroOnMacroThread (const std::string& path)
{
    auto& queue = macroQueue();
    const std::lock_guard<std::mutex> guard (queue.lock);
    queue.waiting.push_back (path);
    if (queue.running)
        return true;

    try
    {
        std::thread (runWaitingMacros).detach();
    }
    catch (const std::system_error&)
    {
        queue.waiting.pop_back();
        return false;
    }
    queue.running = true;
    return true;
}

bool waitForMacroThreadIdle (int timeoutMs)
{
    auto& queue = macroQueue();
    std::unique_lock<std::mutex> guard (queue.lock);
    return queue.idle.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] { return ! queue.running && queue.waiting.empty(); });
}

} // namespace velta
