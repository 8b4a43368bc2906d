#pragma once

// A module parameter: a named float with a range, a default, optional smoothing, an
// optional modulation signal (it is a mono input pin), an optional MIDI assignment, a
// host index and some editor state. Modules read it per sample with getValue (audio
// thread, no allocation, no parent walk: the root is found once at construction);
// everybody else writes it with setValue from any thread and learns of changes through
// its notifications, which run on the writing thread. Values are relaxed atomics: no
// ordering between fields is promised.

#include <cstdint>
#include <string>

#include "engine/graph/EngineRoot.h"
#include "engine/midi/MidiAssignment.h"
#include "engine/model/ParamClock.h"
#include "engine/model/ParamValueState.h"
#include "engine/model/Pins.h"
#include "engine/model/RelaxedAtomic.h"

namespace velta
{

class ADspParam : public InputPinM, public ParamClockSmoothable
{
public:
    static constexpr int blockSize = 64;       // samples per engine sub-block
    static constexpr uint8_t noController = 255;
    static constexpr uint8_t anyChannel = 255;
    static constexpr uint8_t noteBase = 128;   // a note n is stored as controller 128 + n

    // A low byte of flags that is not 0 makes the parameter smoothable: it joins the
    // root ParamClock's smoothing list (skipped without a root). The value starts at def
    // unclamped. The module adds the parameter itself (ADspModule::addParam).
    ADspParam (ADspModule* owner, const std::string& name, float min, float max, float def, uint8_t kind = 0, int flags = 0);

    // An unowned parameter with empty texts, for kinds that set the rest themselves.
    ADspParam();

    // Leaves the smoothing list, notifies code 7 and tells the root.
    ~ADspParam() override;

    ADspParam* asParam() noexcept override { return this; }

    //==============================================================================
    // Modulation input (slots 1 and 2). Message thread.
    void connect (OutputPinM* output) override;
    void disconnect() override;

    //==============================================================================
    // Value. Any thread.

    // Clamps (reversed bounds allowed), then jumps or starts a ramp; raises the change
    // counter and notifies code only when the stored value (or the target while
    // smoothing) changes. NaN changes nothing.
    virtual void setValue (float x, int code = Notification::valueChanged);

    // As setValue, but notifies code 1 even when x is the current value. NaN changes nothing.
    void forceValue (float x);

    // The effective value of sample i (clamped to 0..63) of the current sub-block:
    // the modulation (plus the value when additive) unless dragging, else the ramp
    // while smoothing in an active engine, else the value; clamped to the range.
    // Audio thread, and the editor with i = 0.
    float getValue (int i = 0) const noexcept
    {
        i = (i < 0) ? 0 : (i >= blockSize ? blockSize - 1 : i);
        const auto state = valueState.load();
        float a;

        if (modulated && ! dragging)
        {
            const float m = i == 0 ? getModulationStart() : modulationBuffer[i];
            a = additive ? m + state.value : m;
        }
        else if (! smoothing || state.rampDone)
            a = state.value;
        else
            // The ramp buffer holds the clock's last step; after a later write it is
            // stale until the next tick, and the value stands.
            a = (root != nullptr && root->isActive() && rampWrites.get() == state.writes) ? rampBuffer[i] : state.value;

        return clampToRange (a);
    }

    // target while smoothing, else value.
    float getBaseValue() const noexcept { return smoothing ? target.get() : valueState.getValue(); }

    // The value the parameter is on its way to: the base value, or where a move of its
    // own ends (a DMX channel's crossfade). Any thread.
    virtual float getTargetValue() const { return getBaseValue(); }

    // The stored value without modulation or clamping.
    float getStoredValue() const noexcept { return valueState.getValue(); }

    // value rounded half away from zero.
    int getRoundedValue() const noexcept;

    // 0 when the bounds are equal.
    virtual float getNormalisedValue (int i = 0) const;
    float getNormalisedBaseValue() const;
    float normalise (float x) const;
    void setNormalisedValue (float x);

    float getMin() const noexcept { return minValue; }
    float getMax() const noexcept { return maxValue; }
    float getConstructedMin() const noexcept { return constructedMin; }
    float getConstructedMax() const noexcept { return constructedMax; }
    float getDefaultValue() const noexcept { return defaultValue; }
    void setDefaultValue (float x) noexcept { defaultValue = x; }

