#pragma once

// Macro tests run the real interpreter, one per test process as in the plug-in: a fresh
// home with an installation folder whose "Macros" the test writes, macros run from
// files, and Python expressions evaluated in the macros' own namespace.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "support/DmxHandlerSupport.h"
#include "support/TempHome.h"

#include "dmx/universe/CrossfadeTime.h"
#include "dmx/universe/DmxUniverse.h"
#include "dmx/modules/LightingModules.h"
#include "dmx/universe/Oscillators.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "output/DmxHandler.h"
#include "platform/Folders.h"
#include "scripting/MacroConsole.h"
#include "scripting/MacroInterpreter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velta::test
{

// The interpreter lock for test code that calls Python itself.
struct PythonLock
{
    PythonLock() : state (PyGILState_Ensure()) {}
    ~PythonLock() { PyGILState_Release (state); }
    PythonLock (const PythonLock&) = delete;
    PythonLock& operator= (const PythonLock&) = delete;
    PyGILState_STATE state;
};

// The repr of the expression's value in the main namespace, or "<type>: <message>" for
// the exception it raised.
inline std::string evaluate (const std::string& expression)
{
    const PythonLock lock;
    PyObject* globals = PyModule_GetDict (PyImport_AddModule ("__main__"));
    PyObject* value = PyRun_String (expression.c_str(), Py_eval_input, globals, globals);
    PyObject* text = nullptr;
    std::string prefix;
    if (value != nullptr)
    {
        text = PyObject_Repr (value);
        Py_DECREF (value);
    }
    else
    {
        PyObject *type, *error, *traceback;
        PyErr_Fetch (&type, &error, &traceback);
        PyErr_NormalizeException (&type, &error, &traceback);
        prefix = std::string (reinterpret_cast<PyTypeObject*> (type)->tp_name) + ": ";
        text = PyObject_Str (error);
        Py_XDECREF (type);
        Py_XDECREF (error);
        Py_XDECREF (traceback);
    }
    const char* utf8 = text != nullptr ? PyUnicode_AsUTF8 (text) : nullptr;
    std::string result = prefix + (utf8 != nullptr ? utf8 : "?");
    Py_XDECREF (text);
    PyErr_Clear();
    return result;
}

// Runs statements in the main namespace; false when they raised.
inline bool execute (const std::string& statements)
{
    const PythonLock lock;
    PyObject* globals = PyModule_GetDict (PyImport_AddModule ("__main__"));
    PyObject* result = PyRun_String (statements.c_str(), Py_file_input, globals, globals);
    const bool ok = result != nullptr;
    Py_XDECREF (result);
    PyErr_Clear();
    return ok;
}

// A fresh home with an installation folder; the interpreter started on it (the first
// test of the process starts it, later ones run a start-up again), the console emptied.
class MacroTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        install = home.path() + "/install";
        std::filesystem::create_directories (install + "/Macros/System");
        std::filesystem::create_directories (install + "/Macros/Python");
        setInstallFolder (install);
        registerLightingModules (DspModuleFactory::instance());
        // The first universe brings up the DMX output; it keeps the text it starts with.
        test::keepOutputThreadQuiet();
        startMacroInterpreter();
        clearConsoleBacklog();
        execute ("import _DmxApi");
    }

    // Puts back what the macros and the engines' global fade set process-wide.
    void TearDown() override
    {
        setInstallFolder ({});
        crossfadeSeconds.reset();
        lfoSpeedFactor.set (1.0f);
        lfoClockSync.set (true);
        DmxHandler::SetGrandMaster (1.0f);
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        DmxHandler::outputValues.fill (0);
        DmxHandler::invertFlags.fill (0);
        DmxHandler::dimmerFlags.fill (1);
        DmxHandler::blackoutValues.fill (-1);
    }

    // Writes a macro under the installation folder's "Macros"; returns its path.
    std::string writeMacro (const std::string& relativePath, const std::string& text) const
    {
        return home.writeFile ("install/Macros/" + relativePath, text);
    }

    // Writes the macro and runs it.
    bool runMacro (const std::string& text, const std::string& name = "Test.py") const
    {
        return RunPythonFile (writeMacro (name, text));
    }

    TempHome home;
    std::string install;
};

} // namespace velta::test
