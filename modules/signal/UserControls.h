#pragma once

// Control sources: one number offered as a parameter (the editor, the host, a MIDI
// assignment or a macro sets it) and sent as a constant signal out of the mono "Out",
// typically into a parameter of another module. The send happens at the root
// ParamClock's tick (the first one, then every 1024 samples, or every sub-block while
// the parameter is modulated), before any module of that sub-block runs.
// - UserControl (10002, "Control"): "Val", -1000..1000, sent as it is.
// - UserControlFloat (10004, "Real Number"): "Value", 0..20000.
// - UserControlInt (10005, "Integer Number"): "Value", whole numbers, sent whole.
// - UserControlDb (10006, "Decibel Number"): "Value" in dB, -30..30, sent as the gain
//   10^(dB / 20).
// - UserControlFrequency (9002, "Frequency Number"): "Value" in Hz, 20..20000.
// Built and destroyed on the message thread; clock ticks on the audio thread.

#include "engine/graph/ADspModule.h"

#include <string>

namespace velta
{

class ADspParam;
class DspModuleFactory;

namespace signal
{
// The frame of every user control: the parameter, "Out" and the send at each tick.
class ControlSource : public ADspModule
{
public:
    ~ControlSource() override;

    // In the processed list, with nothing to do there.
    bool needsProcess() override { return true; }

    // Sends numSamples copies of the signal. Audio thread.
    void clockTick (int numSamples) override;

    ADspParam* getValueParam() const noexcept { return valueParam; }
    OutputPinM* getOutPin() const noexcept { return outPin; }

    // What the module sends for a parameter value.
    virtual float toSignal (float value) const { return value; }

protected:
    ControlSource (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // The construction steps after the parameter is made: the working range, the
    // parameter, "Out" and the clock.
    void addValueParam (ADspParam* param, float workingMin, float workingMax);

private:
    ADspParam* valueParam = nullptr;
    OutputPinM* outPin = nullptr;
};
} // namespace signal

class UserControl final : public signal::ControlSource
{
public:
    UserControl (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
};

class UserControlFloat final : public signal::ControlSource
{
public:
    UserControlFloat (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
};

class UserControlInt final : public signal::ControlSource
{
public:
    UserControlInt (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // The whole part, toward zero and saturated (a modulated value is not cut before).
    float toSignal (float value) const override;
};

class UserControlDb final : public signal::ControlSource
{
public:
    UserControlDb (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // 10^(value / 20), in double precision.
    float toSignal (float value) const override;
};

class UserControlFrequency final : public signal::ControlSource
{
public:
    UserControlFrequency (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
};

// Binds the five user controls to their factory rows.
void registerUserControlModules (DspModuleFactory& factory);

} // namespace velta
