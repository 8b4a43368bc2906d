// The step sequencer in a running engine: which output is lit after each sub-block,
// against the step time, for every direction.

#include "dmx/LightingEngineSupport.h"

#include "dmx/modules/DmxSequencer.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"

#include <array>
#include <memory>
#include <set>

namespace velta::test
{

namespace
{
// What one output pin last pushed, checked to be one level for the whole block.
struct OutputProbe
{
    int receive (const float* samples, int numSamples, int, bool)
    {
        blocks++;
        length = numSamples;
        for (int k = 0; k < numSamples; ++k)
            if (samples[k] != samples[0])
                uneven = true;
        if (numSamples > 0)
            level = samples[0];
        return 0;
    }

    float level = -1.0f;
    int length = 0;
    int blocks = 0;
    bool uneven = false;
    std::unique_ptr<InputPinM> pin;
};

class SequencerTest : public LightingTest
{
protected:
    void SetUp() override
    {
        sequencer = dynamic_cast<DmxSequencer*> (addBesidePassThrough (root, DmxSequencer::typeId));
        ASSERT_NE (sequencer, nullptr);

        ASSERT_EQ (sequencer->getMonoOutputs().size(), 8u);
        for (int i = 0; i < 8; ++i)
        {
            auto& probe = probes[(size_t) i];
            probe.pin = std::make_unique<InputPinM> (nullptr, "Probe", MonoInputHandler::bind<&OutputProbe::receive> (&probe));
            sequencer->getMonoOutputs()[(size_t) i]->connect (probe.pin.get());
        }
    }

    void TearDown() override
    {
        root.clear();
        LightingTest::TearDown();
    }

    // The parameter clock picks a change up within 1024 samples; the tests ask it at
    // once, so that the chase starts in the next block.
    void setType (int item)
    {
        sequencer->getTypeParam()->setIndex (item);
        sequencer->clockTick (0);
    }

    void setSpeed (float milliseconds)
    {
        sequencer->getSpeedParam()->setValue (milliseconds);
        sequencer->clockTick (0);
    }

    // One engine sub-block; the lit output after it, -1 when none, -2 when several.
    int block()
    {
        float left[64] = {}, right[64] = {};
        root.processStereo (left, right, left, right, 64);
        int lit = -1;
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_FALSE (probes[(size_t) i].uneven);
            EXPECT_EQ (probes[(size_t) i].length, 64);
            EXPECT_FLOAT_EQ (probes[(size_t) i].level, sequencer->getLevel (i));
            if (probes[(size_t) i].level == 1.0f)
                lit = lit == -1 ? i : -2;
            else
                EXPECT_EQ (probes[(size_t) i].level, 0.0f);
        }
        return lit;
    }

    // Starts an upward chase of 10 ms steps and runs it until step is lit.
    void chaseUpTo (int step)
    {
        setSpeed (10.0f);
        setType (DmxSequencer::up);
        // After block j, 1 + floor (64 j / 441) steps have been taken.
        for (int b = 0; b < (step - 1) * 441 / 64 + 1; ++b)
            block();
        ASSERT_EQ (sequencer->getStep(), step);
    }

    // The outputs lit at each new step over the given number of blocks.
    std::vector<int> litSteps (int blocks)
    {
        std::vector<int> steps;
        int last = -1;
        for (int b = 0; b < blocks; ++b)
        {
            const int lit = block();
            if (lit != last)
                steps.push_back (lit);
            last = lit;
        }
        return steps;
    }

