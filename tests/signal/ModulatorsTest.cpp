/*
 * Tests the modulator modules the factory builds under type ids 10000, 10003 and 10007, first
 * their pins, parameters and help ids, then the samples they send. Each behaviour test builds a
 * ModulatorRig, which adds one module to a SignalGraph and records its Out pin. Because run
 * returns everything recorded since the first feed, an index into its result is a sample position
 * counted from the rig's start. Changes made after the first run are expected at the next slow
 * tick, so tests run blocksPerSlowTick more blocks before checking. The fixture puts back the
 * process-wide lfoSpeedFactor and lfoClockSync that some tests change.
 */
#include "modules/signal/Modulators.h"

#include "engine/model/GlobalClock.h"
#include "engine/model/HostInfo.h"
#include "support/ModuleShape.h"
#include "SignalTestGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <typeindex>
#include <vector>

using namespace velta;
using velta::test::RecordingSink;
using velta::test::SignalGraph;

namespace
{
    // Sub-block length each feed is cut into; run multiplies by it, and positions such as
    // tickStart are counted in it.
    constexpr int blockSize = 64;
    // Blocks between slow ticks, where changed parameters reach the oscillator; the first tick
    // after the rig starts falls at sample 16 x 64 = 1024.
    constexpr int blocksPerSlowTick = 16;

    // An engine with one modulator whose "Out" feeds a recording sink. Parameters set
    // before the first feed take effect at once (the engine is not running yet).
    template <typename Module>
    struct ModulatorRig : SignalGraph
    {
        // Connects the module's Out to the sink's mono input, so every block the module sends is
        // kept as left samples.
        explicit ModulatorRig (int typeId)
        {
            module = add<Module> (typeId);
            sink = make<RecordingSink>();
            module->getOutPin()->connect (sink->mono);
        }

        // Runs whole sub-blocks and returns every sample the module sent so far.
        std::vector<float> run (int numBlocks)
        {
            // E.g. run (70) feeds 70 x 64 = 4480 samples.
            feed (numBlocks * blockSize);
            // Returns the whole record, not only this call's samples, so a second run's result
            // still begins at the rig's first sample.
            return sink->leftSamples();
        }

        Module* module = nullptr;
        RecordingSink* sink = nullptr;
    };

    // The table index a CycleTableLfo reaches after each sample: one step every
    // stepLength samples, counted in double precision.
    std::vector<int> modelIndices (double stepLength, int tableLength, int startIndex, size_t numSamples)
    {
        std::vector<int> indices;
        double counter = 0.0;
        int index = startIndex;
        for (size_t i = 0; i < numSamples; ++i)
        {
            // counter holds the samples since the last step, fraction included.
            counter += 1.0;
            // With stepLength 2.75625 the index steps after samples 3, 6, 9, 12 and then 14,
            // because the remainder kept at each step builds up.
            if (counter >= stepLength)
            {
                // Past the last entry the index wraps to 0 instead of running off the table.
                index = index + 1 >= tableLength ? 0 : index + 1;
                // Subtracting instead of zeroing keeps the fraction, so 8000 steps of 2.75625 take
                // 22,050 samples with no drift.
                counter -= stepLength;
            }
            // Pushed after the step, so indices[k] is the entry sample k shows.
            indices.push_back (index);
        }
        return indices;
    }

    // Tests that compare the exact new phase or period after one tick use this helper; smoothing
    // is switched off before the value is set.
    void withoutSmoothing (ADspParam* param, float value)
    {
        param->setSmoothing (false);
        param->setValue (value);
    }

    // Puts the process-wide oscillator values back.
    struct Modulators : ::testing::Test
    {
        // Runs after every test, so a test that changes the speed factor or clock sync cannot
        // affect the tests that run after it.
        void TearDown() override
        {
            lfoSpeedFactor.set (1.0f);
            lfoClockSync.set (true);
        }
    };
} // namespace

