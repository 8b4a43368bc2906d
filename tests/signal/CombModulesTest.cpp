/*
 * Tests the comb, comb-bank, all-pass and all-pass-bank modules through their shared DelayStages
 * interface. The checks cover the factory rows, the exact delay and feedback recursion, length
 * changes, how a bank sums or chains its stages, and the all-pass magnitude response. Each test
 * builds a SignalGraph, adds a module by type id, and changes parameters only through set(), so
 * the module's clock applies each value. It then pushes sample blocks through a ModuleDriver and
 * compares the output with expected values. ReferenceComb restates the comb's difference equations
 * sample by sample, so the damping test can match the module to within 1e-5.
 */
#include "modules/signal/CombModules.h"

#include "support/FilterResponse.h"
#include "ModuleTestSupport.h"
#include "SignalTestGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

using namespace velta;
using velta::test::impulse;
using velta::test::ModuleDriver;
using velta::test::SignalGraph;

namespace
{
    using Names = std::vector<std::string>;
    using velta::test::isClass;

    // Used as the tolerance wherever an exact value is expected, such as zeros or plain copies, so
    // the tiny guard offsets never fail a test that would otherwise need equality.
    constexpr double tiny = 1e-15; // what the 1e-20 guards add up to

    // Every id used below is fetched as DelayStages, which gives the tests one set of accessors
    // for lengths, feedback, damp and read positions whether the module is a single stage or a
    // bank.
    DelayStages* addStages (SignalGraph& graph, int typeId)
    {
        return graph.add<DelayStages> (typeId);
    }

    // Sets a parameter as the user would, then lets the module's clock take it.
    void set (DelayStages& module, ADspParam* param, float value)
    {
        param->setValue (value);
        // Without the tick the new value would not be applied before the driver runs. The
        // length-change test reads getPosition directly after set and relies on this.
        module.clockTick (64);
    }

    // A comb stage written out from its difference equations: the line's sample plus the
    // guard is the output; the feedback path low-passes it.
    struct ReferenceComb
    {
        // The line starts zero-filled and position starts at 0, so the first `length` outputs
        // carry only the guard offset.
        explicit ReferenceComb (int length) : line (static_cast<size_t> (length), 0.0f) {}

        // Each call reads the slot written `length` calls earlier, low-passes it into store, and
        // writes store times feedback plus the input back into the same slot. For example, with
        // length 2, feedback 0.5, damp 0 and an impulse at t=0: t0 outputs 0 and stores 1 in slot
        // 0, t2 outputs 1 and writes 0.5 to slot 0, and t4 outputs 0.5.
        float next (float x, float feedback, float damp)
        {
            // A reference to the slot is taken because the same cell is read first and overwritten
            // after. Reading before writing is what makes the delay exactly line.size() samples.
            auto& slot = line[position];
            const float out = slot + 1e-20f;
            // With damp 0 the store follows the output. With damp 1 it keeps its previous value,
            // zero from the start, so nothing is fed back.
            store = out * (1.0f - damp) + store * damp + 1e-20f;
            slot = store * feedback + x;
            // The modulo needs a length of at least 1; the modules' Length parameters have a
            // minimum of 1.
            position = (position + 1) % line.size();
            return out;
        }

        std::vector<float> line;
        size_t position = 0;
        float store = 0.0f;
    };
} // namespace

