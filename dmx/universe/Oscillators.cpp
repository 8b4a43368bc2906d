/*
 * Keeps two wavetable LFOs per channel and crossfades from one to the other when settings change.
 * Single-oscillator setters reach only the current oscillator, while rate, table length, phase
 * resets and clock sync reach both. The caller runs startMorph first and then gives the new
 * settings to the current oscillator. advance moves both oscillators and the morph count on, and
 * getValue blends the old sound into the new one.
 */
#include "dmx/universe/Oscillators.h"

#include "dmx/universe/CrossfadeTime.h"

#include <algorithm>
#include <cmath>

namespace velta
{

LfoPair::LfoPair (float scale, float rate, float hz, float levelToUse, int tableLength)
    : oscillators { WavetableLfo (1, scale, rate, hz, levelToUse, tableLength),
                    WavetableLfo (1, scale, rate, hz, levelToUse, tableLength) },
      sampleRate (rate)
{
}

void LfoPair::setSampleRate (float rate)
{
    oscillators[0].setSampleRate (rate);
    oscillators[1].setSampleRate (rate);
}

void LfoPair::setPhaseOffset (float offset) { getCurrent().setPhaseOffset (offset); }
void LfoPair::setLevel (float newLevel) { getCurrent().setLevel (newLevel); }
void LfoPair::setShape (int newShape) { getCurrent().setShape (newShape); }
void LfoPair::setPeriod (float samples) { getCurrent().setPeriod (samples); }
void LfoPair::setSymmetry (double newSymmetry) { getCurrent().setSymmetry (newSymmetry); }

void LfoPair::setTableLength (int length)
{
    oscillators[0].setTableLength (length);
    oscillators[1].setTableLength (length);
}

void LfoPair::resetPhases()
{
    oscillators[0].resetPhase();
    oscillators[1].resetPhase();
}

void LfoPair::syncToClock (bool force)
{
    oscillators[0].syncToClock (force);
    oscillators[1].syncToClock (force);
}

void LfoPair::syncToCount (uint32_t clockCount, bool force)
{
    oscillators[0].syncToCount (clockCount, force);
    oscillators[1].syncToCount (clockCount, force);
}

void LfoPair::startMorph()
{
    // The oscillator that was current becomes next and keeps its old settings, so the fade starts
    // from exactly what was playing.
    current = 1 - current;
    morphing = true;
    // For example, 0.5 s at 48000 Hz gives a morph of 24000 samples.
    morphLength = crossfadeSeconds.get() * sampleRate;
    // A negative or broken crossfade time ends the morph at the next advance.
    if (! (morphLength > 0.0f) || ! std::isfinite (morphLength))
        morphLength = 0.0f;
    morphPosition = 0.0f;
    morphCount = 0;
}

void LfoPair::advance (int samples)
{
    oscillators[0].advance (samples);
    oscillators[1].advance (samples);

    if (morphing)
    {
        // A negative sample count adds nothing, so the unsigned count never runs backward.
        morphCount += static_cast<uint32_t> (std::max (samples, 0));
        // After 6000 of 24000 samples the position is 0.25. A zero length gives 1 at once, and the
        // test below then ends the morph on this same advance.
        morphPosition = morphLength > 0.0f ? static_cast<float> (morphCount) / morphLength : 1.0f;
        if (static_cast<float> (morphCount) >= morphLength)
            morphing = false;
    }
}

float LfoPair::getValue() const
{
    if (! morphing)
        return getCurrent().getValue();

    const double position = morphPosition;
    // At position 0.25 this returns 0.75 times the old (next) oscillator plus 0.25 times the new
    // (current) one.
    return static_cast<float> (static_cast<double> (getNext().getValue()) * (1.0 - position)
                               + static_cast<double> (getCurrent().getValue()) * position);
}

} // namespace velta
