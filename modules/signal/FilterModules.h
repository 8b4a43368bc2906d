#pragma once

// The filter modules, each mono or stereo: LpModule, HpModule, BpModule and BsModule run a
// Chebyshev I unit of their kind, MultimodeModule one of those four kinds chosen by
// "Filter", DcFilter a fixed 20 Hz high-pass, and MoogModule its own four-stage
// resonant ladder. "Q" is the Chebyshev ripple in dB, and the fixed-kind modules make up
// the even-order ripple dip with a gain of 10^(Q/20) while "Type" is "2-pole". The units
// keep their band edges inside (0, Nyquist) at whatever rate the host runs.
// Parameters are taken at the root ParamClock's tick (slow, or every block once one is
// modulated); the latency probe adds the design's delay.
// Built and destroyed on the message thread; blocks and clock ticks on the audio thread;
// reset in the host's prepare call. Nothing allocates on the audio thread.

#include "engine/dsp/FiltBuilder.h"
#include "modules/signal/FilterStage.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <string>

namespace velta
{

class ADspParam;
class DspModuleFactory;
class EnumParam;
class FreqParam;

// What the Chebyshev I modules share: the unit, "Freq", "Q", "Type" (and "Width" and
// "Filter" where the module has them), the output gain and the probe delay.
class FilterModule : public signal::FilterStage
{
public:
    // Leaves the ParamClock.
    ~FilterModule() override;

    // Clears the unit's overflow flag and hands it the module's rate. Host's prepare call.
    void reset() override;

    // The unit that filters the signal.
    const FiltBuilder& getUnit() const noexcept { return *unit; }

    // Parameters; null where the module has none.
    EnumParam* getFilterParam() const noexcept { return filterChoice; }
    FreqParam* getFreqParam() const noexcept { return freq; }
    ADspParam* getWidthParam() const noexcept { return width; }
    ADspParam* getQParam() const noexcept { return q; }
    EnumParam* getTypeParam() const noexcept { return type; }

    // The "Type" item the unit runs (0 "1-pole", 1 "2-pole").
    int getTypeIndex() const noexcept { return typeIndex; }

    // The factor that follows the unit while "Type" is "2-pole": 10^(Q/20); 1 in
    // MultimodeModule.
    float getOutputGain() const noexcept { return outputGain; }

protected:
    // Creates "In" and "Out".
    FilterModule (int typeId, const std::string& name, double sampleRate, int stereo, ADspModule* parent);

    // Creates the parameters in their order ("Filter" first when asked, "Width" after
    // "Freq" when asked) and sets "Type" to "2-pole".
    void addParams (bool withFilterChoice, bool withWidth);

    // After the parameters and the unit: remembers the type index the first tick compares
    // with, runs that tick, joins the ParamClock and sets the help ids (the module's, then
    // its parameters' in order).
    void start (int firstTypeIndex, const char* moduleHelpId, std::initializer_list<const char*> paramHelpIds);

    // Clock tick steps: a new "Type" item sets the order; "Q" sets the ripple (and the
    // gain, where the module has one).
    void takeType();
    void takeRipple();

    // Runs the unit, mending a blow-up; then the gain. Audio thread.
    void processBlock (float* const* channels, int numSamples) override;

    // Takes up the parameters first, so a probe reports the order that will run.
    int getProbeDelay() override;

    // The probe delays of "1-pole" and "2-pole".
    std::array<int, 2> probeDelays { 2, 2 };
    bool hasGain = true;

    FiltBuilder* unit = nullptr;
    int typeIndex = 2;
    float currentQ = signal::unsetGain;
    float outputGain = 1.0f;

    EnumParam* filterChoice = nullptr;
    FreqParam* freq = nullptr;
    ADspParam* width = nullptr;
    ADspParam* q = nullptr;
    EnumParam* type = nullptr;

    // The unit of the fixed-kind modules.
    std::unique_ptr<FiltBuilder> holder;
};

// Type ids 7 mono, 33 stereo, "Low Pass": "Freq" is the cutoff.
class LpModule final : public FilterModule
{
public:
    // stereo: 1 for the stereo id, 0 for the mono one.
    LpModule (int typeId, const std::string& name, double sampleRate, int stereo, ADspModule* parent);

    void clockTick (int numSamples) override;
};

// Type ids 8 mono, 34 stereo, "High Pass": "Freq" is the cutoff.
class HpModule final : public FilterModule
{
public:
    HpModule (int typeId, const std::string& name, double sampleRate, int stereo, ADspModule* parent);

