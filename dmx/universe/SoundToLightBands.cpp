/*
 * Splits stereo input into four bands and keeps each band's signed peak until clearLevels. Each
 * band has two filters that run in series, so filter 2*b+k is stage k of band b. process cuts the
 * block into pieces of at most chunk samples. It tries the single SIMD pass first and falls back
 * to filtering band by band until every wanted band's filters are steady. Both paths drop a band's
 * reading when one of its filters reports an overflow.
 */
#include "dmx/universe/SoundToLightBands.h"

#include "dmx/universe/BandKernels.h"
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
            // Bands 1 and 2 are Bessel band-passes over 100 to 350 Hz and 500 to 2500 Hz.
            filter = FiltBuilder::create (FiltBuilder::familyBessel, FiltBuilder::kindBandPass, 2, sampleRate, 2);
            if (band == 1)
                filter->setBand (100.0f, 350.0f);
            else
                filter->setBand (500.0f, 2500.0f);
        }
    }
    reset();
    // Asks for 8 lanes, which useLanes cuts to the widest the processor offers.
    useLanes (8);
}

SoundToLightBands::~SoundToLightBands() = default;

void SoundToLightBands::useLanes (int widest)
{
    lanes = std::min (widest, stl::widestLanes());
}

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
    const unsigned bands = wantedBands;
    // With no wanted bands the filters are not run at all, so they keep their state and the levels
    // stay as they were.
    if (bands == 0 || left == nullptr || right == nullptr)
        return;

    // Pieces must fit the chunk-sized buffers used below: 150 samples run as 64, 64 and 22.
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min (chunk, numSamples - start);
        if (! processInOnePass (left + start, right + start, count, bands))
            processBandByBand (left + start, right + start, count, bands);
    }
}

void SoundToLightBands::processBandByBand (const float* left, const float* right, int count, unsigned bands)
{
    for (int b = 0; b < numBands; ++b)
    {
        if ((bands & (1u << b)) == 0)
            continue;

        // Each band filters its own copy of the raw input, and both of its filters work on that
        // copy in turn.
        float bandLeft[chunk], bandRight[chunk];
        std::copy (left, left + count, bandLeft);
        std::copy (right, right + count, bandRight);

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

        // Starts from the stored level, so the peak builds up over pieces and blocks until
        // clearLevels resets it.
        float level = levels[(size_t) b];
        measure (bandLeft, bandRight, count, level);
        levels[(size_t) b] = level;
    }
}

bool SoundToLightBands::processInOnePass (const float* left, const float* right, int count, unsigned bands)
{
    // The band-pass filters start with a transition from the kit's starting band to
    // theirs. Once a band's filters are there, they never move again: their transition
    // lengths go to 0, so that processing is only the sections the one pass runs.
    for (int b = 0; b < numBands; ++b)
    {
        const unsigned bit = 1u << b;
        // Any wanted band that is not yet steady sends the whole piece to the band-by-band path,
        // including bands that are already steady.
        if ((bands & bit) == 0 || (steadyBands & bit) != 0)
            continue;
        for (int k = 0; k < 2; ++k)
        {
            const Dsp::Filter* design = filters[(size_t) (2 * b + k)]->getDesign();
            if (design == nullptr || design->getNumChannels() != 2 || ! design->isSteady()
                || design->getStateForm() != Dsp::StateForm::directFormI
                || design->getCascade().numStages != stl::sectionsOfBand[b])
                return false;
        }
        for (int k = 0; k < 2; ++k)
            filters[(size_t) (2 * b + k)]->getDesign()->setTransitionLength (0);
        steadyBands |= bit;
    }

    // The block points at each filter's own stages and state, so the kernels update the filters in
    // place. Its levels start from the stored peaks.
    stl::BandBlock block;
    block.left = left;
    block.right = right;
    block.count = count;
    block.bands = bands;
    for (int b = 0; b < numBands; ++b)
    {
        for (int k = 0; k < 2; ++k)
        {
            Dsp::Filter& design = *filters[(size_t) (2 * b + k)]->getDesign();
            block.filters[b][k] = { design.getCascade().stages.data(), design.getState().data() };
        }
        block.levels[b] = levels[(size_t) b];
    }

    // Quads and octets run only when all four bands are wanted and the lanes allow it. Any other
    // set of bands goes in pairs.
    if (bands != stl::allBands || lanes < 4)
        stl::runBandsInPairs (block);
    else if (lanes < 8)
        stl::runBandsInQuads (block);
    else
        stl::runBandsInOctets (block);

    for (int b = 0; b < numBands; ++b)
    {
        if ((bands & (1u << b)) == 0)
            continue;

        bool blownUp = false;
        for (int k = 0; k < 2; ++k)
        {
            FiltBuilder& filter = *filters[(size_t) (2 * b + k)];
            // The kernel's first outputs go to the filter, which then reports a blow-up through
            // the same overflow flag the band-by-band path reads.
            filter.checkFirstOutputs (block.firstOutputs[b][k]);
            if (filter.getOverflowFlag())
            {
                filter.clearOverflowFlag();
                blownUp = true;
            }
        }
        // A blown-up band keeps its previous level.
        if (! blownUp)
            levels[(size_t) b] = block.levels[b];
    }
    return true;
}

void SoundToLightBands::measure (const float* left, const float* right, int count, float& level)
{
    for (int k = 0; k < count; ++k)
    {
        // Signed comparison: negative samples never raise the level, and the level never falls
        // here.
        if (left[k] > level)
            level = left[k];
        if (right[k] > level)
            level = right[k];
    }
}

} // namespace velta
