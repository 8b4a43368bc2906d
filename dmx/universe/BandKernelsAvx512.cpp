// Built for AVX-512 without contracting multiplies and adds; runs only where
// widestLanes() >= 8. Includes nothing whose inline functions it calls besides the lanes,
// so none of its code can stand in for code that runs without AVX-512.

#include "dmx/universe/BandLanes.h"

namespace velta::stl
{

#if defined(__AVX512F__)
namespace
{
    inline Octet bothChannelsTwice (const float* left, const float* right) noexcept
    {
        const Pair x = loadPair (left, right);
        return Lanes<Octet>::twice (Lanes<Quad>::join (x, x));
    }

    // One direct-form-I section on state held in four values, so that it stays in
    // registers.
    inline Octet section (const Section<Octet>& q, Octet x, Octet& s1, Octet& s2, Octet& s3, Octet& s4, Octet guard) noexcept
    {
        SectionMemory<Octet> m { s1, s2, s3, s4 };
        const Octet y = stepDirectFormI (q, x, m, guard);
        s1 = m.s1;
        s2 = m.s2;
        s3 = m.s3;
        s4 = m.s4;
        return y;
    }

    // The pipeline's full steps, k from first to end, with every section's state, the
    // values between the sections and the level in registers (32 of them hold it all).
    void fullSteps (AllBands& c, int first, int end, const float* left, const float* right) noexcept
    {
        using L = Lanes<Octet>;
        Octet a1 = c.m[0].s1, a2 = c.m[0].s2, a3 = c.m[0].s3, a4 = c.m[0].s4;
        Octet b1 = c.m[1].s1, b2 = c.m[1].s2, b3 = c.m[1].s3, b4 = c.m[1].s4;
        Octet d1 = c.m[2].s1, d2 = c.m[2].s2, d3 = c.m[2].s3, d4 = c.m[2].s4;
        Octet e1 = c.m[3].s1, e2 = c.m[3].s2, e3 = c.m[3].s3, e4 = c.m[3].s4;
        Octet c0 = c.carry[0], c1 = c.carry[1], c2 = c.carry[2];
        Octet level = c.level;
        const Octet guard = c.guard;

        for (int k = first; k < end; ++k)
        {
            const Octet y3 = roundToFloat (L::lowFrom (section (c.q[3], c2, e1, e2, e3, e4, guard), c2));
            const Octet y2 = section (c.q[2], c1, d1, d2, d3, d4, guard);
            const Octet y1 = roundToFloat (L::lowFrom (section (c.q[1], c0, b1, b2, b3, b4, guard), c0));
            const Octet y0 = section (c.q[0], bothChannelsTwice (left + k, right + k), a1, a2, a3, a4, guard);
            level = keepLarger (y3, level);
            c2 = y2;
            c1 = y1;
            c0 = y0;
        }

        c.m[0] = { a1, a2, a3, a4 };
        c.m[1] = { b1, b2, b3, b4 };
        c.m[2] = { d1, d2, d3, d4 };
        c.m[3] = { e1, e2, e3, e4 };
        c.carry[0] = c0;
        c.carry[1] = c1;
        c.carry[2] = c2;
        c.level = level;
    }
} // namespace

void runBandsInOctets (BandBlock& block) noexcept
{
    // Eight lanes hold every band.
    AllBands all;
    loadAllBands (all, block);

    const float* left = block.left;
    const float* right = block.right;
    const int count = block.count;
    if (count < 4)
    {
        for (int k = 0; k < count; ++k)
            all.run (bothChannelsTwice (left + k, right + k), k == 0 ? all.firstOutputs : nullptr);
    }
    else
    {
        all.step<0, 0> (bothChannelsTwice (left, right));
        all.keepFirstOutputs<0>();
        all.step<0, 1> (bothChannelsTwice (left + 1, right + 1));
        all.keepFirstOutputs<1>();
        all.step<0, 2> (bothChannelsTwice (left + 2, right + 2));
        all.keepFirstOutputs<2>();
        all.step<0, 3> (bothChannelsTwice (left + 3, right + 3));
        all.keepFirstOutputs<3>();
        fullSteps (all, 4, count, left, right);
        const Octet none = Lanes<Octet>::all (0.0);     // section 0 is idle while the pipeline drains
        all.step<1, 3> (none);
        all.step<2, 3> (none);
        all.step<3, 3> (none);
    }

    storeAllBands (all, block);
}
#else
void runBandsInOctets (BandBlock& block) noexcept
{
    runBandsInPairs (block);
}
#endif

} // namespace velta::stl
