#pragma once

// One sounding voice of the pad sampler: holds a reference on its pad's layered sample,
// picks a layer when it starts, reads that layer at its pitch step with linear
// interpolation, shapes it with a linear attack and release, runs it through its filter
// when the pad has one and adds it to one stereo bus.
//
// Voices come from a pool the sampler builds on the message thread: each has its
// scratch buffers and a filter of each kind ready, so that starting, playing and ending
// a voice on the audio thread allocates nothing. Audio thread only, after construction.

#include "engine/dsp/FiltBuilder.h"

#include <array>
#include <memory>

namespace velta
{

class LayeredSample;
class Sample;
class SxPlayTable;

class SxPlayingNote
{
public:
    static constexpr int scratchFrames = 512;
    static constexpr int maxBlock = 64;
    static constexpr int velocityIndex = 96;    // the curve step every voice plays at

    enum State { sustaining = 0, releasing = 1, finished = 3, attacking = 4 };

    // A pool voice with its filters built for rate (each voice follows the engine's rate
    // when it starts). Message thread.
    explicit SxPlayingNote (float sampleRate);
    ~SxPlayingNote();

    SxPlayingNote (const SxPlayingNote&) = delete;
    SxPlayingNote& operator= (const SxPlayingNote&) = delete;

    //==============================================================================
    // Starts the voice on the layered sample the table holds for the channel and pad;
    // false, holding nothing, when it holds none. Times in milliseconds.
    bool start (const SxPlayTable& table, int channel, int padIndex, int delay, float pitchRatio, float hostRate,
                int filterType, float filterFrequency, float filterQ, float filterVelocity, int output, float gain,
                float attackMs, float releaseMs, float ampMod);

    // Gives up the layered sample; the voice can start again.
    void stop();

    // Adds count samples (at most 64) into the bus.
    void render (int count, float* left, float* right);

    // Falls from its present level to silence over timeMs.
    void release (float timeMs);

    // Muting keeps the gain aside and plays at 0; unmuting restores it.
    void setMuted (bool muted);

    // New filter settings, applied before the next render when they differ.
    void setFilter (float frequency, float q);

    // A new pitch ratio (the step of a running voice stays as it was at the start).
    void setPitch (float ratio);

    //==============================================================================
    int getState() const noexcept { return state; }
    bool isReleasing() const noexcept { return state == releasing; }
    bool isFinished() const noexcept { return state == finished; }
    int getPadIndex() const noexcept { return padIndex; }
    int getChannel() const noexcept { return channel; }
    int getOutput() const noexcept { return output; }
    int getStartDelay() const noexcept { return startDelay; }
    double getPosition() const noexcept { return position; }
    float getStep() const noexcept { return step; }
    float getGain() const noexcept { return gain; }
    float getLayerGain() const noexcept { return layerGain; }
    const Sample* getSample() const noexcept { return sample; }
    bool hasFilter() const noexcept { return activeFilter != nullptr; }

private:
    void updateFilter (float frequency, float q);
    // One sample of the envelope: the working gain for base gain g0.
    float envelope (float g0, float current) noexcept
    {
        switch (state)
        {
            case attacking:
                attackGain += attackStep;
                if (attackGain >= 1.0f)
                    state = sustaining;
                return attackGain * g0;

            case releasing:
                releaseGain -= releaseStep;
                if (releaseGain <= 0.0f)
                    state = finished;
                return releaseGain * g0;

            default:
                return current;
        }
    }

    // Where the sample loops or ends, from the play start, for one block.
    struct Bounds
    {
        bool looped = false;
        double limit = 0.0;         // looping: the loop point; else the end
        double loopTo = 0.0;        // where a loop goes back to
    };
    Bounds getBounds() const noexcept;

    // Moves a read position (the voice's, kept in a local while a block runs) on by one
    // output sample; false once the sample ended.
    bool advance (double& at, double by, const Bounds& bounds) noexcept
    {
        at += by;
        if (__builtin_expect (at >= bounds.limit, 0))
        {
            if (! bounds.looped)
            {
                state = finished;
                return false;
            }
            at = bounds.loopTo;
        }
        return true;
    }

    float gain = 0.0f;
    float savedGain = 0.0f;
    int delay = 0;
    int startDelay = 0;
    float releaseStep = 0.0f;
    int padIndex = 0;
    int channel = 1;
    int state = finished;
    LayeredSample* layered = nullptr;    // one reference held while playing
    double position = 0.0;              // frames from the play start
    float layerGain = 0.0f;
    int samplesPerMs = 44;
    int libraryRate = 44100;
    float pitch = 1.0f;
    float pitchRatio = 1.0f;
    int filterType = 0;
    float filterVelocity = 0.0f;
    float hostRate = 44100.0f;
    Sample* sample = nullptr;
    std::array<float, scratchFrames> scratchLeft {};
    std::array<float, scratchFrames> scratchRight {};
    float step = 1.0f;
    std::array<std::unique_ptr<FiltBuilder>, 3> filters;  // low-pass, high-pass, band-pass
    FiltBuilder* activeFilter = nullptr;
    bool filterFresh = true;            // the state of a reused filter is cleared before use
    int output = 0;
    float filterFrequency = 0.0f;
    float filterQ = 0.0f;
    bool filterDirty = false;
    float attackGain = 1.0f;
    float attackStep = 0.0f;
    float releaseGain = 1.0f;
    std::array<float, maxBlock> voiceLeft {};
    std::array<float, maxBlock> voiceRight {};
};

} // namespace velta
