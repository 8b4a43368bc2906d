/*
 * Provides two control modules that work block by block. Rectify passes each sample through
 * Rectify::rectify with a threshold, in mono or stereo. Comparator turns its input into levels of
 * ±1, optionally changing level only after a set number of threshold crossings. Both take their
 * parameters in clockTick and hold them for every block until the next tick.
 */
#include "modules/control/ThresholdModules.h"

#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"
#include "modules/control/ControlSupport.h"
#include "modules/signal/ModuleCreator.h"
#include "modules/signal/SignalSupport.h"

namespace velta
{

namespace
{
    constexpr float unbounded = 1.0e20f;
    constexpr int maxDivisor = 32;

    // Applies Rectify::rectify to each sample with the same threshold t.
    void rectifyBlock (const float* in, float* out, int numSamples, float t) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = Rectify::rectify (in[i], t);
    }
} // namespace

Rectify::Rectify (int typeId, const std::string& name, double rate, int variant, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 1, 1),
      stereo (variant == 1)
{
    if (stereo)
    {
        addInputPinS (new InputPinS (this, "In", StereoInputHandler::bind<&Rectify::handleStereo> (this)));
        stereoOut = new OutputPinS (this, "Out");
        addOutputPinS (stereoOut);
    }
    else
    {
        addInputPinM (new InputPinM (this, "In", MonoInputHandler::bind<&Rectify::handleMono> (this)));
        monoOut = new OutputPinM (this, "Out");
        addOutputPinM (monoOut);
    }

    // The threshold range is -1 to 0, with default 0.
    threshold = new ADspParam (this, "Threshold", -1.0f, 0.0f, 0.0f, 0, control::smoothed);
    addParam (threshold);
    threshold->setHelpId ("RectifyA");
    setHelpId ("Rectify");

    signal::joinParamClock (*this);
}

Rectify::~Rectify()
{
    signal::leaveParamClock (*this);
}

void Rectify::clockTick (int)
{
    // Read once per tick and used for every block until the next one.
    thresholdInUse = threshold->getValue (0);
}

int Rectify::handleMono (const float* samples, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    // The probe passes through with null pointers and no samples.
    if (n == 0)
        return monoOut->push (nullptr, 0, latency, silent);

    float out[signal::maxBlockSize];
    rectifyBlock (samples, out, n, thresholdInUse);
    return monoOut->push (out, n, latency, silent);
}

int Rectify::handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return stereoOut->push (nullptr, nullptr, 0, latency, silent);

    float outL[signal::maxBlockSize], outR[signal::maxBlockSize];
    rectifyBlock (left, outL, n, thresholdInUse);
    rectifyBlock (right, outR, n, thresholdInUse);
    return stereoOut->push (outL, outR, n, latency, silent);
}

//==============================================================================
Comparator::Comparator (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 1, 1)
{
    addInputPinM (new InputPinM (this, "In", MonoInputHandler::bind<&Comparator::handleInput> (this)));
    out = new OutputPinM (this, "Out");
    addOutputPinM (out);

    // Built with a range of ±1e20, then narrowed to -1 to 1 by setMin and setMax.
    threshold = new ADspParam (this, "Threshold", -unbounded, unbounded, 0.0f, 0, control::smoothed);
    // "Divide by" runs from 1 to 32, with default 1.
    divideBy = new IntegerParam (this, "Divide by", 1.0f, static_cast<float> (maxDivisor), 1.0f, 0, control::smoothed);
    addParam (threshold);
    addParam (divideBy);
    threshold->setMin (-1.0f);
    threshold->setMax (1.0f);

    setHelpId ("Comparator");
    threshold->setHelpId ("ComparatorA");
    divideBy->setHelpId ("ComparatorB");

    signal::joinParamClock (*this);
}

Comparator::~Comparator()
{
    signal::leaveParamClock (*this);
}

void Comparator::clockTick (int)
{
    thresholdInUse = threshold->getValue (0);
    divisorInUse = truncToInt (divideBy->getValue (0));
}

void Comparator::reset()
{
    thresholdInUse = 0.0f;
    // Until the next tick, divisorInUse 0 takes the counting branch. There crossings is always at
    // least 0, so every crossing turns the output.
    divisorInUse = 0;
    crossings = 0;
    // level +1 and above false start the count, so a first sample above the threshold counts as a
    // crossing.
    level = 1.0f;
    above = false;
}

int Comparator::handleInput (const float* samples, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return out->push (nullptr, 0, latency, silent);

    const float t = thresholdInUse;
    float result[signal::maxBlockSize];

    // Divisor 1 needs no state: a sample below the threshold gives -1, and one equal to or above
    // it gives +1.
    if (divisorInUse == 1)
    {
        for (int i = 0; i < n; ++i)
            result[i] = samples[i] < t ? -1.0f : 1.0f;
    }
    else
    {
        // The output turns after every divisorInUse crossings; equality is no crossing.
        for (int i = 0; i < n; ++i)
        {
            const float x = samples[i];
            // Example with divisor 2 and a sine around t: it crosses twice per period, so level
            // turns once per period and the output is a square wave at half the input frequency.
            // In general, divisor d divides the frequency by d.
            if (above ? x < t : x > t)
            {
                above = ! above;
                if (++crossings >= divisorInUse)
                {
                    crossings = 0;
                    level = -level;
                }
            }
            result[i] = level;
        }
    }

    return out->push (result, n, latency, silent);
}

//==============================================================================
void registerThresholdModules (DspModuleFactory& factory)
{
    // Rectify takes a mono or stereo variant; Comparator is mono only and uses the plain creator.
    factory.registerClass ("Rectify", &signal::createVariantModule<Rectify>);
    factory.registerClass ("Comparator", &signal::createModule<Comparator>);
}

} // namespace velta
