// The interpreter started from a library that was loaded with local symbol visibility,
// as a host loads the plug-in, in a program that links no interpreter itself: Python's
// own extension modules still load, the host's signal handlers and locale stay as they
// were, and other threads can run macros once the start-up returned.

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <future>
#include <string>
#include <thread>

#include <dlfcn.h>

namespace velta::test
{

namespace
{
void hostInterruptHandler (int) {}

void (*handlerOf (int signal)) (int)
{
    struct sigaction action {};
    sigaction (signal, nullptr, &action);
    return action.sa_handler;
}
} // namespace

TEST (MacroInterpreterInAPlugin, StartsWithoutTouchingTheHostAndLoadsExtensionModules)
{
    TempHome home;
    const std::string install = home.path() + "/install";
    const std::string macro = home.writeFile ("install/Macros/Imports.py",
                                              "import _json, _ctypes, _decimal\n"
                                              "from _DmxApi import VeltaWrite\n"
                                              "VeltaWrite('imported %d\\n' % len([_json, _ctypes, _decimal]))\n");

    std::signal (SIGINT, hostInterruptHandler);
    std::signal (SIGPIPE, SIG_DFL);
    const std::string locale = std::setlocale (LC_ALL, nullptr);

    void* probe = dlopen (VELTA_MACRO_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (probe, nullptr) << dlerror();
    using Run = const char* (*) (const char*, const char*);
    auto run = reinterpret_cast<Run> (dlsym (probe, "veltaRunMacroInProbe"));
    ASSERT_NE (run, nullptr);

    EXPECT_STREQ (run (install.c_str(), macro.c_str()), "ran\nimported 3\n");

    EXPECT_EQ (handlerOf (SIGINT), &hostInterruptHandler);
    EXPECT_EQ (handlerOf (SIGPIPE), SIG_DFL);
    EXPECT_EQ (std::setlocale (LC_ALL, nullptr), locale);

    // The starting thread holds no interpreter lock now: another thread runs a macro.
    // Left to itself should it never get the lock, so the test fails instead of hanging.
    std::promise<std::string> result;
    auto other = result.get_future();
    std::thread ([run, install, macro, done = std::move (result)]() mutable {
        done.set_value (run (install.c_str(), macro.c_str()));
    }).detach();
    ASSERT_EQ (other.wait_for (std::chrono::seconds (30)), std::future_status::ready);
    EXPECT_EQ (other.get(), "ran\nimported 3\n");

    std::signal (SIGINT, SIG_DFL);
    // The probe stays loaded: the interpreter holds its module's functions.
}

} // namespace velta::test
