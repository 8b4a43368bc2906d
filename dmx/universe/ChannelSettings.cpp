// The per-channel settings of a universe: the setters by channel index and for the
// selection, the defaults and the getters by channel number.

#include "dmx/universe/DmxUniverse.h"

#include "output/DmxHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

namespace velta
{

template <typename Function>
void DmxUniverse::forSelected (Function&& f)
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    for (int i = 0; i < numChannels; ++i)
        if (channels[(size_t) i]->isSelected())
            f (i);
}

//==============================================================================
void DmxUniverse::setOscType (int i, int type)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    const auto c = (size_t) i;
    LfoPair& pair = lfos[c];

    // A type of 0 or below is off: a negative one stored earlier does not count as a
    // running oscillator.
    const bool wasRunning = oscType[c] > 0;
    if (! wasRunning && type >= 1)
    {
        const float period = usesTempoSync() ? getTempoSyncedPeriod (i) : getTimePeriod (i);
        setOscTable (i, type - 1, oscAmount[c], std::clamp (static_cast<double> (oscShape[c]), 0.0, 1.0));
        pair.setPhaseOffset (oscChase[c]);
        setFrequencyFromPeriod (i, period);
        syncPair (i, true);
        channels[c]->setModulationActive (true);
    }
    else if (type == 0 || (type < 0 && wasRunning))
    {
        if (! followers[c].isActive())
            channels[c]->setModulationActive (false);
    }
    else if (type >= 1)
    {
        setOscTable (i, type - 1, pair.getCurrent().getLevel(), pair.getCurrent().getSymmetry());
        syncPair (i, true);
    }

    oscType[c] = type;
}

void DmxUniverse::setOscTypeForSelected (int type)
{
    forSelected ([this, type] (int i) { setOscType (i, type); });
}

void DmxUniverse::setOscAmount (int i, float amount)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    oscAmount[(size_t) i] = amount;
    if (oscType[(size_t) i] > 0)
    {
        const WavetableLfo& lfo = lfos[(size_t) i].getCurrent();
        setOscTable (i, lfo.getShape(), amount, lfo.getSymmetry());
        syncPair (i, false);
    }
}

void DmxUniverse::setOscAmountForSelected (float amount)
{
    forSelected ([this, amount] (int i) { setOscAmount (i, amount); });
}

void DmxUniverse::setOscChase (int i, float chase)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    oscChase[(size_t) i] = chase;
    lfos[(size_t) i].setPhaseOffset (chase);
    syncPair (i, true);
}

bool DmxUniverse::isAltKeyDown() const
{
    return altKeyOverride != nullptr ? altKeyOverride() : juce::ModifierKeys::currentModifiers.isAltDown();
}

void DmxUniverse::spreadChase (float x)
{
    if (! std::isfinite (x))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);

    std::array<int, numChannels> chosen {};
    int m = 0;
    for (int i = 0; i < numChannels; ++i)
        if (channels[(size_t) i]->isSelected() && oscType[(size_t) i] > 0)
            chosen[(size_t) m++] = i;

    if (m == 0)
        return;

    if (m == 1 || isAltKeyDown())
    {
        for (int k = 0; k < m; ++k)
            setOscChase (chosen[(size_t) k], x);
        return;
    }

    // The k-th channel of the walk gets |k x step| modulo 1. The running sum is kept
    // apart from the folded value, so that a negative step keeps counting backwards
    // instead of flipping between two phases.
    const float step = x / static_cast<float> (m);
    float v = 0.0f;
    for (int k = 0; k < m; ++k)
    {
        const int i = chosen[(size_t) (x > 0.0f ? k : m - 1 - k)];
        setOscChase (i, std::fmod (std::fabs (v), 1.0f));
        v += step;
    }
}

void DmxUniverse::setOscTime (int i, float seconds)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    oscTime[(size_t) i] = seconds;
    if (oscType[(size_t) i] > 0)
    {
        setFrequencyFromPeriod (i, getTimePeriod (i));
        syncPair (i, false);
    }
}

void DmxUniverse::setOscTimeForSelected (float seconds)
{
    forSelected ([this, seconds] (int i) { setOscTime (i, seconds); });
}

void DmxUniverse::setOscSpeed (int i, int speedIndex)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    oscSpeed[(size_t) i] = speedIndex;
    if (oscType[(size_t) i] > 0)
    {
        setFrequencyFromPeriod (i, getTempoSyncedPeriod (i));
        syncPair (i, false);
    }
}

void DmxUniverse::setOscSpeedForSelected (int speedIndex)
{
    forSelected ([this, speedIndex] (int i) { setOscSpeed (i, speedIndex); });
}

void DmxUniverse::setOscShape (int i, float shape)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    oscShape[(size_t) i] = shape;
    if (oscType[(size_t) i] > 0)
    {
        const WavetableLfo& lfo = lfos[(size_t) i].getCurrent();
        setOscTable (i, lfo.getShape(), lfo.getLevel(), shape);
        syncPair (i, false);
    }
}

void DmxUniverse::setOscShapeForSelected (float shape)
{
    forSelected ([this, shape] (int i) { setOscShape (i, shape); });
}

void DmxUniverse::setInvert (int i, int value)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    invert[(size_t) i] = value;
    DmxHandler::GetInstance()->SetInvert (i, value != 0);

    // The byte on the wire changes with the flag, not only at the channel's next change.
    output.queueChannel (i);
}

void DmxUniverse::setInvertForSelected (int value)
{
    forSelected ([this, value] (int i) { setInvert (i, value); });
}

void DmxUniverse::setEnabled (int i, int value)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    enabled[(size_t) i] = value;
    if ((value != 0) != channels[(size_t) i]->isActive())
        channels[(size_t) i]->setActive (value != 0);
}