    std::array<OutputProbe, 8> probes;  // outlive the engine's pins
    CompoundModule root { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
    DmxSequencer* sequencer = nullptr;
};
} // namespace

TEST_F (SequencerTest, FreshModuleHasEightDarkOutputsAndTheDefaultSpeed)
{
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (sequencer->getMonoOutputs()[(size_t) i]->getName(), "Output " + std::to_string (i));
    EXPECT_EQ (sequencer->getTypeParam()->getItems(), (std::vector<std::string> { "OFF", "Up", "Down", "PingPong", "Random" }));
    EXPECT_EQ (block(), -1);
    EXPECT_EQ (sequencer->getStepLength(), 11025);  // 250 ms at 44.1 kHz

    // Without a parameter clock nothing ever counts.
    DmxSequencer loose (DmxSequencer::typeId, DmxSequencer::defaultName, 44100.0, nullptr);
    loose.getTypeParam()->setIndex (DmxSequencer::up);
    for (int b = 0; b < 1000; ++b)
        loose.process (64);
    EXPECT_EQ (loose.getStep(), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (loose.getLevel (i), 0.0f);
}

TEST_F (SequencerTest, UpAndDownStepOncePerStepTimeFromTheBlockAfterTheChange)
{
    setSpeed (10.0f);
    ASSERT_EQ (sequencer->getStepLength(), 441);

    // After block j of the chase, 1 + floor (64 j / 441) steps have been taken.
    for (int direction : { DmxSequencer::up, DmxSequencer::down })
    {
        setType (direction);
        for (int j = 1; j <= 400; ++j)
        {
            const int steps = 1 + (64 * j) / 441;
            const int expected = direction == DmxSequencer::up ? steps % 8 : (8 - steps % 8) % 8;
            ASSERT_EQ (block(), expected) << "block " << j;
        }
    }
}

TEST_F (SequencerTest, SlowerSpeedStretchesEveryStep)
{
    // 100 steps of 250 ms take 25 s.
    setType (DmxSequencer::up);
    int changes = 0, last = -1;
    const int blocks = 25 * 44100 / 64;
    for (int b = 0; b < blocks; ++b)
    {
        const int lit = block();
        changes += lit != last ? 1 : 0;
        last = lit;
    }
    EXPECT_EQ (changes, 1 + (64 * blocks) / 11025);
    EXPECT_EQ (changes, 100);
}

TEST_F (SequencerTest, PingPongLightsTheEndsOncePerPass)
{
    setSpeed (10.0f);
    setType (DmxSequencer::pingPong);
    const std::vector<int> expected { 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 6 };
    const auto steps = litSteps (22 * 441 / 64);
    ASSERT_GE (steps.size(), expected.size());
    EXPECT_EQ (std::vector<int> (steps.begin(), steps.begin() + (long) expected.size()), expected);
}

TEST_F (SequencerTest, RandomNeverRepeatsTheLitStepAndReachesEveryOutput)
{
    sequencer->setRandomSeed (7);
    setSpeed (10.0f);
    setType (DmxSequencer::random);

    int previous = 0;  // the chase starts from step 0
    std::set<int> seen;
    for (int b = 0; b < 3000; ++b)
    {
        const int lit = block();
        ASSERT_GE (lit, 0);
        if (lit != previous)
            seen.insert (lit);
        previous = lit;
    }
    // Every step lasts its whole time: 3000 blocks hold 435 steps, each a new output.
    EXPECT_EQ (seen.size(), 8u);
    const auto steps = litSteps (441 * 40 / 64);
    for (size_t k = 1; k < steps.size(); ++k)
        EXPECT_NE (steps[k], steps[k - 1]);
}

TEST_F (SequencerTest, OffDarkensEveryOutputAndSpeedAloneNeverRestarts)
{
    chaseUpTo (3);

    // A new speed: the chase goes on from step 3 with the new step time.
    setSpeed (20.0f);
    const auto steps = litSteps (3 * 882 / 64);
    EXPECT_EQ (steps.front(), 3);
    EXPECT_EQ (steps.back(), 5);
    EXPECT_EQ (sequencer->getStepLength(), 882);

    setType (DmxSequencer::off);
    EXPECT_EQ (block(), -1);
    EXPECT_TRUE (litSteps (100).empty());  // and stays dark
}

TEST_F (SequencerTest, ANewTypeRestartsFromStepZeroWithOnlyItsOwnStepLit)
{
    chaseUpTo (5);

    setType (DmxSequencer::down);
    EXPECT_EQ (block(), 7);
    EXPECT_EQ (sequencer->getLevel (5), 0.0f);

    setType (DmxSequencer::pingPong);
    EXPECT_EQ (block(), 1);
}

TEST_F (SequencerTest, NewRateCountsOnlyFromTheNextSpeedChange)
{
    setSpeed (10.0f);
    sequencer->setSampleRate (48000);
    block();
    EXPECT_EQ (sequencer->getStepLength(), 441);
    setSpeed (20.0f);
    block();
    EXPECT_EQ (sequencer->getStepLength(), 960);
}

} // namespace velta::test
