#pragma once

// A universe's sound-to-light bands: its stereo input split into "Sub", "Lo", "Mid" and
// "Hi" by two second-order filters each (two channels per filter), and each band's peak
// since the universe's last tick pass. A band's filters run only while some follower used
// the band in the last pass, and keep their state while it is not used. Once the filters
// have reached their settings (a few milliseconds after construction), the bands run in
// one pass over each block with both channels as SIMD lanes (see BandKernels.h). The input
// runs on the audio thread; the tick pass, which a preset read on another thread runs
// too, takes the levels.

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

    // The bands the next input is filtered for (bit b for band b): those some follower
    // used in the last pass.
    void setWantedBands (unsigned bands) { wantedBands = bands; }

    // The widest SIMD lanes the one pass may use: 2, 4 or 8 (the default is the widest the
    // processor runs, and never more). Every width gives the same levels. Before
    // processing starts.
    void useLanes (int lanes);

private:
    // Runs each band's filters in turn over copies of the piece.
    void processBandByBand (const float* left, const float* right, int count, unsigned bands);

    // Runs the bands in one pass once their filters are steady; false before that.
    bool processInOnePass (const float* left, const float* right, int count, unsigned bands);

    std::array<std::unique_ptr<FiltBuilder>, 2 * numBands> filters;
    int lanes = 2;
    unsigned steadyBands = 0;
    // Written by the input and cleared by the tick's pass.
    std::array<RelaxedAtomic<float>, numBands> levels {};
    RelaxedAtomic<unsigned> wantedBands { 0 };
};

} // namespace velta
