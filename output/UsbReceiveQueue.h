#pragma once

// The bytes received from the USB DMX interface, read as messages: 0x7E, label,
// payload length (low byte first), payload, 0xE7. Whatever does not start with 0x7E
// is skipped; a message that is not the one asked for costs its start byte and the
// bytes up to the next 0x7E. The buffer is fixed: when more arrives than it holds,
// the oldest messages are dropped the same way. Not locked: one thread owns it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velta
{

class UsbReceiveQueue
{
public:
    static constexpr uint8_t startByte = 0x7E;
    static constexpr uint8_t endByte = 0xE7;
    // Start byte, label, two length bytes and the end byte around every payload.
    static constexpr int framingSize = 5;
    // Several device reads' worth; the longest reply the system reads is 5 bytes.
    static constexpr int capacity = 4096;

    // Appends received bytes, first dropping the oldest messages when they do not fit.
    void append (const uint8_t* bytes, int numBytes);

    // Skips to the first 0x7E. When the message there has this label, exactly count
    // payload bytes and its end byte, copies the payload to `payload`, removes the
    // message and returns count. When fewer than count + 5 bytes are queued, returns
    // -1 and keeps them (the message may still be arriving). Otherwise drops the
    // message (drop (-1)) and returns -1.
    int take (int label, uint8_t* payload, int count);

    // n >= 0: removes n bytes from the front (fewer when the queue runs empty).
    // n = -1: removes one byte, then every byte up to the next 0x7E.
    void drop (int n);

    // True when take (..., count) would take or drop a message now instead of waiting
    // for more bytes.
    bool isMessageWaiting (int count) const;

    int size() const { return end - begin; }
    bool isEmpty() const { return end == begin; }
    uint8_t operator[] (int index) const { return bytes[static_cast<std::size_t> (begin + index)]; }

private:
    void skipToStartByte();
    int findStartByte() const;  // offset from the front, or size() when there is none

    std::array<uint8_t, capacity> bytes {};
    int begin = 0;
    int end = 0;
};

} // namespace velta
