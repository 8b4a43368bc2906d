/*
 * RangeDisplayParam maps its value linearly from its own min..max onto a display range and formats
 * it by unit; textToValue does the reverse. RangeDisplay observes all of its parameters. On any
 * change it copies units, display range and output range into "Value", keeps the value and sends
 * it on "out" as a constant block. The value is pushed at once when an audio context is active;
 * otherwise it is flagged and pushed by the next process call.
 */
#include "modules/control/RangeDisplay.h"

#include "engine/files/TextNumbers.h"
#include "engine/graph/AudioContext.h"
#include "engine/model/Pins.h"
#include "modules/control/ControlSupport.h"
#include "modules/signal/ModuleCreator.h"
#include "modules/signal/SignalSupport.h"

#include <iterator>
#include <limits>

namespace velta
{

namespace
{
    constexpr float largest = std::numeric_limits<float>::max();

    const char* const unitItems[] = { "Float", "Int", "Time", "Decibels", "Percent", "Hertz" };
} // namespace

//==============================================================================
RangeDisplayParam::RangeDisplayParam (ADspModule* owner, const std::string& name, float min, float max, float def)
    : ADspParam (owner, name, min, max, def, 0, control::smoothed)
{
    setClassName ("RangeDisplayParam");
}

float RangeDisplayParam::displayed (float x) const noexcept
{
    const float min = getMin();
    // For example, with a range of 0..100, a display range of 20..2000 and x = 50: d = 0.5, so the
    // result is 20 + 1980 x 0.5 = 1010.
    const float d = (x - min) / (getMax() - min);
    const float low = displayMin;
    return low + (displayMax - low) * d;
}

std::string RangeDisplayParam::valueToText (float x, bool) const
{
    const float f = displayed (x);

    switch (units.get())
    {
        case floatUnits:
            // The decimals shrink as the number grows: 0.5 gives "0.500", 5 gives "5.00" and 50
            // gives "50.0".
            return formatFixed (f, f < 1.0f ? 3 : (f < 10.0f ? 2 : 1));

        case intUnits:
            return formatInt (truncToInt (f));

        case timeUnits:
            // Values under a second are truncated, so 999.9 gives "999ms". 1500 gives "1.50s" and
            // 15000 gives "15.0s".
            if (f < 1000.0f)
                return formatInt (truncToInt (f)) + "ms";
            return formatFixed (f / 1000.0f, f < 10000.0f ? 2 : 1) + "s";

        case decibelUnits:
            return formatFixed (f, 1) + " dB";

        case percentUnits:
        {
            // Percent ignores the display range and shows the raw position within min..max.
            const float min = getMin();
            return formatFixed ((x - min) * 100.0f / (getMax() - min), 0) + "%";
        }

        case hertzUnits:
            if (f < 1000.0f)
                return formatInt (truncToInt (f)) + " Hz";
            // One decimal from 9999 Hz on, where two would show "10.00".
            return formatFixed (f / 1000.0f, f < 9999.0f ? 2 : 1) + " kHz";

        default:
            return "---";
    }
}

float RangeDisplayParam::textToValue (const std::string& text) const
{
    // An unknown unit index gives 0 whatever the text says.
    const int u = units;
    if (u < floatUnits || u > hertzUnits)
        return 0.0f;

    const float number = u == intUnits ? static_cast<float> (parseInt (text)) : static_cast<float> (parseDouble (text));
    const float min = getMin();
    const float max = getMax();

    // Percent is the inverse of the percent text, worked in double: "50" gives min + (max - min) x
    // 0.5.
    if (u == percentUnits)
        return static_cast<float> (min + (static_cast<double> (max) - min) * (number * 0.01));

    const float low = displayMin;
    const float high = displayMax;
    // A display range of zero width cannot be inverted, so the parameter's base value is returned.
    if (high == low)
        return getBaseValue();

    // This is the inverse of displayed: with the example ranges, 1010 gives (1010 - 20) / 1980 x
    // 100 + 0 = 50.
    return (number - low) / (high - low) * (max - min) + min;
}

//==============================================================================
RangeDisplay::RangeDisplay (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    setClassName ("RangeDisplay");

    outPin = new OutputPinM (this, "out");
    addOutputPinM (outPin);
    unitsParam = new EnumParam (this, "Units", unitItems, static_cast<int> (std::size (unitItems)));
    addParam (unitsParam);
    // The four range parameters accept any finite float.
    displayMinParam = new ADspParam (this, "Disp Min", -largest, largest, 0.0f, 0, control::smoothed);
    addParam (displayMinParam);
    displayMaxParam = new ADspParam (this, "Disp Max", -largest, largest, 1.0f, 0, control::smoothed);
    addParam (displayMaxParam);
    outMinParam = new ADspParam (this, "Out Min", -largest, largest, 0.0f, 0, control::smoothed);
    addParam (outMinParam);
    outMaxParam = new ADspParam (this, "Out Max", -largest, largest, 100.0f, 0, control::smoothed);
    addParam (outMaxParam);
    valueParam = new RangeDisplayParam (this, "Value", -largest, largest, 0.0f);
    addParam (valueParam);

    // "Value" is observed too, so its own changes update lastSent and are sent.
    for (auto* param : getParams())
        param->addObserver (this);

    signal::joinParamClock (*this);
}

RangeDisplay::~RangeDisplay()
{
    // Once no list holds us, no update can start or still run.
    for (auto* param : getParams())
        param->removeObserver (this);

    signal::leaveParamClock (*this);
}

void RangeDisplay::connectionsChanged()
{
    // A new or removed connection re-applies every parameter and sends again, so a newly connected
    // input gets the current value.
    update (nullptr, Notification::valueChanged);
}

void RangeDisplay::update (Observable* source, int)
{
    // A null source stands for every parameter.
    const auto is = [source] (ADspParam* param) { return source == nullptr || source == static_cast<Observable*> (param); };

    if (is (unitsParam))
        valueParam->setUnits (unitsParam->getIndex (true));
    if (is (displayMinParam))
        valueParam->setDisplayMin (displayMinParam->getValue (0));
    if (is (displayMaxParam))
        valueParam->setDisplayMax (displayMaxParam->getValue (0));

    // Each re-applies "Value" inside the new range; when that moves it, the nested
    // update sends the new value first.
    if (is (outMinParam))
        valueParam->setMin (outMinParam->getValue (0));
    if (is (outMaxParam))
        valueParam->setMax (outMaxParam->getValue (0));

    // lastSent changes only for a change of "Value" or a full update; range changes that move
    // "Value" reach here through the nested update.
    if (is (valueParam))
        lastSent = valueParam->getValue (0);

    send();
}

void RangeDisplay::send()
{
    // Outside an active audio context the value waits for process. The exchange there clears the
    // flag, so each pending send is pushed once.
    if (AudioContext::isActive())
        push();
    else
        sendPending.store (true, std::memory_order_release);
}

void RangeDisplay::push()
{
    // The current value goes out as a constant block of maxBlockSize samples.
    signal::pushConstant (*outPin, lastSent.get(), signal::maxBlockSize);
}

void RangeDisplay::process (int)
{
    if (sendPending.exchange (false, std::memory_order_acquire))
        push();
}

//==============================================================================
void registerRangeDisplayModules (DspModuleFactory& factory)
{
    // The class name is bound to the generic creator for RangeDisplay.
    factory.registerClass ("RangeDisplay", &signal::createModule<RangeDisplay>);
}

} // namespace velta
