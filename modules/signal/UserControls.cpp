/*
 * Builds the five user controls on a common ControlSource. Each constructor makes its own
 * parameter kind, and addValueParam sets the working range, adds the parameter and the mono "Out"
 * pin, and joins the root ParamClock. Each clockTick pushes one block holding the parameter's
 * current value, passed through toSignal, as a constant. The destructor leaves the clock again.
 * The subclasses differ only in parameter kind, ranges, help ids and, for the integer and decibel
 * controls, the conversion applied before sending.
 */
#include "modules/signal/UserControls.h"

#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"
#include "modules/signal/ModuleCreator.h"
#include "modules/signal/SignalSupport.h"

#include <limits>

namespace velta
{

namespace
{
    constexpr int smoothed = 1;     // parameter flag: joins the root clock's smoothing
    constexpr float largest = std::numeric_limits<float>::max();

    // The integer control's range: the int range, as the nearest floats.
    constexpr float intRangeMin = -2147483648.0f;
    // This is 2^31: the int maximum 2147483647 has no exact float, so the nearest float is one
    // above it.
    constexpr float intRangeMax = 2147483648.0f;
} // namespace

namespace signal
{
ControlSource::ControlSource (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
}

ControlSource::~ControlSource()
{
    // Leaves the clock's observer lists so that no tick reaches a module being destroyed.
    leaveParamClock (*this);
}

void ControlSource::addValueParam (ADspParam* param, float workingMin, float workingMax)
{
    valueParam = param;
    valueParam->setMin (workingMin);
    valueParam->setMax (workingMax);
    addParam (valueParam);

    outPin = new OutputPinM (this, "Out");
    addOutputPinM (outPin);

    // Joined last, once the parameter and Out exist, because clockTick dereferences both.
    joinParamClock (*this);
}

void ControlSource::clockTick (int numSamples)
{
    // The parameter is read once per tick, so every sample of the block carries the same value
    // until the next tick.
    pushConstant (*outPin, toSignal (valueParam->getValue (0)), numSamples);
}
} // namespace signal

//==============================================================================
UserControl::UserControl (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ControlSource (typeId, name, rate, parentModule)
{
    setClassName ("UserControl");
    // Constructed over the whole float range, then set to the working range -1000..1000.
    addValueParam (new ADspParam (this, "Val", -largest, largest, 2.0f, 0, smoothed), -1000.0f, 1000.0f);
}

UserControlFloat::UserControlFloat (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ControlSource (typeId, name, rate, parentModule)
{
    setClassName ("UserControlFloat");
    setHelpId ("UserControlFloat");
    addValueParam (new ADspParam (this, "Value", -largest, largest, 0.0f, 0, smoothed), 0.0f, 20000.0f);
    getValueParam()->setHelpId ("UserControlFloatA");
}

UserControlInt::UserControlInt (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ControlSource (typeId, name, rate, parentModule)
{
    setClassName ("UserControlInt");
    setHelpId ("UserControlInt");
    // The constructed and working ranges are the same int range here.
    addValueParam (new IntegerParam (this, "Value", intRangeMin, intRangeMax, 0.0f, 0, smoothed), intRangeMin, intRangeMax);
    getValueParam()->setHelpId ("UserControlIntA");
}

float UserControlInt::toSignal (float value) const
{
    return static_cast<float> (truncToInt (value));
}

UserControlDb::UserControlDb (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ControlSource (typeId, name, rate, parentModule)
{
    setClassName ("UserControlDb");
    addValueParam (new VolParam (this, "Value", -largest, largest, 1.0f, 0, smoothed), -30.0f, 30.0f);
}

float UserControlDb::toSignal (float value) const
{
    // For example, 6 dB sends about 1.995, -6 dB about 0.501 and 0 dB exactly 1.
    return signal::decibelsToGain (value);
}

UserControlFrequency::UserControlFrequency (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ControlSource (typeId, name, rate, parentModule)
{
    setClassName ("UserControlFrequency");
    setHelpId ("UserControlFrequency");
    // The constructed range keeps the minimum at 20 Hz.
    addValueParam (new FreqParam (this, "Value", 20.0f, 20000.0f, 200.0f, 0, smoothed), 0.0f, 20000.0f);
    getValueParam()->setHelpId ("UserControlFrequency");
}

//==============================================================================
void registerUserControlModules (DspModuleFactory& factory)
{
    // Each class is registered under the same name its constructor passes to setClassName.
    factory.registerClass ("UserControl", &signal::createModule<UserControl>);
    factory.registerClass ("UserControlFloat", &signal::createModule<UserControlFloat>);
    factory.registerClass ("UserControlInt", &signal::createModule<UserControlInt>);
    factory.registerClass ("UserControlDb", &signal::createModule<UserControlDb>);
    factory.registerClass ("UserControlFrequency", &signal::createModule<UserControlFrequency>);
}

} // namespace velta
