/*
 * Tests the step and melody sequencers, which both map the global clock's sample count to a step
 * and push one value per block. StepRig and MelodyRig wire a sequencer to recording sinks. A test
 * sets the clock, processes one block and reads either the pushed value or the sequencer's state.
 * Parameter changes reach a sequencer only at clockTick, so each changed setting is followed by a
 * tick before the block it should affect. The helpers work out steps and note periods apart from
 * the modules, and random draws are replayed from the same seed.
 */
#include "modules/control/Sequencers.h"
#include "engine/model/GlobalClock.h"
#include "engine/model/ParamKinds.h"

#include "ModuleTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

using namespace velta;
using namespace velta::test;

namespace
{
    // The clock is a shared singleton, so each block sets it explicitly before processing.
    void setClock (uint32_t count) { GlobalClock::instance().setSampleCount (count); }

    // The step a position maps to, worked out in long double.
    int expectedStep (double position, float stepLength, int numSteps)
    {
        // Long double keeps the quotient exact near 2^32 and for tiny step lengths, where it far
        // exceeds the int range. Floor, then fmod, picks the step: 10000 / 4410 floors to 2, and 2
        // mod 8 is 2.
        const long double steps = std::floor (static_cast<long double> (position) / static_cast<long double> (stepLength));
        return static_cast<int> (std::fmod (steps, static_cast<long double> (numSteps)));
    }

    struct StepRig
    {
        explicit StepRig (int typeId = 136)
        {
            // The tick at the end applies the default parameters, giving the 4410-frame step the
            // later checks expect.
            seq = rig.add<StepSeq> (typeId);
            sink = rig.addSink();
            seq->getOutput()->connect (sink->mono);
            // The TestStage becomes a trigger source only after connectTrigger; until then the
            // trigger input stays unconnected.
            trigger = rig.root->addModule (std::make_unique<TestStage> (rig.root.get()));
            seq->clockTick (0);
        }

        // The value pushed by one processed block at clock count.
        float valueAt (uint32_t count, int numSamples = 64)
        {
            // Each block must push exactly one buffer of numSamples with latency 0, not marked
            // silent and with every sample equal, so sample 0 stands for the whole block.
            setClock (count);
            sink->blocks.clear();
            seq->process (numSamples);
            EXPECT_EQ (sink->blocks.size(), 1u);
            const auto& block = sink->blocks.back();
            EXPECT_EQ (block.left.size(), static_cast<size_t> (numSamples));
            EXPECT_EQ (block.latency, 0);
            EXPECT_FALSE (block.silent);
            for (float v : block.left)
                EXPECT_EQ (v, block.left[0]);
            return block.left[0];
        }

        void connectTrigger() { static_cast<TestStage*> (trigger)->out->connect (seq->getTrigInput()); }

        void sendTrigger (uint32_t count, const std::vector<float>& block)
        {
            setClock (count);
            // The block is pushed into the trigger input at the given count, so a rise at index i
            // should mark count + i as the trigger time.
            static_cast<TestStage*> (trigger)->out->push (block.data(), static_cast<int> (block.size()), 0, false);
        }

        ModuleRig rig;
        StepSeq* seq = nullptr;
        RecordingSink* sink = nullptr;
        ADspModule* trigger = nullptr;
    };

    std::vector<float> rise (int at, int length = 64)
    {
        // Zeros before index at and ones from it on: one rising edge, e.g. rise (5) triggers at
        // count + 5.
        std::vector<float> block (static_cast<size_t> (length), 0.0f);
        std::fill (block.begin() + at, block.end(), 1.0f);
        return block;
    }

    // The period in ms of semitone f above the root of an octave, computed as the melody
    // sequencer does.
    float periodOf (int octave, int f)
    {
        // For octave 3 and f 0 the note is 37, so the exponent is (37 - 10) / 12 = 2.25, with
        // 0.083333336f being the float nearest 1/12. Then 2^2.25 * 13.75 gives 65.406 Hz, a period
        // of 15.289 ms.
        const int note = 12 * octave + 1 + f;
        const float exponent = static_cast<float> (note - 10) * 0.083333336f;
        const auto frequency = static_cast<float> (std::pow (2.0, static_cast<double> (exponent)) * 13.75f);
        return static_cast<float> (1000.0 / static_cast<double> (frequency));
    }

