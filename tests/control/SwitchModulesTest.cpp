/*
 * Checks the three switch modules through a ModuleRig: their pins, parameters and help ids, and
 * how each routes audio, latency probes and silence. Switch1N sends its one input to a chosen
 * output and crossfades linearly over the Smooth time, SwitchN1 passes only its selected input,
 * and Switch2 passes either On or Off. In these tests a state set on the parameter takes effect
 * only at the module's next clockTick, and reset leaves a Switch1N with no chosen output until
 * that tick. The FanOut fixture puts a sink on every Switch1N output so each route can be
 * inspected on its own.
 */
#include "modules/control/SwitchModules.h"
#include "engine/model/ParamKinds.h"

#include "ModuleTestRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velta;
using namespace velta::test;

namespace
{
    // Returns the list unchanged; it lets a braced list of names be compared against a
    // std::vector<std::string> in EXPECT_EQ.
    std::vector<std::string> pinNames (const std::vector<std::string>& prefixes)
    {
        return prefixes;
    }

    // Collects getName() of each pin in order, for whatever container of pin pointers the module
    // returns.
    template <typename Pins>
    std::vector<std::string> namesOf (const Pins& pins)
    {
        std::vector<std::string> names;
        for (const auto* pin : pins)
            names.push_back (pin->getName());
        return names;
    }

    // Counts notifications of one code.
    struct CodeCounter : Observer
    {
        explicit CodeCounter (int watched) : code (watched) {}
        // Each update whose code matches the watched one adds 1, so count is how many such
        // notifications arrived since construction.
        void update (Observable*, int c) override { count += c == code ? 1 : 0; }
        int code;
        int count = 0;
    };

    // A mono Switch1N with a sink on each output, chosen output 0 without a fade (as the
    // engine's first block leaves it).
    struct FanOut
    {
        // Sinks are made with 10, 20, 30 and so on, one per output, so a probe's return value
        // shows which output it reached.
        explicit FanOut (int typeId = 102)
        {
            sw = rig.add<Switch1N> (typeId);
            for (int i = 0; i < sw->getNumOutputs(); ++i)
            {
                sinks.push_back (rig.addSink (10 * (i + 1)));
                if (sw->isStereo())
                    sw->getStereoOutputs()[static_cast<size_t> (i)]->connect (sinks.back()->stereo);
                else
                    sw->getMonoOutputs()[static_cast<size_t> (i)]->connect (sinks.back()->mono);
            }
            // The reset followed by one tick picks output 0 with no fade, since nothing has been
            // chosen yet.
            sw->reset();
            sw->clockTick (0);
        }

        // Both parameters are set before the tick, and the tick is where the new index and the
        // fade time are taken up.
        void choose (int index, float smoothMs)
        {
            sw->getSmoothParam()->setValue (smoothMs);
            sw->getStateParam()->setIndex (index);
            sw->clockTick (0);
        }

        // For stereo forms the right channel is the input times -2, so a test can tell the
        // channels apart and check that they stay paired.
        void run (const std::vector<float>& input)
        {
            if (sw->isStereo())
            {
                std::vector<float> right (input);
                for (auto& x : right)
                    x *= -2.0f;
                feed (*sw->getStereoInputs()[0], input, right);
            }
            else
            {
                feed (*sw->getMonoInputs()[0], input);
            }
        }

        ModuleRig rig;
        Switch1N* sw = nullptr;
        std::vector<RecordingSink*> sinks;
    };

    bool outputSilent (const RecordingSink& sink, bool stereo)
    {
        return stereo ? sink.stereo->isSilent() : sink.mono->isSilent();
    }
} // namespace

