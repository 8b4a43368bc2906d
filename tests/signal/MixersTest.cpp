/*
 * Tests each mixer class through small test graphs: the summed output, inputs going silent or
 * missing, how latency probes are forwarded, when gain parameters take effect, and pin, parameter
 * and help-id naming. Most tests drive a MonoFrame, which feeds leftSignal and rightSignal into
 * the graph and records what the host hears so it can be checked sample by sample. Other tests
 * call an input pin's handler directly, so they control arrival order, the silent flag and the
 * latency. Blocks and gains are checked through RecordingSink and the mixer's own getters.
 */
#include "modules/signal/Mixers.h"
#include "modules/signal/VolumeModules.h"

#include "SignalTestGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace velta;
using velta::test::mixerClasses;
using velta::test::MonoFrame;
using velta::test::RecordingSink;
using velta::test::SignalGraph;
using velta::test::TestStage;

namespace
{
    // Sawtooth ramps with periods 97 and 61, so the two channels never line up and a swapped or
    // misaligned input shows at once; at t = 100 the left is 0.03 - 0.3 = -0.27 and the right is
    // 0.5 - 0.117 = 0.383.
    float leftSignal (int t) { return 0.01f * static_cast<float> (t % 97) - 0.3f; }
    float rightSignal (int t) { return 0.5f - 0.003f * static_cast<float> (t % 61); }

    // Converts decibels to amplitude as 10^(dB/20); -6 dB gives 0.50118723, the value the gain
    // tests expect.
    float dbToGain (float db) { return static_cast<float> (std::pow (10.0, db * 0.05)); }
} // namespace

TEST (Mixers, EveryClassSumsItsInputsTimesTheirGainsInOneBlockPerSubBlock)
{
    for (const auto& c : mixerClasses)
    {
        // Input i comes through a volume stage of its own, so a sum of blocks from
        // different sub-blocks would show.
        MonoFrame graph (leftSignal, rightSignal);
        auto* module = graph.root->addModule (c.typeId);
        ASSERT_NE (module, nullptr) << c.typeId;
        auto* sink = graph.make<RecordingSink>();
        std::vector<float> gains;

        // Input i is attenuated twice: by its volume stage at -i dB and, where the class has
        // gains, by the mixer at -0.5(i+1) dB; for input 2 that is -2 - 1.5 = -3.5 dB, about
        // 0.668.
        for (int i = 0; i < c.numInputs; ++i)
        {
            const float level = -1.0f * static_cast<float> (i);
            // A class without gains passes each input at 0 dB, so its factor is exactly 1.
            const float mixerLevel = c.gains ? -0.5f * static_cast<float> (i + 1) : 0.0f;
            gains.push_back (dbToGain (level) * dbToGain (mixerLevel));

            if (c.stereo)
            {
                auto* mixer = dynamic_cast<AMixerS*> (module);
                ASSERT_NE (mixer, nullptr) << c.typeId;
                auto* volume = graph.add<VolumeSt> (3);
                volume->getVolParam()->setValue (level);
                graph.source()->connect (volume->getInPin());
                volume->getOutPin()->connect (mixer->getInputPin (i));
                if (c.gains)
                    mixer->getVolParam (i)->setValue (mixerLevel);
            }
            else
            {
                auto* mixer = dynamic_cast<AMixer*> (module);
                ASSERT_NE (mixer, nullptr) << c.typeId;
                auto* volume = graph.add<Volume> (2);
                volume->getVolParam()->setValue (level);
                graph.leftIn()->connect (volume->getInPin());
                volume->getOutPin()->connect (mixer->getInputPin (i));
                if (c.gains)
                    mixer->getVolParam (i)->setValue (mixerLevel);
            }
        }

        // The output feeds both the heard sink, for the samples, and the RecordingSink, for the
        // block count.
        if (c.stereo)
        {
            auto* mixer = static_cast<AMixerS*> (module);
            mixer->getOutPin()->connect (graph.sink());
            mixer->getOutPin()->connect (sink->stereo);
            // Every input is connected and sounding, so all of them count as active.
            EXPECT_EQ (mixer->getActiveInputs(), c.numInputs);
        }
        else
        {
            auto* mixer = static_cast<AMixer*> (module);
            mixer->getOutPin()->connect (graph.monoOut());
            mixer->getOutPin()->connect (sink->mono);
            EXPECT_EQ (mixer->getActiveInputs(), c.numInputs);
        }

        // 640 samples at 64 per sub-block must yield exactly ten pushes; any extra or missing push
        // would mean blocks from different sub-blocks were summed.
        graph.feed (640);
        EXPECT_EQ (sink->blocks.size(), 10u) << c.typeId;

        for (int t = 0; t < graph.numHeard(); ++t)
        {
            float left = 0.0f, right = 0.0f;
            for (float g : gains)
            {
                left += leftSignal (t) * g;
                right += rightSignal (t) * g;
            }
            ASSERT_NEAR (graph.leftAt (t), left, 1.0e-5f) << c.typeId << " at " << t;
            // A mono mixer's single output is heard on both channels, so the right channel must
            // hold the left sum.
            ASSERT_NEAR (graph.rightAt (t), c.stereo ? right : left, 1.0e-5f) << c.typeId << " at " << t;
        }
    }
}

