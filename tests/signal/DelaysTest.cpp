/*
 * Tests the delay modules. It covers their factory rows and parameter shapes; SimpleDelay's
 * echoes, level, width and crossfaded delay changes; TempoDel's beat-based delay times and how it
 * follows the tempo; and ModDelay's exact, interpolated and long delays, plus what each reports to
 * the latency probe. SimpleDelayGraph wires the host input through a SimpleDelay to the output and
 * tracks how much input has been fed, so a test can change a delay at a known input time. Other
 * tests run a module directly with a ModuleDriver.
 */
#include "modules/signal/Delays.h"

#include "engine/model/HostInfo.h"
#include "support/FilterResponse.h"
#include "support/ModuleShape.h"
#include "ModuleTestSupport.h"
#include "SignalTestGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <typeindex>
#include <typeinfo>
#include <string>
#include <vector>

using namespace velta;
using velta::test::impulse;
using velta::test::ModuleDriver;
using velta::test::RecordingSink;
using velta::test::SignalGraph;

namespace
{
    using Names = std::vector<std::string>;
    using velta::test::isClass;

    // Channel indices passed to the per-side delay and feedback accessors.
    constexpr int left = 0;
    constexpr int right = 1;

    // Audio In -> SimpleDelay -> Audio Out, at rate.
    struct SimpleDelayGraph : SignalGraph
    {
        // A rate is applied through setSampleRate after the wiring, and only when it differs from
        // 44100.
        explicit SimpleDelayGraph (int rate = 44100)
        {
            delay = add<SimpleDelay> (180);
            source()->connect (delay->getInPin());
            delay->getOutPin()->connect (sink());
            if (rate != 44100)
                root->setSampleRate (rate);
        }

        // The input times fed so far whose sub-block has not run yet start here: a change
        // made now takes effect at this input time.
        int changeTime() const { return fed - engineDelay; }

        // Feeds up to an absolute input time, so time must not be below fed. fed counts only what
        // feedTo has fed; calling feed directly would leave it behind.
        void feedTo (int time)
        {
            feed (time - fed);
            fed = time;
        }

        SimpleDelay* delay = nullptr;
        int fed = 0;
    };

    // Delay times jump rather than ramp, so a change lands on one sub-block.
    void setWithoutSmoothing (ADspParam* param, float value)
    {
        // Smoothing is turned off before the value is set, so the new time arrives in one
        // sub-block.
        param->setSmoothing (false);
        param->setValue (value);
    }
} // namespace

TEST (Delays, FactoryBuildsEveryIdWithItsPinsParametersAndHelpIds)
{
    const velta::test::ModuleRow rows[] = {
        { 180, "Simple Delay", true, isClass<SimpleDelay>(), "nohelp", { "Delay L", "Delay R", "Fb L", "Fb R", "Level", "Width", "SoftMs" }, false },
        { 55, "Tempo Delay", false, isClass<TempoDel>(), "nohelp", { "Tempo", "Unit", "Delay" }, true },
        { 56, "Tempo Delay", true, isClass<TempoDel>(), "nohelp", { "Tempo", "Unit", "Delay L", "Delay R" }, true },
        { 5, "Delay", false, isClass<ModDelay>(), "ModDelayA", { "Delay", "Interpolate" }, false },
        { 20, "Delay", false, isClass<ModDelay>(), "ModDelayA", { "Delay", "Interpolate" }, false },
        { 84, "Delay", false, isClass<ModDelay>(), "ModDelay", { "Samples", "Interpolate" }, false },
        { 22, "Delay", true, isClass<ModDelayS>(), "ModDelayA", { "Delay", "Interpolate" }, false },
        { 45, "Delay", true, isClass<ModDelayS>(), "ModDelayA", { "Delay", "Interpolate" }, false },
        { 85, "Delay", true, isClass<ModDelayS>(), "ModDelay", { "Samples", "Interpolate" }, false },
    };

    SignalGraph graph;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.typeId);
        velta::test::expectModuleRow (*graph.root, row);
    }

    // Kinds, ranges, defaults and smoothing as stored presets and the editor expect them.
    // helpId: null for parameters that keep their kind's own.
    const std::type_index plain (typeid (ADspParam)), time (typeid (TimeParam)), integer (typeid (IntegerParam)), choice (typeid (EnumParam));
    const velta::test::ParamShape params[] = {
        { 180, "Delay L", time, 0, 1000, 100, true, nullptr },
        { 180, "Delay R", time, 0, 1000, 150, true, nullptr },
        { 180, "Fb L", plain, 0, 1, 0.5f, true, nullptr },
        { 180, "Level", plain, 0, 1, 0.5f, true, nullptr },
        { 180, "Width", plain, 0, 1, 1, true, nullptr },
        { 180, "SoftMs", plain, 1, 100, 1, true, nullptr },
        { 56, "Tempo", plain, 30, 250, 120, false, nullptr },
        { 56, "Unit", choice, 0, 1, 0, false, nullptr },
        { 56, "Delay R", integer, 1, 32, 1, false, nullptr },
        { 55, "Delay", integer, 1, 32, 1, false, nullptr },
        { 5, "Delay", time, 0, 10000, 100, true, "ModDelayC" },
        { 85, "Samples", integer, 0, 441000, 100, true, "ModDelayB" },
        { 85, "Interpolate", choice, 0, 1, 0, false, "ModDelayD" },
    };
    for (const auto& p : params)
        velta::test::expectParamShape (*graph.root, p);

    // The module is built directly by the factory so the "Unit" choice list can be read. Its
    // indices give 0 = "1/16", 3 = "1/4", 4 = "1/3" and 5 = "1/2", as the TempoDel cases use.
    auto tempoDelay = DspModuleFactory::instance().create (graph.root.get(), 56, 44100);
    EXPECT_EQ (static_cast<EnumParam*> (tempoDelay->findParam ("Unit"))->getItems(), (Names { "1/16", "1/8", "1/6", "1/4", "1/3", "1/2" }));
}

