/*
 * Tests the generator modules. These are the noise generator, which draws from one shared state
 * sequence stepped by SharedNoise::next; sample & hold, whose hold instants follow the GlobalClock
 * singleton's sample count; Chaos, which redraws published parameters of the compound when its
 * trigger rises; and the bit crusher. SignalGraph builds a small graph, ModuleDriver runs one
 * module directly with clock ticks, and RecordingSink keeps every block it receives. The global
 * clock and the shared noise state persist across tests, so tests set the clock count before the
 * tick that locks a hold. The noise test reads the shared state before feeding instead of assuming
 * the seed.
 */
#include "modules/signal/Generators.h"

#include "modules/signal/UserControls.h"
#include "engine/dsp/PseudoRandom.h"
#include "engine/model/GlobalClock.h"
#include "support/ModuleShape.h"
#include "ModuleTestSupport.h"
#include "SignalTestGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <typeindex>
#include <vector>

using namespace velta;
using velta::test::ModuleDriver;
using velta::test::RecordingSink;
using velta::test::SignalGraph;

namespace
{
    // The size of the sub-blocks the graph feeds through modules, one clock tick each.
    constexpr int blockSize = 64;

    // A ramp makes each output value name the input index it was held from.
    std::vector<float> ramp (int n, int from = 0)
    {
        std::vector<float> samples (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
            samples[static_cast<size_t> (i)] = static_cast<float> (from + i);
        return samples;
    }

    void withoutSmoothing (ADspParam* param, float value)
    {
        // Smoothing is turned off first, so the next tick takes the value at once rather than
        // gliding towards it.
        param->setSmoothing (false);
        param->setValue (value);
    }

    // The held value for each sample of a ramp 0, 1, 2, ... pushed while the clock stood
    // at clockAtStart: the sample after which the clock reaches offset modulo the
    // length, 0 before the first.
    std::vector<float> expectedHold (int n, uint32_t clockAtStart, uint32_t length, uint32_t offset)
    {
        std::vector<float> held (static_cast<size_t> (n));
        float value = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            // Worked example with clock 0, length 44 and offset 0: i = 43 gives 44 % 44 == 0, so
            // samples 43 to 86 hold 43 and sample 87 holds 87. The 64-bit sum cannot wrap, even
            // for clocks such as 4000000001.
            if ((static_cast<uint64_t> (clockAtStart) + static_cast<uint64_t> (i) + 1) % length == offset % length)
                value = static_cast<float> (i);
            held[static_cast<size_t> (i)] = value;
        }
        return held;
    }

    // A published parameter of the compound for the chaos module to reach: the "Val" of a
    // user control (-1000..1000).
    ADspParam* publishedParam (SignalGraph& graph, float value, int curve, bool chaos = true)
    {
        // Type 10002 is built here as a UserControl, and its Val parameter is the one Chaos
        // reaches.
        auto* control = graph.add<UserControl> (10002);
        auto* param = control->getValueParam();
        param->setSmoothing (false);
        param->setValue (value);
        param->setCurve (curve);
        param->setChaos (chaos);
        // Marking the tweaks visible publishes the parameter to the compound. rebuildPorts must
        // follow before Chaos can see it.
        graph.root->getTweaks (param)->setVisible (true);
        return param;
    }
} // namespace