    // The semitone above the root whose period is this one.
    int semitoneOf (int octave, float period, int range)
    {
        // Matching uses exact float equality, which holds because periodOf repeats the module's
        // float steps. The search covers at least one octave, so range 0 or 7 still finds the
        // root; -1 means nothing matched.
        for (int f = 0; f <= std::max (range, 12); ++f)
            if (periodOf (octave, f) == period)
                return f;
        return -1;
    }

    struct MelodyRig
    {
        explicit MelodyRig (int typeId = 181)
        {
            seq = rig.add<MelodySeq> (typeId);
            period = rig.addSink();
            gate = rig.addSink();
            seq->getPeriodOutput()->connect (period->mono);
            seq->getGateOutput()->connect (gate->mono);
            // A fixed seed makes the drawn melody the same on every run.
            seq->seedRandom (2024);
        }

        // Applies the parameters read at the clock tick and processes one block at count.
        void process (uint32_t count)
        {
            // The tick comes first, so parameters set since the last block apply before the block
            // at count.
            seq->clockTick (0);
            setClock (count);
            period->blocks.clear();
            gate->blocks.clear();
            seq->process (64);
        }

        // Only sample 0 of the last pushed block is read.
        float periodOut() const { return period->blocks.back().left[0]; }
        float gateOut() const { return gate->blocks.back().left[0]; }

        ModuleRig rig;
        MelodySeq* seq = nullptr;
        RecordingSink* period = nullptr;
        RecordingSink* gate = nullptr;
    };
} // namespace

TEST (StepSeq, PinsAndParametersOfEachSize)
{
    ModuleRig rig;
    // Each size differs only in step count and name. There are steps + 3 parameters: TrigLvl,
    // StepTime, one per step, then ClockMult.
    for (const auto& [typeId, steps, name] : { std::tuple { 136, 8, "8 Step Sequencer" }, std::tuple { 137, 16, "16 Step Sequencer" },
                                               std::tuple { 138, 32, "32 Step Sequencer" } })
    {
        auto* seq = rig.add<StepSeq> (typeId);
        EXPECT_EQ (seq->getName(), name);
        EXPECT_EQ (seq->getNumSteps(), steps);
        EXPECT_EQ (seq->getTrigInput()->getName(), "Trig");
        EXPECT_EQ (seq->getOutput()->getName(), "Out");
        EXPECT_EQ (seq->getHelpId(), "StepSeq");
        EXPECT_EQ (seq->getTrigInput()->getHelpId(), "StepSeqB");
        EXPECT_EQ (seq->getOutput()->getHelpId(), "StepSeqC");

        const auto& params = seq->getParams();
        ASSERT_EQ (params.size(), static_cast<size_t> (steps + 3));
        EXPECT_EQ (params[0]->getName(), "TrigLvl");
        EXPECT_EQ (params[0]->getHelpId(), "StepSeqD");
        EXPECT_EQ (params[0]->getValue(), 0.5f);
        EXPECT_EQ (params[1]->getName(), "StepTime");
        EXPECT_EQ (params[1]->getHelpId(), "StepSeqE");
        EXPECT_EQ (params[1]->getMin(), 0.1f);
        EXPECT_EQ (params[1]->getMax(), 10000.0f);
        EXPECT_EQ (params[1]->getValue(), 100.0f);
        for (int i = 0; i < steps; ++i)
        {
            auto* step = params[static_cast<size_t> (i + 2)];
            EXPECT_EQ (step->getName(), "Step " + std::to_string (i + 1));
            // Step i defaults to value i, which lets later tests read the step index straight from
            // the output.
            EXPECT_EQ (step->getValue(), static_cast<float> (i));
            EXPECT_EQ (step->getMin(), -1000.0f);
            EXPECT_EQ (step->getMax(), 1000.0f);
            EXPECT_EQ (step->getHelpId(), "StepSeqA");
        }
        EXPECT_EQ (params.back()->getName(), "ClockMult");
        EXPECT_EQ (params.back()->getHelpId(), "nohelp");
        EXPECT_TRUE (seq->needsProcess());
    }
}