//==============================================================================
TEST (SimpleDelay, DefaultsEchoEveryHundredMillisecondsHalvingEachTime)
{
    // Under the defaults the impulse at 1000 is heard dry at full level. Echoes follow every 4410
    // samples (100 ms at 44100 Hz) at 0.5, 0.25, 0.125 and 0.0625. The right side stays silent
    // because its input is zero.
    SimpleDelayGraph graph;
    graph.left = [] (int t) { return t == 1000 ? 1.0f : 0.0f; };
    graph.feed (20000);

    for (int t = 0; t < graph.numHeard(); ++t)
    {
        float expected = 0.0f;
        if (t == 1000)
            expected = 1.0f;
        for (int echo = 1; echo <= 4; ++echo)
            if (t == 1000 + 4410 * echo)
                expected = std::pow (0.5f, static_cast<float> (echo));
        ASSERT_FLOAT_EQ (graph.leftAt (t), expected) << t;
        ASSERT_EQ (graph.rightAt (t), 0.0f) << t;
    }
}

TEST (SimpleDelay, LevelZeroPassesTheInputUnchanged)
{
    // With level 0 the output is exactly the dry input on both sides.
    SimpleDelayGraph graph;
    graph.delay->getLevelParam()->setValue (0.0f);
    graph.left = [] (int t) { return std::sin (0.01f * static_cast<float> (t)); };
    graph.right = [] (int) { return 0.25f; };
    graph.feed (10000, 100);
    for (int t = 0; t < graph.numHeard(); ++t)
    {
        ASSERT_EQ (graph.leftAt (t), graph.left (t)) << t;
        ASSERT_EQ (graph.rightAt (t), 0.25f) << t;
    }
}

TEST (SimpleDelay, WidthZeroGivesBothSidesTheMeanOfTheEchoes)
{
    // Both delays are 100 ms, there is no feedback, and level is 1. The dry impulse stays on the
    // left only, while the echo at 5410 is split 0.5 to each side: the mean of a left echo of 1
    // and a right echo of 0.
    SimpleDelayGraph graph;
    graph.delay->getWidthParam()->setValue (0.0f);
    graph.delay->getDelayParam (right)->setValue (100.0f);
    graph.delay->getFeedbackParam (left)->setValue (0.0f);
    graph.delay->getFeedbackParam (right)->setValue (0.0f);
    graph.delay->getLevelParam()->setValue (1.0f);
    graph.left = [] (int t) { return t == 1000 ? 1.0f : 0.0f; };
    graph.feed (6000);

    EXPECT_EQ (graph.leftAt (1000), 1.0f);
    EXPECT_EQ (graph.rightAt (1000), 0.0f);
    EXPECT_EQ (graph.leftAt (5410), 0.5f);
    EXPECT_EQ (graph.rightAt (5410), 0.5f);
}

