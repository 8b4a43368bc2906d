#pragma once

// HOME and the XDG folders in a fresh temporary folder while it lives, so a benchmark
// reads and writes no user's settings, banks or shows; the folder is removed after.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace velta::bench
{

class TemporaryHome
{
public:
    TemporaryHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velta-bench-XXXXXX").string();
        if (::mkdtemp (pattern.data()) != nullptr)
            folder = pattern;
        ::setenv ("HOME", folder.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (folder + "/.config").c_str(), 1);
        ::setenv ("XDG_DATA_HOME", (folder + "/.local/share").c_str(), 1);
        ::setenv ("XDG_DOCUMENTS_DIR", (folder + "/Documents").c_str(), 1);
        ::unsetenv ("ProgramFiles(x86)");
    }

    ~TemporaryHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    const std::string& path() const { return folder; }

private:
    std::string folder;
};

} // namespace velta::bench
