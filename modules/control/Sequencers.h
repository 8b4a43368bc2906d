#pragma once

// The control-signal sequencers. Both follow the engine's song position (the
// GlobalClock's sample count) in steps of "StepTime" ms times "ClockMult"; when their
// "Trig" input is connected, every rise of that input above "TrigLvl" restarts the
// pattern from the sample of the rise. The host tempo plays no part. The outputs are
// constant over each processed block, decided from the position at its first sample.
//
// StepSeq ("8 Step Sequencer", "16 Step Sequencer", "32 Step Sequencer": type ids 136
// to 138) outputs on "Out" the value of the parameter "Step <n>" of the current step.
//
// MelodySeq ("8 Step Melody", "16 Step Melody", "32 Step Melody", "Melody": 172 to 174
// and 181, all alike, "NumSteps" 1..128) plays a random melody within a scale: "Period"
// carries the period in ms of the current step's note (a rest keeps the period before
// it) and "Gate" is 1 for the first "GateWidth" of each sounding step. A new melody is
// drawn at the first block after construction or reset and after a change of
// "MainNote", and when the pattern wraps to its first step while "Randomize" is above
// 0.5 (which then returns to 0). Its random numbers come from its own seeded generator.
//
// Threads: process, the trigger handler and clockTick run on the audio thread (reset
// also in the host's prepare call); MelodySeq::update runs on the thread that changes
// "MainNote"; construction on the message thread. Nothing allocates while processing.

#include "engine/dsp/PseudoRandom.h"
#include "engine/graph/ADspModule.h"
#include "engine/model/RelaxedAtomic.h"

#include <array>
#include <vector>

namespace velta
{

class DspModuleFactory;
class EnumParam;
class IntegerParam;
class PercentParam;
class TimeParam;

namespace control
{
    // The position and trigger state the sequencers share. Audio thread.
    class StepClock
    {
    public:
        // Samples of one step: stepTime ms at sampleRate times clockMult, computed in
        // double precision and stored as a float.
        static float stepLengthOf (float stepTimeMs, double sampleRate, float clockMult) noexcept;

        // The step of a position: trunc (position / stepLength) modulo numSteps, in 0..numSteps-1
        // for every position; 0 while stepLength is not above 0 or not a number.
        static int stepAt (double position, float stepLength, int numSteps) noexcept;

        // The GlobalClock's count; with the trigger input connected, counted from the
        // last trigger unless the clock is now before it (the host moved back).
        double getPosition (bool triggerConnected) const noexcept;

        // A block of the trigger input: a rise above level (per sample) triggers once;
        // the next trigger needs a later block that falls back to the level or below.
        // Returns 0 for a block and the latency for the probe.
        int receiveTrigger (const ADspParam& level, const float* samples, int numSamples, int latency) noexcept;

        void reset() noexcept;

        bool isTriggered() const noexcept { return triggered; }
        double getTriggerTime() const noexcept { return triggerTime; }

    private:
        bool triggered = false;
        double triggerTime = 0.0;
    };
} // namespace control

//==============================================================================
class StepSeq : public ADspModule
{
public:
    StepSeq (int typeId, const std::string& name, double sampleRate, ADspModule* parent, int numSteps);
    ~StepSeq() override;

    StepSeq (const StepSeq&) = delete;
    StepSeq& operator= (const StepSeq&) = delete;

    // Pushes the current step's value to "Out". Audio thread.
    void process (int numSamples) override;
    bool needsProcess() override { return true; }

    // Forgets the trigger; the first step plays until the next clock tick.
    void reset() override;

    // Takes the step length from "StepTime" and "ClockMult". Audio thread.
    void clockTick (int numSamples) override;

    int getNumSteps() const noexcept { return numSteps; }
    float getStepLength() const noexcept { return stepLength; }
    int getCurrentStep() const noexcept { return currentStep; }
    const control::StepClock& getStepClock() const noexcept { return clock; }

    InputPinM* getTrigInput() const noexcept { return trigIn; }
    OutputPinM* getOutput() const noexcept { return out; }
    ADspParam* getTrigLevelParam() const noexcept { return trigLevel; }
    TimeParam* getStepTimeParam() const noexcept { return stepTime; }
    ADspParam* getClockMultParam() const noexcept { return clockMult; }
    ADspParam* getStepParam (int index) const noexcept;

private:
    int handleTrigger (const float* samples, int numSamples, int latency, bool silent);

    int numSteps = 8;
    InputPinM* trigIn = nullptr;
    OutputPinM* out = nullptr;
    ADspParam* trigLevel = nullptr;
    TimeParam* stepTime = nullptr;
    std::vector<ADspParam*> steps;
    ADspParam* clockMult = nullptr;

