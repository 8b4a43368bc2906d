/*
 * Implements a parameter: a clamped stored value with optional smoothing, a one-block modulation
 * buffer fed by a connected output, and MIDI controller, note and NRPN assignments. setValue
 * clamps the value and either writes it at once or sets a target and starts a ramp. The root's
 * parameter clock wakes for the ramp, and smooth advances it one tick at a time until it reaches
 * the target. Assignment changes go through the root when there is one. receiveCc, receiveNrpn and
 * receiveNote map incoming values onto the range through applyCurve and store them with setValue.
 */
#include "engine/model/ADspParam.h"

#include "engine/graph/ADspModule.h"
#include "engine/files/TextNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velta
{
namespace
{
    // A ramp ends within a thousandth of the range. Example: range 0..10 gives smoothStep 0.01.
    constexpr float smoothStepShare = 0.001f; // a ramp ends within a thousandth of the range

    void fill (float* buffer, float x) noexcept
    {
        std::fill (buffer, buffer + ADspParam::blockSize, x);
    }

    // Sample 0 of a modulation block is read on other threads (see getModulationStart).
    void storeModulationStart (float* buffer, float x) noexcept
    {
        // A relaxed atomic store, so a reader on another thread sees the whole old or new float.
        __atomic_store (&buffer[0], &x, __ATOMIC_RELAXED);
    }

    // The root above the owner's parent: the owner is still being built, and a module
    // without a parent (an engine root's own parameters, test modules) has none.
    EngineRoot* rootAbove (ADspModule* owner)
    {
        return (owner != nullptr && owner->getParent() != nullptr) ? findEngineRoot (owner->getParent()) : nullptr;
    }
} // namespace

ADspParam::ADspParam (ADspModule* owner, const std::string& name, float min, float max, float def, uint8_t kind, int flags)
    : InputPinM (owner, name, MonoInputHandler {}, kind),
      root (rootAbove (owner)),
      valueState (def),
      minValue (min),
      maxValue (max),
      constructedMin (min),
      constructedMax (max),
      defaultValue (def)
{
    setHandler (getModulationHandler());
    setClassName ("ADspParam");
    setHelpId ("nohelp");
    // The modulation buffer starts at 1, the same value disconnect leaves it at.
    fillModulation (1.0f);
    fill (rampBuffer, 1.0f);
    additive = root != nullptr && root->getCreationFlag();
    updateSmoothStep();

    // Any of the low eight flag bits makes the parameter smoothable and registers it with the
    // root's clock. The destructor unregisters it under the same condition.
    if ((flags & 0xff) != 0)
    {
        smoothable = true;

        if (root != nullptr)
            if (auto* clock = root->getEngineParamClock())
                clock->addSmoothable (this);
    }
}

ADspParam::ADspParam()
    : InputPinM (nullptr, std::string(), MonoInputHandler {}, 0)
{
    setHandler (getModulationHandler());
    setClassName ("ADspParam");
    setHelpId ("nohelp");
    fillModulation (1.0f);
    fill (rampBuffer, 1.0f);
    updateSmoothStep();
}

ADspParam::~ADspParam()
{
    // Unregistering comes first, so the clock stops calling smooth on this parameter before
    // anything else is torn down.
    if (smoothable && root != nullptr)
        if (auto* clock = root->getEngineParamClock())
            clock->removeSmoothable (this);

    notify (Notification::paramAboutToBeDestroyed);

    if (root != nullptr)
        root->parameterDestroyed (this);
}

//==============================================================================
void ADspParam::connect (OutputPinM* output)
{
    // Any existing source is disconnected first, which refills the buffer with 1 and clears
    // modulated before the new source is stored.
    if (getSource() != nullptr)
        disconnect();

    if (output == nullptr)
        return;

    storeSource (output);
    // The buffer holds the stored value until the first receiveModulation call.
    fillModulation (getStoredValue());
    modulated = true;

    if (auto* owner = getOwner())
        owner->useFastParamClock();
}

void ADspParam::disconnect()
{
    if (getSource() != nullptr)
    {
        leaveSource();

        if (auto* owner = getOwner())
            owner->monoInputDisconnected (this);
    }

    fillModulation (1.0f);
    modulated = false;
}

//==============================================================================
float ADspParam::clampForStore (float x) const noexcept
{
    // Reversed ranges work too. Example: min 10, max 0; x = 12 gives 10, x = -3 gives 0. Equal
    // bounds always give that bound.
    const float lo = minValue;
    const float hi = maxValue;

    if (hi > lo)
        return x > hi ? hi : std::max (lo, x);

    return x > lo ? lo : std::max (hi, x);
}

void ADspParam::setValue (float x, int code)
{
    // NaN is dropped with no change count and no notification.
    if (std::isnan (x))
        return;

    const float v = clampForStore (x);

    if (! smoothing)
    {
        // An unchanged value raises no change count and sends no notification.
        if (v == getStoredValue())
            return;

        valueState.writeValue (v);
    }
    else
    {
        // The new value is compared with the target, not the stored value, so repeating the same
        // target during a ramp does not restart it.
        if (v == target.get())
            return;

        target = v;
        const float current = getStoredValue();

        // The ramp runs only on an active root and when the distance is at least smoothStep.
        // Example: range 0..10, current 2, v 2.005 gives a distance of 0.005, below 0.01, so the
        // value is written at once.
        if (root != nullptr && root->isActive() && ! (smoothStep > std::fabs (v - current)))
        {
            valueState.startRamp();
            wakeClock();
        }
        else
            valueState.write (v, true); // a jump ends any ramp
    }

    raiseChangeCount();
    notify (code);
}

void ADspParam::forceValue (float x)
{
    if (std::isnan (x))
        return;

    // Notifies here when setValue found nothing to change. (Storing x - 1 first to make
    // it differ fails for a value clamped to x - 1 or too large to change by 1, and lets
    // the audio thread read x - 1 meanwhile.)
    const int before = getChangeCount();
    // setValue raises the change count only when it stores something, so an unchanged count means
    // nothing was notified.
    setValue (x, Notification::valueChanged);

    if (getChangeCount() == before)
    {
        raiseChangeCount();
        notify (Notification::valueChanged);
    }
}

int ADspParam::getRoundedValue() const noexcept
{
    // Rounding is done in double. NaN gives 0, a value at or below INT_MIN gives INT_MIN, and one
    // above INT_MAX gives INT_MAX.
    const double v = std::round (static_cast<double> (getStoredValue()));

    if (! (v > static_cast<double> (std::numeric_limits<int>::min())))
        return std::isnan (v) ? 0 : std::numeric_limits<int>::min();

    if (v > static_cast<double> (std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();

    return static_cast<int> (v);
}

float ADspParam::normalise (float x) const
{
    const float min = minValue;
    const float range = maxValue - min;
    // A zero range gives 0 instead of dividing by zero. Example: min 0, max 10, x 2.5 gives 0.25.
    return range != 0.0f ? (x - min) / range : 0.0f;
}

float ADspParam::getNormalisedValue (int i) const { return normalise (getValue (i)); }
float ADspParam::getNormalisedBaseValue() const { return normalise (getBaseValue()); }

void ADspParam::setNormalisedValue (float x)
{
    // x is not clamped here; setValue clamps the result to the range.
    setValue (minValue + (maxValue - minValue) * x, Notification::valueChanged);
}

void ADspParam::setMin (float x)
{
    if (std::isnan (x))
        return;

    // The minimum can only rise above the constructed one. Example: constructed 0, setMin(-5)
    // gives 0. Then the value is clamped again to the new range.
    minValue = std::max (x, constructedMin);
    setValue (getBaseValue(), Notification::valueChanged);
    updateSmoothStep();
}

void ADspParam::setMax (float x)
{
    if (std::isnan (x))
        return;

    // The maximum can only fall below the constructed one. Example: constructed 0..10, with min 5,
    // setMax(5) stores 5 and the check below makes max 6.
    maxValue = std::min (x, constructedMax);
    setValue (getBaseValue(), Notification::valueChanged);
    updateSmoothStep();

    if (minValue.get() == maxValue.get())
        maxValue = minValue + 1.0f;
}

void ADspParam::setRange (float min, float max)
{
    // The minimum is set first, and each call clamps the value again.
    setMin (min);
    setMax (max);
}

//==============================================================================
std::string ADspParam::getValueText (bool precise) const { return valueToText (getValue (0), precise); }
std::string ADspParam::getStoredValueText (bool precise) const { return valueToText (getStoredValue(), precise); }

void ADspParam::setValueText (const std::string& text)
{
    setValue (textToValue (text), Notification::valueChanged);
}

float ADspParam::textToValue (const std::string& text) const
{
    float x = 0.0f;
    // Text that yields no number stores 0, which setValue then clamps.
    return scanText (text, "%f", x) == 1 ? x : 0.0f;
}

std::string ADspParam::valueToText (float x, bool) const
{
    // The precise flag is ignored; the text always has two decimals.
    return formatFixed (x, 2);
}

//==============================================================================
void ADspParam::setSmoothing (bool on)
{
    // The target restarts from the stored value, so turning smoothing on does not ramp towards an
    // old target.
    target = getStoredValue();
    smoothing = on;
    // A ramp left unfinished while smoothing was off carries on from here.
    wakeClock();
}

void ADspParam::wakeClock() const
{
    if (smoothable && root != nullptr)
        if (auto* clock = root->getEngineParamClock())
            clock->wake();
}

void ADspParam::setSmoothFactor (float f)
{
    if (std::isnan (f))
        return;

    // The factor is kept within 0.001..1 and NaN is dropped. Example: 0.1 makes each tick cover a
    // tenth of the remaining distance.
    smoothFactor = std::min (1.0f, std::max (0.001f, f));
}

void ADspParam::updateSmoothStep()
{
    // fabs keeps the step positive for reversed ranges.
    smoothStep = std::fabs (maxValue - minValue) * smoothStepShare;
}

bool ADspParam::smooth (int numSamples)
{
    // The return value tells the clock whether the ramp still runs: true while it moves, false
    // once it is done or smoothing is off.
    if (! smoothing)
        return false;

    // Every write below goes through step(), which fails when setValue wrote the value
    // since it was read here: the jump or the new target stands, and the next tick
    // carries on from it (a failed step counts as moving).
    const auto from = valueState.load();
    if (from.rampDone)
        return false;
    // No samples means no progress, but the ramp is still pending.
    if (numSamples <= 0)
        return true;

    // The tick is capped at blockSize because rampBuffer holds one block.
    const int n = std::min (numSamples, blockSize);
    const float current = from.value;
    const float goal = target;

    // Within smoothStep of the goal, the value snaps to it and the ramp is marked done.
    if (smoothStep > std::fabs (goal - current))
    {
        if (! valueState.step (from, goal, true))
            return true;
        raiseChangeCount();
        return false;
    }

    // Over n samples the value covers smoothFactor of the remaining distance. Example: current 0,
    // goal 10, factor 0.5, n 4 give an increment of 1.25 and rampBuffer 1.25, 2.5, 3.75, 5.
    const float increment = (goal - current) * smoothFactor / static_cast<float> (n);
    float x = current;

    for (int i = 0; i < n; ++i)
    {
        x += increment;
        rampBuffer[i] = x;
    }

    // A tick that cannot move the value (a zero step after equal bounds, or a step below
    // the float resolution at this value) would keep the ramp and its notifications
    // running for ever: it arrives instead.
    if (x == current)
    {
        if (! valueState.step (from, goal, true))
            return true;
        raiseChangeCount();
        return false;
    }

    // Passing false keeps the ramp open for the next tick.
    if (! valueState.step (from, x, false))
        return true;

    rampWrites = from.writes;
    notify (Notification::valueChanged);
    raiseChangeCount();
    return true;
}

//==============================================================================
void ADspParam::fillModulation (float x) noexcept
{
    // Samples 1 onward are filled plainly; sample 0 is stored atomically.
    std::fill (modulationBuffer + 1, modulationBuffer + blockSize, x);
    storeModulationStart (modulationBuffer, x);
}

void ADspParam::setModulationActive (bool on)
{
    modulated = on;

    // Turning modulation off fills 0, unlike disconnect, which fills 1.
    if (! on)
        fillModulation (0.0f);

    notify (Notification::valueChanged);
}

int ADspParam::receiveModulation (const float* samples, int numSamples, int, bool)
{
    if (samples == nullptr || numSamples <= 0)
        return 0;

    // At most one block is compared and copied.
    const size_t bytes = static_cast<size_t> (std::min (numSamples, blockSize)) * sizeof (float);

    // An unchanged block costs one compare: no copy, no notification, no change count.
    if (std::memcmp (samples, modulationBuffer, bytes) != 0)
    {
        // Samples 1 onward are copied plainly, then sample 0 is stored atomically.
        std::memcpy (modulationBuffer + 1, samples + 1, bytes - sizeof (float));
        storeModulationStart (modulationBuffer, samples[0]);
        notify (Notification::valueChanged);
        raiseChangeCount();
    }

    return 0;
}

//==============================================================================
void ADspParam::changeMidiAssignment (const MidiAssignment& next)
{
    // An unchanged assignment does nothing, even with a root.
    if (next == getMidiAssignment())
        return;

    // With a root, the change goes through reassignMidi; without one, the fields are stored
    // directly.
    if (root != nullptr)
        root->reassignMidi (*this, next);
    else
    {
        midiChannel = next.channel;
        midiController = next.controller;
        midiNrpn = next.nrpn;
    }
}

void ADspParam::setMidiCc (int channel, int controller)
{
    auto next = getMidiAssignment();
    // The channel is shared. Example: CC on channel 3 and NRPN 500 on channel 3; setMidiCc(5, 7)
    // leaves NRPN 500 on channel 5.
    next.channel = static_cast<uint8_t> (channel);
    next.controller = static_cast<uint8_t> (controller);
    changeMidiAssignment (next);
}

void ADspParam::setMidiNrpn (int channel, int nrpn)
{
    auto next = getMidiAssignment();
    next.channel = static_cast<uint8_t> (channel);
    next.nrpn = static_cast<int16_t> (nrpn);
    changeMidiAssignment (next);
}

void ADspParam::setMidiAssignment (int channel, int controller, int nrpn)
{
    changeMidiAssignment ({ static_cast<uint8_t> (channel), static_cast<uint8_t> (controller), static_cast<int16_t> (nrpn) });
}

void ADspParam::getMidiCc (int& channel, int& controller) const noexcept
{
    channel = midiChannel;
    controller = midiController;
}

void ADspParam::getMidiNrpn (int& channel, int& nrpn) const noexcept
{
    channel = midiChannel;
    nrpn = midiNrpn;
}

void ADspParam::clearMidiCc()
{
    auto next = getMidiAssignment();
    // Clearing the controller resets the shared channel to any, so a remaining NRPN then answers
    // on every channel.
    next.channel = anyChannel;
    next.controller = noController;
    changeMidiAssignment (next);
}

void ADspParam::clearMidiNrpn()
{
    auto next = getMidiAssignment();
    next.channel = anyChannel;
    next.nrpn = -1;
    changeMidiAssignment (next);
}

float ADspParam::applyCurve (float x) const noexcept
{
    // Curve 1 is a cube, so 0.5 gives 0.125. Curve 2 is a cube root, so 0.125 gives 0.5; at 0,
    // log10 gives minus infinity and pow returns 0.
    if (curve == 1)
        return x * x * x;

    if (curve == 2)
        return std::pow (10.0f, std::log10 (x) / 3.0f);

    return x;
}

bool ADspParam::receiveCc (int channel, int controller, int ccValue)
{
    // The parameter checks its own assignment again, so a call with another controller or channel
    // changes nothing and returns false.
    const int stored = midiController;
    const int storedChannel = midiChannel;

    // 255 is "no controller"; a note 127 would be stored as 255 too and is never matched.
    if (stored == noController || controller != stored || (storedChannel < 128 && storedChannel != channel))
        return false;

    const float min = minValue;
    // The value is masked to 0..127 and mapped onto the range. Example: 64 on a linear curve gives
    // 64 / 127, about 0.504 of the range.
    setValue (min + (maxValue - min) * applyCurve (static_cast<float> (ccValue & 127) / 127.0f), Notification::valueChanged);
    return true;
}

bool ADspParam::receiveNrpn (int channel, int nrpn, int nrpnValue)
{
    const int stored = midiNrpn;
    const int storedChannel = midiChannel;

    if (stored == -1 || nrpn != stored || (storedChannel < 128 && storedChannel != channel))
        return false;

    const float min = minValue;
    // Dividing by 16384 makes the top value 16383 land just under the maximum.
    setValue (min + (maxValue - min) * applyCurve (static_cast<float> (nrpnValue) / 16384.0f), Notification::valueChanged);
    return true;
}

bool ADspParam::receiveNote (int channel, int noteController, int velocity)
{
    const int stored = midiController;
    const int storedChannel = midiChannel;

    if (stored == noController || noteController != stored || (storedChannel < 128 && storedChannel != channel))
        return false;

    const float min = minValue;
    const float range = maxValue - min;

    // A note-off (velocity 0) while a note is held restores the value saved at its note-on; -1
    // means no note is held.
    if (velocity == 0 && noteRestValue.get() != -1.0f)
    {
        setValue (min + range * noteRestValue, Notification::valueChanged);
        noteRestValue = -1.0f;
        return true;
    }

    // A note-on raises the base by the rest of the range scaled by velocity. Example: base 0.25,
    // velocity 127, linear curve gives h 0.75 and the maximum; velocity 64 gives about 0.378, so
    // 0.628.
    const float g = getNormalisedBaseValue();
    noteRestValue = g;
    const float h = applyCurve ((1.0f - g) * static_cast<float> (velocity) / 127.0f);
    setValue (min + range * (g + h), Notification::valueChanged);
    return true;
}

//==============================================================================
void ADspParam::setActive (bool on)
{
    // An unchanged flag sends no notification.
    if (active.get() == on)
        return;

    active = on;
    notify (Notification::activeFlagChanged);
}

void ADspParam::setSelected (bool on)
{
    if (selected.get() == on)
        return;

    selected = on;
    notify (Notification::selectionChanged);
}

} // namespace velta
