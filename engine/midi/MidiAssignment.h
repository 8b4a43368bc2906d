#pragma once

// A parameter's MIDI assignment: a controller or note and an NRPN, which share one
// channel field (setting either assignment sets the channel of both).

#include <cstdint>

namespace velta
{

struct MidiAssignment
{
    static constexpr uint8_t anyChannel = 255;    // 128 or more: any channel
    static constexpr uint8_t noController = 255;
    static constexpr uint8_t firstAnyChannel = 128;

    uint8_t channel = anyChannel;        // 1..16 that channel, 128 or more any channel
    uint8_t controller = noController;   // 0..127 a controller, 128 + n the note n
    int16_t nrpn = -1;                   // 0..16383; below 0 none

    bool hasController() const noexcept { return controller != noController; }
    bool hasNrpn() const noexcept { return nrpn >= 0; }

    bool operator== (const MidiAssignment& other) const noexcept
    {
        return channel == other.channel && controller == other.controller && nrpn == other.nrpn;
    }

    bool operator!= (const MidiAssignment& other) const noexcept { return ! (*this == other); }
};

} // namespace velta
