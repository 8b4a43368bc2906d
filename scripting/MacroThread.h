#pragma once

// The macro thread: macro files the user chooses in the editor run here, one after the
// other in the order they were chosen, so that a long or looping macro never holds up
// the message thread and with it the editor and the host's window. The thread
// ("VeltaMacros") starts when a macro is chosen and ends once none is waiting; it holds
// nothing of the editor or the instance that chose the macro. Any thread.

#include <string>

namespace velta
{

// Queues the macro file at path for the macro thread (RunPythonFile). False, with nothing
// queued, when the thread cannot be started.
bool runMacroOnMacroThread (const std::string& path);

// Whether no macro waits or runs on the macro thread; waits for that at most timeoutMs.
bool waitForMacroThreadIdle (int timeoutMs);

} // namespace velta
