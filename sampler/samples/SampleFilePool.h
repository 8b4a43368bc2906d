#pragma once

// The opened sample files of one compound module, by path: samples that name the same
// file share one PlxFileWrapper instead of opening it again. Each entry holds one
// reference on its wrapper, so a pooled file stays open as long as its pool. Every
// compound gets one through the engine's attachment hook (registerSamplerModules).
// FilePoolBinary holds references to pooled files as a list, to carry a pool's files
// into another pool.
// Message thread (where samples are loaded and released); no lock.

#include "engine/graph/EngineHooks.h"
#include "engine/model/PlxObject.h"

#include <map>
#include <string>
#include <vector>

namespace velta
{

class CompoundModule;
class PlxFileWrapper;

class SampleFilePool : public CompoundAttachment
{
public:
    SampleFilePool() = default;

    // Releases every entry's reference in path order.
    ~SampleFilePool() override;

    SampleFilePool (const SampleFilePool&) = delete;
    SampleFilePool& operator= (const SampleFilePool&) = delete;

    // The pool a compound carries; null when the sampler's hook was not installed when
    // the compound was built.
    static SampleFilePool* of (const CompoundModule& compound) noexcept;

    // The wrapper pooled under path, without adding a reference; wrapper is written only
    // when found.
    bool find (const std::string& path, PlxFileWrapper*& wrapper) const;

    // Pools the wrapper under its path with a reference of its own, unless that path is
    // pooled already (then nothing changes).
    void addIfAbsent (PlxFileWrapper& wrapper);

    // A sample gives up its reference on wrapper, which it took from or offered to this
    // pool. False, with nothing released, when wrapper's path is not pooled. When the
    // release deletes the wrapper (a sample's own copy of a path pooled from another
    // wrapper), the entry goes too and its own file is released with it.
    bool releaseByName (PlxFileWrapper& wrapper);

    int getNumEntries() const noexcept { return static_cast<int> (entries.size()); }

    // The pooled paths in their order.
    std::vector<std::string> getPaths() const;

private:
    // std::string orders byte-wise as unsigned chars, a shorter prefix first.
    std::map<std::string, PlxFileWrapper*> entries;
};

class FilePoolBinary : public PlxObject
{
public:
    FilePoolBinary();

    // Takes a reference on every wrapper of pool, in path order.
    explicit FilePoolBinary (const SampleFilePool& pool);

    // Releases every referenced object in list order.
    ~FilePoolBinary() override;

    // Pools every listed wrapper in pool (SampleFilePool::addIfAbsent), in list order.
    void restoreInto (SampleFilePool& pool) const;

    int getNumReferences() const noexcept { return static_cast<int> (references.size()); }

private:
    std::vector<PlxObject*> references;
};

} // namespace velta
