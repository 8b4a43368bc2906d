#pragma once

// The decoded frames of one sample file as two float channels (a mono file has the same
// frames in both), with the loop the pad sampler sets on them. Loaded on the message
// thread; once a sample is handed to the audio thread its data is only read.

#include <cstdint>
#include <vector>

namespace velta
{

class PlxFileWrapper;

class SampleData
{
public:
    // Both channels as floats, also for a mono file.
    static constexpr int64_t bytesPerFrame = 2 * sizeof (float);

    // The most one sample may take decoded: 32 MiB, 4,194,304 frames, about 95 seconds
    // at 44.1 kHz. Room for any drum hit or one-shot (and a long drone), while one file
    // cannot hold up the message thread for long or exhaust the host's memory.
    static constexpr int64_t maxSampleBytes = int64_t (32) << 20;
    static_assert (maxSampleBytes / bytesPerFrame < INT32_MAX, "frame indexes are ints");

    static constexpr int64_t bytesOf (int64_t frames) noexcept { return frames * bytesPerFrame; }

    // Reads frames first..last of the wrapper (first -1: all of them; last is cut to the
    // file's last frame). A wrapper that cannot be read, a file the reader refuses and
    // frames that would take more than maxBytes (known from the header, so nothing is
    // read or allocated for them) leave the data not loaded.
    SampleData (PlxFileWrapper* file, int first, int last, int64_t maxBytes = maxSampleBytes);
    virtual ~SampleData() = default;

    SampleData (const SampleData&) = delete;
    SampleData& operator= (const SampleData&) = delete;

    // The same read into this object, without opening or closing the wrapper. Returns
    // whether it loaded.
    bool reload (PlxFileWrapper* file, int first, int last, int64_t maxBytes = maxSampleBytes);

    // Whether looping applies: looped, with a loop that keeps at least one frame before
    // its crossfade starts and lies inside the frames.
    bool hasLoop (int crossfadeLength) const noexcept;

    // Both channels in reverse frame order.
    void reverse();

    //==============================================================================
    std::vector<float> left;
    std::vector<float> right;
    int frameCount = 0;
    bool loaded = true;
    bool looped = false;
    int loopStart = 0;
    int loopEnd = 0;
    int sampleRate = 44100;
    int channels = 0;
    int frames = 0;
    PlxFileWrapper* file = nullptr;     // no reference held

private:
    bool read (int first, int last, int64_t maxBytes);
};

} // namespace velta