void DmxUniverse::setEnabledForSelected (int value)
{
    forSelected ([this, value] (int i) { setEnabled (i, value); });
}

void DmxUniverse::setStlGain (int i, float gain)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    followers[(size_t) i].setGain (gain);
    updateModulatedFlag (i);
}

void DmxUniverse::setStlGainForSelected (float gain)
{
    forSelected ([this, gain] (int i) { setStlGain (i, gain); });
}

void DmxUniverse::setStlAttack (int i, float attack)
{
    if (! isChannelIndex (i))
        return;
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    followers[(size_t) i].setAttack (attack);
}

void DmxUniverse::setStlAttackForSelected (float attack)
{
    forSelected ([this, attack] (int i) { setStlAttack (i, attack); });
}

void DmxUniverse::setStlRelease (int i, float release)
{
    if (! isChannelIndex (i))
        return;
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    followers[(size_t) i].setRelease (release);
}

void DmxUniverse::setStlReleaseForSelected (float release)
{
    forSelected ([this, release] (int i) { setStlRelease (i, release); });
}

void DmxUniverse::setStlDirection (int i, int direction)
{
    if (! isChannelIndex (i))
        return;
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    followers[(size_t) i].setDirection (direction);
}

void DmxUniverse::setStlDirectionForSelected (int direction)
{
    forSelected ([this, direction] (int i) { setStlDirection (i, direction); });
}

void DmxUniverse::setStlBand (int i, int band)
{
    if (! isChannelIndex (i))
        return;
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    followers[(size_t) i].setBand (band);
}

void DmxUniverse::setStlBandForSelected (int band)
{
    forSelected ([this, band] (int i) { setStlBand (i, band); });
}

void DmxUniverse::resetChannels()
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    DmxHandler* handler = DmxHandler::GetInstance();

    for (int i = 0; i < numChannels; ++i)
    {
        const auto c = (size_t) i;
        if (enabled[c] == 0)
            continue;

        StlFollower& follower = followers[c];
        if (follower.getGain() == 0.0f)
            channels[c]->setModulationActive (false);

        oscType[c] = defaultOscType;
        oscAmount[c] = defaultOscAmount;
        oscChase[c] = defaultOscChase;
        lfos[c].setPhaseOffset (defaultOscChase);
        syncPair (i, true);

        setOscSpeed (i, defaultOscSpeed);
        oscTime[c] = defaultOscTime;
        setOscShape (i, defaultOscShape);

        invert[c] = 0;
        handler->SetInvert (i, false);

        follower.setAttack (StlFollower::defaultAttack);
        follower.setRelease (StlFollower::defaultRelease);
        follower.setGain (0.0f);

        channels[c]->setModulationActive (oscType[c] > 0);

        follower.setDirection (0);
        follower.setBand (0);
    }
}

bool DmxUniverse::isChannelDefault (int i) const
{
    if (! isChannelIndex (i))
        return false;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    const auto c = (size_t) i;
    const StlFollower& f = followers[c];
    return oscType[c] == defaultOscType && oscAmount[c] == defaultOscAmount && oscChase[c] == defaultOscChase
        && oscTime[c] == defaultOscTime && oscSpeed[c] == defaultOscSpeed && oscShape[c] == defaultOscShape
        && f.getAttack() == StlFollower::defaultAttack && f.getRelease() == StlFollower::defaultRelease
        && f.getGain() == 0.0f && f.getDirection() == 0 && f.getBand() == 0 && invert[c] == 0 && enabled[c] == 1;
}

//==============================================================================
namespace
{
template <typename Value, typename Read>
Value readChannel (int n, Value fallback, Read read)
{
    if (n < 1 || n > DmxUniverse::numChannels)
        return fallback;
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    return read ((size_t) (n - 1));
}
} // namespace

int DmxUniverse::getOscType (int n) const { return readChannel (n, defaultOscType, [this] (size_t c) { return oscType[c]; }); }
float DmxUniverse::getOscAmount (int n) const { return readChannel (n, defaultOscAmount, [this] (size_t c) { return oscAmount[c]; }); }
float DmxUniverse::getOscChase (int n) const { return readChannel (n, defaultOscChase, [this] (size_t c) { return oscChase[c]; }); }
float DmxUniverse::getOscTime (int n) const { return readChannel (n, defaultOscTime, [this] (size_t c) { return oscTime[c]; }); }
int DmxUniverse::getOscSpeed (int n) const { return readChannel (n, defaultOscSpeed, [this] (size_t c) { return oscSpeed[c]; }); }
float DmxUniverse::getOscShape (int n) const { return readChannel (n, defaultOscShape, [this] (size_t c) { return oscShape[c]; }); }
int DmxUniverse::getInvert (int n) const { return readChannel (n, 0, [this] (size_t c) { return invert[c]; }); }
int DmxUniverse::getEnabled (int n) const { return readChannel (n, 1, [this] (size_t c) { return enabled[c]; }); }
float DmxUniverse::getStlGain (int n) const { return readChannel (n, 0.0f, [this] (size_t c) { return followers[c].getGain(); }); }
float DmxUniverse::getStlAttack (int n) const { return readChannel (n, StlFollower::defaultAttack, [this] (size_t c) { return followers[c].getAttack(); }); }
float DmxUniverse::getStlRelease (int n) const { return readChannel (n, StlFollower::defaultRelease, [this] (size_t c) { return followers[c].getRelease(); }); }
int DmxUniverse::getStlDirection (int n) const { return readChannel (n, 0, [this] (size_t c) { return followers[c].getDirection(); }); }
int DmxUniverse::getStlBand (int n) const { return readChannel (n, 0, [this] (size_t c) { return followers[c].getBand(); }); }

} // namespace velta
