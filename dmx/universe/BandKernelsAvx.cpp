// Built for AVX (never with FMA); runs only where hasQuadLanes(). Includes nothing whose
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

    using L = Lanes<Quad>;
    const float* left = block.left;
    const float* right = block.right;
    const Pair x = loadPair (left, right);
    inner.first (L::join (x, x));
    outer.first (L::join (x, x));
    for (int k = 1; k < block.count; ++k)
    {
        const Pair y = loadPair (left + k, right + k);
        const Quad both = L::join (y, y);
        inner.next (both);
        outer.next (both);
    }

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
