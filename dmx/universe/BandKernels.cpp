/*
 * Runs the sound-to-light bands with two lanes per band, left and right. A partial set of bands
 * runs band by band, each in its own runSeries pass; the full set loads all four series, runs them
 * through one runSeries pass and stores them back.
 */
#include "dmx/universe/BandLanes.h"

#include "engine/dsp/SimdWidth.h"

namespace velta::stl
{

namespace
{
    // numStages must equal sectionsOfBand for the band, since loadBand and storeBand move
    // numStages sections of each of its two filters.
    template <int numStages>
    void runBand (BandBlock& block, int band) noexcept
    {
        Series<Pair, numStages> series;
        loadBand<numStages> (series, block, band);
        const float* left = block.left;
        const float* right = block.right;
        runSeries (block.count, [left, right] (int k) { return loadPair (left + k, right + k); }, series);
        storeBand<numStages> (series, block, band);
    }
} // namespace

void runBandsInPairs (BandBlock& block) noexcept
{
    if (block.bands != allBands)
    {
        for (int b = 0; b < numBands; ++b)
        {
            // A band whose bit is clear keeps its state, first outputs and level as they were;
            // bands = 0b0101, for example, runs Sub with one section and Mid with two.
            if ((block.bands & (1u << b)) == 0)
                continue;
            if (sectionsOfBand[b] == 1)
                runBand<1> (block, b);
            else
                runBand<2> (block, b);
        }
        return;
    }

    Series<Pair, 1> sub, hi;
    Series<Pair, 2> lo, mid;
    loadBand<1> (sub, block, 0);
    loadBand<2> (lo, block, 1);
    loadBand<2> (mid, block, 2);
    loadBand<1> (hi, block, 3);

    // The four bands' recursions are independent: one loop lets them overlap.
    const float* left = block.left;
    const float* right = block.right;
    runSeries (block.count, [left, right] (int k) { return loadPair (left + k, right + k); }, sub, lo, mid, hi);

    storeBand<1> (sub, block, 0);
    storeBand<2> (lo, block, 1);
    storeBand<2> (mid, block, 2);
    storeBand<1> (hi, block, 3);
}

int widestLanes() noexcept
{
    return widestDoubleLanes();
}

} // namespace velta::stl
