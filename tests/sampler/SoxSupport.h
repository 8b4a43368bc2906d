#pragma once

// Runs programs for the sampler tests: sox, for real sample files made by the tool
// users make them with and for sox's own decode of a file, and the kit generator.

#include "support/TempHome.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace velta::test
{

// Runs program (found on PATH unless it holds a "/") with args, its input empty; true
// when it ended well within the deadline.
inline bool runProgram (const std::string& program, std::vector<std::string> args)
{
    args.insert (args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp (&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    int status = 0;
    while (::waitpid (pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

// Runs sox with args, quietly.
inline bool runSox (std::vector<std::string> args)
{
    args.insert (args.begin(), { "-V1", "-D" });
    return runProgram ("sox", std::move (args));
}

// sox's decode of a file: interleaved 32-bit floats.
inline std::vector<float> soxDecode (const std::string& path)
{
    const std::string raw = path + ".raw";
    if (! runSox ({ path, "-t", "raw", "-e", "floating-point", "-b", "32", "-L", raw }))
        return {};
    const std::string bytes = readFile (raw);
    std::vector<float> samples (bytes.size() / sizeof (float));
    std::memcpy (samples.data(), bytes.data(), samples.size() * sizeof (float));
    return samples;
}

} // namespace velta::test
