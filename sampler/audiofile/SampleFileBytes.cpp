/*
 * Gives random access to a sample file's bytes, from either an open descriptor or a borrowed
 * memory block. The size is fixed when the source is opened, and readAt clips every read to it.
 * SampleFileCursor builds sequential, all-or-nothing reads on readAt through a 4096-byte window,
 * refilled whenever the position leaves it.
 */
#include "sampler/audiofile/SampleFileBytes.h"

#include "platform/CheckedFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace velta
{

SampleFileBytes::~SampleFileBytes()
{
    close();
}

// Leaves other empty, so its destructor closes nothing.
SampleFileBytes::SampleFileBytes (SampleFileBytes&& other) noexcept
    : fd (other.fd), memory (other.memory), size (other.size)
{
    other.fd = -1;
    other.memory = nullptr;
    other.size = 0;
}

SampleFileBytes& SampleFileBytes::operator= (SampleFileBytes&& other) noexcept
{
    if (this != &other)
    {
        // The self check keeps a self-move from closing the descriptor it is about to keep.
        close();
        fd = other.fd;
        memory = other.memory;
        size = other.size;
        other.fd = -1;
        other.memory = nullptr;
        other.size = 0;
    }
    return *this;
}

void SampleFileBytes::close() noexcept
{
    // memory is only forgotten, never freed: it belongs to the caller.
    if (fd >= 0)
        ::close (fd);
    fd = -1;
    memory = nullptr;
    size = 0;
}

bool SampleFileBytes::openFile (const std::string& path, std::string& reason)
{
    ReadProblem problem = ReadProblem::none;
    const int newFd = openRegularFile (path, problem, reason);
    if (newFd < 0)
        return false;

    // The size comes from fstat once, so a file that grows later is read only up to this size.
    struct stat info {};
    if (::fstat (newFd, &info) != 0)
    {
        reason = "\"" + path + "\" cannot be read: " + std::strerror (errno);
        ::close (newFd);
        return false;
    }

    // The old source is closed only once the new one is open, so a failed openFile leaves it
    // readable.
    close();
    fd = newFd;
    size = static_cast<int64_t> (info.st_size);
    return true;
}

void SampleFileBytes::openMemory (const void* bytes, int64_t numBytes) noexcept
{
    close();
    // A null or empty block leaves size at 0, so every readAt returns 0.
    if (bytes == nullptr || numBytes <= 0)
        return;
    memory = static_cast<const unsigned char*> (bytes);
    size = numBytes;
}

size_t SampleFileBytes::readAt (int64_t offset, void* destination, size_t numBytes) const noexcept
{
    if (offset < 0 || offset >= size || numBytes == 0)
        return 0;

    // With size 100, offset 90 and 32 bytes asked, 10 are copied.
    const auto left = static_cast<uint64_t> (size - offset);
    const size_t wanted = numBytes < left ? numBytes : static_cast<size_t> (left);

    if (memory != nullptr)
    {
        std::memcpy (destination, memory + offset, wanted);
        return wanted;
    }
    if (fd < 0)
        return 0;

    size_t done = 0;
    while (done < wanted)
    {
        const ssize_t n = ::pread (fd, static_cast<char*> (destination) + done, wanted - done,
                                   static_cast<off_t> (offset + static_cast<int64_t> (done)));
        // A read interrupted by a signal is retried; an error, or 0 at the end of a file that
        // shrank, ends the loop with the bytes read so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t> (n);
    }
    return done;
}

bool SampleFileCursor::read (void* destination, size_t numBytes) noexcept
{
    // Checked up front against the size, so a read never half-succeeds or moves position when too
    // few bytes are left.
    if (static_cast<uint64_t> (bytesLeft()) < numBytes)
        return false;

    auto* out = static_cast<unsigned char*> (destination);
    size_t done = 0;
    while (done < numBytes)
    {
        const int64_t at = position + static_cast<int64_t> (done);
        // The window is refilled starting at the byte wanted, so the small reads of a header scan
        // mostly come from memory.
        if (at < bufferStart || at >= bufferStart + static_cast<int64_t> (bufferFill))
        {
            bufferStart = at;
            bufferFill = bytes.readAt (at, buffer, bufferSize);
            // Only when the file shrank since it was opened; position has not moved.
            if (bufferFill == 0)
                return false;
        }
        const auto inBuffer = static_cast<size_t> (at - bufferStart);
        const size_t n = std::min (numBytes - done, bufferFill - inBuffer);
        std::memcpy (out + done, buffer + inBuffer, n);
        done += n;
    }
    position += static_cast<int64_t> (numBytes);
    return true;
}

} // namespace velta
