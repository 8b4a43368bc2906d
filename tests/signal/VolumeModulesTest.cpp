/*
 * Tests the mono Volume and stereo VolumeSt modules, both inside a running engine and by calling
 * them directly. StereoVolumeGraph and MonoVolumeGraph wire Audio In through the module to Audio
 * Out with fixed test signals, and leftAt and rightAt read the result back, allowing for the
 * engine's one sub-block delay. The tests cover unity gain on a new module, decibels to gain with
 * clamping to ±30, a level change waiting for the next slow tick and then ramping over 20 samples,
 * ramps split across blocks, the two forms of reset, latency probes, the silent flag, and the
 * limit on the parameter's range.
 */
#include "modules/signal/VolumeModules.h"

#include "SignalTestGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velta;
using velta::test::RecordingSink;
using velta::test::SignalGraph;

namespace
{
    // Linear gain of 6 dB, 10^(6/20).
    constexpr float gainAt6Db = 1.9952623f;
    // The ramp from unity to the 6 dB gain in 20 equal steps; step k gives 1 + k × step, so step
    // 20 reaches gainAt6Db.
    constexpr float rampStepTo6Db = (gainAt6Db - 1.0f) / 20.0f; // 0.0497631

    // Audio In -> VolumeSt -> Audio Out.
    struct StereoVolumeGraph : SignalGraph
    {
        StereoVolumeGraph()
        {
            volume = add<VolumeSt> (3);
            source()->connect (volume->getInPin());
            volume->getOutPin()->connect (sink());
            // A rising left signal from 0.25 to 0.749 that repeats every 500 samples, so
            // neighbouring samples differ; the right channel is constant.
            left = [] (int t) { return 0.001f * static_cast<float> (t % 500) + 0.25f; };
            right = [] (int t) { return -0.5f; };
        }

        VolumeSt* volume = nullptr;
    };

    // Audio In -> Volume -> Audio Out, all mono.
    struct MonoVolumeGraph : SignalGraph
    {
        // Passing false gives mono Audio In and Audio Out terminators.
        MonoVolumeGraph() : SignalGraph (false)
        {
            volume = add<Volume> (2);
            monoSource()->connect (volume->getInPin());
            volume->getOutPin()->connect (monoSink());
            left = [] (int) { return 1.0f; };
        }

        Volume* volume = nullptr;
    };
} // namespace

TEST (VolumeModules, NewModulesPassTheSignalUnchanged)
{
    StereoVolumeGraph stereo;
    // Host blocks of 100 and 37 samples do not line up with the 64-sample sub-blocks, so the
    // engine has to regroup them without changing any value.
    stereo.feed (1000, 100);
    MonoVolumeGraph mono;
    mono.feed (1000, 37);

    // 1000 samples fed less the 64-sample delay leaves 936 heard, so all 900 checked times have a
    // response.
    for (int t = 0; t < 900; ++t)
    {
        ASSERT_EQ (stereo.leftAt (t), stereo.left (t)) << t;
        ASSERT_EQ (stereo.rightAt (t), -0.5f) << t;
        ASSERT_EQ (mono.leftAt (t), 1.0f) << t;
    }
}

