#pragma once

// Two modules that shape a signal about a threshold.
//
// Rectify ("Rectify": type id 145 mono, 146 stereo) reflects every sample that is not
// above "Threshold" (-1..0) to the other side of it: a full-wave rectifier about that
// level.
//
// Comparator ("Comparator": type id 155) outputs +1 or -1: with "Divide by" 1, -1 below
// "Threshold" and +1 otherwise; with a larger divisor d the output changes sign after
// every d crossings of the threshold, dividing the input's frequency by d.
//
// Parameters reach both at the root ParamClock's slow tick (every block once one is
// modulated). Built on the message thread; handlers and clockTick run on the audio
// thread; reset in the host's prepare call. Neither adds latency.

#include "engine/graph/ADspModule.h"

namespace velta
{

class ADspParam;
class DspModuleFactory;
class IntegerParam;

class Rectify : public ADspModule
{
public:
    static constexpr int typeIdMono = 145;
    static constexpr int typeIdStereo = 146;

    // variant 1 is stereo, 0 mono.
    Rectify (int typeId, const std::string& name, double sampleRate, int variant, ADspModule* parent);
    ~Rectify() override;

    Rectify (const Rectify&) = delete;
    Rectify& operator= (const Rectify&) = delete;

    void clockTick (int numSamples) override;

    bool isStereo() const noexcept { return stereo; }
    ADspParam* getThresholdParam() const noexcept { return threshold; }

    // y = x above the threshold t, else 2t - x.
    static float rectify (float x, float t) noexcept { return x > t ? x : 2.0f * t - x; }

private:
    int handleMono (const float* samples, int numSamples, int latency, bool silent);
    int handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent);

    bool stereo = false;
    OutputPinM* monoOut = nullptr;
    OutputPinS* stereoOut = nullptr;
    ADspParam* threshold = nullptr;
    float thresholdInUse = 0.0f;
};

//==============================================================================
class Comparator : public ADspModule
{
public:
    static constexpr int typeId = 155;

    Comparator (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~Comparator() override;

    Comparator (const Comparator&) = delete;
    Comparator& operator= (const Comparator&) = delete;

    void clockTick (int numSamples) override;

    // Threshold and divisor 0 until the next clock tick; the output starts again at +1
    // with no crossing counted.
    void reset() override;

    ADspParam* getThresholdParam() const noexcept { return threshold; }
    IntegerParam* getDivideByParam() const noexcept { return divideBy; }
    float getThresholdInUse() const noexcept { return thresholdInUse; }
    int getDivisorInUse() const noexcept { return divisorInUse; }

private:
    int handleInput (const float* samples, int numSamples, int latency, bool silent);

    OutputPinM* out = nullptr;
    ADspParam* threshold = nullptr;
    IntegerParam* divideBy = nullptr;

    float thresholdInUse = 0.0f;
    int divisorInUse = 0;
    int crossings = 0;
    float level = 1.0f;
    bool above = false;    // the input was last seen above the threshold
};

// Binds "Rectify" (145 mono, 146 stereo) and "Comparator" (155).
void registerThresholdModules (DspModuleFactory& factory);

} // namespace velta
