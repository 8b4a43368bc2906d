#pragma once

// Sample sets map a key (the pad index) to the layered sample that plays for it.
// SampleSet returns what is stored under the key, RandomSampleSet one of its layered
// samples at random, AlternatingSampleSet the next of several alternates in turn. Every
// set holds one reference on each layered sample it keeps and releases it when it lets
// go (voices may still hold theirs).
// Message thread: lookup inserts an empty entry for an absent key; the audio thread
// never calls into a set (the pad sampler hands it copies, see SxPlayTable).

#include "sampler/samples/SampleData.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velta
{

class LayeredSample;
class Sample;
class SampleFilePool;

class SampleSet
{
public:
    using LayerMap = std::map<int, LayeredSample*>;
    using Visitor = std::function<void (const LayeredSample&, const Sample&)>;

    SampleSet() = default;
    explicit SampleSet (SampleFilePool* pool) : pool (pool) {}

    // Releases every layered sample of the map.
    virtual ~SampleSet();

    SampleSet (const SampleSet&) = delete;
    SampleSet& operator= (const SampleSet&) = delete;

    // Entries of the map, empty ones included.
    virtual int count() const;

    // Loads one layer (at most maxBytes decoded) into the layered sample under key (made
    // when absent or empty) and gives the new sample groupFlag and shape (pan); false
    // when nothing loaded.
    virtual bool addLayer (int loadKind, int groupFlag, int key, const std::string& name, int layeredFlag,
                           float semitones, double gainDb, int low, int high, int layerFlag, float pan,
                           int first, int last, int64_t maxBytes = SampleData::maxSampleBytes);

    // The entry for key; an absent key gets an empty entry and gives null.
    virtual LayeredSample* lookup (int key);

    // Calls visitor for every sample of every layered sample; changes nothing.
    virtual void visit (const Visitor& visitor) const;

    // currentVolume := factor x volume for the samples whose group flag is 0 (setVolume)
    // or not 0 (setGroupVolume).
    virtual void setVolume (float factor);
    virtual void setGroupVolume (float factor);

    // pan := shape (value) for the samples whose group flag is 0.
    virtual void setPan (float value);

    // Releases every layered sample of the map and empties it.
    virtual void clear();

    // Releases the layered sample under key and erases the entry; nothing when absent.
    void remove (int key);

    // The entry for key without adding one; null when absent or empty.
    LayeredSample* find (int key) const;

    const LayerMap& getLayers() const noexcept { return layers; }

    // -1 maps to -1, 0 to 0 and 1 to 1, steepest at the centre.
    static float shapePan (float value) noexcept;

    int id = 0;
    int key = 0;

protected:
    static void visitMap (const LayerMap& map, const Visitor& visitor);
    static void setMapVolume (LayerMap& map, float factor, bool grouped);
    static void releaseAll (LayerMap& map);

    // Adds one layer to the layered sample under key of map (made with layeredFlag when
    // absent or empty), then sets group flag and shaped pan. Whether it loaded.
    bool addToMap (LayerMap& map, int loadKind, int groupFlag, int key, const std::string& name, int layeredFlag,
                   float semitones, double gainDb, int low, int high, int layerFlag, float pan, int first, int last,
                   int64_t maxBytes);

    LayerMap layers;
    SampleFilePool* pool = nullptr;
};

class RandomSampleSet : public SampleSet
{
public:
    using SampleSet::SampleSet;
    ~RandomSampleSet() override;

    int count() const override;

    // A random one of the list (the key does not count); null for an empty list.
    LayeredSample* lookup (int key) override;

    // Empties the list (the map stays).
    void clear() override;

    // A new layered sample with one layer over the whole file, appended whether or not
    // it loaded. Whether it loaded.
    bool addToList (int loadKind, const std::string& name, double gainDb, int low, int high, int layerFlag);

private:
    std::vector<LayeredSample*> list;
};

class AlternatingSampleSet : public SampleSet
{
public:
    using SampleSet::SampleSet;
    ~AlternatingSampleSet() override;

    // The next alternate's entry for key (the turn is shared by all keys); null without
    // alternates.
    LayeredSample* lookup (int key) override;

    void visit (const Visitor& visitor) const override;
    void setVolume (float factor) override;
    void setGroupVolume (float factor) override;

    // Empties every alternate and removes them (the map stays).
    void clear() override;

    // One layer over the whole file into the layered sample under key of the given
    // alternate. An index that is not an alternate yet appends one and uses it.
    bool addToList (int loadKind, int groupFlag, int alternate, int key, const std::string& name, int layeredFlag,
                    float semitones, double gainDb, int low, int high, int layerFlag, float pan);

    int getNumAlternates() const noexcept { return static_cast<int> (alternates.size()); }

private:
    int turn = 0;
    std::vector<LayerMap> alternates;
};

} // namespace velta
