/*
 * Tests the channel modules (splitters, combiners, mid/side coders, phase inverters and panners)
 * by wiring each between SignalGraph's stereo source and sink. It then feeds two different
 * periodic ramps and compares every heard sample with a pair computed by hand. Other tests work on
 * pins directly, with data blocks or null latency probes. They check what join modules keep after
 * reset, which latency a splitter reports, the sign of an inverted zero, and how the invert mode
 * follows its value. Modules are only added and wired here; a module's parameters take effect
 * either before the first feed or after a clock tick.
 */
#include "modules/signal/ChannelConverters.h"
#include "modules/signal/Panners.h"

#include "SignalTestGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

using namespace velta;
using velta::test::MonoFrame;
using velta::test::RecordingSink;
using velta::test::SignalGraph;

namespace
{
    // Period 71, ranging from -0.5 to 0.55; an odd period against 64-sample blocks keeps blocks
    // from repeating.
    float leftSignal (int t) { return 0.015f * static_cast<float> (t % 71) - 0.5f; }
    // Period 43, falling from 0.4 to -0.44, so the two sides differ at almost every sample and a
    // swapped channel shows.
    float rightSignal (int t) { return 0.4f - 0.02f * static_cast<float> (t % 43); }

    using Pair = std::pair<float, float>;

    // Halved in double, then rounded to float, to stay within the 1e-6 tolerance of the mid/side
    // results.
    float half (double x) { return static_cast<float> (x * 0.5); }

    // A chain from the stereo Audio In to the stereo Audio Out, and what it must make of
    // one input pair.
    struct ChainCase
    {
        const char* name;
        // Builds the chain in an empty graph between source() and sink().
        std::function<void (SignalGraph&)> wire;
        // Maps one input pair (left, right) at time t to the output pair expected at that time.
        std::function<Pair (float, float)> expected;
    };

    // Audio In -> StereoSplitter -> (left chain, right chain) -> MonoCombiner -> Audio Out.
    void splitCombine (SignalGraph& g, const std::function<OutputPinM* (SignalGraph&, OutputPinM*)>& through)
    {
        auto* splitter = g.add<StereoSplitter> (31);
        auto* combiner = g.add<MonoCombiner> (32);
        g.source()->connect (splitter->getInPin());
        through (g, splitter->getLeftOut())->connect (combiner->getLeftIn());
        through (g, splitter->getRightOut())->connect (combiner->getRightIn());
        combiner->getOutPin()->connect (g.sink());
    }

    void invertStereo (SignalGraph& g, int item)
    {
        auto* invert = g.add<InvertPhase> (50);
        invert->getInvertParam()->setIndex (item);
        g.source()->connect (invert->getStereoInputs()[0]);
        invert->getStereoOutputs()[0]->connect (g.sink());
    }