// For each id, expectModuleRow builds the module and checks it against the row. Each parameter's
// help id is then checked by index, along with its range. Names starting with "Length" span
// 1..2000 with default 500 and no smoothing; the others span 0..1 with default 0.5 and smoothing.
// Finally the module is released and must no longer be registered with the engine's parameter
// clock.
TEST (CombModules, FactoryBuildsEveryIdWithItsPinsParametersAndHelpIds)
{
    struct Row
    {
        velta::test::ModuleRow module;
        Names paramHelpIds;
    };

    const Names comb { "Length", "Feedback", "Damp" };
    const Names combBank { "Length0", "Length1", "Length2", "Length3", "Feedback", "Damp" };
    const Names allPass { "Length", "Feedback" };
    const Names allPassBank { "Length0", "Length1", "Length2", "Length3", "Feedback" };
    const Names combHelp { "CombA", "CombB", "CombC" };
    // The four bank lengths share a single help id, while feedback and damp each have their own.
    const Names combBankHelp { "CombBankC", "CombBankC", "CombBankC", "CombBankC", "CombBankA", "CombBankB" };
    const Names allPassHelp { "AllPassA", "AllPassB" };
    const Names allPassBankHelp { "AllPassBankB", "AllPassBankB", "AllPassBankB", "AllPassBankB", "AllPassBankA" };
    const Row rows[] = {
        { { 19, "Comb", false, isClass<Comb>(), "Comb", comb, true }, combHelp },
        { { 117, "Comb", true, isClass<Comb>(), "Comb", comb, true }, combHelp },
        { { 142, "Comb Bank", false, isClass<CombBank>(), "CombBank", combBank, true }, combBankHelp },
        { { 143, "Comb Bank", true, isClass<CombBank>(), "CombBank", combBank, true }, combBankHelp },
        { { 18, "Allpass", false, isClass<AllPass>(), "AllPass", allPass, true }, allPassHelp },
        { { 116, "Allpass", true, isClass<AllPass>(), "AllPass", allPass, true }, allPassHelp },
        { { 140, "Allpass Bank", false, isClass<AllPassBank>(), "AllPassBank", allPassBank, true }, allPassBankHelp },
        { { 141, "Allpass Bank", true, isClass<AllPassBank>(), "AllPassBank", allPassBank, true }, allPassBankHelp },
    };

    SignalGraph graph;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.module.typeId);
        auto module = velta::test::expectModuleRow (*graph.root, row.module);
        ASSERT_NE (module, nullptr);

        // The loop runs over the module's own parameters. paramHelpIds.at throws if the module has
        // more parameters than the row names, which fails the test instead of reading past the
        // vector.
        for (size_t i = 0; i < module->getParams().size(); ++i)
        {
            auto* param = module->getParams()[i];
            EXPECT_EQ (param->getHelpId(), row.paramHelpIds.at (i)) << param->getName();
            // rfind at position 0 is a prefix test, so Length0 to Length3 also count as lengths.
            const bool length = param->getName().rfind ("Length", 0) == 0;
            EXPECT_EQ (param->getMin(), length ? 1.0f : 0.0f) << param->getName();
            EXPECT_EQ (param->getMax(), length ? 2000.0f : 1.0f) << param->getName();
            EXPECT_EQ (param->getValue(), length ? 500.0f : 0.5f) << param->getName();
            EXPECT_EQ (param->isSmoothable(), ! length) << param->getName();
        }

        // The raw pointer is kept only to ask the clock about it after release; it is never
        // dereferenced.
        auto* raw = module.get();
        module.reset();
        EXPECT_FALSE (graph.root->getEngineParamClock()->isRegistered (raw));
    }
}

// With feedback 0 the output is the input shifted by exactly `length` samples, so the first
// `length` outputs are zero. Lengths run from 1 up to the maximum, 2000, and 4500 samples covers
// more than two full lines at that maximum.
TEST (Comb, WithFeedbackZeroIsAPureDelayOfItsLength)
{
    const auto left = velta::test::noise (4500, 1);
    const auto right = velta::test::noise (4500, 2);

    for (const int typeId : { 19, 117 })
    {
        for (const int length : { 1, 2, 37, 500, 2000 })
        {
            SCOPED_TRACE (std::to_string (typeId) + " length " + std::to_string (length));
            SignalGraph graph;
            auto* comb = addStages (graph, typeId);
            set (*comb, comb->getFeedbackParam(), 0.0f);
            set (*comb, comb->getLengthParam (0), static_cast<float> (length));
            ModuleDriver driver (graph, *comb);
            driver.run (left, right);

            for (int t = 0; t < 4500; ++t)
            {
                const float expectedLeft = t < length ? 0.0f : left[static_cast<size_t> (t - length)];
                // For a mono module only the left output is compared; expectedRight is then
                // unused.
                const float expectedRight = comb->isStereo() ? (t < length ? 0.0f : right[static_cast<size_t> (t - length)]) : expectedLeft;
                ASSERT_NEAR (driver.outLeft[static_cast<size_t> (t)], expectedLeft, tiny) << t;
                if (comb->isStereo())
                {
                    ASSERT_NEAR (driver.outRight[static_cast<size_t> (t)], expectedRight, tiny) << t;
                }
            }
        }
    }
}

