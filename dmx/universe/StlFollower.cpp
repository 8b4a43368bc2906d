/*
 * Turns band peaks into a smoothed envelope with a one-pole filter. The attack coefficient applies
 * while the input rises and the release coefficient while it falls. The setters precompute times,
 * coefficients and the input gate, so process only gates, rectifies and smooths.
 */
#include "dmx/universe/StlFollower.h"

#include <cmath>

namespace velta
{

namespace
{
// Seconds per unit of the attack and release settings.
constexpr float attackSecondsPerUnit = 0.01f;
constexpr float releaseSecondsPerUnit = 0.001333f;
} // namespace

StlFollower::StlFollower()
{
    // attack starts at 0, so setAttack with the default passes its equal-value check and sets the
    // gate and attack coefficient.
    setAttack (defaultAttack);
    release = defaultRelease;
    releaseTime = defaultRelease * releaseSecondsPerUnit;
    // Release 50 gives 0.0667 s; exp(-1000 / (0.0667 * 44100)) is about 0.71.
    releaseCoefficient = static_cast<float> (std::exp (-1000.0 / (static_cast<double> (releaseTime) * sampleRate)));
}

float StlFollower::process (float x)
{
    // The gate test comes before fabs, so any negative peak counts as silence.
    if (x < gate || ! std::isfinite (x))
        x = 0.0f;
    x = std::fabs (x);

    // A blown-up band filter must not leave the channel stuck at full for good.
    if (! std::isfinite (envelope))
        envelope = 0.0f;

    const float c = x > envelope ? attackCoefficient : releaseCoefficient;
    // The tiny constant keeps a decaying envelope from sinking to zero or into denormals.
    envelope = (1.0f - c) * x + c * envelope + 1e-20f;
    return envelope * gain;
}

void StlFollower::setGain (float value)
{
    if (std::isfinite (value))
        gain = value > 0.0f ? value : 0.0f;
}

void StlFollower::setAttack (float value)
{
    if (value == attack || ! std::isfinite (value))
        return;

    attack = value;
    // Attack 10 gives a gate of 1 (0 dB), 0 gives -96 dB, and the default 1 gives -86.4 dB.
    gate = static_cast<float> (std::pow (10.0, (1.0 - value / 10.0) * -96.0 * 0.05));
    // A setting of 0 or below uses 0.1 units, so the time is never 0 and the exponent stays
    // finite.
    attackTime = (value <= 0.0f ? 0.1f : value) * attackSecondsPerUnit;
    attackCoefficient = static_cast<float> (std::exp (-1000.0 / (static_cast<double> (attackTime) * sampleRate)));
}

void StlFollower::setRelease (float value)
{
    if (value == release || ! std::isfinite (value))
        return;

    release = value;
    releaseTime = (value <= 0.0f ? 0.1f : value) * releaseSecondsPerUnit;
    releaseCoefficient = static_cast<float> (std::exp (-1000.0 / (static_cast<double> (releaseTime) * sampleRate)));
}

} // namespace velta