TEST (SimpleDelay, MovingDelayLCrossfadesBothTapsOverSoftMsAndKeepsDelayR)
{
    SimpleDelayGraph graph;
    graph.delay->getSoftParam()->setValue (10.0f);
    graph.delay->getFeedbackParam (left)->setValue (0.0f);
    graph.delay->getFeedbackParam (right)->setValue (0.0f);
    // SoftMs 10 at 44100 Hz gives a fade of 441 samples.
    const int fade = 441;

    // Delay L moves from 100 to 50 ms when the input reaches change. Two impulses before
    // it: the new tap reads one 100 samples into the fade, the old tap the other 200.
    const int fedBefore = 64 * 100;
    // This is the first input time whose sub-block runs after the change, as changeTime computes.
    const int change = fedBefore - SignalGraph::engineDelay;
    // At 50 ms (2205 samples) the new tap reads the first impulse at change+100. At 100 ms (4410
    // samples) the old tap reads the second impulse at change+200.
    graph.left = [change] (int t) { return t == change + 100 - 2205 || t == change + 200 - 4410 ? 1.0f : 0.0f; };
    graph.feedTo (fedBefore);
    ASSERT_EQ (graph.changeTime(), change);
    setWithoutSmoothing (graph.delay->getDelayParam (left), 50.0f);
    graph.feedTo (fedBefore + 64);
    EXPECT_TRUE (graph.delay->isCrossfading());
    graph.feedTo (fedBefore + 640);
    // 640 samples covers the 441-sample fade plus the sub-block in which it starts.
    EXPECT_FALSE (graph.delay->isCrossfading());

    EXPECT_NEAR (graph.leftAt (change + 100), 0.5f * 100.0f / fade, 1e-5) << "the new tap fades in";
    EXPECT_NEAR (graph.leftAt (change + 200), 0.5f * (1.0f - 200.0f / fade), 1e-5) << "the old tap fades out";

    // After the fade: left echoes at 50 ms, right still at 150 ms.
    const int at = change + 1000;
    graph.left = [at] (int t) { return t == at ? 1.0f : 0.0f; };
    graph.right = graph.left;
    graph.feedTo (at + 7000);
    // With feedback 0 only one echo remains: left at 2205 samples (50 ms) and none at the old
    // 4410. Right still echoes at 6615 samples (150 ms).
    EXPECT_EQ (graph.leftAt (at + 2205), 0.5f);
    EXPECT_EQ (graph.leftAt (at + 4410), 0.0f);
    EXPECT_EQ (graph.rightAt (at + 6615), 0.5f);
}

TEST (SimpleDelay, ADelayChangeDuringACrossfadeWaitsForItsEnd)
{
    SimpleDelayGraph graph;
    graph.delay->getSoftParam()->setValue (100.0f);
    graph.delay->getFeedbackParam (left)->setValue (0.0f);
    // SoftMs 100 at 44100 Hz gives a fade of 4410 samples.
    const int fade = 4410;

    // The 100 ms tap reads an impulse 74 samples into the first fade: its gain shows
    // whether the fade went on or restarted when the second change came.
    const int fedBefore = 64 * 100;
    const int first = fedBefore - SignalGraph::engineDelay;
    const int readAt = first + 74;
    graph.left = [readAt] (int t) { return t == readAt - 4410 ? 1.0f : 0.0f; };
    graph.feedTo (fedBefore);
    setWithoutSmoothing (graph.delay->getDelayParam (left), 200.0f);
    graph.feedTo (fedBefore + 64);
    EXPECT_TRUE (graph.delay->isCrossfading());

    // This second change lands 64 samples into the first fade, before readAt.
    setWithoutSmoothing (graph.delay->getDelayParam (left), 300.0f);
    graph.feedTo (fedBefore + 64 * 4);
    // The gain 0.5*(1 - 74/4410) is what the old tap would have if the first fade kept running; a
    // restarted fade would give a different gain.
    EXPECT_NEAR (graph.leftAt (readAt), 0.5f * (1.0f - 74.0f / fade), 1e-5);

    // The first fade ends mid-block; the waiting change fades at the next block start.
    const int secondStart = (first + fade + 63) / 64 * 64;
    graph.feedTo (secondStart + 64 * 2);
    EXPECT_TRUE (graph.delay->isCrossfading());
    graph.feedTo (secondStart + fade + 64 * 2);
    EXPECT_FALSE (graph.delay->isCrossfading());

    const int at = graph.fed + 1000;
    graph.left = [at] (int t) { return t == at ? 1.0f : 0.0f; };
    graph.feedTo (at + 14000);
    // After both fades the left delay is 300 ms (13230 samples). The 100 ms and 200 ms taps at
    // 4410 and 8820 are gone.
    EXPECT_EQ (graph.leftAt (at + 13230), 0.5f);
    EXPECT_EQ (graph.leftAt (at + 8820), 0.0f);
    EXPECT_EQ (graph.leftAt (at + 4410), 0.0f);
}