    // Narrow the range within the constructed bounds and re-apply the value; setMax
    // makes equal bounds max = min + 1.
    void setMin (float x);
    void setMax (float x);
    void setRange (float min, float max);

    //==============================================================================
    // Texts (slots 5 to 9). Any thread.
    virtual std::string getValueText (bool precise = false) const;
    virtual std::string getStoredValueText (bool precise = false) const;
    virtual void setValueText (const std::string& text);
    virtual float textToValue (const std::string& text) const;
    virtual std::string valueToText (float x, bool precise = false) const;

    //==============================================================================
    // Smoothing.
    void setSmoothing (bool on);
    bool isSmoothing() const noexcept { return smoothing; }
    bool isSmoothable() const noexcept { return smoothable; }
    bool isSmoothDone() const noexcept { return valueState.isRampDone(); }
    float getTarget() const noexcept { return target; }

    // Kept within 0.001..1.0.
    void setSmoothFactor (float f);
    float getSmoothFactor() const noexcept { return smoothFactor; }

    void updateSmoothStep();
    float getSmoothStep() const noexcept { return smoothStep; }

    // One clock tick of n samples (cut to 64); false when the parameter stands still
    // until a write or setSmoothing wakes the clock. Audio thread only.
    bool smooth (int numSamples) override;

    //==============================================================================
    // Modulation.

    // Turns use of the modulation buffer on or off (off fills it with 0), then
    // notifies code 1. A module that drives the parameter itself writes the buffer.
    void setModulationActive (bool on);
    bool isModulated() const noexcept { return modulated; }

    float* getModulationBuffer() noexcept { return modulationBuffer; }
    const float* getModulationBuffer() const noexcept { return modulationBuffer; }

    // Sample 0 of the modulation block is what the editor shows of a modulated value,
    // read on the message thread while the audio thread writes the block: that one
    // sample is stored and loaded as a relaxed atomic. Any thread.
    float getModulationStart() const noexcept
    {
        float x;
        __atomic_load (&modulationBuffer[0], &x, __ATOMIC_RELAXED);
        return x;
    }

    // Fills the modulation block with x. The thread that drives the modulation.
    void fillModulation (float x) noexcept;
    const float* getRampBuffer() const noexcept { return rampBuffer; }

    bool isAdditive() const noexcept { return additive; }
    void setAdditive (bool on) noexcept { additive = on; }

    // What an output pin calls to feed this parameter.
    MonoInputHandler getModulationHandler() noexcept { return MonoInputHandler::bind<&ADspParam::receiveModulation> (this); }

    // Copies a block (cut to 64) into the modulation buffer when it differs, then raises
    // the change counter and notifies code 1; returns 0. Audio thread.
    int receiveModulation (const float* samples, int numSamples, int latency, bool silent);

    //==============================================================================
    // MIDI assignment. Message thread (or the audio thread when a learn completes).

    // The channel is shared by both assignments. Each setter stores only the low 8 bits
    // of channel and controller and the low 16 of the NRPN. The root lists a parameter
    // while it has a controller or note (an NRPN) assigned; an assignment that changes
    // moves to the end of its list, one that does not change is not touched, and "no
    // controller" (255) or NRPN -1 takes the parameter off the list.
    void setMidiCc (int channel, int controller);
    void setMidiNrpn (int channel, int nrpn);

    // Both at once: as setMidiCc (channel, controller) then setMidiNrpn (channel, nrpn).
    void setMidiAssignment (int channel, int controller, int nrpn);

    void getMidiCc (int& channel, int& controller) const noexcept;
    void getMidiNrpn (int& channel, int& nrpn) const noexcept;
    int getMidiChannel() const noexcept { return midiChannel; }
    int getMidiController() const noexcept { return midiController; }
    int getMidiNrpnNumber() const noexcept { return midiNrpn; }
    MidiAssignment getMidiAssignment() const noexcept { return { midiChannel, midiController, midiNrpn }; }

    // Channel 255 and no controller; channel 255 and NRPN -1.
    void clearMidiCc();
    void clearMidiNrpn();

    // Each returns whether the event matched; a matching event sets the value through
    // the curve. Controller 255 never matches (a note 127 cannot be assigned). Audio thread.
    bool receiveCc (int channel, int controller, int value);
    bool receiveNrpn (int channel, int nrpn, int value);
    bool receiveNote (int channel, int noteController, int velocity);

