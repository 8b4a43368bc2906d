#include "modules/control/Dither.h"

#include <cstdint>

namespace velta
{

namespace
{
    constexpr int depth = 16;
    constexpr float noiseScale = 4.656613e-10f;   // 2^-31: the shifted draw (0..131068) as 0 to just under 2 steps
} // namespace

Dither::Dither (float rate, uint64_t stream)
    : sampleRate (rate), random (PseudoRandom::defaultSeed, stream)
{
    update();
}

void Dither::update() noexcept
{
    bitDepth = depth;
    scale = static_cast<float> (1 << (bitDepth - 1));
    noiseShift = bitDepth + 1 - generatorBits;
    step = static_cast<float> (1.0 / static_cast<double> (scale));
}

void Dither::process (float left, float right, float& outLeft, float& outRight) noexcept
{
    if (mode == 0)
    {
        outLeft = left;
        outRight = right;
        return;
    }

    outLeft = quantize (left);
    outRight = quantize (right);
}

float Dither::quantize (float x) noexcept
{
    const int32_t r = random.next() << noiseShift;
    float e = x + static_cast<float> (r) * noiseScale;

    // A NaN input counts as silence: converting it to an integer is undefined.
    if (e != e)
        e = 0.0f;
    e = e > 1.0f ? 1.0f : (e < -1.0f ? -1.0f : e);

    // e * scale to the nearest integer, halves away from zero, through twice its value.
    auto v = static_cast<int32_t> (e * scale * 2.0f);
    if ((v & 1) != 0)
        v += e >= 0.0f ? 1 : -1;

    return static_cast<float> (v) * step * 0.5f;
}

} // namespace velta
