#include "FileUtil.h"

#include "platform/Folders.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velta
{

bool isFileName (const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;

    return name.find_first_of (std::string ("/\0", 2)) == std::string::npos;
}

bool isSafeName (const std::string& name)
{
    return isFileName (name) && name.find ('\\') == std::string::npos;
}

namespace
{
    std::string joined (const std::string& folder, const std::string& name)
    {
        return (folder.empty() || folder.back() == '/') ? folder + name : folder + "/" + name;
    }
} // namespace

bool joinName (const std::string& folder, const std::string& name, std::string& result)
{
    if (! isSafeName (name))
        return false;
    result = joined (folder, name);
    return true;
}

bool joinFileName (const std::string& folder, const std::string& name, std::string& result)
{
    if (! isFileName (name))
        return false;
    result = joined (folder, name);
    return true;
}

namespace
{
    // Temporary files are named ".velta-" + six name characters: short, so that a target
    // with the longest name a file system takes still has room for one beside it.
    constexpr size_t randomLength = 6;
    constexpr const char* temporaryPrefix = ".velta-";

    bool hasRandomEnd (const std::string& name, const std::string& prefix)
    {
        if (name.size() != prefix.size() + randomLength || name.compare (0, prefix.size(), prefix) != 0)
            return false;
        return std::all_of (name.begin() + (long) prefix.size(), name.end(), [] (char c) { return std::isalnum ((unsigned char) c) != 0; });
    }

    // Ours, or what earlier versions named "." + the target's name + "." + six characters.
    bool isTemporaryName (const std::string& name, const std::string& base)
    {
        return hasRandomEnd (name, temporaryPrefix) || hasRandomEnd (name, "." + base + ".");
    }

    std::string randomSuffix()
    {
        static constexpr char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        thread_local std::mt19937 generator (std::random_device {}());
        std::uniform_int_distribution<size_t> pick (0, sizeof (chars) - 2);
        std::string suffix;
        for (size_t i = 0; i < randomLength; ++i)
            suffix += chars[pick (generator)];
        return suffix;
    }

    // The file a write to path replaces: symbolic links are followed to their target,
    // which may not exist yet.
    bool resolveTarget (const std::string& path, std::string& target, std::string& error)
    {
        target = path;
        for (int hops = 0; hops < 40; ++hops)  // the kernel's own limit on a chain of links
        {
            struct stat info {};
            if (::lstat (target.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
                return true;

            std::string link (PATH_MAX, '\0');
            const auto length = ::readlink (target.c_str(), link.data(), link.size());
            if (length < 0 || (size_t) length >= link.size())
            {
                error = "Cannot follow the link \"" + target + "\": " + std::strerror (errno);
                return false;
            }
            link.resize ((size_t) length);

            const auto slash = target.find_last_of ('/');
            target = (link.front() == '/' || slash == std::string::npos) ? link : target.substr (0, slash + 1) + link;
        }
        error = "Too many links from \"" + path + "\"";
        return false;
    }

    // Removes the temporary files of earlier writes in this folder whose writer is gone:
    // the lock a writer holds on its file ends with its process.
    void removeAbandonedTemporaries (const std::string& folder, const std::string& base)
    {
        DIR* dir = ::opendir (folder.c_str());
        if (dir == nullptr)
            return;

        const int dirFd = ::dirfd (dir);
        while (const dirent* entry = ::readdir (dir))
        {
            const std::string name (entry->d_name);
            if (! isTemporaryName (name, base))
                continue;

            const int fd = ::openat (dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                continue;

            // Only when the name still is the file that was locked: the writer may have
            // renamed it over its target in the meantime.
            struct stat opened {}, named {};
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && ::fstat (fd, &opened) == 0 && S_ISREG (opened.st_mode)
                && ::fstatat (dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino
                && named.st_dev == opened.st_dev)
                ::unlinkat (dirFd, name.c_str(), 0);
            ::close (fd);
        }
        ::closedir (dir);
    }

    bool writeAll (int fd, const std::string& data)
    {
        const char* p = data.data();
        size_t left = data.size();
        while (left > 0)
        {
            const auto written = ::write (fd, p, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return false;
            p += written;
            left -= static_cast<size_t> (written);
        }
        return true;
    }
} // namespace

namespace
{
    // The path with "//", "." and ".." parts taken out as text, without a trailing "/".
    std::string lexicallyNormal (const std::string& path)
    {
        std::string normal = std::filesystem::path (path).lexically_normal().string();
        while (normal.size() > 1 && normal.back() == '/')
            normal.pop_back();
        return normal;
    }

    bool isWithin (const std::string& path, const std::string& folder)
    {
        return path == folder || (path.size() > folder.size() && path.compare (0, folder.size(), folder) == 0
                                  && (folder.back() == '/' || path[folder.size()] == '/'));
    }

    std::string realPath (const std::string& path)
    {
        char buffer[PATH_MAX];
        return ::realpath (path.c_str(), buffer) != nullptr ? std::string (buffer) : std::string();
    }
} // namespace

bool staysInDataFolder (const std::string& path, const bool followFinalLink, std::string& error)
{
    const std::string data = findUserDataFolder();
    if (data.empty() || path.empty() || path.front() != '/')
        return true;

    const std::string given = lexicallyNormal (path);
    const std::string dataFolder = lexicallyNormal (data);
    if (! isWithin (given, dataFolder))
        return true;

    // Without a data folder there is nothing in it to write to, nor to leave.
    const std::string realData = realPath (dataFolder);
    if (realData.empty())
        return true;

    // What the write changes: the entry named by the last part, in the real folder that
    // holds it. The path as given, since a ".." after a link climbs from where the link
    // leads, not from where its text stands.
    std::string target = path;
    if (followFinalLink && ! resolveTarget (path, target, error))
        return false;

    const auto slash = target.find_last_of ('/');
    const std::string name = target.substr (slash + 1);
    const std::string folder = realPath (slash == 0 ? std::string ("/") : target.substr (0, slash));
    if (folder.empty())
    {
        error = "Cannot find the folder of \"" + path + "\"";
        return false;
    }

    const std::string where = name == "." || name == ".." ? realPath (folder + "/" + name) : folder + "/" + name;
    if (! isWithin (lexicallyNormal (where), realData))
    {
        error = "\"" + path + "\" leads out of the data folder through a link";
        return false;
    }
    return true;
}

bool renameWithoutReplacing (const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty())
        return false;

    if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;

    // File systems without the no-replace flag: check first, then rename.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat info {};
    if (::lstat (to.c_str(), &info) == 0)
    {
        errno = EEXIST;
        return false;
    }
    return std::rename (from.c_str(), to.c_str()) == 0;
}

bool keepAside (const std::string& path, std::string& keptAs)
{
    keptAs.clear();
    struct stat info {};
    if (::lstat (path.c_str(), &info) != 0)
        return errno == ENOENT;

    std::string error;
    if (! staysInDataFolder (path, false, error))
        return false;

    // Far more kept copies than anyone lets pile up; the number only ends the search.
    for (int n = 1; n <= 1000; ++n)
    {
        const std::string candidate = path + ".unreadable" + (n == 1 ? std::string() : "." + std::to_string (n));
        if (renameWithoutReplacing (path, candidate))
        {
            keptAs = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool writeFileAtomically (const std::string& path, const std::string& data, std::string& error)
{
    std::string target;
    if (! resolveTarget (path, target, error) || ! staysInDataFolder (path, true, error))
        return false;

    const auto slash = target.find_last_of ('/');
    const std::string folder = slash == std::string::npos ? std::string (".") : (slash == 0 ? std::string ("/") : target.substr (0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr (slash + 1);

    if (base.empty())
    {
        error = "No file name in \"" + path + "\"";
        return false;
    }

    removeAbandonedTemporaries (folder, base);

    // A new file gets the permissions the process would give it; an existing one keeps its own.
    struct stat old {};
    const bool replacing = ::stat (target.c_str(), &old) == 0;
    const mode_t createMode = replacing ? 0600 : 0666;

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temp = folder + "/" + temporaryPrefix + randomSuffix();
        fd = ::open (temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            error = "Cannot write to \"" + folder + "\": " + std::strerror (errno);
            return false;
        }

        // Lock it before anything else; a cleaner that got there between the two steps
        // has removed it, so start again with another name.
        struct stat info {};
        if (::flock (fd, LOCK_EX | LOCK_NB) != 0 || ::fstat (fd, &info) != 0 || info.st_nlink == 0)
        {
            ::close (fd);
            fd = -1;
        }
    }

    if (fd < 0)
    {
        error = "Cannot create a temporary file in \"" + folder + "\"";
        return false;
    }

    auto fail = [&] (const char* what)
    {
        error = std::string (what) + " \"" + path + "\": " + std::strerror (errno);
        ::unlink (temp.c_str());
        ::close (fd);
        return false;
    };

    if (! writeAll (fd, data))
        return fail ("Cannot write");

    if (replacing && ::fchmod (fd, old.st_mode & 07777) != 0)
        return fail ("Cannot keep the permissions of");

    if (::fsync (fd) != 0)
        return fail ("Cannot flush");

    if (::rename (temp.c_str(), target.c_str()) != 0)
        return fail ("Cannot replace");

    // The rename itself reaches the disk only with its folder. Some file systems cannot
    // flush a folder; the file is in place all the same.
    if (const int dirFd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0)
    {
        ::fsync (dirFd);
        ::close (dirFd);
    }

    // Closing releases the lock, only now that the temporary name is gone.
    if (::close (fd) != 0)
    {
        error = "Cannot close \"" + path + "\": " + std::strerror (errno);
        return false;
    }
    return true;
}

} // namespace velta