TEST (Generators, FactoryBuildsEachGeneratorWithItsPinsParametersAndHelpIds)
{
    using velta::test::isClass;
    // Ids 134 and 135 are the mono and stereo bit crushers, with the same parameter and help id.
    const velta::test::ModuleShape rows[] = {
        { 10008, "Noise Generator", isClass<NoiseGenerator>(), "NoiseGenerator", {}, { "Out" }, {}, {}, { "Min", "Max" }, true, true },
        { 65, "Sample & Hold", isClass<SampleAndHold>(), "SampleAndHold", { "In" }, { "Out" }, {}, {}, { "Hold Time", "Phase" }, true, false },
        { 144, "Chaos", isClass<Chaos>(), "Chaos", { "Trig" }, {}, {}, {}, { "Amount", "TrigLvl" }, true, false },
        { 134, "Bit Crusher", isClass<BitCrusher>(), "BitCrusher", { "In" }, { "Out" }, {}, {}, { "Bits" }, true, false },
        { 135, "Bit Crusher", isClass<BitCrusher>(), "BitCrusher", {}, {}, { "In" }, { "Out" }, { "Bits" }, true, false },
    };

    SignalGraph graph;
    for (const auto& row : rows)
        velta::test::expectModuleShape (*graph.root, row);

    // Parameter classes are compared by type_index to check each parameter's exact subclass.
    const std::type_index plain (typeid (ADspParam)), time (typeid (TimeParam)), percent (typeid (PercentParam)),
        integer (typeid (IntegerParam));
    const velta::test::ParamShape params[] = {
        { 10008, "Min", plain, -1, 1, -0.5f, true, "NoiseGeneratorA" },
        { 10008, "Max", plain, -1, 1, 0.5f, true, "NoiseGeneratorB" },
        { 65, "Hold Time", time, 0.01f, 10000, 1, true, "SampleAndHoldA" },
        { 65, "Phase", percent, 0, 1, 0, true, "SampleAndHoldB" },
        { 144, "Amount", percent, 0, 1, 1, true, "ChaosA" },
        { 144, "TrigLvl", plain, 0, 1, 0.5f, true, "ChaosB" },
        { 134, "Bits", integer, 1, 16, 8, true, "BitCrusherA" },
    };
    for (const auto& p : params)
        velta::test::expectParamShape (*graph.root, p);

    // Built straight from the factory, so the pin order comes from the module itself rather than
    // from any graph.
    auto chaos = DspModuleFactory::instance().create (graph.root.get(), 144, 44100);
    EXPECT_EQ (static_cast<Chaos*> (chaos.get())->getTrigPin()->getHelpId(), "ChaosC");
    // The Trig pin must be the module's first input.
    EXPECT_EQ (chaos->getInputs().front(), static_cast<Chaos*> (chaos.get())->getTrigPin());  // Trig first
}

//==============================================================================
TEST (Generators, TheSharedNoiseStartsAt2222AndStepsByItsFormula)
{
    // A fresh SharedNoise starts from 2222, independent of the process-wide sharedNoise.
    SharedNoise fresh;
    EXPECT_EQ (fresh.getState(), 2222u);

    // 2222 x 196314165 + 907633515 = 437,117,708,145, modulo 2^32.
    uint32_t states[3];
    // draw writes successive states and leaves the object at the last one written.
    fresh.draw (states, 3);
    EXPECT_EQ (states[0], 3326011249u);
    EXPECT_EQ (states[1], SharedNoise::next (3326011249u));
    EXPECT_EQ (states[2], SharedNoise::next (states[1]));
    // So the next draw continues from states[2].
    EXPECT_EQ (fresh.getState(), states[2]);

    // The first value with the default bounds.
    EXPECT_FLOAT_EQ (NoiseGenerator::sampleOf (states[0], -0.5f, 0.5f), static_cast<float> (-0.5 + 3326011249.0 / 4294967296.0));
}

