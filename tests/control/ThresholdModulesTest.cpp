/*
 * Tests the Rectify and Comparator modules through ModuleRig. Each test connects the module's
 * first output to a recording sink, sets parameters and calls clockTick(0), then feeds blocks into
 * the first input and compares what the sink recorded. Rectify passes inputs above the threshold
 * and reflects the rest around it. Comparator outputs ±1 by the input's side of the threshold and
 * turns its level only at some crossings, chosen by "Divide by". Both modules also pass a probe
 * from input to sink.
 */
#include "modules/control/ThresholdModules.h"
#include "engine/model/ParamKinds.h"

#include "ModuleTestRig.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velta;
using namespace velta::test;

// Each case is (threshold, in, out). A value below the threshold comes out as 2·threshold − in:
// threshold −1 and in −1.5 give −2 + 1.5 = −0.5, and threshold −0.5 and in −0.75 give −0.25.
// Values at or above the threshold pass unchanged, so threshold 0 gives the magnitude.
TEST (Rectify, ReflectsWhatIsNotAboveTheThreshold)
{
    struct Case
    {
        float threshold, in, out;
    };
    const Case cases[] = {
        { 0.0f, 0.5f, 0.5f },  { 0.0f, -0.5f, 0.5f }, { 0.0f, 0.0f, 0.0f },  { 0.0f, -1.0f, 1.0f },
        { -1.0f, -1.5f, -0.5f }, { -1.0f, -0.2f, -0.2f }, { -1.0f, -1.0f, -1.0f }, { -1.0f, 0.3f, 0.3f },
        { -0.5f, -0.75f, -0.25f }, { -0.5f, -0.5f, -0.5f }, { -0.5f, -0.25f, -0.25f },
    };

    for (bool stereo : { false, true })
    {
        ModuleRig rig;
        // The type id alone decides whether the mono or the stereo variant is built, which the
        // next assertion confirms.
        auto* rectify = rig.add<Rectify> (stereo ? Rectify::typeIdStereo : Rectify::typeIdMono);
        auto* sink = rig.addSink();
        ASSERT_EQ (rectify->isStereo(), stereo);

        if (stereo)
            rectify->getFirstOutputPinS()->connect (sink->stereo);
        else
            rectify->getFirstOutputPinM()->connect (sink->mono);

        std::vector<float> expected;
        for (const auto& c : cases)
        {
            // clockTick follows setValue so the block below is processed with the new threshold.
            rectify->getThresholdParam()->setValue (c.threshold);
            rectify->clockTick (0);
            // Each block holds three equal samples, so the whole recorded block must equal out.
            const std::vector<float> block (3, c.in);
            if (stereo)
                feed (*rectify->getStereoInputs()[0], block, std::vector<float> (3, -c.in));
            else
                feed (*rectify->getMonoInputs()[0], block);

            // Only the last recorded block is checked, which is the one just fed.
            const auto& got = sink->blocks.back();
            EXPECT_EQ (got.left, std::vector<float> (3, c.out)) << c.threshold << " " << c.in;
            if (stereo)
            {
                // The right channel gets the negated input and is checked against the static
                // rectify function rather than the table, since −in is not in the table.
                EXPECT_EQ (got.right[0], Rectify::rectify (-c.in, c.threshold)) << c.threshold << " " << -c.in;
            }
        }
    }
}

