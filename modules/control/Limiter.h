#pragma once

// The look-ahead peak limiter's signal engine. The signal waits in a delay ring for the
// look-ahead time; meanwhile the gain is lowered in per-segment steps, planned from the
// peak of each segment as it enters the ring, so that a peak above the threshold leaves
// the delay already scaled down to it. A hard clip at plus and minus the ceiling catches
// whatever the plan left.
//
// Threads: the constructor and setSampleRate allocate the rings (message thread, while no
// block runs). Everything else is for the audio thread (or any one thread while no block
// runs) and allocates nothing.

#include <memory>

namespace velta
{

class Limiter
{
public:
    // The longest look-ahead the rings are sized for; longer requests are cut to it.
    static constexpr double maxLookaheadMs = 10.0;

    // Extra ring entries beyond four look-aheads: room for the write position whatever
    // look-ahead the ring was sized with (up to 400 kHz for the longest look-ahead).
    static constexpr int ringMargin = 16384;

    // threshold and ceiling are linear factors, the times in milliseconds. Auto-gain
    // starts on. Message thread.
    Limiter (double sampleRate, double threshold, double ceiling, double outputGain, double releaseMs, double lookaheadMs);
    virtual ~Limiter();

    Limiter (const Limiter&) = delete;
    Limiter& operator= (const Limiter&) = delete;

    //==============================================================================
    // Setup. Message thread, while no block runs.

    // Recomputes every time for the new rate; grows the rings first when the rate is above
    // the one they were sized for, which clears the delay.
    void setSampleRate (double newRate);

    //==============================================================================
    // Settings: each reconfigures only when the value differs from the stored one; values
    // that are not finite are ignored. Audio thread.
    void setThreshold (double db);
    void setRelease (double ms);
    void setLookahead (double ms);
    void setAutoGain (bool shouldUseAutoGain);

    // Recomputes the derived lengths and factors; never allocates.
    void configure();

    // Clears the delay and the gain plan; settings and ring size stay.
    void reset();

    //==============================================================================
    // Per block. Audio thread.

    // Limits numFrames stereo frames in place and writes the gain applied to each frame.
    void process (float* left, float* right, int numFrames, float* gainOut) noexcept;

    // The same for one channel.
    void processMono (float* samples, int numFrames, float* gainOut) noexcept;

    //==============================================================================
    // The delay in frames between a sample going in and coming out.
    int getLatency() const noexcept { return segmentLength + lookaheadLength; }

    double getSampleRate() const noexcept { return sampleRate; }
    double getThreshold() const noexcept { return threshold; }
    double getThresholdDb() const noexcept { return thresholdDb; }
    double getReleaseSeconds() const noexcept { return release; }
    double getLookaheadSeconds() const noexcept { return lookahead; }
    bool getAutoGain() const noexcept { return autoGain; }
    double getOutputGain() const noexcept { return outputGain; }
    double getGain() const noexcept { return gain; }
    int getSegmentLength() const noexcept { return segmentLength; }
    int getNumSegments() const noexcept { return numSegments; }
    int getRingSize() const noexcept { return ringSize; }

private:
    // Allocates fresh rings for the current rate when none exist or the rate grew.
    void ensureRings();
    int ringSizeFor (int lookaheadFrames) const noexcept;
    void planSegment (double peak) noexcept;

    // At a segment start: plans from the peak of the scanCount ring entries that start
    // scanOffset entries after the read index (the frames written during the last segment).
    void startSegment (int scanOffset, int scanCount) noexcept;

    // Moves the gain one frame along the plan and returns it as the frame reports it; the
    // frame is scaled by it plus the anti-denormal offset, which stays in the gain.
    float advanceGain() noexcept;

    // At the end of a segment its plan entry is used up and the next one starts.
    void endFrame() noexcept;

    float clip (float v) const noexcept
    {
        if (v > ceiling)
            v = static_cast<float> (ceiling);
        if (v < -ceiling)
            v = static_cast<float> (-ceiling);
        return v;
    }

    double sampleRate = 44100.0;
    double threshold = 1.0;
    double thresholdDb = 0.0;
    double ceiling = 1.0;
    double outputGain = 1.0;
    bool autoGain = true;
    double release = 0.1;
    double lookahead = 0.003;

    int releaseLength = 1;
    double releaseStep = 1.0;
    int segmentLength = 1;
    double segmentReciprocal = 1.0;
    int lookaheadLength = 1;
    int numSegments = 1;
    int monoWriteOffset = 2;
    int stereoWriteOffset = 4;

    std::unique_ptr<float[]> samples;
    std::unique_ptr<double[]> steps;
    int ringSize = 0;
    int sizedForRate = 0;

    int readIndex = 0;
    int stepIndex = 0;
    int countdown = 0;
    double gain = 1.0;
};

} // namespace velta
