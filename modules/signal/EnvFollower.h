#pragma once

// EnvFollower (type id 10001, "Envelope Follower"): the amplitude envelope of a mono
// signal, a one-pole follower of its magnitude with the "Attack" time constant while it
// rises and the "Release" one otherwise, times "Gain". "Out" is a control signal that
// can drive other modules' parameters. Parameters are taken at the root ParamClock's
// tick. An envelope that is no longer finite (a non-finite input) restarts from 0 and its
// block is silenced.
// Built and destroyed on the message thread; blocks and clock ticks on the audio thread;
// reset in the host's prepare call.

#include "modules/signal/FilterStage.h"

#include <string>

namespace velta
{

class ADspParam;
class DspModuleFactory;
class TimeParam;

class EnvFollower final : public signal::FilterStage
{
public:
    EnvFollower (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Leaves the ParamClock.
    ~EnvFollower() override;

    // Clears the envelope and recomputes both coefficients for the module's rate. Host's
    // prepare call.
    void reset() override;

    // Takes up changed times and the gain. Audio thread.
    void clockTick (int numSamples) override;

    TimeParam* getAttackParam() const noexcept { return attack; }
    TimeParam* getReleaseParam() const noexcept { return release; }
    ADspParam* getGainParam() const noexcept { return gainParam; }

    // exp (-1000 / (time in ms x sample rate)): the share of the envelope kept per sample.
    float getAttackCoefficient() const noexcept { return attackCoefficient; }
    float getReleaseCoefficient() const noexcept { return releaseCoefficient; }
    float getEnvelope() const noexcept { return envelope; }

private:
    void processBlock (float* const* channels, int numSamples) override;

    TimeParam* attack = nullptr;
    TimeParam* release = nullptr;
    ADspParam* gainParam = nullptr;

    float attackCoefficient = 0.0f;
    float lastAttack = -1.0f;
    float releaseCoefficient = 0.0f;
    float lastRelease = -1.0f;
    float gain = 1.0f;
    float envelope = 0.0f;
};

// Binds EnvFollower to its factory row.
void registerEnvFollowerModules (DspModuleFactory& factory);

} // namespace velta
