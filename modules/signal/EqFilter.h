#pragma once

// EqFilter: one band of a parametric equaliser, mono or stereo: a low shelf, a high shelf
// or a peaking filter, one second-order section from the RBJ cookbook formulas in direct
// form I, in single precision. "Freq" is the shelf's corner or the peak's centre, kept
// below Nyquist at whatever rate the host runs; "Gain" the shelf or peak gain in dB;
// "Q" (peak only) the peak's width. Parameters are taken at the root ParamClock's tick.
// A state that blows up (a non-finite input) is cleared and its block silenced.
// Built and destroyed on the message thread; blocks and clock ticks on the audio thread;
// reset in the host's prepare call.

#include "modules/signal/FilterStage.h"

#include <array>
#include <string>

namespace velta
{

class ADspParam;
class DspModuleFactory;
class FreqParam;
class VolParam;

// Type ids 57 mono, 58 stereo "High shelf"; 59, 60 "Low shelf"; 61, 62 "Peak filter".
class EqFilter final : public signal::FilterStage
{
public:
    static constexpr int kindLowShelf = 4;
    static constexpr int kindHighShelf = 5;
    static constexpr int kindPeak = 6;

    // The highest centre, as a share of the sample rate: at Nyquist the section's poles
    // would reach the unit circle.
    static constexpr float maxCentreShare = 0.49f;

    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    // stereo: 1 for the stereo id, 0 for the mono one; kind: 4, 5 or 6.
    EqFilter (int typeId, const std::string& name, double sampleRate, int stereo, int kind, ADspModule* parent);

    // Leaves the ParamClock.
    ~EqFilter() override;

    // Clears both channels' state and recomputes the coefficients for the module's rate.
    // Host's prepare call.
    void reset() override;

    // Recomputes the coefficients when a parameter changed. Audio thread.
    void clockTick (int numSamples) override;

    int getKind() const noexcept { return kind; }
    FreqParam* getFreqParam() const noexcept { return freq; }
    VolParam* getGainParam() const noexcept { return gain; }
    ADspParam* getQParam() const noexcept { return q; }   // null on a shelf

    const Coefficients& getCoefficients() const noexcept { return coefficients; }

private:
    struct State
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    void computeCoefficients();
    void processBlock (float* const* channels, int numSamples) override;

    int kind = kindPeak;
    FreqParam* freq = nullptr;
    VolParam* gain = nullptr;
    ADspParam* q = nullptr;

    float lastFrequency = 0.0f;
    float lastGain = 0.0f;
    float lastQ = 1.0f;
    Coefficients coefficients;
    std::array<State, 2> states {};
};

// Binds EqFilter to its six factory rows.
void registerEqFilterModules (DspModuleFactory& factory);

} // namespace velta
