/*
 * Computes a per-sample gain for compression or downward expansion. Sensor keeps a ring of squared
 * samples and their running sum to give a moving RMS level. Compressor looks that level up in a
 * 10000-entry table of static gains, moves the current gain toward the entry with its fall and
 * rise coefficients and hold counters, and scales the audio by that gain and the make-up gain.
 * Setters call updateTimes, which marks the table dirty. rebuildIfDirty later fills the spare
 * table and publishes it, and beginBlock reports which table the audio side now reads, so the
 * other table may be rewritten.
 */
#include "modules/control/Compressor.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    // Added to samples and to the gain so values stay out of the denormal range. It is also the
    // first level of the expander table, whose entries divide by the level.
    constexpr float denormalGuard = 1.0e-20f;
    constexpr double silenceFloor = 1.0e-24;   // the lowest level the curves take a logarithm of
    constexpr float zeroKneeWidth = 0.1f;      // dB: a knee of 0 is drawn this wide
    constexpr int lastEntry = Compressor::tableSize - 1;
    constexpr float entriesPerLevel = 5000.0f; // 1 / levelStep

    // ms x rate / 1000 in single precision, truncated; 0 for a time under one sample,
    // at most limit.
    int samplesIn (float milliseconds, float rate, int limit) noexcept
    {
        // For example, 1 ms at 48000 Hz gives 48 samples, while 0.01 ms gives 0.48 and so 0.
        const float n = milliseconds * rate / 1000.0f;
        return n >= static_cast<float> (limit) ? limit : (n >= 1.0f ? static_cast<int> (n) : 0);
    }

    // 1 / n for n the whole samples of a time constant; 1 (at once) for a time under one
    // sample.
    float coefficientFor (float milliseconds, float rate) noexcept
    {
        // For example, 10 ms at 48000 Hz is 480 samples, so each step covers 1/480 of the distance
        // to the target.
        const double n = std::trunc (static_cast<double> (milliseconds) * static_cast<double> (rate) / 1000.0);
        return n >= 1.0 ? static_cast<float> (1.0 / n) : 1.0f;
    }

    float decibelsOf (double level) noexcept
    {
        // A level at or below silenceFloor reads as -480 dB, so a zero level still yields a finite
        // value.
        return static_cast<float> (20.0 * std::log10 (std::max (silenceFloor, level)));
    }

    double gainOf (double decibels) noexcept
    {
        // For example, -6 dB gives about 0.501.
        return std::pow (10.0, 0.05 * decibels);
    }

    // Whether a setting takes value: a finite one that differs from what is stored.
    bool changes (float value, float stored) noexcept
    {
        // A NaN or infinite setting is ignored, and an unchanged one skips updateTimes and the
        // table rebuild it triggers.
        return std::isfinite (value) && value != stored;
    }
} // namespace

//==============================================================================
Sensor::Sensor() : ring (maxWindow, 0.0f)
{
}

void Sensor::setWindow (int numSamples)
{
    if (numSamples == window)
        return;

    // Zeroes the larger of the old and new windows, so every entry past the new window is 0. For
    // example, shrinking a window from 100 to 10 clears 100 entries.
    const int cleared = std::max (window, std::clamp (numSamples, 1, maxWindow));
    window = std::clamp (numSamples, 1, maxWindow);
    std::fill (ring.begin(), ring.begin() + cleared, 0.0f);
    writeIndex = 0;
    sum = 0.0f;
    // The mean square is the sum times this reciprocal, which avoids a division per sample.
    reciprocal = 1.0f / static_cast<float> (window);
}

float Sensor::detect (float x) noexcept
{
    // The single-sample form goes through a Run so it shares the code of the block forms.
    Run run = begin();
    const float level = detect (run, x);
    end (run);
    return level;
}

void Sensor::end (const Run& run) noexcept
{
    // Only sum and writeIndex change during a run; the ring is written directly through the
    // pointer.
    sum = run.sum;
    writeIndex = run.writeIndex;
}

inline float Sensor::detect (Run& run, float x) noexcept
{
    x += denormalGuard;
    const float square = x * x;
    // The square leaving the window is subtracted as the new one enters, so the sum always covers
    // the last window samples.
    const float leaving = run.ring[run.writeIndex];
    run.ring[run.writeIndex] = square;
    run.sum = (square + run.sum) - leaving;

    // The negated test catches both a negative sum and a NaN sum.
    if (! (run.sum >= 0.0f))
    {
        // Rounding drifts a little below 0. A NaN came in with the signal and would stay
        // in the sum for good: the window starts again from silence.
        if (std::isnan (run.sum))
        {
            std::fill (run.ring, run.ring + run.window, 0.0f);
            run.writeIndex = 0;
        }
        run.sum = 0.0f;
    }

    if (++run.writeIndex >= run.window)
        run.writeIndex = 0;

    // The guard keeps the square root off zero. Example: with a window of 10 and every sample at
    // 0.5, the sum is 2.5; times 0.1 that is 0.25, giving a level of 0.5.
    return static_cast<float> (std::sqrt (static_cast<double> (run.sum * run.reciprocal + denormalGuard)));
}