    control::StepClock clock;
    float stepLength = 0.0f;
    int currentStep = 0;
};

//==============================================================================
class MelodySeq : public ADspModule, public Observer
{
public:
    static constexpr int maxSteps = 128;
    static constexpr int numScales = 7;
    static constexpr float restPeriod = 5.0f;   // ms: a rest before the first note, and a step no melody reached

    MelodySeq (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~MelodySeq() override;

    MelodySeq (const MelodySeq&) = delete;
    MelodySeq& operator= (const MelodySeq&) = delete;

    // Draws a melody when one is due, then pushes "Period" and "Gate". Audio thread.
    void process (int numSamples) override;
    bool needsProcess() override { return true; }

    // A new melody at the next block; every step counts as sounding until then.
    void reset() override;

    // Takes octave, range, step count and step length from the parameters.
    void clockTick (int numSamples) override;

    // A changed "MainNote" asks for a new melody. Any thread.
    void update (Observable* source, int code) override;

    // Restarts the random sequence. Before blocks run, or on the audio thread.
    void seedRandom (uint64_t seed, uint64_t stream = 0) noexcept { random.setSeed (seed, stream); }

    // Which of the 12 semitones above the root belong to scale s (0..numScales-1).
    static const std::array<bool, 12>& getScale (int s) noexcept;

    int getNumSteps() const noexcept { return numSteps; }
    float getStepLength() const noexcept { return stepLength; }
    int getCurrentStep() const noexcept { return currentStep; }
    int getOctave() const noexcept { return octave; }
    int getRange() const noexcept { return range; }
    bool isRegenerationDue() const noexcept { return regenerate; }
    float getPeriod (int step) const noexcept { return period[static_cast<size_t> (step)]; }
    bool isSounding (int step) const noexcept { return sounding[static_cast<size_t> (step)]; }

    InputPinM* getTrigInput() const noexcept { return trigIn; }
    OutputPinM* getPeriodOutput() const noexcept { return periodOut; }
    OutputPinM* getGateOutput() const noexcept { return gateOut; }
    ADspParam* getTrigLevelParam() const noexcept { return trigLevel; }
    TimeParam* getStepTimeParam() const noexcept { return stepTime; }
    EnumParam* getScaleParam() const noexcept { return scale; }
    ADspParam* getRandomizeParam() const noexcept { return randomize; }
    ADspParam* getDensityParam() const noexcept { return density; }
    IntegerParam* getOctaveParam() const noexcept { return octaveParam; }
    IntegerParam* getRangeParam() const noexcept { return rangeParam; }
    ADspParam* getClockMultParam() const noexcept { return clockMult; }
    IntegerParam* getNumStepsParam() const noexcept { return numStepsParam; }
    IntegerParam* getMainNoteParam() const noexcept { return mainNote; }
    IntegerParam* getMainChanceParam() const noexcept { return mainChance; }
    PercentParam* getGateWidthParam() const noexcept { return gateWidth; }

private:
    int handleTrigger (const float* samples, int numSamples, int latency, bool silent);
    void readSettings() noexcept;
    void generate (int mainNoteNumber, int mainNoteChance);
    int drawSemitone (const std::array<bool, 12>& inScale, int mainNoteNumber, int mainNoteChance) noexcept;

    InputPinM* trigIn = nullptr;
    OutputPinM* periodOut = nullptr;
    OutputPinM* gateOut = nullptr;
    ADspParam* trigLevel = nullptr;
    TimeParam* stepTime = nullptr;
    EnumParam* scale = nullptr;
    ADspParam* randomize = nullptr;
    ADspParam* density = nullptr;
    IntegerParam* octaveParam = nullptr;
    IntegerParam* rangeParam = nullptr;
    ADspParam* clockMult = nullptr;
    IntegerParam* numStepsParam = nullptr;
    IntegerParam* mainNote = nullptr;
    IntegerParam* mainChance = nullptr;
    PercentParam* gateWidth = nullptr;

    control::StepClock clock;
    float stepLength = 0.0f;
    int numSteps = maxSteps;
    int currentStep = 0;
    int octave = 3;
    int range = 24;
    int mainNoteCache = 1;
    RelaxedAtomic<bool> regenerate { true };
    std::array<float, maxSteps> period {};
    std::array<bool, maxSteps> sounding {};
    PseudoRandom random;
};

// Binds "StepSeq" (136 to 138) and "MelodySeq" (172 to 174, 181).
void registerSequencerModules (DspModuleFactory& factory);

} // namespace velta