TEST (StepSeq, DefaultsStepEvery4410SamplesOfTheSong)
{
    StepRig t;
    EXPECT_EQ (t.seq->getStepLength(), 4410.0f);
    // Every block shows step (count / 4410) % 8, since each step's value is its index.
    for (uint32_t count = 0; count < 40000; count += 64)
        ASSERT_EQ (t.valueAt (count), static_cast<float> ((count / 4410) % 8)) << count;

    // A step boundary inside a block shows from the next block.
    EXPECT_EQ (t.valueAt (4410 - 1), 0.0f);
    // 35280 is 8 * 4410, so the pattern wraps to step 0 there, while the block before it still
    // plays step 7.
    EXPECT_EQ (t.valueAt (35280), 0.0f);
    EXPECT_EQ (t.valueAt (35280 - 64), 7.0f);
}

TEST (StepSeq, ClockMultAndStepTimeSetTheStepLengthAtTheClockTick)
{
    StepRig t;
    // ClockMult is read only at the clock tick, so count 4410 still maps to step 1 below.
    t.seq->getClockMultParam()->setValue (2.0f);
    EXPECT_EQ (t.valueAt (4410), 1.0f) << "not before the clock tick";
    t.seq->clockTick (0);
    // The expected lengths scale with both settings: 100 ms gives 4410 frames, ClockMult 2 doubles
    // that to 8820, and 10 ms with ClockMult 2 gives 882.
    EXPECT_EQ (t.seq->getStepLength(), 8820.0f);
    EXPECT_EQ (t.valueAt (4410), 0.0f);
    EXPECT_EQ (t.valueAt (8820), 1.0f);

    t.seq->getStepParam (1)->setValue (-3.5f);
    t.seq->getStepTimeParam()->setValue (10.0f);
    t.seq->clockTick (0);
    EXPECT_EQ (t.seq->getStepLength(), 882.0f);
    // 900 / 882 floors to step 1, whose value was just set to -3.5.
    EXPECT_EQ (t.valueAt (900), -3.5f);
}

TEST (StepSeq, AfterResetTheFirstStepPlaysUntilTheNextClockTick)
{
    StepRig t;
    // 9000 / 4410 floors to step 2.
    EXPECT_EQ (t.valueAt (9000), 2.0f);
    t.seq->reset();
    // After reset, step 0 plays whatever the clock until clockTick runs again.
    EXPECT_EQ (t.valueAt (9000), 0.0f);
    t.seq->clockTick (0);
    EXPECT_EQ (t.valueAt (9000), 2.0f);
    EXPECT_EQ (t.valueAt (9000, 1), 2.0f);   // the engine's latency pass processes one sample
}

TEST (StepSeq, ARisingTriggerRestartsThePatternAtItsSample)
{
    StepRig t;

    // Unconnected, the trigger input only answers; the clock alone counts.
    EXPECT_EQ (probe (*t.seq->getTrigInput(), 6), 6);
    // Unconnected, a rising block is not taken as a trigger: 10000 / 4410 still gives step 2.
    t.seq->getTrigInput()->receive (rise (0).data(), 64);
    EXPECT_EQ (t.valueAt (10000), 2.0f);

    t.connectTrigger();
    // Reset and tick return the sequencer to a known state before connected triggers arrive.
    t.seq->reset();
    t.seq->clockTick (0);
    t.sendTrigger (10000, rise (5));
    EXPECT_TRUE (t.seq->getStepClock().isTriggered());
    EXPECT_EQ (t.seq->getStepClock().getTriggerTime(), 10005.0);
    // The pattern now counts from 10005. 10064 is 59 frames in, still step 0; 10005 + 4409 is step
    // 0's last frame and 10005 + 4410 step 1's first.
    EXPECT_EQ (t.valueAt (10064), 0.0f);
    EXPECT_EQ (t.valueAt (10005 + 4410), 1.0f);
    EXPECT_EQ (t.valueAt (10005 + 4409), 0.0f);

    // Staying above the level triggers nothing more; falling back re-arms.
    t.sendTrigger (20000, rise (0));
    EXPECT_EQ (t.seq->getStepClock().getTriggerTime(), 10005.0);
    // 0.5 equals the default TrigLvl and clears the triggered state, so the rise at 20128 + 10
    // triggers again.
    t.sendTrigger (20064, std::vector<float> (64, 0.5f));
    EXPECT_FALSE (t.seq->getStepClock().isTriggered());
    t.sendTrigger (20128, rise (10));
    EXPECT_EQ (t.seq->getStepClock().getTriggerTime(), 20138.0);

    // A clock before the trigger (the host moved back) counts from the song's start.
    EXPECT_EQ (t.valueAt (9000), 2.0f);
}

