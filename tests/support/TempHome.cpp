/*
 * Creates a uniquely named temporary folder, points HOME and the XDG variables into it, and
 * remembers each variable's original value the first time it is touched. The destructor puts those
 * values back and deletes the folder. Free helpers read a whole file and take a recursive snapshot
 * of a folder.
 */
#include "TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace velta::test
{

TempHome::TempHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velta-test-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in the buffer in place, which is why a mutable
    // string is passed in. On failure the constructor throws.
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
    // saved holds the value each variable had before its first change, so a variable set several
    // times still returns to its original value. nullopt means the variable did not exist and is
    // removed again.
    for (const auto& [name, value] : saved)
    {
        if (value)
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all (root, ignored);
}

void TempHome::setEnv (const std::string& name, const std::optional<std::string>& value)
{
    // Only the first change records the old value; later changes must not overwrite it with a
    // value that this class set itself.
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
    // Binary mode writes the bytes unchanged. The parent folders were created first so the open
    // can succeed.
    std::ofstream out (path, std::ios::binary);
    out << contents;
    return path.string();
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> snapshotFolder (const std::string& folder)
{
    std::map<std::string, std::string> entries;
    std::error_code error;
    // increment with an error_code ends the walk at the first error instead of throwing, leaving a
    // partial map.
    for (auto it = std::filesystem::recursive_directory_iterator (folder, error); ! error && it != std::filesystem::recursive_directory_iterator();
         it.increment (error))
    {
        const std::string path = it->path().string();
        struct stat info {};
        ::lstat (path.c_str(), &info);
        std::string what = std::to_string (info.st_ino) + " ";
        if (S_ISLNK (info.st_mode))
            what += "link " + std::filesystem::read_symlink (path).string();
        else if (S_ISDIR (info.st_mode))
            what += "folder";
        else
            what += "file " + readFile (path);
        // Keys are relative to the folder: for folder "/tmp/x", the entry "/tmp/x/a" is keyed
        // "/a".
        entries[path.substr (folder.size())] = what;
    }
    return entries;
}

} // namespace velta::test