TEST (VolumeModules, BothFormsHaveUnityGainBeforeAnyClockTick)
{
    // A stereo volume built into a running engine must not scale its first blocks by
    // the unset marker.
    SignalGraph graph;
    auto* volume = graph.add<VolumeSt> (3);
    auto* mono = graph.add<Volume> (2);
    // Unity target gain without any clock tick.
    EXPECT_EQ (volume->getTargetGain(), 1.0f);
    EXPECT_EQ (mono->getTargetGain(), 1.0f);
    EXPECT_FALSE (volume->getRamp().isRunning());

    auto* sink = graph.make<RecordingSink>();
    volume->getOutPin()->connect (sink->stereo);
    const float ones[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    // Pushed straight into the input, bypassing the engine, so no tick has run before the block.
    volume->getInPin()->receive (ones, ones, 8);
    ASSERT_EQ (sink->blocks.size(), 1u);
    EXPECT_EQ (sink->leftSamples(), std::vector<float> (8, 1.0f));
    EXPECT_EQ (sink->rightSamples(), std::vector<float> (8, 1.0f));
}

TEST (VolumeModules, LevelsInDecibelsWithinTheWorkingRange)
{
    struct Case { float level; float gain; };
    // gain = 10^(dB/20). −40 dB is clamped to −30 dB, giving 0.0316; 45 dB is clamped to 30 dB,
    // giving 31.62.
    const Case cases[] = {
        { 0.0f, 1.0f },
        { 6.0f, gainAt6Db },
        { -6.0f, 0.5011872f },
        { 30.0f, 31.622777f },
        { -40.0f, 0.031622777f }, // clamped to -30
        { 45.0f, 31.622777f },    // clamped to 30
    };

    for (const auto& c : cases)
    {
        StereoVolumeGraph graph;
        // Set before the first feed, so the engine's first tick picks up the level.
        graph.volume->getVolParam()->setValue (c.level);
        // Ten sub-blocks of input.
        graph.feed (640);

        // The first clock tick comes with the engine's silent first sub-block, so the
        // ramp from 0 dB is over before the first input sample.
        for (int t = 0; t < graph.numHeard(); ++t)
        {
            // ASSERT_FLOAT_EQ allows a few units of rounding in the last place.
            ASSERT_FLOAT_EQ (graph.leftAt (t), graph.left (t) * c.gain) << c.level << " dB at " << t;
            ASSERT_FLOAT_EQ (graph.rightAt (t), -0.5f * c.gain) << c.level << " dB at " << t;
        }
    }
}

TEST (VolumeModules, ALevelChangeWaitsForTheNextSlowTickThenRampsOverTwentySamples)
{
    MonoVolumeGraph graph;
    // 512 samples, or eight sub-blocks, so the change below falls between slow ticks.
    graph.feed (512);
    graph.volume->getVolParam()->setValue (6.0f);
    graph.feed (2048 - 512);

    // slowTickInput (1) = 64 × 15 = 960. Samples 960 to 979 take ramp steps 1 to 20, and the full
    // 6 dB gain starts at 980.
    const int start = SignalGraph::slowTickInput (1);
    for (int t = 0; t < graph.numHeard(); ++t)
    {
        float expected = gainAt6Db;
        if (t < start)
            expected = 1.0f;
        else if (t < start + 20)
            expected = 1.0f + static_cast<float> (t - start + 1) * rampStepTo6Db;

        ASSERT_NEAR (graph.leftAt (t), expected, 1.0e-6f) << t;
    }

    // The same level again starts no ramp.
    graph.volume->getVolParam()->setValue (6.0f);
    // A further 32 sub-blocks contain ticks at sub-blocks 32 and 48. The check starts at 2048 − 64
    // = 1984 = slowTickInput (2), so both ticks are covered.
    graph.feed (2048);
    for (int t = 2048 - 64; t < graph.numHeard(); ++t)
        ASSERT_EQ (graph.leftAt (t), gainAt6Db) << t;
}

TEST (VolumeModules, BlockArrivingMidRampRampsOverItsFirstSamplesOnly)
{
    SignalGraph graph;
    auto* volume = graph.add<VolumeSt> (3);
    auto* sink = graph.make<RecordingSink>();
    volume->getOutPin()->connect (sink->stereo);

    volume->getVolParam()->setValue (6.0f);
    // A direct tick with no engine, starting a 20-sample ramp toward 6 dB.
    volume->clockTick (64);
    ASSERT_EQ (volume->getRamp().getSamplesLeft(), 20);

    const std::vector<float> ones (64, 1.0f);
    // The first 15 samples use 15 ramp steps, leaving 5.
    volume->getInPin()->receive (ones.data(), ones.data(), 15);
    ASSERT_EQ (volume->getRamp().getSamplesLeft(), 5);
    volume->getInPin()->receive (ones.data(), ones.data(), 64);
    volume->getInPin()->receive (ones.data(), ones.data(), 64);

    const auto out = sink->leftSamples();
    ASSERT_EQ (out.size(), 15u + 64u + 64u);
    // Ramp steps 1 to 20 span output indices 0 to 19, across the first two blocks.
    for (int k = 1; k <= 20; ++k)
        EXPECT_NEAR (out[static_cast<size_t> (k - 1)], 1.0f + static_cast<float> (k) * rampStepTo6Db, 1.0e-6f) << k;

    // The rest of the block keeps the last ramp gain; the next block takes the target.
    const float lastRampGain = out[19];
    for (size_t i = 20; i < 15 + 64; ++i)
        EXPECT_EQ (out[i], lastRampGain) << i;
    for (size_t i = 15 + 64; i < out.size(); ++i)
        EXPECT_EQ (out[i], gainAt6Db) << i;
    // Both channels got the same input and the same gain.
    EXPECT_EQ (sink->rightSamples(), out);
}

TEST (VolumeModules, StereoResetEndsARampMonoResetLetsItFinish)
{
    SignalGraph graph;
    auto* stereo = graph.add<VolumeSt> (3);
    auto* mono = graph.add<Volume> (2);
    auto* sink = graph.make<RecordingSink>();
    stereo->getOutPin()->connect (sink->stereo);

    for (auto* param : { stereo->getVolParam(), mono->getVolParam() })
        param->setValue (6.0f);
    // Starts a 20-sample ramp in both modules.
    stereo->clockTick (64);
    mono->clockTick (64);

    stereo->reset();
    mono->reset();
    EXPECT_FALSE (stereo->getRamp().isRunning());
    // The mono reset leaves the ramp with all 20 steps still to go.
    EXPECT_EQ (mono->getRamp().getSamplesLeft(), 20);

    const std::vector<float> ones (64, 1.0f);
    // With its ramp ended, the stereo volume applies the full target gain from the first sample.
    stereo->getInPin()->receive (ones.data(), ones.data(), 64);
    EXPECT_EQ (sink->leftSamples(), std::vector<float> (64, gainAt6Db));
}

TEST (VolumeModules, LatencyProbePassesThroughUnchanged)
{
    StereoVolumeGraph graph;
    // The root reports only the engine's one sub-block, so the volume adds no latency of its own.
    EXPECT_EQ (graph.root->getLatency(), SignalGraph::engineDelay);

    // What lies downstream of Out comes back unchanged; nothing downstream gives -1.
    SignalGraph bare;
    auto* volume = bare.add<Volume> (2);
    // A zero-length receive is a latency probe; with nothing connected to Out it returns −1.
    EXPECT_EQ (volume->getInPin()->receive (nullptr, 0), -1);
    auto* sink = bare.make<RecordingSink> (7);
    volume->getOutPin()->connect (sink->mono);
    // The sink answers the probe's latency of 0 plus its own 7.
    EXPECT_EQ (volume->getInPin()->receive (nullptr, 0), 7);
    EXPECT_EQ (sink->probes, std::vector<int> { 0 });
    // A probe is not recorded as a block.
    EXPECT_TRUE (sink->blocks.empty());
}

TEST (VolumeModules, TheSilentFlagAndLatencyTravelWithTheBlock)
{
    SignalGraph graph;
    auto* volume = graph.add<VolumeSt> (3);
    auto* sink = graph.make<RecordingSink>();
    volume->getOutPin()->connect (sink->stereo);

    const std::vector<float> ones (64, 1.0f);
    // Called through the handler so that a latency and a silent flag can be passed; the return
    // value is the latency the sink gave back.
    EXPECT_EQ (volume->getInPin()->getHandler() (ones.data(), ones.data(), 64, 9, true), 9);
    ASSERT_EQ (sink->blocks.size(), 1u);
    EXPECT_EQ (sink->blocks[0].latency, 9);
    EXPECT_TRUE (sink->blocks[0].silent);

    // Silence reported at In reaches the module downstream.
    volume->getInPin()->setSilent (true);
    // The silent state of In reaches the connected input downstream.
    EXPECT_TRUE (sink->stereo->isSilent());
}

TEST (VolumeModules, VolRangeOpensNoFurtherThanHundredDecibels)
{
    SignalGraph graph;
    auto* volume = graph.add<VolumeSt> (3);
    auto* vol = volume->getVolParam();
    // The working range is ±30 dB.
    EXPECT_EQ (vol->getMin(), -30.0f);
    EXPECT_EQ (vol->getMax(), 30.0f);
    vol->setRange (-200.0f, 200.0f);
    // A wider range is held to the ±100 dB the parameter was built with.
    EXPECT_EQ (vol->getMin(), -100.0f);
    EXPECT_EQ (vol->getMax(), 100.0f);
    // The value 0 is shown with two decimals.
    EXPECT_EQ (vol->getValueText(), "0.00");
}
