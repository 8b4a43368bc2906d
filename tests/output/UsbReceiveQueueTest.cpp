/*
 * Tests a byte queue that gathers USB reads through append and hands out framed messages through
 * take(label, buffer, count). Judging by the streams built here, a frame is a start byte 0x7E, a
 * label byte, a two-byte little-endian payload length, the payload and an end byte 0xE7. take
 * returns count and fills the buffer when the frame at the front matches. Otherwise it returns -1,
 * and may remove noise, the front frame or nothing, as the expectations below show. The helpers
 * hide the int casts and turn each take into a comparable, printable Taken value.
 */
#include "output/UsbReceiveQueue.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velta;
using Bytes = std::vector<uint8_t>;

namespace
{
void append (UsbReceiveQueue& queue, const Bytes& bytes)
{
    // append takes an int count, so the vector size is cast here.
    queue.append (bytes.data(), (int) bytes.size());
}

// Reads through size() and operator[], so it shows the bytes in queue order without taking any of
// them.
Bytes contents (const UsbReceiveQueue& queue)
{
    Bytes bytes;
    for (int i = 0; i < queue.size(); ++i)
        bytes.push_back (queue[i]);
    return bytes;
}

struct Taken
{
    // result holds what take returned: the count on success, -1 otherwise.
    int result;
    Bytes payload;
    bool operator== (const Taken& other) const { return result == other.result && payload == other.payload; }
};

// gtest prints Taken values with this when an EXPECT_EQ fails, with payload bytes as numbers.
std::ostream& operator<< (std::ostream& out, const Taken& taken)
{
    out << taken.result << " {";
    for (auto byte : taken.payload)
        out << ' ' << (int) byte;
    return out << " }";
}

Taken take (UsbReceiveQueue& queue, int label, int count)
{
    Bytes payload ((size_t) count, 0);
    const int result = queue.take (label, payload.data(), count);
    // The payload is kept only on success, so every failed take compares equal to { -1, {} },
    // whatever take left in the buffer.
    return { result, result == count ? payload : Bytes {} };
}
} // namespace

TEST (UsbReceiveQueue, TakesAFootSwitchMessageAndLeavesTheQueueEmpty)
{
    UsbReceiveQueue queue;
    // 0x7E starts the frame, 0x40 is label 64, 0x02 0x00 is length 2, then A1 B2 and the end byte
    // 0xE7, which is seven bytes in all.
    append (queue, { 0x7E, 0x40, 0x02, 0x00, 0xA1, 0xB2, 0xE7 });
    EXPECT_EQ (take (queue, 64, 2), (Taken { 2, { 0xA1, 0xB2 } }));
    EXPECT_TRUE (queue.isEmpty());
}

