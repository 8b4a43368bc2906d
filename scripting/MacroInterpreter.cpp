#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "scripting/MacroInterpreter.h"

#include "platform/CheckedFile.h"
#include "platform/Folders.h"
#include "scripting/DmxApiModule.h"
#include "scripting/MacroConsole.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace velta
{

namespace
{
// Start-ups run one at a time; everything below is written under it (or first, under
// the interpreter lock).
std::mutex startLock;
bool initialisationFailed = false;
bool libraryPathKnown = false;
std::vector<std::string> libraryPath;  // the interpreter's own module folders
PyObject* formatException = nullptr;   // traceback.format_exception, taken before any macro folder is on the path

// Holds the interpreter lock, with a thread state for the calling thread.
class InterpreterLock
{
public:
    InterpreterLock() : state (PyGILState_Ensure()) {}
    ~InterpreterLock() { PyGILState_Release (state); }

    InterpreterLock (const InterpreterLock&) = delete;
    InterpreterLock& operator= (const InterpreterLock&) = delete;

private:
    PyGILState_STATE state;
};

std::string macroFolder (const std::string& installFolder) { return installFolder + "/Macros"; }
std::string macroLibraryFolder (const std::string& installFolder) { return installFolder + "/Macros/Python"; }

// The host loads the plug-in with local symbol visibility, and with it the interpreter's
// library; the extension modules the interpreter loads later look for its symbols among
// the global ones.
void makeInterpreterLibraryGlobal()
{
    Dl_info info {};
    if (dladdr (reinterpret_cast<void*> (&Py_InitializeFromConfig), &info) != 0 && info.dli_fname != nullptr)
        dlopen (info.dli_fname, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);  // kept for the process's life
}

bool initialise()
{
    makeInterpreterLibraryGlobal();

    // Isolated from the environment and the user's site folders, leaving the host's locale
    // and signal handlers alone; text is UTF-8 whatever the locale.
    PyPreConfig preConfig;
    PyPreConfig_InitIsolatedConfig (&preConfig);
    preConfig.utf8_mode = 1;
    if (PyStatus_Exception (Py_PreInitialize (&preConfig)))
        return false;

    PyConfig config;
    PyConfig_InitIsolatedConfig (&config);
    config.install_signal_handlers = 0;
    config.site_import = 0;
    config.write_bytecode = 0;  // no cache folders in the installation folder
    const PyStatus status = Py_InitializeFromConfig (&config);
    PyConfig_Clear (&config);
    if (PyStatus_Exception (status))
        return false;

    // Other threads take the lock as they enter.
    PyEval_SaveThread();
    return true;
}

// Starts the interpreter once per process; false when it cannot be started.
bool ensureInterpreter()
{
    if (Py_IsInitialized())
        return true;
    if (initialisationFailed)
        return false;

    initialisationFailed = ! initialise();
    return ! initialisationFailed;
}

std::string toFileSystemText (PyObject* text)
{
    std::string result;
    if (PyObject* bytes = PyUnicode_EncodeFSDefault (text))
    {
        result.assign (PyBytes_AS_STRING (bytes), static_cast<size_t> (PyBytes_GET_SIZE (bytes)));
        Py_DECREF (bytes);
    }
    PyErr_Clear();
    return result;
}

// What the interpreter had on its path before the first start-up set ours (another
// start-up's macro folders left out), and its traceback formatter. Under the lock.
void learnInterpreterOnce (const std::string& installFolder)
{
    if (libraryPathKnown)
        return;
    libraryPathKnown = true;

    if (PyObject* path = PySys_GetObject ("path"); path != nullptr && PyList_Check (path))
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE (path); ++i)
            if (PyObject* entry = PyList_GET_ITEM (path, i); PyUnicode_Check (entry))
                if (auto folder = toFileSystemText (entry);
                    ! folder.empty() && folder != macroFolder (installFolder) && folder != macroLibraryFolder (installFolder))
                    libraryPath.push_back (std::move (folder));

    if (PyObject* traceback = PyImport_ImportModule ("traceback"))
    {
        formatException = PyObject_GetAttrString (traceback, "format_exception");
        Py_DECREF (traceback);
    }
    PyErr_Clear();
}

// The macro folders first, then the interpreter's own. Under the lock.
void setModulePath (const std::string& installFolder)
{
    PyObject* path = PyList_New (0);
    if (path == nullptr)
    {
        PyErr_Clear();
        return;
    }

    const auto append = [path] (const std::string& folder) {
        if (PyObject* entry = PyUnicode_DecodeFSDefault (folder.c_str()))
        {
            PyList_Append (path, entry);
            Py_DECREF (entry);
        }
    };

    if (! installFolder.empty())
    {
        append (macroFolder (installFolder));
        append (macroLibraryFolder (installFolder));
    }
    for (const auto& folder : libraryPath)
        append (folder);

    PySys_SetObject ("path", path);
    Py_DECREF (path);
    PyErr_Clear();
}

// A regular file opened for reading; null for anything else (a FIFO would block).
FILE* openScript (const std::string& path)
{
    ReadProblem problem = ReadProblem::none;
    std::string reason;
    const int fd = openRegularFile (path, problem, reason);
    if (fd < 0)
        return nullptr;

    FILE* file = ::fdopen (fd, "r");
    if (file == nullptr)
        ::close (fd);
    return file;
}

// The formatted traceback, one console entry per line. Under the lock.
void writeTracebackToConsole (PyObject* type, PyObject* value, PyObject* traceback)
{
    std::string text;
    PyObject* lines = formatException == nullptr ? nullptr
                    : PyObject_CallFunctionObjArgs (formatException, type, value != nullptr ? value : Py_None,
                                                    traceback != nullptr ? traceback : Py_None, nullptr);
    PyObject* joined = nullptr;
    if (lines != nullptr)
        if (PyObject* empty = PyUnicode_FromString (""))
        {
            joined = PyUnicode_Join (empty, lines);
            Py_DECREF (empty);
        }
    if (joined == nullptr && value != nullptr)
        joined = PyObject_Str (value);

    if (joined != nullptr)
        if (PyObject* bytes = PyUnicode_AsEncodedString (joined, "utf-8", "backslashreplace"))
        {
            text.assign (PyBytes_AS_STRING (bytes), static_cast<size_t> (PyBytes_GET_SIZE (bytes)));
            Py_DECREF (bytes);
        }
    Py_XDECREF (joined);
    Py_XDECREF (lines);
    PyErr_Clear();

    for (size_t start = 0; start < text.size();)
    {
        const size_t end = text.find ('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        writeConsoleLine (text.substr (start, next - start).c_str());
        start = next;
    }
}

// A script's exception, sys.exit's included, ends only the script. Under the lock.
void reportScriptException()
{
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch (&type, &value, &traceback);
    if (type == nullptr)
        return;

    PyErr_NormalizeException (&type, &value, &traceback);
    if (value != nullptr && traceback != nullptr)
        PyException_SetTraceback (value, traceback);

    PyErr_Display (type, value, traceback);
    PyErr_Clear();
    writeTracebackToConsole (type, value, traceback);

    Py_XDECREF (type);
    Py_XDECREF (value);
    Py_XDECREF (traceback);
}

// Runs the open file in the main namespace, __file__ naming it meanwhile, and closes it.
// Macros running at the same time share the name: each removes it at its end only while
// it still names its own file. Under the lock.
void runScript (FILE* file, const std::string& path)
{
    PyObject* main = PyImport_AddModule ("__main__");
    PyObject* name = main != nullptr ? PyUnicode_DecodeFSDefault (path.c_str()) : nullptr;
    if (name == nullptr)
    {
        std::fclose (file);
        PyErr_Clear();
        return;
    }

    PyObject* globals = PyModule_GetDict (main);
    PyDict_SetItemString (globals, "__file__", name);
    PyErr_Clear();

    PyObject* result = PyRun_FileExFlags (file, path.c_str(), Py_file_input, globals, globals, 1, nullptr);
    if (result == nullptr)
        reportScriptException();
    Py_XDECREF (result);

    if (PyDict_GetItemString (globals, "__file__") == name)
        PyDict_DelItemString (globals, "__file__");
    Py_DECREF (name);
    PyErr_Clear();
}
} // namespace

//==============================================================================
void startMacroInterpreter()
{
    std::string startupPath;
    {
        const std::lock_guard<std::mutex> guard (startLock);

        std::printf ("PLX Python Version : %s\n", Py_GetVersion());
        std::fflush (stdout);

        if (! ensureInterpreter())
            return;

        const std::string installFolder = getInstallFolder();
        if (! installFolder.empty())
            startupPath = installFolder + "/Macros/System/Startup.py";

        const InterpreterLock lock;
        learnInterpreterOnce (installFolder);
        setModulePath (installFolder);
        defineDmxApiModule();
    }

    FILE* startup = startupPath.empty() ? nullptr : openScript (startupPath);
    if (startup == nullptr)
        return;

    // The script runs on a thread of its own, so that a loop or a long run in it cannot
    // hold up the host loading the plug-in; a short one still ends before the engine
    // is built. The thread holds nothing of the instance that starts it. When it cannot
    // start, the file is closed and the error goes to the caller.
    struct Run
    {
        FILE* file;
        std::string path;
        std::promise<void> ended;
    };
    auto run = std::make_unique<Run> (Run { startup, startupPath, {} });
    auto ended = run->ended.get_future();
    try
    {
        std::thread ([script = run.get()] {
            const std::unique_ptr<Run> owned (script);
            ::pthread_setname_np (::pthread_self(), "VeltaStartup");
            {
                const InterpreterLock lock;
                runScript (owned->file, owned->path);
            }
            owned->ended.set_value();
        }).detach();
    }
    catch (...)
    {
        std::fclose (startup);
        throw;
    }
    run.release();  // the thread's now

    ended.wait_for (std::chrono::milliseconds (startupScriptWaitMs));
}

bool isMacroInterpreterRunning()
{
    return Py_IsInitialized() != 0;
}

bool RunPythonFile (std::string path)
{
    if (! isMacroInterpreterRunning())
        return false;

    FILE* file = openScript (path);
    if (file == nullptr)
        return false;

    const InterpreterLock lock;
    runScript (file, path);
    return true;
}

bool RunMacroFile (std::string path)
{
    if (! isMacroInterpreterRunning())
        return false;

    {
        const InterpreterLock lock;
        defineDmxApiModule();
    }
    return RunPythonFile (std::move (path));
}

} // namespace velta
