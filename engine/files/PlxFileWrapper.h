#pragma once

// A named source of bytes that readers treat alike whether it is a file on disk or a
// copy of a memory block, with the C library's read, line, seek, tell and end-of-file
// operations. One object is used by one thread at a time (any thread).

#include "engine/model/PlxObject.h"

#include <cstdio>
#include <memory>
#include <string>

namespace velta
{

class PlxFileWrapper : public PlxObject
{
public:
    // gets() reads at most this many characters; its buffer must hold one more.
    static constexpr int maxLineLength = 10000;
    static constexpr int lineBufferSize = maxLineLength + 1;

    // File form: the file is only probed here (exists, size) and opened by open(). Only
    // a regular file exists: a folder, FIFO or device is never opened.
    explicit PlxFileWrapper (const std::string& path);
    // Memory form: keeps its own copy of the bytes. Null bytes or a negative size give
    // a wrapper without data.
    PlxFileWrapper (const std::string& name, const void* bytes, int numBytes);
    ~PlxFileWrapper() override;

    PlxFileWrapper (const PlxFileWrapper&) = delete;
    PlxFileWrapper& operator= (const PlxFileWrapper&) = delete;

    // File form: opens the path with the C library's mode unless a file is already open
    // (refused when the path is not a regular file); memory form: back to the start.
    // True when the wrapper can be read afterwards.
    bool open (const char* mode = "rb");
    // File form: closes the file; memory form: back to the start.
    void close();

    // Memory form: copies at most itemSize * count bytes (never past the end) and returns
    // the number of bytes copied; file form: items read, -1 without an open file.
    int read (void* buffer, int itemSize, int count);

    // One line into buffer (lineBufferSize characters). File form: the line end is kept;
    // memory form: a trailing carriage return and line feed are removed. Null at the end
    // or without an open file.
    char* gets (char* buffer);

    // whence 0 start, 1 current, 2 end. Memory form: the position is kept within
    // 0..size; returns 0 (-1 for an unknown whence). File form: -1 without an open file.
    int seek (int offset, int whence);
    int tell() const;

    // Memory form: 1 at or past the end, else 0; file form: the C library's test, -1
    // without an open file.
    int eof() const;
    int isAtEnd() const { return eof(); }

    // Memory form: holds data; file form: the file could be opened when probed.
    bool isValid() const noexcept;
    bool isReadable() const noexcept { return isValid(); }

    bool isInMemory() const noexcept { return inMemory; }
    int getSize() const noexcept { return size; }
    const char* getData() const noexcept { return data.get(); }
    std::string getPath() const { return path; }

private:
    std::unique_ptr<char[]> data;
    int size = 0;
    std::string path;
    bool inMemory = false;
    int position = 0;
    FILE* file = nullptr;
    bool exists = false;
};

} // namespace velta
