/*
 * Converts the host transport between quarter notes, tempo and samples, and pushes sample
 * positions into the process-wide GlobalClock. The setters reject values that would break the
 * maths, so tempo, numerator and denominator stay above 0. getPpqPosition folds the stored
 * position into the bar that follows the last bar start. advanceBlock moves the position on by one
 * 64-sample sub-block.
 */
#include "engine/model/HostInfo.h"

#include "engine/graph/ADspModule.h"
#include "engine/model/GlobalClock.h"

#include <cmath>

namespace velta
{
namespace
{
    constexpr double subBlockSamples = 64.0; // the engine's sub-block
}

HostInfo::HostInfo (ADspModule* r) : root (r)
{
    setClassName ("HostInfo");
}

float HostInfo::getRate() const noexcept
{
    return root != nullptr ? root->getSampleRate() : 44100.0f;
}

uint32_t HostInfo::toClockCount (double samples) noexcept
{
    if (! std::isfinite (samples))
        return 0;

    // Truncate towards zero, then keep the low 32 bits, exactly, for any magnitude.
    constexpr double wrap = 4294967296.0;
    // Example: -1.0 gives fmod -1, which becomes 4294967295 after adding the wrap; 4294967296.5
    // truncates to 4294967296 and folds to 0.
    double low = std::fmod (std::trunc (samples), wrap);

    if (low < 0.0)
        low += wrap;

    return static_cast<uint32_t> (static_cast<int64_t> (low));
}

void HostInfo::setTempo (double bpm)
{
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return;

    tempo = bpm;
}

void HostInfo::setNumerator (int n)
{
    if (n <= 0)
        return;

    numerator = n;
    // Example: 3/8 gives 3 / 8 * 4 = 1.5 quarter notes per bar.
    barLength = static_cast<double> (static_cast<float> (n) / static_cast<float> (denominator.get()) * 4.0f);
}

void HostInfo::setDenominator (int d)
{
    if (d <= 0)
        return;

    denominator = d;
    barLength = static_cast<double> (static_cast<float> (numerator.get()) / static_cast<float> (d) * 4.0f);
}

void HostInfo::setPpqPosition (double position)
{
    const double r = getRate();
    const double t = tempo;

    ppqPosition = position;
    // Example: at 120 bpm and 48000 Hz, 2 beats per second * 64 / 48000 gives about 0.00267 beats
    // per sub-block.
    beatsPerBlock = (t / 60.0) * subBlockSamples / r;

    if (position > -1.0)
    {
        const double samplesPerBeat = r / (t / 60.0);
        const double samples = samplesPerBeat * position;
        samplePosition = samples;

        // A position of 0 or below, or one that is not finite, leaves the clock's count as it was.
        if (samples > 0.0 && std::isfinite (samples))
            GlobalClock::instance().setSampleCount (toClockCount (samples));
    }
}

void HostInfo::setSamplePosition (double samples)
{
    samplePosition = samples;

    if (samples > 0.0 && std::isfinite (samples))
        GlobalClock::instance().setSampleCount (toClockCount (samples));
}

double HostInfo::getPpqPosition() const
{
    const double position = ppqPosition;

    if (position > -1.0)
    {
        const double start = barStart;
        const double length = barLength;

        // A bar start of -1 means no bar start is known.
        if (start == -1.0 || ! (length > 0.0))
            return position;

        // trunc is int () of the quotient, defined for any magnitude.
        return std::fmod (position - start, length) + std::trunc (start / length) * length;
    }

    // tempo is never 0 here, because setTempo refuses it. Example: 96000 samples at 120 bpm and
    // 48000 Hz is 24000 samples per beat, so 4 beats.
    const double samplesPerBeat = static_cast<double> (getRate()) / (tempo / 60.0);
    return static_cast<double> (GlobalClock::instance().getSampleCount()) / samplesPerBeat;
}

double HostInfo::getSamplePosition() const
{
    if (! (ppqPosition > -1.0))
        return samplePosition;

    const double samplesPerBeat = static_cast<double> (getRate()) / (tempo / 60.0);
    return getPpqPosition() * samplesPerBeat;
}

void HostInfo::advanceBlock()
{
    if (ppqPosition > -1.0)
        ppqPosition = ppqPosition + beatsPerBlock;

    // This moves by at most one bar per call.
    if (barStart != -1.0 && ppqPosition - barStart > barLength)
        barStart = barStart + barLength;
}

} // namespace velta
