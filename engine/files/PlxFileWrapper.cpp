/*
 * Presents a path on disk or a private copy of a memory block through the same C-library-style
 * calls. The inMemory flag set by the constructor picks the branch in each method: the file form
 * probes the path when built and holds a FILE* from open() until close() or destruction, while the
 * memory form moves a position over its own bytes.
 */
#include "engine/files/PlxFileWrapper.h"

#include "platform/CheckedFile.h"

#include <climits>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace velta
{

PlxFileWrapper::PlxFileWrapper (const std::string& filePath) : path (filePath)
{
    setClassName ("PlxFileWrapper");

    // Paths into a host's sound containers are not files we can open.
    if (path.find ("vstsound:") != std::string::npos)
        return;

    // Only a regular file counts: a folder, FIFO or device is refused without opening it.
    ReadProblem problem = ReadProblem::none;
    std::string reason;
    const int fd = openRegularFile (path, problem, reason);
    if (fd < 0)
        return;

    // exists is set before fstat, so a file whose fstat fails still counts as existing, with size
    // 0.
    exists = true;
    struct stat info {};
    // The size is capped at INT_MAX because size is an int; the descriptor is closed again and
    // open() reopens the path later.
    if (fstat (fd, &info) == 0)
        size = info.st_size > INT_MAX ? INT_MAX : (int) info.st_size;
    ::close (fd);
}

PlxFileWrapper::PlxFileWrapper (const std::string& name, const void* bytes, int numBytes)
    : path (name), inMemory (true)
{
    setClassName ("PlxFileWrapper");

    // With null bytes or a negative count data stays null, so isValid() and open() both report
    // false.
    if (bytes == nullptr || numBytes < 0)
        return;

    // At least one byte, so an empty block still counts as data.
    data.reset (new char[(size_t) numBytes + 1]);
    std::memcpy (data.get(), bytes, (size_t) numBytes);
    size = numBytes;
}

PlxFileWrapper::~PlxFileWrapper()
{
    if (file != nullptr)
        std::fclose (file);
}

bool PlxFileWrapper::open (const char* mode)
{
    if (inMemory)
    {
        position = 0;
        return data != nullptr;
    }

    // A second open() keeps the current FILE and its position whatever mode is passed; a null mode
    // opens nothing.
    if (file != nullptr || mode == nullptr)
        return file != nullptr;

    // Reading opens regular files only, without blocking on a FIFO; writing never
    // replaces anything but a regular file either.
    const std::string m (mode);
    // Modes containing none of 'w', 'a' or '+' count as reading, e.g. "rb"; "r+" takes the writing
    // path below.
    if (m.find_first_of ("wa+") == std::string::npos)
    {
        ReadProblem problem = ReadProblem::none;
        std::string reason;
        const int fd = openRegularFile (path, problem, reason);
        // When fdopen refuses the mode no FILE owns the descriptor, so it is closed here.
        if (fd >= 0 && (file = fdopen (fd, mode)) == nullptr)
            ::close (fd);
        return file != nullptr;
    }

    struct stat info {};
    // A path that does not exist yet passes this check, so writing can create it; an existing
    // non-regular path is refused.
    if (::stat (path.c_str(), &info) == 0 && ! S_ISREG (info.st_mode))
        return false;
    file = std::fopen (path.c_str(), mode);
    return file != nullptr;
}

void PlxFileWrapper::close()
{
    if (inMemory)
    {
        position = 0;
        return;
    }

    if (file != nullptr)
    {
        std::fclose (file);
        file = nullptr;
    }
}

int PlxFileWrapper::read (void* buffer, int itemSize, int count)
{
    if (! inMemory)
    {
        if (file == nullptr)
            return -1;
        if (buffer == nullptr || itemSize <= 0 || count <= 0)
            return 0;
        return (int) std::fread (buffer, (size_t) itemSize, (size_t) count, file);
    }

    if (data == nullptr || buffer == nullptr || itemSize <= 0 || count <= 0 || position >= size)
        return 0;

    // The product is taken in long long so it cannot overflow int, then clamped to what is left:
    // with size 10 and position 4, read (buf, 4, 3) wants 12, copies 6 and returns 6 bytes, not
    // items.
    const long long wanted = (long long) itemSize * (long long) count;
    const long long left = (long long) size - position;
    const int n = (int) (wanted < left ? wanted : left);
    std::memcpy (buffer, data.get() + position, (size_t) n);
    position += n;
    return n;
}

char* PlxFileWrapper::gets (char* buffer)
{
    if (buffer == nullptr)
        return nullptr;

    if (! inMemory)
    {
        if (file == nullptr)
            return nullptr;
        return std::fgets (buffer, maxLineLength, file);
    }

    if (data == nullptr || position >= size)
        return nullptr;

    int n = 0;
    // At most maxLineLength characters are copied before the terminator, hence lineBufferSize; the
    // rest of a longer line comes with the next call.
    while (n < maxLineLength && position < size)
    {
        const char c = data[(size_t) position++];
        buffer[n++] = c;
        if (c == '\n')
            break;
    }
    buffer[n] = 0;

    // Two passes remove a "\r\n" pair: "ab\r\n" becomes "ab", and a blank line returns an empty
    // buffer rather than null.
    for (int pass = 0; pass < 2; ++pass)
        if (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n'))
            buffer[--n] = 0;

    return buffer;
}

int PlxFileWrapper::seek (int offset, int whence)
{
    if (! inMemory)
    {
        if (file == nullptr)
            return -1;
        return std::fseek (file, offset, whence);
    }

    // Targets outside 0..size are clamped instead of failing: with size 10, seek (5, 2) lands on
    // 10 and seek (-20, 1) on 0.
    long long target = 0;
    switch (whence)
    {
        case 0: target = offset; break;
        case 1: target = (long long) position + offset; break;
        case 2: target = (long long) size + offset; break;
        default: return -1;
    }

    position = (int) (target < 0 ? 0 : (target > size ? size : target));
    return 0;
}

int PlxFileWrapper::tell() const
{
    if (inMemory)
        return position;
    if (file == nullptr)
        return -1;
    // ftell's long is capped to int; its -1 failure passes through unchanged.
    const long p = std::ftell (file);
    return p > INT_MAX ? INT_MAX : (int) p;
}

int PlxFileWrapper::eof() const
{
    if (inMemory)
        return position >= size ? 1 : 0;
    if (file == nullptr)
        return -1;
    return std::feof (file) != 0 ? 1 : 0;
}

bool PlxFileWrapper::isValid() const noexcept
{
    return inMemory ? data != nullptr : exists;
}

} // namespace velta