TEST (Generators, NoiseModulesDrawTheProcessSequenceInTurn)
{
    SignalGraph graph;
    auto* first = graph.add<NoiseGenerator> (10008);
    auto* second = graph.add<NoiseGenerator> (10008);
    auto* firstSink = graph.make<RecordingSink>();
    auto* secondSink = graph.make<RecordingSink>();
    first->getOutPin()->connect (firstSink->mono);
    second->getOutPin()->connect (secondSink->mono);

    // Read before feeding, because earlier tests and modules have already advanced the
    // process-wide sequence.
    uint32_t state = sharedNoise.getState();
    graph.feed (3 * blockSize);

    // Per sub-block, the first module's 64 draws and then the second's.
    const auto a = firstSink->leftSamples();
    // Rebuilds the expected outputs by stepping the same sequence: per sub-block, the first
    // module's 64 draws, then the second's.
    const auto b = secondSink->leftSamples();
    ASSERT_EQ (a.size(), 3u * blockSize);
    ASSERT_EQ (b.size(), 3u * blockSize);
    for (size_t block = 0; block < 3; ++block)
    {
        for (const auto* out : { &a, &b })
        {
            for (size_t i = 0; i < blockSize; ++i)
            {
                state = SharedNoise::next (state);
                ASSERT_EQ ((*out)[block * blockSize + i], NoiseGenerator::sampleOf (state, -0.5f, 0.5f)) << block << " " << i;
            }
        }
    }

    // Default bounds give values in [-0.5, 0.5).
    for (float x : a)
    {
        EXPECT_GE (x, -0.5f);
        EXPECT_LT (x, 0.5f);
    }
}

TEST (Generators, NoiseStaysInsideItsBoundsAndIsConstantWhenTheyMeet)
{
    // Extremes of the 32-bit state. The maximum must stay unreachable even for the all-ones state.
    const uint32_t extremes[] = { 0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFF7Fu, 0xFFFFFFFFu };
    for (uint32_t s : extremes)
    {
        SCOPED_TRACE (s);
        const float x = NoiseGenerator::sampleOf (s, -0.5f, 0.5f);
        EXPECT_GE (x, -0.5f);
        EXPECT_LT (x, 0.5f);
        EXPECT_LT (NoiseGenerator::sampleOf (s, 0.25f, 0.75f), 0.75f);
        // When Min equals Max every state gives exactly that value.
        EXPECT_EQ (NoiseGenerator::sampleOf (s, 0.3f, 0.3f), 0.3f);
    }
    // State 0 gives the minimum exactly.
    EXPECT_EQ (NoiseGenerator::sampleOf (0u, -1.0f, 1.0f), -1.0f);

    SignalGraph graph;
    auto* noise = graph.add<NoiseGenerator> (10008);
    auto* sink = graph.make<RecordingSink>();
    noise->getOutPin()->connect (sink->mono);
    // Both bounds at 0.25 make every recorded sample 0.25.
    noise->getMinParam()->setValue (0.25f);
    noise->getMaxParam()->setValue (0.25f);
    graph.feed (2 * blockSize);
    for (float x : sink->leftSamples())
        ASSERT_EQ (x, 0.25f);
}

TEST (Generators, EnginesOnSeveralThreadsDrawSeparateRunsOfTheOneSequence)
{
    SharedNoise noise;
    constexpr int draws = 500;
    std::vector<uint32_t> got[2];

    // Each call to the drawer takes 500 runs of 64 states from the one shared object.
    auto drawer = [&noise] (std::vector<uint32_t>& into) {
        uint32_t states[blockSize];
        for (int n = 0; n < draws; ++n)
        {
            noise.draw (states, blockSize);
            into.insert (into.end(), states, states + blockSize);
        }
    };
    std::thread a (drawer, std::ref (got[0]));
    std::thread b (drawer, std::ref (got[1]));
    a.join();
    b.join();

    // Together, exactly the first 64,000 states, each once.
    std::vector<uint32_t> all (got[0]);
    // Compared after sorting, the two threads' states must be the first 64,000 of the sequence,
    // none twice and none skipped, in whatever split between threads.
    all.insert (all.end(), got[1].begin(), got[1].end());
    std::vector<uint32_t> sequence;
    uint32_t s = SharedNoise::seed;
    for (size_t i = 0; i < all.size(); ++i)
        sequence.push_back (s = SharedNoise::next (s));
    std::sort (all.begin(), all.end());
    std::sort (sequence.begin(), sequence.end());
    EXPECT_EQ (all, sequence);
    // The object ends on the 64,000th state.
    EXPECT_EQ (noise.getState(), s);
}

