// The level parameters and the level meters: rest states, the peak scan, hold and decay
// per read, silence, the stereo meter's dB text, and a meter fed through an engine.

#include "modules/control/LevelParams.h"
#include "modules/control/VuMeters.h"
#include "modules/signal/SignalModules.h"

#include "ControlTestSupport.h"
#include "support/DescribedEngine.h"

#include "engine/model/ParamKinds.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using namespace velta;
using namespace velta::test;

namespace
{
    using Block = std::array<float, 64>;

    // A 64-sample block with every sample set to x.
    Block filled (float x)
    {
        Block b;
        b.fill (x);
        return b;
    }

    // A meter in a root, fed block by block as its clock ticks would feed it.
    struct Meter
    {
        // Mono meter by default; the stereo tests pass VuMeter_S::typeId instead.
        explicit Meter (int typeId = VuMeter::typeId) : root (makeRoot())
        {
            meter = addModule<VuMeter> (*root, typeId);
        }

        VuParam& level() const { return *meter->getLevelParam(); }

        // The block arrives as the level's modulation, then the clock tick scans it.
        void feed (const Block& block, VuParam* target = nullptr)
        {
            (target != nullptr ? *target : level()).receiveModulation (block.data(), 64, 0, false);
            // The modulation has to arrive before the tick, which scans the block it last
            // received. Each tick counts 64 samples, the size of a block, and the hold times below
            // are reckoned in those blocks.
            meter->clockTick (64);
        }

        void feedBlocks (int count, float x)
        {
            for (int i = 0; i < count; ++i)
                feed (filled (x));
        }

        // Direction index 1 scans downwards. The rest level follows only at the next resetLevel or
        // reset.
        void setDown() const { meter->getDirectionParam()->setIndex (1); }

        // The root owns the meter; meter points into it.
        std::unique_ptr<CompoundModule> root;
        VuMeter* meter = nullptr;
    };

    struct CodeCount : Observer
    {
        void update (Observable*, int code) override
        {
            // Only valueChanged notifications are counted; all other codes are ignored.
            if (code == Notification::valueChanged)
                ++changes;
        }
        int changes = 0;
    };
} // namespace

TEST (VuMeter, HasItsLevelAndBallisticsInTheOrderAlgorithmsAddressThem)
{
    Meter m;
    auto* meter = m.meter;
    EXPECT_EQ (meter->getName(), "Meter");
    EXPECT_EQ (meter->getClassName(), "VuMeter");
    EXPECT_EQ (meter->getHelpId(), "VuMeter");
    // The meter does no audio processing of its own; it is registered with the root's parameter
    // clock as a fast observer instead.
    EXPECT_FALSE (meter->needsProcess());
    EXPECT_TRUE (meter->getMonoInputs().empty());
    EXPECT_TRUE (meter->getMonoOutputs().empty());
    EXPECT_TRUE (meter->getStereoOutputs().empty());
    EXPECT_TRUE (m.root->getEngineParamClock()->isFastObserver (meter));

    struct Row
    {
        const char* name;
        float min, max, value;
        const char* helpId;
    };
    // Level rests at 0.01, that is 20 * log10(0.01) = -40 dB, on a scale from -60 to 0 dB.
    const Row rows[] = { { "Level", -60.0f, 0.0f, 0.01f, "VuMeterA" }, { "Direction", 0.0f, 1.0f, 0.0f, "VuMeterB" },
                         { "Decay", 0.0f, 0.95f, 0.5f, "VuMeterC" },   { "Hold", 0.0f, 5.0f, 0.5f, "VuMeterD" },
                         { "Inertia", 0.0f, 500.0f, 0.0f, "VuMeterE" } };
    ASSERT_EQ (meter->getParams().size(), std::size (rows));
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        SCOPED_TRACE (rows[i].name);
        auto* p = meter->getParams()[i];
        EXPECT_EQ (p->getName(), rows[i].name);
        EXPECT_EQ (p->getMin(), rows[i].min);
        EXPECT_EQ (p->getMax(), rows[i].max);
        EXPECT_FLOAT_EQ (p->getStoredValue(), rows[i].value);
        EXPECT_EQ (p->getHelpId(), rows[i].helpId);
        EXPECT_EQ (p->getKind(), 0);
        EXPECT_FALSE (p->isSmoothable());
    }
    EXPECT_TRUE (isMeterParam (m.level()));
    EXPECT_EQ (m.level().getClassName(), "VuParam");
    // Only the first parameter, Level, counts as a meter parameter.
    for (size_t i = 1; i < meter->getParams().size(); ++i)
        EXPECT_FALSE (isMeterParam (*meter->getParams()[i]));
}

