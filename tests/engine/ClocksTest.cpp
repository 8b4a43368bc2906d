#include "EngineTestSupport.h"

#include "engine/model/GlobalClock.h"

#include <gtest/gtest.h>

#include <cmath>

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
    EXPECT_EQ (slowTicks (64, 40), (std::vector<int> { 1, 17, 33 }));
    EXPECT_EQ (slowTicks (1000, 6), (std::vector<int> { 1, 3, 5 }));
    EXPECT_TRUE (slowTicks (0, 50).empty());
}

TEST (ParamClock, SlowObserverGetsTheTickCountNotTheSamplesSinceItsLastCall)
{
    TestRoot root;
    TestModule module (&root);
    root.clock.addObserver (&module);

    for (int i = 0; i < 17; ++i)
        root.clock.tick (64);

    EXPECT_EQ (module.ticks, (std::vector<int> { 64, 64 }));
    root.clock.removeObserver (&module);
}

TEST (ParamClock, TickSmoothesBeforeTheEveryBlockObserversRun)
{
    struct Reader : TestModule
    {
        using TestModule::TestModule;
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
    EXPECT_NEAR (reader.seen, 1.0f, 1e-5f);

    root.clock.removeObserver (&reader);
    root.clock.removeObserver (&reader); // in neither list: nothing
    EXPECT_FALSE (root.clock.isRegistered (&reader));
}

TEST (GlobalClock, WrapsModulo2To32)
{
    auto& clock = GlobalClock::instance();
    EXPECT_EQ (&clock, &GlobalClock::instance());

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
    EXPECT_DOUBLE_EQ (root.hostInfo->getPpqPosition(), 2.0);
    EXPECT_DOUBLE_EQ (root.hostInfo->getSamplePosition(), 0.0);
    GlobalClock::instance().setSampleCount (0);
}

TEST (HostInfo, HostPositionSetsSamplePositionGlobalClockAndBeatsPerBlock)
{
    TestRoot root;
    HostInfo& info = *root.hostInfo;
    info.setPpqPosition (8.0);
    EXPECT_DOUBLE_EQ (info.getRawSamplePosition(), 176400.0);
    EXPECT_EQ (GlobalClock::instance().getSampleCount(), 176400u);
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
    EXPECT_DOUBLE_EQ (info.getPpqPosition(), 5.5);

    info.setPpqPosition (6.0);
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
    EXPECT_DOUBLE_EQ (info.getBarStart(), 0.0);

    for (int i = 0; i < 10; ++i)
        info.advanceBlock();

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
    EXPECT_DOUBLE_EQ (info.getBarLength(), 1.5);

    info.setDenominator (0);
    info.setNumerator (-2);
    EXPECT_EQ (info.getNumerator(), 3);
    EXPECT_EQ (info.getDenominator(), 8);
    EXPECT_DOUBLE_EQ (info.getBarLength(), 1.5);

    info.setTempo (0.0);
    info.setTempo (-5.0);
    info.setTempo (NAN);
    EXPECT_DOUBLE_EQ (info.getTempo(), 120.0);
    EXPECT_TRUE (info.hasTempo());
    info.setTempo (90.0);
    EXPECT_DOUBLE_EQ (info.getTempo(), 90.0);
}