TEST (UsbReceiveQueue, ReadsGoodMessagesAndSkipsBrokenOnesInOneStream)
{
    UsbReceiveQueue queue;
    // The leading noise comes before any start byte and is skipped within the first take, which
    // still returns the first good frame.
    append (queue, {
        0x00, 0xFF, 0xE7, 0x13,                          // noise
        0x7E, 0x40, 0x02, 0x00, 0x01, 0x02, 0xE7,        // good
        0x7E, 0x40, 0x02, 0x00, 0x03, 0x04, 0x00,        // no end byte
        0x7E, 0x40, 0x02, 0x00, 0x05, 0x06, 0xE7,        // good
        0x7E, 0x40, 0xFF, 0xFF, 0x11, 0x22, 0x33,        // over-long length
        0x7E, 0x40, 0x02, 0x00, 0xE7, 0xE7, 0xE7,        // good, the payload holds the end byte
        0x7E, 0x03, 0x05, 0x00, 0x44, 0x01, 0x09, 0x01, 0x28, 0xE7,  // another label
        0x7E, 0x40, 0x03, 0x00, 0x01, 0x02, 0x03, 0xE7,  // right label, other length
        0x7E, 0x40, 0x02, 0x00, 0x07, 0x08, 0xE7,        // good
        0x7E, 0x40, 0x02, 0x00, 0x09, 0x0A,              // still arriving
    });

    // One entry per take call. A broken or mismatched frame costs one call returning -1. The
    // incomplete last frame returns -1 twice and is not removed. The frame whose payload is E7 E7
    // shows that the length field, not a search for 0xE7, marks the payload's end.
    const Taken expected[] = {
        { 2, { 0x01, 0x02 } },
        { -1, {} },  // no end byte: dropped up to the next start byte
        { 2, { 0x05, 0x06 } },
        { -1, {} },  // over-long length
        { 2, { 0xE7, 0xE7 } },
        { -1, {} },  // another label
        { -1, {} },  // other length
        { 2, { 0x07, 0x08 } },
        { -1, {} },  // incomplete: kept
        { -1, {} },
    };
    for (const auto& e : expected)
        EXPECT_EQ (take (queue, 64, 2), e);
    // The incomplete frame survives byte for byte, so a later read can complete it.
    EXPECT_EQ (contents (queue), (Bytes { 0x7E, 0x40, 0x02, 0x00, 0x09, 0x0A }));

    append (queue, { 0xE7 });
    // One more byte completes the kept frame, and the next take returns it.
    EXPECT_EQ (take (queue, 64, 2), (Taken { 2, { 0x09, 0x0A } }));
    EXPECT_TRUE (queue.isEmpty());
}

TEST (UsbReceiveQueue, MessageOfAnotherLabelAheadOfTheReplyIsLost)
{
    UsbReceiveQueue queue;
    append (queue, { 0x7E, 0x40, 0x02, 0x00, 0x01, 0x80, 0xE7,                     // foot switch
                     0x7E, 0x03, 0x05, 0x00, 0x44, 0x01, 0x09, 0x01, 0x28, 0xE7 });  // parameters reply
    // The first take meets the label-64 frame, removes it and fails. The reply is read only on the
    // second call, and the foot switch message is gone for the take after it.
    EXPECT_EQ (take (queue, 3, 5), (Taken { -1, {} }));
    EXPECT_EQ (take (queue, 3, 5), (Taken { 5, { 0x44, 0x01, 0x09, 0x01, 0x28 } }));
    EXPECT_EQ (take (queue, 64, 2), (Taken { -1, {} }));
}

TEST (UsbReceiveQueue, DropRemovesACountOrUpToTheNextStartByte)
{
    struct Case
    {
        Bytes before;
        int n;
        Bytes after;
    };
    // drop(n) removes n bytes from the front, clamped to the size. drop(-1) removes bytes up to
    // the next 0x7E after the front byte, or all of them when there is none. In { 0x7E, 1, 2,
    // 0x7E, 5 }, the front 0x7E is passed over and the second one stays.
    const Case cases[] = {
        { { 1, 2, 3, 4 }, 3, { 4 } },
        { { 1, 2, 3, 4 }, 10, {} },
        { { 1, 2, 3, 4 }, 0, { 1, 2, 3, 4 } },
        { { 0x7E, 1, 2, 0x7E, 5 }, -1, { 0x7E, 5 } },
        { { 1, 0x7E, 2 }, -1, { 0x7E, 2 } },
        { { 0x7E, 1, 2, 3 }, -1, {} },
        { {}, -1, {} },
    };
    for (const auto& c : cases)
    {
        UsbReceiveQueue queue;
        append (queue, c.before);
        queue.drop (c.n);
        EXPECT_EQ (contents (queue), c.after) << "drop " << c.n;
    }
}