TEST (VuMeter, TheStereoMeterAddsTheRightLevelItsTextAndAFallbackSwitch)
{
    Meter m (VuMeter_S::typeId);
    auto* stereo = dynamic_cast<VuMeter_S*> (m.meter);
    ASSERT_NE (stereo, nullptr);
    EXPECT_EQ (stereo->getName(), "Meter Stereo");
    EXPECT_EQ (stereo->getClassName(), "VuMeter_S");

    std::vector<std::string> names;
    for (auto* p : stereo->getParams())
        names.push_back (p->getName());
    // The five parameters of the mono meter come first; R Level, Display and Fallback follow.
    EXPECT_EQ (names, (std::vector<std::string> { "L Level", "Direction", "Decay", "Hold", "Inertia", "R Level", "Display", "Fallback" }));

    auto* right = stereo->getRightLevelParam();
    EXPECT_TRUE (isMeterParam (*right));
    EXPECT_EQ (right->getMin(), -60.0f);
    EXPECT_EQ (right->getMax(), 0.0f);
    EXPECT_FLOAT_EQ (right->getLevel(), 0.01f);
    // Before any tick the display reads "-inf" at level 0, not the -40 dB rest of the levels.
    EXPECT_EQ (stereo->getDisplayParam()->getText(), "-inf");
    EXPECT_EQ (stereo->getDisplayParam()->getLevel(), 0.0f);
    EXPECT_FALSE (isMeterParam (*stereo->getDisplayParam()));
    EXPECT_EQ (stereo->getFallbackParam()->getIndex(), 1);
}

TEST (VuParam, RestsAtMinus40UpwardsAndJustBelowFullScaleDownwards)
{
    Meter up;
    EXPECT_FLOAT_EQ (up.level().getLevel(), 0.01f);
    // Position maps -60..0 dB onto 0..1: (-40 + 60) / 60 = 1/3.
    EXPECT_NEAR (up.level().getPosition(), 20.0 / 60.0, 1e-5);
    EXPECT_EQ (up.level().getValueText(), "-40");

    Meter down;
    down.setDown();
    down.level().resetLevel();
    EXPECT_FLOAT_EQ (down.level().getLevel(), 0.99f);
    // 20 * log10(0.99) = -0.0873 dB, giving (60 - 0.0873) / 60 = 0.99855.
    EXPECT_NEAR (down.level().getPosition(), 0.99855, 1e-5);

    // With nothing held, the first read already takes a step: Decay 0.5 of the way.
    EXPECT_NEAR (up.level().getNormalisedValue(), (20.0 * std::log10 (0.005) + 60.0) / 60.0, 1e-5);
    EXPECT_FLOAT_EQ (up.level().getLevel(), 0.005f);
    down.level().getNormalisedValue();
    // Downwards the read moves half the way from 0.99 to 1.0, so each direction falls back towards
    // its own end.
    EXPECT_FLOAT_EQ (down.level().getLevel(), 1.0f - 0.5f * 0.01f);
}

