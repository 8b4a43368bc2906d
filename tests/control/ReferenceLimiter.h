#pragma once

// The look-ahead limiter as first written: a ring of 4 f + 16384 entries that the write
// position runs ahead in, and each segment's peak scanned from the ring. The limiter's
// segment runs over a linear delay must give its results bit for bit while the look-ahead
// stays as set.

#include <algorithm>
#include <cmath>
#include <memory>

namespace velta::test
{

class ReferenceLimiter
{
public:
    // The longest look-ahead the rings are sized for; longer requests are cut to it.
    static constexpr double maxLookaheadMs = 10.0;

    // Extra ring entries beyond four look-aheads: room for the write position whatever
    // look-ahead the ring was sized with (up to 400 kHz for the longest look-ahead).
    static constexpr int ringMargin = 16384;

    // threshold and ceiling are linear factors, the times in milliseconds. Auto-gain
    // starts on. Message thread.
    ReferenceLimiter (double sampleRate, double threshold, double ceiling, double outputGain, double releaseMs, double lookaheadMs);
    virtual ~ReferenceLimiter() = default;

    ReferenceLimiter (const ReferenceLimiter&) = delete;
    ReferenceLimiter& operator= (const ReferenceLimiter&) = delete;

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


namespace referencelimiter
{
    // Added to the gain after every frame to keep it out of the denormal range; kept in
    // single precision like the detector offsets of the other dynamics modules.
    constexpr double antiDenormal = static_cast<double> (1.0e-20f);

    // Below this a threshold counts as silence (about -480 dB).
    constexpr double minThreshold = 1.0e-24;

    struct Lengths
    {
        int segment;    // g
        int lookahead;  // f: a whole number of segments
    };

    // The look-ahead in frames, split into two or three segments of half its length. A
    // look-ahead shorter than two frames still makes one segment of one frame.
    inline Lengths lengthsFor (double rate, double seconds) noexcept
    {
        const int raw = static_cast<int> (rate * seconds);
        const int segment = std::max (1, raw / 2);
        const int rounded = (raw + segment - 1) / segment * segment;
        return { segment, std::max (segment, rounded) };
    }

