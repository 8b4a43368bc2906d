#pragma once

// Runs sox for the sampler tests: real sample files made by the tool users make them
// with, and sox's own decode of a file to compare the reader with.

#include "support/TempHome.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace velta::test
{

// Runs sox with args, quietly; true when it ended well within the deadline.
inline bool runSox (std::vector<std::string> args)
{
    args.insert (args.begin(), { "sox", "-V1", "-D" });
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp (&pid, "sox", &actions, nullptr, argv.data(), environ);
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