TEST (VuParam, APeakHoldsForHoldTimesTheRateThenFallsADecayShareEachRead)
{
    Meter m;
    Block peak = filled (0.0f);
    peak[10] = -0.5f;
    m.feed (peak);
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.5f);
    EXPECT_FLOAT_EQ (m.level().getStoredValue(), 0.5f);
    // 20 * log10(0.5) = -6.02 dB, giving a position of (60 - 6.02) / 60 = 0.8997.
    EXPECT_EQ (m.level().getValueText(), "-6.02");
    EXPECT_NEAR (m.level().getNormalisedValue(), 0.8997, 1e-4);

    // Hold 0.5 s at 44100 Hz: 22050 samples, that is 344 more blocks are still held.
    m.feedBlocks (344, 0.0f);
    // Reads taken while holding return the position unchanged, so repeated reads do not decay the
    // level.
    for (int read = 0; read < 3; ++read)
        EXPECT_FLOAT_EQ (m.level().getNormalisedValue(), m.level().getPosition());
    // 22050 / 64 = 344.5, so the peak block plus 344 silent ones is still inside the hold.
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.5f);
    EXPECT_TRUE (m.level().isHolding());

    // One block more and each read closes half the gap to the last magnitude, 0.
    m.feedBlocks (1, 0.0f);
    m.level().getNormalisedValue();
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.25f);
    EXPECT_FALSE (m.level().isHolding());
    m.level().getNormalisedValue();
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.125f);

    // A new peak above the level restarts the hold.
    m.feedBlocks (1, 0.2f);
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.2f);
    EXPECT_TRUE (m.level().isHolding());
}

TEST (VuParam, WithDecayZeroAReadAfterTheHoldLandsOnTheLastMagnitude)
{
    Meter m;
    m.meter->getDecayParam()->setValue (0.0f);
    m.meter->getHoldParam()->setValue (0.0f);
    Block b = filled (0.1f);
    b[3] = 0.9f;
    // The last sample's magnitude, 0.3, and not the 0.9 peak, is where a decay of 0 lands.
    b[63] = -0.3f;
    m.feed (b);
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.9f);
    m.level().getNormalisedValue();
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.3f);
}

TEST (VuParam, WithoutASourceTheInitialInputOfOnesIsFullScale)
{
    Meter up;
    // A tick with nothing received scans the module's initial block of ones: level 1.0, 0 dB.
    up.meter->clockTick (64);
    EXPECT_FLOAT_EQ (up.level().getLevel(), 1.0f);
    EXPECT_FLOAT_EQ (up.level().getNormalisedValue(), 1.0f);

    // Downwards nothing lies below the rest level, and reads fall back towards 1.0.
    Meter down;
    down.setDown();
    down.level().resetLevel();
    down.meter->clockTick (64);
    EXPECT_FLOAT_EQ (down.level().getLevel(), 0.99f);
    down.meter->getHoldParam()->setValue (0.0f);
    down.level().getNormalisedValue();
    // With hold 0 the read moves half the way from 0.99 towards the last magnitude 1.0, giving
    // 0.995.
    EXPECT_FLOAT_EQ (down.level().getLevel(), 0.995f);
}

TEST (VuParam, ADownwardMeterFollowsTheSmallestMagnitude)
{
    Meter m;
    m.setDown();
    m.level().resetLevel();
    for (int i = 0; i < 100; ++i)
    {
        m.feedBlocks (1, 0.25f);
        m.level().getNormalisedValue();
        // The read moves towards the last magnitude, 0.25, which is the level already, so it stays
        // put.
        ASSERT_FLOAT_EQ (m.level().getLevel(), 0.25f) << "block " << i;
    }
    Block deeper = filled (0.5f);
    deeper[20] = 0.1f;
    m.feed (deeper);
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.1f);
}

