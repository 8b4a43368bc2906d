#pragma once

// The look-ahead peak limiter's signal engine. The signal waits in a delay line for the
// look-ahead time; meanwhile the gain is lowered in per-segment steps, planned from the
// peak of each segment as it enters the delay, so that a peak above the threshold leaves
// the delay already scaled down to it. A hard clip at plus and minus the ceiling catches
// whatever the plan left. Blocks go in runs of up to 64 frames: within a run each
// segment's peak is taken from the input as it arrives and its gains follow one step;
// then the run goes into the delay line and its output is read from it in at most two
// contiguous pieces.
//
// Threads: the constructor and setSampleRate allocate the delay line (message thread,
// while no block runs). Everything else is for the audio thread (or any one thread while
// no block runs) and allocates nothing.

#include <array>
#include <memory>

namespace velta
{

namespace limiting
{
    struct ClipPiece;
    struct Kernels;
} // namespace limiting

class Limiter
{
public:
    // The longest look-ahead the delay line is sized for; longer requests are cut to it.
    static constexpr double maxLookaheadMs = 10.0;

    // threshold and ceiling are linear factors, the times in milliseconds. Auto-gain
    // starts on. Message thread.
    Limiter (double sampleRate, double threshold, double ceiling, double outputGain, double releaseMs, double lookaheadMs);
    virtual ~Limiter();

    Limiter (const Limiter&) = delete;
    Limiter& operator= (const Limiter&) = delete;

    //==============================================================================
    // Setup. Message thread, while no block runs.

    // Recomputes every time for the new rate; grows the delay line first when the rate is
    // above the one it was sized for, which clears the delay.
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

    // The widest SIMD lanes the passes over a run may use, in doubles to a register: 2, 4
    // or 8 (the default is the widest the processor runs; every width gives the same
    // results).
    void useLanes (int widest) noexcept;

    //==============================================================================
    // Per block. Audio thread.

    // Limits numFrames stereo frames and writes the gain applied to each frame. The output
    // may be the input (in place).
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numFrames,
                  float* gainOut) noexcept;
    void process (float* left, float* right, int numFrames, float* gainOut) noexcept
    {
        process (left, right, left, right, numFrames, gainOut);
    }

    // The same for one channel.
    void processMono (const float* in, float* out, int numFrames, float* gainOut) noexcept;
    void processMono (float* samples, int numFrames, float* gainOut) noexcept
    {
        processMono (samples, samples, numFrames, gainOut);
    }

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

    // Frames each channel of the delay line holds.
    int getRingSize() const noexcept { return delaySize; }

    //==============================================================================
    // Moves a gain count frames along one step as the limiter does each frame: gain :=
    // max (gain + step, 0), reported[k] gets it as a float, then the anti-denormal offset
    // is added (and stays) and gains[k] gets the result, which the frame is scaled by.
    // Returns the last gain. widest as for useLanes. Any thread.
    static double advanceGain (double gain, double step, int count, double* gains, float* reported, int widest = 8) noexcept;

private:
    // Frames handled in one go: the gains of a run wait in a buffer of this many, and the
    // delay line holds this many beyond the longest latency, so that a run goes in before
    // it comes out.
    static constexpr int maxRun = 64;

    // Entries of the step ring: a plan spans at most three segments, and the entry of the
    // running segment is back at 1.0 before a plan can reach round to it.
    static constexpr int numSteps = 4;

    // Allocates a fresh delay line for the current rate when none exists or the rate grew.
    void ensureDelay();
    void planSegment (double peak) noexcept;

    // At a segment start: plans from the peak of the frames that came in during the last
    // segment, and starts collecting the next one's.
    void startSegment() noexcept;

    // Runs of at most maxRun frames: per segment piece their peak and gains, then the
    // whole run into the delay line and out of it.
    template <int numChannels>
    void processFrames (const float* const* in, float* const* out, int numFrames, float* gainOut) noexcept;
    template <int numChannels>
    void processRun (const float* const* in, float* const* out, int count, float* gainOut) noexcept;

    static double advanceGain (const limiting::Kernels& passes, double gain, double step, int count, double* gains,
                               float* reported) noexcept;

    // out = the delayed samples scaled by the output gain and the gains, clipped.
    void scaleAndClip (const limiting::ClipPiece& piece) const noexcept;

    double sampleRate = 44100.0;
    double threshold = 1.0;
    double thresholdDb = 0.0;
    double ceiling = 1.0;
    bool ceilingIsFloat = true;     // so the clip can compare floats
    double outputGain = 1.0;
    bool autoGain = true;
    const limiting::Kernels* kernels = nullptr;
    double release = 0.1;
    double lookahead = 0.003;

    int releaseLength = 1;
    double releaseStep = 1.0;
    int segmentLength = 1;
    double segmentReciprocal = 1.0;
    int lookaheadLength = 1;
    int numSegments = 1;

    // The delay line: delaySize frames per channel, one channel after the other; the next
    // input frame goes to writeIndex, the output is latency frames behind it.
    std::unique_ptr<float[]> delay;
    int delaySize = 0;
    int sizedForRate = 0;
    int writeIndex = 0;

    // The input's largest magnitude since the running segment started, from 0.
    float segmentPeak = 0.0f;

    // Per-segment gain increments; 1.0 marks an entry no segment has constrained yet.
    std::array<double, numSteps> steps {};
    int stepIndex = 0;
    int countdown = 0;
    double gain = 1.0;
};

} // namespace velta