// The Switch1N forms name outputs from "Out 0", while the SwitchN1 forms name inputs from "In 1";
// in both the state items copy those pin names.
TEST (SwitchModules, PinsParametersAndHelpIdsOfEveryForm)
{
    ModuleRig rig;
    struct Row
    {
        int typeId;
        bool stereo;
        int ways;
    };

    for (const auto& row : { Row { 102, false, 2 }, Row { 108, false, 8 }, Row { 109, true, 2 }, Row { 115, true, 8 } })
    {
        auto* sw = rig.add<Switch1N> (row.typeId);
        EXPECT_EQ (sw->getName(), "Switch");
        EXPECT_EQ (sw->isStereo(), row.stereo);
        EXPECT_EQ (sw->getNumOutputs(), row.ways);
        std::vector<std::string> expected;
        for (int i = 0; i < row.ways; ++i)
            expected.push_back ("Out " + std::to_string (i));
        EXPECT_EQ (row.stereo ? namesOf (sw->getStereoOutputs()) : namesOf (sw->getMonoOutputs()), expected) << row.typeId;
        EXPECT_EQ (row.stereo ? namesOf (sw->getStereoInputs()) : namesOf (sw->getMonoInputs()), pinNames ({ "In" }));
        EXPECT_EQ (sw->getStateParam()->getItems(), expected);
        EXPECT_EQ (sw->getStateParam()->getIndex(), 0);
        EXPECT_EQ (sw->getSmoothParam()->getName(), "Smooth");
        EXPECT_EQ (sw->getSmoothParam()->getMin(), 0.0f);
        EXPECT_EQ (sw->getSmoothParam()->getMax(), 50.0f);
        EXPECT_EQ (sw->getSmoothParam()->getValue(), 10.0f);
        EXPECT_FALSE (sw->getSmoothParam()->isSmoothable());
        EXPECT_EQ (sw->getHelpId(), "Switch1N");
        EXPECT_EQ (sw->getStateParam()->getHelpId(), "Switch1NA");
        EXPECT_EQ (sw->getSmoothParam()->getHelpId(), "Switch1NB");
        // No tick has run, so no output is chosen yet and getCurrent reports -1.
        EXPECT_EQ (sw->getCurrent(), -1);
    }

    for (const auto& row : { Row { 120, false, 2 }, Row { 126, false, 8 }, Row { 127, true, 2 }, Row { 133, true, 8 },
                             Row { 168, false, 9 }, Row { 171, false, 12 } })
    {
        auto* sw = rig.add<SwitchN1> (row.typeId);
        EXPECT_EQ (sw->getName(), "Switch");
        EXPECT_EQ (sw->isStereo(), row.stereo);
        std::vector<std::string> expected;
        for (int i = 1; i <= row.ways; ++i)
            expected.push_back ("In " + std::to_string (i));
        EXPECT_EQ (row.stereo ? namesOf (sw->getStereoInputs()) : namesOf (sw->getMonoInputs()), expected) << row.typeId;
        EXPECT_EQ (row.stereo ? namesOf (sw->getStereoOutputs()) : namesOf (sw->getMonoOutputs()), pinNames ({ "Output" }));
        EXPECT_EQ (sw->getStateParam()->getItems(), expected);
        EXPECT_EQ (sw->getHelpId(), "SwitchN1");
        EXPECT_EQ (sw->getStateParam()->getHelpId(), "SwitchN1A");
        // Unlike Switch1N, a fresh SwitchN1 already reports input 0 as selected before any tick.
        EXPECT_EQ (sw->getSelected(), 0);
    }

    for (const auto& row : { Row { 90, false, 2 }, Row { 91, true, 2 } })
    {
        auto* sw = rig.add<Switch2> (row.typeId);
        EXPECT_EQ (sw->getName(), "2-Way Switch");
        EXPECT_EQ (sw->isStereo(), row.stereo);
        EXPECT_EQ (row.stereo ? namesOf (sw->getStereoInputs()) : namesOf (sw->getMonoInputs()), pinNames ({ "On", "Off" }));
        EXPECT_EQ (row.stereo ? namesOf (sw->getStereoOutputs()) : namesOf (sw->getMonoOutputs()), pinNames ({ "Out" }));
        // The items run OFF then ON, so index 1 means the On input.
        EXPECT_EQ (sw->getStateParam()->getItems(), pinNames ({ "OFF", "ON" }));
        EXPECT_EQ (sw->getHelpId(), "Switch2");
        EXPECT_EQ (sw->getStateParam()->getHelpId(), "Switch2A");
    }
}