    // Each case is run by ChannelMapsMatchHandComputedValues on a fresh graph.
    const ChainCase chains[] = {
        { "splitter into combiner",
          [] (SignalGraph& g) { splitCombine (g, [] (SignalGraph&, OutputPinM* pin) { return pin; }); },
          [] (float l, float r) { return Pair { l, r }; } },
        { "splitter crossed into combiner (In R arrives first)",
          [] (SignalGraph& g) {
              auto* splitter = g.add<StereoSplitter> (31);
              auto* combiner = g.add<MonoCombiner> (32);
              g.source()->connect (splitter->getInPin());
              // Crossed wiring: the combiner must pair its halves whichever input is filled first,
              // and the output must come out swapped.
              splitter->getLeftOut()->connect (combiner->getRightIn());
              splitter->getRightOut()->connect (combiner->getLeftIn());
              combiner->getOutPin()->connect (g.sink());
          },
          [] (float l, float r) { return Pair { r, l }; } },
        { "StereoMono into MonoStereo",
          [] (SignalGraph& g) {
              auto* toMono = g.add<StereoMono> (47);
              auto* toStereo = g.add<MonoStereo> (48);
              g.source()->connect (toMono->getInPin());
              toMono->getOutPin()->connect (toStereo->getInPin());
              toStereo->getOutPin()->connect (g.sink());
          },
          [] (float l, float r) {
              // The mean is formed in double before rounding, and the same value goes to both
              // sides.
              const float m = static_cast<float> (l * 0.5 + r * 0.5);
              return Pair { m, m };
          } },
        { "MSEncoder into combiner",
          [] (SignalGraph& g) {
              auto* encoder = g.add<MSEncoder> (98);
              auto* combiner = g.add<MonoCombiner> (32);
              g.source()->connect (encoder->getInPin());
              encoder->getMidOut()->connect (combiner->getLeftIn());
              encoder->getSideOut()->connect (combiner->getRightIn());
              combiner->getOutPin()->connect (g.sink());
          },
          [] (float l, float r) { return Pair { half (l + r), half (l - r) }; } },
        { "splitter into MSDecoder",
          [] (SignalGraph& g) {
              auto* splitter = g.add<StereoSplitter> (31);
              auto* decoder = g.add<MSDecoder> (99);
              g.source()->connect (splitter->getInPin());
              // The source's left is read as mid and its right as side, giving m + s and m - s.
              splitter->getLeftOut()->connect (decoder->getMidIn());
              splitter->getRightOut()->connect (decoder->getSideIn());
              decoder->getOutPin()->connect (g.sink());
          },
          [] (float m, float s) { return Pair { m + s, m - s }; } },
        { "mono InvertPhase on both sides",
          [] (SignalGraph& g) {
              splitCombine (g, [] (SignalGraph& graph, OutputPinM* pin) {
                  auto* invert = graph.add<InvertPhase> (49);
                  pin->connect (invert->getMonoInputs()[0]);
                  return invert->getMonoOutputs()[0];
              });
          },
          [] (float l, float r) { return Pair { 0.0f - l, 0.0f - r }; } },
        { "stereo InvertPhase Left", [] (SignalGraph& g) { invertStereo (g, 0); }, [] (float l, float r) { return Pair { -l, r }; } },
        { "stereo InvertPhase Right", [] (SignalGraph& g) { invertStereo (g, 1); }, [] (float l, float r) { return Pair { l, -r }; } },
        { "stereo InvertPhase Both", [] (SignalGraph& g) { invertStereo (g, 2); }, [] (float l, float r) { return Pair { -l, -r }; } },
        { "Panner at 0.25 from the left side",
          [] (SignalGraph& g) {
              auto* splitter = g.add<StereoSplitter> (31);
              auto* panner = g.add<Panner> (11);
              // Set before the first feed, so 0.25 applies from the first sample: gains 0.75 and
              // 0.25 on the source's left only.
              panner->getPositionParam()->setValue (0.25f);
              g.source()->connect (splitter->getInPin());
              splitter->getLeftOut()->connect (panner->getInPin());
              panner->getOutPin()->connect (g.sink());
          },
          [] (float l, float) { return Pair { l * 0.75f, l * 0.25f }; } },
        { "PannerS at 0.25",
          [] (SignalGraph& g) {
              // The stereo panner scales each side by its own gain: left x 0.75, right x 0.25.
              auto* panner = g.add<PannerS> (139);
              panner->getPositionParam()->setValue (0.25f);
              g.source()->connect (panner->getInPin());
              panner->getOutPin()->connect (g.sink());
          },
          [] (float l, float r) { return Pair { l * 0.75f, r * 0.25f }; } },
    };
} // namespace

TEST (PannersAndConverters, ChannelMapsMatchHandComputedValues)
{
    for (const auto& c : chains)
    {
        SignalGraph graph;
        graph.left = leftSignal;
        graph.right = rightSignal;
        c.wire (graph);
        // 640 samples, ten full blocks.
        graph.feed (640, 100);
        // None of the chains adds latency beyond the engine's own.
        EXPECT_EQ (graph.root->getLatency(), SignalGraph::engineDelay) << c.name;

        // Only the samples that reached the sink are compared.
        for (int t = 0; t < graph.numHeard(); ++t)
        {
            const auto expected = c.expected (leftSignal (t), rightSignal (t));
            ASSERT_NEAR (graph.leftAt (t), expected.first, 1.0e-6f) << c.name << " at " << t;
            ASSERT_NEAR (graph.rightAt (t), expected.second, 1.0e-6f) << c.name << " at " << t;
        }
    }
}

