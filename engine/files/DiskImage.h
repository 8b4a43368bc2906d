#pragma once

// Named members inside packed files: a DiskImage is one packed file, the DiskImageStore
// the process-wide list of them. A member is handed out as a memory PlxFileWrapper.
// No packed file ships with this system, so the store holds no image and every lookup
// finds nothing; readers then take their fallbacks. Message thread.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velta
{

class PlxFileWrapper;

class DiskImage
{
public:
    struct Member
    {
        int64_t offset = 0;  // from the base offset
        int64_t size = 0;
    };

    // Opens the packed file at path for reading when it is a regular file; members lie
    // at baseOffset + their offset.
    DiskImage (const std::string& path, int64_t baseOffset, const std::map<std::string, Member>& members);
    virtual ~DiskImage();

    DiskImage (const DiskImage&) = delete;
    DiskImage& operator= (const DiskImage&) = delete;

    bool isOpen() const noexcept { return file != nullptr; }

    // A new memory wrapper (reference count 1, the caller's) over a copy of the member's
    // bytes; null when the image is closed, has no such member, the table places it
    // outside the file or it cannot be read whole.
    PlxFileWrapper* readMember (const std::string& name);

private:
    std::string path;
    FILE* file = nullptr;
    int64_t baseOffset = 0;
    int64_t fileSize = 0;
    std::map<std::string, Member> members;
};

class DiskImageStore
{
public:
    // The process-wide store, made on the first call. That first call writes "The
    // installation directory is not available." into error when the installation folder
    // does not exist.
    static DiskImageStore& instance (std::string& error);

    virtual ~DiskImageStore() = default;

    DiskImageStore (const DiskImageStore&) = delete;
    DiskImageStore& operator= (const DiskImageStore&) = delete;

    // The first image that has the member gives it (a new wrapper the caller releases);
    // null when none has it.
    PlxFileWrapper* openFile (const std::string& name);

    int getNumImages() const noexcept { return (int) images.size(); }

    // Searched after the packed files already there. No packed file ships with this
    // system: tests add their own.
    void addImage (std::unique_ptr<DiskImage> image);

private:
    explicit DiskImageStore (std::string& error);

    std::vector<std::unique_ptr<DiskImage>> images;
};

} // namespace velta