TEST (StepSeq, StepsStayInRangeWithTheClockNear2To31And2To32)
{
    StepRig t;

    // The shortest step: 0.1 ms at 1/100 speed, under a twentieth of a sample, so the
    // quotient is far beyond the int range.
    t.seq->getStepTimeParam()->setValue (0.1f);
    t.seq->getClockMultParam()->setValue (0.01f);
    t.seq->clockTick (0);
    const float length = t.seq->getStepLength();
    ASSERT_LT (length, 0.05f);

    // These counts sit just below and above 2^31, at 2^31 + 2^30 and just below 2^32, where count
    // / length far exceeds the int range. The pushed value and getCurrentStep must both match the
    // long double result.
    for (uint32_t count : { 0x7fffff00u, 0x7fffffc0u, 0x80000000u, 0x80000040u, 0xc0000000u, 0xffffffc0u })
    {
        const float value = t.valueAt (count);
        EXPECT_EQ (value, static_cast<float> (expectedStep (count, length, 8))) << count;
        EXPECT_EQ (t.seq->getCurrentStep(), expectedStep (count, length, 8)) << count;
    }

    // With the default length as well.
    t.seq->getStepTimeParam()->setValue (100.0f);
    t.seq->getClockMultParam()->setValue (1.0f);
    t.seq->clockTick (0);
    // With the default 4410-frame step, counts past 2^31 must still map to the same step as the
    // long double result.
    EXPECT_EQ (t.valueAt (0x80000000u), static_cast<float> (expectedStep (0x80000000u, 4410.0f, 8)));
    EXPECT_EQ (t.valueAt (0xffffffc0u), static_cast<float> (expectedStep (0xffffffc0u, 4410.0f, 8)));
}

TEST (StepClock, MapsEveryPositionToAStep)
{
    // Each case gives a position, a step length, the step count and the expected step; step -1
    // checks only that the result lies in 0 to numSteps - 1.
    struct Case
    {
        double position;
        float stepLength;
        int numSteps;
        int step;
    };
    const float nan = std::nanf ("");
    // 4294967295 / 0.5 is 2^33 - 2, which mod 16 is 14. 2147483648 / 0.25 is 2^33, mod 32 is 0,
    // and 2147483647 / 0.5 is 2^32 - 2, mod 8 is 6. Zero, negative and NaN lengths must give step
    // 0.
    for (const auto& c : { Case { 0.0, 4410.0f, 8, 0 }, Case { 4409.0, 4410.0f, 8, 0 }, Case { 4410.0, 4410.0f, 8, 1 },
                           Case { 35280.0, 4410.0f, 8, 0 }, Case { 4294967295.0, 0.5f, 16, 14 },
                           Case { 2147483648.0, 0.25f, 32, 0 }, Case { 2147483647.0, 0.5f, 8, 6 },
                           Case { 100.0, 0.0f, 8, 0 }, Case { 100.0, -1.0f, 8, 0 }, Case { 100.0, nan, 8, 0 },
                           Case { 1.0e300, 1.0e-30f, 8, -1 }, Case { 100.0, 10.0f, 1, 0 } })
    {
        const int step = control::StepClock::stepAt (c.position, c.stepLength, c.numSteps);
        EXPECT_GE (step, 0) << c.position;
        EXPECT_LT (step, c.numSteps) << c.position;
        if (c.step >= 0)
        {
            EXPECT_EQ (step, c.step) << c.position << " / " << c.stepLength;
        }
    }
}