    inline bool differs (double a, double b) noexcept { return ! (a == b); }
} // namespace referencelimiter

using namespace referencelimiter;

inline ReferenceLimiter::ReferenceLimiter (double rate, double thresholdFactor, double ceilingFactor, double gainFactor, double releaseMs, double lookaheadMs)
    : sampleRate (rate > 0.0 && std::isfinite (rate) ? rate : 44100.0),
      threshold (std::max (minThreshold, thresholdFactor)),
      ceiling (ceilingFactor),
      outputGain (gainFactor),
      release (std::max (0.0, releaseMs) * 0.001),
      lookahead (std::clamp (lookaheadMs, 0.0, maxLookaheadMs) * 0.001)
{
    thresholdDb = 20.0 * std::log10 (threshold);
    configure();
    ensureRings();
}


//==============================================================================
inline void ReferenceLimiter::setSampleRate (double newRate)
{
    if (! (newRate > 0.0) || ! std::isfinite (newRate) || newRate == sampleRate)
        return;

    sampleRate = newRate;
    configure();
    ensureRings();
}

inline int ReferenceLimiter::ringSizeFor (int lookaheadFrames) const noexcept
{
    // The stereo write position lies 2 (f + g) entries ahead of the read index; the ring
    // must hold it for the longest look-ahead at this rate, whatever it is sized with.
    const auto longest = lengthsFor (sampleRate, maxLookaheadMs * 0.001);
    const int size = std::max (4 * lookaheadFrames + ringMargin, 2 * (longest.lookahead + longest.segment) + 2);
    return (size + 1) / 2 * 2;   // even, so a stereo frame never straddles the wrap
}

inline void ReferenceLimiter::ensureRings()
{
    const int rate = static_cast<int> (sampleRate);
    if (samples != nullptr && rate <= sizedForRate)
        return;

    sizedForRate = rate;
    ringSize = ringSizeFor (lookaheadLength);
    samples = std::make_unique<float[]> (static_cast<size_t> (ringSize));
    steps = std::make_unique<double[]> (static_cast<size_t> (ringSize));
    reset();
}

inline void ReferenceLimiter::configure()
{
    outputGain = autoGain ? ceiling / threshold : 1.0;

    releaseLength = std::max (1, static_cast<int> (std::max (lookahead, release) * sampleRate));
    releaseStep = 1.0 / releaseLength;

    const auto lengths = lengthsFor (sampleRate, lookahead);
    segmentLength = lengths.segment;
    segmentReciprocal = 1.0 / segmentLength;
    lookaheadLength = lengths.lookahead;
    numSegments = lookaheadLength / segmentLength;
    monoWriteOffset = lookaheadLength + segmentLength;
    stereoWriteOffset = 2 * monoWriteOffset;
}

inline void ReferenceLimiter::reset()
{
    if (samples != nullptr)
    {
        std::fill (samples.get(), samples.get() + ringSize, 0.0f);
        std::fill (steps.get(), steps.get() + ringSize, 1.0);
    }

    gain = 1.0;
    readIndex = 0;
    stepIndex = 0;
    countdown = 0;
}

//==============================================================================
inline void ReferenceLimiter::setThreshold (double db)
{
    if (! std::isfinite (db) || ! differs (db, thresholdDb))
        return;

    thresholdDb = db;
    threshold = std::max (minThreshold, std::pow (10.0, 0.05 * db));
    configure();
}

inline void ReferenceLimiter::setRelease (double ms)
{
    const double seconds = std::max (0.0, ms) * 0.001;
    if (! std::isfinite (ms) || ! differs (seconds, release))
        return;

    release = seconds;
    configure();
}

inline void ReferenceLimiter::setLookahead (double ms)
{
    // Cut to the longest look-ahead so that the write position always fits the ring.
    const double seconds = std::clamp (ms, 0.0, maxLookaheadMs) * 0.001;
    if (! std::isfinite (ms) || ! differs (seconds, lookahead))
        return;

    lookahead = seconds;
    configure();
}

inline void ReferenceLimiter::setAutoGain (bool shouldUseAutoGain)
{
    if (shouldUseAutoGain == autoGain)
        return;

    autoGain = shouldUseAutoGain;
    configure();
}

//==============================================================================
// Spreads the change from the current gain to the target for a peak over the next
// segments. An attack takes half the remaining change per segment and the last segment
// the rest, so the gain arrives one look-ahead after the segment start: just before the
// peak leaves the delay. A release re-aims at the target over the release length. Each
// entry only ever decreases until it is used, so a release never undoes a planned attack.
inline void ReferenceLimiter::planSegment (double peak) noexcept
{
    const double target = peak > threshold ? threshold / peak : 1.0;
    double delta = target - gain;
    int s = stepIndex;

    const auto cap = [this, &s] (double x) noexcept {
        if (steps[s] > x)
            steps[s] = x;
        if (++s >= ringSize)
            s = 0;
    };

    if (delta < 0.0)
    {
        double x = segmentReciprocal * delta;
        for (int n = 1; n < numSegments; ++n)
        {
            delta *= 0.5;
            x = segmentReciprocal * delta;
            cap (x);
        }
        cap (x);
    }
    else
    {
        const double x = delta * releaseStep;
        for (int n = 0; n < numSegments; ++n)
            cap (x);
    }
}

inline void ReferenceLimiter::startSegment (int scanOffset, int scanCount) noexcept
{
    countdown = segmentLength;

    // The frames written during the last segment.
    int k = readIndex + scanOffset;
    if (k >= ringSize)
        k -= ringSize;

    float lowest = 0.0f, highest = 0.0f;
    for (int j = scanCount; j > 0; --j)
    {
        const float v = samples[k];
        lowest = std::min (lowest, v);
        highest = std::max (highest, v);
        if (++k >= ringSize)
            k = 0;
    }
    planSegment (std::max (std::abs (static_cast<double> (lowest)), std::abs (static_cast<double> (highest))));
}

inline float ReferenceLimiter::advanceGain() noexcept
{
    gain += steps[stepIndex];
    if (gain < 0.0)
        gain = 0.0;
    const auto reported = static_cast<float> (gain);
    gain += antiDenormal;
    return reported;
}

inline void ReferenceLimiter::endFrame() noexcept
{
    if (--countdown == 0)
    {
        steps[stepIndex] = 1.0;
        if (++stepIndex >= ringSize)
            stepIndex = 0;
    }
}

inline void ReferenceLimiter::process (float* left, float* right, int numFrames, float* gainOut) noexcept
{
    const int size = ringSize;
    float* ring = samples.get();

    for (int i = 0; i < numFrames; ++i)
    {
        // Frames are interleaved left, right: the newest sits f + g frames ahead.
        int w = readIndex + stereoWriteOffset;
        if (w >= size)
            w -= size;
        ring[w] = left[i];
        ring[w + 1] = right[i];

        if (countdown == 0)
            startSegment (2 * lookaheadLength, 2 * segmentLength);

        gainOut[i] = advanceGain();

        left[i] = clip (static_cast<float> (ring[readIndex] * outputGain * gain));
        right[i] = clip (static_cast<float> (ring[readIndex + 1] * outputGain * gain));
        readIndex += 2;
        if (readIndex >= size)
            readIndex = 0;

        endFrame();
    }
}

inline void ReferenceLimiter::processMono (float* block, int numFrames, float* gainOut) noexcept
{
    const int size = ringSize;
    float* ring = samples.get();

    for (int i = 0; i < numFrames; ++i)
    {
        int w = readIndex + monoWriteOffset;
        if (w >= size)
            w -= size;
        ring[w] = block[i];

        if (countdown == 0)
            startSegment (lookaheadLength, segmentLength);

        gainOut[i] = advanceGain();

        block[i] = clip (static_cast<float> (ring[readIndex] * outputGain * gain));
        if (++readIndex >= size)
            readIndex = 0;

        endFrame();
    }
}

} // namespace velta::test
