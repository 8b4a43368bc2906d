#include "engine/files/DiskImage.h"

#include "engine/files/PlxFileWrapper.h"
#include "platform/Folders.h"

namespace velta
{

DiskImage::DiskImage (const std::string& imagePath, int64_t base, const std::map<std::string, Member>& memberTable)
    : path (imagePath), baseOffset (base), members (memberTable)
{
    file = std::fopen (path.c_str(), "rb");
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

    // A wrapper holds at most 2 GB; anything else is a broken table.
    const int64_t start = baseOffset + member->second.offset;
    const int64_t numBytes = member->second.size;
    if (start < 0 || numBytes < 0 || numBytes > INT32_MAX)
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

PlxFileWrapper* DiskImageStore::openFile (const std::string& name)
{
    for (auto& image : images)
        if (auto* wrapper = image->readMember (name))
            return wrapper;
    return nullptr;
}

} // namespace velta