TEST_F (Modulators, FactoryBuildsEachModulatorWithItsPinsParametersAndHelpIds)
{
    using velta::test::isClass;
    // Each row gives the type id, default name, class check, help id, mono and stereo inputs and
    // outputs, and the parameter names in creation order, followed by two flags.
    const velta::test::ModuleShape rows[] = {
        { 10000, "Oscillator", isClass<DspModulator>(), "nohelp", {}, { "Out" }, {}, {},
          { "Min", "Max", "Speed", "Width", "Phase", "Type" }, true, true },
        { 10003, "Oscillator", isClass<TempoModulator>(), "nohelp", {}, { "Out" }, {}, {},
          { "Min", "Max", "Width", "Tempo", "Unit", "Period", "Type" }, true, true },
        { 10007, "Oscillator", isClass<DspModulator2>(), "DspModulator2", { "Trig" }, { "Out" }, {}, {},
          { "Min", "Max", "Period", "Width", "Phase", "Type", "Pulsewidth", "Sync", "Interpolate", "Bandlimited" }, true, true },
    };

    // The graph serves only as the root the shape checks build their modules under.
    SignalGraph graph;
    for (const auto& row : rows)
        velta::test::expectModuleShape (*graph.root, row);

    // Exact dynamic types, so a FreqParam listed as plain would fail the check.
    const std::type_index plain (typeid (ADspParam)), freq (typeid (FreqParam)), percent (typeid (PercentParam)),
        choice (typeid (EnumParam)), integer (typeid (IntegerParam)), time (typeid (TimeParam));
    // Each row gives the type id, parameter name, class, minimum, maximum, default, a flag and the
    // help id; nullptr means the parameter has none.
    const velta::test::ParamShape params[] = {
        { 10000, "Min", plain, -1000000, 1000000, 0, true, nullptr },
        { 10000, "Max", plain, -1000000, 1000000, 1, true, nullptr },
        { 10000, "Speed", freq, 0.01f, 20000, 2, true, nullptr },
        { 10000, "Width", percent, 0, 1, 0.5f, true, nullptr },
        { 10000, "Phase", percent, 0, 1, 0, true, nullptr },
        { 10000, "Type", choice, 0, 1, 0, false, nullptr },
        { 10003, "Min", plain, 0, 1000000, 0, false, nullptr },
        { 10003, "Max", plain, 0, 1000000, 1, false, nullptr },
        { 10003, "Tempo", plain, 30, 250, 120, false, nullptr },
        { 10003, "Unit", choice, 0, 1, 0, false, nullptr },
        { 10003, "Period", integer, 1, 32, 1, false, nullptr },
        { 10007, "Min", plain, -1000000, 1000000, 0, true, "DspModulator2A" },
        { 10007, "Max", plain, -1000000, 1000000, 1, true, "DspModulator2B" },
        { 10007, "Period", time, 0.1f, 60000, 100, true, "DspModulator2C" },
        { 10007, "Width", percent, 0, 1, 1, true, "DspModulator2D" },
        { 10007, "Phase", percent, 0, 1, 0, true, "DspModulator2E" },
        { 10007, "Type", choice, 0, 1, 0, false, "DspModulator2F" },
        { 10007, "Pulsewidth", percent, 0, 1, 0.5f, true, "DspModulator2G" },
        { 10007, "Sync", choice, 0, 1, 0, false, "DspModulator2H" },
    };
    for (const auto& p : params)
        velta::test::expectParamShape (*graph.root, p);

    // Built straight from the factory so the Trig pin's help id and the item lists can be read
    // from the concrete class.
    auto module = DspModuleFactory::instance().create (graph.root.get(), 10007, 44100);
    auto* modulator = dynamic_cast<DspModulator2*> (module.get());
    // ASSERT rather than EXPECT, so the test stops before the null pointer would be used.
    ASSERT_NE (modulator, nullptr);
    EXPECT_EQ (modulator->getTrigPin()->getHelpId(), "DspModulator2I");
    // Five items here; the 10000 list below adds a sixth, Noise.
    EXPECT_EQ (modulator->getTypeParam()->getItems(), (velta::test::Names { "Sine", "Square", "Triangle", "Saw Up", "Saw Dn" }));

    auto first = DspModuleFactory::instance().create (graph.root.get(), 10000, 44100);
    // The static_cast relies on the shape check above having confirmed the class for 10000.
    EXPECT_EQ (static_cast<DspModulator*> (first.get())->getTypeParam()->getItems(),
               (velta::test::Names { "Sine", "Square", "Triangle", "Saw Up", "Saw Dn", "Noise" }));
    auto tempo = DspModuleFactory::instance().create (graph.root.get(), 10003, 44100);
    EXPECT_EQ (static_cast<TempoModulator*> (tempo.get())->getUnitParam()->getItems(),
               (velta::test::Names { "1/16", "1/8", "1/6", "1/4", "1/3", "1/2" }));
}

