// Built for AVX, never with FMA; runs only where widestLanes() >= 4. Includes nothing whose
// inline functions it calls besides the lanes, so none of its code can stand in for code
// that runs without AVX.

#include "dmx/universe/BandLanes.h"

namespace velta::stl
{

#if defined(__AVX__)
void runBandsInQuads (BandBlock& block) noexcept
{
    // "Lo" and "Mid" share one quad, "Sub" and "Hi" the other.
    Series<Quad, 2> inner;
    Series<Quad, 1> outer;
    loadBands<2> (inner, block, 1, 2);
    loadBands<1> (outer, block, 0, 3);

    const float* left = block.left;
    const float* right = block.right;
    runSeries (block.count, [left, right] (int k) {
        const Pair x = loadPair (left + k, right + k);
        return Lanes<Quad>::join (x, x);
    }, inner, outer);

    storeBands<2> (inner, block, 1, 2);
    storeBands<1> (outer, block, 0, 3);
}
#else
void runBandsInQuads (BandBlock& block) noexcept
{
    runBandsInPairs (block);
}
#endif

} // namespace velta::stl
