#include "modules/control/Limiter.h"

#include "modules/control/LimiterKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace velta
{

namespace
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
    Lengths lengthsFor (double rate, double seconds) noexcept
    {
        const int raw = static_cast<int> (rate * seconds);
        const int segment = std::max (1, raw / 2);
        const int rounded = (raw + segment - 1) / segment * segment;
        return { segment, std::max (segment, rounded) };
    }

    bool differs (double a, double b) noexcept { return ! (a == b); }
} // namespace

Limiter::Limiter (double rate, double thresholdFactor, double ceilingFactor, double gainFactor, double releaseMs, double lookaheadMs)
    : sampleRate (rate > 0.0 && std::isfinite (rate) ? rate : 44100.0),
      threshold (std::max (minThreshold, thresholdFactor)),
      ceiling (ceilingFactor),
      outputGain (gainFactor),
      release (std::max (0.0, releaseMs) * 0.001),
      lookahead (std::clamp (lookaheadMs, 0.0, maxLookaheadMs) * 0.001)
{
    thresholdDb = 20.0 * std::log10 (threshold);
    ceilingIsFloat = static_cast<double> (static_cast<float> (ceiling)) == ceiling;
    useLanes (8);
    configure();
    ensureDelay();
}

Limiter::~Limiter() = default;

//==============================================================================
void Limiter::setSampleRate (double newRate)
{
    if (! (newRate > 0.0) || ! std::isfinite (newRate) || newRate == sampleRate)
        return;

    sampleRate = newRate;
    configure();
    ensureDelay();
}

void Limiter::ensureDelay()
{
    const int rate = static_cast<int> (sampleRate);
    if (delay != nullptr && rate <= sizedForRate)
        return;

    // Room for the longest latency at this rate plus one run of frames written before
    // they are read.
    const auto longest = lengthsFor (sampleRate, maxLookaheadMs * 0.001);
    sizedForRate = rate;
    delaySize = longest.lookahead + longest.segment + maxRun;
    delay = std::make_unique<float[]> (2 * static_cast<size_t> (delaySize));
    reset();
}

void Limiter::configure()
{
    outputGain = autoGain ? ceiling / threshold : 1.0;

    releaseLength = std::max (1, static_cast<int> (std::max (lookahead, release) * sampleRate));
    releaseStep = 1.0 / releaseLength;

    const auto lengths = lengthsFor (sampleRate, lookahead);
    segmentLength = lengths.segment;
    segmentReciprocal = 1.0 / segmentLength;
    lookaheadLength = lengths.lookahead;
    numSegments = lookaheadLength / segmentLength;
}

void Limiter::reset()
{
    if (delay != nullptr)
        std::fill (delay.get(), delay.get() + 2 * static_cast<size_t> (delaySize), 0.0f);
    steps.fill (1.0);

    gain = 1.0;
    writeIndex = 0;
    stepIndex = 0;
    countdown = 0;
    segmentPeak = 0.0f;
}

void Limiter::useLanes (int widest) noexcept
{
    kernels = &limiting::kernelsFor (widest);
}

//==============================================================================
void Limiter::setThreshold (double db)
{
    if (! std::isfinite (db) || ! differs (db, thresholdDb))
        return;

    thresholdDb = db;
    threshold = std::max (minThreshold, std::pow (10.0, 0.05 * db));
    configure();
}

void Limiter::setRelease (double ms)
{
    const double seconds = std::max (0.0, ms) * 0.001;
    if (! std::isfinite (ms) || ! differs (seconds, release))
        return;

    release = seconds;
    configure();
}

void Limiter::setLookahead (double ms)
{
    // Cut to the longest look-ahead so that the delay line always holds the latency.
    const double seconds = std::clamp (ms, 0.0, maxLookaheadMs) * 0.001;
    if (! std::isfinite (ms) || ! differs (seconds, lookahead))
        return;

    lookahead = seconds;
    configure();
}