TEST (Comb, FeedbackRunsThroughTheDampingLowPass)
{
    struct Case { float feedback, damp; int length; };
    // The cases include feedback 1 and both ends of damp. The first comparison uses a 1e-5
    // tolerance because float rounding builds up through the feedback over 6000 samples.
    for (const auto& c : { Case { 0.7f, 0.3f, 50 }, Case { 0.5f, 0.0f, 10 }, Case { 0.9f, 1.0f, 33 }, Case { 1.0f, 0.5f, 2000 } })
    {
        SCOPED_TRACE (c.damp);
        SignalGraph graph;
        auto* comb = addStages (graph, 19);
        set (*comb, comb->getFeedbackParam(), c.feedback);
        set (*comb, comb->getDampParam(), c.damp);
        set (*comb, comb->getLengthParam (0), static_cast<float> (c.length));
        ModuleDriver driver (graph, *comb);

        const auto input = velta::test::noise (6000, 3);
        const auto output = driver.run (input);
        ReferenceComb reference (c.length);
        for (size_t t = 0; t < input.size(); ++t)
            ASSERT_NEAR (output[t], reference.next (input[t], c.feedback, c.damp), 1e-5) << t;
    }

    // Undamped, an impulse returns every length samples, times the feedback each time;
    // fully damped, the store ignores the line and the impulse is heard once.
    for (const float damp : { 0.0f, 1.0f })
    {
        SignalGraph graph;
        auto* comb = addStages (graph, 19);
        // Feedback keeps its default of 0.5 here, which is why the undamped echoes are 0.5 and
        // then 0.25.
        set (*comb, comb->getDampParam(), damp);
        set (*comb, comb->getLengthParam (0), 100.0f);
        ModuleDriver driver (graph, *comb);
        const auto output = driver.run (impulse (400, 0));
        EXPECT_FLOAT_EQ (output[100], 1.0f);
        EXPECT_NEAR (output[200], damp == 0.0f ? 0.5f : 0.0f, tiny);
        EXPECT_NEAR (output[300], damp == 0.0f ? 0.25f : 0.0f, tiny);
        // Sample 150 falls halfway between two echoes, so it must be silent in both cases.
        EXPECT_NEAR (output[150], 0.0f, tiny);
    }
}

TEST (Comb, AShortenedLengthKeepsTheLineAndWrapsAtOnce)
{
    SignalGraph graph;
    auto* comb = addStages (graph, 19);
    set (*comb, comb->getFeedbackParam(), 0.0f);
    set (*comb, comb->getLengthParam (0), 1000.0f);
    ModuleDriver driver (graph, *comb);

    // The line holds 1..1000 and then 1001..1300 over its start.
    std::vector<float> ramp (1600);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float> (i + 1);
    // Feedback is 0, so each slot simply takes its input: after 1000 samples the line holds the
    // ramp values 1..1000 and all outputs so far are zero.
    driver.run (std::vector<float> (ramp.begin(), ramp.begin() + 1000));
    const auto first = driver.run (std::vector<float> (ramp.begin() + 1000, ramp.begin() + 1300), {}, 50);
    // The first output of the second run is the value written 1000 samples earlier. The read
    // position keeps counting across driver runs and is not reset between them.
    EXPECT_EQ (first.front(), 1.0f);
    EXPECT_EQ (comb->getPosition (0), 300);

    // Length 500: the samples from 300 on are still heard, then it wraps at 500.
    set (*comb, comb->getLengthParam (0), 500.0f);
    // Shortening to a length above the current position leaves the position where it was.
    EXPECT_EQ (comb->getPosition (0), 300);
    const auto second = driver.run (std::vector<float> (ramp.begin() + 1300, ramp.begin() + 1600), {}, 50);
    EXPECT_EQ (second[0], 301.0f);
    // Indices 0..199 of this run read slots 300..499, which hold 301..500. Index 200 wraps to slot
    // 0, which the previous run filled with 1001.
    EXPECT_EQ (second[199], 500.0f);
    EXPECT_EQ (second[200], 1001.0f) << "wrapped to the line's start";
    // 300 samples from position 300 under length 500 end at 100. Slots 0..99 now hold 1501..1600.
    EXPECT_EQ (comb->getPosition (0), 100);

    // A position at or past a new length wraps at once: 100 -> length 80 -> 0.
    set (*comb, comb->getLengthParam (0), 80.0f);
    EXPECT_EQ (comb->getPosition (0), 0);
    const auto third = driver.run ({ 0.0f });
    // Slot 0 was last written with ramp value 1501, so the first read after the wrap returns it.
    EXPECT_EQ (third[0], 1501.0f);
}