//==============================================================================
TEST (Generators, OneMillisecondHoldsEachValueFor44SamplesOnTheClocksMultiples)
{
    // A mono graph.
    SignalGraph graph (false);
    auto* hold = graph.add<SampleAndHold> (65);
    ModuleDriver driver (graph, *hold);

    // The clock is set before the tick, because the tick locks the hold counter to the clock.
    GlobalClock::instance().setSampleCount (0);
    driver.clockTick();
    // The default 1 ms at 44.1 kHz gives 44.1 samples, taken as a hold length of 44.
    EXPECT_EQ (hold->getHoldLength(), 44u);   // 1 ms x 44.1 = 44.1

    const auto out = driver.run (ramp (1000));
    EXPECT_EQ (out, expectedHold (1000, 0, 44, 0));
    EXPECT_EQ (out[42], 0.0f);   // nothing held yet
    EXPECT_EQ (out[43], 43.0f);
    EXPECT_EQ (out[86], 43.0f);
    EXPECT_EQ (out[87], 87.0f);
}

TEST (Generators, TheHoldInstantsStayOnTheClocksMultiplesLateInASong)
{
    // Near 2^31 a float holds the clock only to 256 samples: the count is taken whole.
    for (uint32_t clock : { 2147483645u, 4000000001u, 16777219u })
    {
        SCOPED_TRACE (clock);
        SignalGraph graph (false);
        auto* hold = graph.add<SampleAndHold> (65);
        ModuleDriver driver (graph, *hold);

        GlobalClock::instance().setSampleCount (clock);
        driver.clockTick();
        // The tick sets the counter to the clock modulo the length. The counter must match the
        // whole count, not one rounded through a float.
        EXPECT_EQ (hold->getCounter(), clock % 44u);
        EXPECT_EQ (driver.run (ramp (500)), expectedHold (500, clock, 44, 0));
    }
}

TEST (Generators, ModulesOfOneHoldTimeSwitchOnTheSameSamples)
{
    // Built while the clock stood at different counts, locked alike at the first tick.
    GlobalClock::instance().setSampleCount (1234);
    // Each module is built while the clock stands at a different count.
    SignalGraph graph (false);
    auto* early = graph.add<SampleAndHold> (65);
    GlobalClock::instance().setSampleCount (98765);
    auto* late = graph.add<SampleAndHold> (65);

    graph.monoSource()->connect (early->getInPin());
    graph.monoSource()->connect (late->getInPin());
    auto* earlySink = graph.make<RecordingSink>();
    auto* lateSink = graph.make<RecordingSink>();
    early->getOutPin()->connect (earlySink->mono);
    late->getOutPin()->connect (lateSink->mono);

    graph.left = [] (int t) { return static_cast<float> (t); };
    // Both modules tick first at 5000, so any difference from their build time must be gone.
    GlobalClock::instance().setSampleCount (5000);
    graph.feed (40 * blockSize);

    const auto a = earlySink->leftSamples();
    EXPECT_EQ (a, lateSink->leftSamples());

    // Input sample t reaches the modules in the sub-block after its own, at clock
    // 5000 + t + 64: it is held when the clock reaches a multiple of 44 after it.
    for (size_t k = 1; k < a.size(); ++k)
    {
        if (a[k] != a[k - 1])
        {
            // Worked: 5000 + 64 + 1 = 5065, which is 5 past a multiple of 44, so input 39 is the
            // first held value (5104 = 44 x 116).
            EXPECT_EQ ((5000 + static_cast<int> (a[k]) + blockSize + 1) % 44, 0) << k;
        }
    }
}

TEST (Generators, AHoldShorterThanASampleHoldsForOne)
{
    SignalGraph graph (false);
    auto* hold = graph.add<SampleAndHold> (65);
    ModuleDriver driver (graph, *hold);
    // Equivalent to 0.441 samples at 44.1 kHz.
    withoutSmoothing (hold->getHoldTimeParam(), 0.01f);   // 0.441 samples

    driver.clockTick();
    // A length under one sample is raised to 1, so every input sample is passed through.
    EXPECT_EQ (hold->getHoldLength(), 1u);
    EXPECT_EQ (driver.run (ramp (200, 5)), ramp (200, 5));
}