TEST (SimpleDelay, OneSecondIsASecondAtTheHostRate)
{
    for (const int rate : { 44100, 96000 })
    {
        SCOPED_TRACE (rate);
        SimpleDelayGraph graph (rate);
        // A line of rate+1 samples holds exactly one second, the maximum of 1000 ms.
        EXPECT_EQ (graph.delay->getLineLength(), rate + 1);
        graph.delay->getDelayParam (left)->setValue (1000.0f);
        graph.delay->getFeedbackParam (left)->setValue (0.0f);
        graph.left = [] (int t) { return t == 1000 ? 1.0f : 0.0f; };
        graph.feed (rate + 2000, 512);

        EXPECT_EQ (graph.leftAt (1000), 1.0f);
        EXPECT_EQ (graph.leftAt (1000 + rate), 0.5f);
        for (int t = 1001; t < graph.numHeard(); ++t)
            if (t != 1000 + rate)
            {
                ASSERT_EQ (graph.leftAt (t), 0.0f) << t;
            }
    }
}

// A sink reading the same source after the delay must receive every block unchanged. Over 200
// rounds, 12800 samples pass, well beyond the default delays, so the delay line is written
// throughout.
TEST (SimpleDelay, InputsServedAfterItStillHearTheOriginalBlock)
{
    OutputPinS source (nullptr, "Source"); // outlives the graph, whose modules it feeds
    SignalGraph graph;
    auto* delay = graph.add<SimpleDelay> (180);
    auto* after = graph.make<RecordingSink>();
    source.connect (delay->getInPin());
    source.connect (after->stereo);

    const auto block = velta::test::noise (64, 8);
    for (int round = 0; round < 200; ++round)
        source.push (block.data(), block.data(), 64, 0, false);
    ASSERT_EQ (after->blocks.size(), 200u);
    for (const auto& b : after->blocks)
        ASSERT_EQ (b.left, block);
}

//==============================================================================
TEST (TempoDel, DelayIsUnitsOfTheBeatAtTheHostTempo)
{
    // The expected samples are the beat length times the unit times the count, truncated. At 120
    // bpm and 44100 Hz a beat is 22050 samples, so "1/4" x 1 gives 5512.5, truncated to 5512. At
    // 60 bpm, "1/2" x 32 would be 705600 samples, so it is clamped to 441000, ten seconds. The
    // line's length is ten seconds at the higher of the rate and 44100, plus one.
    struct Case { int rate; double tempo; int unit; int units; int samples; };
    const Case cases[] = {
        { 44100, 120.0, 3, 2, 11025 },   // "1/4" x 2
        { 44100, 120.0, 3, 1, 5512 },
        { 44100, 120.0, 0, 1, 1378 },    // "1/16": 22050 / 16
        { 44100, 90.0, 4, 5, 49000 },    // "1/3" x 5 of 29400
        { 44100, 60.0, 5, 32, 441000 },  // ten seconds: the longest the line holds
        { 44100, 30.0, 5, 32, 441000 },  // twenty would be too long
        { 96000, 120.0, 3, 2, 24000 },
        { 96000, 30.0, 5, 32, 960000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + std::to_string (c.tempo) + " bpm, " + std::to_string (c.units));
        SignalGraph graph;
        auto* delay = graph.add<TempoDel> (55);
        graph.root->setSampleRate (c.rate);
        graph.root->getHostInfo()->setTempo (c.tempo);
        delay->getUnitParam()->setIndex (c.unit);
        delay->getDelayParam (left)->setValue (static_cast<float> (c.units));
        // The tick applies the tempo, unit and count to the module.
        delay->clockTick (64);
        EXPECT_EQ (delay->getDelaySamples (left), c.samples);
        EXPECT_EQ (delay->getLineLength(), 10 * std::max (c.rate, 44100) + 1);
    }
}