TEST_F (Modulators, TwoHertzStepsThroughEightThousandEntriesEvery2Point75625Samples)
{
    ModulatorRig<DspModulator> rig (10000);
    // With saw-up, Width 1 and Max 8000, each sample is 8000 times the table entry it reads.
    rig.module->getTypeParam()->setIndex (lfoSawUp);
    rig.module->getWidthParam()->setValue (1.0f);
    rig.module->getMaxParam()->setValue (8000.0f);

    // 2 x 22050 / 64 = 689 blocks, 44,096 samples, just short of two cycles at the default 2 Hz.
    const auto out = rig.run (2 * 22050 / blockSize);
    const auto& lfo = rig.module->getOscillator();
    EXPECT_EQ (lfo.getTableLength(), 8000);
    EXPECT_DOUBLE_EQ (lfo.getStepLength(), 2.75625);

    // Sample k shows the entry reached after k + 1 samples. One cycle is 22,050 samples;
    // the counter's rounding may move the step at its end by one sample.
    const auto indices = modelIndices (2.75625, 8000, 0, out.size());
    // ASSERT stops at the first mismatch; the streamed k names the sample.
    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ (out[k], static_cast<float> (8000.0 * lfo.getTableEntry (indices[k]))) << k;
    // The wrap is the first return to entry 0 after the index has left it; 8000 x 2.75625 =
    // 22,050, which puts the wrap at sample 22,049.
    const auto second = std::find (indices.begin(), indices.end(), 1);
    const auto wrap = std::find (second, indices.end(), 0) - indices.begin();
    EXPECT_GE (wrap, 22049);
    EXPECT_LE (wrap, 22050);
}

TEST_F (Modulators, TenHertzReadsFortyFourHundredTenEntriesOnePerSample)
{
    ModulatorRig<DspModulator> rig (10000);
    rig.module->getSpeedParam()->setValue (10.0f);
    rig.module->getWidthParam()->setValue (1.0f);

    // 137 blocks, 8768 samples, nearly two 4410-sample cycles.
    const auto out = rig.run (2 * 4410 / blockSize);
    const auto& lfo = rig.module->getOscillator();
    EXPECT_EQ (lfo.getTableLength(), 4410);
    EXPECT_DOUBLE_EQ (lfo.getStepLength(), 1.0);

    // Min 0 and Max 1 are the defaults, so each sample equals its entry, and sample k shows entry
    // (k + 1) mod 4410.
    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ (out[k], static_cast<float> (lfo.getTableEntry (static_cast<int> ((k + 1) % 4410)))) << k;
}

TEST_F (Modulators, WidthSetsTheDepthBelowTheTopOfASine)
{
    for (float width : { 1.0f, 0.5f })
    {
        SCOPED_TRACE (width);
        ModulatorRig<DspModulator> rig (10000);
        rig.module->getSpeedParam()->setValue (10.0f);
        rig.module->getWidthParam()->setValue (width);

        // 4480 samples cover one full 4410-sample cycle, so the bottom of the sine is reached.
        const auto out = rig.run (70);
        EXPECT_NEAR (out.front(), 1.0f, 1e-5f);
        // The trough is 1 - width: 0 at width 1 and 0.5 at width 0.5.
        EXPECT_NEAR (*std::min_element (out.begin(), out.end()), 1.0f - width, 1e-5f);
        EXPECT_NEAR (*std::max_element (out.begin(), out.end()), 1.0f, 1e-6f);
    }
}

