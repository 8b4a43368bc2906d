#pragma once

// The macro console: the texts macros write with VeltaWrite and the tracebacks of macros
// that end with an exception. No console window exists, so the texts wait in a backlog
// that keeps the last 100. Any thread (macros may run on any thread).

#include <cstddef>
#include <string>
#include <vector>

namespace velta
{

static constexpr size_t consoleBacklogSize = 100;

// Appends a copy of text exactly as written (a line break stays, none is added; an
// empty text is an empty entry); when 100 are kept the oldest goes first. A null text
// is ignored.
void writeConsoleLine (const char* text);

// The backlog, oldest first.
std::vector<std::string> getConsoleBacklog();

// Empties the backlog.
void clearConsoleBacklog();

} // namespace velta