    void clockTick (int numSamples) override;
};

// Type ids 23 mono, 35 stereo, "Band Pass": the band from "Freq" - "Width" / 2 to
// "Freq" + "Width".
class BpModule final : public FilterModule
{
public:
    BpModule (int typeId, const std::string& name, double sampleRate, int stereo, ADspModule* parent);

    void clockTick (int numSamples) override;
};

// Type ids 24 mono, 36 stereo, "Notch": the band from "Freq" to "Freq" + "Width".
class BsModule final : public FilterModule
{
public:
    BsModule (int typeId, const std::string& name, double sampleRate, int stereo, ADspModule* parent);

    void clockTick (int numSamples) override;
};

// Type ids 118 mono, 119 stereo, "Multimode Filt": "Filter" chooses low-pass, high-pass,
// band-pass or band-stop on the band from "Freq" to "Freq" + "Width" (a low- or
// high-pass takes its centre as cutoff); no output gain. Every kind and order is prepared
// at construction, so a change of "Filter" or "Type" only switches to another unit,
// which starts from a clear state.
class MultimodeModule final : public FilterModule
{
public:
    MultimodeModule (int typeId, const std::string& name, double sampleRate, int stereo, ADspModule* parent);

    void reset() override;
    void clockTick (int numSamples) override;

    // The "Filter" item the unit runs (its FiltBuilder kind code).
    int getFilterIndex() const noexcept { return filterIndex; }

private:
    int getProbeDelay() override;

    static constexpr int numKinds = 4;
    static constexpr int numOrders = 2;

    // Unit of kind k and order o + 1 at k * numOrders + o.
    std::array<std::unique_ptr<FiltBuilder>, numKinds * numOrders> prepared;
    int filterIndex = -1;
};

// Type ids 100 mono, 101 stereo, "DC filter": a second-order Chebyshev I high-pass at
// 20 Hz with 0.01 dB ripple; no parameters.
class DcFilter final : public signal::FilterStage
{
public:
    static constexpr float cutoff = 20.0f;
    static constexpr float rippleDb = 0.01f;

    DcFilter (int typeId, const std::string& name, double sampleRate, int stereo, ADspModule* parent);

    // Clears the unit's overflow flag and hands it the module's rate. Host's prepare call.
    void reset() override;

    const FiltBuilder& getUnit() const noexcept { return *unit; }

private:
    void processBlock (float* const* channels, int numSamples) override;
    int getProbeDelay() override { return 2; }

    std::unique_ptr<FiltBuilder> unit;
};

// Type ids 175 mono, 176 stereo, "Moog LP": a four-stage ladder with feedback "Q" from
// the fourth stage and a soft cubic clip on it. Its coefficients come from "Freq" / 20000
// whatever the sample rate; each channel runs its own ladder. A ladder that blows up (a
// non-finite input, or a runaway at high "Q") is cleared and its block silenced.
class MoogModule final : public signal::FilterStage
{
public:
    // The coefficients' frequency scale, Hz.
    static constexpr float frequencyScale = 20000.0f;

    MoogModule (int typeId, const std::string& name, double sampleRate, int stereo, ADspModule* parent);

    // Leaves the ParamClock.
    ~MoogModule() override;

    // The ladders keep their state across a reset.
    void reset() override {}

    // Recomputes the coefficients when "Freq" or "Q" changed. Audio thread.
    void clockTick (int numSamples) override;

    FreqParam* getFreqParam() const noexcept { return freq; }
    ADspParam* getQParam() const noexcept { return q; }

    float getP() const noexcept { return p; }
    float getK() const noexcept { return k; }
    float getR() const noexcept { return r; }

private:
    struct Ladder
    {
        float x0 = 0.0f, y1 = 0.0f, y2 = 0.0f, y3 = 0.0f, y4 = 0.0f;
    };

    void processBlock (float* const* channels, int numSamples) override;
    int getProbeDelay() override { return 2; }

    FreqParam* freq = nullptr;
    ADspParam* q = nullptr;

    float lastFreq = -1.0f;
    float lastQ = -1.0f;
    float p = 0.0f, k = 0.0f, r = 0.0f;
    std::array<Ladder, 2> ladders {};
};

// Binds LpModule, HpModule, BpModule, BsModule, MultimodeModule, DcFilter and MoogModule
// to their factory rows.
void registerFilterModules (DspModuleFactory& factory);

} // namespace velta
