/*
 * Tests three pieces of timing state: a test root's parameter clock, the process-wide GlobalClock
 * and the root's HostInfo. The helper slowTicks and the slow-observer tests drive root.clock with
 * ticks of a fixed size and read the sizes the observer was given from module.ticks. The smoothing
 * tests run two identical rigs under one random script of writes. The clocked rig may skip passes
 * over still parameters, while the reference smooths every parameter on every tick, so any skip
 * that changed a value shows up as a mismatch. GlobalClock is a single shared instance, so each
 * test that moves it sets it back to 0 before it ends.
 */
#include "EngineTestSupport.h"

#include "engine/model/GlobalClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace velta;
using velta::test::TestModule;
using velta::test::TestRoot;

namespace
{
// Ticks of tickSize samples; returns the 1-based ticks on which the slow observer ran.
std::vector<int> slowTicks (int tickSize, int numTicks)
{
    TestRoot root;
    TestModule module (&root);
    root.clock.addObserver (&module);
    std::vector<int> ran;

    for (int i = 1; i <= numTicks; ++i)
    {
        // The observer appends one entry per call, so growth of the vector across this tick is
        // what marks a run.
        const auto before = module.ticks.size();
        root.clock.tick (tickSize);

        if (module.ticks.size() > before)
            ran.push_back (i);
    }

    root.clock.removeObserver (&module);
    return ran;
}
} // namespace

TEST (ParamClock, SlowObserversRunOnTheFirstTickAndOnceMoreThan1000SamplesPassed)
{
    // With 64-sample ticks, tick 1 runs; ticks 2 to 16 add up to only 960 samples, and tick 17
    // reaches 1024, which is over 1000. With 1000-sample ticks, tick 2 brings exactly 1000, which
    // is not more than 1000, so the next run is tick 3.
    EXPECT_EQ (slowTicks (64, 40), (std::vector<int> { 1, 17, 33 }));
    EXPECT_EQ (slowTicks (1000, 6), (std::vector<int> { 1, 3, 5 }));
    // Ticks of zero samples never run the slow observer, not even on the first tick.
    EXPECT_TRUE (slowTicks (0, 50).empty());
}

TEST (ParamClock, SlowObserverGetsTheTickCountNotTheSamplesSinceItsLastCall)
{
    TestRoot root;
    TestModule module (&root);
    root.clock.addObserver (&module);

    for (int i = 0; i < 17; ++i)
        root.clock.tick (64);

    // The 17 ticks run it twice, on ticks 1 and 17. Each call gets 64, the size of that tick, not
    // the 1024 samples that passed since its previous call.
    EXPECT_EQ (module.ticks, (std::vector<int> { 64, 64 }));
    root.clock.removeObserver (&module);
}

TEST (ParamClock, TickSmoothesBeforeTheEveryBlockObserversRun)
{
    struct Reader : TestModule
    {
        using TestModule::TestModule;
        // Records what the fast observer sees at the moment it is called, so the check below can
        // tell whether smoothing had already run.
        void clockTick (int) override { seen = param->getStoredValue(); }
        ADspParam* param = nullptr;
        float seen = -1;
    };

    TestRoot root;
    Reader reader (&root);
    reader.param = new ADspParam (&reader, "P", 0, 1, 0, 0, 1);
    reader.addParam (reader.param);
    reader.param->setSmoothing (true);
    root.setActive (true);
    root.clock.addFastObserver (&reader);

    reader.param->setValue (1.0f, 1);
    root.clock.tick (64);
    // Seeing the target after a single tick means the clock smoothed the parameter before it
    // called the fast observers.
    EXPECT_NEAR (reader.seen, 1.0f, 1e-5f);

    root.clock.removeObserver (&reader);
    root.clock.removeObserver (&reader); // in neither list: nothing
    EXPECT_FALSE (root.clock.isRegistered (&reader));
}

