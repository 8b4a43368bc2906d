/*
 * Tests the mono and stereo crossfaders: the linear balance law, behaviour with one input
 * connected, when a balance change takes effect, how connected inputs are counted, summing of
 * silent blocks, latency-probe handling, and names. MonoCrossfade feeds host L and R to the two
 * inputs of a mono fader. StereoCrossfade feeds the host input to In 1 and a copy with its sides
 * swapped, built from a splitter and a combiner, to In 2. blend gives the expected output: In 1
 * weighted by balance and In 2 by one minus balance.
 */
#include "modules/signal/ChannelConverters.h"
#include "modules/signal/Crossfaders.h"

#include "SignalTestGraph.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velta;
using velta::test::MonoFrame;
using velta::test::RecordingSink;
using velta::test::SignalGraph;

namespace
{
    // Ramp signals with periods of 89 and 53 samples, so the two sides carry different shapes.
    float leftSignal (int t) { return 0.02f * static_cast<float> (t % 89) - 0.7f; }
    float rightSignal (int t) { return 0.6f - 0.01f * static_cast<float> (t % 53); }

    // "In 1" = L and "In 2" = R of the host input.
    struct MonoCrossfade : MonoFrame
    {
        MonoCrossfade() : MonoFrame (leftSignal, rightSignal)
        {
            fader = add<CrossfaderM> (6);
            leftIn()->connect (fader->getInputPin (0));
            rightIn()->connect (fader->getInputPin (1));
            fader->getOutPin()->connect (monoOut());
        }

        CrossfaderM* fader = nullptr;
    };

    // "In 1" = the host input, "In 2" = the host input with its sides swapped.
    struct StereoCrossfade : SignalGraph
    {
        StereoCrossfade()
        {
            left = leftSignal;
            right = rightSignal;
            fader = add<CrossfaderS> (21);
            source()->connect (fader->getInputPin (0));
            auto* splitter = add<StereoSplitter> (31);
            auto* combiner = add<MonoCombiner> (32);
            source()->connect (splitter->getInPin());
            splitter->getLeftOut()->connect (combiner->getRightIn());
            splitter->getRightOut()->connect (combiner->getLeftIn());
            combiner->getOutPin()->connect (fader->getInputPin (1));
            fader->getOutPin()->connect (sink());
        }

        CrossfaderS* fader = nullptr;
    };

    float blend (float balance, float in1, float in2)
    {
        // One minus balance is formed in double and then rounded to float before weighting In 2.
        return in1 * balance + in2 * static_cast<float> (1.0 - static_cast<double> (balance));
    }
} // namespace

TEST (Crossfaders, LinearLawAtItsPoints)
{
    // Balance 1 keeps only In 1, 0 keeps only In 2, and 0.25 and 0.5 are points in between.
    for (float balance : { 1.0f, 0.0f, 0.25f, 0.5f })
    {
        MonoCrossfade mono;
        StereoCrossfade stereo;
        mono.fader->getBalanceParam()->setValue (balance);
        stereo.fader->getBalanceParam()->setValue (balance);
        mono.feed (640, 50);
        stereo.feed (640, 200);

        for (int t = 0; t < mono.numHeard(); ++t)
        {
            const float l = leftSignal (t), r = rightSignal (t);
            ASSERT_NEAR (mono.leftAt (t), blend (balance, l, r), 1.0e-6f) << balance << " at " << t;
            ASSERT_NEAR (stereo.leftAt (t), blend (balance, l, r), 1.0e-6f) << balance << " at " << t;
            // On the stereo fader's right side, In 1 contributes host R and In 2 contributes host
            // L, because the sides of In 2 are swapped.
            ASSERT_NEAR (stereo.rightAt (t), blend (balance, r, l), 1.0e-6f) << balance << " at " << t;
        }
    }
}

// Only In 1 is connected on the mono fader and only In 2 on the stereo one. The output is that
// input times 0.5, the default balance, from the first sample, without waiting for the other
// input. Multiplying by 0.5 is exact, which is why equality is asserted.
TEST (Crossfaders, OneConnectedInputIsWeightedAndPassedAtOnce)
{
    MonoFrame mono (leftSignal, rightSignal);
    auto* fader = mono.add<CrossfaderM> (6);
    mono.leftIn()->connect (fader->getInputPin (0));
    fader->getOutPin()->connect (mono.monoOut());
    EXPECT_EQ (fader->getConnectedInputs(), 1);

    SignalGraph stereo;
    stereo.left = leftSignal;
    stereo.right = rightSignal;
    auto* faderS = stereo.add<CrossfaderS> (21);
    stereo.source()->connect (faderS->getInputPin (1));
    faderS->getOutPin()->connect (stereo.sink());

    mono.feed (512);
    stereo.feed (512);
    for (int t = 0; t < mono.numHeard(); ++t)
    {
        ASSERT_EQ (mono.leftAt (t), leftSignal (t) * 0.5f) << t;
        ASSERT_EQ (stereo.leftAt (t), leftSignal (t) * 0.5f) << t;
        ASSERT_EQ (stereo.rightAt (t), rightSignal (t) * 0.5f) << t;
    }
}

TEST (Crossfaders, ABalanceChangeIsAStepAtTheNextSlowTick)
{
    MonoCrossfade graph;
    graph.feed (512);
    graph.fader->getBalanceParam()->setValue (1.0f);
    graph.feed (1536);

    // Before this input time the default 0.5 mix is heard; from it on, only In 1. The output
    // switches in one step rather than ramping.
    const int step = SignalGraph::slowTickInput (1);
    for (int t = 0; t < graph.numHeard(); ++t)
    {
        const float expected = t < step ? blend (0.5f, leftSignal (t), rightSignal (t)) : leftSignal (t);
        ASSERT_NEAR (graph.leftAt (t), expected, 1.0e-6f) << t;
    }
}

