#pragma once

// The pieces both band kernels are made of (BandKernels.cpp with pairs, BandKernelsAvx.cpp
// with quads). Internal linkage throughout, like SectionLanes.h.

#include "dmx/universe/BandKernels.h"
#include "engine/dsp/filterdesign/SectionLanes.h"

#include <utility>

namespace velta::stl
{
namespace
{

using namespace Dsp::lanes;

// A band's two filters in series over the lanes of V, each with numStages sections; the
// output of the first is rounded to float before the second takes it, as the buffer
// between them did, and so is the band's output.
//
// A pass runs as a pipeline: in each step section j works on the sample j steps behind
// the newest, taking what section j - 1 gave in the step before, so the sections of one
// step never wait for each other. The first steps fill the pipeline (section j joins at
// step j) and the last ones drain it.
//
// With upperOneSection, the upper half of the lanes holds bands of one section per filter:
// there each filter's second section passes its input on.
template <typename V, int numStages, bool upperOneSection = false>
struct Series
{
    static constexpr int depth = 2 * numStages;

    Section<V> q[depth];
    SectionMemory<V> m[depth];
    V carry[depth];
    V guard;
    V level;
    V firstOutputs[2];

    // One step with the sections lowest..highest at work (as far as this series has them).
    template <int lowest, int highest>
    void step (V x) noexcept
    {
        stepSections<lowest, highest> (x, std::make_integer_sequence<int, depth> {});
    }

    // After step newest of the first ones: section newest has just given the first sample.
    template <int newest>
    void keepFirstOutputs() noexcept
    {
        if constexpr (newest == numStages - 1)
            firstOutputs[0] = carry[newest];
        if constexpr (newest == depth - 1)
            firstOutputs[1] = carry[newest];
    }

    // The whole series on one sample (for blocks too short to fill the pipeline).
    void run (V x, V* outputs) noexcept
    {
        runSections (x, outputs, std::make_integer_sequence<int, depth> {});
    }

private:
    template <int j>
    V section (V x) noexcept
    {
        V y = stepDirectFormI (q[j], x, m[j], guard);
        if constexpr (upperOneSection && j % numStages == 1)
            y = Lanes<V>::lowFrom (y, x);
        if constexpr (j % numStages == numStages - 1)
            return roundToFloat (y);
        else
            return y;
    }

    template <int... j>
    void runSections (V x, V* outputs, std::integer_sequence<int, j...>) noexcept
    {
        ((x = section<j> (x), (j % numStages == numStages - 1 && outputs != nullptr ? (void) (outputs[j / numStages] = x) : (void) 0)), ...);
        level = keepLarger (x, level);
    }

    template <int lowest, int highest, int... j>
    void stepSections (V x, std::integer_sequence<int, j...>) noexcept
    {
        V out[depth];
        ((j >= lowest && j <= highest ? (void) (out[j] = section<j> (j == 0 ? x : carry[j == 0 ? 0 : j - 1])) : (void) 0), ...);
        ((j >= lowest && j <= highest ? (void) (carry[j] = out[j]) : (void) 0), ...);
        if constexpr (depth - 1 >= lowest && depth - 1 <= highest)
            level = keepLarger (out[depth - 1], level);
    }
};

// Runs a block through several series in one pass: pipelined when the block fills the
// deepest pipeline (4 steps), sample by sample otherwise. load (k) gives sample k in the
// series' lanes.
template <typename Load, typename... Chains>
void runSeries (int count, Load load, Chains&... chains) noexcept
{
    if (count < 4)
    {
        for (int k = 0; k < count; ++k)
        {
            const auto x = load (k);
            (chains.run (x, k == 0 ? chains.firstOutputs : nullptr), ...);
        }
        return;
    }

    (chains.template step<0, 0> (load (0)), ...);
    (chains.template keepFirstOutputs<0>(), ...);
    (chains.template step<0, 1> (load (1)), ...);
    (chains.template keepFirstOutputs<1>(), ...);
    (chains.template step<0, 2> (load (2)), ...);
    (chains.template keepFirstOutputs<2>(), ...);
    (chains.template step<0, 3> (load (3)), ...);
    (chains.template keepFirstOutputs<3>(), ...);

    for (int k = 4; k < count; ++k)
    {
        const auto x = load (k);
        (chains.template step<0, 3> (x), ...);
    }

    const auto none = load (count - 1);     // section 0 is idle while the pipeline drains
    (chains.template step<1, 3> (none), ...);
    (chains.template step<2, 3> (none), ...);
    (chains.template step<3, 3> (none), ...);
}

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
            series.q[f * numStages + s] = { L::all (b.b0), L::all (b.b1), L::all (b.b2), L::all (b.a1), L::all (b.a2) };
            const auto& st = view.state[s].s;
            series.m[f * numStages + s] = { L::load (st[0]), L::load (st[1]), L::load (st[2]), L::load (st[3]) };
        }
    }
    series.guard = L::all (Dsp::Filter::denormalGuard);
    series.level = L::all (block.levels[band]);
}

