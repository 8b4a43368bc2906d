#pragma once

// The records a WAV file's metadata chunks leave in its header: the chunk headers of
// the kinds the reader knows, the cue list and the last LIST header. Reading one never
// reads past the bytes the file holds, whatever its sizes claim. Any thread.

#include "sampler/audiofile/SampleFileBytes.h"
#include "sampler/audiofile/SampleLayout.h"

#include <cstdint>
#include <vector>

namespace velta
{

// A chunk header: its id, its size as stored and where its id lies.
class Chunk
{
public:
    virtual ~Chunk() = default;

    // Whether the id read is this kind's own.
    virtual bool matchesId() const noexcept = 0;

    // position := the cursor's; reads the id, and the size only when the id is this
    // kind's (otherwise the size keeps its value).
    void read (SampleFileCursor& cursor) noexcept;

    // Moves the cursor to position + 8 + size, past the chunk without a pad byte.
    void skip (SampleFileCursor& cursor) const noexcept;

    uint32_t id = 0;
    uint32_t size = 0;
    int64_t position = 0;
};

template <uint32_t ownId>
class KnownChunk : public Chunk
{
public:
    static constexpr uint32_t kindId = ownId;
    bool matchesId() const noexcept override { return id == ownId; }
};

using BextChunk = KnownChunk<fourCC ("bext")>;
using ElmoChunk = KnownChunk<fourCC ("elmo")>;
using Elm1Chunk = KnownChunk<fourCC ("elm1")>;
using FakeChunk = KnownChunk<fourCC ("Fake")>;
using InfoChunk = KnownChunk<fourCC ("INFO")>;
using IXMLChunk = KnownChunk<fourCC ("iXML")>;
using MinfChunk = KnownChunk<fourCC ("minf")>;
using OvwfChunk = KnownChunk<fourCC ("ovwf")>;
using PADChunk = KnownChunk<fourCC ("PAD ")>;
using RegnChunk = KnownChunk<fourCC ("regn")>;
using UmidChunk = KnownChunk<fourCC ("umid")>;

// One cue point as stored.
struct CuePoint
{
    uint32_t identifier = 0;
    uint32_t position = 0;
    uint32_t dataChunkId = 0;
    uint32_t chunkStart = 0;
    uint32_t blockStart = 0;
    uint32_t sampleOffset = 0;
};

// The "cue " chunk. Points of a later cue chunk are appended to those of an earlier one.
class CueRecord
{
public:
    // Reads a cue chunk at the cursor; no more points than its size and the file hold.
    void read (SampleFileCursor& cursor);

    uint32_t id = 0;
    uint32_t size = 0;
    int32_t pointCount = 0;     // as stored
    std::vector<CuePoint> points;
};

// The last LIST chunk header met: its list type ("INFO", ...), size and position.
class ListRecord
{
public:
    // position := the cursor's; reads "LIST", the size and the list type. Other bytes
    // are kept as the type, with the size left as it was.
    void read (SampleFileCursor& cursor) noexcept;

    // Moves the cursor past the whole list: position + 8 + size.
    void skip (SampleFileCursor& cursor) const noexcept;

    uint32_t type = 0;
    uint32_t size = 0;
    int64_t position = 0;
};

} // namespace velta
