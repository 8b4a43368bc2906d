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
    // Reads frames first..last of the wrapper (first -1: all of them; last is cut to the
    // file's last frame). A wrapper that cannot be read or a file the reader refuses
    // leaves the data not loaded.
    SampleData (PlxFileWrapper* file, int first, int last);
    virtual ~SampleData() = default;

    SampleData (const SampleData&) = delete;
    SampleData& operator= (const SampleData&) = delete;

    // The same read into this object, without opening or closing the wrapper. Returns
    // whether it loaded.
    bool reload (PlxFileWrapper* file, int first, int last);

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
    bool read (int first, int last);
};

} // namespace velta
