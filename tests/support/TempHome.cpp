#include "TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace velta::test
{

TempHome::TempHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velta-test-XXXXXX").string();
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary folder");

    root = pattern;
    setEnv ("HOME", root);
    setEnv ("XDG_CONFIG_HOME", root + "/.config");
    setEnv ("XDG_DATA_HOME", root + "/.local/share");
    setEnv ("XDG_CACHE_HOME", root + "/.cache");
    setEnv ("XDG_DOCUMENTS_DIR", root + "/Documents");
    setEnv ("ProgramFiles(x86)", std::nullopt);
}

TempHome::~TempHome()
{
    for (const auto& [name, value] : saved)
    {
        if (value)
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    std::error_code ignored;
    std::filesystem::remove_all (root, ignored);
}

void TempHome::setEnv (const std::string& name, const std::optional<std::string>& value)
{
    if (saved.find (name) == saved.end())
    {
        const char* old = std::getenv (name.c_str());
        saved[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
    }

    if (value)
        ::setenv (name.c_str(), value->c_str(), 1);
    else
        ::unsetenv (name.c_str());
}

std::string TempHome::writeFile (const std::string& relativePath, const std::string& contents) const
{
    const auto path = std::filesystem::path (root) / relativePath;
    std::filesystem::create_directories (path.parent_path());
    std::ofstream out (path, std::ios::binary);
    out << contents;
    return path.string();
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

} // namespace velta::test
