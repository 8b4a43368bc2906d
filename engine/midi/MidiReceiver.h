#pragma once

// A module's MIDI input. The engine root's dispatch calls it on the audio thread after
// each host block's audio; modules add themselves to the root's receiver list in their
// constructor and leave it in their destructor.

#include <cstdint>

namespace velta
{

// One channel message as the dispatch hands it to a receiver, decoded once: the kind
// (the status byte's upper four bits), the channel 1..16 and the two data bytes as the
// 7-bit values MIDI carries.
struct MidiMessage
{
    enum Kind : int
    {
        noteOff = 0x80,
        noteOn = 0x90,
        controller = 0xB0,
        programChange = 0xC0,
        pitchBend = 0xE0
    };

    int kind = 0;
    int channel = 1;
    int data1 = 0;
    int data2 = 0;
    int samplePosition = 0;

    static MidiMessage decode (uint8_t status, uint8_t data1, uint8_t data2, int samplePosition = 0) noexcept
    {
        return { status & 0xF0, (status & 0x0F) + 1, data1 & 0x7F, data2 & 0x7F, samplePosition };
    }
};

class MidiReceiver
{
public:
    virtual ~MidiReceiver() = default;

    virtual bool wantsNotes() = 0;
    virtual bool wantsControllers() = 0;
    virtual bool wantsProgramChanges() = 0;

    // True when the receiver took the message. secondPass: no receiver took this note in
    // the first pass. Audio thread only.
    virtual bool receiveMidi (const MidiMessage& message, bool secondPass) = 0;
};

} // namespace velta
