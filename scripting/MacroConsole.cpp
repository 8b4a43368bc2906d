/*
 * Keeps the console backlog in one process-wide deque behind a mutex: writers drop the oldest
 * entries before appending, and readers copy or clear it under the same lock.
 */
#include "scripting/MacroConsole.h"

#include <deque>
#include <mutex>

namespace velta
{

namespace
{
struct Console
{
    std::mutex lock;
    std::deque<std::string> backlog;
};

// Never destroyed: a macro may still write while the process exits.
Console& console()
{
    static auto* instance = new Console();
    return *instance;
}
} // namespace

void writeConsoleLine (const char* text)
{
    if (text == nullptr)
        return;

    // Copied before locking, so the lock covers only the deque edits.
    std::string line (text);
    auto& c = console();
    const std::lock_guard<std::mutex> guard (c.lock);
    while (c.backlog.size() >= consoleBacklogSize)
        c.backlog.pop_front();
    c.backlog.push_back (std::move (line));
}

std::vector<std::string> getConsoleBacklog()
{
    auto& c = console();
    const std::lock_guard<std::mutex> guard (c.lock);
    // A copy, so callers read it without holding the lock.
    return { c.backlog.begin(), c.backlog.end() };
}

void clearConsoleBacklog()
{
    auto& c = console();
    const std::lock_guard<std::mutex> guard (c.lock);
    c.backlog.clear();
}

} // namespace velta
