#pragma once

// The velocity layers of one pad: its samples, whose velocity curves are shaped so that
// overlapping ranges crossfade, and one pitch factor for all of them. Sample sets hold
// one reference each; a playing voice holds another.
// Built on the message thread; a layered sample handed to the audio thread is not
// changed any more (its samples' pan and volume excepted, see Sample).

#include "engine/model/PlxObject.h"
#include "sampler/samples/Sample.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velta
{

class SampleFilePool;

class LayeredSample : public PlxObject
{
public:
    LayeredSample (SampleFilePool* pool, int flag);
    ~LayeredSample() override;

    // Loads a layer (see Sample; at most maxBytes decoded) with the velocity range
    // low..high and appends it, shaping the curves of overlapping layers into a
    // crossfade; every added layer sets the pitch factor of the whole. Null, with nothing
    // changed, when nothing loaded.
    Sample* addLayer (int loadKind, const std::string& name, float semitones, double gainDb, int low, int high,
                      int flag, int first, int last, int64_t maxBytes = SampleData::maxSampleBytes);

    int getNumLayers() const noexcept { return static_cast<int> (layers.size()); }
    Sample* getLayer (int index) const noexcept;
    const std::vector<std::unique_ptr<Sample>>& getLayers() const noexcept { return layers; }

    float getPitchFactor() const noexcept { return pitchFactor; }

    // The sum over the layers of their decoded frames (frames times 8).
    int64_t memoryBytes() const noexcept;

    // The velocity curve of a layer over low..high: a cubic rise from low / 127 + 0.1 to
    // high / 127 + 0.1 (0 outside the range). A range of one step holds its start value.
    static void makeCurve (Sample& sample, int low, int high);

private:
    std::vector<std::unique_ptr<Sample>> layers;
    int constructionFlag = 0;
    uint8_t layerFlag = 0;
    float pitchFactor = 1.0f;
    SampleFilePool* pool = nullptr;
};

} // namespace velta