TEST (TempoDel, At120BpmAQuarterTimesTwoEchoesAfter11025Samples)
{
    for (const int rate : { 44100, 96000 })
    {
        SCOPED_TRACE (rate);
        SignalGraph graph;
        auto* delay = graph.add<TempoDel> (56);
        graph.source()->connect (delay->getStereoInputs()[0]);
        delay->getStereoOutputs()[0]->connect (graph.sink());
        if (rate != 44100)
            graph.root->setSampleRate (rate);
        delay->getUnitParam()->setIndex (3);
        delay->getDelayParam (left)->setValue (2.0f);
        delay->getDelayParam (right)->setValue (3.0f);
        graph.left = [] (int t) { return t == 500 ? 1.0f : 0.0f; };
        graph.right = graph.left;

        const int echoLeft = rate == 44100 ? 11025 : 24000;
        // Three quarters comes to 16537.5 samples at 44100 Hz, truncated to 16537. At 96000 Hz a
        // quarter is 12000 samples, so two give 24000 and three give 36000.
        const int echoRight = rate == 44100 ? 16537 : 36000;
        graph.feed (500 + echoRight + 100, 256);
        for (int t = 0; t < graph.numHeard(); ++t)
        {
            // The impulse is heard only as its echo at full gain, with no dry copy at 500.
            ASSERT_EQ (graph.leftAt (t), t == 500 + echoLeft ? 1.0f : 0.0f) << t;
            ASSERT_EQ (graph.rightAt (t), t == 500 + echoRight ? 1.0f : 0.0f) << t;
        }
        EXPECT_EQ (graph.root->getLatency(), SignalGraph::engineDelay) << "no latency of its own";
    }
}

TEST (TempoDel, FollowsTheHostTempoAtTheNextSlowTickAndShowsIt)
{
    SignalGraph graph;
    auto* delay = graph.add<TempoDel> (56);
    graph.source()->connect (delay->getStereoInputs()[0]);
    delay->getStereoOutputs()[0]->connect (graph.sink());
    delay->getUnitParam()->setIndex (3);
    graph.feed (1024 + 64); // slow ticks with sub-blocks 0 and 16
    // Before the change the host tempo gives "1/4" x 1 as 5512 samples, the same as the 120 bpm
    // case above.
    EXPECT_EQ (delay->getDelaySamples (left), 5512);

    graph.root->getHostInfo()->setTempo (60.0);
    graph.feed (64);
    EXPECT_EQ (delay->getDelaySamples (left), 5512) << "not before the slow tick";
    graph.feed (1024);
    // At 60 bpm a beat is 44100 samples, so a quarter is 11025.
    EXPECT_EQ (delay->getDelaySamples (left), 11025);
    EXPECT_EQ (delay->getTempoParam()->getValue(), 60.0f);
}

TEST (TempoDel, ALongerDelayNeverPlaysWhatTheLineHeldALineAgo)
{
    SignalGraph graph;
    auto* delay = graph.add<TempoDel> (55);
    ModuleDriver driver (graph, *delay);
    delay->getUnitParam()->setIndex (0);
    driver.clockTick();
    ASSERT_EQ (delay->getDelaySamples (left), 1378);

    // More than a whole line of noise, then the delay grows to 11,025 samples.
    const int lineLength = delay->getLineLength();
    // More than a full line is written, so the write position has wrapped and old noise lies
    // behind it.
    driver.run (velta::test::noise (lineLength + 5000, 9));
    delay->getDelayParam (left)->setValue (8.0f);
    driver.clockTick();
    // 8 x 1378.125 = 11025 once truncated.
    ASSERT_EQ (delay->getDelaySamples (left), 11025);

    const auto input = velta::test::noise (12000, 10);
    const auto output = driver.run (input);
    // Between the old and the new delay the output must be silent, not the noise the line held
    // from its previous pass.
    for (int t = 1378; t < 11025; ++t)
        ASSERT_EQ (output[static_cast<size_t> (t)], 0.0f) << t;
    for (int t = 11025; t < 12000; ++t)
        ASSERT_EQ (output[static_cast<size_t> (t)], input[static_cast<size_t> (t - 11025)]) << t;
}

