// The per-channel settings of a universe: the setters by channel index and for the
// selection, the defaults and the getters by channel number.

#include "dmx/universe/DmxUniverse.h"

#include "output/DmxHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

namespace velta
{

// Holds dmxLock for the whole walk, so the selection cannot change between channels; the lock is
// recursive, so the setters that f calls can take it again. f gets the channel index, counted from
// 0.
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
    // Starting from stopped: the table is built from the stored amount and the shape clamped to
    // 0..1, the chase becomes the phase offset, and the period comes from the tempo or from the
    // time, whichever is in use. A stored type of 0 followed by type 3 builds table 2.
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
        // Type 0, or a negative type while running, stops the oscillator, but the channel stays
        // modulated while its follower is active. A negative type while stopped changes nothing
        // here and is only stored below.
        if (! followers[c].isActive())
            channels[c]->setModulationActive (false);
    }
    else if (type >= 1)
    {
        // Changing the type of a running oscillator keeps the level and symmetry of the current
        // LFO, not the stored amount and shape.
        setOscTable (i, type - 1, pair.getCurrent().getLevel(), pair.getCurrent().getSymmetry());
        syncPair (i, true);
    }

    // Stored last, because wasRunning had to read the old type; it is stored in every branch,
    // including the one where nothing else happened.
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
    // The amount is always stored, so a stopped channel starts with it at its next start; the
    // table is rebuilt only while running, keeping the current shape and symmetry.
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
    // Unlike the amount, time, speed and shape, the chase reaches the LFO pair even while the
    // oscillator is off.
    oscChase[(size_t) i] = chase;
    lfos[(size_t) i].setPhaseOffset (chase);
    syncPair (i, true);
}

bool DmxUniverse::isAltKeyDown() const
{
    // The override, where one is set, takes the place of the live modifier state.
    return altKeyOverride != nullptr ? altKeyOverride() : juce::ModifierKeys::currentModifiers.isAltDown();
}

void DmxUniverse::spreadChase (float x)
{
    // NaN and infinities are ignored before any channel is touched.
    if (! std::isfinite (x))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);

    // Only selected channels with a running oscillator take part, in index order.
    std::array<int, numChannels> chosen {};
    int m = 0;
    for (int i = 0; i < numChannels; ++i)
        if (channels[(size_t) i]->isSelected() && oscType[(size_t) i] > 0)
            chosen[(size_t) m++] = i;

    if (m == 0)
        return;

    // With one channel, or with Alt held, every chosen channel gets x itself and no spread
    // happens.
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
    // With x = 0.5 and m = 4 the step is 0.125 and the channels get 0, 0.125, 0.25 and 0.375; with
    // x = 2 they get 0, 0.5, 0 and 0.5.
    float v = 0.0f;
    for (int k = 0; k < m; ++k)
    {
        // A negative x walks the channels from the last one: with x = -0.5 and m = 4 the last
        // channel gets 0 and the first 0.375. With x = 0 every channel gets 0, whichever the
        // order.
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
    // While running, the new frequency is computed from the time period; the seconds are stored
    // either way.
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
    // While running, the new frequency is computed from the tempo-synced period; the speed index
    // is stored either way.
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
    // The shape goes to the table unclamped here; only the start of an oscillator clamps it to
    // 0..1.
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
    // Any non-zero value counts as inverted in the handler, but the value itself is kept as given.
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
    // Any non-zero value enables the channel; setActive is called only when the state actually
    // changes.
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
    // Gain is the only follower setting after which updateModulatedFlag runs; attack, release,
    // direction and band leave the flag as it is.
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
        // Disabled channels keep all their settings.
        if (enabled[c] == 0)
            continue;

        StlFollower& follower = followers[c];
        // With no follower gain the modulation goes off first; it is set again below from the
        // default oscillator type.
        if (follower.getGain() == 0.0f)
            channels[c]->setModulationActive (false);

        // The type is stored directly, without setOscType's table rebuild, and before setOscSpeed
        // and setOscShape, so those two rebuild only if the default type is a running one.
        oscType[c] = defaultOscType;
        oscAmount[c] = defaultOscAmount;
        oscChase[c] = defaultOscChase;
        lfos[c].setPhaseOffset (defaultOscChase);
        syncPair (i, true);

        setOscSpeed (i, defaultOscSpeed);
        // The time is stored directly, after setOscSpeed has already set any frequency.
        oscTime[c] = defaultOscTime;
        setOscShape (i, defaultOscShape);

        invert[c] = 0;
        handler->SetInvert (i, false);

        follower.setAttack (StlFollower::defaultAttack);
        follower.setRelease (StlFollower::defaultRelease);
        // The gain is zeroed directly, so updateModulatedFlag does not run here.
        follower.setGain (0.0f);

        // The modulation follows the default oscillator type alone, since the follower gain is now
        // zero.
        channels[c]->setModulationActive (oscType[c] > 0);

        follower.setDirection (0);
        follower.setBand (0);
    }
}