TEST (PannersAndConverters, EncoderThenDecoderGivesBackTheInput)
{
    SignalGraph graph;
    graph.left = leftSignal;
    graph.right = rightSignal;
    // Mid (l + r) / 2 and side (l - r) / 2 decode back to l and r, within float rounding.
    auto* encoder = graph.add<MSEncoder> (98);
    auto* decoder = graph.add<MSDecoder> (99);
    graph.source()->connect (encoder->getInPin());
    encoder->getMidOut()->connect (decoder->getMidIn());
    encoder->getSideOut()->connect (decoder->getSideIn());
    decoder->getOutPin()->connect (graph.sink());
    graph.feed (512);

    for (int t = 0; t < graph.numHeard(); ++t)
    {
        ASSERT_NEAR (graph.leftAt (t), leftSignal (t), 1.0e-6f) << t;
        ASSERT_NEAR (graph.rightAt (t), rightSignal (t), 1.0e-6f) << t;
    }
}

TEST (PannersAndConverters, PannerLawAtDefaultAndFullRight)
{
    MonoFrame graph ([] (int) { return 1.0f; }, [] (int) { return 0.0f; });
    // The frame's direct path is cut so the panner's stereo output alone reaches the sink.
    graph.sink()->disconnect();
    auto* panner = graph.add<Panner> (11);
    graph.leftIn()->connect (panner->getInPin());
    panner->getOutPin()->connect (graph.sink());

    // 512 samples at the default centre, 0.5 each side, before moving to 1.0.
    graph.feed (512);
    panner->getPositionParam()->setValue (1.0f);
    graph.feed (1536);

    // At the next slow tick the left gain ramps from 0.5 to 0 over 20 samples; the
    // right side is 1 minus the ramp gain.
    const int start = SignalGraph::slowTickInput (1);
    for (int t = 0; t < graph.numHeard(); ++t)
    {
        Pair expected { 0.5f, 0.5f };
        if (t >= start + 20)
            expected = { 0.0f, 1.0f };
        else if (t >= start)
            expected = { 0.5f - 0.025f * static_cast<float> (t - start + 1), 0.5f + 0.025f * static_cast<float> (t - start + 1) };

        ASSERT_NEAR (graph.leftAt (t), expected.first, 1.0e-6f) << t;
        ASSERT_NEAR (graph.rightAt (t), expected.second, 1.0e-6f) << t;
    }
}

TEST (PannersAndConverters, ACombinerWithOneInputNeverSpeaks)
{
    SignalGraph graph;
    graph.left = [] (int) { return 1.0f; };
    graph.right = [] (int) { return 1.0f; };
    auto* splitter = graph.add<StereoSplitter> (31);
    auto* combiner = graph.add<MonoCombiner> (32);
    graph.source()->connect (splitter->getInPin());
    splitter->getLeftOut()->connect (combiner->getLeftIn());
    // Only the left half is fed, so the combiner never has a pair to send.
    combiner->getOutPin()->connect (graph.sink());
    graph.feed (512);

    for (int t = 0; t < graph.numHeard(); ++t)
        ASSERT_EQ (graph.leftAt (t), 0.0f) << t;
    // The left half is held as arrived, waiting for the right.
    EXPECT_TRUE (combiner->getPair().hasArrived (0));
}

TEST (PannersAndConverters, JoinModulesKeepOrDropAHalfOnReset)
{
    SignalGraph graph;
    auto* combiner = graph.add<MonoCombiner> (32);
    auto* decoder = graph.add<MSDecoder> (99);
    auto* combined = graph.make<RecordingSink>();
    auto* decoded = graph.make<RecordingSink>();
    combiner->getOutPin()->connect (combined->stereo);
    decoder->getOutPin()->connect (decoded->stereo);

    const std::vector<float> ones (64, 1.0f), twos (64, 2.0f);
    // Handlers called directly with latency 6 pass it back unchanged.
    EXPECT_EQ (combiner->getLeftIn()->getHandler() (ones.data(), 64, 6, false), 6);
    EXPECT_EQ (decoder->getMidIn()->getHandler() (ones.data(), 64, 6, false), 6);
    combiner->reset();
    decoder->reset();

    // The combiner's left half stays arrived, zeroed; the decoder waits for both again.
    combiner->getRightIn()->receive (twos.data(), 64);
    decoder->getSideIn()->receive (twos.data(), 64);
    ASSERT_EQ (combined->blocks.size(), 1u);
    EXPECT_EQ (combined->blocks[0].left, std::vector<float> (64, 0.0f));
    EXPECT_EQ (combined->blocks[0].right, twos);
    EXPECT_TRUE (decoded->blocks.empty());

    decoder->getMidIn()->receive (ones.data(), 64);
    ASSERT_EQ (decoded->blocks.size(), 1u);
    // Mid 1 and side 2 give 1 + 2 = 3 and 1 - 2 = -1.
    EXPECT_EQ (decoded->blocks[0].left, std::vector<float> (64, 3.0f));
    EXPECT_EQ (decoded->blocks[0].right, std::vector<float> (64, -1.0f));
}

