#pragma once

// The sample library of a pad sampler: its sample sets, the default one first made by
// addSample, the lookup of a set for a MIDI channel and the memory totals.
// Message thread (the pad sampler hands the audio thread copies of its tables).

#include "sampler/samples/SampleSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velta
{

class LayeredSample;
class SampleFilePool;

class SampleLibrary
{
public:
    SampleLibrary (SampleFilePool* pool, const std::string& name);
    ~SampleLibrary();

    SampleLibrary (const SampleLibrary&) = delete;
    SampleLibrary& operator= (const SampleLibrary&) = delete;

    // The first entry selected by currentId or by key, else the last entry whose id and
    // key are both 0; null without one.
    SampleSet* findEntry (int key) const;

    // The most all samples of the library may take decoded together: 256 MiB. Beside
    // the built-in kit (about 8 MiB) that is seven files at SampleData::maxSampleBytes,
    // or about 5.75 seconds on each of the pad sampler's 128 pads at 44.1 kHz.
    static constexpr int64_t maxBytes = int64_t (256) << 20;

    // Adds a layer to the layered sample of padKey in the default set (the first entry
    // whose id and key are 0, made when there is none) with pan shaped; false when
    // nothing loaded (the pad's layered sample stays in the set). A sample that would
    // take the library past maxBytes loads nothing: that is known before it is decoded.
    bool addSample (int loadKind, int padKey, const std::string& name, double gainDb, int low, int high, float pan,
                    int first, int last);

    // SampleSet::lookup (padKey) of findEntry (channel); null without an entry.
    LayeredSample* lookup (int channel, int padKey) const;
    bool has (int channel, int padKey) const { return lookup (channel, padKey) != nullptr; }

    // SampleSet::remove (padKey) on findEntry (0).
    void removeFromDefault (int padKey);

    // Deletes every entry and clears the embedded random set.
    void clear();

    // What the samples take decoded (SampleData::bytesOf their frames), and what is left
    // of maxBytes.
    int64_t memoryBytes() const;
    int64_t bytesLeft() const;

    const std::vector<std::unique_ptr<SampleSet>>& getEntries() const noexcept { return entries; }
    SampleFilePool* getPool() const noexcept { return pool; }
    const std::string& getName() const noexcept { return name; }

    int currentId = 0;
    int sampleRate = 44100;     // the voices' reference rate for pitch and times

private:
    std::vector<std::unique_ptr<SampleSet>> entries;
    std::string name;
    SampleFilePool* pool = nullptr;
    RandomSampleSet randomSet;
};

} // namespace velta