TEST (Generators, PhaseMovesTheInstantsByItsShareOfTheLength)
{
    SignalGraph graph (false);
    auto* hold = graph.add<SampleAndHold> (65);
    ModuleDriver driver (graph, *hold);
    // Phase 0.5 asks for an offset of half the hold length.
    withoutSmoothing (hold->getPhaseParam(), 0.5f);
    GlobalClock::instance().setSampleCount (0);

    // The offset is a share of the length in use before the tick: 500 of 1000, then 22
    // of 44.
    driver.clockTick();
    EXPECT_EQ (hold->getPhaseOffset(), 500u);
    driver.clockTick();
    EXPECT_EQ (hold->getPhaseOffset(), 22u);

    // With offset 22 the first hold lands at ramp value 21, since 0 + 21 + 1 = 22.
    EXPECT_EQ (driver.run (ramp (400)), expectedHold (400, 0, 44, 22));
}

TEST (Generators, SampleAndHoldPassesTheLatencyAndSilentFlagOn)
{
    SignalGraph graph (false);
    auto* hold = graph.add<SampleAndHold> (65);
    ModuleDriver driver (graph, *hold);
    // probe returns the latency it is given, unchanged.
    EXPECT_EQ (driver.probe (17), 17);

    auto* sink = graph.make<RecordingSink>();
    hold->getOutPin()->connect (sink->mono);
    const auto samples = ramp (64);
    // input forwards the block to the connected sink and returns the latency it received.
    EXPECT_EQ (hold->input (samples.data(), 64, 9, true), 9);
    ASSERT_FALSE (sink->blocks.empty());
    // The sink receives the same latency and silent flag.
    EXPECT_EQ (sink->blocks.back().latency, 9);
    EXPECT_TRUE (sink->blocks.back().silent);
}

//==============================================================================
TEST (Generators, ChaosWithAmountZeroLeavesEveryValueWhereItIs)
{
    SignalGraph graph;
    auto* chaos = graph.add<Chaos> (144);
    auto* a = publishedParam (graph, 250.0f, 0);
    auto* b = publishedParam (graph, -600.0f, 0);
    graph.root->rebuildPorts();

    // Amount 0 leaves no room to move any value.
    withoutSmoothing (chaos->getAmountParam(), 0.0f);
    // The tick carries the new Amount into the module before randomise.
    chaos->clockTick (blockSize);
    chaos->randomise();
    EXPECT_EQ (a->getValue(), 250.0f);
    EXPECT_EQ (b->getValue(), -600.0f);
}