TEST (PannersAndConverters, SplittingModulesReturnTheSmallerResult)
{
    SignalGraph graph;
    auto* splitter = graph.add<StereoSplitter> (31);
    auto* encoder = graph.add<MSEncoder> (98);
    const std::vector<float> ones (64, 1.0f);

    // With no output connected, both a data block and a probe give -1.
    EXPECT_EQ (splitter->getInPin()->receive (ones.data(), ones.data(), 64), -1);
    EXPECT_EQ (splitter->getInPin()->receive (nullptr, nullptr, 0), -1);

    // A sink made with 9 answers probes with that latency.
    auto* leftSink = graph.make<RecordingSink> (9);
    splitter->getLeftOut()->connect (leftSink->mono);
    EXPECT_EQ (splitter->getInPin()->receive (nullptr, nullptr, 0), 9);

    auto* rightSink = graph.make<RecordingSink> (4);
    splitter->getRightOut()->connect (rightSink->mono);
    // With both sides connected the smaller latency, 4, is returned.
    EXPECT_EQ (splitter->getInPin()->receive (nullptr, nullptr, 0), 4);

    encoder->getSideOut()->connect (leftSink->mono);
    // Only the side output is connected, so its 9 is the result and the unconnected mid is not
    // counted.
    EXPECT_EQ (encoder->getInPin()->receive (nullptr, nullptr, 0), 9);
}

TEST (PannersAndConverters, InvertingZeroGivesPositiveZero)
{
    SignalGraph graph;
    auto* mono = graph.add<InvertPhase> (49);
    auto* stereo = graph.add<InvertPhase> (50);
    auto* sink = graph.make<RecordingSink>();
    mono->getMonoOutputs()[0]->connect (sink->mono);
    stereo->getStereoOutputs()[0]->connect (sink->stereo);
    stereo->getInvertParam()->setIndex (2);
    // The mode follows the item only at a clock tick.
    stereo->clockTick (64);
    EXPECT_EQ (stereo->getMode(), 2);

    const std::vector<float> zeros (64, 0.0f);
    mono->getMonoInputs()[0]->receive (zeros.data(), 64);
    stereo->getStereoInputs()[0]->receive (zeros.data(), zeros.data(), 64);
    // signbit tells -0.0 from 0.0, which compare equal, so a plain comparison would not catch a
    // negative zero.
    for (float x : sink->leftSamples())
        ASSERT_FALSE (std::signbit (x));
    for (float x : sink->rightSamples())
        ASSERT_FALSE (std::signbit (x));
}

TEST (PannersAndConverters, InvertModeFollowsTheItemValue)
{
    SignalGraph graph;
    auto* invert = graph.add<InvertPhase> (50);
    auto* param = invert->getInvertParam();
    EXPECT_EQ (param->getItems(), (std::vector<std::string> { "Left", "Right", "Both" }));

    struct Case { float value; int mode; };
    // The cases put the boundaries between 0.3 and 0.34 and between 0.5 and 0.7, and 1.0 still
    // gives the last item.
    for (const auto& c : { Case { 0.0f, 0 }, Case { 0.3f, 0 }, Case { 0.34f, 1 }, Case { 0.5f, 1 }, Case { 0.7f, 2 }, Case { 1.0f, 2 } })
    {
        param->setValue (c.value);
        // Each value needs its own tick before getMode reflects it.
        invert->clockTick (64);
        EXPECT_EQ (invert->getMode(), c.mode) << c.value;
    }
}
