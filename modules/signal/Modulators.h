#pragma once

// The oscillator modules ("Oscillator"): control signals that swing between "Min" and
// "Max", pushed through the mono "Out" once per sub-block, typically into parameters of
// other modules.
// - DspModulator (10000): free-running at "Speed" Hz over a CycleTableLfo.
// - TempoModulator (10003): a CycleTableLfo whose cycle is "Period" note units ("Unit")
//   at its own "Tempo".
// - DspModulator2 (10007): a WavetableLfo with a period in milliseconds, pulse width,
//   band-limited ramps, linear interpolation, a "Trig" input whose rising edge through
//   0.5 restarts the cycle at "Phase", and an optional lock to the process-wide sample
//   clock ("Sync").
// Each item of "Type" plays the shape it names; "Noise" plays "Saw Dn".
// Built and destroyed on the message thread; they take their parameters at the root
// ParamClock's tick, and everything else runs on the audio thread (reset: the host's
// prepare). No allocation after construction.

#include "engine/dsp/TableOscillators.h"
#include "engine/graph/ADspModule.h"
#include "engine/model/ParamKinds.h"

#include <string>

namespace velta
{

class DspModuleFactory;

namespace signal
{
// The frame of the two table oscillators: "Min", "Max", the oscillator and "Out", and a
// block of the table read one step per sample.
class TableModulator : public ADspModule
{
public:
    bool needsProcess() override { return true; }

    // Audio thread.
    void process (int numSamples) override;

    ADspParam* getMinParam() const noexcept { return minParam; }
    ADspParam* getMaxParam() const noexcept { return maxParam; }
    EnumParam* getTypeParam() const noexcept { return typeParam; }
    OutputPinM* getOutPin() const noexcept { return outPin; }
    const CycleTableLfo& getOscillator() const noexcept { return lfo; }

protected:
    TableModulator (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~TableModulator() override;

    // "Width" as the oscillator's level and "Type" as its shape. Audio thread.
    void applyLevelAndShape (ADspParam& width);

    // The last construction step: "Out", then the clock.
    void addOutput();

    CycleTableLfo lfo { 1.0, 44100.0, 2.0, 1.0 };
    ADspParam* minParam = nullptr;
    ADspParam* maxParam = nullptr;
    EnumParam* typeParam = nullptr;
    OutputPinM* outPin = nullptr;
};

// The shape an item of a "Type" list names: its index, with the sixth item ("Noise")
// playing "Saw Dn".
int shapeOfItem (const EnumParam& type);
} // namespace signal

//==============================================================================
// Type id 10000: "Min", "Max", "Speed" (Hz), "Width", "Phase", "Type".
class DspModulator final : public signal::TableModulator
{
public:
    DspModulator (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Speed, width, shape and, when it changed, the phase. Audio thread.
    void clockTick (int numSamples) override;

    // Retunes the table for the module's rate and restarts it at the phase.
    void reset() override;

    FreqParam* getSpeedParam() const noexcept { return speedParam; }
    PercentParam* getWidthParam() const noexcept { return widthParam; }
    PercentParam* getPhaseParam() const noexcept { return phaseParam; }

private:
    FreqParam* speedParam = nullptr;
    PercentParam* widthParam = nullptr;
    PercentParam* phaseParam = nullptr;
};

//==============================================================================
// Type id 10003: "Min", "Max", "Width", "Tempo" (bpm), "Unit", "Period" (units), "Type".
// The cycle is Period units of a beat at Tempo; the table shortens to the cycle and
// longer cycles step through it more slowly.
class TempoModulator final : public signal::TableModulator
{
public:
    TempoModulator (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Width and shape; the cycle when tempo, unit, period or the rate changed. Audio thread.
    void clockTick (int numSamples) override;

    PercentParam* getWidthParam() const noexcept { return widthParam; }
    ADspParam* getTempoParam() const noexcept { return tempoParam; }
    EnumParam* getUnitParam() const noexcept { return unitParam; }
    IntegerParam* getPeriodParam() const noexcept { return periodParam; }

private:
    PercentParam* widthParam = nullptr;
    ADspParam* tempoParam = nullptr;
    EnumParam* unitParam = nullptr;
    IntegerParam* periodParam = nullptr;

    float lastTempo = 0.0f;
    float lastUnit = -1.0f;
    float lastPeriod = 0.0f;
    float lastRate = 0.0f;
};

//==============================================================================
// Type id 10007: "Min", "Max", "Period" (ms), "Width", "Phase", "Type", "Pulsewidth",
// "Sync", the input "Trig", "Interpolate", "Bandlimited".
class DspModulator2 final : public ADspModule
{
public:
    DspModulator2 (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~DspModulator2() override;

    bool needsProcess() override { return true; }

    // Audio thread.
    void process (int numSamples) override;
    void clockTick (int numSamples) override;

    // Takes the module's rate and, with "Sync" on, the clock's phase.
    void reset() override;

    // "Trig"'s handler: a rising edge through 0.5 restarts the cycle. Audio thread.
    int trigger (const float* samples, int numSamples, int latency, bool silent);

    ADspParam* getMinParam() const noexcept { return minParam; }
    ADspParam* getMaxParam() const noexcept { return maxParam; }
    TimeParam* getPeriodParam() const noexcept { return periodParam; }
    PercentParam* getWidthParam() const noexcept { return widthParam; }
    PercentParam* getPhaseParam() const noexcept { return phaseParam; }
    EnumParam* getTypeParam() const noexcept { return typeParam; }
    PercentParam* getPulseWidthParam() const noexcept { return pulseWidthParam; }
    EnumParam* getSyncParam() const noexcept { return syncParam; }
    EnumParam* getInterpolateParam() const noexcept { return interpolateParam; }
    EnumParam* getBandlimitedParam() const noexcept { return bandlimitedParam; }
    InputPinM* getTrigPin() const noexcept { return trigPin; }
    OutputPinM* getOutPin() const noexcept { return outPin; }
    const WavetableLfo& getOscillator() const noexcept { return lfo; }

private:
    WavetableLfo lfo { 2, 1.0f, 44100.0f, 2.0f, 1.0f };
    float previousTrigger = 0.0f;

    ADspParam* minParam = nullptr;
    ADspParam* maxParam = nullptr;
    TimeParam* periodParam = nullptr;
    PercentParam* widthParam = nullptr;
    PercentParam* phaseParam = nullptr;
    EnumParam* typeParam = nullptr;
    PercentParam* pulseWidthParam = nullptr;
    EnumParam* syncParam = nullptr;
    EnumParam* interpolateParam = nullptr;
    EnumParam* bandlimitedParam = nullptr;
    InputPinM* trigPin = nullptr;
    OutputPinM* outPin = nullptr;
};

// Binds DspModulator, TempoModulator and DspModulator2 to their factory rows.
void registerModulatorModules (DspModuleFactory& factory);

} // namespace velta
