#pragma once

// A universe's sound-to-light bands: its stereo input split into "Sub", "Lo", "Mid" and
// "Hi" by two second-order filters each (two channels per filter), and each band's peak
// since the universe's last tick pass. The filters run only while some follower used the
// bands in the last pass; once they have reached their settings (a few milliseconds after
// construction), all four bands run in one pass over each block with both channels as
// SIMD lanes (see BandKernels.h). The input runs on the audio thread; the tick pass, which
// a preset read on another thread runs too, takes the levels.

#include "engine/model/RelaxedAtomic.h"

#include <array>
#include <memory>

namespace velta
{

class FiltBuilder;

namespace stl
{
    struct BandBlock;
}

class SoundToLightBands
{
public:
    static constexpr int numBands = 4;

    // The filters run on pieces of at most this many samples (the engine's sub-block).
    static constexpr int chunk = 64;

    explicit SoundToLightBands (float sampleRate);
    ~SoundToLightBands();

    // Clears the filters' state.
    void reset();

    // Filters the block into the band levels while they are wanted. Audio thread.
    void process (const float* left, const float* right, int numSamples);

    // level = the largest of level and every left and right sample (signed).
    static void measure (const float* left, const float* right, int count, float& level);

    float getLevel (int band) const { return levels[(size_t) band]; }
    void clearLevels();

    // Whether the next input is filtered: some follower used the bands in the last pass.
    void setWanted (bool wanted) { bandsWanted = wanted; }

    // Whether the one pass may use four-lane AVX where the processor has it (the default);
    // both forms give the same levels. Before processing starts.
    void allowQuadLanes (bool allowed);

private:
    // Runs each band's filters in turn over copies of the piece.
    void processBandByBand (const float* left, const float* right, int count);

    // Runs the four bands in one pass: once every filter is steady. false before that.
    bool processInOnePass (const float* left, const float* right, int count);

    std::array<std::unique_ptr<FiltBuilder>, 2 * numBands> filters;
    void (*onePass) (stl::BandBlock&) noexcept = nullptr;
    bool allSteady = false;
    // Written by the input and cleared by the tick's pass.
    std::array<RelaxedAtomic<float>, numBands> levels {};
    RelaxedAtomic<bool> bandsWanted { false };
};

} // namespace velta
