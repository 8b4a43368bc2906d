#pragma once

// The parameter of one DMX channel of a universe: 256 items ("0".."255" or a fixture's
// value names) plus the channel number, a caption for the channel strip, a stepped
// flag and the state of one crossfade toward a new value. setValue runs on any thread;
// the crossfade is armed and advanced under dmxLock (state reader and universe tick).
// Also: DmxSpeedParam, the universe's "Master Speed".

#include "engine/model/ParamKinds.h"
#include "engine/model/RelaxedAtomic.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velta
{

class DmxUniverse;

// The items "0".."255", one list shared by every channel of every universe and every
// single-channel module.
const EnumParam::ItemList& numberedDmxItems();

class DmxChannelParam : public EnumParam
{
public:
    // The universe is the owning module when that is a DmxUniverse.
    DmxChannelParam (ADspModule* module, const std::string& name, ItemList items,
                     int channelNumber, float sampleRate);

    // While a crossfade is armed a different value only becomes the new target (from the
    // channel's present value); otherwise the crossfade ends and the value is set with
    // notification 1, whatever code is given.
    void setValue (float value, int code = Notification::valueChanged) override;

    // Where an armed crossfade ends; the base value without one.
    float getTargetValue() const override { return fadeArmed ? fadeTo.get() : getBaseValue(); }

    // Arms a crossfade over crossfadeSeconds, jumping at half time with snap; nothing
    // when crossfadeSeconds is not above 0. Caller holds dmxLock.
    void armFade (bool snap);

    // Moves an armed crossfade by n samples; at its end the modulated flag becomes
    // keepModulation and the crossfade is over. Caller holds dmxLock; audio thread.
    void advanceFade (int samples, bool keepModulation);

    // Notifies code 6.
    void setCaption (const std::string& text);
    std::string getCaption() const;

    // The fixture file placed on this channel; empty without a fixture.
    void setFixtureFile (const std::string& path);
    std::string getFixtureFile() const;

    void setStepped (bool on) { stepped = on; }
    bool isStepped() const { return stepped; }

    int getChannel() const { return channel; }
    DmxUniverse* getUniverse() const { return universe; }

    bool isFadeArmed() const { return fadeArmed; }
    bool isFadeSnap() const { return fadeSnap; }
    float getFadeFrom() const { return fadeFrom; }
    float getFadeTo() const { return fadeTo; }
    float getFadeLength() const { return fadeLength; }
    float getFadePosition() const { return fadePosition; }
    uint32_t getFadeElapsed() const { return fadeElapsed; }

private:
    int channel = 0;
    DmxUniverse* universe = nullptr;
    mutable std::mutex textLock;  // caption and fixture file
    std::string caption;
    std::string fixtureFile;
    RelaxedAtomic<bool> stepped { false };
    RelaxedAtomic<float> fadeFrom { 0.0f };
    RelaxedAtomic<float> fadeTo { 0.0f };
    RelaxedAtomic<bool> fadeArmed { false };
    RelaxedAtomic<bool> fadeSnap { false };
    float sampleRate = 44100.0f;  // of construction; never updated
    RelaxedAtomic<float> fadeLength { 0.0f };
    RelaxedAtomic<float> fadePosition { 0.0f };
    RelaxedAtomic<uint32_t> fadeElapsed { 0 };
};

// "Master Speed": the oscillator speed factor 0.25..4, shown as the resulting tempo.
class DmxSpeedParam : public ADspParam
{
public:
    DmxSpeedParam (ADspModule* module, const std::string& name, float min, float max, float def, int flags);

    // "[120 bpm]" while the factor counts as 1 (0.95..1.05), else factor x tempo "240 bpm".
    std::string valueToText (float x, bool precise = false) const override;
    // A typed tempo in bpm gives the factor that yields it.
    float textToValue (const std::string& text) const override;

    // The host tempo the texts use; set by the universe's tick. Any thread.
    void setTempo (float bpm) { tempo = bpm; }
    float getTempo() const { return tempo; }

private:
    RelaxedAtomic<float> tempo { 120.0f };
};

} // namespace velta
