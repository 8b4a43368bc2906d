/*
 * Tracks the amplitude of channel 0 with a one-pole smoother of each sample's magnitude and
 * outputs that envelope times the gain. clockTick turns changed attack and release times into
 * per-sample coefficients at the module's rate, and processBlock only reads the cached
 * coefficients and gain. The constructor ticks once before joining the parameter clock, so the
 * first block has valid coefficients.
 */
#include "modules/signal/EnvFollower.h"

#include "engine/model/ParamKinds.h"
#include "modules/signal/ModuleCreator.h"

#include <cmath>
#include <limits>

namespace velta
{

namespace
{
    constexpr int smoothed = 1;     // parameter flag: joins the root clock's smoothing
    constexpr float denormalGuard = 1.0e-20f;

    float coefficientFor (float milliseconds, double sampleRate)
    {
        // The share of the envelope kept per sample for a time in milliseconds. For example, 10 ms
        // at 48000 Hz gives exp(-1000 / 480000) ≈ 0.99792, and longer times come closer to 1.
        return static_cast<float> (std::exp (-1000.0 / (static_cast<double> (milliseconds) * sampleRate)));
    }
} // namespace

EnvFollower::EnvFollower (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : FilterStage (typeId, name, rate, false, parentModule, 0, 1)
{
    addPins();

    attack = new TimeParam (this, "Attack", 0.1f, 2000.0f, 10.0f, 0, smoothed);
    addParam (attack);
    release = new TimeParam (this, "Release", 0.1f, 2000.0f, 100.0f, 0, smoothed);
    addParam (release);
    gainParam = new ADspParam (this, "Gain", 0.0f, std::numeric_limits<float>::max(), 1.0f, 0, smoothed);
    addParam (gainParam);
    // The parameter is declared with no real upper bound and then narrowed, so the gain it yields
    // runs from 0.01 to 100.
    gainParam->setMin (0.01f);
    gainParam->setMax (100.0f);

    clockTick (0);
    signal::joinParamClock (*this);

    setHelpId ("EnvFollower");
    attack->setHelpId ("EnvFollowerA");
    release->setHelpId ("EnvFollowerB");
    gainParam->setHelpId ("EnvFollowerC");
}

EnvFollower::~EnvFollower()
{
    signal::leaveParamClock (*this);
}

void EnvFollower::reset()
{
    envelope = 0.0f;
    // -1 lies outside both time ranges (0.1 to 2000 ms), so the next tick recomputes both
    // coefficients for the current sample rate.
    lastAttack = -1.0f;
    lastRelease = -1.0f;
    clockTick (0);
}

void EnvFollower::clockTick (int)
{
    // A NaN never compares equal and counts as a change.
    const float newAttack = attack->getValue (0);
    if (! (newAttack == lastAttack))
    {
        lastAttack = newAttack;
        attackCoefficient = coefficientFor (newAttack, getSampleRateDouble());
    }

    const float newRelease = release->getValue (0);
    if (! (newRelease == lastRelease))
    {
        lastRelease = newRelease;
        releaseCoefficient = coefficientFor (newRelease, getSampleRateDouble());
    }

    gain = gainParam->getValue (0);
}

void EnvFollower::processBlock (float* const* channels, int numSamples)
{
    float* samples = channels[0];
    float env = envelope;

    // Locals: the compiler cannot tell that the samples do not alias the members.
    const float attack = attackCoefficient, release = releaseCoefficient, g = gain;

    for (int i = 0; i < numSamples; ++i)
    {
        const float e = std::abs (samples[i]);
        // A rising magnitude takes the attack coefficient, and a falling or equal one takes
        // release. For example, 0.5 over an envelope of 0.2 takes attack.
        const float k = env < e ? attack : release;
        env = (1.0f - k) * e + k * env + denormalGuard;
        samples[i] = g * env;
    }

    // An envelope that is no longer finite would stay so: it starts again from 0.
    if (! std::isfinite (env))
    {
        env = 0.0f;
        silence (channels, numSamples);
    }

    envelope = env;
}

void registerEnvFollowerModules (DspModuleFactory& factory)
{
    factory.registerClass ("EnvFollower", &signal::createModule<EnvFollower>);
}

} // namespace velta
