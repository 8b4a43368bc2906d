/*
 * Tests the universe's control tick, which runs once every 1102.5 samples of audio, counted across
 * host blocks of any size, and moves crossfades, oscillators, band followers and tap tempo in
 * steps. The helpers at the top read the tick count back from a long crossfade's elapsed samples,
 * and build sine input for the universe's first input pin. Each test arms a setting, calls
 * tickOnce or tick with a sample count, then checks channel values, offsets, queued output and the
 * DMX output table after timerCallback. Tests that raise crossfadeSeconds set it back to zero
 * before they end.
 */
#include "dmx/UniverseEngineSupport.h"

#include "engine/midi/MidiDispatch.h"
#include "engine/model/ParamKinds.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace velta;
using namespace velta::test;

namespace
{
// Ticks a universe has run so far, read from a crossfade that outlasts every test.
int ticksSoFar (const DmxChannelParam& c) { return static_cast<int> (c.getFadeElapsed() / 1102u); }

// Whole ticks due after the given samples at a period of 1102.5. For example, 1088 samples give 0,
// 1152 give 1 and 2240 give 2.
int expectedTicks (uint64_t samples) { return static_cast<int> (static_cast<double> (samples) / 1102.5); }

// A sine of the given frequency and amplitude, n samples from phase 0.
std::vector<float> sine (double hz, float amplitude, int n, double rate = 44100.0)
{
    // Sample k is amplitude·sin(2π·hz·k/rate), so every buffer starts at phase zero and repeated
    // calls give identical input.
    std::vector<float> out ((size_t) n);
    for (int k = 0; k < n; ++k)
        out[(size_t) k] = amplitude * static_cast<float> (std::sin (2.0 * M_PI * hz * k / rate));
    return out;
}

void feed (DmxUniverse& universe, const std::vector<float>& samples)
{
    // The same buffer goes in as both sample arguments, with its size as the count.
    universe.getFirstInputPinS()->receive (samples.data(), samples.data(), static_cast<int> (samples.size()));
}
} // namespace

//==============================================================================
TEST_F (UniverseMotionTest, TickRunsOncePerFortiethOfTheConstructionRate)
{
    // The crossfade lasts far longer than the 1400 × 64 = 89600 samples run here, so its elapsed
    // count serves as a tick counter for the whole test.
    armTowards (0, 1000.0f, 1.0f);

    // Call numbers, counted from 1, on which a tick happened.
    std::vector<int> tickCalls;
    for (int call = 1; call <= 1400; ++call)
    {
        const int before = ticksSoFar (channel (0));
        universe->tick (64);
        if (ticksSoFar (channel (0)) != before)
            tickCalls.push_back (call);
        // This is checked after every call against the running sample total. The half-sample
        // remainder of each period must therefore carry across calls, so that a tick lands when
        // 64·call first reaches 1102.5·n.
        ASSERT_EQ (ticksSoFar (channel (0)), expectedTicks (64u * (uint64_t) call)) << call;
    }
    ASSERT_GE (tickCalls.size(), 40u);
    // 17 × 64 = 1088 falls short of 1102.5, while 18 × 64 does not.
    EXPECT_EQ (tickCalls[0], 18);   // 1152 samples
    // The second tick is due at 2205 samples: 34 × 64 = 2176 is short of it, and 35 × 64 = 2240
    // crosses it.
    EXPECT_EQ (tickCalls[1], 35);   // 17 sub-blocks later
    // The fortieth tick is due at 40 × 1102.5 = 44100 samples, which 689 calls (44096 samples)
    // just miss.
    EXPECT_EQ (tickCalls[39], 690); // 40 ticks in 44100 samples (690 sub-blocks hold 44160)

    // Blocks of 0 or fewer samples count nothing.
    const int before = ticksSoFar (channel (0));
    for (int k = 0; k < 100; ++k)
    {
        universe->tick (0);
        // A negative count must not wind the counter back. After a hundred calls of each size, the
        // tick count must stay where it was.
        universe->tick (-5000);
    }
    EXPECT_EQ (ticksSoFar (channel (0)), before);
}