    // 0 linear, 1 cube, 2 cube root.
    void setCurve (int newCurve) noexcept { curve = newCurve; }
    int getCurve() const noexcept { return curve; }
    float applyCurve (float x) const noexcept;

    float getNoteRestValue() const noexcept { return noteRestValue; }

    //==============================================================================
    // Flags and texts.
    void setActive (bool on);   // a change notifies code 11
    bool isActive() const noexcept { return active; }

    void setSelected (bool on); // a change notifies code 18
    bool isSelected() const noexcept { return selected; }

    void setChaos (bool on) noexcept { chaos = on; }
    bool isChaos() const noexcept { return chaos; }

    // The editor's user drags this parameter's control: modulation is ignored.
    void setDragging (bool on) noexcept { dragging = on; }
    bool isDragging() const noexcept { return dragging; }

    // A host gesture of the editor runs: the plug-in ignores the host's writes.
    void setGestureActive (bool on) noexcept { gestureActive = on; }
    bool isGestureActive() const noexcept { return gestureActive; }

    // The editor edits a group of parameters together.
    void setGroupEdit (bool on) noexcept { groupEdit = on; }
    bool isGroupEdit() const noexcept { return groupEdit; }

    void setHostIndex (int index) noexcept { hostIndex = index; }
    int getHostIndex() const noexcept { return hostIndex; }

    // No notification (the lighting core notifies code 6 itself).
    void setLabel (const std::string& text) { label = text; }
    std::string getLabel() const { return label; }
    void setInfoText (const std::string& text) { infoText = text; }
    std::string getInfoText() const { return infoText; }

    void notifyGeneralChange() { notify (Notification::generalChange); }

    // The root found at construction; nullptr without one.
    EngineRoot* getEngineRoot() const noexcept { return root; }

    // A level display (a meter module's level parameter): it carries a measurement, not
    // a setting. Ask through isMeterParam.
    virtual bool isMeter() const noexcept { return false; }

protected:
    float clampToRange (float a) const noexcept
    {
        const float min = minValue;
        const float max = maxValue;
        const float lo = min < max ? min : max;
        const float hi = min < max ? max : min;
        return a > hi ? hi : (a < lo ? lo : a);
    }

    // The clamp rule of setValue: the larger bound wins above, the smaller below.
    float clampForStore (float x) const noexcept;

    // Sets the stored value without notification (kinds that adjust it afterwards).
    void storeValue (float x) noexcept { valueState.writeValue (x); }

private:
    friend class EngineRoot; // files the assignment and writes it in one step

    void changeMidiAssignment (const MidiAssignment& next);

    // Tells the root's clock that this parameter may move again.
    void wakeClock() const;

    EngineRoot* root = nullptr;
    int hostIndex = -1;
    RelaxedAtomic<bool> active { true };
    RelaxedAtomic<uint8_t> midiChannel { anyChannel };
    RelaxedAtomic<uint8_t> midiController { noController };
    RelaxedAtomic<int16_t> midiNrpn { -1 };
    std::string infoText;
    RelaxedAtomic<bool> selected { false };
    float modulationBuffer[blockSize];
    float rampBuffer[blockSize];
    ParamValueState valueState { 0.0f };
    RelaxedAtomic<float> minValue { 0.0f };
    RelaxedAtomic<float> maxValue { 1.0f };
    float constructedMin = 0.0f;
    float constructedMax = 1.0f;
    RelaxedAtomic<float> noteRestValue { -1.0f };
    bool additive = false;
    float defaultValue = 0.0f;
    RelaxedAtomic<bool> modulated { false };
    bool chaos = true;
    bool smoothable = false;
    RelaxedAtomic<bool> smoothing { false };
    RelaxedAtomic<float> target { 0.0f };
    float smoothFactor = 1.0f;
    RelaxedAtomic<float> smoothStep { 0.001f };
    RelaxedAtomic<uint32_t> rampWrites { 0 };   // the write count the ramp buffer was computed for
    int curve = 0;
    RelaxedAtomic<bool> dragging { false };
    std::string label { " " };
    RelaxedAtomic<bool> gestureActive { false };
    RelaxedAtomic<bool> groupEdit { false };
};

// Whether param is a meter: never offered to the host and never stored in a snapshot
// of the current values. The one test for both. Any thread.
inline bool isMeterParam (const ADspParam& param) noexcept
{
    return param.isMeter();
}

} // namespace velta
