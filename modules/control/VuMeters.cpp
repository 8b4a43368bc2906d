/*
 * Builds the mono and stereo level meters. The constructor creates Direction, Decay, Hold and
 * Inertia, then a level parameter tied to the first three, and registers the module with the root
 * param clock's fast observers, so clockTick scans every level once per block. A silence change
 * stops or restarts only the level whose pin it concerns, and reset brings each level to the
 * present sample rate before clearing it. The stereo subclass adds a right level, a Display text
 * refreshed from the left level on each tick, and a Fallback setting, and extends levelOf so both
 * levels follow silence.
 */
#include "modules/control/VuMeters.h"

#include "modules/control/LevelParams.h"
#include "engine/model/ParamKinds.h"

namespace velta
{

namespace
{
    const char* const directionItems[] = { "Up", "Down" };
    const char* const offOnItems[] = { "OFF", "ON" };

    // Registration is skipped when the module has no param clock.
    void joinFastClock (ADspModule& module)
    {
        if (auto* clock = module.getParamClock())
            clock->addFastObserver (&module);
    }
} // namespace

VuMeter::VuMeter (int id, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (id, name, rate, parentModule, 0, 1)
{
    setClassName ("VuMeter");

    direction = new EnumParam (this, "Direction", directionItems, 2);
    decay = new ADspParam (this, "Decay", 0.0f, 0.95f, 0.5f, 0, 0);
    hold = new ADspParam (this, "Hold", 0.0f, 5.0f, 0.5f, 0, 0);
    inertia = new ADspParam (this, "Inertia", 0.0f, 500.0f, 0.0f, 0, 0);
    // Must follow the creation of Direction, Decay and Hold, because makeMeterLevel links the new
    // level to those three pointers.
    levelParam = makeLevel ("Level");

    addParam (levelParam);
    addParam (direction);
    addParam (decay);
    addParam (hold);
    addParam (inertia);

    joinFastClock (*this);
    // The level starts at rest before the first scan.
    levelParam->resetLevel();

    setHelpId ("VuMeter");
    levelParam->setHelpId ("VuMeterA");
    direction->setHelpId ("VuMeterB");
    decay->setHelpId ("VuMeterC");
    hold->setHelpId ("VuMeterD");
    inertia->setHelpId ("VuMeterE");
}

VuMeter::~VuMeter()
{
    // Mirrors the constructor: the meter leaves the clock only when one exists.
    if (auto* clock = getParamClock())
        clock->removeObserver (this);
}

VuParam* VuMeter::makeLevel (const std::string& levelName)
{
    return makeMeterLevel (*this, levelName, direction, decay, hold);
}

VuParam* VuMeter::levelOf (ADspConnectable* pin) const
{
    // Only the mono level is recognised here; the stereo meter checks its right level first and
    // then defers to this.
    return pin == levelParam ? levelParam : nullptr;
}

void VuMeter::silenceChanged (ADspConnectable* pin, bool silent)
{
    // Nothing is passed on: the meter has no outputs.
    if (auto* level = levelOf (pin))
        level->setRunning (! silent);
}

void VuMeter::reset()
{
    // The sample rate is set before the clear, so the hold timing of the cleared level follows the
    // present rate.
    levelParam->setSampleRate (sampleRate);
    levelParam->resetLevel();
}

void VuMeter::clockTick (int numSamples)
{
    levelParam->scanBlock (numSamples);
}

//==============================================================================
VuMeter_S::VuMeter_S (int id, const std::string& name, double rate, ADspModule* parentModule)
    : VuMeter (id, name, rate, parentModule)
{
    setClassName ("VuMeter_S");
    // The base constructor created this level as "Level".
    getLevelParam()->setName ("L Level");

    rightLevel = makeLevel ("R Level");
    addParam (rightLevel);
    display = new StringVuParam (this, "Display", "-inf");
    addParam (display);
    fallback = new EnumParam (this, "Fallback", offOnItems, 2);
    addParam (fallback);
    // Index 1 is "ON".
    fallback->setValue (fallback->indexToValue (1), Notification::valueChanged);

    // Both levels are cleared once every parameter is in place.
    getLevelParam()->resetLevel();
    rightLevel->resetLevel();
}

VuParam* VuMeter_S::levelOf (ADspConnectable* pin) const
{
    if (pin == rightLevel)
        return rightLevel;
    return VuMeter::levelOf (pin);
}

void VuMeter_S::reset()
{
    // The base reset handles the left level; the right level gets the same two steps.
    VuMeter::reset();
    rightLevel->setSampleRate (sampleRate);
    rightLevel->resetLevel();
}

void VuMeter_S::clockTick (int numSamples)
{
    auto* left = getLevelParam();
    left->scanBlock (numSamples);
    rightLevel->scanBlock (numSamples);

    // The text is a few characters: it stays within the string's own buffer.
    const float level = left->getLevel();
    // The dB text and the raw left level go to the display in one call.
    display->setTextAndLevel (left->valueToText (levelToDecibels (level), false), level);
}

} // namespace velta
