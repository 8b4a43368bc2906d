/*
 * Checks how raw MIDI events are filtered and reordered before dispatch, and how NRPN controller
 * runs are parsed. Small helpers build events from a 1-based channel, and `order` wraps
 * `orderMidiEvents` so each case can compare the queue it fills. The filter takes three channels
 * and passes only those. `orderMidiEvents` drops what the filter rejects and moves only notes on
 * channel 15 ahead of everything else. Events that stay in place keep their arrival order.
 */
#include "engine/midi/MidiDispatch.h"

#include <gtest/gtest.h>

using namespace velta;

namespace
{
// The channel goes into the status byte's low nibble as channel minus one. For example, cc (16, 7,
// 1) gives status 0xB0 | 15 = 0xBF.
MidiEvent cc (int channel, int controller, int value) { return { uint8_t (0xB0 | (channel - 1)), uint8_t (controller), uint8_t (value), 0 }; }
MidiEvent noteOn (int channel, int note, int velocity) { return { uint8_t (0x90 | (channel - 1)), uint8_t (note), uint8_t (velocity), 0 }; }
MidiEvent noteOff (int channel, int note) { return { uint8_t (0x80 | (channel - 1)), uint8_t (note), 0, 0 }; }
MidiEvent program (int channel, int number) { return { uint8_t (0xC0 | (channel - 1)), uint8_t (number), 0, 0 }; }

std::vector<MidiEvent> order (const std::vector<MidiEvent>& events, MidiChannelFilter filter)
{
    std::vector<MidiEvent> queue;
    orderMidiEvents (events.data(), int (events.size()), filter, queue);
    return queue;
}

// Only the status and the two data bytes are compared, so the fourth field never affects a match.
bool same (const MidiEvent& a, const MidiEvent& b) { return a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2; }
} // namespace

TEST (MidiChannelFilter, PassesFilterBankAndPresetChannelsOnly)
{
    const MidiChannelFilter filter { 3, 15, 16 };
    const struct { int channel; bool passes; } cases[] = { { 3, true }, { 15, true }, { 16, true }, { 1, false }, { 4, false } };

    for (const auto& c : cases)
        EXPECT_EQ (filter.passes (cc (c.channel, 7, 1)), c.passes) << "channel " << c.channel;

    // A first field of 0 lets all sixteen channels through, as the loop below checks one by one.
    const MidiChannelFilter any { 0, 15, 16 };
    for (int ch = 1; ch <= 16; ++ch)
        EXPECT_TRUE (any.passes (cc (ch, 7, 1)));
}

TEST (MidiEventOrder, BankChannelNotesGoFirstInArrivalOrder)
{
    const std::vector<MidiEvent> events = { program (16, 4), noteOn (15, 60, 100), cc (16, 7, 1),
                                            noteOff (15, 60), noteOn (16, 61, 90), cc (1, 7, 2) };

    // Input order is program16, noteOn15, cc16, noteOff15, noteOn16, cc1. The two channel-15 notes
    // move to the front and the other four keep their order. The note on channel 16 is not
    // hoisted.
    const auto queue = order (events, { 0, 15, 16 });

    ASSERT_EQ (queue.size(), 6u);
    EXPECT_TRUE (same (queue[0], noteOn (15, 60, 100)));
    EXPECT_TRUE (same (queue[1], noteOff (15, 60)));
    EXPECT_TRUE (same (queue[2], program (16, 4)));
    EXPECT_TRUE (same (queue[3], cc (16, 7, 1)));
    EXPECT_TRUE (same (queue[4], noteOn (16, 61, 90)));
    EXPECT_TRUE (same (queue[5], cc (1, 7, 2)));
}

TEST (MidiEventOrder, DropsFilteredEventsAndKeepsControllersOnBankChannelInPlace)
{
    const std::vector<MidiEvent> events = { cc (15, 32, 1), cc (2, 7, 9), noteOn (15, 1, 1), program (16, 0) };

    // The controller on channel 2 is dropped because 2 is none of 3, 15 or 16. The channel-15
    // controller is not hoisted like the channel-15 note, so it follows that note.
    const auto queue = order (events, { 3, 15, 16 });

    ASSERT_EQ (queue.size(), 3u);
    EXPECT_TRUE (same (queue[0], noteOn (15, 1, 1)));
    EXPECT_TRUE (same (queue[1], cc (15, 32, 1)));
    EXPECT_TRUE (same (queue[2], program (16, 0)));
}

TEST (NrpnSequence, ReadsNumberAndDataOfEachForm)
{
    const struct
    {
        const char* what;
        std::vector<MidiEvent> events;
        // A length of 0 means no sequence was read at start, and then number, data and channel are
        // not checked.
        int start, length, number, data;
    } cases[] = {
        { "complete", { cc (1, 99, 1), cc (1, 98, 2), cc (1, 6, 64), cc (1, 38, 0) }, 0, 4, 130, 8192 },
        { "coarse only", { cc (1, 99, 0), cc (1, 98, 5), cc (1, 6, 3) }, 0, 3, 5, 384 },
        { "fine only", { cc (1, 99, 0), cc (1, 98, 5), cc (1, 38, 3) }, 0, 3, 5, 3 },
        { "no data entry", { cc (1, 99, 2), cc (1, 98, 0), cc (1, 7, 3) }, 0, 2, 256, 0 },
        { "98 on another channel", { cc (1, 99, 0), cc (9, 98, 1) }, 0, 2, 1, 0 },
        { "99 alone at the end", { cc (1, 7, 0), cc (1, 99, 1) }, 1, 0, 0, 0 },
        { "99 then a note", { cc (1, 99, 1), noteOn (1, 98, 1) }, 0, 0, 0, 0 },
        { "98 first", { cc (1, 98, 1), cc (1, 99, 1) }, 0, 0, 0, 0 },
    };

    // Number and data are coarse × 128 + fine. For "complete", number is 1 × 128 + 2 = 130 and
    // data is 64 × 128 + 0 = 8192. A missing CC 38 leaves the fine part 0 (3 × 128 = 384), and a
    // missing CC 6 leaves the coarse part 0 (data 3). A CC 98 on another channel is still taken
    // and the channel stays 1. A run that does not start with CC 99 followed by a CC 98 controller
    // yields length 0.
    for (const auto& c : cases)
    {
        const auto seq = readNrpnSequence (c.events.data(), int (c.events.size()), c.start);
        EXPECT_EQ (seq.length, c.length) << c.what;
        if (c.length > 0)
        {
            EXPECT_EQ (seq.number, c.number) << c.what;
            EXPECT_EQ (seq.data, c.data) << c.what;
            EXPECT_EQ (seq.channel, 1) << c.what;
        }
    }
}