//==============================================================================
TEST (ModDelay, TheSamplesVariantDelaysExactlyAndTellsTheLatencyProbe)
{
    // The mono id is wired through a splitter and a mono-to-stereo stage, so both outputs carry
    // the delayed left. The stereo id keeps the sides apart and so keeps the negated right.
    for (const int typeId : { 84, 85 })
    {
        SCOPED_TRACE (typeId);
        SignalGraph graph;
        auto* delay = graph.root->addModule (typeId);
        if (typeId == 84)
        {
            auto* splitter = graph.add<StereoSplitter> (31);
            auto* toStereo = graph.add<MonoStereo> (48);
            graph.source()->connect (splitter->getInPin());
            splitter->getLeftOut()->connect (delay->getMonoInputs()[0]);
            delay->getMonoOutputs()[0]->connect (toStereo->getInPin());
            toStereo->getOutPin()->connect (graph.sink());
        }
        else
        {
            graph.source()->connect (delay->getStereoInputs()[0]);
            delay->getStereoOutputs()[0]->connect (graph.sink());
        }
        delay->findParam ("Samples")->setValue (100.0f);
        // The samples variant adds its delay of 100 to the engine's reported latency.
        EXPECT_EQ (graph.root->getLatency(), SignalGraph::engineDelay + 100);

        graph.left = [] (int t) { return static_cast<float> (t + 1); };
        graph.right = [] (int t) { return -static_cast<float> (t + 1); };
        graph.feed (1000, 100);
        for (int t = 0; t < graph.numHeard(); ++t)
        {
            // The input ramp is t+1, so at time t the sample from 100 earlier has the value t-99.
            const float expected = t < 100 ? 0.0f : static_cast<float> (t - 99);
            ASSERT_EQ (graph.leftAt (t), expected) << t;
            ASSERT_EQ (graph.rightAt (t), typeId == 84 ? expected : -expected) << t;
        }
    }

    // The milliseconds variant leaves the probe as it is.
    SignalGraph graph;
    auto* delay = graph.add<ModDelayS> (22);
    graph.source()->connect (delay->getInPin());
    delay->getOutPin()->connect (graph.sink());
    // The milliseconds variant reports no latency of its own.
    EXPECT_EQ (graph.root->getLatency(), SignalGraph::engineDelay);
}

TEST (ModDelay, BothFormsDelayAlikeAndZeroPassesTheInput)
{
    // For each delay the mono and stereo modules must give identical left outputs. A delay of 0
    // must pass the input exactly.
    for (const float samples : { 0.0f, 1.0f, 300.0f })
    {
        SCOPED_TRACE (samples);
        SignalGraph graph;
        auto* mono = graph.add<ModDelay> (84);
        auto* stereo = graph.add<ModDelayS> (85);
        mono->getDelayParam()->setValue (samples);
        stereo->getDelayParam()->setValue (samples);
        ModuleDriver monoDriver (graph, *mono), stereoDriver (graph, *stereo);

        const auto input = velta::test::noise (2000, 11);
        const auto monoOut = monoDriver.run (input);
        const auto stereoOut = stereoDriver.run (input, velta::test::noise (2000, 12));
        EXPECT_EQ (monoOut, stereoOut);
        if (samples == 0.0f)
        {
            EXPECT_EQ (monoOut, input);
        }
        EXPECT_EQ (monoOut[1500], input[1500 - static_cast<size_t> (samples)]);
    }
}