// The bank's output must equal the sum of four single combs (id 19) that share its lengths,
// feedback 0.6 and damp 0.4 and are fed the same input. Two cases are run: distinct lengths, and
// all four lengths equal.
TEST (CombBank, SumsItsFourCombs)
{
    const int lengths[] = { 23, 31, 47, 61 };
    const auto input = velta::test::noise (3000, 4);

    for (const bool equal : { false, true })
    {
        SCOPED_TRACE (equal);
        SignalGraph graph;
        auto* bank = addStages (graph, 142);
        ModuleDriver bankDriver (graph, *bank);
        std::vector<std::unique_ptr<ModuleDriver>> singles;
        for (int s = 0; s < 4; ++s)
        {
            const float length = static_cast<float> (equal ? lengths[0] : lengths[s]);
            set (*bank, bank->getLengthParam (s), length);
            auto* comb = addStages (graph, 19);
            set (*comb, comb->getLengthParam (0), length);
            set (*comb, comb->getFeedbackParam(), 0.6f);
            set (*comb, comb->getDampParam(), 0.4f);
            singles.push_back (std::make_unique<ModuleDriver> (graph, *comb));
        }
        set (*bank, bank->getFeedbackParam(), 0.6f);
        set (*bank, bank->getDampParam(), 0.4f);

        const auto output = bankDriver.run (input);
        std::vector<float> sum (input.size(), 0.0f);
        for (auto& single : singles)
        {
            const auto part = single->run (input);
            for (size_t t = 0; t < sum.size(); ++t)
                sum[t] += part[t];
        }
        for (size_t t = 0; t < sum.size(); ++t)
            ASSERT_NEAR (output[t], sum[t], 1e-5) << t;
        if (equal)
        {
            // With equal lengths the four combs are identical, so the bank gives exactly four
            // times the output of one of them.
            EXPECT_NEAR (output[100], 4.0f * singles.front()->outLeft[100], 1e-5);
        }
    }
}

// The output is y = b - x, where b is the line's sample, and the line takes b*g + x. An impulse
// therefore gives -1 at t=0 and nothing returns before the line length. With length 10, the echoes
// come at 10, 20, 30 with values 1, g, g^2, and so on.
TEST (AllPass, AnImpulseGivesMinusOneThenOneAndTheFeedbackPowersEveryLength)
{
    for (const int typeId : { 18, 116 })
    {
        for (const float g : { 0.5f, 0.7f })
        {
            SCOPED_TRACE (std::to_string (typeId) + " feedback " + std::to_string (g));
            SignalGraph graph;
            auto* allPass = addStages (graph, typeId);
            set (*allPass, allPass->getLengthParam (0), 10.0f);
            set (*allPass, allPass->getFeedbackParam(), g);
            ModuleDriver driver (graph, *allPass);
            // The right input is silent, so for the stereo id a non-zero right output would mean
            // the sides share state.
            const auto output = driver.run (impulse (200, 0), std::vector<float> (200, 0.0f));

            float echo = 1.0f;
            for (int t = 0; t < 200; ++t)
            {
                float expected = 0.0f;
                if (t == 0)
                    expected = -1.0f;
                else if (t % 10 == 0)
                {
                    expected = echo;
                    // The next echo is scaled only after the current one has been checked, so the
                    // first echo is 1 whatever g is.
                    echo *= g;
                }
                ASSERT_NEAR (output[static_cast<size_t> (t)], expected, 1e-6) << t;
                if (allPass->isStereo())
                {
                    ASSERT_NEAR (driver.outRight[static_cast<size_t> (t)], 0.0f, tiny) << "the sides keep their own state";
                }
            }
        }
    }
}

