/*
 * Reads WAV chunk headers and cue points through a SampleFileCursor. Ids are read big-endian, so
 * they compare equal to fourCC values, while sizes and point fields are read little-endian. Each
 * read stops at its first short read and keeps what it had by then.
 */
#include "sampler/audiofile/Chunk.h"

#include <algorithm>

namespace velta
{

namespace
{
    // On a short read, id keeps its old value.
    bool readId (SampleFileCursor& cursor, uint32_t& id) noexcept
    {
        unsigned char bytes[4];
        if (! cursor.read (bytes, 4))
            return false;
        id = readBigEndian32 (bytes);
        return true;
    }

    bool readSize (SampleFileCursor& cursor, uint32_t& size) noexcept
    {
        unsigned char bytes[4];
        if (! cursor.read (bytes, 4))
            return false;
        size = readLittleEndian32 (bytes);
        return true;
    }

    // 64-bit, so a size near 4 GiB moves past the end of the file instead of wrapping.
    int64_t chunkEnd (int64_t position, uint32_t size) noexcept { return position + 8 + int64_t (size); }
} // namespace

// The subclass judges the id. With another id the size keeps its old value, so skip moves that far
// from position: 8 bytes for a chunk never read before.
void Chunk::read (SampleFileCursor& cursor) noexcept
{
    position = cursor.tell();
    if (readId (cursor, id) && matchesId())
        readSize (cursor, size);
}

void Chunk::skip (SampleFileCursor& cursor) const noexcept
{
    cursor.seek (chunkEnd (position, size));
}

void CueRecord::read (SampleFileCursor& cursor)
{
    if (! readId (cursor, id) || id != fourCC ("cue "))
        return;

    uint32_t count = 0;
    if (! readSize (cursor, size) || ! readSize (cursor, count))
        return;
    pointCount = int32_t (count);

    // The stored count is not trusted: only points that the chunk and the file hold.
    constexpr int64_t pointBytes = 24;
    // A size of 52 holds (52 - 4) / 24 = 2 points, whatever the stored count says; a size below 4
    // holds none.
    const int64_t inChunk = size >= 4 ? (int64_t (size) - 4) / pointBytes : 0;
    const int64_t available = std::min ({ int64_t (pointCount), inChunk, cursor.bytesLeft() / pointBytes });

    for (int64_t i = 0; i < available; ++i)
    {
        unsigned char bytes[pointBytes];
        if (! cursor.read (bytes, sizeof (bytes)))
            return;
        CuePoint point;
        point.identifier = readLittleEndian32 (bytes);
        point.position = readLittleEndian32 (bytes + 4);
        // The data chunk field is an id, so it is read big-endian like the chunk ids.
        point.dataChunkId = readBigEndian32 (bytes + 8);
        point.chunkStart = readLittleEndian32 (bytes + 12);
        point.blockStart = readLittleEndian32 (bytes + 16);
        point.sampleOffset = readLittleEndian32 (bytes + 20);
        points.push_back (point);
    }
}

void ListRecord::read (SampleFileCursor& cursor) noexcept
{
    position = cursor.tell();
    // type first receives the chunk id; only when that is "LIST" is it overwritten by the list
    // type that follows the size.
    if (readId (cursor, type) && type == fourCC ("LIST"))
        if (readSize (cursor, size))
            readId (cursor, type);
}

void ListRecord::skip (SampleFileCursor& cursor) const noexcept
{
    cursor.seek (chunkEnd (position, size));
}

} // namespace velta