TEST (Mixers, AnInputMarkedSilentIsNotWaitedForAndTheSumStaysAligned)
{
    // "In 1" comes through a stage that goes silent but whose blocks keep coming, and
    // arrives first in every sub-block; the sum must hold "In 2" and "In 3" of the
    // same sub-block, whether or not the silenced blocks carry the flag.
    for (bool flagBlocks : { true, false })
    {
        MonoFrame graph (leftSignal, rightSignal);
        auto* mixer = graph.add<AMixer> (14);
        auto* stage = graph.make<TestStage>();
        // Inputs 0 and 2 both carry the left signal, so while ungated the sum is 2·left + right.
        graph.leftIn()->connect (stage->in);
        stage->out->connect (mixer->getInputPin (0));
        graph.leftIn()->connect (mixer->getInputPin (2));
        graph.rightIn()->connect (mixer->getInputPin (1));
        mixer->getOutPin()->connect (graph.monoOut());

        graph.feed (640);
        stage->gate (true, flagBlocks);
        // The gated stage no longer counts as active, yet inputs 1 and 2 still sound, so the
        // output stays non-silent.
        EXPECT_EQ (mixer->getActiveInputs(), 2);
        EXPECT_FALSE (graph.monoOut()->isSilent());
        graph.feed (640);
        stage->gate (false, flagBlocks);
        EXPECT_EQ (mixer->getActiveInputs(), 3);
        graph.feed (640);

        for (int t = 0; t < graph.numHeard(); ++t)
        {
            // The window of samples 576 to 1215 is where the expectation drops input 0; it starts
            // 64 samples before each gate call.
            const bool gated = t >= 640 - 64 && t < 1280 - 64;
            const float expected = (gated ? 1.0f : 2.0f) * leftSignal (t) + rightSignal (t);
            ASSERT_NEAR (graph.leftAt (t), expected, 1.0e-6f) << "flagged " << flagBlocks << " at " << t;
        }
    }
}