TEST_F (Modulators, EachTypeItemPlaysTheShapeItNamesAndNoisePlaysSawDown)
{
    // A CycleTableLfo set up as the module sets up its own, per shape.
    auto reference = [] (int shape) {
        CycleTableLfo lfo (1.0, 44100.0, 2.0, 1.0);
        lfo.setEdgeLength();
        lfo.setLevel (0.5);
        lfo.setShape (shape);
        lfo.buildTable();
        return lfo;
    };

    // Indexed by Type item; item 5, Noise, is expected to have the saw-down shape.
    const int expected[] = { lfoSine, lfoSquare, lfoTriangle, lfoSawUp, lfoSawDown, lfoSawDown };
    for (int item = 0; item < 6; ++item)
    {
        SCOPED_TRACE (item);
        ModulatorRig<DspModulator> rig (10000);
        rig.module->getTypeParam()->setIndex (item);
        rig.run (1);

        const auto& lfo = rig.module->getOscillator();
        EXPECT_EQ (lfo.getShape(), expected[item]);
        const auto ref = reference (expected[item]);
        // Every 97th of the 8000 entries is compared, which spreads the check over the whole
        // table.
        for (int i = 0; i < 8000; i += 97)
            ASSERT_DOUBLE_EQ (lfo.getTableEntry (i), ref.getTableEntry (i)) << i;
    }

    // For 10007 each item index is the shape value itself.
    for (int item = 0; item < 5; ++item)
    {
        ModulatorRig<DspModulator2> rig (10007);
        rig.module->getTypeParam()->setIndex (item);
        rig.run (1);
        EXPECT_EQ (rig.module->getOscillator().getShape(), item);
    }
}

TEST_F (Modulators, NoisePlaysTheSameSignalAsSawDown)
{
    ModulatorRig<DspModulator> noise (10000), sawDown (10000);
    noise.module->getTypeParam()->setIndex (5);
    sawDown.module->getTypeParam()->setIndex (4);
    // Compared sample for sample over 400 blocks (25,600 samples).
    EXPECT_EQ (noise.run (400), sawDown.run (400));
}

TEST_F (Modulators, APhaseChangeRestartsTheCycleThereAtTheNextClockTick)
{
    ModulatorRig<DspModulator> rig (10000);
    rig.module->getSpeedParam()->setValue (10.0f);
    // Five blocks first, so the phase change lands mid-stream and the tick comes eleven blocks
    // into the next run.
    rig.run (5);

    withoutSmoothing (rig.module->getPhaseParam(), 0.5f);
    const auto out = rig.run (blocksPerSlowTick + 1);
    const auto& lfo = rig.module->getOscillator();

    // Blocks before the tick run on; the tick's block starts at entry 4409 x 0.5 = 2204
    // and its first sample shows the next one.
    const size_t tickStart = blocksPerSlowTick * blockSize;
    // Sample 1023, one before the tick, still shows free-running entry 1024.
    EXPECT_EQ (out[tickStart - 1], static_cast<float> (lfo.getTableEntry (static_cast<int> (tickStart % 4410))));
    EXPECT_EQ (out[tickStart], static_cast<float> (lfo.getTableEntry (2205)));
    // Ten samples later the table has moved ten entries, one per sample at 10 Hz.
    EXPECT_EQ (out[tickStart + 10], static_cast<float> (lfo.getTableEntry (2215)));
}