//==============================================================================
TEST (MelodySeq, EveryTypeIdBuildsTheSameModuleWith128Steps)
{
    ModuleRig rig;
    for (const auto& [typeId, name] : { std::pair { 172, "8 Step Melody" }, std::pair { 173, "16 Step Melody" },
                                        std::pair { 174, "32 Step Melody" }, std::pair { 181, "Melody" } })
    {
        auto* seq = rig.add<MelodySeq> (typeId);
        EXPECT_EQ (seq->getName(), name);
        // Every type id gives 128 steps whatever its name says, with NumSteps defaulting to 128.
        EXPECT_EQ (seq->getNumSteps(), 128);
        EXPECT_EQ (seq->getNumStepsParam()->getValue(), 128.0f);

        std::vector<std::string> names;
        for (auto* p : seq->getParams())
            names.push_back (p->getName());
        EXPECT_EQ (names, (std::vector<std::string> { "TrigLvl", "StepTime", "Scale", "Randomize", "Density", "Octave", "Range",
                                                      "ClockMult", "NumSteps", "MainNote", "MainChance", "GateWidth" }));
        EXPECT_EQ (seq->getScaleParam()->getItems(),
                   (std::vector<std::string> { "Major", "Minor", "MajPent", "MinPent", "Sen", "Hirajoshi", "Spanish" }));
        // MainNote is stored as 0 but reads as 1; later tests treat 1 as its effective value.
        EXPECT_EQ (seq->getMainNoteParam()->getStoredValue(), 0.0f);
        EXPECT_EQ (seq->getMainNoteParam()->getValue(), 1.0f);
        EXPECT_EQ (seq->getStepTimeParam()->getMin(), 0.1f);
        EXPECT_EQ (seq->getStepTimeParam()->getMax(), 10000.0f);
        EXPECT_EQ (seq->getHelpId(), "StepSeq");
        EXPECT_EQ (seq->getPeriodOutput()->getHelpId(), "StepSeqC");
        EXPECT_EQ (seq->getGateOutput()->getName(), "Gate");
        // A new module is due for regeneration, and every step starts sounding at restPeriod.
        EXPECT_TRUE (seq->isRegenerationDue());
        for (int i = 0; i < MelodySeq::maxSteps; ++i)
            ASSERT_TRUE (seq->isSounding (i) && seq->getPeriod (i) == MelodySeq::restPeriod) << i;
    }
}

TEST (MelodySeq, NotesStayInTheirScale)
{
    for (int scale = 0; scale < MelodySeq::numScales; ++scale)
    {
        for (int range : { 12, 24, 7 })
        {
            // A fresh rig per scale and range, reseeded so each combination draws its own
            // repeatable melody; Density 1 makes every step sound.
            MelodyRig t;
            t.seq->seedRandom (static_cast<uint64_t> (100 + scale));
            t.seq->getScaleParam()->setIndex (scale);
            t.seq->getDensityParam()->setValue (1.0f);
            t.seq->getRangeParam()->setValue (static_cast<float> (range));
            t.process (0);

            const auto& inScale = MelodySeq::getScale (scale);
            std::set<int> used;
            for (int i = 0; i < MelodySeq::maxSteps; ++i)
            {
                ASSERT_TRUE (t.seq->isSounding (i));
                // Periods are matched in octave 3, which these rigs never change; f must lie below
                // the range, so range 7 keeps notes under semitone 7.
                const int f = semitoneOf (3, t.seq->getPeriod (i), range);
                ASSERT_GE (f, 0) << i;
                ASSERT_LT (f, range) << i;
                // f % 12 folds notes above the first octave onto the twelve-entry scale table.
                ASSERT_TRUE (inScale[static_cast<size_t> (f % 12)]) << "scale " << scale << " semitone " << f;
                used.insert (f % 12);
            }

            // 128 draws reach every semitone of the scale within the range.
            for (int s = 0; s < std::min (range, 12); ++s)
                EXPECT_EQ (used.count (s) == 1, inScale[static_cast<size_t> (s)]) << "scale " << scale << " range " << range << " semitone " << s;
        }
    }
}

