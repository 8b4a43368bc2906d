#include "modules/signal/MixLanes.h"

#include "engine/dsp/SimdWidth.h"

namespace velta::signal
{

// Built for AVX without FMA (MixKernelsAvx.cpp); runs only where the processor has AVX.
void mixBlocksAvx (const MixTerms& terms, const float* const* sums, float* const* out, int numChannels, int numSamples) noexcept;

namespace
{
    using MixFunction = void (*) (const MixTerms&, const float* const*, float* const*, int, int) noexcept;

    MixFunction widestMix() noexcept
    {
        return widestDoubleLanes() >= 4 ? &mixBlocksAvx : &MixLanes<4>::mix;
    }

    const MixFunction chosenMix = widestMix();
} // namespace

void mixBlocks (const MixTerms& terms, const float* const* sums, float* const* out, int numChannels, int numSamples) noexcept
{
    chosenMix (terms, sums, out, numChannels, numSamples);
}

} // namespace velta::signal