TEST (UniverseEngineTick, CadenceHoldsOverUnevenHostBlocksAndAfterARateChange)
{
    UniverseEngine engine;
    DmxChannelParam& c = *engine.universe->getChannelParam (0);
    // A 1000-second fade outlasts every block run below, so its elapsed count keeps counting
    // ticks.
    crossfadeSeconds.set (1000.0f);
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        c.armFade (false);
    }
    c.setValue (1.0f);

    uint64_t subBlocks = 0;
    // Three groups of host block sizes. They include 1, 37 and 63, which are not multiples of 64,
    // and 4096, which holds many sub-blocks. The check counts each sub-block that run reports as
    // 64 samples, whatever the host sizes were.
    for (const auto& sizes : { std::vector<int> { 37, 100, 512, 1, 1000 }, std::vector<int> { 4096 }, std::vector<int> { 63, 65 } })
    {
        subBlocks += engine.run (sizes, 44100);
        EXPECT_EQ (ticksSoFar (c), expectedTicks (64u * subBlocks));
    }

    // At 48 kHz the tick still counts 1102.5 samples: 43.5 ticks a second, while the
    // oscillators run at their rate for 48 kHz.
    engine.root.setSampleRate (48000);
    // The tick period stays at 1102.5 samples after the rate change.
    EXPECT_DOUBLE_EQ (engine.universe->getTickPeriod(), 1102.5);
    // The oscillator did take the new rate.
    EXPECT_FLOAT_EQ (engine.universe->getLfo (3).getCurrent().getSampleRate(), 48000.0f);
    const int before = ticksSoFar (c);
    const uint64_t secondStart = subBlocks;
    subBlocks += engine.run ({ 480, 512, 17 }, 2 * 48000);
    EXPECT_EQ (ticksSoFar (c), expectedTicks (64u * subBlocks));
    // 96000 / 1102.5 ≈ 87.07 whole ticks. The tolerance of one allows for the remainder carried
    // over from the first part.
    EXPECT_NEAR (ticksSoFar (c) - before, 87, 1);  // 2 s at 43.5 a second
    // With no sub-blocks run, the checks above would pass without any ticking.
    EXPECT_GT (subBlocks, secondStart);
    // crossfadeSeconds is shared by all tests, so it goes back to zero and later tests start
    // without a fade.
    crossfadeSeconds.set (0.0f);
}