TEST (MelodySeq, TheScaleTable)
{
    auto semitones = [] (int scale)
    {
        // Lists the semitones a scale's table marks, for comparison with the expected interval
        // sets.
        std::vector<int> result;
        for (int s = 0; s < 12; ++s)
            if (MelodySeq::getScale (scale)[static_cast<size_t> (s)])
                result.push_back (s);
        return result;
    };
    EXPECT_EQ (semitones (0), (std::vector<int> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ (semitones (1), (std::vector<int> { 0, 2, 3, 5, 7, 8, 10 }));
    EXPECT_EQ (semitones (2), (std::vector<int> { 0, 2, 4, 7, 9 }));
    EXPECT_EQ (semitones (3), (std::vector<int> { 0, 3, 5, 7, 10 }));
    EXPECT_EQ (semitones (4), (std::vector<int> { 0, 1, 5, 7, 10 }));
    EXPECT_EQ (semitones (5), (std::vector<int> { 0, 1, 5, 7, 8 }));
    EXPECT_EQ (semitones (6), (std::vector<int> { 0, 1, 4, 5, 7, 8, 10 }));
}

TEST (MelodySeq, MainNoteRangeZeroAndTheRootPeriod)
{
    struct Case
    {
        int mainChance, mainNote, range, scale;
        std::set<int> allowed;
    };
    // MainNote counts notes of the scale from 1, not semitones, as the Major and MajPent cases
    // show.
    for (const auto& c : { Case { 100, 1, 24, 0, { 0, 12 } },           // the root, in either octave
                           Case { 0, 1, 0, 0, { 0 } },                  // no range: the root
                           Case { 0, 1, 12, 3, { 0, 3, 5, 7, 10 } },    // MinPent
                           Case { 100, 3, 12, 0, { 4 } },               // the third note of Major
                           Case { 100, 12, 12, 2, { 9 } } })            // beyond the scale: its highest
    {
        MelodyRig t;
        t.seq->getDensityParam()->setValue (1.0f);
        t.seq->getMainChanceParam()->setValue (static_cast<float> (c.mainChance));
        t.seq->getMainNoteParam()->setValue (static_cast<float> (c.mainNote));
        t.seq->getRangeParam()->setValue (static_cast<float> (c.range));
        t.seq->getScaleParam()->setIndex (c.scale);
        t.process (0);

        std::set<int> used;
        for (int i = 0; i < MelodySeq::maxSteps; ++i)
            used.insert (semitoneOf (3, t.seq->getPeriod (i), c.range));
        EXPECT_EQ (used, c.allowed) << c.mainChance << " " << c.mainNote << " " << c.range;
    }

    // Octave 3, the root: MIDI note 36, 65.406 Hz.
    EXPECT_NEAR (periodOf (3, 0), 1000.0 / 65.406, 1.0e-3);
    MelodyRig t;
    t.seq->getDensityParam()->setValue (1.0f);
    t.seq->getRangeParam()->setValue (0.0f);
    t.process (0);
    // With range 0 every step sounds the root, so the period output is periodOf (3, 0), 15.289 ms,
    // and the gate is open.
    EXPECT_NEAR (t.periodOut(), 15.289f, 1.0e-3f);
    EXPECT_EQ (t.gateOut(), 1.0f);
}

TEST (MelodySeq, DensityAndRestsFollowTheDrawOrder)
{
    // Density 0.5: a step sounds when its draw modulo 100 is 50 or less; MainChance 40 and
    // Range 36 then draw for the main note, and for its octave or for random notes.
    MelodyRig t;
    t.seq->getDensityParam()->setValue (0.5f);
    t.seq->getMainChanceParam()->setValue (40.0f);
    t.seq->getMainNoteParam()->setValue (2.0f);
    t.seq->getRangeParam()->setValue (36.0f);
    t.seq->getScaleParam()->setIndex (1);
    t.seq->getNumStepsParam()->setValue (64.0f);
    t.seq->seedRandom (77);
    t.process (0);

    // A second generator with the same seed replays the module's draws in order, so each step's
    // expected outcome is derived here.
    PseudoRandom reference (77);
    const auto& minor = MelodySeq::getScale (1);
    float last = MelodySeq::restPeriod;
    int rests = 0, mainNotes = 0;
    for (int i = 0; i < 64; ++i)
    {
        // A rest uses one draw and keeps the period of the last sounding step; before any note
        // that is restPeriod.
        if (reference.next() % 100 > 50)
        {
            ASSERT_FALSE (t.seq->isSounding (i)) << i;
            ASSERT_EQ (t.seq->getPeriod (i), last) << i;
            ++rests;
            continue;
        }

        int f = 0;
        // A sounding step draws again: 40 or less picks the main note, and a third draw picks its
        // octave. Otherwise notes are drawn modulo the 36-semitone range until one is in Minor.
        if (reference.next() % 100 <= 40)
        {
            f = 2 + 12 * (reference.next() % 3);   // the second note of Minor, up 0 to 2 octaves
            ++mainNotes;
        }
        else
        {
            do
                f = reference.next() % 36;
            while (! minor[static_cast<size_t> (f % 12)]);
        }

        ASSERT_TRUE (t.seq->isSounding (i)) << i;
        ASSERT_EQ (t.seq->getPeriod (i), periodOf (3, f)) << i;
        last = t.seq->getPeriod (i);
    }
    // Loose bounds that only show both branches were taken with this seed.
    EXPECT_GT (rests, 10);
    EXPECT_GT (mainNotes, 5);

    // Steps beyond "NumSteps" keep what they held.
    for (int i = 64; i < MelodySeq::maxSteps; ++i)
        ASSERT_TRUE (t.seq->isSounding (i) && t.seq->getPeriod (i) == MelodySeq::restPeriod) << i;
}

TEST (MelodySeq, DefaultDensitySoundsAboutOneStepInAHundred)
{
    MelodyRig t;
    int sounding = 0, melodies = 0;
    for (; melodies < 40; ++melodies)
    {
        // Alternating MainNote between 1 and 2 changes it every time, so each process draws a new
        // melody: 40 in all.
        t.seq->getMainNoteParam()->setValue (static_cast<float> (1 + melodies % 2));
        t.process (0);
        for (int i = 0; i < MelodySeq::maxSteps; ++i)
            sounding += t.seq->isSounding (i) ? 1 : 0;
    }
    // 40 melodies of 128 steps make 5120 steps; the sounding share must fall between 0.3% and 2%.
    const double share = sounding / (40.0 * MelodySeq::maxSteps);
    EXPECT_GT (share, 0.003);
    EXPECT_LT (share, 0.02);
}

TEST (MelodySeq, RandomizeRegeneratesWhenThePatternWraps)
{
    MelodyRig t;
    t.seq->getDensityParam()->setValue (1.0f);
    t.seq->getRangeParam()->setValue (120.0f);
    // With 4 steps of 4410 frames, the pattern wraps every 17640 frames.
    t.seq->getNumStepsParam()->setValue (4.0f);
    t.process (0);
    EXPECT_FALSE (t.seq->isRegenerationDue());

    auto melody = [&]
    {
        std::vector<float> periods;
        for (int i = 0; i < 4; ++i)
            periods.push_back (t.seq->getPeriod (i));
        return periods;
    };
    const auto first = melody();

    // Randomize set: nothing before the wrap; at the block in which step 3 ends, a new one.
    t.seq->getRandomizeParam()->setValue (1.0f);
    // 13000 lies inside step 2, before any wrap, so the melody stays.
    t.process (13000);
    EXPECT_EQ (melody(), first);
    // The block at 17576 runs to 17640, where step 3 ends. The wrap falls inside it, so Randomize
    // redraws the melody and resets itself to 0.
    t.process (17640 - 64);
    EXPECT_EQ (t.seq->getCurrentStep(), 3);
    EXPECT_NE (melody(), first);
    EXPECT_EQ (t.seq->getRandomizeParam()->getValue(), 0.0f);

    // Without Randomize the wrap changes nothing.
    const auto second = melody();
    // The next wrap block, at 35216, with Randomize already cleared.
    t.process (2 * 17640 - 64);
    EXPECT_EQ (melody(), second);
}

TEST (MelodySeq, AChangedMainNoteRegeneratesAtTheNextBlock)
{
    MelodyRig t;
    t.seq->getDensityParam()->setValue (1.0f);
    t.seq->getRangeParam()->setValue (120.0f);
    t.process (0);
    auto melody = [&]
    {
        std::vector<float> periods;
        for (int i = 0; i < MelodySeq::maxSteps; ++i)
            periods.push_back (t.seq->getPeriod (i));
        return periods;
    };
    const auto before = melody();

    // Setting the value MainNote already reads as is no change, so nothing is due; 5 is a change.
    t.seq->getMainNoteParam()->setValue (1.0f);   // the effective value it already had
    EXPECT_FALSE (t.seq->isRegenerationDue());
    t.seq->getMainNoteParam()->setValue (5.0f);
    EXPECT_TRUE (t.seq->isRegenerationDue());
    t.process (9000);
    EXPECT_FALSE (t.seq->isRegenerationDue());
    EXPECT_NE (melody(), before);
}

TEST (MelodySeq, GateOpensForTheSetShareOfSoundingSteps)
{
    MelodyRig t;
    t.seq->getDensityParam()->setValue (1.0f);
    t.seq->getGateWidthParam()->setValue (0.5f);
    struct Case
    {
        uint32_t count;
        float gate;
    };
    // GateWidth 0.5 of a 4410-frame step opens the gate for about 2205 frames. So 2200 is open and
    // 2210 shut, and 4410 frames later 2204 is open and 2206 shut.
    for (const auto& c : { Case { 0, 1.0f }, Case { 2200, 1.0f }, Case { 2210, 0.0f }, Case { 4400, 0.0f },
                           Case { 4410, 1.0f }, Case { 4410 + 2204, 1.0f }, Case { 4410 + 2206, 0.0f } })
    {
        t.process (c.count);
        EXPECT_EQ (t.gateOut(), c.gate) << c.count;
        // The period output must match the current step's stored period in every case.
        EXPECT_EQ (t.periodOut(), t.seq->getPeriod (t.seq->getCurrentStep()));
    }

    t.seq->getGateWidthParam()->setValue (1.0f);
    // At full width, the gate stays open for every block while all steps sound.
    for (uint32_t count = 0; count < 9000; count += 64)
    {
        t.process (count);
        ASSERT_EQ (t.gateOut(), 1.0f) << count;
    }

    // A rest keeps the gate shut and the period of the note before it.
    MelodyRig rests;
    rests.process (0);
    int step = 0;
    // Default density makes rests common; the search finds the first rest and stops the test if
    // there is none.
    while (step < MelodySeq::maxSteps && rests.seq->isSounding (step))
        ++step;
    ASSERT_LT (step, MelodySeq::maxSteps);
    // At the start of that rest the gate is shut, and the period output is the one stored for the
    // rest step.
    rests.process (static_cast<uint32_t> (step * 4410));
    EXPECT_EQ (rests.gateOut(), 0.0f);
    EXPECT_EQ (rests.periodOut(), rests.seq->getPeriod (step));
}

TEST (MelodySeq, NumStepsZeroPlaysOneStepAndRaisedStepsHaveAPeriod)
{
    MelodyRig t;
    t.seq->getDensityParam()->setValue (1.0f);
    // NumSteps 0 is raised to one step, so the current step stays 0 at any count.
    t.seq->getNumStepsParam()->setValue (0.0f);
    t.process (0);
    EXPECT_EQ (t.seq->getNumSteps(), 1);
    for (uint32_t count : { 0u, 4410u, 100000u })
    {
        t.process (count);
        EXPECT_EQ (t.seq->getCurrentStep(), 0) << count;
    }

    // A step no melody reached yet sounds at the rest period.
    t.seq->getNumStepsParam()->setValue (8.0f);
    // 22050 / 4410 is step 5. The melody was drawn while only step 0 was in use, so step 5 keeps
    // its starting rest period and sounding state.
    t.process (4410 * 5);
    EXPECT_EQ (t.seq->getCurrentStep(), 5);
    EXPECT_EQ (t.periodOut(), MelodySeq::restPeriod);
    EXPECT_EQ (t.gateOut(), 1.0f);
}

TEST (MelodySeq, StepsStayInRangeWithTheClockNear2To31)
{
    MelodyRig t;
    t.seq->getStepTimeParam()->setValue (0.1f);
    t.seq->getClockMultParam()->setValue (0.01f);
    // Each process ticks first, so the 0.1 ms step at ClockMult 0.01 applies; counts near 2^31 and
    // 2^32 must map to the long double step modulo 128.
    for (uint32_t count : { 0x7fffffc0u, 0x80000000u, 0xffffffc0u })
    {
        t.process (count);
        EXPECT_EQ (t.seq->getCurrentStep(), expectedStep (count, t.seq->getStepLength(), 128)) << count;
    }
}
