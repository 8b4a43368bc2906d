/*
 * Opens files only after checking twice, once by path and once on the opened descriptor, that they
 * are regular files. It reads them whole under a byte limit, and each refusal becomes a
 * ReadProblem with a reason that names the path. readTextFile builds on openRegularFile. TextLines
 * splits text that is already in memory and touches no file.
 */
#include "CheckedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velta
{

namespace
{
    std::string quoted (const std::string& path) { return "\"" + path + "\""; }

    int fail (ReadProblem what, const std::string& text, ReadProblem& problem, std::string& reason)
    {
        problem = what;
        reason = text;
        return -1;
    }
} // namespace

int openRegularFile (const std::string& path, ReadProblem& problem, std::string& reason)
{
    struct stat info {};
    if (path.empty() || ::stat (path.c_str(), &info) != 0)
    {
        // An empty path, a missing file or a missing folder on the way all count as missing. That
        // keeps them apart from a file that exists but cannot be opened.
        if (path.empty() || errno == ENOENT || errno == ENOTDIR)
            return fail (ReadProblem::missing, quoted (path) + " does not exist", problem, reason);
        return fail (ReadProblem::cannotOpen, quoted (path) + " cannot be opened: " + std::strerror (errno), problem, reason);
    }

    if (! S_ISREG (info.st_mode))
        return fail (ReadProblem::notRegularFile, quoted (path) + " is not a regular file", problem, reason);

    // Non-blocking, in case the path was swapped for a FIFO since the status was taken.
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail (ReadProblem::cannotOpen, quoted (path) + " cannot be opened: " + std::strerror (errno), problem, reason);

    // Checked again on the descriptor, because the path may name something else by now than it did
    // at the stat.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return fail (ReadProblem::notRegularFile, quoted (path) + " is not a regular file", problem, reason);
    }

    // Back to ordinary reads; for a regular file the flag changes nothing anyway.
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    problem = ReadProblem::none;
    return fd;
}

ReadProblem readTextFile (const std::string& path, std::string& contents, std::string& reason, size_t maxBytes)
{
    ReadProblem problem = ReadProblem::none;
    const int fd = openRegularFile (path, problem, reason);
    if (fd < 0)
        return problem;

    const auto tooLarge = [&] {
        reason = quoted (path) + " is larger than " + std::to_string (maxBytes) + " bytes";
        return ReadProblem::tooLarge;
    };

    struct stat info {};
    // A size over the limit is refused before any read. If fstat fails, info stays zeroed from its
    // initialization, and the read loop enforces the limit on its own.
    if (::fstat (fd, &info) == 0 && static_cast<unsigned long long> (info.st_size) > maxBytes)
    {
        ::close (fd);
        return tooLarge();
    }

    // The file may still grow while it is read: stop one byte past the limit.
    std::string bytes;
    bytes.reserve (static_cast<size_t> (info.st_size));
    char buffer[65536];
    for (;;)
    {
        // wanted never exceeds maxBytes + 1 − size. Example: with maxBytes 10 and 8 bytes read,
        // the next read asks for 3, so reaching 11 shows the file is too large without reading
        // further.
        const auto wanted = std::min (sizeof (buffer), maxBytes + 1 - bytes.size());
        const auto got = ::read (fd, buffer, wanted);
        // A read interrupted by a signal is simply retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            reason = quoted (path) + " cannot be read: " + std::strerror (errno);
            ::close (fd);
            return ReadProblem::cannotRead;
        }
        if (got == 0)
            break;

        bytes.append (buffer, static_cast<size_t> (got));
        if (bytes.size() > maxBytes)
        {
            ::close (fd);
            return tooLarge();
        }
    }

    ::close (fd);
    // contents is assigned only on success, so every refusal leaves it unchanged.
    contents = std::move (bytes);
    return ReadProblem::none;
}

bool TextLines::next (std::string_view& line) noexcept
{
    // Once position reaches the end, no empty last line is returned. Example: "a\r\nb" yields "a"
    // then "b", while "a\n" yields only "a".
    if (position >= text.size())
        return false;

    const auto lf = text.find ('\n', position);
    const auto end = lf == std::string_view::npos ? text.size() : lf;
    line = text.substr (position, end - position);
    position = lf == std::string_view::npos ? text.size() : lf + 1;

    if (! line.empty() && line.back() == '\r')
        line.remove_suffix (1);
    ++lineNumber;
    return true;
}

} // namespace velta