TEST_F (Modulators, MinAndMaxScaleTheTableAndEveryBlockLeavesWithLatencyZero)
{
    ModulatorRig<DspModulator> rig (10000);
    rig.module->getSpeedParam()->setValue (10.0f);
    rig.module->getMinParam()->setValue (-3.0f);
    rig.module->getMaxParam()->setValue (5.0f);

    const auto out = rig.run (4);
    const auto& lfo = rig.module->getOscillator();
    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_FLOAT_EQ (out[k], static_cast<float> (-3.0 + 8.0 * lfo.getTableEntry (static_cast<int> (k + 1)))) << k;

    // Four runs of one block each: each block keeps its 64 samples, latency 0 and is not silent.
    ASSERT_EQ (rig.sink->blocks.size(), 4u);
    for (const auto& block : rig.sink->blocks)
    {
        EXPECT_EQ (block.left.size(), static_cast<size_t> (blockSize));
        EXPECT_EQ (block.latency, 0);
        EXPECT_FALSE (block.silent);
    }
}

TEST_F (Modulators, AfterARateChangeTheFrequencyStaysInHertzAndTheTempoCycleInBeats)
{
    ModulatorRig<DspModulator> freeRunning (10000);
    freeRunning.run (1);
    // One block first, so the new rate is picked up by a later tick and not at the start.
    freeRunning.root->setSampleRate (48000);
    freeRunning.run (blocksPerSlowTick);
    EXPECT_EQ (freeRunning.module->getOscillator().getTableLength(), 8000);
    // 48000 / 2 Hz = 24,000 samples over the same 8000 entries.
    EXPECT_DOUBLE_EQ (freeRunning.module->getOscillator().getStepLength(), 3.0);  // 24,000 samples a cycle

    freeRunning.root->setSampleRate (96000);
    EXPECT_DOUBLE_EQ (freeRunning.module->getOscillator().getStepLength(), 6.0);  // at once, from the reset

    // One beat at 120 bpm ("1/4" x 4): 22,050 samples at 44.1 kHz, 24,000 at 48 kHz.
    ModulatorRig<TempoModulator> tempo (10003);
    // Item 3 is "1/4" in the Unit list checked above.
    tempo.module->getUnitParam()->setIndex (3);
    tempo.module->getPeriodParam()->setValue (4.0f);
    tempo.run (1);
    EXPECT_EQ (tempo.module->getOscillator().getTableLength(), 8000);
    // 22050 / 8000 = 2.75625, the step the 2 Hz free runner had at 44.1 kHz.
    EXPECT_DOUBLE_EQ (tempo.module->getOscillator().getStepLength(), 2.75625);

    tempo.root->setSampleRate (48000);
    tempo.run (blocksPerSlowTick);
    EXPECT_EQ (tempo.module->getOscillator().getTableLength(), 8000);
    // 24000 / 8000 = 3.0: the cycle is still one beat, now 24,000 samples.
    EXPECT_DOUBLE_EQ (tempo.module->getOscillator().getStepLength(), 3.0);
}

TEST_F (Modulators, TempoModulatorShortensItsTableToTheCycleAndStepsThroughLongerOnes)
{
    // 120 bpm, "1/16", Period 1: 1378.125 samples, so 1378 entries read one per sample.
    ModulatorRig<TempoModulator> rig (10003);
    rig.run (1);
    EXPECT_EQ (rig.module->getOscillator().getTableLength(), 1378);
    EXPECT_DOUBLE_EQ (rig.module->getOscillator().getStepLength(), 1.0);

    // Longer cycles keep the short table and step through it more slowly.
    rig.module->getUnitParam()->setIndex (3);
    rig.module->getPeriodParam()->setValue (4.0f);
    rig.run (blocksPerSlowTick);
    EXPECT_EQ (rig.module->getOscillator().getTableLength(), 1378);
    // 22050 / 1378, about 16.0 samples per entry; the table length set by the first cycle is kept.
    EXPECT_DOUBLE_EQ (rig.module->getOscillator().getStepLength(), 22050.0 / 1378.0);

    // Its own tempo, not the host's.
    rig.root->getHostInfo()->setTempo (60.0);
    rig.module->getTempoParam()->setValue (240.0f);
    rig.run (blocksPerSlowTick);
    EXPECT_DOUBLE_EQ (rig.module->getOscillator().getStepLength(), 11025.0 / 1378.0);
}

