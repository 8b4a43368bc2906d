/*
 * Holds the channel parameter's crossfade, its caption and fixture-file text, the shared
 * "0".."255" item list, and the tempo texts of "Master Speed". While a crossfade is armed,
 * setValue only records a new start and target, and advanceFade moves the stored value from the
 * start toward the target. advanceFade either interpolates or jumps at half time. The text fields
 * share textLock.
 */
#include "dmx/universe/DmxChannelParam.h"

#include "dmx/universe/CrossfadeTime.h"
#include "dmx/universe/DmxUniverse.h"
#include "dmx/setup/FixtureFile.h"
#include "engine/files/TextNumbers.h"

namespace velta
{

const EnumParam::ItemList& numberedDmxItems()
{
    // Built once, on the first call; every caller then shares this one list.
    static const EnumParam::ItemList items = std::make_shared<const std::vector<std::string>> (FixtureFile::numberNames());
    return items;
}

DmxChannelParam::DmxChannelParam (ADspModule* module, const std::string& name, ItemList items,
                                  int channelNumber, float rate)
    : EnumParam (module, name, std::move (items)),
      channel (channelNumber),
      universe (dynamic_cast<DmxUniverse*> (module)),
      caption (name),
      sampleRate (rate)
{
    setClassName ("DmxChannelParam");
}

void DmxChannelParam::setValue (float newValue, int)
{
    // fadeFrom is taken from the stored value, so a retargeted crossfade starts where the channel
    // stands. An equal value falls through and ends the crossfade.
    if (fadeArmed && newValue != getStoredValue())
    {
        fadeFrom = getStoredValue();
        fadeTo = newValue;
        return;
    }

    fadeArmed = false;
    ADspParam::setValue (newValue, Notification::valueChanged);
}

void DmxChannelParam::armFade (bool snap)
{
    const float seconds = crossfadeSeconds.get();
    // The negated test also turns away a NaN time.
    if (! (seconds > 0.0f))
        return;

    fadeSnap = snap;
    // Length in samples: 2 s at 44100 Hz gives 88200.
    fadeLength = seconds * sampleRate;
    fadePosition = 0.0f;
    fadeElapsed = 0;
    fadeArmed = true;
}

void DmxChannelParam::advanceFade (int samples, bool keepModulation)
{
    // A negative sample count moves the crossfade by nothing.
    const uint32_t elapsed = fadeElapsed + static_cast<uint32_t> (samples > 0 ? samples : 0);
    const float length = fadeLength;
    // For example, 44100 of 88200 samples gives position 0.5. That is halfway when interpolating,
    // and the jump to the target with snap.
    const float position = static_cast<float> (elapsed) / length;
    const bool finished = static_cast<float> (elapsed) >= length;
    fadeElapsed = elapsed;
    fadePosition = position;

    const float from = fadeFrom, to = fadeTo;
    if (! fadeSnap)
        ADspParam::setValue (finished ? to : from + (to - from) * position, Notification::valueChanged);
    else if (position >= 0.5f)
        ADspParam::setValue (to, Notification::valueChanged);

    if (finished)
    {
        setModulationActive (keepModulation);
        fadeArmed = false;
    }
}

void DmxChannelParam::setCaption (const std::string& text)
{
    {
        const std::lock_guard<std::mutex> guard (textLock);
        caption = text;
    }
    // Notified after the lock is released, since a listener reading getCaption locks textLock
    // again.
    notify (Notification::labelChanged);
}

std::string DmxChannelParam::getCaption() const
{
    const std::lock_guard<std::mutex> guard (textLock);
    return caption;
}

void DmxChannelParam::setFixtureFile (const std::string& path)
{
    const std::lock_guard<std::mutex> guard (textLock);
    fixtureFile = path;
}

std::string DmxChannelParam::getFixtureFile() const
{
    const std::lock_guard<std::mutex> guard (textLock);
    return fixtureFile;
}

//==============================================================================
DmxSpeedParam::DmxSpeedParam (ADspModule* module, const std::string& name, float min, float max, float def, int flags)
    : ADspParam (module, name, min, max, def, 0, flags)
{
    setClassName ("DmxSpeedParam");
    setHelpId ("TimeParam");
}

std::string DmxSpeedParam::valueToText (float x, bool) const
{
    const double v = x;
    // The bounds are rounded to float, so only factors strictly between 0.95f and 1.05f count as
    // 1.
    if (v > static_cast<double> (0.95f) && v < static_cast<double> (1.05f))
        return "[" + formatFixed (tempo.get(), 0) + " bpm]";
    return formatFixed (x * tempo.get(), 0) + " bpm";
}

float DmxSpeedParam::textToValue (const std::string& text) const
{
    // For example, "240" at tempo 120 gives the factor 2.
    return static_cast<float> (parseDouble (text)) / tempo.get();
}

} // namespace velta
