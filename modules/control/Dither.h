#pragma once

// The dither module's noise source and quantizer: reduces a stereo sample frame to
// 16-bit resolution by adding a small positive noise to each sample and rounding the
// sum to the nearest multiple of 1/32768 (halves away from zero), within -1..+1. The
// noise comes from the owner's own seeded generator, two draws per frame, left first.
// Mode 0 passes samples unchanged; modes 1 and 2 ("NORMAL", "SHAPED") both quantize.
// One thread at a time (the audio thread); nothing allocates.

#include "engine/dsp/PseudoRandom.h"

namespace velta
{

class Dither
{
public:
    static constexpr int generatorBits = 15;   // halvings that take PseudoRandom::maxValue to 0

    // stream: the generator's stream (PseudoRandom).
    explicit Dither (float sampleRate, uint64_t stream = 0);
    virtual ~Dither() = default;

    // Recomputes bit depth, scale, step and noise shift.
    void update() noexcept;

    void setMode (int newMode) noexcept { mode = newMode; }
    int getMode() const noexcept { return mode; }

    // One stereo frame.
    void process (float left, float right, float& outLeft, float& outRight) noexcept;

    // Restarts the noise sequence.
    void seed (uint64_t seedValue, uint64_t stream = 0) noexcept { random.setSeed (seedValue, stream); }

    int getBitDepth() const noexcept { return bitDepth; }
    float getScale() const noexcept { return scale; }
    float getStep() const noexcept { return step; }
    int getNoiseShift() const noexcept { return noiseShift; }
    float getSampleRate() const noexcept { return sampleRate; }

private:
    float quantize (float x) noexcept;

    int bitDepth = 16;
    float scale = 32768.0f;
    float step = 1.0f / 32768.0f;
    int noiseShift = 2;
    int mode = 0;
    float sampleRate = 44100.0f;
    PseudoRandom random;
};

} // namespace velta