TEST (Switch1N, CrossfadesLinearlyWithGainsSummingToOne)
{
    for (int typeId : { 103, 110 })
    {
        FanOut graph (typeId);
        const bool stereo = graph.sw->isStereo();
        // Output 0 is the starting choice, so the whole block reaches sink 0 unchanged and the
        // other outputs get nothing and stay silent.
        graph.run (std::vector<float> (128, 1.0f));
        EXPECT_EQ (graph.sinks[0]->leftSamples(), std::vector<float> (128, 1.0f));
        EXPECT_TRUE (graph.sinks[1]->blocks.empty());
        EXPECT_FALSE (outputSilent (*graph.sinks[0], stereo));
        EXPECT_TRUE (outputSilent (*graph.sinks[1], stereo));
        EXPECT_TRUE (outputSilent (*graph.sinks[2], stereo));

        // 10 ms at 44100 Hz: 441 samples.
        graph.sinks[0]->blocks.clear();
        // Both old and new outputs are flagged not silent as soon as the fade starts, since both
        // carry signal during it.
        graph.choose (1, 10.0f);
        EXPECT_EQ (graph.sw->getFadeLength(), 441);
        EXPECT_FALSE (outputSilent (*graph.sinks[0], stereo));
        EXPECT_FALSE (outputSilent (*graph.sinks[1], stereo));

        std::vector<float> input (640);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.5f + 0.001f * static_cast<float> (i % 97);
        graph.run (input);

        // The fade covers the 7 blocks up to sample 448; the clamps hold its end.
        const auto oldOut = graph.sinks[0]->leftSamples();
        const auto newOut = graph.sinks[1]->leftSamples();
        ASSERT_EQ (oldOut.size(), 448u);
        ASSERT_EQ (newOut.size(), 640u);
        for (size_t k = 0; k < newOut.size(); ++k)
        {
            // Gain rises by 1/441 per sample and is clamped at 1; at k = 220 it is about 0.499, so
            // both outputs carry close to half the input, and the two gains always sum to one.
            const double gain = std::min (1.0, static_cast<double> (k) / 441.0);
            ASSERT_NEAR (newOut[k], input[k] * gain, 3.0e-5) << k;
            if (k < oldOut.size())
            {
                ASSERT_NEAR (oldOut[k], input[k] * (1.0 - gain), 3.0e-5) << k;
                ASSERT_NEAR (oldOut[k] + newOut[k], input[k], 3.0e-5) << k;
            }
        }
        // The first sample of the fade gives the new output gain 0 and the old one gain 1.
        EXPECT_EQ (newOut[0], 0.0f);
        EXPECT_EQ (oldOut[0], input[0]);
        // By sample 447 the gain has been clamped to 1, so the old output ends its last block at
        // 0.
        EXPECT_EQ (oldOut[447], 0.0f);

        if (stereo)
        {
            const auto right = graph.sinks[1]->rightSamples();
            for (size_t k = 0; k < right.size(); ++k)
                ASSERT_EQ (right[k], -2.0f * newOut[k]) << k;
        }

        // Once the fade ends the old output is dropped: previous goes back to -1 and its sink is
        // marked silent.
        EXPECT_EQ (graph.sw->getPrevious(), -1);
        EXPECT_TRUE (outputSilent (*graph.sinks[0], stereo));
        EXPECT_FALSE (outputSilent (*graph.sinks[1], stereo));
    }
}

TEST (Switch1N, SmoothZeroSwitchesAtOnce)
{
    FanOut graph;
    graph.choose (1, 0.0f);
    graph.run (std::vector<float> (256, 0.25f));
    EXPECT_TRUE (graph.sinks[0]->blocks.empty());
    EXPECT_EQ (graph.sinks[1]->leftSamples(), std::vector<float> (256, 0.25f));
}