TEST (UniverseEngineTick, PresetCrossfadeMovesChannelsAtTheTicks)
{
    UniverseEngine engine;
    DmxUniverse& u = *engine.universe;
    // Published so that the preset's parameters named "1" to "4" reach channels 0 to 3.
    for (int i = 0; i < 4; ++i)
        engine.root.publishParam (u.getChannelParam (i));
    // The stepped channel must hold its old value, then jump once the fade passes halfway.
    u.getChannelParam (1)->setStepped (true);
    u.getChannelParam (2)->setIndex (100);
    u.setEnabled (3, 0);

    CmPreset* preset = engine.addPreset ("Fade");
    preset->setXmlState ("<State><DmxUniverse><c n=\"3\" en=\"0\"/></DmxUniverse></State>");
    for (const char* name : { "1", "2", "4" })
        preset->addParam (name, 1.0f, 255, 255, -1);
    // Channel 3's target equals its present value, so applying the preset leaves it unarmed at
    // item 100.
    preset->addParam ("3", u.getChannelParam (2)->getStoredValue(), 255, 255, -1);

    crossfadeSeconds.set (1.0f);
    engine.root.applyPreset (preset);

    DmxChannelParam& linear = *u.getChannelParam (0);
    DmxChannelParam& stepped = *u.getChannelParam (1);
    EXPECT_TRUE (linear.isFadeArmed());
    EXPECT_FLOAT_EQ (linear.getStoredValue(), 0.0f);  // the application's own pass left it alone
    // One second of crossfade at 44100 Hz.
    EXPECT_FLOAT_EQ (linear.getFadeLength(), 44100.0f);
    EXPECT_FALSE (u.getChannelParam (2)->isFadeArmed());  // its present value: disarmed, kept
    EXPECT_EQ (u.getChannelParam (2)->getIndex (false, false), 100);
    EXPECT_FALSE (u.getChannelParam (3)->isFadeArmed());  // disabled: not active, not armed, not set
    EXPECT_FLOAT_EQ (u.getChannelParam (3)->getStoredValue(), 0.0f);

    // Expected state after the given number of ticks. Each tick adds 1102 samples to the fade, so
    // the linear channel sits at tick × 1102 / 44100.
    struct Point { int tick; float linear; float stepped; bool armed; };
    // Tick 40 reaches 44080 samples, just short of 44100, so the fade is still armed. Tick 41
    // reaches 45182, past the end, so the channel lands on 1 and disarms.
    const Point points[] = {
        { 1, 1102.0f / 44100.0f, 0.0f, true },
        { 20, 20 * 1102.0f / 44100.0f, 0.0f, true },   // position 0.4998
        { 21, 21 * 1102.0f / 44100.0f, 1.0f, true },   // position 0.5248: the step jumps
        { 40, 40 * 1102.0f / 44100.0f, 1.0f, true },
        { 41, 1.0f, 1.0f, false },
    };
    int ticks = 0;
    for (const Point& p : points)
    {
        while (ticks < p.tick)
        {
            // 1103 samples per call is half a sample more than a period, so each call runs exactly
            // one tick. The leftover grows by 0.5 per call and stays far below a period over these
            // 41 calls.
            engine.universe->tick (1103);
            ++ticks;
        }
        EXPECT_NEAR (linear.getStoredValue(), p.linear, 1e-6f) << p.tick;
        EXPECT_FLOAT_EQ (stepped.getStoredValue(), p.stepped) << p.tick;
        EXPECT_EQ (linear.isFadeArmed(), p.armed) << p.tick;

        // Each step is queued and the output timer puts it on the wire.
        engine.universe->timerCallback();
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        // Wire slots count from 1, so channel index 0 is slot 1. At tick 20 the byte is
        // lround(0.4998 × 255) = 127.
        EXPECT_EQ (DmxHandler::outputValues[1], std::lround (p.linear * 255.0f)) << p.tick;
        EXPECT_EQ (DmxHandler::outputValues[2], std::lround (p.stepped * 255.0f)) << p.tick;
    }
    EXPECT_FALSE (linear.isModulated());  // no oscillator, no follower: the fade's modulation ends
    crossfadeSeconds.set (0.0f);
}

TEST_F (UniverseMotionTest, CrossfadesWaitWhileAPresetIsBeingApplied)
{
    // While the root reports a preset being applied, five ticks must leave the fade's elapsed
    // count at zero.
    armTowards (0, 1.0f, 1.0f);
    root.setPresetBeingApplied (true);
    tickTimes (5);
    EXPECT_EQ (channel (0).getFadeElapsed(), 0u);
    root.setPresetBeingApplied (false);
    tickOnce();
    // Each tick advances a fade by 1102 samples.
    EXPECT_EQ (channel (0).getFadeElapsed(), 1102u);
}

