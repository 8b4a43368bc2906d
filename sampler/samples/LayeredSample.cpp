/*
 * Builds the velocity layers of one pad. addLayer loads a Sample and gives it a cubic velocity
 * curve from makeCurve. It then finds an existing layer that straddles the new layer's low edge
 * and one that straddles its high edge, and scales both curves with a linear ramp over the overlap
 * so the two layers crossfade. The layers are owned through unique_ptr in the order they were
 * added. The pitch factor is shared by all layers and is overwritten by every layer that loads.
 */
#include "sampler/samples/LayeredSample.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    constexpr double semitoneLog = 0.057762267136;   // ln 2 / 12: one semitone as a natural log
    constexpr int lastStep = Sample::numVelocitySteps - 1;

    // Scales one step of a curve; steps outside the curve are skipped.
    void scaleStep (Sample& sample, int i, float factor)
    {
        // Ramps computed from ranges reaching past 0..127 would index outside the curve, so those
        // steps are dropped.
        if (i >= 0 && i <= lastStep)
            sample.velocityCurve[static_cast<size_t> (i)] *= factor;
    }
} // namespace

LayeredSample::LayeredSample (SampleFilePool* filePool, int flag) : constructionFlag (flag), pool (filePool)
{
    setClassName ("LayeredSample");
}

LayeredSample::~LayeredSample() = default;

Sample* LayeredSample::getLayer (int index) const noexcept
{
    // An out-of-range index returns null, not an error.
    return index >= 0 && index < getNumLayers() ? layers[static_cast<size_t> (index)].get() : nullptr;
}

void LayeredSample::makeCurve (Sample& sample, int low, int high)
{
    // Min starts high and max starts low, so the first step replaces both. Steps outside low..high
    // store 0, so curveMin is 0 unless the range covers all 128 steps.
    sample.curveMin = 1.0f;
    sample.curveMax = 0.0f;

    const float lowShare = static_cast<float> (low) / 127.0f;
    const float highShare = static_cast<float> (high) / 127.0f;

    for (int i = 0; i < Sample::numVelocitySteps; ++i)
    {
        float value = 0.0f;
        if (low <= i && i <= high)
        {
            // One step wide: the range has no rise, so the step holds the start value.
            const float f = high > low ? static_cast<float> (i - low) / static_cast<float> (high - low) : 0.0f;
            // The end value is 0.9·highShare + 0.1·lowShare + 0.1. For low 0 and high 127 the
            // curve runs from 0.1 to 1.0. For low 32 and high 96 it starts at 0.352 and ends at
            // 0.504·0.9 + 0.352 ≈ 0.806.
            value = (highShare - lowShare) * f * f * f * 0.9f + (lowShare + 0.1f);
        }

        sample.velocityCurve[static_cast<size_t> (i)] = value;
        sample.curveMin = std::min (sample.curveMin, value);
        sample.curveMax = std::max (sample.curveMax, value);
    }
}

Sample* LayeredSample::addLayer (int loadKind, const std::string& name, float semitones, double gainDb, int low,
                                 int high, int flag, int first, int last, int64_t maxBytes)
{
    // This is stored before the load check, so a layer that fails to load still changes layerFlag.
    layerFlag = static_cast<uint8_t> (flag);
    auto sample = std::make_unique<Sample> (pool, name, gainDb, low, high, loadKind, first, last, maxBytes);
    if (! sample->hasData())
        return nullptr;

    makeCurve (*sample, low, high);

    Sample* exact = nullptr;
    Sample* lower = nullptr;
    Sample* higher = nullptr;
    // When several layers match one test, the last one in the list wins.
    for (const auto& layer : layers)
    {
        if (layer->velocityLow == low && layer->velocityHigh == high)
            exact = layer.get();
        // Lower straddles the new range's low edge, starting below it and ending above it. Higher
        // straddles the high edge in the same way.
        if (layer->velocityLow < low && layer->velocityHigh > low)
            lower = layer.get();
        if (layer->velocityHigh > high && layer->velocityLow < high)
            higher = layer.get();
    }

    if (exact != nullptr)
        sample->velocityCurve = exact->velocityCurve;

    if (lower != nullptr)
    {
        // Example: lower covers 0..64 and the new layer starts at 48. Then fall is 1/16. Over
        // steps 48..63 the weight w drops from 1 to 1/16, so the lower layer fades out while the
        // new layer fades in with 1 − w.
        const float fall = 1.0f / static_cast<float> (lower->velocityHigh - low);
        float w = 1.0f;
        for (int i = low; i < lower->velocityHigh; ++i, w -= fall)
        {
            scaleStep (*lower, i, w);
            scaleStep (*sample, i, 1.0f - w);
        }
    }

    if (higher != nullptr)
    {
        // Example: higher starts at 80 and the new layer ends at 96. Over steps 80..95 the new
        // layer fades out by w while higher fades in by 1 − w.
        const float fall = 1.0f / static_cast<float> (high - higher->velocityLow);
        float w = 1.0f;
        for (int i = higher->velocityLow; i < high; ++i, w -= fall)
        {
            scaleStep (*sample, i, w);
            scaleStep (*higher, i, 1.0f - w);
        }
    }

    // 12 semitones gives exp(12 · ln2/12) = 2, one octave up.
    pitchFactor = static_cast<float> (std::exp (static_cast<double> (semitones) * semitoneLog));

    layers.push_back (std::move (sample));
    return layers.back().get();
}

int64_t LayeredSample::memoryBytes() const noexcept
{
    int64_t bytes = 0;
    for (const auto& layer : layers)
        bytes += SampleData::bytesOf (layer->getFrameCount());
    return bytes;
}

} // namespace velta
