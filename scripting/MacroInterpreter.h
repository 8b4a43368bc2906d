#pragma once

// The embedded Python 3 interpreter that runs macros: one per process, started by the
// first plug-in instance and never finalised, shared by every instance (one module path,
// one "_DmxApi", one main namespace for every start-up script and macro). Macros may run
// on any thread: every entry takes the interpreter lock itself, and while none runs the
// lock is free (the starting thread releases it after start-up). The interpreter installs
// no signal handlers, and nothing a macro does (an exception, sys.exit) ends the process.

#include <string>

namespace velta
{

// How long a start-up waits for its start-up script before it goes on without it.
constexpr int startupScriptWaitMs = 500;

// The processor's start-up, once per plug-in instance and before its engine is built:
// prints "PLX Python Version : <version>" to standard output, initialises the interpreter
// when none runs yet (first making the interpreter's library visible to the extension
// modules it loads), sets the module path to the installation folder's "Macros" and
// "Macros/Python" followed by the interpreter's own library folders, makes a new
// "_DmxApi" the module that macros import, and starts the installation folder's
// "Macros/System/Startup.py" on a thread of its own ("VeltaStartup"), waiting for it at
// most startupScriptWaitMs: a script that loops or runs long goes on beside the host's
// loading instead of holding it up. Without an installation folder no macro folder goes
// on the path and no start-up script runs. Any thread; start-ups run one at a time up to
// their scripts. Throws std::system_error when the script's thread cannot start.
void startMacroInterpreter();

// True once the interpreter runs (ours, or one the host process started).
bool isMacroInterpreterRunning();

// Runs the Python file at path in the main namespace on the calling thread and returns
// when it ends. False when the interpreter does not run or the file cannot be opened for
// reading (a missing file, a folder, anything but a regular file); true otherwise,
// whatever the script did. A script that raises (sys.exit included) ends there: its
// traceback goes to standard error and, line by line, to the macro console, and what it
// changed before stays changed.
bool RunPythonFile (std::string path);

// Makes a new "_DmxApi" the module that macros import, then RunPythonFile (path).
bool RunMacroFile (std::string path);

} // namespace velta
