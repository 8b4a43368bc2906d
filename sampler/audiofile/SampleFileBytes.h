#pragma once

// The bytes of one sample file, read at 64-bit offsets: a regular file on disk, or a
// block of memory that its owner keeps alive for as long as this object. Sample files
// come from any path a kit, a preset or a user names, so nothing here trusts them:
// SampleFileCursor reads them through a small buffer for the header scans.
// One thread at a time (any thread).

#include <cstddef>
#include <cstdint>
#include <string>

namespace velta
{

class SampleFileBytes
{
public:
    SampleFileBytes() = default;
    ~SampleFileBytes();

    SampleFileBytes (SampleFileBytes&& other) noexcept;
    SampleFileBytes& operator= (SampleFileBytes&& other) noexcept;
    SampleFileBytes (const SampleFileBytes&) = delete;
    SampleFileBytes& operator= (const SampleFileBytes&) = delete;

    // Opens a regular file (a folder, FIFO or device is refused without blocking on
    // it). False with reason set, naming the path, otherwise.
    bool openFile (const std::string& path, std::string& reason);

    // Reads from memory that the caller keeps alive and unchanged.
    void openMemory (const void* bytes, int64_t numBytes) noexcept;

    int64_t getSize() const noexcept { return size; }

    // Copies up to numBytes from offset into destination; returns the number copied,
    // fewer only at the end of the bytes (or of a file that shrank) or on an error.
    size_t readAt (int64_t offset, void* destination, size_t numBytes) const noexcept;

private:
    void close() noexcept;

    int fd = -1;
    const unsigned char* memory = nullptr;
    int64_t size = 0;
};

// A read position over SampleFileBytes with a small buffer, for the header scans that
// read a few bytes at a time.
class SampleFileCursor
{
public:
    explicit SampleFileCursor (const SampleFileBytes& bytes) noexcept : bytes (bytes) {}

    SampleFileCursor (const SampleFileCursor&) = delete;
    SampleFileCursor& operator= (const SampleFileCursor&) = delete;

    int64_t tell() const noexcept { return position; }
    int64_t getSize() const noexcept { return bytes.getSize(); }
    int64_t bytesLeft() const noexcept { return position < getSize() ? getSize() - position : 0; }

    // Any position from 0 on; reads past the end then fail.
    void seek (int64_t newPosition) noexcept { position = newPosition < 0 ? 0 : newPosition; }

    // Reads numBytes whole and moves past them; false, with nothing moved, when fewer
    // are left.
    bool read (void* destination, size_t numBytes) noexcept;

private:
    static constexpr size_t bufferSize = 4096;

    const SampleFileBytes& bytes;
    int64_t position = 0;
    int64_t bufferStart = 0;
    size_t bufferFill = 0;
    unsigned char buffer[bufferSize] {};
};

} // namespace velta
