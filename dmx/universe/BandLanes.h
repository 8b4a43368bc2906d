#pragma once

// The pieces both band kernels are made of (BandKernels.cpp with pairs, BandKernelsAvx.cpp
// with quads). Internal linkage throughout, like SectionLanes.h.

#include "dmx/universe/BandKernels.h"
#include "engine/dsp/filterdesign/SectionLanes.h"

namespace velta::stl
{
namespace
{

using namespace Dsp::lanes;

// A band's two filters in series over the lanes of V, each with numStages sections; the
// output of the first is rounded to float before the second takes it, as the buffer
// between them did, and so is the band's output.
template <typename V, int numStages>
struct Series
{
    Section<V> q[2][numStages];
    SectionMemory<V> m[2][numStages];
    V guard;
    V level;
    V firstOutputs[2];

    V run (V x, V* outputs) noexcept
    {
#pragma GCC unroll 2
        for (int f = 0; f < 2; ++f)
        {
#pragma GCC unroll 2
            for (int s = 0; s < numStages; ++s)
                x = stepDirectFormI (q[f][s], x, m[f][s], guard);
            x = roundToFloat (x);
            if (outputs != nullptr)
                outputs[f] = x;
        }
        return x;
    }

    void first (V x) noexcept { level = keepLarger (run (x, firstOutputs), level); }
    void next (V x) noexcept { level = keepLarger (run (x, nullptr), level); }
};

// Lane values of one band from its filter views: coefficients, state, level.
template <int numStages>
void loadBand (Series<Pair, numStages>& series, const BandBlock& block, int band) noexcept
{
    using L = Lanes<Pair>;
    for (int f = 0; f < 2; ++f)
    {
        const auto& view = block.filters[band][f];
        for (int s = 0; s < numStages; ++s)
        {
            const Dsp::Biquad& b = view.sections[s];
            series.q[f][s] = { L::all (b.b0), L::all (b.b1), L::all (b.b2), L::all (b.a1), L::all (b.a2) };
            const auto& st = view.state[s].s;
            series.m[f][s] = { L::load (st[0]), L::load (st[1]), L::load (st[2]), L::load (st[3]) };
        }
    }
    series.guard = L::all (Dsp::Filter::denormalGuard);
    series.level = L::all (block.levels[band]);
}

template <int numStages>
void storeState (const SectionMemory<Pair> (&m)[2][numStages], BandBlock& block, int band) noexcept
{
    using L = Lanes<Pair>;
    for (int f = 0; f < 2; ++f)
    {
        for (int s = 0; s < numStages; ++s)
        {
            auto& st = block.filters[band][f].state[s].s;
            L::store (st[0], m[f][s].s1);
            L::store (st[1], m[f][s].s2);
            L::store (st[2], m[f][s].s3);
            L::store (st[3], m[f][s].s4);
        }
    }
}

// The pair's left and right lanes as floats (each lane holds a float's value exactly).
inline void storeFloats (Pair x, float* out) noexcept
{
    storePair (x, out, out + 1);
}

inline void storeLevel (Pair lanes, BandBlock& block, int band) noexcept
{
    float both[2];
    storeFloats (lanes, both);
    for (float x : both)
        if (x > block.levels[band])
            block.levels[band] = x;
}

template <int numStages>
void storeBand (const Series<Pair, numStages>& series, BandBlock& block, int band) noexcept
{
    storeState<numStages> (series.m, block, band);
    storeFloats (series.firstOutputs[0], block.firstOutputs[band][0]);
    storeFloats (series.firstOutputs[1], block.firstOutputs[band][1]);
    storeLevel (series.level, block, band);
}

#if defined(__AVX__)
// Two bands side by side: low holds the lanes of band low, high those of band high.
template <int numStages>
void loadBands (Series<Quad, numStages>& series, const BandBlock& block, int low, int high) noexcept
{
    Series<Pair, numStages> a, b;
    loadBand<numStages> (a, block, low);
    loadBand<numStages> (b, block, high);

    using L = Lanes<Quad>;
    for (int f = 0; f < 2; ++f)
    {
        for (int s = 0; s < numStages; ++s)
        {
            const auto& p = a.q[f][s];
            const auto& r = b.q[f][s];
            series.q[f][s] = { L::join (p.b0, r.b0), L::join (p.b1, r.b1), L::join (p.b2, r.b2),
                               L::join (p.a1, r.a1), L::join (p.a2, r.a2) };
            const auto& x = a.m[f][s];
            const auto& y = b.m[f][s];
            series.m[f][s] = { L::join (x.s1, y.s1), L::join (x.s2, y.s2), L::join (x.s3, y.s3), L::join (x.s4, y.s4) };
        }
    }
    series.guard = L::all (Dsp::Filter::denormalGuard);
    series.level = L::join (a.level, b.level);
}

template <int numStages>
void storeBands (const Series<Quad, numStages>& series, BandBlock& block, int low, int high) noexcept
{
    using L = Lanes<Quad>;
    SectionMemory<Pair> a[2][numStages], b[2][numStages];
    for (int f = 0; f < 2; ++f)
    {
        for (int s = 0; s < numStages; ++s)
        {
            const auto& m = series.m[f][s];
            a[f][s] = { L::low (m.s1), L::low (m.s2), L::low (m.s3), L::low (m.s4) };
            b[f][s] = { L::high (m.s1), L::high (m.s2), L::high (m.s3), L::high (m.s4) };
        }
    }
    storeState<numStages> (a, block, low);
    storeState<numStages> (b, block, high);

    for (int f = 0; f < 2; ++f)
    {
        storeFloats (L::low (series.firstOutputs[f]), block.firstOutputs[low][f]);
        storeFloats (L::high (series.firstOutputs[f]), block.firstOutputs[high][f]);
    }
    storeLevel (L::low (series.level), block, low);
    storeLevel (L::high (series.level), block, high);
}
#endif

} // namespace
} // namespace velta::stl
