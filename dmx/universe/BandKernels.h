#pragma once

// One pass of the four sound-to-light bands over a block: each band's two filters in
// series, both channels at once, giving the first output of every filter (for the
// overflow check) and each band's largest output sample. Two forms with the same
// results bit for bit: pairs (SSE2, one band's left and right per pair) and quads (AVX,
// two bands per quad), chosen once by the processor. Audio thread.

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

    // In: the block (at most 64 samples, at least 1) and the filters, first then second
    // of each band, whose state the pass advances.
    const float* left = nullptr;
    const float* right = nullptr;
    int count = 0;
    FilterView filters[numBands][2];

    // Out: each filter's first output sample, left then right.
    float firstOutputs[numBands][2][2] {};

    // In: each band's level; out: the larger of it and every output sample of the band
    // (a NaN never counts).
    float levels[numBands] {};
};

void runBandsInPairs (BandBlock& block) noexcept;
void runBandsInQuads (BandBlock& block) noexcept;   // only where hasQuadLanes()

// Whether this processor and system run AVX.
bool hasQuadLanes() noexcept;

} // namespace velta::stl