TEST (Switch1N, AfterResetNothingPassesUntilTheClockTickChoosesWithoutAFade)
{
    FanOut graph;
    // The new index is set before reset, and reset clears the chosen output, so no output is
    // routed until the next tick.
    graph.sw->getStateParam()->setIndex (1);
    graph.sw->reset();
    // With no output chosen the probe goes nowhere and returns 0.
    EXPECT_EQ (probe (*graph.sw->getMonoInputs()[0], 4), 0);
    graph.run (std::vector<float> (128, 1.0f));
    EXPECT_TRUE (graph.sinks[0]->blocks.empty());
    EXPECT_TRUE (graph.sinks[1]->blocks.empty());

    // This tick picks output 1 straight away with no fade, because reset left nothing to fade
    // from.
    graph.sw->clockTick (0);
    graph.run (std::vector<float> (128, 1.0f));
    EXPECT_TRUE (graph.sinks[0]->blocks.empty());
    EXPECT_EQ (graph.sinks[1]->leftSamples(), std::vector<float> (128, 1.0f));
}

TEST (Switch1N, AFreshSwitchFadesItsFirstChoiceIn)
{
    // No reset has run: the pending jump starts cleared, so the first choice fades in.
    ModuleRig rig;
    auto* sw = rig.add<Switch1N> (102);
    auto* sink = rig.addSink();
    sw->getMonoOutputs()[0]->connect (sink->mono);
    // 1 ms at 44100 Hz gives a 44-sample fade, so sample 22 is at gain 22/44 = 0.5 and the clamp
    // holds sample 63 at 1.
    sw->getSmoothParam()->setValue (1.0f);
    sw->clockTick (0);
    feed (*sw->getMonoInputs()[0], std::vector<float> (64, 1.0f));
    EXPECT_EQ (sink->leftSamples()[0], 0.0f);
    EXPECT_NEAR (sink->leftSamples()[22], 22.0f / 44.0f, 1.0e-5f);
    EXPECT_EQ (sink->leftSamples()[63], 1.0f);
}

TEST (Switch1N, TheProbeReachesTheChosenOutputOnly)
{
    FanOut graph;
    graph.choose (1, 10.0f);
    // The probe goes only to sink 1, which was made with 20, so sending 4 returns 24 and sink 1
    // records the 4.
    EXPECT_EQ (probe (*graph.sw->getMonoInputs()[0], 4), 24);
    EXPECT_TRUE (graph.sinks[0]->probes.empty());
    EXPECT_EQ (graph.sinks[1]->probes, std::vector<int> { 4 });
}

TEST (Switch1N, ALatencyProbeResetEndsARunningFadeAtTheNextTick)
{
    FanOut graph;
    // A 50 ms fade is far longer than the one 128-sample block run here, so the fade is still
    // going when the probe reset comes.
    graph.choose (1, 50.0f);
    graph.run (std::vector<float> (128, 1.0f));
    graph.sw->resetLatencyProbe();
    graph.sw->clockTick (0);
    // The tick after resetLatencyProbe ends the fade: no samples remain, and from then on only the
    // new output gets blocks.
    EXPECT_EQ (graph.sw->getRemaining(), 0);

    graph.sinks[0]->blocks.clear();
    graph.sinks[1]->blocks.clear();
    graph.run (std::vector<float> (128, 1.0f));
    EXPECT_TRUE (graph.sinks[0]->blocks.empty());
    EXPECT_EQ (graph.sinks[1]->leftSamples(), std::vector<float> (128, 1.0f));

    // The old output keeps its flag until the silence is next worked out.
    EXPECT_FALSE (graph.sinks[0]->mono->isSilent());
    // Recomputing silence from the input is what finally flags the dropped output as silent.
    graph.sw->silenceChanged (graph.sw->getMonoInputs()[0], false);
    EXPECT_TRUE (graph.sinks[0]->mono->isSilent());
}

