#pragma once

// A universe's sound-to-light bands: its stereo input split into "Sub", "Lo", "Mid" and
// "Hi" by two second-order filters each (two channels per filter), and each band's peak
// since the universe's last tick pass. The filters run only while some follower used the
// bands in the last pass. The input runs on the audio thread; the tick pass, which a
// preset read on another thread runs too, takes the levels.

#include "engine/model/RelaxedAtomic.h"

#include <array>
#include <memory>

namespace velta
{

class FiltBuilder;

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

private:
    std::array<std::unique_ptr<FiltBuilder>, 2 * numBands> filters;
    // Written by the input and cleared by the tick's pass.
    std::array<RelaxedAtomic<float>, numBands> levels {};
    RelaxedAtomic<bool> bandsWanted { false };
};

} // namespace velta