TEST_F (Modulators, DspModulator2RunsAtAThousandOverPeriodHertz)
{
    // A reset takes the phase from the sample clock (clock sync is on by default).
    GlobalClock::instance().setSampleCount (0);
    ModulatorRig<DspModulator2> rig (10007);
    rig.run (1);
    const auto& lfo = rig.module->getOscillator();
    EXPECT_FLOAT_EQ (lfo.getFrequency(), 10.0f);
    // 8000 entries x 10 Hz / 44100, about 1.814 entries per sample.
    EXPECT_FLOAT_EQ (lfo.getPhaseIncrement(), 8000.0f / 44100.0f * 10.0f);

    // Sine from its top, between Min 0 and Max 1 (Width 1).
    const auto out = rig.run (70);
    EXPECT_NEAR (out.front(), 1.0f, 1e-4f);
    EXPECT_NEAR (*std::min_element (out.begin(), out.end()), 0.0f, 1e-4f);

    // 1000 / 250 = 4 Hz once the next tick has read the period.
    withoutSmoothing (rig.module->getPeriodParam(), 250.0f);
    rig.run (blocksPerSlowTick);
    EXPECT_FLOAT_EQ (lfo.getFrequency(), 4.0f);
}

TEST_F (Modulators, ARisingEdgeThroughOneHalfOnTrigRestartsTheCycleAtThePhase)
{
    ModulatorRig<DspModulator2> rig (10007);
    rig.module->getPhaseParam()->setValue (0.25f);
    rig.run (3);

    auto* module = rig.module;
    const auto& lfo = module->getOscillator();
    // Phase 0.25 scaled over the last index 7999: 1999.75.
    const float restart = 7999.0f * 0.25f;
    // Calls trigger directly with latency 7, as the Trig pin would with a block of samples.
    auto trigger = [module] (std::vector<float> samples) {
        return module->trigger (samples.data(), static_cast<int> (samples.size()), 7, false);
    };

    EXPECT_NE (lfo.getPhase(), restart);
    // 0.2 to 0.9 crosses 0.5 upward; a data block returns 0.
    EXPECT_EQ (trigger ({ 0.0f, 0.2f, 0.9f, 0.7f }), 0);
    EXPECT_FLOAT_EQ (lfo.getPhase(), restart);

    // A level that stays above 0.5 does not restart it again; nor does a rise from
    // exactly 0.5.
    rig.run (1);
    const float moved = lfo.getPhase();
    EXPECT_NE (moved, restart);
    trigger ({ 0.8f, 1.0f, 0.6f });
    // 0.9 to 0.5 falls, and 0.5 to 0.7 starts from exactly 0.5; neither counts.
    trigger ({ 0.9f, 0.5f, 0.7f });
    EXPECT_EQ (lfo.getPhase(), moved);

    // 0.4 to 0.51 rises through 0.5, so the phase goes back to 1999.75.
    trigger ({ 0.4f, 0.51f });
    EXPECT_FLOAT_EQ (lfo.getPhase(), restart);

    // The latency probe comes back with its latency; nothing leaves through Out.
    const size_t before = rig.sink->blocks.size();
    // A null block of 0 samples is a latency probe: 123 comes back and the sink gets no block.
    EXPECT_EQ (module->trigger (nullptr, 0, 123, false), 123);
    EXPECT_EQ (rig.sink->blocks.size(), before);
}

