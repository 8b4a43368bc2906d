/*
 * Keeps received bytes in a flat array between begin and end. Bytes leave the front by advancing
 * begin, and the contents are moved to the front only when an append would run past the array's
 * end. drop sets both indices back to 0 whenever the queue empties, so most appends need no move.
 * take and isMessageWaiting both measure from the first start byte.
 */
#include "output/UsbReceiveQueue.h"

#include <algorithm>
#include <cstring>

namespace velta
{

void UsbReceiveQueue::append (const uint8_t* newBytes, int numBytes)
{
    if (newBytes == nullptr || numBytes <= 0)
        return;

    // More than the whole buffer: only the newest bytes can be kept.
    if (numBytes > capacity)
    {
        // Example: 5000 new bytes keep only their last 4096.
        newBytes += numBytes - capacity;
        numBytes = capacity;
    }

    // Removes whole messages from the front, each start byte and the bytes up to the next one,
    // until the new bytes fit.
    while (size() + numBytes > capacity)
        drop (-1);

    if (end + numBytes > capacity)
    {
        std::memmove (bytes.data(), bytes.data() + begin, (size_t) size());
        end -= begin;
        begin = 0;
    }

    std::memcpy (bytes.data() + end, newBytes, (size_t) numBytes);
    end += numBytes;
}

int UsbReceiveQueue::take (int label, uint8_t* payload, int count)
{
    if (count < 0 || count + framingSize > capacity || (payload == nullptr && count > 0))
        return -1;

    skipToStartByte();
    if (size() < count + framingSize)
        return -1;

    // skipToStartByte has just put the start byte at index 0, so the label is at 1 and the length
    // at 2 and 3.
    const int length = (*this)[2] | ((*this)[3] << 8);
    if ((*this)[1] == label && length == count && (*this)[count + 4] == endByte)
    {
        for (int i = 0; i < count; ++i)
            payload[i] = (*this)[4 + i];
        drop (count + framingSize);
        return count;
    }

    drop (-1);
    return -1;
}

void UsbReceiveQueue::drop (int n)
{
    if (n >= 0)
    {
        begin += std::min (n, size());
    }
    else if (! isEmpty())
    {
        ++begin;
        skipToStartByte();
    }

    if (isEmpty())
        begin = end = 0;
}

bool UsbReceiveQueue::isMessageWaiting (int count) const
{
    // Measured from the first start byte, the same place take will look, so both agree on whether
    // enough bytes are queued.
    return count >= 0 && size() - findStartByte() >= count + framingSize;
}

void UsbReceiveQueue::skipToStartByte()
{
    drop (findStartByte());
}

int UsbReceiveQueue::findStartByte() const
{
    const auto* first = bytes.data() + begin;
    const auto* found = std::find (first, bytes.data() + end, startByte);
    return static_cast<int> (found - first);
}

} // namespace velta
