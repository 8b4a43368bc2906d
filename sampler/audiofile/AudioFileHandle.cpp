/*
 * Turns a WAV or AIFF file, on disk or in memory, into two float channels. open() and load() pick
 * a byte source, and openBytes() lets the RIFF or FORM id at the start choose the header parser.
 * Only when that parser accepts the file are the wrapper reference, bytes, headers, layout,
 * information and conversion buffer replaced, all together. readFrames() then reads whole frames
 * at readPosition into the buffer and hands them to convertFrames(), which picks one decoder per
 * encoding and container width and scales every sample to about -1 to 1. readAll(), countFrames()
 * and seekToFrame() all work from the layout set by the last successful open.
 */
#include "sampler/audiofile/AudioFileHandle.h"

#include "engine/files/DiskImage.h"
#include "engine/files/PlxFileWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velta
{

namespace
{
    // The conversion buffer holds whole frames, about this many bytes (more when one
    // frame is larger).
    constexpr int64_t bufferBytes = 32768;

    constexpr float scale8 = 1.0f / 128.0f;             // 2^-7
    constexpr float scale16 = 1.0f / 32768.0f;          // 2^-15
    constexpr float scale32 = 1.0f / 2147483648.0f;     // 2^-31

    // Samples as the top bits of a 32-bit integer, so every container scales alike.
    inline int32_t topAligned (uint32_t bits) noexcept { return static_cast<int32_t> (bits); }

    // Copies the bits instead of casting a pointer, so the four bytes are read as a float without
    // aliasing the integer.
    inline float fromFloatBits (uint32_t bits) noexcept
    {
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        // A damaged float file must not put NaN or infinity into the audio path.
        return std::isfinite (value) ? value : 0.0f;
    }

    // Walks frames stride bytes apart and decodes the first sample of each into left. A mono frame
    // copies that value into right, and a stereo frame decodes the sample bytesPerSample further
    // on. With more channels, right is not written and the rest of each frame is skipped.
    template <typename Decode>
    void convertFrames (const unsigned char* source, int64_t frames, const SampleLayout& layout,
                        float* left, float* right, Decode decode) noexcept
    {
        const int64_t stride = layout.getFrameBytes();
        for (int64_t i = 0; i < frames; ++i, source += stride)
        {
            const float first = decode (source);
            left[i] = first;
            if (layout.channels == 1)
                right[i] = first;
            else if (layout.channels == 2)
                right[i] = decode (source + layout.bytesPerSample);
        }
    }

    void convertFrames (const unsigned char* source, int64_t frames, const SampleLayout& layout, float* left, float* right) noexcept
    {
        // run binds everything but the decoder, so each case below only supplies how one sample
        // becomes a float.
        const auto run = [&] (auto decode) { convertFrames (source, frames, layout, left, right, decode); };
        const bool little = layout.encoding == SampleEncoding::signedLittle;

        // Encodings whose decoding does not depend on the container width are handled first; both
        // float decoders read four bytes per sample.
        switch (layout.encoding)
        {
            case SampleEncoding::unsigned8:
                // Byte 0 gives -1.0, 128 gives 0 and 255 gives 127/128.
                return run ([] (const unsigned char* p) { return float (int (p[0]) - 128) * scale8; });
            case SampleEncoding::floatLittle:
                return run ([] (const unsigned char* p) { return fromFloatBits (readLittleEndian32 (p)); });
            case SampleEncoding::floatBig:
                return run ([] (const unsigned char* p) { return fromFloatBits (readBigEndian32 (p)); });
            case SampleEncoding::signedLittle:
            case SampleEncoding::signedBig:
                break;
        }

        // Signed samples are chosen by container width, then by byte order; little only matters
        // from here on.
        switch (layout.bytesPerSample)
        {
            case 1:
                return run ([] (const unsigned char* p) { return float (int8_t (p[0])) * scale8; });
            case 2:
                if (little)
                    return run ([] (const unsigned char* p) { return float (int16_t (readLittleEndian16 (p))) * scale16; });
                return run ([] (const unsigned char* p) { return float (int16_t (readBigEndian16 (p))) * scale16; });
            case 3:
                if (little)
                    return run ([] (const unsigned char* p) {
                        // The three bytes fill the top 24 bits with a zero low byte, so one 2^-31
                        // scale serves 20- and 24-bit samples. Little-endian bytes 00 00 80 make
                        // 0x80000000, read as -1.0, and 00 00 40 make 0.5.
                        return float (topAligned (uint32_t (p[2]) << 24 | uint32_t (p[1]) << 16 | uint32_t (p[0]) << 8)) * scale32;
                    });
                return run ([] (const unsigned char* p) {
                    return float (topAligned (uint32_t (p[0]) << 24 | uint32_t (p[1]) << 16 | uint32_t (p[2]) << 8)) * scale32;
                });
            case 4:
                if (little)
                    return run ([] (const unsigned char* p) { return float (topAligned (readLittleEndian32 (p))) * scale32; });
                return run ([] (const unsigned char* p) { return float (topAligned (readBigEndian32 (p))) * scale32; });
            default:
                break;
        }
    }

    // Puts a path in double quotes for the messages below.
    std::string quoted (const std::string& name) { return "\"" + name + "\""; }
} // namespace

// Gives back the one reference the last successful open took on its wrapper.
AudioFileHandle::~AudioFileHandle()
{
    if (file != nullptr)
        file->release();
}

// An in-memory wrapper is read from its own data block; any other wrapper is read by opening its
// path as a file. Either way the bytes go to openBytes, which alone decides whether the handle
// changes, so a failure here only sets message.
bool AudioFileHandle::open (PlxFileWrapper& newFile)
{
    SampleFileBytes newBytes;
    std::string reason;
    if (newFile.isInMemory())
    {
        if (! newFile.isValid())
        {
            message = quoted (newFile.getPath()) + " holds no data";
            return false;
        }
        // The block is read in place, not copied.
        newBytes.openMemory (newFile.getData(), newFile.getSize());
    }
    else if (! newBytes.openFile (newFile.getPath(), reason))
    {
        message = reason;
        return false;
    }

    return openBytes (std::move (newBytes), newFile);
}

bool AudioFileHandle::openBytes (SampleFileBytes&& newBytes, PlxFileWrapper& newFile)
{
    // Identified by content: the name may say anything.
    unsigned char magic[12] {};
    // magic is zero-filled first, so a file too short to hold an id reads as zeros, matches
    // neither id and gets the default reason.
    newBytes.readAt (0, magic, sizeof (magic));
    const uint32_t outer = readBigEndian32 (magic);

    WaveHeader newWave;
    AIFFHeader newAiff;
    std::string reason = "is not a WAV or AIFF file";
    bool isWavFile = false, accepted = false;
    // Only the parser for the id found runs, and its reason replaces the default one.
    if (outer == fourCC ("RIFF"))
        accepted = isWavFile = newWave.read (newBytes, reason);
    else if (outer == fourCC ("FORM"))
        accepted = newAiff.read (newBytes, reason);

    if (! accepted)
    {
        message = quoted (newFile.getPath()) + " " + reason;
        return false;
    }

    const SampleLayout& newLayout = isWavFile ? newWave.getLayout() : newAiff.getLayout();
    const int64_t frameBytes = newLayout.getFrameBytes();

    AudioFileInformation newInformation;
    newInformation.name = newFile.getPath();
    newInformation.format = isWavFile ? AudioFileInformation::formatWav : AudioFileInformation::formatAiff;
    newInformation.bitsPerSample = isWavFile ? newWave.getBitsPerSample() : newAiff.getSampleSize();
    newInformation.sampleRate = isWavFile ? int (newWave.getSampleRate()) : newAiff.decodeSampleRate();
    newInformation.channels = newLayout.channels;
    newInformation.frames = newLayout.frames;
    // AIFF's data length is computed from whole frames: 1000 stereo 16-bit frames give 4000 bytes.
    newInformation.dataLength = isWavFile ? newWave.getDataLength() : newLayout.frames * frameBytes;

    // Everything checked: only now does the handle change.
    newFile.addRef();
    if (file != nullptr)
        file->release();
    file = &newFile;
    bytes = std::move (newBytes);
    wav = isWavFile;
    aiff = ! isWavFile;
    waveHeader = std::move (newWave);
    aiffHeader = std::move (newAiff);
    layout = newLayout;
    information = std::move (newInformation);
    // Stereo 24-bit frames are 6 bytes, so 32768 / 6 = 5461 frames of 32766 bytes. A frame larger
    // than 32768 bytes still gets a one-frame buffer. This is the only allocation, so later reads
    // allocate nothing.
    buffer.assign (size_t (std::max (int64_t (1), bufferBytes / frameBytes) * frameBytes), 0);
    message.clear();
    // Each open starts reading at the first frame and resets information.position to match.
    setPosition (0);
    return true;
}

bool AudioFileHandle::load (const std::string& path)
{
    std::string installError;
    // A disk image member of that name wins over a file at the same path.
    PlxFileWrapper* member = DiskImageStore::instance (installError).openFile (path);
    PlxFileWrapper* wrapper = member != nullptr ? member : new PlxFileWrapper (path);
    const bool opened = open (*wrapper);
    // Drops this function's hold on the wrapper whether or not the open worked; after a successful
    // open the handle holds its own reference.
    wrapper->release();
    return opened;
}

// Works from the information and layout of the last open. With nothing opened, neither wav nor
// aiff is set, so it returns false without adding to message. Reasons are appended, so an earlier
// message stays in front of them.
bool AudioFileHandle::checkFormat()
{
    const int bits = information.bitsPerSample;
    const bool bitsAccepted = bits == 8 || bits == 16 || bits == 20 || bits == 24 || bits == 32;
    const bool channelsAccepted = layout.channels == 1 || layout.channels == 2;
    const int rate = information.sampleRate;

    // The WAV and AIFF checks differ only in wording and in the 48000 Hz that a WAV file may also
    // have; the first check that fails gives the message.
    if (wav)
    {
        if (! bitsAccepted)
            message += "That wave file has a bit depth of " + std::to_string (bits) + ". You can only load 16/24/32 bit files";
        else if (! channelsAccepted)
            message += "Sorry, you can only load mono or stereo wave files.";
        else if (rate == 44100 || rate == 48000)
            return true;
        else
            message += "That wave file has a sample rate of " + std::to_string (rate) + " Hz. You can only load 44.1kHz files.";
        return false;
    }

    if (aiff)
    {
        if (! bitsAccepted)
            message += "That AIFF file has a bit depth of " + std::to_string (bits) + ". You can only load 16/24/32 bit files";
        else if (! channelsAccepted)
            message += "Sorry, you can only load mono or stereo AIFF files.";
        else if (rate == 44100)
            return true;
        else
            message += "That AIFF audio file has a sample rate of " + std::to_string (rate) + " Hz. You can only load 44.1kHz files.";
        return false;
    }

    return false;
}

int64_t AudioFileHandle::readFrames (float* left, float* right, int64_t frames)
{
    // A file with no frames must stop here: with wrap-around on, it would otherwise reset to frame
    // 0 and ask for nothing forever.
    if (file == nullptr || left == nullptr || right == nullptr || frames <= 0 || layout.frames == 0)
        return 0;

    const int64_t frameBytes = layout.getFrameBytes();
    // At least one, since open() sized the buffer to whole frames.
    const int64_t bufferFrames = int64_t (buffer.size()) / frameBytes;
    int64_t written = 0;
    while (written < frames)
    {
        // At the end, wrap-around restarts at frame 0; without it, the loop returns fewer frames
        // than asked.
        if (readPosition >= layout.frames)
        {
            if (! wrapAround)
                break;
            readPosition = 0;
        }

        // For a 100-frame file at readPosition 95 asked for 10 frames with wrap-around on, the
        // first pass reads 5, and the next pass starts at 0 and reads 5 more.
        const int64_t wanted = std::min ({ frames - written, layout.frames - readPosition, bufferFrames });
        const size_t got = bytes.readAt (layout.dataOffset + readPosition * frameBytes, buffer.data(), size_t (wanted * frameBytes));
        // Only whole frames are converted; a partial frame left by a short read is dropped.
        const int64_t gotFrames = int64_t (got) / frameBytes;
        convertFrames (buffer.data(), gotFrames, layout, left + written, right + written);
        written += gotFrames;
        readPosition += gotFrames;
        if (gotFrames < wanted)
            break;  // the file shrank since it was opened
    }

    // Mirrors the frame position in bytes for getInformation(), as setPosition does.
    information.position = readPosition * frameBytes;
    return written;
}

// For a 100-frame file: (10, 20) gives 11; (90, 500) gives 10, with last clamped to 99; (150,
// anything) gives 0, with start clamped to 100; and -1 gives all 100.
int64_t AudioFileHandle::countFrames (int64_t first, int64_t last) const noexcept
{
    if (first == -1)
        return layout.frames;

    const int64_t start = std::clamp (first, int64_t (0), layout.frames);
    return std::max (int64_t (0), std::min (last, layout.frames - 1) - start + 1);
}

int64_t AudioFileHandle::readAll (std::vector<float>& left, std::vector<float>& right, int64_t first, int64_t last)
{
    // The start is clamped as countFrames clamps it, so the frames counted are the frames read.
    const int64_t start = first == -1 ? 0 : std::clamp (first, int64_t (0), layout.frames);
    const int64_t count = countFrames (first, last);

    // Zero-filled first, so frames that cannot be read stay 0. When no file is open the seek
    // fails, the vectors stay all zeros, and count is still returned.
    left.assign (size_t (count), 0.0f);
    right.assign (size_t (count), 0.0f);
    if (count > 0 && seekToFrame (start))
    {
        // The range lies inside the file, so wrap-around never starts again here.
        const bool wrap = wrapAround;
        wrapAround = false;
        readFrames (left.data(), right.data(), count);
        // Restored so the caller's wrap-around setting survives the call.
        wrapAround = wrap;
    }
    return count;
}

bool AudioFileHandle::seekToFrame (int64_t frame) noexcept
{
    // The frame count itself is accepted as the end, where the next readFrames reads nothing or
    // wraps.
    if (file == nullptr || frame < 0 || frame > layout.frames)
        return false;
    setPosition (frame);
    return true;
}

// Takes the frame unchecked; seekToFrame and openBytes pass only frames in range. Frame 10 of a
// stereo 16-bit file gives position 40 bytes.
void AudioFileHandle::setPosition (int64_t frame) noexcept
{
    readPosition = frame;
    information.position = frame * layout.getFrameBytes();
}

} // namespace velta
