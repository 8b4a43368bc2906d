#include "engine/files/DiskImage.h"

#include "engine/files/PlxFileWrapper.h"
#include "platform/CheckedFile.h"
#include "platform/Folders.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace velta
{

DiskImage::DiskImage (const std::string& imagePath, int64_t base, const std::map<std::string, Member>& memberTable)
    : path (imagePath), baseOffset (base), members (memberTable)
{
    // A packed file is a regular file of a known size, never a FIFO or device.
    ReadProblem problem = ReadProblem::none;
    std::string reason;
    const int fd = openRegularFile (path, problem, reason);
    if (fd < 0)
        return;

    struct stat info {};
    if (fstat (fd, &info) != 0 || (file = fdopen (fd, "rb")) == nullptr)
    {
        ::close (fd);
        return;
    }
    fileSize = info.st_size;
}

DiskImage::~DiskImage()
{
    if (file != nullptr)
        std::fclose (file);
}

PlxFileWrapper* DiskImage::readMember (const std::string& name)
{
    if (file == nullptr)
        return nullptr;

    const auto member = members.find (name);
    if (member == members.end())
        return nullptr;

    // The table is checked against the file before anything is allocated: a member
    // lies wholly inside the file (sums taken without overflow) and a wrapper holds
    // less than 2 GB.
    const int64_t offset = member->second.offset;
    const int64_t numBytes = member->second.size;
    if (baseOffset < 0 || offset < 0 || numBytes < 0 || numBytes > INT32_MAX || offset > fileSize - baseOffset)
        return nullptr;
    const int64_t start = baseOffset + offset;
    if (numBytes > fileSize - start)
        return nullptr;

    if (fseeko (file, (off_t) start, SEEK_SET) != 0)
        return nullptr;

    std::vector<char> bytes ((size_t) numBytes + 1);
    if (numBytes > 0 && std::fread (bytes.data(), 1, (size_t) numBytes, file) != (size_t) numBytes)
        return nullptr;

    return new PlxFileWrapper (name, bytes.data(), (int) numBytes);
}

DiskImageStore& DiskImageStore::instance (std::string& error)
{
    static DiskImageStore store (error);
    return store;
}

DiskImageStore::DiskImageStore (std::string& error)
{
    std::string folder, message;
    if (! checkInstallFolder (folder, message))
        error = message;
}

void DiskImageStore::addImage (std::unique_ptr<DiskImage> image)
{
    if (image != nullptr)
        images.push_back (std::move (image));
}

PlxFileWrapper* DiskImageStore::openFile (const std::string& name)
{
    for (auto& image : images)
        if (auto* wrapper = image->readMember (name))
            return wrapper;
    return nullptr;
}

} // namespace velta
