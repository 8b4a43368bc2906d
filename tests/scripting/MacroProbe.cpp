// A shared library that starts the macro interpreter the way the plug-in does, for a
// test program that loads it as a host loads the plug-in: with local symbol visibility,
// and without the interpreter's library in the program itself.

#include "platform/Folders.h"
#include "scripting/MacroConsole.h"
#include "scripting/MacroInterpreter.h"

#include <string>

// Starts the interpreter with the installation folder, runs the macro and returns the
// console's texts, joined.
extern "C" __attribute__ ((visibility ("default"))) const char* veltaRunMacroInProbe (const char* installFolder, const char* macroPath)
{
    static std::string console;
    velta::setInstallFolder (installFolder);
    velta::startMacroInterpreter();
    velta::clearConsoleBacklog();
    console = velta::RunPythonFile (macroPath) ? "ran\n" : "not run\n";
    for (const auto& text : velta::getConsoleBacklog())
        console += text;
    return console.c_str();
}
