#pragma once

// One pass of the sound-to-light bands over a block: each band's two filters in series,
// both channels at once, giving the first output of every filter (for the overflow check)
// and each band's largest output sample. Three forms with the same results bit for bit:
// pairs (SSE2, one band's left and right per pair, any set of bands), quads (AVX, two
// bands per quad) and octets (AVX-512, all four in one), the widest the processor runs
// chosen once. Audio thread.

#include "engine/dsp/filterdesign/Filter.h"

namespace velta::stl
{

// The bands' filters as the kernels expect them: "Sub" and "Hi" one direct-form-I section
// per filter, "Lo" and "Mid" two.
constexpr int numBands = 4;
constexpr int sectionsOfBand[numBands] = { 1, 2, 2, 1 };

struct BandBlock
{
    struct FilterView
    {
        const Dsp::Biquad* sections = nullptr;
        Dsp::Filter::SectionState* state = nullptr;
    };

    // In: the block (at most 64 samples, at least 1), the bands to run (bit b for band b)
    // and the filters, first then second of each band, whose state the pass advances.
    const float* left = nullptr;
    const float* right = nullptr;
    int count = 0;
    unsigned bands = 0;
    FilterView filters[numBands][2];

    // Out: each filter's first output sample, left then right.
    float firstOutputs[numBands][2][2] {};

    // In: each band's level; out: the larger of it and every output sample of the band
    // (a NaN never counts).
    float levels[numBands] {};
};

constexpr unsigned allBands = (1u << numBands) - 1u;

void runBandsInPairs (BandBlock& block) noexcept;
void runBandsInQuads (BandBlock& block) noexcept;     // all four bands, where widestLanes() >= 4
void runBandsInOctets (BandBlock& block) noexcept;    // all four bands, where widestLanes() >= 8

// 8 where this processor and system run AVX-512, 4 where they run AVX, else 2.
int widestLanes() noexcept;

} // namespace velta::stl
