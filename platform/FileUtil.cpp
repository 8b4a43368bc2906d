#include "FileUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velta
{

bool isSafeName (const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;

    return name.find_first_of (std::string ("/\\\0", 3)) == std::string::npos;
}

bool joinName (const std::string& folder, const std::string& name, std::string& result)
{
    if (! isSafeName (name))
        return false;

    if (folder.empty() || folder.back() == '/')
        result = folder + name;
    else
        result = folder + "/" + name;

    return true;
}

bool writeFileAtomically (const std::string& path, const std::string& data, std::string& error)
{
    const auto slash = path.find_last_of ('/');
    const std::string folder = slash == std::string::npos ? std::string (".") : path.substr (0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr (slash + 1);

    if (base.empty())
    {
        error = "No file name in \"" + path + "\"";
        return false;
    }

    std::string temp = folder + "/." + base + ".XXXXXX";
    const int fd = ::mkstemp (temp.data());

    if (fd < 0)
    {
        error = "Cannot write to \"" + folder + "\": " + std::strerror (errno);
        return false;
    }

    auto fail = [&] (const char* what)
    {
        error = std::string (what) + " \"" + path + "\": " + std::strerror (errno);
        ::close (fd);
        ::unlink (temp.c_str());
        return false;
    };

    const char* p = data.data();
    size_t left = data.size();

    while (left > 0)
    {
        const auto written = ::write (fd, p, left);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return fail ("Cannot write");
        }

        p += written;
        left -= static_cast<size_t> (written);
    }

    // Keep the permissions the new file would have had if created directly.
    const mode_t mask = ::umask (0);
    ::umask (mask);
    ::fchmod (fd, 0666 & ~mask);

    if (::fsync (fd) != 0)
        return fail ("Cannot flush");

    if (::close (fd) != 0)
    {
        error = "Cannot close \"" + path + "\": " + std::strerror (errno);
        ::unlink (temp.c_str());
        return false;
    }

    if (::rename (temp.c_str(), path.c_str()) != 0)
    {
        error = "Cannot replace \"" + path + "\": " + std::strerror (errno);
        ::unlink (temp.c_str());
        return false;
    }

    return true;
}

} // namespace velta