TEST (VuParam, ASilentInputIsNotScannedAndFallsBackTowardsItsRest)
{
    Meter m;
    m.meter->getHoldParam()->setValue (0.0f);
    m.feedBlocks (1, 0.8f);
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.8f);

    // Going silent stops the scan and puts the level back to its rest at once. The blocks fed
    // while silent are ignored.
    m.level().ADspConnectable::setSilent (true);
    EXPECT_FALSE (m.level().isRunning());
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.01f);
    m.feedBlocks (3, 0.9f);
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.01f);
    m.level().getNormalisedValue();
    // A read still decays: half the way from 0.01 towards 0.
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.005f);

    m.level().ADspConnectable::setSilent (false);
    m.feedBlocks (1, 0.9f);
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.9f);
}

TEST (VuParam, SamplesThatAreNotNumbersNeverBecomeTheLevel)
{
    Meter m;
    m.meter->getHoldParam()->setValue (0.0f);
    Block b = filled (0.2f);
    b[5] = std::numeric_limits<float>::quiet_NaN();
    b[6] = std::numeric_limits<float>::infinity();
    b[63] = -std::numeric_limits<float>::infinity();
    m.feed (b);
    // NaN and both infinities are skipped, so the level comes from the finite 0.2 samples.
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.2f);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (std::isfinite (m.level().getNormalisedValue()));
    m.feedBlocks (1, 0.7f);
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.7f);
}

TEST (VuParam, HoldTimesFollowTheHostsRate)
{
    Meter m;
    m.meter->setSampleRate (88200);
    EXPECT_FLOAT_EQ (m.level().getSampleRate(), 88200.0f);
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.01f);

    // Half a second at 88.2 kHz is 44100 samples: 689 blocks after the peak still hold.
    m.feedBlocks (1, 0.5f);
    m.feedBlocks (689, 0.0f);
    m.level().getNormalisedValue();
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.5f);
    m.feedBlocks (1, 0.0f);
    m.level().getNormalisedValue();
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.25f);
}

TEST (StringVuParam, NotifiesOncePerNewTextAndItsObserverReadsTheLevelThatCameWithIt)
{
    Meter m (VuMeter_S::typeId);
    auto& display = *static_cast<VuMeter_S*> (m.meter)->getDisplayParam();

    struct LevelSeen : Observer
    {
        explicit LevelSeen (StringVuParam& p) : param (p) {}
        void update (Observable*, int code) override
        {
            if (code == Notification::valueChanged)
                levels.push_back (param.getLevel());
        }
        StringVuParam& param;
        std::vector<float> levels;
    } seen (display);
    display.addObserver (&seen);

    display.setTextAndLevel ("-6.02", 0.5f);
    // The same text is not announced again, but the level still moves to 0.5001.
    display.setTextAndLevel ("-6.02", 0.5001f);
    // The observer sees 0.5 and not the earlier 0, so the level is already stored when the
    // notification goes out.
    EXPECT_EQ (seen.levels, (std::vector<float> { 0.5f }));
    EXPECT_FLOAT_EQ (display.getLevel(), 0.5001f);
    display.setTextAndLevel ("0.00", 1.0f);
    EXPECT_EQ (seen.levels, (std::vector<float> { 0.5f, 1.0f }));
    display.removeObserver (&seen);
}

TEST (VuMeter, TheStereoMeterWritesItsLeftLevelAsText)
{
    // Silence on the left stays at rest, -40 dB; the right level never reaches the text.
    Meter m (VuMeter_S::typeId);
    auto* stereo = static_cast<VuMeter_S*> (m.meter);
    // A right level of 0.9 is fed; the display text below ignores it.
    stereo->getRightLevelParam()->receiveModulation (filled (0.9f).data(), 64, 0, false);
    m.feed (filled (0.0f));
    EXPECT_EQ (stereo->getDisplayParam()->getText(), "-40");
    EXPECT_FLOAT_EQ (stereo->getDisplayParam()->getLevel(), 0.01f);
    EXPECT_FLOAT_EQ (stereo->getRightLevelParam()->getLevel(), 0.9f);

    Meter unfed (VuMeter_S::typeId);
    unfed.meter->clockTick (64);
    // An unfed stereo meter scans its initial ones, so the text reads 0 dB.
    EXPECT_EQ (static_cast<VuMeter_S*> (unfed.meter)->getDisplayParam()->getText(), "0.00");

    // Without reads the text keeps the highest level seen.
    m.feed (filled (0.5f));
    // Decay happens only on reads, so 1000 silent blocks with no read leave the 0.5 peak in the
    // text.
    m.feedBlocks (1000, 0.0f);
    EXPECT_EQ (stereo->getDisplayParam()->getText(), "-6.02");
}