//==============================================================================
TEST_F (UniverseMotionTest, OscillatorPeriodFollowsHostTempoAndSpeedIndex)
{
    struct Case { double bpm; int speed; };
    // The cases include a fractional tempo, and 1999 bpm, which is still followed.
    const Case cases[] = { { 120.0, 7 }, { 120.0, 15 }, { 90.0, 0 }, { 174.0, 20 }, { 60.5, 3 }, { 1999.0, 7 } };
    for (const Case& c : cases)
    {
        universe->setOscSpeed (5, c.speed);
        universe->setOscType (5, 1);
        root.getHostInfo()->setTempo (c.bpm);
        tickOnce();

        const auto samplesPerBeat = static_cast<float> (44100.0 * 60.0 / c.bpm);
        // The expected cycle is samples per beat × bar length for the speed × 0.25. At 120 bpm a
        // beat is 22050 samples.
        const auto period = static_cast<float> (static_cast<double> (samplesPerBeat) * DmxUniverse::getBarLength (c.speed) * 0.25);
        // The oscillator's frequency is the sample rate divided by that period in samples.
        EXPECT_FLOAT_EQ (universe->getLfo (5).getCurrent().getFrequency(), 44100.0f / period) << c.bpm << " " << c.speed;
        EXPECT_FLOAT_EQ (universe->getMasterSpeedParam()->getTempo(), static_cast<float> (c.bpm));
        EXPECT_FLOAT_EQ (universe->getLastTempo(), static_cast<float> (c.bpm));
    }

    // One bar at 120 bpm is 88200 samples, half a hertz; "24 bars" is 386 sixteenths.
    root.getHostInfo()->setTempo (120.0);
    universe->setOscSpeed (5, 7);
    tickOnce();
    // 44100 / 88200 = 0.5 Hz. Since 88200 = 22050 × getBarLength(7) × 0.25, that product comes to
    // 4 beats.
    EXPECT_FLOAT_EQ (universe->getLfo (5).getCurrent().getFrequency(), 0.5f);

    // Tempos the tick does not follow: the oscillators keep the last one.
    for (double bad : { 1.0, 2000.0, 0.5, 5000.0 })
    {
        // Tempos on both sides of the followed range: 1.0 and 0.5 below it, 2000 and 5000 above
        // it.
        root.getHostInfo()->setTempo (bad);
        tickOnce();
        EXPECT_FLOAT_EQ (universe->getLastTempo(), 120.0f) << bad;
        EXPECT_FLOAT_EQ (universe->getLfo (5).getCurrent().getFrequency(), 0.5f) << bad;
    }

    // Another product follows the tempo but runs its oscillators by cycle time.
    root.setProductName ("VELTA-INST");
    universe->setOscTime (5, 4.0f);
    root.getHostInfo()->setTempo (140.0);
    tickOnce();
    // A 4-second cycle time gives 0.25 Hz even though the tempo changed to 140, which the tick
    // still records.
    EXPECT_FLOAT_EQ (universe->getLfo (5).getCurrent().getFrequency(), 0.25f);
    EXPECT_FLOAT_EQ (universe->getLastTempo(), 140.0f);
}

TEST_F (UniverseMotionTest, OscillatorOffsetSwingsAroundTheStoredValue)
{
    lfoClockSync.set (false);
    // Full amount and a one-second cycle let the offset swing the whole ±1 range. The cycle is 40
    // ticks, since 44100 / 1102.5 = 40.
    universe->setOscAmount (0, 1.0f);
    universe->setOscTime (0, 1.0f);
    root.setProductName ("VELTA-INST");  // by cycle time: one second, 40 ticks
    universe->setOscType (0, 1);
    // With a stored value of 0.5, offsets of ±1 would reach 1.5 and −0.5 if unclamped.
    channel (0).setValue (0.5f);

    float low = 1.0f, high = -1.0f;
    // 80 ticks cover two full cycles, so both extremes are reached.
    for (int k = 0; k < 80; ++k)
    {
        tickOnce();
        low = std::min (low, offset (0));
        high = std::max (high, offset (0));
        // The effective value stays in [0, 1] even though the offset alone passes ±0.95.
        ASSERT_GE (channel (0).getValue (0), 0.0f);
        ASSERT_LE (channel (0).getValue (0), 1.0f);
    }
    EXPECT_LT (low, -0.95f);
    EXPECT_GT (high, 0.95f);
    EXPECT_TRUE (channel (0).isModulated());

    // Each change of offset queues the channel; the timer writes the effective byte.
    universe->timerCallback();
    // The clamped sum, scaled to 0 to 255 and rounded, is the byte the timer must write to slot 1.
    const int expected = static_cast<int> (std::lround (std::clamp (0.5f + offset (0), 0.0f, 1.0f) * 255.0f));
    EXPECT_EQ (outputByte (1), expected);
}

