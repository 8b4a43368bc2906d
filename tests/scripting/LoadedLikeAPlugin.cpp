// The interpreter started from a library that was loaded with local symbol visibility,
// as a host loads the plug-in: Python's own extension modules still load.

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace velta::test
{

TEST (MacroInterpreterInAPlugin, LoadsThePythonExtensionModulesItsMacrosImport)
{
    TempHome home;
    const std::string macro = home.writeFile ("install/Macros/Imports.py",
                                              "import _json, _ctypes, _decimal\n"
                                              "from _DmxApi import VeltaWrite\n"
                                              "VeltaWrite('imported %d\\n' % len([_json, _ctypes, _decimal]))\n");

    void* probe = dlopen (VELTA_MACRO_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (probe, nullptr) << dlerror();
    using Run = const char* (*) (const char*, const char*);
    auto run = reinterpret_cast<Run> (dlsym (probe, "veltaRunMacroInProbe"));
    ASSERT_NE (run, nullptr);

    EXPECT_STREQ (run ((home.path() + "/install").c_str(), macro.c_str()), "ran\nimported 3\n");
    // The probe stays loaded: the interpreter holds its module's functions.
}

} // namespace velta::test