namespace
{
// A parameter that counts the clock's calls.
struct CountingParam : ADspParam
{
    using ADspParam::ADspParam;
    bool smooth (int numSamples) override
    {
        ++calls;
        // Defers to the real smoothing, so counting calls leaves every value unchanged.
        return ADspParam::smooth (numSamples);
    }
    int calls = 0;
};

// One root with smoothable parameters under a module; the same script of writes runs on
// two of them.
struct SmoothingRig
{
    explicit SmoothingRig (int numParams)
    {
        for (int i = 0; i < numParams; ++i)
        {
            auto* p = new CountingParam (&module, "P" + std::to_string (i), 0.0f, 10.0f, 1.0f, 0, 1);
            module.addParam (p);
            // Every fourth parameter (indices 3, 7, 11) starts with smoothing off, so both states
            // are present from the start.
            p->setSmoothing (i % 4 != 3);
            params.push_back (p);
        }
        root.setActive (true);
    }

    TestRoot root;
    TestModule module { &root };
    std::vector<CountingParam*> params;
};
} // namespace

TEST (ParamClock, TickThatSkipsStillParametersGivesTheValuesOfAPassOverAllOnEveryTick)
{
    // The reference is the pass the clock made before it could skip: every parameter's
    // smooth on every tick.
    SmoothingRig clocked (12);
    SmoothingRig reference (12);
    std::mt19937 random (33);
    int idleTicks = 0;
    int skippedTicks = 0;

    for (int tick = 0; tick < 3000; ++tick)
    {
        // Bursts of writes with long quiet stretches between them.
        const bool quiet = (tick / 150) % 2 == 1;
        // From 0 to 2 writes per tick during a burst, and none during the quiet 150-tick
        // stretches.
        const int writes = quiet ? 0 : static_cast<int> (random() % 3);
        for (int w = 0; w < writes; ++w)
        {
            const auto i = random() % clocked.params.size();
            // Draws 0 to 5 (six in ten) set a new target. The other draws nudge the target, toggle
            // smoothing, change the smooth factor or switch the root's activity.
            const int what = static_cast<int> (random() % 10);
            // x runs from 0 to 10.001 in steps of 0.001, which spans the 0 to 10 range of the
            // parameters.
            const float x = static_cast<float> (random() % 10001) / 1000.0f;
            // The same drawn values are applied to both rigs, so they can only differ through how
            // they are ticked.
            for (auto* rig : { &clocked, &reference })
            {
                ADspParam& p = *rig->params[i];
                if (what < 6)
                    p.setValue (x, 1);
                else if (what == 6)
                    p.setValue (p.getTarget() + 0.005f, 1);   // below the smoothing step
                else if (what == 7)
                    p.setSmoothing (! p.isSmoothing());
                else if (what == 8)
                    p.setSmoothFactor (x / 10.0f);
                else
                    rig->root.setActive (x > 2.0f);
            }
        }

        // A tick on which parameter 0 was not smoothed is counted as one the clock skipped.
        const int before = clocked.params[0]->calls;
        clocked.root.clock.tick (64);
        for (auto* p : reference.params)
            p->smooth (64);

        bool allStill = true;
        for (size_t i = 0; i < clocked.params.size(); ++i)
        {
            const ADspParam& a = *clocked.params[i];
            const ADspParam& b = *reference.params[i];
            // Exact float equality is required, so a skipped pass must leave the same bits a real
            // pass would have left.
            ASSERT_EQ (a.getStoredValue(), b.getStoredValue()) << tick << " " << i;
            ASSERT_EQ (a.isSmoothDone(), b.isSmoothDone()) << tick << " " << i;
            ASSERT_EQ (a.getChangeCount(), b.getChangeCount()) << tick << " " << i;
            for (int k = 0; k < ADspParam::blockSize; ++k)
                ASSERT_EQ (a.getValue (k), b.getValue (k)) << tick << " " << i << " " << k;
            // A tick counts as idle when every parameter is either not smoothing or has finished
            // its ramp.
            allStill = allStill && (! a.isSmoothing() || a.isSmoothDone());
        }
        idleTicks += allStill ? 1 : 0;
        skippedTicks += clocked.params[0]->calls == before ? 1 : 0;
    }

    // The quiet stretches are mostly skipped.
    EXPECT_GT (idleTicks, 1000);
    // Allows up to 200 idle ticks to still get a pass, for example around the edges of the quiet
    // stretches.
    EXPECT_GT (skippedTicks, idleTicks - 200);
}

