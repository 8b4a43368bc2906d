/*
 * Finds the fmt and data chunks of a RIFF/WAVE file and turns them into a SampleLayout. read()
 * first walks the chunks by their stored sizes. If a size leads off the file, it resets the chunk
 * records and instead scans two-byte pairs for the halves of chunk ids. The two passes share
 * formatFound, pairsLeft, dataOffset and dataSize. describe() then checks the format against what
 * the converter can decode and fills the layout, with the frame count limited to the bytes the
 * file holds.
 */
#include "sampler/audiofile/WaveHeader.h"

#include <algorithm>
#include <climits>

namespace velta
{

namespace
{
    // Packs two characters high byte first, the same order in which readPair builds a pair from
    // the file.
    constexpr uint16_t pairOf (const char (&halves)[3]) noexcept
    {
        return uint16_t (uint8_t (halves[0]) << 8 | uint8_t (halves[1]));
    }

    // The pair scan reads at most 16 MiB two bytes at a time (chunks it recognises are
    // skipped without counting): far past where any file keeps its "data" chunk.
    constexpr int64_t maxScannedPairs = int64_t (8) << 20;

    // The pair scan's chunk kinds, in the order a pending kind is taken.
    enum Kind { data, cue, pad, bext, fake, ixml, umid, ovwf, regn, minf, elm, list, info, numKinds };

    // The two halves of one chunk id, matched separately because the scan reads pairs.
    struct Halves
    {
        uint16_t first, second;
    };

    // Indexed by Kind.
    constexpr Halves halves[numKinds] = {
        { pairOf ("da"), pairOf ("ta") }, { pairOf ("cu"), pairOf ("e ") }, { pairOf ("PA"), pairOf ("D ") },
        { pairOf ("be"), pairOf ("xt") }, { pairOf ("Fa"), pairOf ("ke") }, { pairOf ("iX"), pairOf ("ML") },
        { pairOf ("um"), pairOf ("id") }, { pairOf ("ov"), pairOf ("wf") }, { pairOf ("re"), pairOf ("gn") },
        { pairOf ("mi"), pairOf ("nf") }, { pairOf ("el"), pairOf ("m1") }, { pairOf ("LI"), pairOf ("ST") },
        { pairOf ("IN"), pairOf ("FO") }
    };
    // A pending "el" also completes on "mo", so one kind covers both elm1 and elmo.
    constexpr uint16_t elmoSecondHalf = pairOf ("mo");

    // A chunk the pair scan reads only to step over.
    template <typename ChunkKind>
    void stepOver (SampleFileCursor& cursor) noexcept
    {
        // If the id at the cursor is not ChunkKind's, size stays 0 and skip moves just 8 bytes
        // past it.
        ChunkKind chunk;
        chunk.read (cursor);
        chunk.skip (cursor);
    }

