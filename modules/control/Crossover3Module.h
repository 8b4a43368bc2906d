#pragma once

// The three-way crossover ("3-way Crossover": type id 9 mono, 39 stereo): splits its
// input at "F1" and "F2" into a low, a mid and a high band on "Out L", "Out M" and
// "Out H", with nine RBJ filter units. "Slope" "6dB" subtracts one low-pass per corner,
// so the bands add up to the input exactly; "12dB" cascades two second-order sections per
// corner (a fourth-order Linkwitz-Riley split).
//
// Threads: clockTick (audio thread) notices parameter changes; idle (message thread)
// decides what to apply and publishes corner frequencies and topology through atomics,
// which the input handler (audio thread) picks up at the start of its next block and
// hands to the units, whose own 512-sample transition moves them. So a block runs each
// unit wholly with its old or wholly with its new settings. reset runs in the host's
// prepare call.

#include "engine/dsp/FiltBuilder.h"
#include "engine/graph/ADspModule.h"
#include "modules/signal/SignalSupport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace velta
{

class EnumParam;
class FreqParam;

class Crossover3Module : public ADspModule
{
public:
    static constexpr int typeIdMono = 9;
    static constexpr int typeIdStereo = 39;

    // Q of the eight low- and high-pass units: the single-precision 0.7071.
    static constexpr float cornerQ = 0.7071f;
    static constexpr float allPassQ = 0.5f;
    static constexpr float allPassFrequency = 1.0f;   // Hz, never moved

    // The units in creation order.
    enum Unit
    {
        low1, low2, split1, split2, mid1, mid2, high1, high2, lowAllPass, numUnits
    };

    // variant 1 is stereo, 0 mono.
    Crossover3Module (int typeId, const std::string& name, double sampleRate, int variant, ADspModule* parent);
    ~Crossover3Module() override;

    Crossover3Module (const Crossover3Module&) = delete;
    Crossover3Module& operator= (const Crossover3Module&) = delete;

    // Applies what the last clock tick found changed. Message thread.
    void idle() override;

    // Sends the module's rate to all nine units. Host's prepare call.
    void reset() override;

    // Reads "Slope", "F1" and "F2" and marks the module dirty on a change. Audio thread.
    void clockTick (int numSamples) override;

    bool isStereo() const noexcept { return numChannels == 2; }
    FreqParam* getF1Param() const noexcept { return f1; }
    FreqParam* getF2Param() const noexcept { return f2; }
    EnumParam* getSlopeParam() const noexcept { return slope; }
    const FiltBuilder& getUnit (Unit unit) const noexcept { return *units[unit]; }

    // What idle last applied (NaN before the first apply) and the topology it chose.
    float getAppliedF1() const noexcept { return appliedF1.load (std::memory_order_relaxed); }
    float getAppliedF2() const noexcept { return appliedF2.load (std::memory_order_relaxed); }
    bool isSteep() const noexcept { return steep.load (std::memory_order_relaxed); }

private:
    static constexpr int maxBlock = signal::maxBlockSize;

    int handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent);
    int handleMono (const float* samples, int numSamples, int latency, bool silent);
    int forwardProbe (int latency, bool silent);

    // Splits count samples of each channel of in into a, b and c. Audio thread.
    void split (const float* const* in, float* const* a, float* const* b, float* const* c, int count);

    // Takes what idle published. Audio thread, at a block start.
    void pickUpSettings();

    void runUnit (Unit unit, float* const* channels, int count) { units[unit]->process (channels, count); }

    // Whether the "6dB" split can run in one pass: low 1 and mid 1 are steady.
    bool splitsInOnePass() const;

    // The check a unit's processing makes after a block, on the block it produced.
    void checkFirstOutputs (Unit unit, float* const* channels);

    int numChannels = 1;
    InputPinS* stereoIn = nullptr;
    InputPinM* monoIn = nullptr;
    std::array<OutputPinS*, 3> stereoOuts {};
    std::array<OutputPinM*, 3> monoOuts {};

    FreqParam* f1 = nullptr;
    FreqParam* f2 = nullptr;
    EnumParam* slope = nullptr;

    std::array<std::unique_ptr<FiltBuilder>, numUnits> units;

    // Written by clockTick, read by idle.
    std::atomic<float> pendingF1 { 0.0f };
    std::atomic<float> pendingF2 { 0.0f };
    std::atomic<int> pendingSlope { 0 };
    std::atomic<bool> dirty { false };

    // Written by idle; clockTick compares against them and the audio thread takes steep at
    // each block start.
    std::atomic<float> appliedF1;
    std::atomic<float> appliedF2;
    std::atomic<bool> steep { false };

    // Both applied corners packed in one word for the audio thread, so a block sees a
    // matching pair.
    static constexpr uint64_t noCorners = ~uint64_t { 0 };
    std::atomic<uint64_t> publishedCorners { noCorners };

    // Audio thread: what the units were last given, and the topology of this block.
    uint64_t unitCorners = noCorners;
    bool runSteep = false;
};

} // namespace velta