TEST (ParamClock, StillParametersAreSkippedUntilARampStartsOrSmoothingIsTurnedOn)
{
    SmoothingRig rig (2);
    auto& a = *rig.params[0];
    auto& b = *rig.params[1];
    auto tick = [&] { rig.root.clock.tick (64); };

    tick();
    const int calls = a.calls;
    tick();
    // The first tick settles everything. After that nothing moves, so the second tick passes over
    // no parameter.
    EXPECT_EQ (a.calls, calls);   // nothing moves: no pass

    a.setValue (9.0f, 1);         // a ramp: passes until it arrives
    tick();
    EXPECT_EQ (a.calls, calls + 1);
    // b is still, yet it is smoothed too: once any ramp runs, the pass covers every parameter.
    EXPECT_EQ (b.calls, calls + 1);
    // The loop is capped at 200 ticks so that a ramp which never arrives fails the test instead of
    // hanging it.
    for (int i = 0; i < 200 && ! a.isSmoothDone(); ++i)
        tick();
    EXPECT_TRUE (a.isSmoothDone());
    EXPECT_EQ (a.getStoredValue(), 9.0f);
    const int arrived = a.calls;
    tick();
    EXPECT_EQ (a.calls, arrived);

    // A ramp left behind when smoothing is turned off runs on once it is turned on again.
    a.setValue (1.0f, 1);
    // Leaves a ramp unfinished with smoothing off. The next ticks do not advance it, so it stays
    // not done.
    a.setSmoothing (false);
    tick();
    tick();
    const int off = a.calls;
    tick();
    EXPECT_EQ (a.calls, off);
    EXPECT_FALSE (a.isSmoothDone());
    a.setSmoothing (true);
    tick();
    EXPECT_EQ (a.calls, off + 1);
    // Turning smoothing back on brings one pass, and that pass finishes the ramp.
    EXPECT_TRUE (a.isSmoothDone());
}

TEST (GlobalClock, WrapsModulo2To32)
{
    auto& clock = GlobalClock::instance();
    EXPECT_EQ (&clock, &GlobalClock::instance());

    // 2^32 - 32 plus 64 wraps past 2^32 and lands on 32.
    clock.setSampleCount (4294967295u - 31u);
    clock.advance (64);
    EXPECT_EQ (clock.getSampleCount(), 32u);
    clock.setSampleCount (0);
}

TEST (HostInfo, StartsAt120BpmIn4Of4WithoutAPosition)
{
    TestRoot root;
    const HostInfo& info = *root.hostInfo;
    EXPECT_EQ (info.getBlockSize(), 1024);
    EXPECT_DOUBLE_EQ (info.getTempo(), 120.0);
    EXPECT_EQ (info.getNumerator(), 4);
    EXPECT_EQ (info.getDenominator(), 4);
    EXPECT_DOUBLE_EQ (info.getBarLength(), 4.0);
    EXPECT_DOUBLE_EQ (info.getRawPpqPosition(), -1.0);
    EXPECT_DOUBLE_EQ (info.getBarStart(), -1.0);
    EXPECT_FALSE (info.isPlaying());
}

TEST (HostInfo, PositionFollowsTheGlobalClockWhenTheHostGivesNone)
{
    TestRoot root;
    GlobalClock::instance().setSampleCount (44100);
    // 44100 samples at 44.1 kHz is one second, which at 120 bpm is 2 beats. The sample position
    // stays 0 because the host gave none.
    EXPECT_DOUBLE_EQ (root.hostInfo->getPpqPosition(), 2.0);
    EXPECT_DOUBLE_EQ (root.hostInfo->getSamplePosition(), 0.0);
    GlobalClock::instance().setSampleCount (0);
}

TEST (HostInfo, HostPositionSetsSamplePositionGlobalClockAndBeatsPerBlock)
{
    TestRoot root;
    HostInfo& info = *root.hostInfo;
    info.setPpqPosition (8.0);
    // 8 beats at 120 bpm is 4 seconds, and 4 × 44100 = 176400 samples.
    EXPECT_DOUBLE_EQ (info.getRawSamplePosition(), 176400.0);
    EXPECT_EQ (GlobalClock::instance().getSampleCount(), 176400u);
    // One 64-sample sub-block at 2 beats per second is 128/44100 beats.
    EXPECT_DOUBLE_EQ (info.getBeatsPerBlock(), 64.0 * 2.0 / 44100.0);
    EXPECT_DOUBLE_EQ (info.getSamplePosition(), 176400.0);

    info.setPpqPosition (-1.0); // keeps the sample position and the clock
    EXPECT_DOUBLE_EQ (info.getRawSamplePosition(), 176400.0);
    EXPECT_EQ (GlobalClock::instance().getSampleCount(), 176400u);

    info.setSamplePosition (1e30); // huge: low 32 bits of the truncated value
    EXPECT_EQ (GlobalClock::instance().getSampleCount(), HostInfo::toClockCount (1e30));
    info.setSamplePosition (INFINITY); // not finite: the clock stays
    EXPECT_EQ (GlobalClock::instance().getSampleCount(), HostInfo::toClockCount (1e30));
    GlobalClock::instance().setSampleCount (0);
}

