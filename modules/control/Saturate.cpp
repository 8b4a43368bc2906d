/*
 * Implements the waveshaper. The constructor adds the pins, a smoothed "Amount" capped at 0.999
 * and a two-item "Type", then joins the ParamClock. clockTick turns these into the drive only when
 * either has changed. processBlock reads that drive once per block and reshapes every channel's
 * samples in place with the selected curve.
 */
#include "modules/control/Saturate.h"

#include "engine/model/ParamKinds.h"
#include "modules/signal/ModuleCreator.h"

#include <cmath>

namespace velta
{

namespace
{
    constexpr int smoothed = 1;     // parameter flag: joins the root clock's smoothing
    const char* const typeItems[] = { "A", "B" };

    // The drive at an amount of 1 / 2, by curve.
    constexpr float driveA = 10.0f;
    constexpr float driveB = 40.0f;
} // namespace

Saturate::Saturate (int typeId, const std::string& name, double rate, int variant, ADspModule* parentModule)
    : FilterStage (typeId, name, rate, variant == 1, parentModule, 1, 1)
{
    addPins();

    amount = new ADspParam (this, "Amount", 0.0f, 0.999f, 0.0f, 0, smoothed);
    addParam (amount);
    type = new EnumParam (this, "Type", typeItems, 2);
    addParam (type);

    signal::joinParamClock (*this);

    setHelpId ("Saturate");
    amount->setHelpId ("SaturateA");
    type->setHelpId ("SaturateB");
}

Saturate::~Saturate()
{
    signal::leaveParamClock (*this);
}

void Saturate::clockTick (int)
{
    const float a = amount->getValue (0);
    const int index = type->getIndex (true);

    // A NaN never compares equal and counts as a change.
    if (a == lastAmount && index == lastType)
        return;

    lastAmount = a;
    lastType = index;
    // With "Amount" 0.5 the drive is 0.5 * 10 / 0.5 = 10 for "A" and 40 for "B". The 0.999 cap
    // keeps 1 - a at 0.001 or more, so the drive stays below 40,000.
    drive = a * (index != 0 ? driveB : driveA) / (1.0f - a);
}

void Saturate::processBlock (float* const* channels, int numSamples)
{
    const float k = drive;
    const bool curveB = type->getIndex (true) != 0;

    for (int c = 0; c < getNumChannels(); ++c)
    {
        float* samples = channels[c];
        if (curveB)
        {
            signal::forEachSample (numSamples, [=] (int i) {
                const float x = samples[i];
                samples[i] = (k * std::abs (x) + 1.0f) * x / (k * x * x + 1.0f);
            });
        }
        else
        {
            signal::forEachSample (numSamples, [=] (int i) {
                const float x = samples[i];
                // At k = 10 a sample of 0.1 becomes 11 * 0.1 / 2 = 0.55.
                samples[i] = (k + 1.0f) * x / (k * std::abs (x) + 1.0f);
            });
        }
    }
}

void registerSaturateModules (DspModuleFactory& factory)
{
    factory.registerClass ("Saturate", &signal::createVariantModule<Saturate>);
}

} // namespace velta
