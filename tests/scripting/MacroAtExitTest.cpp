// A host that quits while a start-up macro still loops over the macro API: the process
// ends cleanly, with the plug-in closed before or still open. The scene plays in a child
// process (MacroAtExitProbe), whose exit status and output are checked: under the
// sanitizers a report of anything the macro still used as the process took it down
// fails it.

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velta::test
{

namespace
{
struct Ended
{
    int status = -1;  // as waitpid gives it; -1 when the child never ended in time
    std::string output;
};

// Runs the probe with the argument, its standard output and error caught together;
// kills it when it runs longer than the limit.
Ended runProbe (const std::string& argument, std::chrono::seconds limit)
{
    Ended ended;
    int pipeEnds[2];
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return ended;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
    const std::string program = VELTA_MACRO_EXIT_PROBE;
    char* const args[] = { const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr };
    pid_t child = -1;
    const int spawned = ::posix_spawn (&child, program.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);
    if (spawned != 0)
    {
        ::close (pipeEnds[0]);
        return ended;
    }

    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    bool killed = false;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            killed = ::kill (child, SIGKILL) == 0;
            break;
        }
        pollfd readable { pipeEnds[0], POLLIN, 0 };
        if (::poll (&readable, 1, static_cast<int> (left.count())) <= 0)
            continue;
        const ssize_t n = ::read (pipeEnds[0], buffer, sizeof (buffer));
        if (n <= 0)
            break;  // every writer gone: the child ended
        ended.output.append (buffer, static_cast<size_t> (n));
    }
    ::close (pipeEnds[0]);

    int status = 0;
    if (::waitpid (child, &status, 0) == child && ! killed)
        ended.status = status;
    return ended;
}
} // namespace

TEST (MacroAtExit, TheProcessEndsCleanlyWhileAStartupMacroLoopsOverTheMacroApi)
{
    TempHome home;
    // Every function of the macro API, each round, the channel settings through their
    // getters and setters; one byte to the probe's pipe per round.
    home.writeFile ("install/Macros/System/Startup.py",
                    "import _DmxApi as api, os\n"
                    "rounds = int(os.environ['VELTA_PROBE_ROUNDS_FD'])\n"
                    "settings = [name[3:] for name in dir(api) if name.startswith('Set') and name != 'SetChVal']\n"
                    "n = 0\n"
                    "while True:\n"
                    "    api.LoadPreset(n % 2)\n"
                    "    api.LoadPreset('Bright')\n"
                    "    api.LoadBank(0)\n"
                    "    api.LoadBank('Loop')\n"
                    "    api.GetNumBanks(), api.GetBankName(0), api.GetNumPresets(), api.GetPresetName(1)\n"
                    "    api.SetChVal(1, n % 256)\n"
                    "    api.GetChVal(1), api.GetChName(1)\n"
                    "    api.SelectCh(2, n % 2)\n"
                    "    api.GetNumSelCh(), api.GetSelCh(0)\n"
                    "    for name in settings:\n"
                    "        value = getattr(api, 'Get' + name)(5)\n"
                    "        getattr(api, 'Set' + name)(5, type(value)(n % 2))\n"
                    "    api.Message('Flash:round %d' % n)\n"
                    "    api.SaveCurrentPreset()\n"
                    "    api.RepeatLastFixture()\n"
                    "    api.RemoveFixture(9)\n"
                    "    api.VeltaWrite('round %d\\n' % n)\n"
                    "    os.write(rounds, b'.')\n"
                    "    n += 1\n");

    // Memory the C library frees is overwritten at once: a call through anything freed at
    // exit fails in builds without a sanitizer too.
    home.setEnv ("MALLOC_PERTURB_", "165");
    // The process ends while the macro's thread runs: what that thread and the objects
    // kept for it hold is still allocated at exit, as meant.
    const char* asanOptions = std::getenv ("ASAN_OPTIONS");
    home.setEnv ("ASAN_OPTIONS", std::string (asanOptions != nullptr ? asanOptions : "") + ":detect_leaks=0");

    for (const char* plugin : { "closed", "open" })
    {
        const Ended ended = runProbe (plugin, std::chrono::seconds (120));
        ASSERT_NE (ended.status, -1) << "the process did not end with the plug-in " << plugin << ":\n" << ended.output;
        EXPECT_TRUE (WIFEXITED (ended.status) && WEXITSTATUS (ended.status) == 0)
            << "with the plug-in " << plugin << " the process ended with status " << ended.status << ":\n" << ended.output;
        EXPECT_NE (ended.output.find ("exiting\n"), std::string::npos) << ended.output;
        for (const char* report : { "ThreadSanitizer", "AddressSanitizer", "runtime error" })
            EXPECT_EQ (ended.output.find (report), std::string::npos) << "with the plug-in " << plugin << ":\n" << ended.output;
    }
}

} // namespace velta::test