TEST (Crossfaders, TheConnectionCountComesFromThePins)
{
    // Connecting an input again, and connecting and dropping a modulation source of
    // "Balance" (whose disconnect reports to the module), leave two inputs counted.
    MonoCrossfade graph;
    graph.leftIn()->connect (graph.fader->getInputPin (0));
    auto* balance = graph.fader->getBalanceParam();
    // Host L is connected to the Balance parameter as a modulation source and then dropped.
    graph.leftIn()->connect (balance);
    balance->disconnect();
    EXPECT_EQ (graph.fader->getConnectedInputs(), 2);

    // A reset (here by a new sample rate) keeps the count: both inputs are waited for.
    graph.root->setSampleRate (48000);
    EXPECT_EQ (graph.fader->getConnectedInputs(), 2);

    graph.feed (640);
    for (int t = 0; t < graph.numHeard(); ++t)
        ASSERT_NEAR (graph.leftAt (t), blend (0.5f, leftSignal (t), rightSignal (t)), 1.0e-6f) << t;

    // Disconnecting In 2 lowers the count to one.
    graph.fader->getInputPin (1)->disconnect();
    EXPECT_EQ (graph.fader->getConnectedInputs(), 1);
}

TEST (Crossfaders, SilentBlocksAreStillAdded)
{
    SignalGraph graph;
    auto* fader = graph.add<CrossfaderM> (6);
    auto* sink = graph.make<RecordingSink>();
    fader->getOutPin()->connect (sink->mono);
    // A pin with no owner module pushes blocks straight into both fader inputs, so both count as
    // connected.
    OutputPinM source (nullptr, "Source");
    source.connect (fader->getInputPin (0));
    source.connect (fader->getInputPin (1));

    const std::vector<float> ones (64, 1.0f), twos (64, 2.0f);
    // The first input's block alone produces nothing. The second input's block completes the pair
    // and yields one block of 1*0.5 + 2*0.5 = 1.5, still flagged silent because both inputs were.
    EXPECT_EQ (fader->getInputPin (0)->getHandler() (ones.data(), 64, 2, true), 2);
    EXPECT_TRUE (sink->blocks.empty());
    EXPECT_EQ (fader->getInputPin (1)->getHandler() (twos.data(), 64, 2, true), 2);
    ASSERT_EQ (sink->blocks.size(), 1u);
    EXPECT_EQ (sink->blocks[0].left, std::vector<float> (64, 1.5f));
    EXPECT_TRUE (sink->blocks[0].silent);

    // Both inputs are disconnected before `source`, declared after the graph, is destroyed.
    fader->getInputPin (0)->disconnect();
    fader->getInputPin (1)->disconnect();
}

TEST (Crossfaders, TheProbePassesOncePerInputAndAddsNoLatency)
{
    MonoCrossfade graph;
    EXPECT_EQ (graph.root->getLatency(), SignalGraph::engineDelay);

    auto* sink = graph.make<RecordingSink> (4);
    graph.monoOut()->disconnect();
    graph.fader->getOutPin()->connect (sink->mono);

    // After a reset, each input's first probe is passed on and answered. A repeat on the same
    // input returns -1. The sink receives 3 and then 1 unchanged, so the fader adds no latency.
    graph.fader->resetLatencyProbe();
    EXPECT_EQ (graph.fader->getInputPin (1)->getHandler() (nullptr, 0, 3, false), 7);
    EXPECT_EQ (graph.fader->getInputPin (1)->getHandler() (nullptr, 0, 3, false), -1);
    EXPECT_EQ (graph.fader->getInputPin (0)->getHandler() (nullptr, 0, 1, false), 5);
    EXPECT_EQ (graph.fader->getInputPin (0)->getHandler() (nullptr, 0, 1, false), -1);
    EXPECT_EQ (sink->probes, (std::vector<int> { 3, 1 }));
}

TEST (Crossfaders, NamesPinsAndHelpIds)
{
    SignalGraph graph;
    auto* mono = graph.add<CrossfaderM> (6);
    auto* stereo = graph.add<CrossfaderS> (21);

    EXPECT_EQ (mono->getName(), "Crossfader");
    EXPECT_EQ (mono->getHelpId(), "CrossfaderM");
    EXPECT_EQ (mono->getBalanceParam()->getHelpId(), "CrossfaderMA");
    EXPECT_EQ (mono->getInputPin (0)->getName(), "In 1");
    EXPECT_EQ (mono->getInputPin (1)->getName(), "In 2");
    EXPECT_EQ (mono->getOutPin()->getName(), "Out");
    EXPECT_EQ (stereo->getHelpId(), "CrossfaderS");
    EXPECT_EQ (stereo->getBalanceParam()->getHelpId(), "CrossfaderSA");
    EXPECT_EQ (stereo->getStereoInputs().size(), 2u);

    auto* balance = mono->getBalanceParam();
    EXPECT_EQ (balance->getName(), "Balance");
    EXPECT_EQ (balance->getMin(), 0.0f);
    EXPECT_EQ (balance->getMax(), 1.0f);
    EXPECT_EQ (balance->getDefaultValue(), 0.5f);
    EXPECT_TRUE (balance->isSmoothable());
    // The fader is registered for slow ticks, which is when the balance change in the step test
    // takes effect.
    EXPECT_TRUE (graph.root->getEngineParamClock()->isSlowObserver (mono));
}