bool DmxUniverse::isChannelDefault (int i) const
{
    // An index outside the channels never counts as default.
    if (! isChannelIndex (i))
        return false;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    // Each setting is compared exactly, as a double, with the table's default.
    for (const ChannelSettingInfo& info : channelSettings)
        if (readChannelSetting (info.setting, (size_t) i) != info.defaultValue)
            return false;
    return true;
}

//==============================================================================
namespace
{
// The table lists the settings in their order.
constexpr bool isInOrder()
{
    // Position k of the table holds setting k; otherwise the build fails.
    for (int k = 0; k < numChannelSettings; ++k)
        if (static_cast<int> (channelSettings[(size_t) k].setting) != k)
            return false;
    return true;
}
static_assert (isInOrder());
// The table's defaults for attack and release match the follower's own, so a channel reset by
// resetChannels counts as default.
static_assert (getChannelSettingInfo (ChannelSetting::stlAttack).defaultValue == StlFollower::defaultAttack);
static_assert (getChannelSettingInfo (ChannelSetting::stlRelease).defaultValue == StlFollower::defaultRelease);
} // namespace

// Takes no lock: the callers shown here hold dmxLock. Integer settings widen to double exactly;
// 0.0 comes back only for a value outside the enumeration.
double DmxUniverse::readChannelSetting (ChannelSetting setting, size_t c) const
{
    const StlFollower& f = followers[c];
    switch (setting)
    {
        case ChannelSetting::oscType:      return oscType[c];
        case ChannelSetting::oscAmount:    return oscAmount[c];
        case ChannelSetting::oscChase:     return oscChase[c];
        case ChannelSetting::oscSpeed:     return oscSpeed[c];
        case ChannelSetting::oscTime:      return oscTime[c];
        case ChannelSetting::oscShape:     return oscShape[c];
        case ChannelSetting::invert:       return invert[c];
        case ChannelSetting::enabled:      return enabled[c];
        case ChannelSetting::stlAttack:    return f.getAttack();
        case ChannelSetting::stlRelease:   return f.getRelease();
        case ChannelSetting::stlGain:      return f.getGain();
        case ChannelSetting::stlDirection: return f.getDirection();
        case ChannelSetting::stlBand:      return f.getBand();
    }
    return 0.0;
}

// Writes the raw values: no table is rebuilt, no modulation flag changes and nothing is queued for
// output; only invert also reaches the handler. The conversion to int truncates toward zero, so
// 2.9 stores 2 and -0.5 stores 0. Takes no lock itself.
void DmxUniverse::storeChannelSetting (ChannelSetting setting, size_t c, double value)
{
    const auto integer = static_cast<int> (value);
    const auto real = static_cast<float> (value);
    StlFollower& f = followers[c];
    switch (setting)
    {
        case ChannelSetting::oscType:      oscType[c] = integer; break;
        case ChannelSetting::oscAmount:    oscAmount[c] = real; break;
        case ChannelSetting::oscChase:     oscChase[c] = real; break;
        case ChannelSetting::oscSpeed:     oscSpeed[c] = integer; break;
        case ChannelSetting::oscTime:      oscTime[c] = real; break;
        case ChannelSetting::oscShape:     oscShape[c] = real; break;
        case ChannelSetting::invert:
            invert[c] = integer;
            DmxHandler::GetInstance()->SetInvert ((int) c, integer != 0);
            break;
        case ChannelSetting::enabled:      enabled[c] = integer; break;
        case ChannelSetting::stlAttack:    f.setAttack (real); break;
        case ChannelSetting::stlRelease:   f.setRelease (real); break;
        case ChannelSetting::stlGain:      f.setGain (real); break;
        case ChannelSetting::stlDirection: f.setDirection (integer); break;
        case ChannelSetting::stlBand:      f.setBand (integer); break;
    }
}

