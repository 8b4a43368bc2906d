#pragma once

// The universe's oscillator pairs: two WavetableLfos with a timed morph between them,
// one pair per channel. The oscillators themselves live beside the engine's DSP
// (engine/dsp/TableOscillators.h), where the oscillator modules use them too. No lock;
// the universe serialises setters against the tick with dmxLock.

#include "engine/dsp/TableOscillators.h"

#include <cstdint>

namespace velta
{

// Two WavetableLfos, the current one and the next one, with a timed morph from the
// old settings to new ones. The universe owns one per channel. Setters that touch
// one oscillator act on the current one.
class LfoPair
{
public:
    // Both oscillators have polarity 1. tableLength as for WavetableLfo.
    LfoPair (float outputScale, float sampleRate, float frequency, float level,
             int tableLength = WavetableLfo::maxTableLength);

    void setSampleRate (float rate);
    void setPhaseOffset (float offset);
    void setLevel (float level);
    void setShape (int shape);
    void setPeriod (float samples);
    void setSymmetry (double symmetry);
    void setTableLength (int length);
    void resetPhases();
    void syncToClock (bool force);
    void syncToCount (uint32_t clockCount, bool force);

    // Swaps current and next and morphs over crossfadeSeconds; the caller then gives
    // the new settings to the (new) current oscillator.
    void startMorph();
    bool isMorphing() const { return morphing; }
    float getMorphPosition() const { return morphPosition; }

    // Audio thread.
    void advance (int samples);
    float getValue() const;

    WavetableLfo& getCurrent() { return oscillators[current]; }
    const WavetableLfo& getCurrent() const { return oscillators[current]; }
    WavetableLfo& getNext() { return oscillators[1 - current]; }
    const WavetableLfo& getNext() const { return oscillators[1 - current]; }

private:
    WavetableLfo oscillators[2];
    int current = 0;  // index of the current oscillator; the other is next
    bool morphing = false;
    float sampleRate = 44100.0f;
    float morphLength = 0.0f;
    float morphPosition = 0.0f;
    uint32_t morphCount = 0;
};

} // namespace velta