TEST (Mixers, WhenEveryInputIsSilentBlocksAreDroppedAndTheOutputIsSilent)
{
    MonoFrame graph (leftSignal, rightSignal);
    auto* mixer = graph.add<AMixer> (4);
    auto* a = graph.make<TestStage>();
    auto* b = graph.make<TestStage>();
    graph.leftIn()->connect (a->in);
    graph.rightIn()->connect (b->in);
    a->out->connect (mixer->getInputPin (0));
    b->out->connect (mixer->getInputPin (1));
    mixer->getOutPin()->connect (graph.monoOut());

    graph.feed (256);
    // Gating one input leaves the output sounding; only when both are gated does the mixer report
    // zero active inputs and a silent output.
    a->gate (true, true);
    EXPECT_FALSE (graph.monoOut()->isSilent()); // "In 2" still sounds
    b->gate (true, true);
    EXPECT_TRUE (graph.monoOut()->isSilent());
    EXPECT_EQ (mixer->getActiveInputs(), 0);
    graph.feed (256);
    b->gate (false, true);
    EXPECT_FALSE (graph.monoOut()->isSilent());
    graph.feed (256);

    for (int t = 0; t < graph.numHeard(); ++t)
    {
        float expected = leftSignal (t) + rightSignal (t);
        // Samples 192 to 447 are expected to be zero; from 448 on only b has been ungated, so only
        // the right signal remains.
        if (t >= 256 - 64 && t < 512 - 64)
            expected = 0.0f; // nothing pushed: the host hears silence
        else if (t >= 512 - 64)
            expected = rightSignal (t);
        ASSERT_NEAR (graph.leftAt (t), expected, 1.0e-6f) << t;
    }
}

TEST (Mixers, ABlockFlaggedSilentIsNotAddedButCountsAsArrived)
{
    SignalGraph graph;
    auto* mixer = graph.add<AMixer> (4);
    auto* a = graph.make<TestStage>();
    auto* b = graph.make<TestStage>();
    auto* sink = graph.make<RecordingSink>();
    a->out->connect (mixer->getInputPin (0));
    b->out->connect (mixer->getInputPin (1));
    mixer->getOutPin()->connect (sink->mono);

    const std::vector<float> ones (64, 1.0f), twos (64, 2.0f);
    // Input 0's flagged block returns its latency and completes that input's arrival but adds
    // nothing, so the pushed sum equals input 1's twos alone, with latency 3 passed through.
    EXPECT_EQ (mixer->getInputPin (0)->getHandler() (ones.data(), 64, 3, true), 3);
    EXPECT_TRUE (sink->blocks.empty());
    EXPECT_EQ (mixer->getInputPin (1)->getHandler() (twos.data(), 64, 3, false), 3);

    ASSERT_EQ (sink->blocks.size(), 1u);
    EXPECT_EQ (sink->blocks[0].left, twos);
    EXPECT_EQ (sink->blocks[0].latency, 3);
    EXPECT_FALSE (sink->blocks[0].silent); // the flag of the call that completed the sum
}

TEST (Mixers, AMissingInputIsNotWaitedForWhateverItsLastSilentFlag)
{
    MonoFrame graph (leftSignal, rightSignal);
    auto* mixer = graph.add<AMixer> (14);
    graph.leftIn()->connect (mixer->getInputPin (0));
    graph.rightIn()->connect (mixer->getInputPin (2));
    mixer->getOutPin()->connect (graph.monoOut());

    // Toggling the silent flag on the unconnected input 1 must not make the mixer wait for it: the
    // active count stays at the two connected inputs.
    mixer->getInputPin (1)->setSilent (true);
    mixer->getInputPin (1)->setSilent (false);
    EXPECT_EQ (mixer->getActiveInputs(), 2);

    graph.feed (512, 100);
    for (int t = 0; t < graph.numHeard(); ++t)
        ASSERT_NEAR (graph.leftAt (t), leftSignal (t) + rightSignal (t), 1.0e-6f) << t;

    // One connected input of three passes through.
    graph.rightIn()->disconnect (mixer->getInputPin (2));
    mixer->getInputPin (2)->disconnect();
    EXPECT_EQ (mixer->getActiveInputs(), 1);
    graph.feed (512);
    for (int t = 512; t < graph.numHeard(); ++t)
        ASSERT_EQ (graph.leftAt (t), leftSignal (t)) << t;
}