TEST_F (UniverseMotionTest, ChaseOffsetsSpreadTheOscillatorsOverOneCycle)
{
    lfoClockSync.set (false);
    for (int i : { 10, 11, 12, 13 })
    {
        universe->setOscAmount (i, 1.0f);
        universe->setOscType (i, 1);
        channel (i).setSelected (true);
    }
    // A full cycle spread over the four selected channels puts 10 and 12 half a cycle apart, and
    // 11 and 13 likewise.
    universe->spreadChase (1.0f);
    for (int i : { 10, 11, 12, 13 })
        universe->getLfo (i).resetPhases();

    for (int k = 0; k < 7; ++k)
    {
        tickOnce();
        // A quarter cycle apart: opposite channels mirror each other (within the table
        // entry that a phase offset of x lands on, x times 499).
        EXPECT_NEAR (offset (10), -offset (12), 2e-2f) << k;
        EXPECT_NEAR (offset (11), -offset (13), 2e-2f) << k;
    }
    // Neighbouring channels differ, so the mirroring above does not just come from all offsets
    // being zero.
    EXPECT_GT (std::fabs (offset (10) - offset (11)), 1e-3f);
}

TEST_F (UniverseMotionTest, IdleChannelsAreLeftAloneByTheTick)
{
    // A fresh universe with no fade, oscillator or follower set: three ticks, then the timer
    // empties whatever the queue held.
    tickTimes (3);
    universe->timerCallback();
    EXPECT_EQ (universe->getNumQueued(), 0u);
    tickOnce();
    EXPECT_EQ (universe->getNumQueued(), 0u);  // nothing moves: nothing is announced
    // Ticking alone gives no channel the modulated flag.
    for (int i = 0; i < DmxUniverse::numChannels; ++i)
        ASSERT_FALSE (channel (i).isModulated());
}

//==============================================================================
TEST_F (UniverseMotionTest, BandsMeasureTheirOwnPartOfTheSpectrum)
{
    for (int b = 0; b < DmxUniverse::numBands; ++b)
    {
        // Follower b listens to band b with gain 1, so every band is wanted.
        universe->setStlGain (b, 1.0f);
        universe->setStlBand (b, b);
    }
    tickOnce();  // followers want every band from now on

    struct Case { double hz; int loudBand; };
    // Test tones meant to fall in bands 0 to 3 in turn.
    for (const Case& c : { Case { 40.0, 0 }, Case { 200.0, 1 }, Case { 1200.0, 2 }, Case { 10000.0, 3 } })
    {
        universe->reset();
        feed (*universe, sine (c.hz, 0.8f, 4410));  // a block far longer than a sub-block
        // The tone's band must read above 0.5 and every other band below 0.3, so each band rejects
        // the other tones.
        for (int b = 0; b < DmxUniverse::numBands; ++b)
        {
            if (b == c.loudBand)
                EXPECT_GT (universe->getBandLevel (b), 0.5f) << c.hz << " band " << b;
            else
                EXPECT_LT (universe->getBandLevel (b), 0.3f) << c.hz << " band " << b;
        }
        // A tick takes the accumulated levels, and they start again from zero.
        tickOnce();
        for (int b = 0; b < DmxUniverse::numBands; ++b)
            EXPECT_FLOAT_EQ (universe->getBandLevel (b), 0.0f);
    }
}