TEST (UsbReceiveQueue, SaysWhenAMessageCanBeDecided)
{
    UsbReceiveQueue queue;
    append (queue, { 0x01, 0x02, 0x7E, 0x40, 0x02, 0x00, 0x01 });
    // The answers below are true only once seven bytes from the start byte are held for n = 2: the
    // four header bytes, the payload and the end byte. Count 3 on the same bytes and a negative
    // count are both false.
    EXPECT_FALSE (queue.isMessageWaiting (2));
    append (queue, { 0x02 });
    EXPECT_FALSE (queue.isMessageWaiting (2));
    append (queue, { 0xE7 });
    EXPECT_TRUE (queue.isMessageWaiting (2));
    EXPECT_FALSE (queue.isMessageWaiting (3));
    EXPECT_FALSE (queue.isMessageWaiting (-1));

    // drop(-1) empties the queue here, because its only start byte is at the front.
    queue.drop (-1);
    append (queue, { 0x7E, 0x40, 0xFF, 0xFF, 0x00, 0x00, 0x00 });  // decided: it will be dropped
    // The length field says 0xFFFF, yet seven bytes from the start byte are enough for n = 2,
    // since take would settle this frame by dropping it.
    EXPECT_TRUE (queue.isMessageWaiting (2));
}

TEST (UsbReceiveQueue, RefusesCountsItCanNeverHold)
{
    UsbReceiveQueue queue;
    append (queue, { 0x7E, 0x40, 0x02, 0x00, 0x01, 0x02, 0xE7 });
    Bytes big (UsbReceiveQueue::capacity);
    // A negative count, a count equal to capacity and a null buffer are all refused with -1. The
    // size check afterwards shows that none of them consumed the stored frame.
    EXPECT_EQ (queue.take (64, big.data(), -1), -1);
    EXPECT_EQ (queue.take (64, big.data(), UsbReceiveQueue::capacity), -1);
    EXPECT_EQ (queue.take (64, nullptr, 2), -1);
    EXPECT_EQ (queue.size(), 7);
}

TEST (UsbReceiveQueue, FullQueueDropsTheOldestMessagesAndKeepsTheNewest)
{
    UsbReceiveQueue queue;

    // Noise alone never fills it for good.
    append (queue, Bytes (UsbReceiveQueue::capacity + 1000, 0x00));
    // More noise than capacity is appended in one call, yet the size stays within capacity, and a
    // frame appended afterwards is still read.
    EXPECT_LE (queue.size(), UsbReceiveQueue::capacity);
    append (queue, { 0x7E, 0x40, 0x02, 0x00, 0x0A, 0x0B, 0xE7 });
    EXPECT_EQ (take (queue, 64, 2), (Taken { 2, { 0x0A, 0x0B } }));

    // Twice as many messages as fit, in reads of the driver's size: the newest survive.
    Bytes stream;
    // Each message is seven bytes, so this is about twice capacity in bytes. The payload carries
    // the index as a low byte then a high byte, so the last frame read identifies which message
    // survived.
    const int numMessages = 2 * UsbReceiveQueue::capacity / 7;
    for (int i = 0; i < numMessages; ++i)
        stream.insert (stream.end(), { 0x7E, 0x40, 0x02, 0x00, (uint8_t) (i & 0xFF), (uint8_t) (i >> 8), 0xE7 });
    for (size_t at = 0; at < stream.size(); at += 608)
    {
        // Chunks of 608 bytes split frames across append calls. Every chunk must leave the size
        // within capacity.
        queue.append (stream.data() + at, (int) std::min<size_t> (608, stream.size() - at));
        ASSERT_LE (queue.size(), UsbReceiveQueue::capacity);
    }

    int taken = 0;
    Taken last { -1, {} };
    // The loop counts successful takes and keeps the last one, stopping at the first -1.
    for (Taken t = take (queue, 64, 2); t.result == 2; t = take (queue, 64, 2), ++taken)
        last = t;
    EXPECT_GT (taken, 0);
    // Fewer than all messages came out, so older ones were dropped, while the last one read is the
    // newest.
    EXPECT_LT (taken, numMessages);
    const int newest = numMessages - 1;
    EXPECT_EQ (last, (Taken { 2, { (uint8_t) (newest & 0xFF), (uint8_t) (newest >> 8) } }));
    EXPECT_TRUE (queue.isEmpty());
}