    // Each pair costs one from the budget, so a scan that never matches ends after maxScannedPairs
    // pairs.
    bool readPair (SampleFileCursor& cursor, int64_t& pairsLeft, uint16_t& pair) noexcept
    {
        unsigned char bytes[2];
        if (pairsLeft <= 0 || ! cursor.read (bytes, 2))
            return false;
        --pairsLeft;
        pair = uint16_t (bytes[0] << 8 | bytes[1]);
        return true;
    }
} // namespace

bool WaveHeader::read (const SampleFileBytes& bytes, std::string& reason)
{
    fileLength = bytes.getSize();
    SampleFileCursor cursor (bytes);
    if (! cursor.read (riff.data(), riff.size()) || readBigEndian32 (riff.data()) != fourCC ("RIFF")
        || readBigEndian32 (riff.data() + 8) != fourCC ("WAVE"))
    {
        reason = "is not a WAV file";
        return false;
    }

    scanResult = walkChunks (cursor);
    if (! scanResult)
    {
        // A size that does not fit the file broke the walk: look for the ids pair by pair,
        // from scratch but for a "fmt " chunk the walk already read.
        cueList = {};
        listHeader = {};
        minfChunk = {};
        elm1Chunk = {};
        dataOffset = 0;
        dataSize = 0;
        pairsLeft = maxScannedPairs;

        // The scan starts after the format bytes if the walk read a fmt chunk, else just after the
        // RIFF header.
        cursor.seek (formatFound ? formatPosition + int64_t (format.size()) : int64_t (riff.size()));
        if (! formatFound && ! (formatFound = readFmt (cursor)))
        {
            reason = "has no \"fmt \" chunk";
            return false;
        }

        scanResult = scanChunks (cursor);
        if (! scanResult)
        {
            reason = "has no \"data\" chunk";
            return false;
        }
    }

    return describe (reason);
}

bool WaveHeader::walkChunks (SampleFileCursor& cursor)
{
    bool dataFound = false;
    // A fmt chunk at 12 with size 16 puts the next header at 36; with size 17 the pad byte puts it
    // at 38.
    for (int64_t position = 12; position + 8 <= fileLength;)
    {
        unsigned char header[8];
        cursor.seek (position);
        if (! cursor.read (header, sizeof (header)))
            return false;

        const uint32_t id = readBigEndian32 (header);
        const uint32_t size = readLittleEndian32 (header + 4);

        // Only the first fmt chunk of at least 16 bytes counts; only the first data chunk sets the
        // offset and size.
        if (id == fourCC ("fmt ") && ! formatFound && size >= 16)
            formatFound = readFormatAt (cursor, position);
        else if (id == fourCC ("data") && ! dataFound)
        {
            dataFound = true;
            dataOffset = position + 8;
            dataSize = size;
        }
        else if (id == fourCC ("cue "))
        {
            cursor.seek (position);
            cueList.read (cursor);
        }
        else if (id == fourCC ("LIST"))
        {
            cursor.seek (position);
            listHeader.read (cursor);
        }
        else if (id == MinfChunk::kindId || id == Elm1Chunk::kindId)
        {
            cursor.seek (position);
            (id == MinfChunk::kindId ? static_cast<Chunk&> (minfChunk) : elm1Chunk).read (cursor);
        }

        // Stops as soon as both are found, so chunks after them are never read.
        if (formatFound && dataFound)
            return true;

        // 64-bit and at least 8 on: every step moves on, and a size near 4 GiB ends the
        // walk past the end of the file. Odd sizes are followed by a pad byte.
        position += 8 + int64_t (size) + (size & 1);
    }
    // Reached when the walk passes the end of the file without both chunks.
    return false;
}

bool WaveHeader::readFormatAt (SampleFileCursor& cursor, int64_t position)
{
    cursor.seek (position);
    if (! cursor.read (format.data(), format.size()))
        return false;

    formatPosition = position;
    subFormatTag = 0;

    // The extensible format names its real one in the first two bytes of a GUID, 24
    // bytes into the chunk's body.
    const uint32_t size = readLittleEndian32 (format.data() + 4);
    unsigned char tag[2];
    // A size of at least 40 means the body reaches the GUID: 16 bytes of format, 2 of extension
    // size and 22 of extension.
    if (getFormatTag() == formatExtensible && size >= 40)
    {
        cursor.seek (position + 8 + 24);
        if (cursor.read (tag, sizeof (tag)))
            subFormatTag = readLittleEndian16 (tag);
    }
    // Leaves the cursor after the format bytes, whatever happened to the sub-format.
    cursor.seek (position + int64_t (format.size()));
    return true;
}

bool WaveHeader::readFmt (SampleFileCursor& cursor)
{
    uint16_t pair = 0;
    // "fm" is looked for first, then "t " anywhere after it, within the pair budget.
    while (readPair (cursor, pairsLeft, pair) && pair != pairOf ("fm"))
        ;
    if (pair != pairOf ("fm"))
        return false;

    while (readPair (cursor, pairsLeft, pair) && pair != pairOf ("t "))
        ;
    if (pair != pairOf ("t "))
        return false;

    // The halves need not have been next to each other: the id at the step back is
    // checked with the rest of the format.
    return readFormatAt (cursor, cursor.tell() - 4);
}

// Each pair read marks every kind whose first half it equals. The earliest pending kind in Kind
// order is then taken, and pairs are read until its second half turns up, whatever lies between.
// Marks stay until taken, so a first half seen once can still complete later.
bool WaveHeader::scanChunks (SampleFileCursor& cursor)
{
    bool pending[numKinds] {};
    uint16_t pair = 0;

    while (readPair (cursor, pairsLeft, pair))
    {
        for (int k = 0; k < numKinds; ++k)
            if (pair == halves[k].first)
                pending[k] = true;

        // With cue and list both pending, cue is taken first.
        const auto kind = static_cast<int> (std::find (pending, pending + numKinds, true) - pending);
        if (kind == numKinds)
            continue;
        pending[kind] = false;

        bool found = false;
        while (! found && readPair (cursor, pairsLeft, pair))
            found = pair == halves[kind].second || (kind == elm && pair == elmoSecondHalf);
        if (! found)
            return false;

        // Data ends the scan: its size follows the id, and the samples start right after the size.
        if (kind == data)
        {
            unsigned char size[4];
            if (! cursor.read (size, sizeof (size)))
                return false;
            dataSize = readLittleEndian32 (size);
            dataOffset = cursor.tell();
            return true;
        }

        // Back to where the id would start if the halves were next to each other.
        cursor.seek (cursor.tell() - 4);
        switch (kind)
        {
            case cue: cueList.read (cursor); break;
            case pad: stepOver<PADChunk> (cursor); break;
            case bext: stepOver<BextChunk> (cursor); break;
            case fake: stepOver<FakeChunk> (cursor); break;
            case ixml: stepOver<IXMLChunk> (cursor); break;
            case umid: stepOver<UmidChunk> (cursor); break;
            case ovwf: stepOver<OvwfChunk> (cursor); break;
            case regn:
                stepOver<RegnChunk> (cursor);
                pending[regn] = true;   // region lists come in runs
                break;
            case minf:
                minfChunk.read (cursor);
                minfChunk.skip (cursor);
                break;
            case elm:
                if (pair == elmoSecondHalf)
                    stepOver<ElmoChunk> (cursor);
                else
                {
                    elm1Chunk.read (cursor);
                    elm1Chunk.skip (cursor);
                }
                break;
            case list:
                listHeader.read (cursor);
                listHeader.skip (cursor);
                break;
            case info: stepOver<InfoChunk> (cursor); break;
            default: break;
        }
    }
    return false;
}

bool WaveHeader::isValid() const noexcept
{
    // A format read at a spot where the halves were not adjacent fails here, because the bytes
    // there do not spell "fmt ".
    return readBigEndian32 (riff.data()) == fourCC ("RIFF") && readBigEndian32 (riff.data() + 8) == fourCC ("WAVE")
        && readBigEndian32 (format.data()) == fourCC ("fmt ") && scanResult;
}

int64_t WaveHeader::getDataLength() const noexcept
{
    const int64_t available = std::max (int64_t (0), fileLength - dataOffset);
    // A zero data size falls back to the RIFF size, which counts the bytes after its first 8. For
    // a 1000-byte file with data at 44: a size of 2000 gives 956, and a size of 0 with a RIFF size
    // of 992 gives 992 + 8 - 44 = 956.
    const int64_t claimed = dataSize != 0 ? int64_t (dataSize) : int64_t (getRiffSize()) - dataOffset + 8;
    return std::clamp (claimed, int64_t (0), available);
}

int64_t WaveHeader::getFrameCount() const noexcept
{
    // A partial frame is dropped: 1001 bytes with a block align of 4 give 250 frames.
    return getBlockAlign() > 0 ? getDataLength() / getBlockAlign() : 0;
}

bool WaveHeader::describe (std::string& reason)
{
    if (! isValid())
    {
        reason = "has no \"fmt \" chunk";
        return false;
    }

    const int channels = getChannels();
    const int bits = getBitsPerSample();
    const int blockAlign = getBlockAlign();
    int tag = getFormatTag();
    if (tag == formatExtensible)
    {
        // Below 40, the chunk ends before the GUID, so the real format is unknown.
        if (readLittleEndian32 (format.data() + 4) < 40)
        {
            reason = "has an extensible format without its sub-format";
            return false;
        }
        tag = subFormatTag;
    }

    if (channels == 0)
    {
        reason = "has no channels";
        return false;
    }
    if (blockAlign == 0)
    {
        reason = "has a block align of 0";
        return false;
    }

    SampleEncoding encoding = SampleEncoding::signedLittle;
    if (tag == formatPcm)
    {
        if (bits < 1 || bits > 32)
        {
            reason = "has " + std::to_string (bits) + " bits per sample, which cannot be read";
            return false;
        }
        // WAV stores samples of up to 8 bits unsigned and wider ones signed, lowest byte first.
        encoding = bits <= 8 ? SampleEncoding::unsigned8 : SampleEncoding::signedLittle;
    }
    else if (tag == formatFloat)
    {
        if (bits != 32)
        {
            reason = "has " + std::to_string (bits) + "-bit floating-point samples, which cannot be read";
            return false;
        }
        encoding = SampleEncoding::floatLittle;
    }
    else
    {
        reason = "holds compressed samples (format " + std::to_string (tag) + "), which cannot be read";
        return false;
    }

    // 20-bit samples sit in 3-byte containers, 12-bit ones in 2, and read as such.
    const int container = (bits + 7) / 8;
    // Stereo 24-bit needs a block align of 6, and mono 20-bit needs 3.
    if (blockAlign != channels * container)
    {
        reason = "has a block align of " + std::to_string (blockAlign) + ", which does not fit "
               + std::to_string (channels) + " channels of " + std::to_string (bits) + " bits";
        return false;
    }

    // The rate must fit an int, as AudioFileHandle converts it to one.
    if (getSampleRate() == 0 || getSampleRate() > uint32_t (INT_MAX))
    {
        reason = "has a sample rate of " + std::to_string (getSampleRate()) + " Hz";
        return false;
    }

    layout.encoding = encoding;
    layout.bytesPerSample = container;
    layout.channels = channels;
    layout.dataOffset = dataOffset;
    // From the data length, so the frames never reach past the end of the file.
    layout.frames = getFrameCount();
    return true;
}

} // namespace velta