TEST (Mixers, TheProbeTakesTheShortestOfUnequalBranchesAndPassesEachInputOnce)
{
    MonoFrame graph (leftSignal, rightSignal);
    auto* mixer = graph.add<AMixer> (4);
    auto* shortBranch = graph.make<TestStage> (5);
    auto* longBranch = graph.make<TestStage> (12);
    graph.leftIn()->connect (longBranch->in);
    graph.rightIn()->connect (shortBranch->in);
    longBranch->out->connect (mixer->getInputPin (0));
    shortBranch->out->connect (mixer->getInputPin (1));
    mixer->getOutPin()->connect (graph.monoOut());

    // The graph's latency follows the shorter branch: engine delay plus 5, not 12.
    EXPECT_EQ (graph.root->getLatency(), SignalGraph::engineDelay + 5);

    // Each input forwards the probe once per run, with the latency that reached it.
    auto* sink = graph.make<RecordingSink>();
    mixer->getOutPin()->connect (sink->mono);
    // After a reset, each input forwards the first probe it receives with that probe's latency; a
    // second probe on the same input returns -1 and is not forwarded. The sink sees 12 then 5 and
    // no audio blocks, because the probes carry zero samples.
    mixer->resetLatencyProbe();
    EXPECT_EQ (mixer->getInputPin (0)->getHandler() (nullptr, 0, 12, false), 12);
    EXPECT_EQ (mixer->getInputPin (0)->getHandler() (nullptr, 0, 12, false), -1);
    EXPECT_EQ (mixer->getInputPin (1)->getHandler() (nullptr, 0, 5, false), 5);
    EXPECT_EQ (sink->probes, (std::vector<int> { 12, 5 }));
    EXPECT_TRUE (sink->blocks.empty());
}

TEST (Mixers, TwentyInputsEachForwardOneProbePerRun)
{
    // Type ids 164 and 165 are each expected to build a mixer with twenty inputs, one mono and one
    // stereo; the mask 0xFFFFF has exactly the low twenty bits set, and a twenty-first pin does
    // not exist.
    for (int typeId : { 164, 165 })
    {
        SignalGraph graph;
        auto* module = graph.root->addModule (typeId);
        auto* sink = graph.make<RecordingSink>();
        std::vector<std::function<int (int)>> probe;

        if (auto* mono = dynamic_cast<AMixer*> (module))
        {
            mono->getOutPin()->connect (sink->mono);
            for (int i = 0; i < 20; ++i)
                probe.push_back ([mono, i] (int latency) { return mono->getInputPin (i)->getHandler() (nullptr, 0, latency, false); });
            EXPECT_EQ (mono->getInputMask(), 0xFFFFFu);
            EXPECT_EQ (mono->getInputPin (20), nullptr);
        }
        else
        {
            auto* stereo = dynamic_cast<AMixerS*> (module);
            ASSERT_NE (stereo, nullptr);
            stereo->getOutPin()->connect (sink->stereo);
            for (int i = 0; i < 20; ++i)
                probe.push_back ([stereo, i] (int latency) { return stereo->getInputPin (i)->getHandler() (nullptr, nullptr, 0, latency, false); });
            EXPECT_EQ (stereo->getInputMask(), 0xFFFFFu);
        }

        // Each of the two runs begins with a reset, so every input forwards one probe per run: 2 ×
        // 20 = 40 probes in all.
        for (int run = 0; run < 2; ++run)
        {
            module->resetLatencyProbe();
            for (int i = 0; i < 20; ++i)
            {
                EXPECT_EQ (probe[static_cast<size_t> (i)] (i), i) << typeId << " input " << i;
                EXPECT_EQ (probe[static_cast<size_t> (i)] (i), -1) << typeId << " input " << i;
            }
        }
        EXPECT_EQ (sink->probes.size(), 40u);
    }
}

