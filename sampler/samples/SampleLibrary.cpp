/*
 * Keeps a pad sampler's sample sets as owned entries and picks the set for a channel by currentId,
 * by key or as the default set. Before each load it measures what the entries hold decoded, so
 * memory stays under maxBytes.
 */
#include "sampler/samples/SampleLibrary.h"

#include "sampler/samples/LayeredSample.h"

#include <algorithm>

namespace velta
{

SampleLibrary::SampleLibrary (SampleFilePool* filePool, const std::string& libraryName)
    : name (libraryName), pool (filePool)
{
}

SampleLibrary::~SampleLibrary()
{
    clear();
}

SampleSet* SampleLibrary::findEntry (int key) const
{
    // Each entry whose id and key are 0 overwrites fallback, so the last such entry before a match
    // wins. With key 0 and currentId 0 nothing can match, and the last default entry is returned.
    SampleSet* fallback = nullptr;
    for (const auto& entry : entries)
    {
        if (entry->id == 0 && entry->key == 0)
            fallback = entry.get();
        if ((currentId != 0 && entry->id == currentId) || (key != 0 && entry->key == key))
            return entry.get();
    }
    return fallback;
}

bool SampleLibrary::addSample (int loadKind, int padKey, const std::string& sampleName, double gainDb, int low,
                               int high, float pan, int first, int last)
{
    SampleSet* set = nullptr;
    for (const auto& entry : entries)
        if (entry->id == 0 && entry->key == 0)
        {
            set = entry.get();
            break;
        }

    if (set == nullptr)
    {
        entries.push_back (std::make_unique<SampleSet> (pool));
        set = entries.back().get();
    }

    // The load is capped by what the library has left. Holding 250 MiB leaves 6 MiB, so room is at
    // most 6 MiB, whatever SampleData::maxSampleBytes allows.
    const int64_t room = std::min (SampleData::maxSampleBytes, bytesLeft());
    return set->addLayer (loadKind, 0, padKey, sampleName, 0, 0.0f, gainDb, low, high, 0, pan, first, last, room);
}

LayeredSample* SampleLibrary::lookup (int channel, int padKey) const
{
    auto* set = findEntry (channel);
    return set != nullptr ? set->lookup (padKey) : nullptr;
}

void SampleLibrary::removeFromDefault (int padKey)
{
    if (auto* set = findEntry (0))
        set->remove (padKey);
}

void SampleLibrary::clear()
{
    // Destroying each set releases its references on its layered samples.
    entries.clear();
    randomSet.clear();
}

int64_t SampleLibrary::memoryBytes() const
{
    int64_t bytes = 0;
    for (const auto& entry : entries)
        for (const auto& layer : entry->getLayers())
            if (layer.second != nullptr)
                bytes += layer.second->memoryBytes();
    return bytes;
}

int64_t SampleLibrary::bytesLeft() const
{
    // Clamped at 0, so room in addSample never goes negative when the total already passes
    // maxBytes.
    return std::max (int64_t (0), maxBytes - memoryBytes());
}

} // namespace velta