TEST (ModDelay, InterpolationReadsBetweenSamplesAndFollowsAModulationSignal)
{
    // "Samples" driven sample by sample: 1.5 for the first block, then a sweep.
    OutputPinM modulation (nullptr, "LFO"); // outlives the graph, whose parameter it feeds
    SignalGraph graph;
    auto* delay = graph.add<ModDelay> (84);
    delay->getInterpolateParam()->setIndex (1);
    // The modulation is added to this value, so each pushed sample is the delay itself: 1.5 in
    // block 0, then 5 to 35 samples as the sine sweeps.
    delay->getDelayParam()->setValue (0.0f); // the modulation adds to it
    ModuleDriver driver (graph, *delay);
    modulation.connect (delay->getDelayParam());

    const auto input = velta::test::noise (64 * 40, 13);
    std::vector<float> history;
    for (int block = 0; block < 40; ++block)
    {
        float delays[64];
        for (int i = 0; i < 64; ++i)
            delays[i] = block == 0 ? 1.5f : 20.0f + 15.0f * std::sin (0.003f * static_cast<float> (64 * block + i));
        modulation.push (delays, 64, 0, false);

        const std::vector<float> piece (input.begin() + 64 * block, input.begin() + 64 * (block + 1));
        const auto out = driver.run (piece);
        for (int i = 0; i < 64; ++i)
        {
            history.push_back (piece[static_cast<size_t> (i)]);
            // history.size()-1 is the current input index. Subtracting the delay gives the read
            // point, interpolated linearly between history[k] and history[k+1]. Read points before
            // index 1 are skipped.
            const double position = static_cast<double> (history.size() - 1) - delays[i];
            if (position < 1.0)
                continue;
            const auto k = static_cast<size_t> (position);
            const auto fraction = static_cast<float> (position - static_cast<double> (k));
            const float expected = history[k] + (history[k + 1] - history[k]) * fraction;
            ASSERT_NEAR (out[static_cast<size_t> (i)], expected, 1e-6) << block << ":" << i;
            if (block == 0)
            {
                // With a delay of 1.5 the read point falls halfway between the inputs one and two
                // samples back, so the output is their mean.
                ASSERT_NEAR (out[static_cast<size_t> (i)], 0.5f * (history[history.size() - 2] + history[history.size() - 3]), 1e-6);
            }
        }
    }
}

TEST (ModDelay, AnInterpolatedTapCrossesTheLineStartWithoutAStep)
{
    SignalGraph graph;
    auto* delay = graph.add<ModDelay> (5);
    delay->getInterpolateParam()->setIndex (1);
    delay->getDelayParam()->setValue (2.5f * 1000.0f / 44100.0f); // 2.5 samples
    ModuleDriver driver (graph, *delay);

    // Past the end of the line and back to its start, with a slow sine.
    const int lineLength = delay->getLineLength();
    const int total = lineLength + 6400;
    const double omega = 2.0 * velta::test::pi * 100.0 / 44100.0;
    std::vector<float> input (static_cast<size_t> (total));
    for (int t = 0; t < total; ++t)
        input[static_cast<size_t> (t)] = static_cast<float> (std::sin (omega * t));
    const auto output = driver.run (input);

    for (int t = lineLength - 3200; t < total; ++t)
        ASSERT_NEAR (output[static_cast<size_t> (t)], std::sin (omega * (t - 2.5)), 2e-4) << t;
}

TEST (ModDelay, LongDelaysAtTheHostRateStayInsideTheLine)
{
    struct Case { int typeId; int rate; float value; int samples; };
    // These cases span the line's sizing. At 96000 Hz, 5000 ms is 480000 samples, more than ten
    // seconds at 44100. The line therefore has to be sized at the host rate.
    const Case cases[] = {
        { 5, 44100, 10000.0f, 441000 },  // ten seconds at the build rate
        { 5, 96000, 5000.0f, 480000 },   // beyond a line sized at 44.1 kHz
        { 22, 96000, 10000.0f, 960000 },
        { 84, 96000, 441000.0f, 441000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.samples);
        SignalGraph graph;
        auto* delay = graph.root->addModule (c.typeId);
        graph.root->setSampleRate (c.rate);
        delay->getParams()[0]->setValue (c.value);
        ModuleDriver driver (graph, *delay);
        // Only the samples variant reports its delay to the probe; the milliseconds ids return 0.
        EXPECT_EQ (driver.probe (0), c.typeId == 84 ? c.samples : 0);

        // The impulse sits at 100, so the only non-zero output must be exactly 1 at 100 plus the
        // delay. Any sample that landed elsewhere would fail the loop.
        const auto output = driver.run (impulse (c.samples + 200, 100));
        for (size_t t = 0; t < output.size(); ++t)
            if (output[t] != 0.0f)
            {
                ASSERT_EQ (t, static_cast<size_t> (100 + c.samples));
            }
        EXPECT_EQ (output[static_cast<size_t> (100 + c.samples)], 1.0f);
    }
}
