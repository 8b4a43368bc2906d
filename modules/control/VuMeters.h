#pragma once

// The level meters: "Meter" (type id 97) measures one signal, "Meter Stereo" (9100) two.
// A signal reaches a meter as the modulation source of a level parameter (a VuParam);
// every engine sub-block the meter scans its levels, and the editor draws each as a VU
// meter. Direction, Decay and Hold shape the ballistics of all of a meter's levels;
// Inertia (and the stereo meter's Fallback) are stored settings that nothing reads. The
// stereo meter also writes its left level into "Display" as dB text. No audio pins.
//
// Built and destroyed on the message thread; clock ticks and silence changes on the
// audio thread; the editor reads the levels on the message thread.

#include "engine/graph/ADspModule.h"

#include <string>

namespace velta
{

class ADspParam;
class EnumParam;
class StringVuParam;
class VuParam;

class VuMeter : public ADspModule
{
public:
    static constexpr int typeId = 97;

    // Parameters "Level", "Direction" ("Up", "Down"), "Decay" (0..0.95, 0.5), "Hold"
    // (0..5 s, 0.5) and "Inertia" (0..500, 0); an every-block observer of the root clock.
    VuMeter (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Leaves the root clock.
    ~VuMeter() override;

    VuMeter (const VuMeter&) = delete;
    VuMeter& operator= (const VuMeter&) = delete;

    // A level whose input went silent or came back starts again from rest. Audio thread.
    void silenceChanged (ADspConnectable* pin, bool silent) override;

    // Levels at rest; hold times follow the present sample rate.
    void reset() override;

    // Scans the levels. Audio thread.
    void clockTick (int numSamples) override;

    VuParam* getLevelParam() const noexcept { return levelParam; }
    EnumParam* getDirectionParam() const noexcept { return direction; }
    ADspParam* getDecayParam() const noexcept { return decay; }
    ADspParam* getHoldParam() const noexcept { return hold; }
    ADspParam* getInertiaParam() const noexcept { return inertia; }

protected:
    // A level parameter linked to this meter's Direction, Decay and Hold, narrowed to
    // -60..0 dB; the caller adds it.
    VuParam* makeLevel (const std::string& levelName);

    // Level or, in the stereo meter, either level; null for other pins.
    virtual VuParam* levelOf (ADspConnectable* pin) const;

private:
    VuParam* levelParam = nullptr;
    EnumParam* direction = nullptr;
    ADspParam* decay = nullptr;
    ADspParam* hold = nullptr;
    ADspParam* inertia = nullptr;
};

class VuMeter_S : public VuMeter
{
public:
    static constexpr int typeId = 9100;

    // The mono meter with "Level" renamed "L Level", then "R Level", "Display" ("-inf")
    // and "Fallback" ("OFF", "ON"; at "ON").
    VuMeter_S (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    void reset() override;

    // Scans both levels, then the left level's dB text goes to "Display". Audio thread.
    void clockTick (int numSamples) override;

    VuParam* getRightLevelParam() const noexcept { return rightLevel; }
    StringVuParam* getDisplayParam() const noexcept { return display; }
    EnumParam* getFallbackParam() const noexcept { return fallback; }

protected:
    VuParam* levelOf (ADspConnectable* pin) const override;

private:
    VuParam* rightLevel = nullptr;
    StringVuParam* display = nullptr;
    EnumParam* fallback = nullptr;
};

} // namespace velta