TEST (Switch1N, SilenceOfTheInputReachesTheRoutedOutputs)
{
    FanOut graph;
    auto* in = graph.sw->getMonoInputs()[0];
    // A silent input makes every output silent, chosen or not.
    in->setSilent (true);
    for (auto* sink : graph.sinks)
        EXPECT_TRUE (sink->mono->isSilent());
    in->setSilent (false);
    // When the input wakes, only the chosen output 0 follows it; output 1 carries nothing and
    // stays silent.
    EXPECT_FALSE (graph.sinks[0]->mono->isSilent());
    EXPECT_TRUE (graph.sinks[1]->mono->isSilent());
}

TEST (Switch1N, RenamingAnOutputRenamesItsItem)
{
    FanOut graph;
    graph.choose (1, 0.0f);
    CodeCounter itemChanges (Notification::itemListChanged);
    graph.sw->getStateParam()->addObserver (&itemChanges);

    // Renaming output 1 changes item 1 and sends exactly one itemListChanged, but the chosen index
    // stays 1.
    graph.sw->getMonoOutputs()[1]->setName ("Lights");
    EXPECT_EQ (graph.sw->getStateParam()->getItems(), (std::vector<std::string> { "Out 0", "Lights" }));
    EXPECT_EQ (itemChanges.count, 1);
    EXPECT_EQ (graph.sw->getStateParam()->getIndex(), 1);
    // The counter lives on the stack, so it must be removed before it goes out of scope.
    graph.sw->getStateParam()->removeObserver (&itemChanges);
}

TEST (SwitchN1, OnlyTheSelectedInputPasses)
{
    for (int typeId : { 122, 129 })
    {
        ModuleRig rig;
        auto* sw = rig.add<SwitchN1> (typeId);
        auto* sink = rig.addSink (5);
        const bool stereo = sw->isStereo();
        if (stereo)
            sw->getFirstOutputPinS()->connect (sink->stereo);
        else
            sw->getFirstOutputPinM()->connect (sink->mono);

        // Input 2 takes effect as the selection only after the tick below.
        sw->getStateParam()->setIndex (2);
        sw->clockTick (0);
        EXPECT_EQ (sw->getSelected(), 2);

        const std::vector<float> block (64, 0.75f);
        auto send = [&] (int input, int n, int latency)
        {
            if (stereo)
                return sw->getStereoInputs()[static_cast<size_t> (input)]->getHandler() (n > 0 ? block.data() : nullptr,
                                                                                          n > 0 ? block.data() : nullptr, n, latency, false);
            return sw->getMonoInputs()[static_cast<size_t> (input)]->getHandler() (n > 0 ? block.data() : nullptr, n, latency, false);
        };

        // On an unselected input a probe (no samples) returns -1, and a block returns 0 and is
        // dropped, so the sink sees neither.
        EXPECT_EQ (send (0, 0, 3), -1);
        EXPECT_EQ (send (0, 64, 3), 0);
        EXPECT_TRUE (sink->blocks.empty() && sink->probes.empty());

        // The selected input's probe reaches the sink made with 5: latency 3 plus 5 returns 8, and
        // a block returns its latency of 3 and is forwarded.
        EXPECT_EQ (send (2, 0, 3), 8);
        EXPECT_EQ (send (2, 64, 3), 3);
        ASSERT_EQ (sink->blocks.size(), 1u);
        EXPECT_EQ (sink->blocks[0].left, block);
    }
}