TEST (VuMeter, FallbackAndInertiaChangeNothing)
{
    // Each trace stores 40 pairs of level position and display level, for one Fallback and Inertia
    // setting.
    auto run = [] (int fallback, float inertia) {
        Meter m (VuMeter_S::typeId);
        auto* stereo = static_cast<VuMeter_S*> (m.meter);
        stereo->getFallbackParam()->setIndex (fallback);
        stereo->getInertiaParam()->setValue (inertia);
        std::vector<float> trace;
        for (int i = 0; i < 40; ++i)
        {
            m.feedBlocks (1, 0.1f + 0.02f * static_cast<float> (i % 7));
            trace.push_back (m.level().getNormalisedValue());
            trace.push_back (stereo->getDisplayParam()->getLevel());
        }
        return trace;
    };
    const auto reference = run (1, 0.0f);
    // Neither Fallback 0 nor Inertia 500 moves a single value of the trace.
    EXPECT_EQ (run (0, 0.0f), reference);
    EXPECT_EQ (run (1, 500.0f), reference);
}

TEST (VuMeter, DirectionChangesTheScanAtOnceAndTheRestOnlyAtTheNextReset)
{
    Meter m;
    m.setDown();
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.01f);
    // The downward scan takes hold at once: 0.005 lies below the 0.01 rest and becomes the level.
    m.feedBlocks (1, 0.005f);
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.005f);
    // Only reset brings in the downward rest level, 0.99.
    m.meter->reset();
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.99f);
}

TEST (VuMeter, ASilenceChangeOfTheRightInputResetsOnlyTheRightLevel)
{
    Meter m (VuMeter_S::typeId);
    auto* right = static_cast<VuMeter_S*> (m.meter)->getRightLevelParam();
    right->receiveModulation (filled (0.6f).data(), 64, 0, false);
    m.feed (filled (0.7f));
    right->ADspConnectable::setSilent (true);
    // The right level drops back to its 0.01 rest, while the left keeps 0.7 and goes on running.
    EXPECT_FLOAT_EQ (right->getLevel(), 0.01f);
    EXPECT_FLOAT_EQ (m.level().getLevel(), 0.7f);
    EXPECT_TRUE (m.level().isRunning());
}

TEST (VuMeter, MeasuresTheSignalWiredToItsLevelInAnEngine)
{
    // Both module sets are registered before the engine is built from its description.
    registerSignalModules (DspModuleFactory::instance());
    registerControlModules (DspModuleFactory::instance());
    DescribedEngine engine (true, moduleXml (31, "Split") + moduleXml (97, "Meter") + link (true, 0, "St Out", 2, "In")
                                      + link (false, 2, "Out L", 3, "Level"));
    ASSERT_TRUE (engine.loaded) << engine.error;
    auto* meter = engine.module<VuMeter> (3);
    ASSERT_NE (meter, nullptr);

    // The left input is a 0.5 sine and the right a constant 0.9. The meter, wired to Out L, must
    // read about 0.5, that is -6.02 dB, rather than 0.9.
    engine.feed (sineWave (4410, 441.0, 44100.0, 0.5f), std::vector<float> (4410, 0.9f));
    EXPECT_NEAR (meter->getLevelParam()->getLevel(), 0.5f, 1e-3f);
    EXPECT_EQ (meter->getLevelParam()->getValueText(), "-6.02");
}
