/*
 * Keeps one file wrapper per path and holds one reference on each. Samples look wrappers up by
 * path, take their own references, and give them back through releaseByName. FilePoolBinary holds
 * references of its own on every pooled wrapper and can add them back into a pool.
 */
#include "sampler/samples/SampleFilePool.h"

#include "engine/files/PlxFileWrapper.h"
#include "engine/graph/CompoundModule.h"

namespace velta
{

SampleFilePool::~SampleFilePool()
{
    for (auto& entry : entries)
        entry.second->release();
}

SampleFilePool* SampleFilePool::of (const CompoundModule& compound) noexcept
{
    // The result is null when the attachment is not a SampleFilePool.
    return dynamic_cast<SampleFilePool*> (compound.getAttachment (CompoundAttachmentKind::samplePool));
}

bool SampleFilePool::find (const std::string& path, PlxFileWrapper*& wrapper) const
{
    const auto it = entries.find (path);
    if (it == entries.end())
        return false;

    // No reference is added here; callers such as Sample take their own.
    wrapper = it->second;
    return true;
}

void SampleFilePool::addIfAbsent (PlxFileWrapper& wrapper)
{
    // Duplicate paths are not inserted, and the pool takes a reference only for a new entry.
    if (entries.emplace (wrapper.getPath(), &wrapper).second)
        wrapper.addRef();
}

// Returns true whenever the path is pooled, released or not, so the caller must not release again.
bool SampleFilePool::releaseByName (PlxFileWrapper& wrapper)
{
    const auto it = entries.find (wrapper.getPath());
    if (it == entries.end())
        return false;

    PlxFileWrapper* pooled = it->second;
    if (wrapper.release() == nullptr)
    {
        // Our entry never lets its own wrapper reach 0 here; a caller's separate copy
        // can. Its entry goes, and the pool's reference on the entry's file with it.
        entries.erase (it);
        if (pooled != &wrapper)
            pooled->release();
    }
    return true;
}

std::vector<std::string> SampleFilePool::getPaths() const
{
    std::vector<std::string> paths;
    paths.reserve (entries.size());
    for (const auto& entry : entries)
        paths.push_back (entry.first);
    return paths;
}

//==============================================================================
FilePoolBinary::FilePoolBinary()
{
    setClassName ("FilePoolBinary");
}

// Each pooled path contributes one wrapper, on which the binary holds a reference.
FilePoolBinary::FilePoolBinary (const SampleFilePool& pool) : FilePoolBinary()
{
    for (const auto& path : pool.getPaths())
    {
        PlxFileWrapper* wrapper = nullptr;
        if (pool.find (path, wrapper))
        {
            wrapper->addRef();
            references.push_back (wrapper);
        }
    }
}

FilePoolBinary::~FilePoolBinary()
{
    for (auto* object : references)
        object->release();
}

void FilePoolBinary::restoreInto (SampleFilePool& pool) const
{
    // Objects that are not wrappers are skipped, and paths the pool already holds are left alone.
    for (auto* object : references)
        if (auto* wrapper = dynamic_cast<PlxFileWrapper*> (object))
            pool.addIfAbsent (*wrapper);
}

} // namespace velta
