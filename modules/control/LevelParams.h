#pragma once

// The parameters that carry measured levels out of the engine to the editor; they hold
// no setting of their own.
//
// VuParam is the level of a meter: a signal connected to it as its modulation source is
// scanned for peaks on every tick of the root ParamClock (audio thread); the level rises
// at once to a new peak (falls at once to a new minimum when the meter is drawn
// downwards), holds, then falls back toward the signal's magnitude one step per read of
// its normalised value (the editor's refresh, message thread). Its value text is the
// level in dB. It is a meter (isMeterParam): never a host parameter, never in a snapshot
// of the current values.
//
// StringVuParam is a text that carries a linear level beside it: the stereo meter's
// left level in dB as text, for a level label.

#include "engine/model/ParamKinds.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace velta
{

// 20 log10 (max (level, 1e-24)): a linear amplitude in dB, computed in double
// precision; silence gives -480. Any thread.
float levelToDecibels (float level) noexcept;

class VuParam : public VolParam
{
public:
    // Every creator passes -144..60 with default -144 and then narrows the range to
    // -60..0 dB. Visible, not smoothed; the sample rate is the owner's.
    VuParam (ADspModule* owner, const std::string& name, float min, float max, float def);

    //==============================================================================
    // Set-up by the owning module (links it does not own; null until set). Message thread.
    void setDecayParam (ADspParam* param) noexcept { decay = param; }
    void setHoldParam (ADspParam* param) noexcept { hold = param; }
    void setDirectionParam (EnumParam* param) noexcept { direction = param; }

    // The rate that hold times count in: the owner's, refreshed when the host's rate
    // changes. Any thread.
    void setSampleRate (double rate) noexcept { sampleRate.store (static_cast<float> (rate), std::memory_order_relaxed); }
    float getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    //==============================================================================
    // Whether the linked Direction stands at "Down" (a minimum-following meter, drawn
    // from the top); false without a link. Any thread.
    bool isDirectionDown() const;

    // The rest state: 0.99 with target 1.0 when drawn downwards, else 0.01 with target
    // 0; the stored value follows. Any thread.
    void resetLevel();

    // The rest state, then scans only while running (the input is not silent).
    void setRunning (bool shouldRun);
    bool isRunning() const noexcept { return running.load (std::memory_order_relaxed); }

    // The peak scan of the newest numSamples (at most 64) of the input. Audio thread.
    void scanBlock (int numSamples);

    // The linear level, without a fall-back step. Any thread.
    float getLevel() const noexcept { return level.load (std::memory_order_relaxed); }
    bool isHolding() const noexcept { return holding.load (std::memory_order_relaxed); }

    //==============================================================================
    // One fall-back step (unless a peak is held), then the level's position in the dB
    // range, 0..1; 0 without a Decay link. i is ignored. Message thread.
    float getNormalisedValue (int i = 0) const override;

    // The level's position in the dB range, 0..1, without a fall-back step. Any thread.
    float getPosition() const;

    // The level in dB as a VolParam text; no fall-back step.
    std::string getValueText (bool precise = false) const override;

    bool isMeter() const noexcept override { return true; }

private:
    ADspParam* decay = nullptr;
    ADspParam* hold = nullptr;
    EnumParam* direction = nullptr;

    // Written by the scan and by the reads' fall-back: a fall-back step only lands when
    // no new peak came in since it read the level.
    mutable std::atomic<float> level { 0.01f };
    std::atomic<float> target { 0.0f };
    mutable std::atomic<uint32_t> holdCounter { 0 };   // samples since the last peak
    mutable std::atomic<bool> holding { false };
    std::atomic<float> sampleRate { 44100.0f };
    std::atomic<bool> running { true };
};

// A level parameter as every meter makes it: built over -144..60 dB (default -144),
// linked to the meter's Direction, Decay and Hold, narrowed to -60..0 dB. The caller
// adds it to the module's parameters. Message thread.
VuParam* makeMeterLevel (ADspModule& owner, const std::string& name, EnumParam* direction, ADspParam* decay, ADspParam* hold);

class StringVuParam : public StringParam
{
public:
    StringVuParam (ADspModule* owner, const std::string& name, const std::string& initialText);

    // Stores the level, then the text; observers hear of it (code 1) only when the text
    // changed, and then read the level that came with it. Any thread.
    void setTextAndLevel (const std::string& text, float newLevel);

    float getLevel() const noexcept { return level.load (std::memory_order_relaxed); }

private:
    std::atomic<float> level { 0.0f };
};

} // namespace velta