TEST (HostInfo, ClockCountKeepsTheLow32BitsOfTheTruncatedValue)
{
    struct Case { double in; uint32_t out; };
    // 176400.9 truncates to 176400, 2^32 + 5 wraps to 5, -1 wraps to 2^32 - 1, and NaN gives 0.
    const Case cases[] = {
        { 176400.9, 176400u }, { 4294967296.0 + 5.0, 5u }, { -1.0, 4294967295u },
        { 1e19, static_cast<uint32_t> (std::fmod (1e19, 4294967296.0)) }, { NAN, 0u },
    };

    for (const auto& c : cases)
        EXPECT_EQ (HostInfo::toClockCount (c.in), c.out) << c.in;
}

TEST (HostInfo, PositionStaysWithinTheBarAfterTheLastBarStart)
{
    TestRoot root;
    HostInfo& info = *root.hostInfo;
    info.setBarStart (4.0);
    info.setPpqPosition (9.5);
    // With the bar starting at 4 and 4 beats per bar, 9.5 folds back into the bar as 4 + (9.5 - 4)
    // mod 4 = 5.5.
    EXPECT_DOUBLE_EQ (info.getPpqPosition(), 5.5);

    info.setPpqPosition (6.0);
    // 6.0 already lies inside the bar that starts at 4, so it is returned as it is.
    EXPECT_DOUBLE_EQ (info.getPpqPosition(), 6.0);
    GlobalClock::instance().setSampleCount (0);
}

TEST (HostInfo, AdvanceBlockMovesThePositionAndTheBarStart)
{
    TestRoot root;
    HostInfo& info = *root.hostInfo;
    info.setBarStart (0.0);
    info.setPpqPosition (3.99);

    const double perBlock = info.getBeatsPerBlock();
    info.advanceBlock();
    EXPECT_DOUBLE_EQ (info.getRawPpqPosition(), 3.99 + perBlock);
    // 3.99 plus about 0.0029 is still below 4, so the bar start has not moved yet.
    EXPECT_DOUBLE_EQ (info.getBarStart(), 0.0);

    for (int i = 0; i < 10; ++i)
        info.advanceBlock();

    // Ten more blocks add about 0.029 beats, which crosses beat 4, so the bar start moves one bar
    // of 4 beats on.
    EXPECT_DOUBLE_EQ (info.getBarStart(), 4.0);
    GlobalClock::instance().setSampleCount (0);
}

TEST (HostInfo, SignatureSetsTheBarLengthAndRefusesZeroOrBelow)
{
    TestRoot root;
    HostInfo& info = *root.hostInfo;
    info.setNumerator (3);
    EXPECT_DOUBLE_EQ (info.getBarLength(), 3.0);
    info.setDenominator (8);
    // Bar length is counted in quarter beats: 3/4 gives 3, and 3/8 gives 3 × 4/8 = 1.5.
    EXPECT_DOUBLE_EQ (info.getBarLength(), 1.5);

    info.setDenominator (0);
    info.setNumerator (-2);
    EXPECT_EQ (info.getNumerator(), 3);
    EXPECT_EQ (info.getDenominator(), 8);
    // A zero denominator and a negative numerator are refused, so 3/8 and its bar length stay.
    EXPECT_DOUBLE_EQ (info.getBarLength(), 1.5);

    info.setTempo (0.0);
    info.setTempo (-5.0);
    info.setTempo (NAN);
    EXPECT_DOUBLE_EQ (info.getTempo(), 120.0);
    // Zero, negative and NaN tempos are refused, so 120 stays and the root still reports a tempo.
    EXPECT_TRUE (info.hasTempo());
    info.setTempo (90.0);
    EXPECT_DOUBLE_EQ (info.getTempo(), 90.0);
}