TEST_F (Modulators, BandLimitingKeepsTheFrequencyAndPlaysTheBandRamp)
{
    ModulatorRig<DspModulator2> rig (10007);
    rig.module->getTypeParam()->setIndex (lfoSawUp);
    rig.run (1);

    withoutSmoothing (rig.module->getPeriodParam(), 10.0f);   // 100 Hz: band 2
    // Item 1 switches band limiting on; it takes effect at the tick run below.
    rig.module->getBandlimitedParam()->setIndex (1);
    rig.run (blocksPerSlowTick);

    const auto& lfo = rig.module->getOscillator();
    EXPECT_TRUE (lfo.isBandLimited());
    EXPECT_EQ (lfo.getTableLength(), 1024);
    EXPECT_FLOAT_EQ (lfo.getFrequency(), 100.0f);
    // The product of 1024 means one cycle covers the 1024-entry table exactly once.
    EXPECT_FLOAT_EQ (lfo.getPhaseIncrement() * lfo.getSamplesPerCycle(), 1024.0f);
    EXPECT_EQ (lfo.getBand(), 2);

    // Each sample reads the band table at the phase it reached.
    const float before = lfo.getPhase();
    const auto out = rig.run (1);
    // The phase after one increment, wrapped into the table and truncated to an entry index,
    // predicts the next block's first sample.
    const float phase = lfo.wrapPhase (before + lfo.getPhaseIncrement());
    EXPECT_EQ (out[out.size() - blockSize], lfo.getBandTableEntry (2, static_cast<int> (phase)));

    // Switching off keeps the 1024-entry table and the increment.
    rig.module->getBandlimitedParam()->setIndex (0);
    rig.run (blocksPerSlowTick);
    EXPECT_FALSE (lfo.isBandLimited());
    EXPECT_EQ (lfo.getTableLength(), 1024);
    EXPECT_FLOAT_EQ (lfo.getPhaseIncrement() * lfo.getSamplesPerCycle(), 1024.0f);
}

TEST_F (Modulators, SyncTakesThePhaseFromTheSampleClockAtEachTick)
{
    ModulatorRig<DspModulator2> rig (10007);
    // Phase 0.5 is the offset the synced phase adds: 7999 x 0.5 = 3999.5.
    rig.module->getPhaseParam()->setValue (0.5f);
    rig.run (1);
    auto* module = rig.module;
    const auto& lfo = module->getOscillator();

    // 10 Hz: 4410 samples a cycle; 100,000 samples in, 2,980 of them into the cycle.
    GlobalClock::instance().setSampleCount (100000);
    const float free = lfo.getPhase();
    // Sync still at its default item 0, so the tick leaves the phase alone.
    module->clockTick (blockSize);
    EXPECT_EQ (lfo.getPhase(), free);

    module->getSyncParam()->setIndex (1);
    module->clockTick (blockSize);
    // 2980 samples into the cycle times the increment, plus the offset, wrapped into the table.
    EXPECT_FLOAT_EQ (lfo.getPhase(), lfo.wrapPhase (static_cast<float> (2980.0 * lfo.getPhaseIncrement() + 7999.0 * 0.5)));

    // Only while the process-wide clock sync is on.
    rig.run (1);
    // With the process-wide switch off, even Sync item 1 leaves the phase on a tick.
    lfoClockSync.set (false);
    const float moved = lfo.getPhase();
    module->clockTick (blockSize);
    EXPECT_EQ (lfo.getPhase(), moved);
}

TEST_F (Modulators, TheMasterSpeedFactorScalesDspModulator2Only)
{
    ModulatorRig<DspModulator2> wavetable (10007);
    wavetable.run (1);
    const auto& lfo = wavetable.module->getOscillator();
    const float before = lfo.getPhase();

    lfoSpeedFactor.set (2.0f);
    wavetable.run (1);
    // About twice the normal advance; the 0.05 tolerance absorbs float rounding in the running
    // phase.
    EXPECT_NEAR (lfo.getPhase() - before, 2.0f * blockSize * lfo.getPhaseIncrement(), 0.05f);

    ModulatorRig<DspModulator> table (10000);
    table.module->getSpeedParam()->setValue (10.0f);
    table.run (1);
    // At 10 Hz the index moves one entry per sample, and after one block it is 64 even with the
    // factor still 2.
    EXPECT_EQ (table.module->getOscillator().getIndex(), blockSize);
}
