#pragma once

// RangeDisplay (162, "Range Display"): one parameter, "Value", whose range is "Out Min"
// to "Out Max" and whose text shows it mapped onto "Disp Min" to "Disp Max" in a unit
// ("Units": "Float", "Int", "Time", "Decibels", "Percent", "Hertz"); typed texts are read
// back the same way. Whenever one of its parameters changes, the module sends the value
// of "Value" on "out" as a block of 64 equal samples.
//
// Threads: the parameters change on any thread. A change made inside the engine's audio
// work (a modulation signal or a MIDI-mapped change) is sent at once; one made on any
// other thread (editor, host, macro) is stored, and the module's next block on the audio
// thread sends it, so the graph is only ever pushed from the audio thread.

#include "engine/graph/ADspModule.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/RelaxedAtomic.h"

#include <atomic>
#include <string>

namespace velta
{

class DspModuleFactory;

// The parameter whose texts show its value in the display range and unit.
class RangeDisplayParam final : public ADspParam
{
public:
    // Units, in the item order of "Units".
    enum Units : int { floatUnits, intUnits, timeUnits, decibelUnits, percentUnits, hertzUnits };

    RangeDisplayParam (ADspModule* owner, const std::string& name, float min, float max, float def);

    // Any thread.
    void setUnits (int newUnits) noexcept { units = newUnits; }
    void setDisplayMin (float x) noexcept { displayMin = x; }
    void setDisplayMax (float x) noexcept { displayMax = x; }
    int getUnits() const noexcept { return units; }
    float getDisplayMin() const noexcept { return displayMin; }
    float getDisplayMax() const noexcept { return displayMax; }

    // The value mapped onto the display range, in the unit ("---" for an unknown unit).
    std::string valueToText (float x, bool precise = false) const override;

    // A number in the unit's base (ms, Hz, dB, %), any suffix ignored, 0 when there is
    // none, mapped back onto the range. With equal display bounds no number names a
    // value, and the value stays.
    float textToValue (const std::string& text) const override;

private:
    // The value's place in the range, mapped onto the display range.
    float displayed (float x) const noexcept;

    RelaxedAtomic<int> units { percentUnits };
    RelaxedAtomic<float> displayMin { 0.0f };
    RelaxedAtomic<float> displayMax { 1.0f };
};

//==============================================================================
class RangeDisplay final : public ADspModule, public Observer
{
public:
    RangeDisplay (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Leaves its parameters' observer lists and the ParamClock.
    ~RangeDisplay() override;

    // In the processed list: its block sends what other threads left to send.
    bool needsProcess() override { return true; }

    // Sends a stored change. Audio thread.
    void process (int numSamples) override;

    // Applies everything and sends, as after a change of every parameter. Message thread.
    void connectionsChanged() override;

    // Applies the change of one parameter (every one with no source) to "Value" and
    // sends. Any thread.
    void update (Observable* source, int code) override;

    OutputPinM* getOutPin() const noexcept { return outPin; }
    EnumParam* getUnitsParam() const noexcept { return unitsParam; }
    ADspParam* getDisplayMinParam() const noexcept { return displayMinParam; }
    ADspParam* getDisplayMaxParam() const noexcept { return displayMaxParam; }
    ADspParam* getOutMinParam() const noexcept { return outMinParam; }
    ADspParam* getOutMaxParam() const noexcept { return outMaxParam; }
    RangeDisplayParam* getValueParam() const noexcept { return valueParam; }

    // The value the module sends (-1 until "Value" has been read). Any thread.
    float getLastSent() const noexcept { return lastSent; }

private:
    // Pushes now inside the engine's audio work, else leaves it to the next block.
    void send();
    void push();

    OutputPinM* outPin = nullptr;
    EnumParam* unitsParam = nullptr;
    ADspParam* displayMinParam = nullptr;
    ADspParam* displayMaxParam = nullptr;
    ADspParam* outMinParam = nullptr;
    ADspParam* outMaxParam = nullptr;
    RangeDisplayParam* valueParam = nullptr;

    RelaxedAtomic<float> lastSent { -1.0f };
    std::atomic<bool> sendPending { false };
};

// Binds RangeDisplay to its factory row.
void registerRangeDisplayModules (DspModuleFactory& factory);

} // namespace velta
