#pragma once

// A module's MIDI input. The engine root's dispatch calls it on the audio thread after
// each host block's audio; modules add themselves to the root's receiver list in their
// constructor and leave it in their destructor.

#include <cstdint>

namespace velta
{

class MidiReceiver
{
public:
    virtual ~MidiReceiver() = default;

    virtual bool wantsNotes() = 0;
    virtual bool wantsControllers() = 0;
    virtual bool wantsProgramChanges() = 0;

    // True when the receiver took the event. secondPass: no receiver took this note in
    // the first pass. Audio thread only.
    virtual bool receiveMidi (uint8_t status, uint8_t data1, uint8_t data2, int samplePosition, bool secondPass) = 0;
};

} // namespace velta