template <int numStages>
void storeState (const SectionMemory<Pair> (&m)[2 * numStages], BandBlock& block, int band) noexcept
{
    using L = Lanes<Pair>;
    for (int f = 0; f < 2; ++f)
    {
        for (int s = 0; s < numStages; ++s)
        {
            auto& st = block.filters[band][f].state[s].s;
            const auto& x = m[f * numStages + s];
            L::store (st[0], x.s1);
            L::store (st[1], x.s2);
            L::store (st[2], x.s3);
            L::store (st[3], x.s4);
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
    for (int j = 0; j < 2 * numStages; ++j)
    {
        const auto& p = a.q[j];
        const auto& r = b.q[j];
        series.q[j] = { L::join (p.b0, r.b0), L::join (p.b1, r.b1), L::join (p.b2, r.b2), L::join (p.a1, r.a1), L::join (p.a2, r.a2) };
        const auto& x = a.m[j];
        const auto& y = b.m[j];
        series.m[j] = { L::join (x.s1, y.s1), L::join (x.s2, y.s2), L::join (x.s3, y.s3), L::join (x.s4, y.s4) };
    }
    series.guard = L::all (Dsp::Filter::denormalGuard);
    series.level = L::join (a.level, b.level);
}

template <int numStages>
void storeBands (const Series<Quad, numStages>& series, BandBlock& block, int low, int high) noexcept
{
    using L = Lanes<Quad>;
    SectionMemory<Pair> a[2 * numStages], b[2 * numStages];
    for (int j = 0; j < 2 * numStages; ++j)
    {
        const auto& m = series.m[j];
        a[j] = { L::low (m.s1), L::low (m.s2), L::low (m.s3), L::low (m.s4) };
        b[j] = { L::high (m.s1), L::high (m.s2), L::high (m.s3), L::high (m.s4) };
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

#if defined(__AVX512F__)
// All four bands in eight lanes: "Lo" and "Mid" in the lower four, "Sub" and "Hi" in the
// upper four, whose second sections pass their input on (they have none). Those sections'
// coefficients make them harmless: y = x plus the guard, never used.
using AllBands = Series<Octet, 2, true>;

inline void loadAllBands (AllBands& series, const BandBlock& block) noexcept
{
    Series<Quad, 2> inner;
    Series<Quad, 1> outer;
    loadBands<2> (inner, block, 1, 2);
    loadBands<1> (outer, block, 0, 3);

    using L = Lanes<Octet>;
    using Q = Lanes<Quad>;
    const Section<Quad> passOn { Q::all (1.0), Q::all (0.0), Q::all (0.0), Q::all (0.0), Q::all (0.0) };
    const SectionMemory<Quad> unused { Q::all (0.0), Q::all (0.0), Q::all (0.0), Q::all (0.0) };
    for (int j = 0; j < 4; ++j)
    {
        const auto& i = inner.q[j];
        const auto& o = j % 2 == 0 ? outer.q[j / 2] : passOn;
        series.q[j] = { L::join (i.b0, o.b0), L::join (i.b1, o.b1), L::join (i.b2, o.b2), L::join (i.a1, o.a1), L::join (i.a2, o.a2) };
        const auto& x = inner.m[j];
        const auto& y = j % 2 == 0 ? outer.m[j / 2] : unused;
        series.m[j] = { L::join (x.s1, y.s1), L::join (x.s2, y.s2), L::join (x.s3, y.s3), L::join (x.s4, y.s4) };
    }
    series.guard = L::all (Dsp::Filter::denormalGuard);
    series.level = L::join (inner.level, outer.level);
}

inline void storeAllBands (const AllBands& series, BandBlock& block) noexcept
{
    using L = Lanes<Octet>;
    Series<Quad, 2> inner;
    Series<Quad, 1> outer;
    for (int j = 0; j < 4; ++j)
    {
        const auto& m = series.m[j];
        inner.m[j] = { L::low (m.s1), L::low (m.s2), L::low (m.s3), L::low (m.s4) };
        if (j % 2 == 0)
            outer.m[j / 2] = { L::high (m.s1), L::high (m.s2), L::high (m.s3), L::high (m.s4) };
    }
    for (int f = 0; f < 2; ++f)
    {
        inner.firstOutputs[f] = L::low (series.firstOutputs[f]);
        outer.firstOutputs[f] = L::high (series.firstOutputs[f]);
    }
    inner.level = L::low (series.level);
    outer.level = L::high (series.level);
    storeBands<2> (inner, block, 1, 2);
    storeBands<1> (outer, block, 0, 3);
}
#endif

} // namespace
} // namespace velta::stl
