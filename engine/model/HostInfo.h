#pragma once

// The host transport as the engine sees it: block size, time signature, tempo, bar
// length, song position (-1 = none), last bar start and playing flag. One per engine
// root, reference counted. Written by the audio thread's block callback and by the
// message thread (tap tempo, the tempo parameter, the host link); the fields are
// relaxed atomics without ordering between them.

#include <cstdint>

#include "engine/model/PlxObject.h"
#include "engine/model/RelaxedAtomic.h"

namespace velta
{

class ADspModule;

class HostInfo : public PlxObject
{
public:
    // The conversions use root's sample rate (44100 without a root).
    explicit HostInfo (ADspModule* root);

    // A tempo of 0 or below (or not a number) changes nothing.
    void setTempo (double bpm);
    double getTempo() const noexcept { return tempo; }
    bool hasTempo() const noexcept { return tempo > 0.0; }

    // Each recomputes barLength = numerator / denominator * 4 in single precision; a
    // value of 0 or below changes nothing.
    void setNumerator (int n);
    void setDenominator (int d);
    int getNumerator() const noexcept { return numerator; }
    int getDenominator() const noexcept { return denominator; }
    double getBarLength() const noexcept { return barLength; }

    void setBlockSize (int n) noexcept { blockSize = n; }
    int getBlockSize() const noexcept { return blockSize; }

    void setPlaying (bool isNowPlaying) noexcept { playing = isNowPlaying; }
    bool isPlaying() const noexcept { return playing; }

    void setBarStart (double quarterNotes) noexcept { barStart = quarterNotes; }
    double getBarStart() const noexcept { return barStart; }

    // Stores the position (-1 = none) and the beats per 64-sample sub-block; a position
    // above -1 also sets the sample position and, when that is above 0, the GlobalClock.
    void setPpqPosition (double position);

    // Stores the position in samples; above 0 it also sets the GlobalClock.
    void setSamplePosition (double samples);

    // The position in quarter notes, kept within the bar after the last bar start; with
    // no host position, the GlobalClock's count at the current tempo.
    double getPpqPosition() const;
    double getSamplePosition() const;

    // The stored values, as the host gave them.
    double getRawPpqPosition() const noexcept { return ppqPosition; }
    double getRawSamplePosition() const noexcept { return samplePosition; }
    double getBeatsPerBlock() const noexcept { return beatsPerBlock; }

    // Once per 64-sample sub-block: the position grows by beatsPerBlock and the bar
    // start follows it. Audio thread.
    void advanceBlock();

    // The low 32 bits of a double truncated towards zero, as the GlobalClock keeps
    // positions; 0 for a value that is not finite.
    static uint32_t toClockCount (double samples) noexcept;

private:
    float getRate() const noexcept;

    ADspModule* root = nullptr;
    RelaxedAtomic<int> blockSize { 1024 };
    RelaxedAtomic<int> numerator { 4 };
    RelaxedAtomic<int> denominator { 4 };
    RelaxedAtomic<double> tempo { 120.0 };
    RelaxedAtomic<double> barLength { 4.0 };
    RelaxedAtomic<double> ppqPosition { -1.0 };
    RelaxedAtomic<double> samplePosition { 0.0 };
    RelaxedAtomic<double> beatsPerBlock { 0.0 };
    RelaxedAtomic<double> barStart { -1.0 };
    RelaxedAtomic<bool> playing { false };
};

} // namespace velta
