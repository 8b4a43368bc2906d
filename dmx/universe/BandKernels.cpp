#include "dmx/universe/BandLanes.h"

namespace velta::stl
{

void runBandsInPairs (BandBlock& block) noexcept
{
    Series<Pair, 1> sub, hi;
    Series<Pair, 2> lo, mid;
    loadBand<1> (sub, block, 0);
    loadBand<2> (lo, block, 1);
    loadBand<2> (mid, block, 2);
    loadBand<1> (hi, block, 3);

    // The four bands' recursions are independent: one loop lets them overlap.
    const float* left = block.left;
    const float* right = block.right;
    const Pair x = loadPair (left, right);
    sub.first (x);
    lo.first (x);
    mid.first (x);
    hi.first (x);
    for (int k = 1; k < block.count; ++k)
    {
        const Pair y = loadPair (left + k, right + k);
        sub.next (y);
        lo.next (y);
        mid.next (y);
        hi.next (y);
    }

    storeBand<1> (sub, block, 0);
    storeBand<2> (lo, block, 1);
    storeBand<2> (mid, block, 2);
    storeBand<1> (hi, block, 3);
}

bool hasQuadLanes() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
#else
    return false;
#endif
}

} // namespace velta::stl
