/*
 * Tests Sensor, the windowed RMS level detector, and Compressor, which turns detected levels into
 * gains through a prebuilt table, on their own without an engine. The Compressor constructor takes
 * the rate, a linear threshold, the ratio, attack ms, release ms, knee dB, auto gain and expander
 * mode, in that order. compressorGain recomputes the static curve in double precision so that
 * table entries can be compared with it. instantCompressor yields a compressor that detects single
 * samples, whose gain moves in one step, and whose table is already built. The last tests check
 * the handover of tables between a building thread and the gain steps: a rebuild waits until the
 * newest table has been read.
 */
#include "modules/control/Compressor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace velta;

namespace
{
    // The compressor curve with its soft knee, worked in double precision: the gain at
    // level m for threshold t dB, ratio r and knee k dB (0 drawn as 0.1).
    double compressorGain (double m, double t, double r, double k)
    {
        // A knee of 0.1 dB stands in for a hard knee, so the knee branch below never divides by
        // zero.
        if (k == 0.0)
            k = 0.1;
        // Levels are floored at 1e-24 to keep log10 finite. A zero level lands far below any
        // threshold and returns 1 before the division at the end.
        const double in = 20.0 * std::log10 (std::max (1e-24, m));
        const double start = t - k / 2.0, end = t + k / 2.0;
        if (in <= start)
            return 1.0;
        double out;
        if (in <= end)
        {
            // w runs from 0 to 1 across the knee. y runs from the knee's start to the compressor
            // line at its end, (end - t) r + t. Blending with weight 1 - w gives out = in at the
            // knee's start and out = y at its end.
            const double w = (in - start) / k;
            const double y = w * ((end - t) * r + t - start) + start;
            out = (in - y) * (1.0 - w) + y;
        }
        else
        {
            // Above the knee the curve is the straight compressor line. For t = -20 and r = 0.25,
            // an input of 0 dB gives -15 dB.
            out = (in - t) * r + t;
        }
        // The result is the linear gain that takes level m to out. For m = 1 with the example
        // above, that is 10^(-0.75) ≈ 0.17783.
        return std::pow (10.0, out / 20.0) / m;
    }

    // A compressor whose table is built and whose gain moves at once in both directions,
    // detecting single samples.
    std::unique_ptr<Compressor> instantCompressor (double rate, float thresholdDb, float ratio, bool expander)
    {
        // The threshold is converted from dB to linear. Attack, release and knee are all 0, and
        // auto gain is off.
        auto c = std::make_unique<Compressor> (rate, std::pow (10.0f, thresholdDb / 20.0f), ratio, 0.0f, 0.0f, 0.0f, false, expander);
        // An RMS time of 0 clamps the detector window to one sample, so the level is the sample's
        // magnitude.
        c->setRmsTime (0.0f);
        // The first rebuild always succeeds, because no earlier table is waiting to be taken up.
        EXPECT_TRUE (c->rebuildIfDirty());
        return c;
    }
} // namespace

//==============================================================================
TEST (Sensor, WindowIsClampedToOneTo44100AndASameWindowKeepsTheSum)
{
    Sensor sensor;
    // A new sensor starts with a window of 10 samples.
    EXPECT_EQ (sensor.getWindow(), 10);

    // The window is clamped to the range 1..44100.
    for (auto [asked, got] : { std::pair { 0, 1 }, { -5, 1 }, { 50000, 44100 }, { 44100, 44100 }, { 300, 300 } })
    {
        sensor.setWindow (asked);
        EXPECT_EQ (sensor.getWindow(), got) << asked;
    }

    sensor.detect (0.5f);
    const float sum = sensor.getSum();
    EXPECT_GT (sum, 0.0f);
    // Setting the window it already has keeps the running sum, but any other size clears it.
    sensor.setWindow (300);
    EXPECT_EQ (sensor.getSum(), sum);
    sensor.setWindow (301);
    EXPECT_EQ (sensor.getSum(), 0.0f);
}

