/*
 * Works out where the program's folders are from environment variables, keeps the process-wide
 * installation folder in a string that one mutex guards for both the getter and the setter, and
 * offers small disk helpers built on stat, mkdir and readdir. getUserDataFolder and
 * findUserDataFolder build the same path, but only the first creates the folders on the way.
 */
#include "Folders.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <dirent.h>

namespace velta
{
namespace
{
    std::mutex installFolderLock;
    std::string installFolder;

    // A variable that is unset and one set to empty text both give the fallback.
    std::string envOr (const char* name, const std::string& fallback)
    {
        const char* value = std::getenv (name);
        return (value != nullptr && *value != 0) ? std::string (value) : fallback;
    }

    bool isFolder (const std::string& path)
    {
        struct stat info {};
        return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
    }
} // namespace

std::string getXdgFolder (const char* variable, const std::string& homeDefault)
{
    // Only a leading "/" counts as absolute: with XDG_DOCUMENTS_DIR="docs" and HOME="/home/a", the
    // result is "/home/a/Documents".
    const auto isAbsolute = [] (const std::string& path) { return ! path.empty() && path.front() == '/'; };

    if (const auto value = envOr (variable, {}); isAbsolute (value))
        return value;

    const auto home = envOr ("HOME", {});
    // An empty or relative HOME gives empty text, which the callers test before building paths on
    // it.
    return isAbsolute (home) ? home + "/" + homeDefault : std::string();
}

std::string getProgramFilesFolder()
{
    if (const char* value = std::getenv ("ProgramFiles(x86)"); value != nullptr && *value != 0)
        return value;

    return getXdgFolder ("XDG_DATA_HOME", ".local/share");
}

std::string getInstallFolder()
{
    std::lock_guard<std::mutex> guard (installFolderLock);
    return installFolder;
}

void setInstallFolder (const std::string& path)
{
    std::lock_guard<std::mutex> guard (installFolderLock);
    installFolder = path;
}

bool checkInstallFolder (std::string& path, std::string& message)
{
    // path is assigned even when the check fails, so the caller can still see what was tried.
    path = getInstallFolder();

    if (! path.empty() && fileExists (path))
        return true;

    message = "The installation directory is not available.";
    return false;
}

std::string getUserDataFolder()
{
    const auto documents = getXdgFolder ("XDG_DOCUMENTS_DIR", "Documents");

    if (documents.empty())
        return {};

    // Creation failures are not reported: a caller that then finds nothing there
    // reports its own error.
    const auto torlen = documents + "/TORLEN";
    // mkdir makes no parents, so the three calls go from parent to child; each one that finds its
    // folder already there just fails.
    const auto velta = torlen + "/VELTA";
    ::mkdir (documents.c_str(), 0755);
    ::mkdir (torlen.c_str(), 0755);
    ::mkdir (velta.c_str(), 0755);
    return velta + "/";
}

std::string findUserDataFolder()
{
    const auto documents = getXdgFolder ("XDG_DOCUMENTS_DIR", "Documents");
    return documents.empty() ? std::string() : documents + "/TORLEN/VELTA/";
}

bool fileExists (const std::string& path)
{
    struct stat info {};
    return ! path.empty() && ::stat (path.c_str(), &info) == 0;
}

std::vector<std::string> listFolder (const std::string& folder, const std::string& filter)
{
    std::vector<std::string> names;
    // A missing or unreadable folder gives an empty list.
    DIR* dir = ::opendir (folder.c_str());

    if (dir == nullptr)
        return names;

    while (const dirent* entry = ::readdir (dir))
    {
        const std::string name (entry->d_name);

        // This also skips the "." and ".." entries.
        if (name.empty() || name[0] == '.')
            continue;

        // isFolder uses stat, which follows links, so a link to a folder is listed too.
        if (! isFolder (folder + "/" + name))
            continue;

        if (filter.empty() || name.find (filter) != std::string::npos)
            names.push_back (name);
    }

    ::closedir (dir);
    // readdir gives no set order; the sort is byte-wise, so "B" comes before "a".
    std::sort (names.begin(), names.end());
    return names;
}

std::string normalisePath (const std::string& path)
{
    std::string result (path);

    for (auto& c : result)
    {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    }

    return result;
}

int roundNearest (float x)
{
    // Adds or subtracts a half and then truncates toward zero: 2.5 gives 3, -2.5 gives -3, and 0
    // takes the second branch, where -0.5 truncates to 0.
    return x > 0.0f ? static_cast<int> (x + 0.5f) : static_cast<int> (x - 0.5f);
}

} // namespace velta