TEST (Rectify, ThresholdZeroGivesTheMagnitudeAndTheProbePassesOn)
{
    ModuleRig rig;
    auto* rectify = rig.add<Rectify> (Rectify::typeIdMono);
    // With nothing connected, the probe returns −1. Once the output reaches a sink answering 3, a
    // probe of 4 returns 4 + 3 = 7.
    EXPECT_EQ (probe (*rectify->getMonoInputs()[0], 4), -1);

    auto* sink = rig.addSink (3);
    rectify->getFirstOutputPinM()->connect (sink->mono);
    EXPECT_EQ (probe (*rectify->getMonoInputs()[0], 4), 7);

    // 640 samples of noise give several blocks, and the exact comparison against std::abs shows
    // threshold 0 changes nothing but the sign.
    const auto input = noise (640, 1.0f, 9);
    feed (*rectify->getMonoInputs()[0], input);
    const auto output = sink->leftSamples();
    ASSERT_EQ (output.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (output[i], std::abs (input[i])) << i;

    EXPECT_EQ (rectify->getHelpId(), "Rectify");
    EXPECT_EQ (rectify->getThresholdParam()->getHelpId(), "RectifyA");
    // The threshold range is −1..0, matching the table's thresholds.
    EXPECT_EQ (rectify->getThresholdParam()->getMin(), -1.0f);
    EXPECT_EQ (rectify->getThresholdParam()->getMax(), 0.0f);
}

namespace
{
    // Comparator wired to a sink. run clears earlier blocks so each call returns only its own
    // output. set applies both parameters and then clockTick, as the values take effect there.
    struct ComparatorRig
    {
        ComparatorRig()
        {
            comparator = rig.add<Comparator> (Comparator::typeId);
            sink = rig.addSink();
            comparator->getFirstOutputPinM()->connect (sink->mono);
        }

        std::vector<float> run (const std::vector<float>& input)
        {
            sink->blocks.clear();
            feed (*comparator->getMonoInputs()[0], input);
            return sink->leftSamples();
        }

        void set (float threshold, float divisor)
        {
            comparator->getThresholdParam()->setValue (threshold);
            comparator->getDivideByParam()->setValue (divisor);
            comparator->clockTick (0);
        }

        ModuleRig rig;
        Comparator* comparator = nullptr;
        RecordingSink* sink = nullptr;
    };
} // namespace

TEST (Comparator, OutputsTheSideOfTheThresholdAsATable)
{
    struct Case
    {
        float threshold;
        float divisor;
        std::vector<float> in, out;
    };
    // Divide-by-2 trace: 0.5 gives +1, the drop to −0.5 turns it to −1, the rise to 0.5 and the
    // touch of 0.0 leave it, and the next drop turns it to +1.
    const Case cases[] = {
        // "Divide by" 1: -1 below, +1 at or above.
        { 0.0f, 1.0f, { -0.5f, 0.0f, 0.5f, -0.1f }, { -1.0f, 1.0f, 1.0f, -1.0f } },
        { 0.5f, 1.0f, { 0.4f, 0.5f, 0.6f, 1.0f }, { -1.0f, 1.0f, 1.0f, 1.0f } },
        { -1.0f, 1.0f, { -1.0f, -2.0f, 0.0f }, { 1.0f, -1.0f, 1.0f } },
        // "Divide by" 2: the level turns at every second crossing; touching is no crossing.
        { 0.0f, 2.0f, { 0.5f, -0.5f, 0.5f, 0.0f, 0.5f, -0.5f, 0.5f }, { 1.0f, -1.0f, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f } },
        // "Divide by" 3.
        { 0.0f, 3.0f, { 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f }, { 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, 1.0f } },
    };

    for (const auto& c : cases)
    {
        ComparatorRig rig;
        rig.set (c.threshold, c.divisor);
        EXPECT_EQ (rig.run (c.in), c.out) << c.threshold << " / " << c.divisor;
    }
}

TEST (Comparator, DivideByTwoHalvesTheFrequencyOfASine)
{
    ComparatorRig rig;
    // With divisor 2, the level turns once per sine period (two crossings), so turns come every
    // 100 samples: half the input's frequency.
    rig.set (0.1f, 2.0f);

    // 441 Hz: 100 samples per period, crossing 0.1 twice per period.
    const auto output = rig.run (sine (4000, 441.0, 44100.0, 0.8f));
    std::vector<size_t> turns;
    for (size_t i = 1; i < output.size(); ++i)
        if (output[i] != output[i - 1])
            turns.push_back (i);

    // 4000 samples hold 40 periods, so at least 30 turns must appear, each spaced 100 ± 1 samples
    // from the last.
    ASSERT_GE (turns.size(), 30u);
    for (size_t k = 1; k < turns.size(); ++k)
        EXPECT_NEAR (static_cast<double> (turns[k] - turns[k - 1]), 100.0, 1.0) << k;
}

TEST (Comparator, ResetClearsTheStateUntilTheNextClockTick)
{
    ComparatorRig rig;
    rig.set (0.5f, 4.0f);
    EXPECT_EQ (rig.comparator->getThresholdInUse(), 0.5f);
    EXPECT_EQ (rig.comparator->getDivisorInUse(), 4);
    rig.run ({ 1.0f, 0.0f, 1.0f, 0.0f });

    // Changing the sample rate clears the threshold and divisor in use until the next clockTick.
    rig.comparator->setSampleRate (48000);
    EXPECT_EQ (rig.comparator->getThresholdInUse(), 0.0f);
    EXPECT_EQ (rig.comparator->getDivisorInUse(), 0);

    // Divisor 0 turns at every crossing of 0, starting from +1 with the side flag clear.
    EXPECT_EQ (rig.run ({ -0.5f, 0.5f, -0.5f, 0.0f }), (std::vector<float> { 1.0f, -1.0f, 1.0f, 1.0f }));

    rig.comparator->clockTick (0);
    EXPECT_EQ (rig.comparator->getThresholdInUse(), 0.5f);
    EXPECT_EQ (rig.comparator->getDivisorInUse(), 4);
}

TEST (Comparator, ParametersAndTheProbe)
{
    ComparatorRig rig;
    auto* threshold = rig.comparator->getThresholdParam();
    EXPECT_EQ (threshold->getName(), "Threshold");
    EXPECT_EQ (threshold->getMin(), -1.0f);
    EXPECT_EQ (threshold->getMax(), 1.0f);
    EXPECT_EQ (threshold->getHelpId(), "ComparatorA");
    EXPECT_EQ (rig.comparator->getDivideByParam()->getName(), "Divide by");
    EXPECT_EQ (rig.comparator->getDivideByParam()->getMax(), 32.0f);
    EXPECT_EQ (rig.comparator->getDivideByParam()->getHelpId(), "ComparatorB");
    EXPECT_EQ (rig.comparator->getHelpId(), "Comparator");

    rig.sink->probeResult = 2;
    // The sink's probe result 2 is added: 10 + 2 = 12.
    EXPECT_EQ (probe (*rig.comparator->getMonoInputs()[0], 10), 12);

    // A modulated divisor that is not a number counts as 0.
    float notANumber[64];
    std::fill (notANumber, notANumber + 64, std::nanf (""));
    // Modulation has to be active for the received block to reach the divisor. The NaN is latched
    // at the following clockTick.
    rig.comparator->getDivideByParam()->setModulationActive (true);
    rig.comparator->getDivideByParam()->receiveModulation (notANumber, 64, 0, false);
    rig.comparator->clockTick (0);
    EXPECT_EQ (rig.comparator->getDivisorInUse(), 0);
}