TEST (Sensor, WindowOfOneFollowsTheMagnitude)
{
    Sensor sensor;
    sensor.setWindow (1);
    for (float x : { 0.25f, -0.75f, 1.5f, 0.0f })
        EXPECT_NEAR (sensor.detect (x), std::abs (x), 1e-7f) << x;
}

// Over a window of 4, the samples 1, 1, 0, 0 give sqrt ((1 + 1) / 4) ≈ 0.707. Two more zeros push
// both ones out.
TEST (Sensor, RmsOverTheWindow)
{
    Sensor sensor;
    sensor.setWindow (4);
    float level = 0.0f;
    for (float x : { 1.0f, 1.0f, 0.0f, 0.0f })
        level = sensor.detect (x);
    EXPECT_NEAR (level, std::sqrt (0.5f), 1e-6f);
    for (float x : { 0.0f, 0.0f })
        level = sensor.detect (x);
    EXPECT_NEAR (level, 0.0f, 1e-9f);
}

// Loud samples leaving the window take back more than rounding added: the sum never
// goes below 0. A NaN empties the window instead of staying in the sum.
TEST (Sensor, RunningSumStaysAtOrAboveZero)
{
    Sensor sensor;
    sensor.setWindow (7);
    std::mt19937 generator (3);
    std::uniform_real_distribution<float> exponent (-4.0f, 4.0f);
    for (int i = 0; i < 100000; ++i)
    {
        // The levels span 1e-4 to 1e4, so squares differing by up to sixteen decades enter and
        // leave the sum.
        sensor.detect (std::pow (10.0f, exponent (generator)));
        ASSERT_GE (sensor.getSum(), 0.0f) << i;
    }

    const float level = sensor.detect (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (sensor.getSum(), 0.0f);
    EXPECT_TRUE (std::isfinite (level));
    for (int i = 0; i < 7; ++i)
        sensor.detect (0.5f);
    EXPECT_NEAR (sensor.detect (0.5f), 0.5f, 1e-6f) << "the window is whole again";
}

//==============================================================================
TEST (Compressor, TableEntriesForMinus20dBFourToOneHardKnee)
{
    // The last two arguments turn auto gain on and leave expander mode off.
    Compressor c (44100.0, 0.1f, 0.25f, 1.0f, 100.0f, 0.0f, true, false);
    EXPECT_TRUE (c.isDirty()) << "built at the first idle";
    // Until the rebuild, every entry is 1.
    EXPECT_EQ (c.getTableEntry (5000), 1.0f);
    ASSERT_TRUE (c.rebuildIfDirty());

    // The table spans levels from 0 to about 2 in steps of roughly 0.0002, so entry 5000 sits near
    // 1.0 and entry 9999 near 2.0.
    EXPECT_FLOAT_EQ (c.getTableLevel (5000), 0.99994123f);
    EXPECT_FLOAT_EQ (c.getTableLevel (9999), 1.9999071f);
    EXPECT_NEAR (c.getThresholdDb(), -20.0f, 1e-5f);

    // Entry 500 sits at level ≈ 0.1, the -20 dB threshold, and entry 400 lies below it. At entry
    // 1000 (about -14 dB) the output is -20 + 6 × 0.25 ≈ -18.5 dB, a gain of about -4.5 dB, i.e.
    // 0.5946.
    EXPECT_EQ (c.getTableEntry (400), 1.0f);
    EXPECT_NEAR (c.getTableEntry (500), 0.99892f, 1e-5f);
    EXPECT_NEAR (c.getTableEntry (1000), 0.59460f, 1e-5f);
    EXPECT_NEAR (c.getTableEntry (5000), 0.17784f, 1e-5f);
    // The make-up gain is 20 dB × (1 - 0.25) = +15 dB.
    EXPECT_NEAR (c.getMakeUpGain(), 5.6234f, 1e-4f);

    // These entries straddle the threshold, plus a few far above it. The tolerance is 2e-6,
    // relative once the gain exceeds 1.
    for (int i : { 0, 499, 500, 501, 502, 503, 800, 2500, 9999 })
    {
        const double expected = compressorGain (c.getTableLevel (i), -20.0, 0.25, 0.0);
        EXPECT_NEAR (c.getTableEntry (i), expected, 2e-6 * std::max (1.0, expected)) << i;
    }
}

TEST (Compressor, SoftKneeBlendsIntoTheCompressorLine)
{
    // The constructor takes the threshold as a linear level, while setThreshold takes dB.
    Compressor c (48000.0, std::pow (10.0f, -12.0f / 20.0f), 0.5f, 1.0f, 100.0f, 12.0f, false, false);
    c.setThreshold (-12.0f);
    ASSERT_TRUE (c.rebuildIfDirty());
    // Auto gain is off here, so the make-up gain stays 1.
    EXPECT_EQ (c.getMakeUpGain(), 1.0f);

    for (int i = 1; i < Compressor::tableSize; i += 37)
    {
        const double expected = compressorGain (c.getTableLevel (i), -12.0, 0.5, 12.0);
        ASSERT_NEAR (c.getTableEntry (i), expected, 2e-6 * std::max (1.0, expected)) << i;
    }
}

TEST (Compressor, ExpanderEntriesFallTwoDecibelsPerDecibelBelowMinus40)
{
    Compressor c (44100.0, 0.01f, 0.5f, 1.0f, 100.0f, 0.0f, false, true);
    ASSERT_TRUE (c.rebuildIfDirty());

    // Entry 5 (level ≈ 0.001, i.e. -60 dB) lies 20 dB below -40. At 2 dB of fall per dB it comes
    // out at -40 dB, a gain of 0.1. Entry 25 (≈ -46 dB) lies 6 dB below and gets a gain of 0.5.
    EXPECT_NEAR (c.getTableEntry (5), 0.1f, 1e-4f);
    EXPECT_NEAR (c.getTableEntry (25), 0.5f, 1e-4f);
    // Entry 0, level 0, gets 1e-18 rather than 0.
    EXPECT_NEAR (c.getTableEntry (0), 1e-18f, 1e-22f);
    for (int i = 0; i < Compressor::tableSize; ++i)
    {
        if (c.getTableLevel (i) >= c.getThreshold())
        {
            ASSERT_EQ (c.getTableEntry (i), 1.0f) << i;
        }
    }
    EXPECT_EQ (c.getMakeUpGain(), 1.0f) << "the expander has no auto gain";
}

TEST (Compressor, LevelsOfTwoOrMoreUseTheLastEntry)
{
    const auto owner = instantCompressor (44100.0, -20.0f, 0.25f, false);
    Compressor& c = *owner;
    for (float x : { 2.0f, 3.0f, 1.0e6f })
    {
        float left = x, right = 0.0f;
        // Every level at or beyond the table's last level (≈ 2) reads entry 9999.
        EXPECT_FLOAT_EQ (c.processStereo (left, right), c.getTableEntry (9999)) << x;
    }
}

TEST (Compressor, ANonFiniteLevelCountsAsZero)
{
    const auto owner = instantCompressor (44100.0, -20.0f, 0.25f, false);
    Compressor& c = *owner;
    float sample = 1.0f;
    // At full scale the gain is entry 5000 (≈ 0.178).
    EXPECT_LT (c.processMono (sample), 0.2f);

    // An infinite level reads entry 0, which leaves the signal alone.
    sample = std::numeric_limits<float>::infinity();
    EXPECT_FLOAT_EQ (c.processMono (sample), 1.0f);
    EXPECT_TRUE (std::isfinite (c.getGain()));
}

TEST (Compressor, AttackOfZeroFallsAtOnceAndTimesUnderOneSampleMoveAtOnce)
{
    Compressor c (44100.0, 0.1f, 0.25f, 0.0f, 100.0f, 0.0f, false, false);
    // In compressor mode the attack sets the falling coefficient and the release the rising one.
    // 100 ms is 4410 samples at 44.1 kHz.
    EXPECT_EQ (c.getFallCoefficient(), 1.0f);
    EXPECT_FLOAT_EQ (c.getRiseCoefficient(), 1.0f / 4410.0f);

    // 0.01 ms at 44.1 kHz is under half a sample.
    c.setRelease (0.01f);
    EXPECT_EQ (c.getRiseCoefficient(), 1.0f);

    // In expander mode the roles swap: the attack sets the rising coefficient and the release the
    // falling one. 10 ms is 441 samples.
    Compressor e (44100.0, 0.1f, 0.25f, 0.01f, 0.02f, 0.0f, false, true);
    EXPECT_EQ (e.getRiseCoefficient(), 1.0f);
    EXPECT_EQ (e.getFallCoefficient(), 1.0f);
    e.setAttack (10.0f);
    e.setRelease (100.0f);
    EXPECT_FLOAT_EQ (e.getRiseCoefficient(), 1.0f / 441.0f) << "the attack opens the expander";
    EXPECT_FLOAT_EQ (e.getFallCoefficient(), 1.0f / 4410.0f);

    // An attack of 0 in expander mode is a time under one sample too.
    e.setAttack (0.0f);
    EXPECT_EQ (e.getRiseCoefficient(), 1.0f);
}

TEST (Compressor, SettersIgnoreValuesThatAreNotFinite)
{
    Compressor c (44100.0, 0.1f, 0.25f, 1.0f, 100.0f, 0.0f, false, false);
    ASSERT_TRUE (c.rebuildIfDirty());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    c.setThreshold (nan);
    c.setRatio (nan);
    c.setKnee (std::numeric_limits<float>::infinity());
    c.setAttack (nan);
    c.setRelease (nan);
    c.setHold (nan);
    c.setRmsTime (nan);
    // Values that are not finite leave the compressor unchanged and undirtied, so the threshold
    // stays at -20 dB.
    EXPECT_FALSE (c.isDirty());
    EXPECT_NEAR (c.getThresholdDb(), -20.0f, 1e-5f);
}

TEST (Compressor, ExpanderHoldKeepsTheGainUpFor480SamplesAt48kHz)
{
    const auto owner = instantCompressor (48000.0, -40.0f, 0.5f, true);
    Compressor& c = *owner;
    c.setHold (10.0f);
    float s = 0.0f;
    float sample = 0.5f;
    c.processMono (sample);     // takes up the table, so the rebuild can go ahead
    ASSERT_TRUE (c.rebuildIfDirty());
    // 10 ms at 48 kHz is 480 samples. The expander holds only the rising side.
    EXPECT_EQ (c.getRiseHoldLength(), 480);
    EXPECT_EQ (c.getFallHoldLength(), 0);

    for (int i = 0; i < 100; ++i)
    {
        s = 0.5f;
        EXPECT_FLOAT_EQ (c.processMono (s), 1.0f);
    }

    // Quiet from here (entry 5, level 0.001): the last rising step was the sample before.
    for (int i = 1; i < 480; ++i)
    {
        s = 0.0011f;
        ASSERT_FLOAT_EQ (c.processMono (s), 1.0f) << i;
    }
    s = 0.0011f;
    EXPECT_FLOAT_EQ (c.processMono (s), c.getTableEntry (5));
    EXPECT_NEAR (c.getTableEntry (5), 0.1f, 1e-4f);
}

TEST (Compressor, CompressorHoldKeepsALoweredGainDownFor480SamplesAt48kHz)
{
    const auto owner = instantCompressor (48000.0, -20.0f, 0.25f, false);
    Compressor& c = *owner;
    c.setHold (10.0f);
    float s = 0.001f;
    c.processMono (s);
    ASSERT_TRUE (c.rebuildIfDirty());
    // The compressor holds only the falling side: after the gain drops, it stays lowered for 480
    // samples.
    EXPECT_EQ (c.getFallHoldLength(), 480);
    EXPECT_EQ (c.getRiseHoldLength(), 0);

    s = 1.0f;
    const float lowered = c.processMono (s);
    EXPECT_LT (lowered, 0.2f);
    for (int i = 1; i < 480; ++i)
    {
        s = 0.001f;
        ASSERT_EQ (c.processMono (s), lowered + 1.0e-20f) << i;
    }
    s = 0.001f;
    // Once the hold ends, the instant release brings the gain straight back to 1.
    EXPECT_FLOAT_EQ (c.processMono (s), 1.0f);
}

TEST (Compressor, SideChainFormsKeepTheGainAboveTheFloorAndLeaveTheAudioUnoffset)
{
    const auto owner = instantCompressor (44100.0, -40.0f, 0.01f, true);
    Compressor& c = *owner;
    float left = 0.0f, right = 0.0f;
    // With silent side-chain levels the expander would close, but the last argument is a floor
    // that the gain stays at (0.25). The silent audio comes back exactly 0.
    const float g = c.processStereoSidechain (left, right, 0.0f, 0.0f, 0.25f);
    EXPECT_FLOAT_EQ (g, 0.25f);
    EXPECT_EQ (left, 0.0f);
    EXPECT_EQ (right, 0.0f);

    float mono = 0.8f;
    // A side-chain level of 0.5 lies above the -40 dB threshold, so the gain is 1 and the sample
    // passes through unchanged.
    EXPECT_FLOAT_EQ (c.processMonoSidechain (mono, 0.5f, 0.25f), 1.0f);
    EXPECT_FLOAT_EQ (mono, 0.8f);
}

//==============================================================================
// The table the message thread builds reaches the gain steps whole: the builder waits
// until the gain steps have taken up the newest table before it writes the other.
TEST (Compressor, RebuildWaitsUntilTheGainStepsTookUpTheNewestTable)
{
    const auto owner = instantCompressor (44100.0, -20.0f, 0.25f, false);
    Compressor& c = *owner;
    // Changing the threshold marks the table dirty.
    c.setThreshold (-30.0f);
    // The rebuild is refused while the gain steps have not yet read the table built by
    // instantCompressor.
    EXPECT_FALSE (c.rebuildIfDirty()) << "no gain step has read the first table yet";
    EXPECT_TRUE (c.isDirty());

    float s = 0.0f;
    // A single gain step takes up the current table, which lets the pending rebuild go ahead.
    c.processMono (s);
    EXPECT_TRUE (c.rebuildIfDirty());
    EXPECT_NEAR (c.getTableEntry (5000), compressorGain (c.getTableLevel (5000), -30.0, 0.25, 0.0), 1e-6);
    EXPECT_FALSE (c.rebuildIfDirty()) << "nothing changed";
}

TEST (Compressor, TablesHandedAcrossThreadsAreNeverHalfWritten)
{
    // Two curves whose entries differ everywhere above the knee; with instant moves the
    // gain is the entry read (to the rounding of one step), so every step must read
    // entry 5000 of one of them.
    const auto owner = instantCompressor (44100.0, -20.0f, 0.25f, false);
    Compressor& c = *owner;
    const float a = c.getTableEntry (5000);
    float s = 0.0f;
    c.processMono (s);
    c.setThreshold (-30.0f);
    ASSERT_TRUE (c.rebuildIfDirty());
    // a and b are the gains at full scale for thresholds of -20 and -30 dB.
    const float b = c.getTableEntry (5000);
    ASSERT_NE (a, b);

    std::atomic<bool> done { false };
    // The builder spins on rebuildIfDirty while this thread keeps flipping the threshold and
    // running gain steps.
    std::thread builder ([&] {
        while (! done.load())
            c.rebuildIfDirty();
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (300);
    int steps = 0, strays = 0, blocks = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        // The threshold alternates every 64-sample block, so a new table is wanted for nearly
        // every block.
        c.setThreshold (blocks++ % 2 == 0 ? -20.0f : -30.0f);
        for (int i = 0; i < 64; ++i, ++steps)
        {
            float sample = 1.0f;
            const float g = c.processMono (sample) - 1.0e-20f;
            // Any gain within 1e-6 of neither a nor b would have been read from a table in the
            // middle of being written.
            if (! (std::abs (g - a) <= 1e-6f * a || std::abs (g - b) <= 1e-6f * b))
                ++strays;
        }
    }
    done.store (true);
    builder.join();
    EXPECT_EQ (strays, 0);
    // This confirms that the loop ran at least once in the 300 ms.
    EXPECT_GT (steps, 0);
}
