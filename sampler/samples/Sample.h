#pragma once

// One playable layer of a pad: the decoded data of a sample file, its velocity range and
// 128-step velocity curve, a gain, a pan, a play range and the state of the loop
// crossfade, and render, which copies frames out of the data for a voice.
//
// Threads: built, set up and destroyed on the message thread; once handed to the audio
// thread, only render (audio thread) changes the crossfade state, and only pan and the
// current volume (relaxed atomics) change from the message thread.

#include "engine/model/RelaxedAtomic.h"
#include "sampler/samples/SampleData.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace velta
{

class PlxFileWrapper;
class SampleFilePool;

class Sample
{
public:
    static constexpr int numVelocitySteps = 128;

    // Where a sample takes its file from.
    static constexpr int loadFromDisk = 0;
    static constexpr int loadFromDiskImage = 1;
    static constexpr int loadFromPool = 2;
    static constexpr int loadFromPoolShared = 3;

    // Loads frames first..last (first -1: the whole file) of the file called name, by
    // loadKind, when they take at most maxBytes decoded (see SampleData). The pool kinds
    // take the pooled wrapper (a name the pool does not hold is opened from disk); a
    // loaded file is offered to pool. Nothing loads while the installation folder is not
    // available.
    Sample (SampleFilePool* pool, const std::string& name, double gainDb, int velocityLow, int velocityHigh,
            int loadKind, int first, int last, int64_t maxBytes = SampleData::maxSampleBytes);

    // Gives the wrapper back through the pool (or releases it without one), then the data.
    virtual ~Sample();

    Sample (const Sample&) = delete;
    Sample& operator= (const Sample&) = delete;

    //==============================================================================
    // Copies count frames from position (counted from the play start) into left and
    // right, looping and crossfading when the data loops, panned. Returns the frames
    // written, 0 at the end. Reads only inside the data. Audio thread.
    int render (int position, float* left, float* right, int count);

    //==============================================================================
    bool hasData() const noexcept { return data != nullptr; }
    int getFrameCount() const noexcept { return data != nullptr ? data->frames : 0; }
    int getStart() const noexcept { return playStart; }
    int getEnd() const noexcept { return playEnd; }

    // Each stores the value unless it is -1, and returns it.
    int setStart (int value);
    int setEnd (int value);

    // Moves index to the nearest sign change of the left channel.
    void findZeroCrossing (int& index) const;

    float getPan() const noexcept { return pan; }
    void setPan (float value) noexcept { pan = value; }
    float getCurrentVolume() const noexcept { return currentVolume; }
    void setCurrentVolume (float value) noexcept { currentVolume = value; }

    //==============================================================================
    int crossfadeLength = 0;
    int crossfadeRemaining = 0;
    float crossfadeStep = 0.0f;
    float crossfadePosition = 0.0f;
    float fadeInGain = 0.0f;
    float fadeOutGain = 0.0f;
    int16_t velocityLow = 0;
    int16_t velocityHigh = 0;
    std::array<float, numVelocitySteps> velocityCurve {};
    float curveMin = 1.0f;
    float curveMax = 1.0f;
    std::unique_ptr<SampleData> data;
    uint8_t groupFlag = 0;
    float volume = 1.0f;
    PlxFileWrapper* file = nullptr;     // one reference held
    SampleFilePool* pool = nullptr;     // not owned
    int playStart = 0;
    int playEnd = -1;
    std::string name;

private:
    RelaxedAtomic<float> currentVolume { 1.0f };
    RelaxedAtomic<float> pan { 0.0f };
};

} // namespace velta
