#include "scripting/MacroConsole.h"

#include <deque>
#include <mutex>

namespace velta
{

namespace
{
std::mutex consoleLock;
std::deque<std::string> consoleBacklog;
} // namespace

void writeConsoleLine (const char* text)
{
    if (text == nullptr)
        return;

    std::string line (text);
    const std::lock_guard<std::mutex> guard (consoleLock);
    while (consoleBacklog.size() >= consoleBacklogSize)
        consoleBacklog.pop_front();
    consoleBacklog.push_back (std::move (line));
}

std::vector<std::string> getConsoleBacklog()
{
    const std::lock_guard<std::mutex> guard (consoleLock);
    return { consoleBacklog.begin(), consoleBacklog.end() };
}

void clearConsoleBacklog()
{
    const std::lock_guard<std::mutex> guard (consoleLock);
    consoleBacklog.clear();
}

} // namespace velta
