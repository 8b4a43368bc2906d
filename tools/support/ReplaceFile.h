#pragma once

// Writes a build step's output beside its final name and renames it over that name, so
// a failed or interrupted run never leaves a half-written file for the build to take.

#include <cstdio>
#include <fstream>
#include <string>

namespace velta::tools
{

inline bool replaceFile (const std::string& path, const std::string& contents)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file (temporary, std::ios::binary | std::ios::trunc);
        file.write (contents.data(), static_cast<std::streamsize> (contents.size()));
        file.close();
        if (! file)
        {
            std::remove (temporary.c_str());
            return false;
        }
    }
    if (std::rename (temporary.c_str(), path.c_str()) != 0)
    {
        std::remove (temporary.c_str());
        return false;
    }
    return true;
}

} // namespace velta::tools