TEST (AllPass, MagnitudeFollowsItsDifferenceEquationAndIsFlatAtTheGoldenRatioFeedback)
{
    // y = b - x with b the line's sample and the line taking b g + x:
    // H(z) = ((1 + g) z^-L - 1) / (1 - g z^-L). Its magnitude swings between g / (1 - g)
    // and (2 + g) / (1 + g) and is flat only where g^2 + g = 1, at 1 / golden ratio,
    // with a gain of the golden ratio.
    constexpr double rate = 44100.0;
    constexpr int length = 7;
    // The positive root of g^2 + g = 1 is about 0.618. There both magnitude bounds equal 1/g,
    // about 1.618: g/(1-g) = 0.618/0.382 and (2+g)/(1+g) = 2.618/1.618.
    const double golden = (std::sqrt (5.0) - 1.0) / 2.0;

    for (const double g : { 0.3, 0.5, golden })
    {
        SCOPED_TRACE (g);
        SignalGraph graph;
        auto* allPass = addStages (graph, 18);
        set (*allPass, allPass->getLengthParam (0), static_cast<float> (length));
        set (*allPass, allPass->getFeedbackParam(), static_cast<float> (g));
        ModuleDriver driver (graph, *allPass);

        // Adapts the driver to measureGains' callback: it runs channel 0 through the module and
        // writes the result back in place.
        auto process = [&] (float* const* channels, int n) {
            const auto out = driver.run (std::vector<float> (channels[0], channels[0] + n));
            std::copy (out.begin(), out.end(), channels[0]);
        };

        double lowest = 1e9, highest = 0.0;
        // With length 7 at 44100 Hz, z^-L equals 1 at 0, 6300 and 22050 Hz, which gives the
        // minimum g/(1-g). It equals -1 at 3150 Hz, which gives the maximum (2+g)/(1+g). The list
        // therefore reaches both extremes.
        for (const double hz : { 0.0, 300.0, 1000.0, 1575.0, 2500.0, 3150.0, 4400.0, 6300.0, 9000.0, 15000.0, 22050.0 })
        {
            const double measured = std::abs (velta::test::measureGains (process, 1, rate, hz, 4096).front());
            // This is z^-L evaluated on the unit circle at hz, the value plugged into H(z) on the
            // next line.
            const std::complex<double> delay = std::polar (1.0, -2.0 * velta::test::pi * hz / rate * length);
            const double expected = std::abs (((1.0 + g) * delay - 1.0) / (1.0 - g * delay));
            EXPECT_NEAR (measured, expected, 1e-3) << hz << " Hz";
            lowest = std::min (lowest, measured);
            highest = std::max (highest, measured);
        }

        if (g == golden)
        {
            EXPECT_NEAR (lowest, 1.0 / golden, 1e-3);
            EXPECT_NEAR (highest, 1.0 / golden, 1e-3);
        }
        else
        {
            // The spread at the extremes is about 1.34 for g = 0.3 (0.43 to 1.77) and about 0.67
            // for g = 0.5 (1 to 1.67), both above 0.5.
            EXPECT_GT (highest - lowest, 0.5);
        }
    }
}

TEST (AllPass, HasItsLineBeforeTheFirstTick)
{
    // Built into an engine whose clock has not ticked: the first block must find a line.
    SignalGraph graph;
    // No set() call is made, so no clock tick happens and the default length of 500 must already
    // be in effect.
    for (const int typeId : { 18, 116, 140, 141 })
    {
        SCOPED_TRACE (typeId);
        auto* allPass = addStages (graph, typeId);
        EXPECT_EQ (allPass->getLength (0), 500);
        ModuleDriver driver (graph, *allPass);
        const auto output = driver.run (impulse (600, 0));
        // For the bank ids the expected +1 means the impulse is negated an even number of times.
        EXPECT_FLOAT_EQ (output[0], allPass->getNumStages() == 1 ? -1.0f : 1.0f) << "each stage negates";
        if (allPass->getNumStages() == 1)
        {
            // The first echo of a single stage is 1 whatever the feedback, as traced in the
            // impulse test above.
            EXPECT_NEAR (output[500], 1.0f, 1e-6);
        }
    }
}