void Sensor::clear() noexcept
{
    // Entries beyond the window are always 0.
    std::fill (ring.begin(), ring.begin() + window, 0.0f);
    writeIndex = 0;
    sum = 0.0f;
}

//==============================================================================
Compressor::Compressor (double rate, float linearThreshold, float ratioR, float attackMs, float releaseMs, float kneeDb,
                        bool withAutoGain, bool expanderMode)
    : sampleRate (static_cast<float> (rate)),
      expander (expanderMode),
      threshold (linearThreshold),
      thresholdDb (decibelsOf (linearThreshold)),
      ratio (ratioR),
      knee (kneeDb),
      attack (attackMs),
      release (releaseMs),
      autoGain (withAutoGain)
{
    // Every entry starts at 1 (unity gain), so audio passes unchanged until the first rebuild. The
    // updateTimes call below marks the table for that rebuild.
    for (auto& table : tables)
        table.assign (tableSize, 1.0f);

    updateTimes();
}

//==============================================================================
void Compressor::setThreshold (float decibels)
{
    if (changes (decibels, thresholdDb))
    {
        thresholdDb = decibels;
        // The expander branch of the table builder compares levels against this linear value.
        threshold = static_cast<float> (gainOf (decibels));
        updateTimes();
    }
}

void Compressor::setRatio (float newRatio)
{
    if (changes (newRatio, ratio))
    {
        ratio = newRatio;
        updateTimes();
    }
}

void Compressor::setKnee (float decibels)
{
    if (changes (decibels, knee))
    {
        knee = decibels;
        updateTimes();
    }
}

void Compressor::setAttack (float milliseconds)
{
    if (changes (milliseconds, attack))
    {
        attack = milliseconds;
        updateTimes();
    }
}

void Compressor::setRelease (float milliseconds)
{
    if (changes (milliseconds, release))
    {
        release = milliseconds;
        updateTimes();
    }
}

void Compressor::setHold (float milliseconds)
{
    if (changes (milliseconds, hold))
    {
        hold = milliseconds;
        updateTimes();
    }
}

void Compressor::setRmsTime (float milliseconds)
{
    if (changes (milliseconds, rmsTime))
    {
        rmsTime = milliseconds;
        updateTimes();
    }
}

void Compressor::setAutoGain (bool on)
{
    if (on != autoGain)
    {
        autoGain = on;
        updateTimes();
    }
}

void Compressor::updateTimes()
{
    // An rmsTime under one sample yields 0, which setWindow raises to a one-sample window.
    detector.setWindow (samplesIn (rmsTime, sampleRate, Sensor::maxWindow));

    // Far beyond any hold the modules offer, and safe to count down.
    constexpr int longestHold = 1 << 30;
    const int holdLength = samplesIn (hold, sampleRate, longestHold);
    // Only one direction holds. A compressor holds after a fall, so the release waits; an expander
    // holds after a rise, so closing waits.
    riseHoldLength = expander ? holdLength : 0;
    fallHoldLength = expander ? 0 : holdLength;

    // The inverse of what the compressor line takes off a full-scale input.
    const float t = thresholdDb;
    // Example: with a threshold of -6 dB and a ratio of 0.5, the line takes a 0 dB input to -3 dB,
    // so the make-up gain is +3 dB, about 1.41.
    makeUpGain = autoGain ? static_cast<float> (gainOf (0.0f - (t - t * ratio))) : 1.0f;

    // Attack drives the gain's fall in a compressor (the gain drops as the level rises) and its
    // rise in an expander (the gate opens). Release drives the other direction. A coefficient of 1
    // jumps straight to the target.
    const float attackCoefficient = (! expander && attack == 0.0f) ? 1.0f : coefficientFor (attack, sampleRate);
    (expander ? riseCoefficient : fallCoefficient) = attackCoefficient;

    dirty.store (true, std::memory_order_release);

    (expander ? fallCoefficient : riseCoefficient) = coefficientFor (release, sampleRate);
}

//==============================================================================
bool Compressor::rebuildIfDirty()
{
    if (! dirty.load (std::memory_order_acquire))
        return false;

    // Until the gain steps have moved to the newest table they may still read the other.
    if (tableInUse.load (std::memory_order_acquire) != currentTable.load (std::memory_order_relaxed))
        return false;

    // Cleared before the build: a change that comes in meanwhile makes one more rebuild.
    if (! dirty.exchange (false, std::memory_order_acquire))
        return false;

    buildGainTable();
    return true;
}

