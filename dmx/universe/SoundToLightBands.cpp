#include "dmx/universe/SoundToLightBands.h"

#include "engine/dsp/FiltBuilder.h"

#include <algorithm>

namespace velta
{

SoundToLightBands::SoundToLightBands (float sampleRate)
{
    for (int k = 0; k < 2 * numBands; ++k)
    {
        const int band = k / 2;
        auto& filter = filters[(size_t) k];
        if (band == 0 || band == 3)
        {
            filter = FiltBuilder::create (FiltBuilder::familyChebyshevI, band == 0 ? FiltBuilder::kindLowPass : FiltBuilder::kindHighPass,
                                          2, sampleRate, 2);
            filter->setFrequency (band == 0 ? 75.0f : 5000.0f);
            filter->setRipple (-1.0f);  // 1 dB pass-band ripple
        }
        else
        {
            filter = FiltBuilder::create (FiltBuilder::familyBessel, FiltBuilder::kindBandPass, 2, sampleRate, 2);
            if (band == 1)
                filter->setBand (100.0f, 350.0f);
            else
                filter->setBand (500.0f, 2500.0f);
        }
    }
    reset();
}

SoundToLightBands::~SoundToLightBands() = default;

void SoundToLightBands::reset()
{
    for (auto& filter : filters)
        if (filter != nullptr)
            filter->reset();
}

void SoundToLightBands::clearLevels()
{
    for (auto& level : levels)
        level = 0.0f;
}

void SoundToLightBands::process (const float* left, const float* right, int numSamples)
{
    if (! bandsWanted || left == nullptr || right == nullptr)
        return;

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min (chunk, numSamples - start);
        for (int b = 0; b < numBands; ++b)
        {
            float bandLeft[chunk], bandRight[chunk];
            std::copy (left + start, left + start + count, bandLeft);
            std::copy (right + start, right + start + count, bandRight);

            // A filter that blew up has cleared its state; its output this time is
            // noise, not a level.
            bool blownUp = false;
            for (int k = 0; k < 2; ++k)
            {
                FiltBuilder& filter = *filters[(size_t) (2 * b + k)];
                filter.processStereo (bandLeft, bandRight, count);
                if (filter.getOverflowFlag())
                {
                    filter.clearOverflowFlag();
                    blownUp = true;
                }
            }
            if (blownUp)
                continue;

            float level = levels[(size_t) b];
            measure (bandLeft, bandRight, count, level);
            levels[(size_t) b] = level;
        }
    }
}

void SoundToLightBands::measure (const float* left, const float* right, int count, float& level)
{
    for (int k = 0; k < count; ++k)
    {
        if (left[k] > level)
            level = left[k];
        if (right[k] > level)
            level = right[k];
    }
}

} // namespace velta
