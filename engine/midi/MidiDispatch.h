#pragma once

// The pieces of the engine's MIDI dispatch that need no engine objects: the event
// record the host's block hands in, the channel filter and block ordering, and the
// NRPN sequence reader. CompoundModule::handleMidi (MidiDispatch.cpp) drives them.
// Everything here is audio thread only and allocates nothing once the queue has
// grown to the largest block seen.

#include <atomic>
#include <cstdint>
#include <vector>

namespace velta
{

class ADspParam;
class CompoundModule;
class MidiReceiver;

// One MIDI event of a host block.
struct MidiEvent
{
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    int32_t position = 0; // sample position within the host block
};

// Channel of an event, 1..16.
inline int midiChannelOf (const MidiEvent& e) { return (e.status & 0x0F) + 1; }

inline bool isControlChange (const MidiEvent& e) { return (e.status & 0xF0) == 0xB0; }

inline bool isNoteEvent (const MidiEvent& e) { return (e.status & 0xF0) == 0x80 || (e.status & 0xF0) == 0x90; }

// The channel filter of the MIDI preferences: an event passes when the filter channel
// is 0 (any) or the event is on the filter, bank or preset channel.
struct MidiChannelFilter
{
    int channel = 0;
    int bankChannel = 15;
    int presetChannel = 16;

    // Reads the process-wide MIDI preferences. Any thread.
    static MidiChannelFilter fromPreferences();

    bool passes (const MidiEvent& e) const
    {
        const int ch = midiChannelOf (e);
        return channel == 0 || ch == channel || ch == bankChannel || ch == presetChannel;
    }

    bool isBankNote (const MidiEvent& e) const { return isNoteEvent (e) && midiChannelOf (e) == bankChannel; }
};

// Fills queue with the events that pass the filter: the bank-channel notes first, then
// the others, each group in arrival order (a note-on and note-off of one key must keep
// their order, or the parameter it drives would stick).
void orderMidiEvents (const MidiEvent* events, int numEvents, const MidiChannelFilter& filter,
                      std::vector<MidiEvent>& queue);

// An NRPN sequence starting at one index of the ordered queue: controller 99, then 98,
// then optionally 6 (data MSB) and 38 (data LSB). length 0 means no sequence starts there.
struct NrpnSequence
{
    int length = 0;
    int channel = 0;
    int number = 0;
    int data = 0;
};

NrpnSequence readNrpnSequence (const MidiEvent* queue, int numEvents, int index);

// The root's working lists for one block: the receivers and the parameters one event
// reaches (the message thread reserves their storage as the root's lists grow, so a
// block allocates nothing once the queue has grown to the largest block seen), and the
// mark that a learn changed the MIDI assignments the patch file keeps.
struct MidiDispatchState
{
    std::vector<MidiEvent> queue;
    std::vector<MidiReceiver*> receivers;
    std::vector<ADspParam*> params;
    std::atomic<bool> patchSavePending { false };
};

// Hook that writes the show's patch file after a MIDI learn (the DMX universe keeps the
// channels' MIDI assignments there). The engine calls it from idle on the message
// thread, never on the audio thread where the learn completes. A no-op until installed.
using MidiLearnSaveHook = void (*) (CompoundModule& root);
void setMidiLearnSaveHook (MidiLearnSaveHook hook);
MidiLearnSaveHook getMidiLearnSaveHook();

} // namespace velta