void Compressor::buildGainTable()
{
    // This is always the table the gain steps are not reading, because rebuildIfDirty only gets
    // here once tableInUse equals currentTable.
    const int target = 1 - currentTable.load (std::memory_order_relaxed);
    auto& table = tables[static_cast<size_t> (target)];

    const float t = thresholdDb;
    const float r = ratio;
    // The expander starts at denormalGuard because its entries divide by the level; the
    // compressor's first entry is 1 with no division.
    float level = expander ? denormalGuard : 0.0f;

    if (expander)
    {
        const float linearThreshold = threshold;
        // The 1e-24 keeps a ratio of 0 from dividing by zero. With a ratio of 0.5 the slope is 2:
        // at a threshold of -20 dB, an input at -30 dB maps to -40 dB, a gain of -10 dB.
        const auto slope = static_cast<float> (1.0 / (static_cast<double> (r) + 1.0e-24));

        for (auto& entry : table)
        {
            // At or above the threshold, the expander leaves the signal unchanged.
            if (level >= linearThreshold)
            {
                entry = 1.0f;
            }
            else
            {
                const float in = decibelsOf (level);
                const float out = (in - t) * slope + t;
                // Each entry is a multiplier: the output level divided by the input level.
                entry = static_cast<float> (gainOf (out) / static_cast<double> (level));
            }
            level += levelStep;
        }
    }
    else
    {
        // A knee of 0 would divide by zero in the blend, so it is drawn 0.1 dB wide instead.
        const float k = knee == 0.0f ? zeroKneeWidth : knee.get();
        const auto kneeStart = static_cast<float> (static_cast<double> (t) - static_cast<double> (k) * 0.5);
        const auto kneeEnd = static_cast<float> (static_cast<double> (k) * 0.5 + static_cast<double> (t));
        const auto startLevel = static_cast<float> (gainOf (kneeStart));
        const auto endLevel = static_cast<float> (gainOf (kneeEnd));
        // l is the compressor line's output at kneeEnd minus kneeStart. As w goes from 0 to 1, y
        // runs from kneeStart to that output, so the curve meets both lines.
        const float l = (kneeEnd - t) * r + t - kneeStart;

        for (auto& entry : table)
        {
            if (level <= startLevel)
            {
                entry = 1.0f;
            }
            else
            {
                const float in = decibelsOf (level);
                float out;
                if (level <= endLevel)
                {
                    // The quadratic blend from the straight line into the compressor line.
                    const float w = (in - kneeStart) * (1.0f / k);
                    const float y = w * l + kneeStart;
                    out = (in - y) * (1.0f - w) + y;
                }
                else
                {
                    out = (in - t) * r + t;
                }
                entry = static_cast<float> (gainOf (out) / static_cast<double> (level));
            }
            level += levelStep;
        }
    }

    // The table is published only after every entry is written. This release pairs with the
    // acquire in beginBlock and in getTableEntry.
    currentTable.store (target, std::memory_order_release);
}

float Compressor::getTableEntry (int i) const
{
    // An out-of-range index clamps to the first or last entry.
    return tables[static_cast<size_t> (currentTable.load (std::memory_order_acquire))][static_cast<size_t> (std::clamp (i, 0, lastEntry))];
}

float Compressor::getTableLevel (int i) const noexcept
{
    float level = expander ? denormalGuard : 0.0f;
    // Added up step by step in float, as buildGainTable does, so the result matches the level the
    // entry was built for rather than i times levelStep.
    for (int n = 0; n < i; ++n)
        level += levelStep;
    return level;
}

//==============================================================================
Compressor::BlockRun Compressor::beginBlock() noexcept
{
    const int tableIndex = currentTable.load (std::memory_order_acquire);
    // tableInUse is published only when the table changes, and that store is what lets
    // rebuildIfDirty write the other table.
    if (tableIndex != lastTableRead)
    {
        lastTableRead = tableIndex;
        tableInUse.store (tableIndex, std::memory_order_release);
    }

    // Copies the state into locals so the per-sample loop does not touch members. endBlock writes
    // back the parts that change.
    return { tables[static_cast<size_t> (tableIndex)].data(), detector.begin(), gain, fallCoefficient, riseCoefficient,
             makeUpGain, riseHoldCounter, fallHoldCounter, riseHoldLength, fallHoldLength };
}

void Compressor::endBlock (const BlockRun& run) noexcept
{
    detector.end (run.detector);
    gain = run.gain;
    riseHoldCounter = run.riseHoldCounter;
    fallHoldCounter = run.fallHoldCounter;
}

