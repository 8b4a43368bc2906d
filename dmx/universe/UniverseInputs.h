#pragma once

// What reaches a universe from outside its audio: MIDI controllers 110 (a value above 64
// taps the tempo) and 112 (the crossfade time) while "useMidiTap" or "useMidiXfade" is
// on, and the foot-switch actions, which the Preset Controllers among the universe's
// owner's modules take.

#include "engine/midi/MidiReceiver.h"

namespace velta
{

class ADspModule;
class DmxUniverse;
class UniverseOutput;

class UniverseMidiInput
{
public:
    static constexpr int tapController = 110;
    static constexpr int fadeController = 112;

    UniverseMidiInput (DmxUniverse& universe, UniverseOutput& output) : universe (universe), output (output) {}

    // True when the message was one of the two controllers and was taken. Audio thread.
    bool receive (const MidiMessage& message);

    // Seconds of controller 112's value v: v / 10 up to 100, then 11..37.
    static float fadeSecondsForController (int value);

private:
    DmxUniverse& universe;
    UniverseOutput& output;
};

class UniverseFootswitches
{
public:
    UniverseFootswitches (DmxUniverse& universe, ADspModule* owner) : universe (universe), owner (owner) {}

    // Every Preset Controller (a PresetNavigator) among the owner's modules takes the
    // action: 1 next preset, 2 previous preset, 3 random preset, 4 next bank, 5 previous
    // bank, 6 random bank, 7 and 8 last preset on and off; 9 taps the tempo once for each
    // of them. Other actions do nothing. Message thread.
    void take (int action);

private:
    DmxUniverse& universe;
    ADspModule* owner;
};

} // namespace velta
