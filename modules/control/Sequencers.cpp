/*
 * Runs the two control sequencers on a shared StepClock. clockTick turns "StepTime" and
 * "ClockMult" into a step length in samples, and the "Trig" handler records the sample of a rise
 * in the clock. Each block maps the clock's position to a step with stepAt and pushes one constant
 * value per output. MelodySeq also keeps per-step period and sounding arrays. generate redraws
 * them when the regenerate flag was set by reset or update, or at a pattern wrap with "Randomize"
 * above 0.5.
 */
#include "modules/control/Sequencers.h"

#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/GlobalClock.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"
#include "modules/control/ControlSupport.h"
#include "modules/signal/ModuleCreator.h"
#include "modules/signal/SignalSupport.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace velta
{

namespace
{
    constexpr int maxBlock = signal::maxBlockSize;

    constexpr float shortestStepTime = 0.1f;      // ms
    constexpr float longestStepTime = 10000.0f;   // ms
    constexpr float defaultStepTime = 100.0f;     // ms
    constexpr float stepValueLimit = 1000.0f;
    constexpr float smallestClockMult = 0.01f;
    constexpr float largestClockMult = 100000.0f;

    // Creates "StepTime" with its range as both sequencers do: the constructed minimum
    // stays in place when the range is narrowed to 0..10000.
    TimeParam* makeStepTime (ADspModule* module)
    {
        auto* param = new TimeParam (module, "StepTime", shortestStepTime, FLT_MAX, defaultStepTime, 0, control::smoothed);
        param->setHelpId ("StepSeqE");
        return param;
    }

    void narrowStepTime (TimeParam& param)
    {
        param.setMin (0.0f);
        param.setMax (longestStepTime);
    }

    void pushConstant (OutputPinM& pin, float value, int numSamples)
    {
        // A stack buffer of maxBlock floats, so nothing is allocated per block; both process
        // methods pass a length from signal::usableLength.
        float block[maxBlock];
        std::fill (block, block + numSamples, value);
        pin.push (block, numSamples, 0, false);
    }

    // The semitones of each scale, in the item order of "Scale".
    constexpr std::array<std::array<bool, 12>, MelodySeq::numScales> scales { {
        { true, false, true, false, true, true, false, true, false, true, false, true },     // Major
        { true, false, true, true, false, true, false, true, true, false, true, false },     // Minor
        { true, false, true, false, true, false, false, true, false, true, false, false },   // MajPent
        { true, false, false, true, false, true, false, true, false, false, true, false },   // MinPent
        { true, true, false, false, false, true, false, true, false, false, true, false },   // Sen
        { true, true, false, false, false, true, false, true, true, false, false, false },   // Hirajoshi
        { true, true, false, false, true, true, false, true, true, false, true, false },     // Spanish
    } };

    const char* const scaleItems[] = { "Major", "Minor", "MajPent", "MinPent", "Sen", "Hirajoshi", "Spanish" };

    constexpr int percent = 100;
    constexpr int octaveSemitones = 12;
    constexpr float lowestNoteHz = 13.75f;        // note number 10: A four octaves below 220 Hz
    constexpr int lowestNoteNumber = 10;
    constexpr float twelfth = 0.083333336f;      // 1/12 in single precision
} // namespace

namespace control
{
    float StepClock::stepLengthOf (float stepTimeMs, double sampleRate, float clockMult) noexcept
    {
        // At 100 ms, 48000 Hz and a "ClockMult" of 1, a step lasts 100 * 48000 * 0.001 = 4800
        // samples; a multiplier of 2 doubles it to 9600.
        return static_cast<float> (static_cast<double> (stepTimeMs) * sampleRate * 0.001 * static_cast<double> (clockMult));
    }

    int StepClock::stepAt (double position, float stepLength, int numSteps) noexcept
    {
        // The negated comparison also catches a NaN length, since every comparison with NaN is
        // false.
        if (! (stepLength > 0.0f) || numSteps <= 0)
            return 0;

        // In double precision throughout: a quotient beyond the int range (a step far
        // below one sample late in a song) still maps to a step.
        const double steps = std::trunc (position / static_cast<double> (stepLength));
        if (! std::isfinite (steps))
            return 0;

        // std::fmod keeps the dividend's sign: -3 steps in an 8-step pattern gives -3, which is
        // corrected to 5. At position 10000 with a length of 4800, trunc gives 2 and the step is
        // 2.
        double index = std::fmod (steps, static_cast<double> (numSteps));
        if (index < 0.0)
            index += numSteps;
        // The clamp bounds the conversion, so the result can index a pattern of numSteps entries.
        return std::clamp (static_cast<int> (index), 0, numSteps - 1);
    }

    double StepClock::getPosition (bool triggerConnected) const noexcept
    {
        const auto position = static_cast<double> (GlobalClock::instance().getSampleCount());
        // After reset triggerTime is 0, so with the input connected but not yet triggered the
        // position is the plain song position.
        return triggerConnected && position >= triggerTime ? position - triggerTime : position;
    }

    int StepClock::receiveTrigger (const ADspParam& level, const float* samples, int numSamples, int latency) noexcept
    {
        // A call with no samples changes no state and hands the latency back.
        if (numSamples <= 0)
            return latency;

        const int n = signal::usableLength (numSamples);

        if (! triggered)
        {
            // Only the first sample above its own level value counts, and the break leaves the
            // rest of the block unread. The trigger time is the clock's count plus that sample's
            // offset.
            for (int i = 0; i < n; ++i)
            {
                if (samples[i] > level.getValue (i))
                {
                    triggered = true;
                    triggerTime = static_cast<double> (GlobalClock::instance().getSampleCount()) + i;
                    break;
                }
            }
        }
        else
        {
            // Once triggered, any sample at or below the level rearms, but a rise later in the
            // same block is not seen. With level 0.5, a block of 0.2 then 0.9 only rearms, and the
            // next block's first sample above 0.5 triggers.
            for (int i = 0; i < n; ++i)
                if (level.getValue (i) >= samples[i])
                    triggered = false;
        }

        return 0;
    }

    void StepClock::reset() noexcept
    {
        triggered = false;
        triggerTime = 0.0;
    }
} // namespace control

//==============================================================================
StepSeq::StepSeq (int typeId, const std::string& name, double rate, ADspModule* parentModule, int stepCount)
    : ADspModule (typeId, name, rate, parentModule, 0, 1),
      numSteps (std::max (1, stepCount))
{
    trigIn = new InputPinM (this, "Trig", MonoInputHandler::bind<&StepSeq::handleTrigger> (this));
    addInputPinM (trigIn);
    out = new OutputPinM (this, "Out");
    addOutputPinM (out);

    trigLevel = new ADspParam (this, "TrigLvl", 0.0f, 1.0f, 0.5f, 0, control::smoothed);
    addParam (trigLevel);
    stepTime = makeStepTime (this);
    addParam (stepTime);
    narrowStepTime (*stepTime);

    // numSteps is at least 1 from the initializer, so steps is never empty and every index from
    // stepAt has a parameter.
    for (int i = 0; i < numSteps; ++i)
    {
        // "Step 1" defaults to 0, "Step 2" to 1 and so on. The open construction range is narrowed
        // to -1000..1000 right after the parameter is added.
        auto* step = new ADspParam (this, "Step " + std::to_string (i + 1), -FLT_MAX, FLT_MAX, static_cast<float> (i), 0,
                                    control::smoothed);
        addParam (step);
        step->setMin (-stepValueLimit);
        step->setMax (stepValueLimit);
        step->setHelpId ("StepSeqA");
        steps.push_back (step);
    }

    clockMult = new ADspParam (this, "ClockMult", smallestClockMult, largestClockMult, 1.0f, 0, control::smoothed);
    addParam (clockMult);

    setHelpId ("StepSeq");
    trigIn->setHelpId ("StepSeqB");
    out->setHelpId ("StepSeqC");
    trigLevel->setHelpId ("StepSeqD");

    signal::joinParamClock (*this);
    reset();
}

StepSeq::~StepSeq()
{
    signal::leaveParamClock (*this);
}

ADspParam* StepSeq::getStepParam (int index) const noexcept
{
    return index >= 0 && index < numSteps ? steps[static_cast<size_t> (index)] : nullptr;
}

void StepSeq::clockTick (int)
{
    // Reads both parameters at sample 0 only, so the length changes at most once per tick.
    stepLength = control::StepClock::stepLengthOf (stepTime->getValue (0), sampleRate, clockMult->getValue (0));
}

void StepSeq::reset()
{
    clock.reset();
    stepLength = 0.0f;
}

void StepSeq::process (int numSamples)
{
    const int n = signal::usableLength (numSamples);
    const double position = clock.getPosition (trigIn->isConnected());
    currentStep = control::StepClock::stepAt (position, stepLength, numSteps);
    pushConstant (*out, steps[static_cast<size_t> (currentStep)]->getValue (0), n);
}

int StepSeq::handleTrigger (const float* samples, int numSamples, int latency, bool)
{
    return clock.receiveTrigger (*trigLevel, samples, numSamples, latency);
}

//==============================================================================
MelodySeq::MelodySeq (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1),
      random (PseudoRandom::defaultSeed, PseudoRandom::takeStreamNumber())
{
    // Every step starts at the rest period, so entries beyond the steps a melody fills still hold
    // 5 ms.
    period.fill (restPeriod);

    trigIn = new InputPinM (this, "Trig", MonoInputHandler::bind<&MelodySeq::handleTrigger> (this));
    addInputPinM (trigIn);
    periodOut = new OutputPinM (this, "Period");
    addOutputPinM (periodOut);
    gateOut = new OutputPinM (this, "Gate");
    addOutputPinM (gateOut);

    trigLevel = new ADspParam (this, "TrigLvl", 0.0f, 1.0f, 0.5f, 0, control::smoothed);
    addParam (trigLevel);
    stepTime = makeStepTime (this);
    addParam (stepTime);
    scale = new EnumParam (this, "Scale", scaleItems, numScales);
    addParam (scale);
    randomize = new ADspParam (this, "Randomize", 0.0f, 1.0f, 0.0f, 0, control::smoothed);
    addParam (randomize);
    density = new ADspParam (this, "Density", 0.0f, 1.0f, 0.0f, 0, control::smoothed);
    addParam (density);
    octaveParam = new IntegerParam (this, "Octave", 0.0f, 9.0f, 3.0f);
    addParam (octaveParam);
    rangeParam = new IntegerParam (this, "Range", 0.0f, 120.0f, 24.0f);
    addParam (rangeParam);
    narrowStepTime (*stepTime);
    clockMult = new ADspParam (this, "ClockMult", smallestClockMult, largestClockMult, 1.0f, 0, control::smoothed);
    addParam (clockMult);
    // The parameter allows 0, but readSettings clamps the step count to 1..128.
    numStepsParam = new IntegerParam (this, "NumSteps", 0.0f, static_cast<float> (maxSteps), static_cast<float> (maxSteps));
    addParam (numStepsParam);

    // Stored below its minimum: the effective value is 1.
    mainNote = new IntegerParam (this, "MainNote", 1.0f, 12.0f, 0.0f);
    addParam (mainNote);
    // Observing "MainNote" lets update request a new melody when it changes.
    mainNote->addObserver (this);
    mainChance = new IntegerParam (this, "MainChance", 0.0f, 100.0f, 0.0f);
    addParam (mainChance);
    gateWidth = new PercentParam (this, "GateWidth", 0.0f, 1.0f, 1.0f);
    addParam (gateWidth);

    setHelpId ("StepSeq");
    trigIn->setHelpId ("StepSeqB");
    periodOut->setHelpId ("StepSeqC");
    trigLevel->setHelpId ("StepSeqD");

    signal::joinParamClock (*this);
    reset();
}

MelodySeq::~MelodySeq()
{
    mainNote->removeObserver (this);
    signal::leaveParamClock (*this);
}

const std::array<bool, 12>& MelodySeq::getScale (int s) noexcept
{
    return scales[static_cast<size_t> (std::clamp (s, 0, numScales - 1))];
}

void MelodySeq::readSettings() noexcept
{
    octave = truncToInt (octaveParam->getValue (0));
    range = truncToInt (rangeParam->getValue (0));
    // truncToInt drops fractions, and a "NumSteps" of 0 becomes 1, so stepAt always has a step to
    // count.
    numSteps = std::clamp (truncToInt (numStepsParam->getValue (0)), 1, maxSteps);
    stepLength = control::StepClock::stepLengthOf (stepTime->getValue (0), sampleRate, clockMult->getValue (0));
}

void MelodySeq::clockTick (int)
{
    readSettings();
}

void MelodySeq::reset()
{
    regenerate = true;
    sounding.fill (true);
    clock.reset();
    readSettings();
}

void MelodySeq::update (Observable* source, int)
{
    if (source != mainNote)
        return;

    const float value = mainNote->getValue (0);
    // The float value is compared with the cached whole number, so repeated notifications for the
    // same note do not redraw. regenerate is atomic because update can run off the audio thread.
    if (static_cast<float> (mainNoteCache) != value)
    {
        regenerate = true;
        mainNoteCache = truncToInt (value);
    }
}

int MelodySeq::handleTrigger (const float* samples, int numSamples, int latency, bool)
{
    return clock.receiveTrigger (*trigLevel, samples, numSamples, latency);
}

void MelodySeq::process (int numSamples)
{
    const int n = signal::usableLength (numSamples);
    const double position = clock.getPosition (trigIn->isConnected());
    const int step = control::StepClock::stepAt (position, stepLength, numSteps);
    currentStep = step;

    const int mainNoteNumber = truncToInt (mainNote->getValue (0));
    const int mainNoteChance = truncToInt (mainChance->getValue (0));

    // NaN while the step length is not a number: the gate stays shut.
    const auto phase = static_cast<float> (std::fmod (position, static_cast<double> (stepLength)) / stepLength);
    const bool gateOpen = gateWidth->getValue (0) > phase;

    // nextStep is the step just after this block, and a change to step 0 marks the wrap, as from
    // step 7 to 0 in an 8-step pattern. generate runs before the push, so this block already
    // outputs the new melody's values.
    const int nextStep = control::StepClock::stepAt (position + n, stepLength, numSteps);
    if (regenerate || (step != nextStep && nextStep == 0 && randomize->getValue (0) > 0.5f))
        generate (mainNoteNumber, mainNoteChance);

    pushConstant (*periodOut, period[static_cast<size_t> (currentStep)], n);
    pushConstant (*gateOut, sounding[static_cast<size_t> (currentStep)] && gateOpen ? 1.0f : 0.0f, n);
}

void MelodySeq::generate (int mainNoteNumber, int mainNoteChance)
{
    regenerate = false;
    // Setting "Randomize" back to 0 stops the following wraps from redrawing until it is raised
    // again.
    randomize->setValue (0.0f, Notification::valueChanged);

    const auto& inScale = getScale (scale->getIndex (true));
    float lastPeriod = restPeriod;

    // A step sounds with probability (density + 1) / 100; "Density" 1 draws nothing.
    const int densityPercent = truncToInt (density->getValue (0) * static_cast<float> (percent));

    for (int i = 0; i < numSteps; ++i)
    {
        if (densityPercent < percent && random.next() % percent > densityPercent)
        {
            sounding[static_cast<size_t> (i)] = false;
            // A rest repeats the last sounding period, or the rest period before the first note.
            period[static_cast<size_t> (i)] = lastPeriod;
            continue;
        }

        // Octave 3 and semitone 0 give note 37: the exponent is 27 / 12 = 2.25, and the frequency
        // is 2^2.25 * 13.75 ≈ 65.41 Hz, a period of about 15.29 ms.
        const int note = octaveSemitones * octave + 1 + drawSemitone (inScale, mainNoteNumber, mainNoteChance);
        const float exponent = static_cast<float> (note - lowestNoteNumber) * twelfth;
        const auto frequency = static_cast<float> (std::pow (2.0, static_cast<double> (exponent)) * lowestNoteHz);

        period[static_cast<size_t> (i)] = static_cast<float> (1000.0 / static_cast<double> (frequency));
        sounding[static_cast<size_t> (i)] = true;
        lastPeriod = period[static_cast<size_t> (i)];
    }
}

int MelodySeq::drawSemitone (const std::array<bool, 12>& inScale, int mainNoteNumber, int mainNoteChance) noexcept
{
    // The test uses <=, so a chance of 50 hits for 51 of 100 draws and a chance of 100 always
    // hits. A chance of 0 never reaches the draw.
    if (mainNoteChance > 0 && random.next() % percent <= mainNoteChance)
    {
        // The mainNoteNumber-th semitone of the scale, or its highest when there are fewer.
        int semitone = 0, count = 0;
        // With scale members 0, 2 and 4 and a "MainNote" of 3, the loop stops at 4; a "MainNote"
        // of 1 or less stops at the root.
        for (int s = 0; s < octaveSemitones; ++s)
        {
            if (! inScale[static_cast<size_t> (s)])
                continue;
            semitone = s;
            if (++count >= mainNoteNumber)
                break;
        }

        // Up by a random whole number of octaves within the range.
        if (range > octaveSemitones)
            semitone += octaveSemitones * (random.next() % (range / octaveSemitones));
        return semitone;
    }

    // A range of 0 leaves no semitone to draw, so the root is used.
    if (range <= 0)
        return 0;

    // The root belongs to every scale, so this ends.
    for (;;)
    {
        // Draws in 0..range-1 and rejects semitones outside the scale, so with a range of 24 both
        // octaves of each scale degree can come up.
        const int semitone = random.next() % range;
        if (inScale[static_cast<size_t> (semitone % octaveSemitones)])
            return semitone;
    }
}

//==============================================================================
namespace
{
    // The row's variant column is the number of steps.
    ADspModule* createStepSeq (const ModuleTypeInfo& info, CompoundModule* parent, unsigned sampleRate)
    {
        return new StepSeq (info.typeId, info.defaultName, static_cast<double> (sampleRate), parent, info.variant);
    }
} // namespace

void registerSequencerModules (DspModuleFactory& factory)
{
    factory.registerClass ("StepSeq", &createStepSeq);
    factory.registerClass ("MelodySeq", &signal::createModule<MelodySeq>);
}

} // namespace velta