inline float Compressor::step (BlockRun& run, float x, bool useFloor, float floor) noexcept
{
    const float rms = Sensor::detect (run.detector, x);

    // A non-finite level uses entry 0; otherwise rms times 5000 is truncated. For example, an rms
    // of 0.5 gives entry 2500, and any level from about 2.0 up uses the last entry.
    int index = 0;
    if (std::isfinite (rms))
    {
        const float position = rms * entriesPerLevel;
        index = position >= static_cast<float> (lastEntry) ? lastEntry : (position > 0.0f ? static_cast<int> (position) : 0);
    }
    const float target = run.table[index];

    // Both counters run down every sample, before the tests below.
    if (run.riseHoldCounter > 0)
        --run.riseHoldCounter;
    if (run.fallHoldCounter > 0)
        --run.fallHoldCounter;

    const float gain = run.gain;
    float next = gain;
    // A falling target moves the gain down, unless a rise hold is running, and restarts the fall
    // hold. A rising or equal target moves the gain up only when no fall hold is running. While
    // the blocking hold runs, the gain stays where it is.
    if (target < gain && run.riseHoldCounter <= 0)
    {
        run.fallHoldCounter = run.fallHoldLength;
        next = gain + (target - gain) * run.fallCoefficient;
    }
    else if (target >= gain && run.fallHoldCounter <= 0)
    {
        run.riseHoldCounter = run.riseHoldLength;
        next = gain + (target - gain) * run.riseCoefficient;
    }

    // The floor applies after smoothing, so the gain never goes below it, however fast the attack.
    if (useFloor && floor > next)
        next = floor;

    run.gain = next + denormalGuard;
    return run.gain;
}

float Compressor::processStereo (float& left, float& right) noexcept
{
    float g = 0.0f;
    // A one-sample block; g receives that sample's gain.
    processStereoBlock (&left, &right, &g, 1);
    return g;
}

float Compressor::processMono (float& sample) noexcept
{
    float g = 0.0f;
    processMonoBlock (&sample, &g, 1);
    return g;
}

float Compressor::processStereoSidechain (float& left, float& right, float sideLeft, float sideRight, float floor) noexcept
{
    float g = 0.0f;
    processStereoSidechainBlock (&left, &right, &sideLeft, &sideRight, floor, &g, 1);
    return g;
}

float Compressor::processMonoSidechain (float& sample, float side, float floor) noexcept
{
    float g = 0.0f;
    processMonoSidechainBlock (&sample, &side, floor, &g, 1);
    return g;
}

//==============================================================================
void Compressor::processStereoBlock (float* __restrict left, float* __restrict right, float* __restrict gains, int numSamples) noexcept
{
    BlockRun run = beginBlock();
    for (int i = 0; i < numSamples; ++i)
    {
        float l = left[i] + denormalGuard;
        l += denormalGuard;
        const float r = right[i];
        // Detection uses the larger of the two channel magnitudes, and both channels are scaled by
        // the same gain.
        const float g = step (run, std::max (std::abs (l), std::abs (r)), false, 0.0f);
        left[i] = l * run.makeUpGain * g;
        right[i] = r * run.makeUpGain * g;
        gains[i] = g;
    }
    endBlock (run);
}

void Compressor::processMonoBlock (float* __restrict samples, float* __restrict gains, int numSamples) noexcept
{
    BlockRun run = beginBlock();
    for (int i = 0; i < numSamples; ++i)
    {
        const float s = samples[i] + denormalGuard;
        const float g = step (run, std::abs (s), false, 0.0f);
        samples[i] = s * run.makeUpGain * g;
        gains[i] = g;
    }
    endBlock (run);
}

void Compressor::processStereoSidechainBlock (float* __restrict left, float* __restrict right, const float* sideLeft,
                                              const float* sideRight, float floor, float* __restrict gains, int numSamples) noexcept
{
    BlockRun run = beginBlock();
    for (int i = 0; i < numSamples; ++i)
    {
        // Detection reads the side-chain values, while the gain is applied to the main signal.
        const float g = step (run, std::max (std::abs (sideLeft[i] + denormalGuard + denormalGuard), std::abs (sideRight[i])), true, floor);
        left[i] = left[i] * run.makeUpGain * g;
        right[i] = right[i] * run.makeUpGain * g;
        gains[i] = g;
    }
    endBlock (run);
}

void Compressor::processMonoSidechainBlock (float* __restrict samples, const float* side, float floor, float* __restrict gains,
                                            int numSamples) noexcept
{
    BlockRun run = beginBlock();
    for (int i = 0; i < numSamples; ++i)
    {
        const float g = step (run, std::abs (side[i] + denormalGuard), true, floor);
        samples[i] = samples[i] * run.makeUpGain * g;
        gains[i] = g;
    }
    endBlock (run);
}

} // namespace velta
