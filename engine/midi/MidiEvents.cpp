/*
 * Filters and orders a host block's events, reads NRPN runs out of the ordered queue, and holds
 * the process-wide learn-save hook. orderMidiEvents makes two passes over the block: notes on the
 * bank channel first, then every other event that passes. readNrpnSequence checks the controller
 * numbers at consecutive queue positions starting at one index. The hook is an atomic function
 * pointer, so it can be set on one thread and read on another.
 */
#include "engine/midi/MidiDispatch.h"

#include <atomic>

namespace velta
{

void orderMidiEvents (const MidiEvent* events, int numEvents, const MidiChannelFilter& filter,
                      std::vector<MidiEvent>& queue)
{
    queue.clear();

    // Two passes instead of pushing bank notes to the front one by one, which would
    // reverse them.
    for (int i = 0; i < numEvents; ++i)
        if (filter.passes (events[i]) && filter.isBankNote (events[i]))
            queue.push_back (events[i]);

    for (int i = 0; i < numEvents; ++i)
        if (filter.passes (events[i]) && ! filter.isBankNote (events[i]))
            queue.push_back (events[i]);
}

namespace
{
bool isController (const MidiEvent* queue, int numEvents, int index, int controller)
{
    // The bound check comes first, so looking at index + 1 to index + 3 near the end of the queue
    // reads nothing past it.
    return index < numEvents && isControlChange (queue[index]) && (queue[index].data1 & 0x7F) == controller;
}
} // namespace

NrpnSequence readNrpnSequence (const MidiEvent* queue, int numEvents, int index)
{
    NrpnSequence seq;

    if (index < 0 || ! isController (queue, numEvents, index, 99) || ! isController (queue, numEvents, index + 1, 98))
        return seq;

    seq.channel = midiChannelOf (queue[index]);
    // MSB from controller 99, LSB from controller 98. Example: 99 = 2 and 98 = 5 give 2 * 128 + 5
    // = 261.
    seq.number = (queue[index].data2 & 0x7F) * 128 + (queue[index + 1].data2 & 0x7F);
    seq.length = 2;

    if (isController (queue, numEvents, index + 2, 6))
    {
        // Data MSB times 128. Example: 6 = 1 and then 38 = 3 give 131. Controller 38 without 6
        // still adds its value, so data is then the LSB alone.
        seq.data = (queue[index + 2].data2 & 0x7F) * 128;
        seq.length = 3;
    }

    if (isController (queue, numEvents, index + seq.length, 38))
    {
        seq.data += queue[index + seq.length].data2 & 0x7F;
        ++seq.length;
    }

    return seq;
}

namespace
{
std::atomic<MidiLearnSaveHook> learnSaveHook { nullptr };
}

void setMidiLearnSaveHook (MidiLearnSaveHook hook) { learnSaveHook.store (hook); }

MidiLearnSaveHook getMidiLearnSaveHook() { return learnSaveHook.load(); }

} // namespace velta
