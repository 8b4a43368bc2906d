#pragma once

// Runs the file tests' second process (FileWriterProcess.cpp) and waits for it with a
// deadline. The child inherits the environment, so it sees the test's TempHome.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace velta::test
{

class ChildProcess
{
public:
    explicit ChildProcess (std::vector<std::string> args)
    {
        args.insert (args.begin(), VELTA_FILE_WRITER);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        if (::posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            pid = -1;
    }

    ~ChildProcess()
    {
        if (pid > 0 && ! ended)
        {
            ::kill (pid, SIGKILL);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
    }

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    bool isRunning() const { return pid > 0 && ! ended; }

    // The wait status once the child has ended or (with stopped) stopped; false when
    // neither happened before the deadline.
    bool waitFor (int& status, bool stopped = false, std::chrono::seconds timeout = std::chrono::seconds (60))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid > 0 && std::chrono::steady_clock::now() < deadline)
        {
            const auto result = ::waitpid (pid, &status, WNOHANG | (stopped ? WUNTRACED : 0));
            if (result == pid)
            {
                ended = ! WIFSTOPPED (status);
                return true;
            }
            if (result < 0)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }

    // The exit code, or -1 when it did not exit normally in time.
    int exitCode()
    {
        int status = 0;
        return waitFor (status) && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    void signal (int number) { ::kill (pid, number); }

private:
    pid_t pid = -1;
    bool ended = false;
};

} // namespace velta::test