TEST (Generators, ChaosDrawsEachEnabledParameterInAWindowAroundItsValue)
{
    SignalGraph graph;
    auto* chaos = graph.add<Chaos> (144);
    auto* linear = publishedParam (graph, 0.0f, 0);        // in the middle: v = 0.5
    auto* nearBottom = publishedParam (graph, -950.0f, 0); // v = 0.025: the window moves up
    auto* nearTop = publishedParam (graph, 990.0f, 0);     // v = 0.995: the window moves down
    auto* cube = publishedParam (graph, -500.0f, 1);       // v = cbrt (0.25)
    auto* root = publishedParam (graph, 500.0f, 2);        // v = 0.75^3
    auto* off = publishedParam (graph, 123.0f, 0, false);
    graph.root->rebuildPorts();

    // Each window is amount wide, in the parameter's 0..1 space.
    const float amount = 0.2f;
    withoutSmoothing (chaos->getAmountParam(), amount);
    chaos->clockTick (blockSize);
    // Seeding both Chaos and a local PseudoRandom with 99 lets the test replay the same draws.
    chaos->seedRandom (99);
    chaos->randomise();

    PseudoRandom random (99);
    // A draw is low + amount x r / 32767, where r is the next value of the replayed generator.
    auto draw = [&random, amount] (double low) { return low + static_cast<double> (amount) * random.next() / 32767.0; };
    // Maps 0..1 onto the user control's -1000..1000.
    auto value = [] (double t) { return static_cast<float> (-1000.0 + 2000.0 * t); };

    // Chaos's own parameters are not published here; the list order is the draw order.
    EXPECT_FLOAT_EQ (linear->getValue(), value (draw (0.5 - amount / 2.0)));
    // v = 0.025 would put the window's low edge at -0.075, so it is moved up to start at 0.
    EXPECT_FLOAT_EQ (nearBottom->getValue(), value (draw (0.0)));
    // v = 0.995 would end the window above 1, so it starts at 1 - amount = 0.8.
    EXPECT_FLOAT_EQ (nearTop->getValue(), value (draw (1.0 - amount)));
    // Curve 1: the window is placed around the cube root of 0.25, and the drawn value is cubed
    // back.
    EXPECT_FLOAT_EQ (cube->getValue(), value (std::pow (draw (std::cbrt (0.25) - amount / 2.0), 3.0)));
    // Curve 2: the window is placed around 0.75^3 = 0.421875, and the drawn value is cube-rooted
    // back.
    EXPECT_FLOAT_EQ (root->getValue(), value (std::cbrt (draw (0.421875 - amount / 2.0))));
    // A parameter whose chaos flag is off keeps its value.
    EXPECT_EQ (off->getValue(), 123.0f);
}

TEST (Generators, ChaosWithAmountOneDrawsOverTheWholeRange)
{
    SignalGraph graph;
    auto* chaos = graph.add<Chaos> (144);
    auto* param = publishedParam (graph, 700.0f, 0);
    graph.root->rebuildPorts();
    // With Amount 1 every window is the whole 0..1 range, so low is 0 for each draw.
    chaos->clockTick (blockSize);   // Amount defaults to 1
    chaos->seedRandom (7);

    PseudoRandom random (7);
    float lowest = 1000.0f, highest = -1000.0f;
    for (int n = 0; n < 500; ++n)
    {
        chaos->randomise();
        // Each randomise takes exactly one draw for the one published parameter.
        const float expected = static_cast<float> (-1000.0 + 2000.0 * (random.next() / 32767.0));
        ASSERT_FLOAT_EQ (param->getValue(), expected) << n;
        lowest = std::min (lowest, param->getValue());
        highest = std::max (highest, param->getValue());
    }
    // Over 500 draws both ends of the range must be approached within 50.
    EXPECT_LT (lowest, -950.0f);
    EXPECT_GT (highest, 950.0f);
}

TEST (Generators, ChaosFiresOnceARiseAboveTheLevelAndAgainOnlyAfterAFall)
{
    SignalGraph graph;
    auto* chaos = graph.add<Chaos> (144);
    auto* param = publishedParam (graph, 0.0f, 0);
    graph.root->rebuildPorts();
    chaos->clockTick (blockSize);

    // A firing is counted whenever the parameter's value differs from its value after the previous
    // push.
    int fired = 0;
    float last = param->getValue();
    auto push = [&] (std::vector<float> samples) {
        // Each trigger call passes latency 5 and must return 0.
        EXPECT_EQ (chaos->trigger (samples.data(), static_cast<int> (samples.size()), 5, false), 0);
        if (param->getValue() != last)
            ++fired;
        last = param->getValue();
    };

    // Set at construction: the trigger must fall to the level first.
    push ({ 0.9f, 0.9f });
    EXPECT_EQ (fired, 0);
    // TrigLvl defaults to 0.5, and a sample at exactly 0.5 counts as fallen, so the trigger is
    // armed.
    push ({ 0.9f, 0.5f });     // at the level counts as fallen
    EXPECT_FALSE (chaos->hasFired());
    // The first sample above 0.5 fires. A second rise later in the same block is not examined.
    push ({ 0.2f, 0.8f, 0.1f, 0.9f });  // fires at 0.8; the rest of the block is not examined
    EXPECT_EQ (fired, 1);
    EXPECT_TRUE (chaos->hasFired());
    // 0.7 never falls back to the level, so there is no second firing.
    push ({ 1.0f, 0.7f });
    EXPECT_EQ (fired, 1);
    // 0.3 re-arms and 0.6 then fires again.
    push ({ 0.3f });
    push ({ 0.6f });
    EXPECT_EQ (fired, 2);

    // reset leaves the trigger in its fired state, so the next firing needs a fall first.
    chaos->reset();
    EXPECT_TRUE (chaos->hasFired());
    // With no samples, trigger returns the latency it was given.
    EXPECT_EQ (chaos->trigger (nullptr, 0, 31, false), 31);
}

