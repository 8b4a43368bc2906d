#pragma once

// The look-ahead limiter module ("Limiter": type id 10 stereo, 46 mono): a Limiter with
// "Thresh", "Release", "Lookahead" and "AutoGain", the limited signal on "Out" and the
// gain it applied on "Gain". Parameters reach the Limiter when the root's ParamClock ticks
// its slow observers (every block once one is modulated); the latency probe adds the
// look-ahead delay. Built on the message thread; the input handler and clockTick run on
// the audio thread; reset and setSampleRate in the host's prepare call. Its outputs keep
// their blocks (OutputPinS::setKeepsBlocks).

#include "engine/graph/ADspModule.h"
#include "modules/control/Limiter.h"
#include "modules/signal/SignalSupport.h"

#include <array>
#include <memory>

namespace velta
{

class EnumParam;
class TimeParam;
class VolParam;

class LimiterModule : public ADspModule
{
public:
    static constexpr int typeIdStereo = 10;
    static constexpr int typeIdMono = 46;

    // variant 1 is stereo, 0 mono.
    LimiterModule (int typeId, const std::string& name, double sampleRate, int variant, ADspModule* parent);
    ~LimiterModule() override;

    LimiterModule (const LimiterModule&) = delete;
    LimiterModule& operator= (const LimiterModule&) = delete;

    // Hands the module's rate to the Limiter (growing its rings when the rate rose) and
    // clears its delay. Host's prepare call.
    void reset() override;

    // Passes changed parameter values on to the Limiter. Audio thread.
    void clockTick (int numSamples) override;

    bool isStereo() const noexcept { return stereo; }
    Limiter& getLimiter() noexcept { return *limiter; }
    const Limiter& getLimiter() const noexcept { return *limiter; }

    VolParam* getThreshParam() const noexcept { return thresh; }
    TimeParam* getReleaseParam() const noexcept { return releaseTime; }
    TimeParam* getLookaheadParam() const noexcept { return lookahead; }
    EnumParam* getAutoGainParam() const noexcept { return autoGain; }

    OutputPinM* getGainOutput() const noexcept { return gainOut; }

private:
    static constexpr int maxBlock = signal::maxBlockSize;

    int handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent);
    int handleMono (const float* samples, int numSamples, int latency, bool silent);

    bool stereo = true;
    InputPinS* stereoIn = nullptr;
    InputPinM* monoIn = nullptr;
    OutputPinS* stereoOut = nullptr;
    OutputPinM* monoOut = nullptr;
    OutputPinM* gainOut = nullptr;

    VolParam* thresh = nullptr;
    TimeParam* releaseTime = nullptr;
    TimeParam* lookahead = nullptr;
    EnumParam* autoGain = nullptr;

    std::unique_ptr<Limiter> limiter;

    // The blocks go out alternately from two sets of buffers, so a block stays unchanged
    // until the push of the next has returned and a mixer downstream reads it in place.
    struct Scratch
    {
        std::array<float, maxBlock> left {};
        std::array<float, maxBlock> right {};
        std::array<float, maxBlock> gain {};
    };

    // Turns to the other set and returns it, once per block pushed. Nothing else writes
    // the sets (a reset, a probe), so the set pushed last is never the one written next.
    Scratch& nextScratch() noexcept;

    std::array<Scratch, 2> scratch {};
    int scratchIndex = 0;
};

} // namespace velta