TEST (AllPass, ALengthChangeEmptiesTheLineAndInABankAllFourStages)
{
    for (const int typeId : { 18, 140 })
    {
        SCOPED_TRACE (typeId);
        SignalGraph graph;
        auto* allPass = addStages (graph, typeId);
        for (int s = 0; s < allPass->getNumStages(); ++s)
            set (*allPass, allPass->getLengthParam (s), static_cast<float> (20 + 7 * s));
        // Feedback 0.9 keeps the tail ringing long enough to be measured in silence afterwards.
        set (*allPass, allPass->getFeedbackParam(), 0.9f);
        ModuleDriver driver (graph, *allPass);
        driver.run (velta::test::noise (500, 5));
        const auto ringing = driver.runSilence (64);
        EXPECT_GT (std::abs (ringing[10]) + std::abs (ringing[30]), 1e-3) << "the tail rings on";

        // One stage's length: the whole tail stops.
        set (*allPass, allPass->getLengthParam (allPass->getNumStages() - 1), 64.0f);
        for (int s = 0; s < allPass->getNumStages(); ++s)
            EXPECT_EQ (allPass->getPosition (s), 0);
        for (const float x : driver.runSilence (500))
            ASSERT_NEAR (x, 0.0f, tiny);
    }
}

// The bank with id 141 must match four single stereo all-passes (id 116) that share its lengths
// and feedback of 0.45 and are chained output to input.
TEST (AllPassBank, RunsItsStagesInSeries)
{
    const int lengths[] = { 7, 11, 13, 17 };
    SignalGraph graph;
    auto* bank = addStages (graph, 141);
    std::vector<DelayStages*> chain;
    for (int s = 0; s < 4; ++s)
    {
        set (*bank, bank->getLengthParam (s), static_cast<float> (lengths[s]));
        chain.push_back (addStages (graph, 116));
        set (*chain.back(), chain.back()->getLengthParam (0), static_cast<float> (lengths[s]));
        set (*chain.back(), chain.back()->getFeedbackParam(), 0.45f);
        if (s > 0)
            chain[static_cast<size_t> (s - 1)]->getStereoOutputs()[0]->connect (chain.back()->getStereoInputs()[0]);
    }
    set (*bank, bank->getFeedbackParam(), 0.45f);

    ModuleDriver bankDriver (graph, *bank);
    ModuleDriver chainStart (graph, *chain.front());
    auto* chainEnd = graph.make<velta::test::RecordingSink>();
    // The chain's end is captured by a separate recording sink connected to the last stage's
    // output.
    chain.back()->getStereoOutputs()[0]->connect (chainEnd->stereo);

    const auto left = velta::test::noise (2000, 6);
    const auto right = velta::test::noise (2000, 7);
    bankDriver.run (left, right);
    chainStart.run (left, right);
    const auto expectedLeft = chainEnd->leftSamples();
    const auto expectedRight = chainEnd->rightSamples();
    ASSERT_EQ (expectedLeft.size(), left.size());
    for (size_t t = 0; t < left.size(); ++t)
    {
        ASSERT_NEAR (bankDriver.outLeft[t], expectedLeft[t], 1e-5) << t;
        ASSERT_NEAR (bankDriver.outRight[t], expectedRight[t], 1e-5) << t;
    }
}

TEST (CombModules, ALatencyProbePassesUnchanged)
{
    // None of these modules adds latency, so a probe value of 17 must come back as 17.
    for (const int typeId : { 19, 117, 142, 143, 18, 116, 140, 141 })
    {
        SignalGraph graph;
        auto* module = addStages (graph, typeId);
        ModuleDriver driver (graph, *module);
        EXPECT_EQ (driver.probe (17), 17) << typeId;
    }
}
