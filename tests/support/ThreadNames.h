#pragma once

// The names of this process's threads, for tests that check which threads a part starts
// and that none is left behind.

#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

namespace velta::test
{

inline std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline (comm, name);
            names.push_back (name);
        }
        closedir (dir);
    }
    return names;
}

inline bool hasThread (const std::string& name)
{
    for (const auto& n : threadNames())
        if (n == name)
            return true;
    return false;
}

} // namespace velta::test