TEST (Mixers, GainsFollowTheirLevelsAtSlowTicksAsSteps)
{
    SignalGraph graph;
    auto* mixer = graph.add<AMixer> (73);
    auto* vol1 = mixer->getVolParam (0);
    ASSERT_NE (vol1, nullptr);
    EXPECT_EQ (vol1->getName(), "Vol 1");
    EXPECT_EQ (mixer->getVolParam (3)->getName(), "Vol 4");
    // Levels span -96 to 0 dB; -96 dB gives 10^-4.8 ≈ 1.5848932e-5.
    EXPECT_EQ (vol1->getMin(), -96.0f);
    EXPECT_EQ (vol1->getMax(), 0.0f);

    struct Case { float level; float gain; };
    for (const auto& c : { Case { -6.0f, 0.50118723f }, Case { 0.0f, 1.0f }, Case { -96.0f, 1.5848932e-5f } })
    {
        vol1->setValue (c.level);
        // The gain is only recomputed when clockTick runs, so each check follows a tick.
        mixer->clockTick (64);
        EXPECT_FLOAT_EQ (mixer->getInputGain (0), c.gain) << c.level;
    }

    // After a reset every input plays at 1.0 until the next tick recomputes them all,
    // even at an unchanged level.
    vol1->setValue (-6.0f);
    mixer->clockTick (64);
    mixer->reset();
    EXPECT_EQ (mixer->getInputGain (0), 1.0f);
    mixer->clockTick (64);
    EXPECT_FLOAT_EQ (mixer->getInputGain (0), 0.50118723f);
    // Input 2's level was never set, and after the tick it still reads 1.0.
    EXPECT_EQ (mixer->getInputGain (1), 1.0f);
}

TEST (Mixers, AGainChangeReachesTheAudioAtTheNextSlowTick)
{
    MonoFrame graph (leftSignal, rightSignal);
    // A constant input of 1.0 makes the heard output equal the gain exactly, so the check can use
    // exact equality.
    graph.left = [] (int) { return 1.0f; };
    auto* mixer = graph.add<AMixer> (71);
    graph.leftIn()->connect (mixer->getInputPin (0));
    mixer->getOutPin()->connect (graph.monoOut());

    graph.feed (512);
    mixer->getVolParam (0)->setValue (-6.0f);
    graph.feed (1536);

    // The new gain is expected to take effect at the sample where the first slow tick after the
    // change lands, and not before.
    const int step = SignalGraph::slowTickInput (1);
    for (int t = 0; t < graph.numHeard(); ++t)
        ASSERT_EQ (graph.leftAt (t), t < step ? 1.0f : 0.50118723f) << t;
}

TEST (Mixers, NamesPinsAndHelpIds)
{
    SignalGraph graph;
    auto* stereo = graph.add<AMixerS> (80);
    // Type id 80 yields eight stereo inputs with one volume parameter each, and registers the
    // mixer as a slow observer of the engine clock; the mono mixer with id 4 has two inputs, no
    // parameters and no registration. Removing the module must also unregister it.
    EXPECT_EQ (stereo->getName(), "Mixer 8x");
    EXPECT_EQ (stereo->getHelpId(), "AMixerS");
    EXPECT_EQ (stereo->getVolParam (7)->getHelpId(), "AMixerSA");
    EXPECT_EQ (stereo->getOutPin()->getName(), "Out");
    EXPECT_EQ (stereo->getInputPin (7)->getName(), "In 8");
    EXPECT_EQ (stereo->getStereoInputs().size(), 8u);
    EXPECT_EQ (stereo->getParams().size(), 8u);
    EXPECT_TRUE (graph.root->getEngineParamClock()->isSlowObserver (stereo));

    auto* mono = graph.add<AMixer> (4);
    EXPECT_EQ (mono->getHelpId(), "AMixer");
    EXPECT_EQ (mono->getMonoInputs().size(), 2u);
    EXPECT_TRUE (mono->getParams().empty());
    EXPECT_FALSE (graph.root->getEngineParamClock()->isRegistered (mono));

    EXPECT_TRUE (graph.root->removeModule (stereo));
    EXPECT_FALSE (graph.root->getEngineParamClock()->isRegistered (stereo));
}
