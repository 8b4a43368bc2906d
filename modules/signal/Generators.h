#pragma once

// Small modules that make or reshape signals:
// - NoiseGenerator (10008, "Noise Generator"): uniform white noise in ["Min", "Max") on
//   "Out", drawn from one generator state that every noise module of the process shares.
// - SampleAndHold (65, "Sample & Hold"): holds "In" for "Hold Time" on "Out", taking a
//   new sample on the same sample-clock instants in every module of that hold time.
// - Chaos (144): when "Trig" rises above "TrigLvl", gives every chaos-enabled parameter
//   of the compound that holds it a random value near its current one ("Amount" wide).
// - BitCrusher (134 mono, 135 stereo, "Bit Crusher"): rounds each sample to "Bits".
// Built and destroyed on the message thread; blocks and clock ticks on the audio thread.
// No allocation after construction.

#include "engine/dsp/PseudoRandom.h"
#include "engine/graph/ADspModule.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/FilterStage.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace velta
{

class DspModuleFactory;

// The noise generators' one state, process-wide: every draw of every NoiseGenerator, in
// every engine of the process, advances it by state x 196314165 + 907633515 (modulo
// 2^32) from 2222 at load. Any thread; lock-free.
class SharedNoise
{
public:
    static constexpr uint32_t seed = 2222;

    // The next numDraws states of the sequence, taken in one atomic step: engines that
    // draw at the same time get separate runs of it.
    void draw (uint32_t* states, int numDraws) noexcept;

    // The state after the last draw.
    uint32_t getState() const noexcept { return state.load (std::memory_order_relaxed); }

    // One step of the sequence.
    static constexpr uint32_t next (uint32_t s) noexcept { return s * 196314165u + 907633515u; }

private:
    std::atomic<uint32_t> state { seed };
};

inline SharedNoise sharedNoise;

//==============================================================================
// Type id 10008: "Min", "Max" (-1..1), "Out".
class NoiseGenerator final : public ADspModule
{
public:
    NoiseGenerator (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~NoiseGenerator() override;

    bool needsProcess() override { return true; }

    // One sub-block of noise. Audio thread.
    void process (int numSamples) override;

    // Min + (Max - Min) x state / 2^32, kept below Max when Max is above Min.
    static float sampleOf (uint32_t state, float min, float max) noexcept;

    ADspParam* getMinParam() const noexcept { return minParam; }
    ADspParam* getMaxParam() const noexcept { return maxParam; }
    OutputPinM* getOutPin() const noexcept { return outPin; }

private:
    ADspParam* minParam = nullptr;
    ADspParam* maxParam = nullptr;
    OutputPinM* outPin = nullptr;
};

//==============================================================================
// Type id 65: "Hold Time" (ms), "Phase", "In", "Out". Outputs 0 until its first hold
// instant. With "Phase" 0 it takes the sample after which the sample clock stands at a
// multiple of the hold length; "Phase" moves the instants that share of the length
// later.
class SampleAndHold final : public ADspModule
{
public:
    SampleAndHold (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~SampleAndHold() override;

    // Hold length and phase offset, then the lock to the clock. Audio thread.
    void clockTick (int numSamples) override;

    // Restarts the count and locks it to the clock.
    void reset() override;

    // "In"'s handler. Audio thread.
    int input (const float* samples, int numSamples, int latency, bool silent);

    TimeParam* getHoldTimeParam() const noexcept { return holdTimeParam; }
    PercentParam* getPhaseParam() const noexcept { return phaseParam; }
    InputPinM* getInPin() const noexcept { return inPin; }
    OutputPinM* getOutPin() const noexcept { return outPin; }

    // Audio thread (tests read them between blocks).
    uint32_t getHoldLength() const noexcept { return holdLength; }
    uint32_t getPhaseOffset() const noexcept { return phaseOffset; }
    uint32_t getCounter() const noexcept { return counter; }

private:
    // Places the count so that the hold instants fall on the clock's multiples of the
    // hold length, moved by the phase offset.
    void lockToClock() noexcept;

    TimeParam* holdTimeParam = nullptr;
    PercentParam* phaseParam = nullptr;
    InputPinM* inPin = nullptr;
    OutputPinM* outPin = nullptr;

    uint32_t holdLength = 1000;
    uint32_t phaseOffset = 0;
    uint32_t counter = 0;
    float held = 0.0f;
};

//==============================================================================
// Type id 144: "Trig", "Amount", "TrigLvl". A trigger that stays above the level fires
// once; it fires again after it has fallen to the level. It must fall there once after
// construction or reset before it can fire.
class Chaos final : public ADspModule
{
public:
    Chaos (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~Chaos() override;

    // Takes "Amount". Audio thread.
    void clockTick (int numSamples) override;

    // Re-arms the wait for the trigger to fall.
    void reset() override;

    // "Trig"'s handler. Audio thread.
    int trigger (const float* samples, int numSamples, int latency, bool silent);

    // Gives each chaos-enabled parameter of the parent compound, in list order, a value
    // drawn from a window of "Amount" around its present one, in the domain of its curve.
    // Audio thread.
    void randomise();

    // Restarts this module's random sequence. Any thread, while no block runs.
    void seedRandom (uint64_t seed) { random.setSeed (seed); }

    PercentParam* getAmountParam() const noexcept { return amountParam; }
    ADspParam* getLevelParam() const noexcept { return levelParam; }
    InputPinM* getTrigPin() const noexcept { return trigPin; }
    bool hasFired() const noexcept { return fired; }

private:
    InputPinM* trigPin = nullptr;
    PercentParam* amountParam = nullptr;
    ADspParam* levelParam = nullptr;

    float amount = 1.0f;
    bool fired = true;
    PseudoRandom random { PseudoRandom::defaultSeed, PseudoRandom::takeStreamNumber() };
};

//==============================================================================
// Type ids 134 (mono) and 135 (stereo): "In", "Out", "Bits". Each sample becomes
// x 2^(bits - 1) rounded to the nearest whole number, halves away from zero, over
// 2^(bits - 1); values beyond plus and minus 1 keep their size.
class BitCrusher final : public signal::FilterStage
{
public:
    // variant: 1 for the stereo id, 0 for the mono one.
    BitCrusher (int typeId, const std::string& name, double sampleRate, int variant, ADspModule* parent);
    ~BitCrusher() override;

    // Takes "Bits". Audio thread.
    void clockTick (int numSamples) override;

    // One sample at a scale of 2^(bits - 1).
    static float crush (float x, float scale, float reciprocal) noexcept;

    IntegerParam* getBitsParam() const noexcept { return bitsParam; }
    int getBits() const noexcept { return bits; }

private:
    void processBlock (float* const* channels, int numSamples) override;
    void takeBits();

    IntegerParam* bitsParam = nullptr;
    int bits = 8;
    float scale = 128.0f;
    float reciprocal = 1.0f / 128.0f;
};

// Binds NoiseGenerator, SampleAndHold, Chaos and BitCrusher to their factory rows.
void registerGeneratorModules (DspModuleFactory& factory);

} // namespace velta