// Each setter checks the index and takes dmxLock itself.
void DmxUniverse::setChannelSetting (ChannelSetting setting, int i, double value)
{
    const auto integer = static_cast<int> (value);
    const auto real = static_cast<float> (value);
    switch (setting)
    {
        case ChannelSetting::oscType:      setOscType (i, integer); break;
        case ChannelSetting::oscAmount:    setOscAmount (i, real); break;
        case ChannelSetting::oscChase:     setOscChase (i, real); break;
        case ChannelSetting::oscSpeed:     setOscSpeed (i, integer); break;
        case ChannelSetting::oscTime:      setOscTime (i, real); break;
        case ChannelSetting::oscShape:     setOscShape (i, real); break;
        case ChannelSetting::invert:       setInvert (i, integer); break;
        case ChannelSetting::enabled:      setEnabled (i, integer); break;
        case ChannelSetting::stlAttack:    setStlAttack (i, real); break;
        case ChannelSetting::stlRelease:   setStlRelease (i, real); break;
        case ChannelSetting::stlGain:      setStlGain (i, real); break;
        case ChannelSetting::stlDirection: setStlDirection (i, integer); break;
        case ChannelSetting::stlBand:      setStlBand (i, integer); break;
    }
}

void DmxUniverse::setChannelSettingForSelected (ChannelSetting setting, double value)
{
    const auto integer = static_cast<int> (value);
    const auto real = static_cast<float> (value);
    // Takes no lock for the walk itself; each setter locks on its own, so the selection can change
    // between channels, unlike with forSelected.
    const auto eachSelected = [this, setting, value] {
        for (int i = 0; i < numChannels; ++i)
            if (channels[(size_t) i]->isSelected())
                setChannelSetting (setting, i, value);
    };

    switch (setting)
    {
        case ChannelSetting::oscType:      setOscTypeForSelected (integer); break;
        // The chase of several selected channels is spread over them rather than copied to each.
        case ChannelSetting::oscChase:     spreadChase (real); break;
        case ChannelSetting::oscAmount:
        case ChannelSetting::oscSpeed:
        case ChannelSetting::oscTime:
        case ChannelSetting::oscShape:     eachSelected(); break;
        case ChannelSetting::invert:       setInvertForSelected (integer); break;
        case ChannelSetting::enabled:      setEnabledForSelected (integer); break;
        case ChannelSetting::stlAttack:    setStlAttackForSelected (real); break;
        case ChannelSetting::stlRelease:   setStlReleaseForSelected (real); break;
        case ChannelSetting::stlGain:      setStlGainForSelected (real); break;
        case ChannelSetting::stlDirection: setStlDirectionForSelected (integer); break;
        case ChannelSetting::stlBand:      setStlBandForSelected (integer); break;
    }
}

double DmxUniverse::getChannelSetting (ChannelSetting setting, int n) const
{
    // n counts from 1, so n = 1 reads index 0; a number outside the channels gets the table's
    // default without taking the lock.
    if (n < 1 || n > numChannels)
        return getChannelSettingInfo (setting).defaultValue;
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    return readChannelSetting (setting, (size_t) (n - 1));
}

// Each getter narrows the double back to its setting's type; values widened from int or float come
// back exactly.
int DmxUniverse::getOscType (int n) const { return static_cast<int> (getChannelSetting (ChannelSetting::oscType, n)); }
float DmxUniverse::getOscAmount (int n) const { return static_cast<float> (getChannelSetting (ChannelSetting::oscAmount, n)); }
float DmxUniverse::getOscChase (int n) const { return static_cast<float> (getChannelSetting (ChannelSetting::oscChase, n)); }
float DmxUniverse::getOscTime (int n) const { return static_cast<float> (getChannelSetting (ChannelSetting::oscTime, n)); }
int DmxUniverse::getOscSpeed (int n) const { return static_cast<int> (getChannelSetting (ChannelSetting::oscSpeed, n)); }
float DmxUniverse::getOscShape (int n) const { return static_cast<float> (getChannelSetting (ChannelSetting::oscShape, n)); }
int DmxUniverse::getInvert (int n) const { return static_cast<int> (getChannelSetting (ChannelSetting::invert, n)); }
int DmxUniverse::getEnabled (int n) const { return static_cast<int> (getChannelSetting (ChannelSetting::enabled, n)); }
float DmxUniverse::getStlGain (int n) const { return static_cast<float> (getChannelSetting (ChannelSetting::stlGain, n)); }
float DmxUniverse::getStlAttack (int n) const { return static_cast<float> (getChannelSetting (ChannelSetting::stlAttack, n)); }
float DmxUniverse::getStlRelease (int n) const { return static_cast<float> (getChannelSetting (ChannelSetting::stlRelease, n)); }
int DmxUniverse::getStlDirection (int n) const { return static_cast<int> (getChannelSetting (ChannelSetting::stlDirection, n)); }
int DmxUniverse::getStlBand (int n) const { return static_cast<int> (getChannelSetting (ChannelSetting::stlBand, n)); }

} // namespace velta
