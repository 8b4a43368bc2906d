/*
 * Implements the three sample sets over one map type: SampleSet stores a layered sample per key,
 * RandomSampleSet keeps a list it picks from at random, and AlternatingSampleSet keeps several
 * maps it cycles through. Loading goes through addToMap, which makes the layered sample under a
 * key on demand, adds a layer, then sets the group flag and the shaped pan. The static map helpers
 * let the derived sets apply the same visiting, volume and release steps to each of their
 * alternates. The shown sets drop layered samples with release, never delete.
 */
#include "sampler/samples/SampleSet.h"

#include "sampler/samples/LayeredSample.h"

#include <cstdlib>

namespace velta
{

SampleSet::~SampleSet()
{
    releaseAll (layers);
}

// Entries can be null because lookup inserts empty ones; those are skipped, then the map is
// emptied.
void SampleSet::releaseAll (LayerMap& map)
{
    for (auto& entry : map)
        if (entry.second != nullptr)
            entry.second->release();
    map.clear();
}

int SampleSet::count() const
{
    return static_cast<int> (layers.size());
}

bool SampleSet::addToMap (LayerMap& map, int loadKind, int groupFlag, int layerKey, const std::string& name,
                          int layeredFlag, float semitones, double gainDb, int low, int high, int layerFlag, float pan,
                          int first, int last, int64_t maxBytes)
{
    // operator[] makes a null entry for a new key, so a key first seen by lookup is filled here
    // too.
    auto& entry = map[layerKey];
    if (entry == nullptr)
        entry = new LayeredSample (pool, layeredFlag);   // the map's reference is the construction's

    auto* sample = entry->addLayer (loadKind, name, semitones, gainDb, low, high, layerFlag, first, last, maxBytes);
    // A failed load leaves the layered sample in the map, even one just made that holds no layer.
    if (sample == nullptr)
        return false;

    // Only the low eight bits are kept: 256 becomes 0 and then counts as ungrouped.
    sample->groupFlag = static_cast<uint8_t> (groupFlag);
    sample->setPan (shapePan (pan));
    return true;
}

bool SampleSet::addLayer (int loadKind, int groupFlag, int layerKey, const std::string& name, int layeredFlag,
                          float semitones, double gainDb, int low, int high, int layerFlag, float pan, int first,
                          int last, int64_t maxBytes)
{
    return addToMap (layers, loadKind, groupFlag, layerKey, name, layeredFlag, semitones, gainDb, low, high, layerFlag,
                     pan, first, last, maxBytes);
}

LayeredSample* SampleSet::lookup (int layerKey)
{
    // operator[] inserts a null entry for an absent key, which count then includes.
    return layers[layerKey];
}

LayeredSample* SampleSet::find (int layerKey) const
{
    const auto it = layers.find (layerKey);
    return it != layers.end() ? it->second : nullptr;
}

void SampleSet::visitMap (const LayerMap& map, const Visitor& visitor)
{
    for (const auto& entry : map)
        if (entry.second != nullptr)
            for (const auto& sample : entry.second->getLayers())
                visitor (*entry.second, *sample);
}

void SampleSet::visit (const Visitor& visitor) const
{
    visitMap (layers, visitor);
}

void SampleSet::setMapVolume (LayerMap& map, float factor, bool grouped)
{
    // Scaling the stored volume, not the current one, keeps repeated calls from compounding:
    // factor 0.5 twice still gives half.
    for (auto& entry : map)
        if (entry.second != nullptr)
            for (const auto& sample : entry.second->getLayers())
                if ((sample->groupFlag != 0) == grouped)
                    sample->setCurrentVolume (factor * sample->volume);
}

void SampleSet::setVolume (float factor)
{
    setMapVolume (layers, factor, false);
}

void SampleSet::setGroupVolume (float factor)
{
    setMapVolume (layers, factor, true);
}

void SampleSet::setPan (float value)
{
    const float shaped = shapePan (value);
    for (auto& entry : layers)
        if (entry.second != nullptr)
            for (const auto& sample : entry.second->getLayers())
                if (sample->groupFlag == 0)
                    sample->setPan (shaped);
}

void SampleSet::clear()
{
    releaseAll (layers);
}

void SampleSet::remove (int layerKey)
{
    const auto it = layers.find (layerKey);
    if (it == layers.end())
        return;

    if (it->second != nullptr)
        it->second->release();
    layers.erase (it);
}

float SampleSet::shapePan (float v) noexcept
{
    // Worked: 0.5 gives 1 - 0.25 = 0.75 and -0.5 gives 0.25 - 1 = -0.75, pushing values toward the
    // sides.
    return v < 0.0f ? v * v + 2.0f * v : 2.0f * v - v * v;
}

//==============================================================================
RandomSampleSet::~RandomSampleSet()
{
    // During destruction a virtual call would reach only this class's clear anyway; the qualified
    // name makes that explicit.
    RandomSampleSet::clear();
}

int RandomSampleSet::count() const
{
    return static_cast<int> (list.size());
}

LayeredSample* RandomSampleSet::lookup (int)
{
    if (list.empty())
        return nullptr;
    return list[static_cast<size_t> (std::rand()) % list.size()];
}

void RandomSampleSet::clear()
{
    // Released, not deleted: a voice may still hold one.
    for (auto* layered : list)
        layered->release();
    list.clear();
}

bool RandomSampleSet::addToList (int loadKind, const std::string& name, double gainDb, int low, int high, int layerFlag)
{
    auto* layered = new LayeredSample (pool, 0);
    // Appended before loading, so a failed load still lands in the list and lookup can return it.
    list.push_back (layered);
    return layered->addLayer (loadKind, name, 0.0f, gainDb, low, high, layerFlag, -1, -1) != nullptr;
}

//==============================================================================
AlternatingSampleSet::~AlternatingSampleSet()
{
    AlternatingSampleSet::clear();
}

LayeredSample* AlternatingSampleSet::lookup (int layerKey)
{
    if (alternates.empty())
        return nullptr;

    // The turn advances before use and wraps to 0: with three alternates, lookups on a new set run
    // 1, 2, 0, 1.
    ++turn;
    if (turn >= static_cast<int> (alternates.size()) || turn < 0)
        turn = 0;
    // operator[] adds a null entry to that alternate for an absent key.
    return alternates[static_cast<size_t> (turn)][layerKey];
}

void AlternatingSampleSet::visit (const Visitor& visitor) const
{
    for (const auto& alternate : alternates)
        visitMap (alternate, visitor);
}

void AlternatingSampleSet::setVolume (float factor)
{
    for (auto& alternate : alternates)
        setMapVolume (alternate, factor, false);
}

void AlternatingSampleSet::setGroupVolume (float factor)
{
    for (auto& alternate : alternates)
        setMapVolume (alternate, factor, true);
}

void AlternatingSampleSet::clear()
{
    for (auto& alternate : alternates)
        releaseAll (alternate);
    alternates.clear();
}

bool AlternatingSampleSet::addToList (int loadKind, int groupFlag, int alternate, int layerKey, const std::string& name,
                                      int layeredFlag, float semitones, double gainDb, int low, int high, int layerFlag,
                                      float pan)
{
    // Any out-of-range index, negative included, appends exactly one alternate: with two
    // alternates, index 5 becomes 2.
    if (alternate < 0 || alternate >= static_cast<int> (alternates.size()))
    {
        alternates.emplace_back();
        alternate = static_cast<int> (alternates.size()) - 1;
    }

    // The size cap is the per-file limit only; the library's remaining memory is not consulted
    // here.
    return addToMap (alternates[static_cast<size_t> (alternate)], loadKind, groupFlag, layerKey, name, layeredFlag,
                     semitones, gainDb, low, high, layerFlag, pan, -1, -1, SampleData::maxSampleBytes);
}

} // namespace velta
