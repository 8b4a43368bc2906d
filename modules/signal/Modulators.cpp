/*
 * Implements the three oscillator modules and the frame the two table oscillators share. Each
 * constructor creates its parameters and pins, then joins the ParamClock. At each clock tick the
 * parameters are copied into the oscillator. On each sub-block, process() fills a stack block with
 * Min + (Max - Min) times the oscillator value and pushes it through "Out" with latency 0, never
 * flagged silent. DspModulator2 also takes a "Trig" input that restarts its cycle from within the
 * audio handler.
 */
#include "modules/signal/Modulators.h"

#include "engine/model/Pins.h"
#include "modules/signal/ModuleCreator.h"
#include "modules/signal/SignalSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velta
{

namespace
{
    constexpr int smoothed = 1;     // parameter flag: joins the root clock's smoothing
    constexpr float widest = 1000000.0f;

    const char* const shapeItems[] = { "Sine", "Square", "Triangle", "Saw Up", "Saw Dn", "Noise" };
    constexpr int numTableShapeItems = 6;
    constexpr int numWavetableShapeItems = 5;   // DspModulator2 has no "Noise"

    const char* const unitItems[] = { "1/16", "1/8", "1/6", "1/4", "1/3", "1/2" };
    // Parallel to unitItems: item k divides the beat by unitDivisors[k], so "1/4" divides it by
    // 4.0.
    constexpr float unitDivisors[] = { 16.0f, 8.0f, 6.0f, 4.0f, 3.0f, 2.0f };

    const char* const switchItems[] = { "OFF", "ON" };

    bool isOn (const EnumParam& param)
    {
        // With switchItems, index 0 is "OFF", so any other index counts as on.
        return param.getIndex (true) != 0;
    }

    // Min + (Max - Min) x the oscillator value, for each sample of the block.
    template <typename Next>
    void fillScaled (float* block, int numSamples, float min, float max, Next&& next)
    {
        const double low = min;
        // Computed in double. When Min is above Max, span is negative and the output is inverted;
        // for example, Min 1, Max -1 and a value of 0.25 give 1 - 2 * 0.25 = 0.5.
        const double span = static_cast<double> (max) - low;
        for (int i = 0; i < numSamples; ++i)
            block[i] = static_cast<float> (low + span * next());
    }
} // namespace

namespace signal
{
int shapeOfItem (const EnumParam& type)
{
    // Item indices must match the oscillator's shape values in order; the clamp sends "Noise"
    // (index 5) to the last shape.
    return std::clamp (type.getIndex (true), static_cast<int> (lfoSine), static_cast<int> (lfoSawDown));
}

TableModulator::TableModulator (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    lfo.setEdgeLength();
}

TableModulator::~TableModulator()
{
    leaveParamClock (*this);
}

void TableModulator::addOutput()
{
    outPin = new OutputPinM (this, "Out");
    addOutputPinM (outPin);
    // The clock is joined only after every parameter pointer is set, because clockTick
    // dereferences them.
    joinParamClock (*this);
}

void TableModulator::applyLevelAndShape (ADspParam& width)
{
    lfo.setLevel (width.getValue (0));
    lfo.setShape (shapeOfItem (*typeParam));
}

void TableModulator::process (int numSamples)
{
    const int n = usableLength (numSamples);
    // No usable samples means nothing is pushed at all for this sub-block.
    if (n == 0)
        return;

    float block[maxBlockSize];
    // The oscillator advances before each read, so the first sample is one step past the phase the
    // block started at.
    fillScaled (block, n, minParam->getValue (0), maxParam->getValue (0), [this] {
        lfo.advance();
        return lfo.getValue();
    });
    outPin->push (block, n, 0, false);
}
} // namespace signal

//==============================================================================
DspModulator::DspModulator (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : TableModulator (typeId, name, rate, parentModule)
{
    setClassName ("DspModulator");

    minParam = new ADspParam (this, "Min", -widest, widest, 0.0f, 0, smoothed);
    addParam (minParam);
    maxParam = new ADspParam (this, "Max", -widest, widest, 1.0f, 0, smoothed);
    addParam (maxParam);
    speedParam = new FreqParam (this, "Speed", 0.01f, 20000.0f, 2.0f, 0, smoothed);
    addParam (speedParam);
    widthParam = new PercentParam (this, "Width", 0.0f, 1.0f, 0.5f);
    addParam (widthParam);
    phaseParam = new PercentParam (this, "Phase", 0.0f, 1.0f, 0.0f);
    addParam (phaseParam);
    typeParam = new EnumParam (this, "Type", shapeItems, numTableShapeItems);
    addParam (typeParam);

    // addOutput must come after every parameter is assigned, since it joins the clock.
    addOutput();
}

void DspModulator::clockTick (int)
{
    lfo.setFrequency (speedParam->getValue (0));
    applyLevelAndShape (*widthParam);
    lfo.setPhaseOffset (phaseParam->getValue (0));
}

void DspModulator::reset()
{
    // The rate is set before the frequency so that the frequency is applied at the new rate;
    // resetPhase then restarts the cycle.
    lfo.setSampleRate (getSampleRateDouble());
    lfo.setFrequency (speedParam->getValue (0));
    lfo.resetPhase();
}

//==============================================================================
TempoModulator::TempoModulator (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : TableModulator (typeId, name, rate, parentModule)
{
    setClassName ("TempoModulator");

    // Unlike DspModulator, Min and Max here start at 0 and carry no smoothing flag.
    minParam = new ADspParam (this, "Min", 0.0f, widest, 0.0f);
    addParam (minParam);
    maxParam = new ADspParam (this, "Max", 0.0f, widest, 1.0f);
    addParam (maxParam);
    widthParam = new PercentParam (this, "Width", 0.0f, 1.0f, 0.5f);
    addParam (widthParam);
    tempoParam = new ADspParam (this, "Tempo", 30.0f, 250.0f, 120.0f);
    addParam (tempoParam);
    unitParam = new EnumParam (this, "Unit", unitItems, static_cast<int> (std::size (unitItems)));
    addParam (unitParam);
    periodParam = new IntegerParam (this, "Period", 1.0f, 32.0f, 1.0f);
    addParam (periodParam);
    typeParam = new EnumParam (this, "Type", shapeItems, numTableShapeItems);
    addParam (typeParam);

    addOutput();
}

void TempoModulator::clockTick (int)
{
    applyLevelAndShape (*widthParam);

    const float tempo = tempoParam->getValue (0);
    // The index is clamped so that it can never read past unitDivisors.
    const int unit = std::clamp (unitParam->getIndex (true), 0, static_cast<int> (std::size (unitDivisors)) - 1);
    const float period = periodParam->getValue (0);
    const float rate = getSampleRate();

    // lastUnit starts at -1 and no clamped unit can equal it, so the first tick always computes
    // the cycle. After that, the cycle is only recomputed when one of these four values changes.
    if (tempo == lastTempo && static_cast<float> (unit) == lastUnit && period == lastPeriod && rate == lastRate)
        return;

    lastTempo = tempo;
    lastUnit = static_cast<float> (unit);
    lastPeriod = period;
    lastRate = rate;

    const double samplesPerBeat = std::trunc (static_cast<double> (truncToInt (rate)) * 60.0 / static_cast<double> (tempo));
    // For example, rate 48000, Tempo 100, "1/8" and Period 3 give trunc(48000 * 60 / 100) = 28800
    // samples per beat, and 28800 * 3 / 8 = 10800 samples per cycle.
    const float cycle = static_cast<float> (samplesPerBeat) * period / unitDivisors[unit];
    lfo.setPeriod (cycle);
}

//==============================================================================
DspModulator2::DspModulator2 (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    setClassName ("DspModulator2");
    setHelpId ("DspModulator2");

    // The band tables are made now, so that switching "Bandlimited" on in a running
    // engine computes nothing heavy and allocates nothing.
    lfo.prepareBandLimiting();

    minParam = new ADspParam (this, "Min", -widest, widest, 0.0f, 0, smoothed);
    addParam (minParam);
    maxParam = new ADspParam (this, "Max", -widest, widest, 1.0f, 0, smoothed);
    addParam (maxParam);
    periodParam = new TimeParam (this, "Period", 0.001f, 200000.0f, 100.0f, 0, smoothed);
    periodParam->setMin (0.1f);
    periodParam->setMax (60000.0f);
    addParam (periodParam);
    widthParam = new PercentParam (this, "Width", 0.0f, 1.0f, 1.0f);
    addParam (widthParam);
    phaseParam = new PercentParam (this, "Phase", 0.0f, 1.0f, 0.0f);
    addParam (phaseParam);
    typeParam = new EnumParam (this, "Type", shapeItems, numWavetableShapeItems);
    addParam (typeParam);
    pulseWidthParam = new PercentParam (this, "Pulsewidth", 0.0f, 1.0f, 0.5f);
    addParam (pulseWidthParam);
    syncParam = new EnumParam (this, "Sync", switchItems, 2);
    addParam (syncParam);
    // Trig's handler is trigger(), called on the audio thread with each block arriving at the pin.
    trigPin = new InputPinM (this, "Trig", MonoInputHandler::bind<&DspModulator2::trigger> (this));
    addInputPinM (trigPin);
    interpolateParam = new EnumParam (this, "Interpolate", switchItems, 2);
    addParam (interpolateParam);
    bandlimitedParam = new EnumParam (this, "Bandlimited", switchItems, 2);
    addParam (bandlimitedParam);

    outPin = new OutputPinM (this, "Out");
    addOutputPinM (outPin);

    const char* const helpIds[] = { "DspModulator2A", "DspModulator2B", "DspModulator2C", "DspModulator2D",
                                    "DspModulator2E", "DspModulator2F", "DspModulator2G", "DspModulator2H" };
    ADspParam* const helped[] = { minParam, maxParam, periodParam, widthParam,
                                  phaseParam, typeParam, pulseWidthParam, syncParam };
    // helpIds and helped are parallel, eight entries each; Interpolate and Bandlimited get no help
    // id of their own here.
    for (size_t i = 0; i < std::size (helped); ++i)
        helped[i]->setHelpId (helpIds[i]);
    trigPin->setHelpId ("DspModulator2I");

    // Joined last, after every pointer the tick reads is set.
    signal::joinParamClock (*this);
}

DspModulator2::~DspModulator2()
{
    signal::leaveParamClock (*this);
}

void DspModulator2::process (int numSamples)
{
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return;

    float block[signal::maxBlockSize];
    fillScaled (block, n, minParam->getValue (0), maxParam->getValue (0), [this] {
        lfo.advance (1);
        return lfo.getValue();
    });
    outPin->push (block, n, 0, false);
}

void DspModulator2::clockTick (int)
{
    if (isOn (*syncParam))
        lfo.syncToClock (false);

    // 1000 / Period Hz: the period in samples at the module's rate, played at the
    // oscillator's.
    lfo.setFrequency (lfo.getSampleRate() / (periodParam->getValue (0) * getSampleRate() * 0.001f));
    lfo.setLevel (widthParam->getValue (0));
    lfo.setShape (signal::shapeOfItem (*typeParam));
    lfo.setPhaseOffset (phaseParam->getValue (0));
    // Clamped before it reaches the oscillator, whatever value the parameter returns.
    lfo.setSymmetry (std::clamp (pulseWidthParam->getValue (0), 0.0f, 1.0f));
    lfo.setInterpolate (isOn (*interpolateParam));

    // The oscillator keeps its frequency across the switch to the 1024-entry tables.
    const bool bandLimited = isOn (*bandlimitedParam);
    // The oscillator is switched only when the setting differs from its current mode, so a steady
    // setting costs nothing per tick.
    if (bandLimited != lfo.isBandLimited())
        lfo.setBandLimited (bandLimited);
}

void DspModulator2::reset()
{
    // The rate is set only when it differs from the oscillator's current rate.
    if (lfo.getSampleRate() != getSampleRate())
        lfo.setSampleRate (getSampleRate());
    lfo.syncToClock (false);
}

int DspModulator2::trigger (const float* samples, int numSamples, int latency, bool)
{
    if (numSamples <= 0)
        return latency;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        // previousTrigger persists across blocks, so an edge that spans two blocks still counts. A
        // sample of exactly 0.5 is neither above nor below the threshold: 0.2 then 0.7 restarts
        // the cycle, but 0.5 then 0.7 does not.
        if (x > 0.5f && previousTrigger < 0.5f)
            lfo.resetPhase();
        previousTrigger = x;
    }
    return 0;
}

//==============================================================================
void registerModulatorModules (DspModuleFactory& factory)
{
    // These class names are the keys the factory creates modules by, each through
    // signal::createModule.
    factory.registerClass ("DspModulator", &signal::createModule<DspModulator>);
    factory.registerClass ("TempoModulator", &signal::createModule<TempoModulator>);
    factory.registerClass ("DspModulator2", &signal::createModule<DspModulator2>);
}

} // namespace velta
