/*
 * Reads an AIFF or AIFC header in three stages. read checks the 12-byte form header, and
 * walkChunks scans the chunks for the first COMM and SSND and keeps their raw bytes. describe then
 * turns those bytes into a SampleLayout, after rejecting compressed, channel-less or
 * unsupported-width data. The accessors decode the stored big-endian images on demand, so comm and
 * ssnd mean something only after the walk has filled them.
 */
#include "sampler/audiofile/AIFFHeader.h"

#include <algorithm>

namespace velta
{

namespace
{
    std::string idText (uint32_t id)
    {
        std::string text;
        for (int shift = 24; shift >= 0; shift -= 8)
        {
            const auto c = char ((id >> shift) & 0xFF);
            // Non-printable bytes become '?', so any compression type can be shown in the message
            // as four characters.
            text += c >= ' ' && c <= '~' ? c : '?';
        }
        return text;
    }
} // namespace

bool AIFFHeader::read (const SampleFileBytes& bytes, std::string& reason)
{
    fileLength = bytes.getSize();
    SampleFileCursor cursor (bytes);
    // type reads the form's bytes 8 to 11, so it is only meaningful once the form read has
    // succeeded; the order of the || tests ensures that.
    const auto type = [this] { return readBigEndian32 (form.data() + 8); };
    if (! cursor.read (form.data(), form.size()) || readBigEndian32 (form.data()) != fourCC ("FORM")
        || (type() != fourCC ("AIFF") && type() != fourCC ("AIFC")))
    {
        reason = "is not an AIFF file";
        return false;
    }

    return walkChunks (cursor, reason) && describe (reason);
}

bool AIFFHeader::walkChunks (SampleFileCursor& cursor, std::string& reason)
{
    bool commFound = false, ssndFound = false;
    // The walk stops once both chunks are found, or when the next 8-byte chunk header would pass
    // the file's end.
    for (int64_t position = 12; position + 8 <= fileLength && ! (commFound && ssndFound);)
    {
        unsigned char header[8];
        cursor.seek (position);
        if (! cursor.read (header, sizeof (header)))
            break;

        const uint32_t id = readBigEndian32 (header);
        const uint32_t size = readBigEndian32 (header + 4);

        if (id == fourCC ("COMM") && ! commFound)
        {
            // 18 bytes of body, then the compression type of an AIFC file.
            const uint32_t needed = isAifc() ? 22 : 18;
            unsigned char compression[4];
            cursor.seek (position);
            // The cursor is back at the chunk start, so comm also holds the 8-byte chunk header:
            // channels sit at offset 8, frames at 10, sample size at 14 and rate at 16. needed
            // counts body bytes only.
            if (size < needed || ! cursor.read (comm.data(), comm.size()) || (isAifc() && ! cursor.read (compression, 4)))
            {
                reason = "has a damaged \"COMM\" chunk";
                return false;
            }
            commFound = true;
            if (isAifc())
                compressionType = readBigEndian32 (compression);
            if (compressionType == fourCC ("fl32"))
            {
                // For "fl32" the big-endian sample-size field is overwritten with 32, whatever the
                // file says.
                comm[14] = 0;
                comm[15] = 32;
            }
        }
        else if (id == fourCC ("SSND") && ! ssndFound)
        {
            cursor.seek (position);
            if (size < 8 || ! cursor.read (ssnd.data(), ssnd.size()))
            {
                reason = "has a damaged \"SSND\" chunk";
                return false;
            }
            ssndFound = true;
            // ssnd likewise holds the 8-byte chunk header plus the offset and block-size fields,
            // so data starts 16 bytes after the chunk start, before the offset is added.
            dataPosition = position + 16;

            // Cut to what the file holds: sound data often runs to a truncated end.
            const int64_t claimed = int64_t (size) - 8 - readBigEndian32 (ssnd.data() + 8);
            // Example: size 1008 and offset 0 claim 1000 bytes; if only 600 remain after the data
            // position, 600 is kept. A negative result from a large offset becomes 0.
            const int64_t available = fileLength - getSampleDataPosition();
            sampleDataLength = std::max (int64_t (0), std::min (claimed, available));
        }

        // 64-bit and at least 8 on: every step moves on. Odd sizes are followed by a pad byte.
        position += 8 + int64_t (size) + (size & 1);
    }

    // A missing chunk returns false here, so describe never runs on zeroed images.
    if (! commFound)
        reason = "has no \"COMM\" chunk";
    else if (! ssndFound)
        reason = "has no \"SSND\" chunk";
    valid = commFound && ssndFound;
    return valid;
}

bool AIFFHeader::describe (std::string& reason)
{
    SampleEncoding encoding = SampleEncoding::signedBig;
    const uint32_t compression = compressionType;
    // compressionType stays "NONE" for plain AIFF, so those files take the signed big-endian path.
    if (compression == fourCC ("sowt"))
        encoding = SampleEncoding::signedLittle;
    else if (compression == fourCC ("fl32"))
        encoding = SampleEncoding::floatBig;
    else if (compression != fourCC ("NONE") && compression != fourCC ("twos"))
    {
        reason = "holds compressed samples (\"" + idText (compression) + "\"), which cannot be read";
        return false;
    }

    const int channels = getChannels();
    const int bits = getSampleSize();
    if (channels == 0)
    {
        reason = "has no channels";
        return false;
    }
    if (bits < 1 || bits > 32)
    {
        reason = "has " + std::to_string (bits) + " bits per sample, which cannot be read";
        return false;
    }
    if (decodeSampleRate() <= 0)
    {
        reason = "has a negative sample rate";
        return false;
    }

    // 20-bit samples sit in 3-byte containers, 12-bit ones in 2, and read as such.
    layout.encoding = encoding;
    // Example: 24 bits give 3 bytes, 20 give 3, 12 give 2.
    layout.bytesPerSample = (bits + 7) / 8;
    layout.channels = channels;
    layout.dataOffset = getSampleDataPosition();
    // The frame count from COMM is capped by the kept data length divided by the frame size, so a
    // truncated file is not read past what it holds.
    layout.frames = std::min (int64_t (getFrameCount()), sampleDataLength / layout.getFrameBytes());
    return true;
}

int32_t AIFFHeader::decodeSampleRate() const noexcept
{
    const unsigned char* b = comm.data() + 16;
    // Byte 0 holds the sign bit and the top exponent bits. With the bias of 16383, a first byte of
    // 0x40 covers the exponents that give values from 2 up to below 2^257.
    if (b[0] & 0x80)
        return 0;
    if (b[0] < 0x40)
        return 1;
    if (b[0] > 0x40)
        return 67108864;    // 2^26, for rates of 2^257 Hz and more
    // An exponent byte above 28 means 2^30 Hz or more, where the shift below would go negative.
    if (b[1] > 28)
        return 800000000;

    // The top 31 bits of the mantissa, shifted down by what the exponent leaves.
    const uint32_t top = (uint32_t (b[2]) << 16 | uint32_t (b[3]) << 8 | uint32_t (b[4])) << 7 | uint32_t (b[5]) >> 1;
    // Example: 44100 Hz is stored as 40 0E AC 44 00..., so b[1] is 14 and top is 0xAC44 shifted
    // left by 15. Shifting right by 29 - 14 = 15 gives 44100.
    return int32_t (top >> (29 - b[1]));
}

} // namespace velta