TEST_F (UniverseMotionTest, OnlyTheBandsFollowersUseAreMeasured)
{
    universe->setStlGain (0, 1.0f);
    // Only follower 0 has gain, and it listens to band 3.
    universe->setStlBand (0, 3);
    tickOnce();
    feed (*universe, sine (10000.0, 0.8f, 4410));
    EXPECT_GT (universe->getBandLevel (3), 0.5f);
    // A low tone does not register in band 0, which no follower uses.
    feed (*universe, sine (40.0, 0.8f, 4410));
    EXPECT_FLOAT_EQ (universe->getBandLevel (0), 0.0f);

    universe->setStlBand (0, 0);
    // The new band takes effect at the next tick, after which band 3 is no longer measured.
    tickOnce();
    feed (*universe, sine (40.0, 0.8f, 4410));
    EXPECT_GT (universe->getBandLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (universe->getBandLevel (3), 0.0f);
}

TEST_F (UniverseMotionTest, BandsRestWhileNoChannelFollowsAndSurviveBrokenInput)
{
    // Before any follower has gain, input is not measured at all.
    feed (*universe, sine (40.0, 0.8f, 1000));
    EXPECT_FLOAT_EQ (universe->getBandLevel (0), 0.0f);

    universe->setStlGain (0, 1.0f);
    tickOnce();
    // 200 NaN samples with one infinity among them.
    std::vector<float> broken ((size_t) 200, std::numeric_limits<float>::quiet_NaN());
    broken[100] = std::numeric_limits<float>::infinity();
    feed (*universe, broken);
    for (int b = 0; b < DmxUniverse::numBands; ++b)
        EXPECT_FALSE (std::isnan (universe->getBandLevel (b)));
    tickOnce();
    // After one tick, good input measures normally again, so the broken block left no lasting NaN.
    feed (*universe, sine (40.0, 0.8f, 4410));
    EXPECT_GT (universe->getBandLevel (0), 0.5f);
    tickOnce();
    // The follower's offset on channel 0 must be finite and positive.
    EXPECT_TRUE (std::isfinite (offset (0)));
    EXPECT_GT (offset (0), 0.0f);
}

TEST_F (UniverseMotionTest, FollowerRaisesOrLowersTheChannelAndReleasesInSilence)
{
    universe->setStlGain (0, 2.0f);
    universe->setStlBand (0, 3);
    universe->setStlGain (1, 2.0f);
    universe->setStlBand (1, 7);  // any other band number reads "Hi"
    // Direction 1 makes follower 1 lower its channel instead of raising it.
    universe->setStlDirection (1, 1);
    // Channel 1 starts at full, so the lowering is visible.
    channel (1).setValue (1.0f);
    tickOnce();

    for (int k = 0; k < 10; ++k)
    {
        // One tick's worth of loud 10 kHz input (1102 samples) is fed before each of ten ticks.
        feed (*universe, sine (10000.0, 0.9f, 1102));
        tickOnce();
    }
    // Gain 2 drives the offset past 1.
    EXPECT_GT (offset (0), 1.0f);
    // Same band, gain and input, with the opposite sign.
    EXPECT_FLOAT_EQ (offset (1), -offset (0));
    EXPECT_FLOAT_EQ (channel (0).getValue (0), 1.0f);   // clamped
    EXPECT_FLOAT_EQ (channel (1).getValue (0), 0.0f);   // lowered, clamped

    // Silence: the envelope decays by the release coefficient every tick.
    const float r = universe->getFollower (0).getReleaseCoefficient();
    float previous = offset (0);
    for (int k = 0; k < 5; ++k)
    {
        tickOnce();
        // In silence each tick multiplies the offset by r, with no input to add back.
        EXPECT_NEAR (offset (0), previous * r, 1e-5f);
        previous = offset (0);
    }
    // 200 more ticks of decay bring it under 1e-4.
    tickTimes (200);
    EXPECT_LT (std::fabs (offset (0)), 1e-4f);
}

//==============================================================================
TEST_F (UniverseMotionTest, TapsAverageTheirTempoIntoTheHostTransport)
{
    uint32_t now = 100000;
    // An injected clock, so each tap lands at an exact millisecond.
    universe->setMillisecondClock ([&now] { return now; });
    auto tapAt = [&] (uint32_t ms) { now = ms; universe->tapTempo(); };

    tapAt (100000);  // after a pause: only restarts the oscillators
    EXPECT_DOUBLE_EQ (universe->getTapState().count, 0.0);
    EXPECT_DOUBLE_EQ (root.getHostInfo()->getTempo(), 120.0);

    // A different host tempo shows that the next value comes from the taps alone.
    root.getHostInfo()->setTempo (99.0);
    // A 500 ms gap: 60000 / 500 = 120 bpm.
    tapAt (100500);
    EXPECT_DOUBLE_EQ (root.getHostInfo()->getTempo(), 120.0);
    // A 600 ms gap gives 100 bpm on its own.
    tapAt (101100);
    EXPECT_DOUBLE_EQ (root.getHostInfo()->getTempo(), 110.0);  // (120 + 100) / 2
    tapAt (101100);  // the same millisecond: ignored
    // The count holds the number of gaps averaged, which is still two.
    EXPECT_DOUBLE_EQ (universe->getTapState().count, 2.0);
    EXPECT_DOUBLE_EQ (root.getHostInfo()->getTempo(), 110.0);
    tapAt (101600);
    // A third gap of 500 ms.
    EXPECT_NEAR (root.getHostInfo()->getTempo(), (120.0 + 100.0 + 120.0) / 3.0, 1e-9);

    // The next tick follows the tapped tempo.
    tickOnce();
    EXPECT_NEAR (universe->getLastTempo(), 113.333f, 1e-3f);

    // A pause starts a new series; the next gap gives the tempo alone.
    tapAt (105000);
    EXPECT_DOUBLE_EQ (universe->getTapState().count, 0.0);
    tapAt (105250);
    // A 250 ms gap: 60000 / 250 = 240 bpm.
    EXPECT_DOUBLE_EQ (root.getHostInfo()->getTempo(), 240.0);

    // The counter wraps like a 32-bit millisecond clock.
    tapAt (0xFFFFFF00u);
    // Unsigned subtraction gives 0xF4 − 0xFFFFFF00 = 244 + 256 = 500 ms, so the tempo comes out at
    // 120.
    tapAt (0x000000F4u);  // 500 ms later
    EXPECT_DOUBLE_EQ (root.getHostInfo()->getTempo(), 120.0);
}

TEST_F (UniverseMotionTest, TapAfterAPauseRestartsTheOscillatorsAtTheirPhaseOffsets)
{
    lfoClockSync.set (false);
    universe->setOscType (0, 1);
    // Oscillator 0 has a chase offset of a quarter cycle; oscillator 1 has none.
    universe->setOscChase (0, 0.25f);
    universe->setOscType (1, 1);
    // Three ticks move the phases off their start, so the restart is visible.
    tickTimes (3);
    ASSERT_GT (universe->getLfo (1).getCurrent().getPhase(), 0.0f);

    uint32_t now = 50000;
    universe->setMillisecondClock ([&now] { return now; });
    universe->tapTempo();
    EXPECT_FLOAT_EQ (universe->getLfo (0).getCurrent().getPhase(), 499.0f * 0.25f);  // a quarter of the table
    // Oscillator 1, with no chase offset, goes back to phase 0.
    EXPECT_FLOAT_EQ (universe->getLfo (1).getCurrent().getPhase(), 0.0f);
}

TEST_F (UniverseMotionTest, ControllersTapAndOverrideTheFadeOnlyWhenEnabled)
{
    uint32_t now = 200000;
    universe->setMillisecondClock ([&now] { return now; });
    // Sends one controller change through the root's MIDI input. channelNibble is ORed into the
    // low nibble of the status byte.
    auto cc = [this] (int controller, int value, int channelNibble = 0) {
        const MidiEvent event { static_cast<uint8_t> (0xB0 | channelNibble), static_cast<uint8_t> (controller),
                                static_cast<uint8_t> (value), 0 };
        root.handleMidi (&event, 1);
    };

    // Neither preference set: nothing is taken.
    EXPECT_FALSE (universe->receiveMidi (MidiMessage::decode (0xB0, 112, 25), false));
    cc (112, 25);
    EXPECT_FLOAT_EQ (crossfadeSeconds.get(), 0.0f);

    // Either one enables both controllers, on any MIDI channel.
    MidiPreferences::instance().useMidiTap = 1;
    EXPECT_FALSE (universe->receiveMidi (MidiMessage::decode (0x90, 110, 100), false));  // not a controller
    EXPECT_FALSE (universe->receiveMidi (MidiMessage::decode (0xB0, 111, 100), false));
    // Taken on controller 110 with channel nibble 3. Value 64 counts no tap, while 65 and 127
    // below do.
    EXPECT_TRUE (universe->receiveMidi (MidiMessage::decode (0xB3, 110, 64), false));    // taken, no tap
    EXPECT_DOUBLE_EQ (universe->getTapState().count, 0.0);

    MidiPreferences::instance().useMidiTap = 0;
    MidiPreferences::instance().useMidiXfade = 1;
    // Only the crossfade preference is set now, and controller 110 still taps.
    cc (110, 65);
    now += 500;
    // The second tap comes 500 ms after the first: 120 bpm, with one gap counted.
    cc (110, 127);
    EXPECT_DOUBLE_EQ (root.getHostInfo()->getTempo(), 120.0);
    EXPECT_DOUBLE_EQ (universe->getTapState().count, 1.0);

    struct Case { int value; float seconds; const char* text; };
    // The cases fit value / 10 seconds up to 100, then one more second per step: 101 gives 11 and
    // 127 gives 37.
    const Case cases[] = {
        { 25, 2.5f, "Timeout:MIDI fade override 2.50s" },
        { 100, 10.0f, "Timeout:MIDI fade override 10.00s" },
        { 101, 11.0f, "Timeout:MIDI fade override 11.00s" },
        { 127, 37.0f, "Timeout:MIDI fade override 37.00s" },
        { 0, 0.0f, "Timeout:MIDI fade override 0.00s" },
    };
    for (const Case& c : cases)
    {
        // Channel nibble 9, so the override works on a channel other than the first.
        cc (112, c.value, 9);
        EXPECT_FLOAT_EQ (crossfadeSeconds.get(), c.seconds) << c.value;
        EXPECT_FLOAT_EQ (crossfadeSeconds.getMidiOverride(), c.seconds) << c.value;
        // The audio thread composes no text: the next timer shows it.
        universe->timerCallback();
        EXPECT_EQ (DmxHandler::GetInstance()->GetStatusText(), c.text);
    }
    DmxHandler::GetInstance()->SetStatusText ("");
    universe->timerCallback();
    EXPECT_EQ (DmxHandler::GetInstance()->GetStatusText(), "");  // shown once
}

TEST_F (UniverseMotionTest, UniverseLeavesTheMidiReceiversWithItsDestruction)
{
    const auto& receivers = root.getMidiReceivers();
    // The universe is registered as one of the root's MIDI receivers while it lives.
    EXPECT_NE (std::find (receivers.begin(), receivers.end(), universe.get()), receivers.end());
    // Destroying it must unregister it, leaving the list empty.
    universe.reset();
    EXPECT_TRUE (root.getMidiReceivers().empty());
}

TEST_F (UniverseMotionTest, BrokenFollowerSettingsNeverLeaveTheChannelAtNaN)
{
    const float bad = std::numeric_limits<float>::quiet_NaN();
    universe->setStlGain (0, 1.0f);
    universe->setStlAttack (0, bad);
    universe->setStlRelease (0, bad);
    // Follower 0 had gain 1 before NaN attack, release and gain were set on it.
    universe->setStlGain (0, bad);
    // Follower 1 gets a negative gain.
    universe->setStlGain (1, -2.0f);
    EXPECT_FLOAT_EQ (universe->getStlAttack (1), 1.0f);
    EXPECT_FLOAT_EQ (universe->getStlRelease (1), 50.0f);
    EXPECT_FLOAT_EQ (universe->getStlGain (1), 1.0f);
    EXPECT_FLOAT_EQ (universe->getStlGain (2), 0.0f);
    // These settings do not make channel 1 modulated.
    EXPECT_FALSE (channel (1).isModulated());

    // A valid attack again. Gain was last set to NaN, yet the channel must stay finite while tone
    // is fed.
    universe->setStlAttack (0, 2.0f);
    tickOnce();
    for (int k = 0; k < 5; ++k)
    {
        feed (*universe, sine (40.0, 0.8f, 1102));
        tickOnce();
        ASSERT_TRUE (std::isfinite (offset (0))) << k;
    }
    // The follower still raises the channel.
    EXPECT_GT (offset (0), 0.0f);
}
