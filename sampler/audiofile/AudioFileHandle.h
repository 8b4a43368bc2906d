#pragma once

// The reader of one WAV or AIFF/AIFC sample file: opens it (by content, whatever its
// name says), checks its header against the file's real length, and converts its frames
// to two float channels. Sample files come from any path a kit, a preset or a user
// names: a refused file gets a reason and leaves the handle as it was. One thread at a
// time (the loading thread); reading allocates nothing after open().
//
//     AudioFileHandle handle;
//     handle.clearWrapAround();
//     if (handle.load (path) && handle.checkFormat())
//         handle.readAll (left, right, -1, -1);
//     else
//         report (handle.getMessage());

#include "sampler/audiofile/AIFFHeader.h"
#include "sampler/audiofile/SampleFileBytes.h"
#include "sampler/audiofile/SampleLayout.h"
#include "sampler/audiofile/WaveHeader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velta
{

class PlxFileWrapper;

// The facts of an opened file.
struct AudioFileInformation
{
    static constexpr int formatWav = 0;
    static constexpr int formatAiff = 2;
    static constexpr int formatNone = 3;

    std::string name { "empty" };       // the path (or disk image member) it came from
    std::string secondText { "empty" }; // not set by the reader
    int bitsPerSample = 1000;           // as the header says (the container's for an extensible WAV)
    int sampleRate = 44100;
    int format = formatNone;
    int64_t dataLength = 0;             // bytes of sample data the file holds
    int channels = 0;
    int64_t position = 0;               // of the next frame, in bytes from the first
    int64_t frames = 0;                 // whole frames the file holds
};

class AudioFileHandle
{
public:
    AudioFileHandle() = default;
    ~AudioFileHandle();

    AudioFileHandle (const AudioFileHandle&) = delete;
    AudioFileHandle& operator= (const AudioFileHandle&) = delete;

    //==============================================================================
    // Opening

    // Reads to the end of the sample data and stops there, instead of going on from
    // the first frame (the default).
    void clearWrapAround() noexcept { wrapAround = false; }

    // Opens the file or memory block of a wrapper (holding a reference to it): WAV or
    // AIFF by its first bytes, any name. On failure the message holds the reason and
    // nothing else changes.
    bool open (PlxFileWrapper& file);

    // Opens a member of the installation's disk images by that name, else the file at
    // that path; regular files only (a FIFO or device is refused without blocking).
    bool load (const std::string& path);

    // The pad sampler's limits: 8, 16, 20, 24 or 32 bits, mono or stereo, 44100 Hz (a
    // WAV file also 48000 Hz). False, with the reason appended to the message, otherwise.
    bool checkFormat();

    bool isWav() const noexcept { return wav; }
    bool isAiff() const noexcept { return aiff; }
    const AudioFileInformation& getInformation() const noexcept { return information; }
    const std::string& getMessage() const noexcept { return message; }

    //==============================================================================
    // Reading

    // Converts the next frames: the first channel into left, the second into right (a
    // mono file gives both the same values; with more channels right is not written).
    // With wrap-around on, reading goes on from the first frame at the end. Returns the
    // frames written, fewer only at the end (or for a file that shrank since open).
    int64_t readFrames (float* left, float* right, int64_t frames);

    // left, right := frames first..last (clamped to the file; -1 as first: all frames),
    // zero where the file could not be read. Returns their number.
    int64_t readAll (std::vector<float>& left, std::vector<float>& right, int64_t first, int64_t last);

    // The number of frames readAll (first, last) gives, known from the header alone.
    int64_t countFrames (int64_t first, int64_t last) const noexcept;

    // Makes frame the next one read (0 to the number of frames). False otherwise.
    bool seekToFrame (int64_t frame) noexcept;

private:
    bool openBytes (SampleFileBytes&& newBytes, PlxFileWrapper& file);
    void setPosition (int64_t frame) noexcept;

    AIFFHeader aiffHeader;
    WaveHeader waveHeader;
    bool wav = false;
    bool aiff = false;
    bool wrapAround = true;
    std::string message;
    AudioFileInformation information;
    int64_t readPosition = 0;           // in frames
    PlxFileWrapper* file = nullptr;     // one reference held
    SampleFileBytes bytes;
    SampleLayout layout;
    std::vector<unsigned char> buffer;  // whole frames, sized by open()
};

} // namespace velta