//==============================================================================
TEST (Generators, BitCrusherRoundsHalvesAwayFromZeroAtItsScale)
{
    struct Case { int bits; float in, out; };
    const Case cases[] = {
        { 1, 0.4f, 0.0f }, { 1, 0.5f, 1.0f }, { 1, -0.5f, -1.0f }, { 1, -0.4f, 0.0f },
        { 8, 0.3f, 38.0f / 128.0f }, { 8, -0.3f, -38.0f / 128.0f }, { 8, 0.5f / 128.0f, 1.0f / 128.0f },
        { 8, 1.0f, 1.0f }, { 16, 0.123456f, std::round (0.123456f * 32768.0f) / 32768.0f },
        { 1, 3.7f, 4.0f }, { 8, -2.0f, -2.0f }, { 4, 1.0e30f, 1.0e30f },
        { 8, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity() },
    };
    // Each case runs at scale 2^(bits - 1). x x scale is rounded to the nearest integer, halves
    // away from zero, then multiplied by 1/scale. At 8 bits, 0.3 x 128 = 38.4 gives 38/128, and
    // 0.5/128 x 128 = 0.5 gives 1/128. No clamp is applied: 3.7, -2, 1e30 and infinity come back
    // rounded or unchanged.
    for (const auto& c : cases)
    {
        const float scale = std::ldexp (1.0f, c.bits - 1);
        EXPECT_EQ (BitCrusher::crush (c.in, scale, 1.0f / scale), c.out) << c.bits << " bits, " << c.in;
    }
}

TEST (Generators, BitCrusherTakesItsBitsAtTheTickInBothForms)
{
    for (bool stereo : { false, true })
    {
        SCOPED_TRACE (stereo);
        SignalGraph graph (stereo);
        auto* crusher = graph.add<BitCrusher> (stereo ? 135 : 134);
        ModuleDriver driver (graph, *crusher);

        // Before any tick the bit crusher runs at its default 8 bits.
        EXPECT_EQ (crusher->getBits(), 8);
        // 0.3 x 128 = 38.4 gives 38/128 = 0.296875.
        EXPECT_EQ (driver.run ({ 0.3f, -0.3f }, { 0.1f, 0.2f }), (std::vector<float> { 0.296875f, -0.296875f }));
        if (stereo)
        {
            // On the right channel 12.8 rounds to 13 and 25.6 rounds to 26.
            EXPECT_EQ (driver.outRight, (std::vector<float> { 13.0f / 128.0f, 26.0f / 128.0f }));
        }

        withoutSmoothing (crusher->getBitsParam(), 1.0f);
        // The new Bits value waits for the tick: 0.4 x 128 = 51.2 still gives 51/128.
        EXPECT_EQ (driver.run ({ 0.4f }), (std::vector<float> { 51.0f / 128.0f }));  // 8 bits until the tick
        driver.clockTick();
        // After the tick it runs at 1 bit, scale 1, so 0.4 rounds to 0 and 0.6 to 1.
        EXPECT_EQ (driver.run ({ 0.4f, 0.6f }), (std::vector<float> { 0.0f, 1.0f }));
        // probe returns its latency unchanged, in both forms.
        EXPECT_EQ (driver.probe (12), 12);
    }
}