TEST (SwitchN1, OutputIsSilentExactlyWhenTheSelectedInputIs)
{
    ModuleRig rig;
    auto* sw = rig.add<SwitchN1> (122);
    auto* sink = rig.addSink();
    sw->getFirstOutputPinM()->connect (sink->mono);
    sw->getStateParam()->setIndex (2);
    sw->clockTick (0);

    // Silence on an unselected input does not reach the output; only silence on the selected input
    // 2 does.
    sw->getMonoInputs()[0]->setSilent (true);
    EXPECT_FALSE (sink->mono->isSilent());
    sw->getMonoInputs()[2]->setSilent (true);
    EXPECT_TRUE (sink->mono->isSilent());

    // Choosing the silent "In 1" keeps it silent; choosing "In 2" wakes it.
    sw->getStateParam()->setIndex (0);
    sw->clockTick (0);
    EXPECT_TRUE (sink->mono->isSilent());
    sw->getStateParam()->setIndex (1);
    sw->clockTick (0);
    EXPECT_FALSE (sink->mono->isSilent());

    CodeCounter itemChanges (Notification::itemListChanged);
    sw->getStateParam()->addObserver (&itemChanges);
    // Renaming input 3 renames the fourth item and sends one itemListChanged notification.
    sw->getMonoInputs()[3]->setName ("Spare");
    EXPECT_EQ (sw->getStateParam()->getItems(), (std::vector<std::string> { "In 1", "In 2", "In 3", "Spare" }));
    EXPECT_EQ (itemChanges.count, 1);
    sw->getStateParam()->removeObserver (&itemChanges);
}

TEST (Switch2, PassesOffUntilItsClockTickSeesOn)
{
    for (int typeId : { 90, 91 })
    {
        ModuleRig rig;
        auto* sw = rig.add<Switch2> (typeId);
        auto* sink = rig.addSink (1);
        const bool stereo = sw->isStereo();
        if (stereo)
            sw->getFirstOutputPinS()->connect (sink->stereo);
        else
            sw->getFirstOutputPinM()->connect (sink->mono);

        // The On block is all 1 and the Off block all -1, so the sink's record shows which input
        // got through.
        const std::vector<float> onBlock (64, 1.0f), offBlock (64, -1.0f);
        auto send = [&] (int input, const std::vector<float>& block, int n)
        {
            const float* samples = n > 0 ? block.data() : nullptr;
            if (stereo)
                return sw->getStereoInputs()[static_cast<size_t> (input)]->getHandler() (samples, samples, n, 2, false);
            return sw->getMonoInputs()[static_cast<size_t> (input)]->getHandler() (samples, n, 2, false);
        };

        // Index 1 is ON, but without a tick the switch still passes Off: the On input returns -1
        // for both blocks and probes.
        sw->getStateParam()->setIndex (1);
        EXPECT_EQ (send (0, onBlock, 64), -1);
        EXPECT_EQ (send (0, onBlock, 0), -1);
        // The Off input forwards its block and returns the latency 2; its probe returns 2 plus the
        // 1 the sink was made with, giving 3.
        EXPECT_EQ (send (1, offBlock, 64), 2);
        EXPECT_EQ (send (1, offBlock, 0), 3);

        // After the tick the roles swap: Off is refused with -1 and On is forwarded.
        sw->clockTick (0);
        EXPECT_TRUE (sw->isOn());
        EXPECT_EQ (send (1, offBlock, 64), -1);
        EXPECT_EQ (send (0, onBlock, 64), 2);

        ASSERT_EQ (sink->blocks.size(), 2u);
        EXPECT_EQ (sink->blocks[0].left, offBlock);
        EXPECT_EQ (sink->blocks[1].left, onBlock);
    }
}

TEST (Switch1N, InAnEngineTheFirstBlockChoosesWithoutAFade)
{
    // Inside a running engine the switch is placed between the engine's stereo input and output,
    // with no reset or tick called by hand.
    StereoEngine engine;
    auto* sw = addModule<Switch1N> (*engine.root, 109);
    engine.in->getOutPin()->connect (sw->getStereoInputs()[0]);
    sw->getStereoOutputs()[0]->connect (engine.out->getInPin());
    engine.start();

    const auto left = noise (2048, 0.5f, 1), right = noise (2048, 0.5f, 2);
    const auto [heardL, heardR] = engine.run (left, right);
    // From sample 64 onward the output equals the input 64 samples earlier, bit for bit, so no
    // fade-in ramp is heard at the start.
    for (size_t i = 64; i < heardL.size(); ++i)
    {
        ASSERT_EQ (heardL[i], left[i - 64]) << i;
        ASSERT_EQ (heardR[i], right[i - 64]) << i;
    }
}