void Limiter::setAutoGain (bool shouldUseAutoGain)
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
void Limiter::planSegment (double peak) noexcept
{
    const double target = peak > threshold ? threshold / peak : 1.0;
    double delta = target - gain;
    int s = stepIndex;

    const auto cap = [this, &s] (double x) noexcept {
        if (steps[(size_t) s] > x)
            steps[(size_t) s] = x;
        s = (s + 1) % numSteps;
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

void Limiter::startSegment() noexcept
{
    countdown = segmentLength;
    planSegment (static_cast<double> (segmentPeak));
    segmentPeak = 0.0f;
}

namespace
{
    // Gains from here up have a grid spacing more than twice the anti-denormal offset,
    // which then vanishes when added.
    constexpr double lowestGainOnGrid = 0x1.0p-13;

    // Adding and taking away this rounds a value below 2^51 to a whole number, the nearest
    // (ties to even).
    constexpr double roundingShift = 0x1.8p52;

    // The power of two at or below a positive normal double.
    double binadeBottom (double x) noexcept
    {
        uint64_t bits = 0;
        std::memcpy (&bits, &x, sizeof (bits));
        bits &= 0x7ff0000000000000ull;
        double bottom = 0.0;
        std::memcpy (&bottom, &bits, sizeof (bottom));
        return bottom;
    }

    // Whether count frames of gain + step, each sum rounded, are gain + k gridStep exactly:
    // so when gain lies at or above lowestGainOnGrid and every sum stays in its binade,
    // where the doubles are a grid and a sum lands on the grid point nearest to it (gridStep
    // is the step rounded to the grid), and the step never falls halfway between grid
    // points (such a tie rounds by the parity of the sum).
    bool stepsOnGrid (double gain, double step, int count, double& gridStep) noexcept
    {
        if (! (gain >= lowestGainOnGrid) || ! std::isfinite (gain) || ! std::isfinite (step))
            return false;

        if (step == 0.0)
        {
            gridStep = 0.0;
            return true;
        }

        const double bottom = binadeBottom (gain);
        const double top = 2.0 * bottom;
        const double grid = bottom * 0x1.0p-52;

        const double units = step * (0x1.0p52 / bottom);
        if (! (std::abs (units) < 0x1.0p50))
            return false;
        const double whole = (units + roundingShift) - roundingShift;
        if (std::abs (units - whole) == 0.5)
            return false;

        gridStep = whole * grid;
        const double last = gain + static_cast<double> (count) * gridStep;
        const double margin = std::abs (step) + 2.0 * grid;
        return std::min (gain, last) - margin >= bottom && std::max (gain, last) + margin < top;
    }
} // namespace

double Limiter::advanceGain (double gain, double step, int count, double* gains, float* reported, int widest) noexcept
{
    return advanceGain (limiting::kernelsFor (widest), gain, step, count, gains, reported);
}

double Limiter::advanceGain (const limiting::Kernels& passes, double gain, double step, int count, double* gains,
                             float* reported) noexcept
{
    // Where the sums stay on one grid the frames need not wait for each other.
    double gridStep = 0.0;
    if (count > 0 && stepsOnGrid (gain, step, count, gridStep))
    {
        passes.gridGains (gain, gridStep, count, gains, reported);
        // The last gain as the pass computed it, without waiting for its store.
        return gain + static_cast<double> (count) * gridStep;
    }

    double g = gain;
    for (int k = 0; k < count; ++k)
    {
        g += step;
        if (g < 0.0)
            g = 0.0;
        reported[k] = static_cast<float> (g);
        g += antiDenormal;
        gains[k] = g;
    }
    return g;
}

void Limiter::scaleAndClip (const limiting::ClipPiece& piece) const noexcept
{
    // A float ceiling compares the same as a float, which the passes do.
    if (ceilingIsFloat)
    {
        kernels->scaleAndClip (piece);
        return;
    }

    // Each frame: (float) (sample * output gain * gain), then held inside plus and minus
    // the ceiling, compared as the float widened.
    const auto topValue = static_cast<float> (ceiling);
    const auto bottomValue = static_cast<float> (-ceiling);
    for (int c = 0; c < piece.numChannels; ++c)
    {
        for (int i = 0; i < piece.count; ++i)
        {
            float v = static_cast<float> (piece.delayed[c][i] * outputGain * piece.gains[i]);
            if (v > ceiling)
                v = topValue;
            if (v < -ceiling)
                v = bottomValue;
            piece.out[c][i] = v;
        }
    }
}

template <int numChannels>
void Limiter::processFrames (const float* const* in, float* const* out, int numFrames, float* gainOut) noexcept
{
    for (int done = 0; done < numFrames;)
    {
        const int count = std::min (numFrames - done, maxRun);
        const float* runIn[numChannels];
        float* runOut[numChannels];
        for (int c = 0; c < numChannels; ++c)
        {
            runIn[c] = in[c] + done;
            runOut[c] = out[c] + done;
        }
        processRun<numChannels> (runIn, runOut, count, gainOut + done);
        done += count;
    }
}

template <int numChannels>
void Limiter::processRun (const float* const* in, float* const* out, int count, float* gainOut) noexcept
{
    float* lines[numChannels];
    for (int c = 0; c < numChannels; ++c)
        lines[c] = delay.get() + static_cast<size_t> (c) * static_cast<size_t> (delaySize);

    // Segment by segment: the frames into the delay line and their peak (it is what the
    // next segment start plans for), and their gains, one step per segment. The input is
    // read in full before any output is written, so the output may be the input.
    double gains[maxRun];
    int at = writeIndex;
    const auto takeIn = [&] (int k, int n) noexcept {
        const float* from[numChannels];
        float* to[numChannels];
        for (int c = 0; c < numChannels; ++c)
        {
            from[c] = in[c] + k;
            to[c] = lines[c] + at;
        }
        kernels->takeIn (from, to, numChannels, n, segmentPeak);
        at += n;
        if (at == delaySize)
            at = 0;
    };
    for (int k = 0; k < count;)
    {
        if (countdown == 0)
            startSegment();

        const int n = std::min (countdown, count - k);
        const int beforeWrap = std::min (n, delaySize - at);
        takeIn (k, beforeWrap);
        if (beforeWrap < n)
            takeIn (k + beforeWrap, n - beforeWrap);
        gain = advanceGain (*kernels, gain, steps[(size_t) stepIndex], n, gains + k, gainOut + k);
        k += n;

        countdown -= n;
        if (countdown == 0)
        {
            steps[(size_t) stepIndex] = 1.0;
            stepIndex = (stepIndex + 1) % numSteps;
        }
    }

    // Out of the delay line latency frames after going in: a frame written in this run
    // comes out in it when the latency is shorter than the run.
    int read = writeIndex - getLatency();
    if (read < 0)
        read += delaySize;
    const int first = std::min (count, delaySize - read);

    limiting::ClipPiece piece;
    piece.numChannels = numChannels;
    piece.outputGain = outputGain;
    piece.ceiling = static_cast<float> (ceiling);
    const auto clip = [&] (int from, int frame, int n) noexcept {
        for (int c = 0; c < numChannels; ++c)
        {
            piece.delayed[c] = lines[c] + from;
            piece.out[c] = out[c] + frame;
        }
        piece.gains = gains + frame;
        piece.count = n;
        scaleAndClip (piece);
    };
    clip (read, 0, first);
    if (first < count)
        clip (0, first, count - first);

    writeIndex = at;
}

void Limiter::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numFrames,
                       float* gainOut) noexcept
{
    const float* in[] = { inLeft, inRight };
    float* out[] = { outLeft, outRight };
    processFrames<2> (in, out, numFrames, gainOut);
}

void Limiter::processMono (const float* samples, float* outSamples, int numFrames, float* gainOut) noexcept
{
    processFrames<1> (&samples, &outSamples, numFrames, gainOut);
}

} // namespace velta
