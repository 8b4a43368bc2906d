/*
 * Tests the crossfade of one DMX channel parameter. armFade prepares a fade whose length comes
 * from crossfadeSeconds at 44100 samples a second. setValue then records only a target, and
 * advanceFade moves the stored value one tick at a time until the length is reached and the fade
 * disarms. Stepped fades jump at half length, a second setValue restarts from the present value,
 * and the fade's end decides modulation. The last tests cover how fade steps reach output bytes
 * through the timer, channel captions and fixture files, and the master speed's tempo text.
 */
#include "dmx/UniverseTestSupport.h"

#include <cmath>

using namespace velta;
using namespace velta::test;

namespace
{
// Runs the crossfade of a channel as the universe's tick does, 1102 samples a tick.
int ticksUntil (DmxChannelParam& c, float target, int maxTicks, bool keepModulation = false)
{
    // Advances only while armed and checks the stored value after each tick. It returns the
    // 1-based tick on which the value equals target exactly, or -1 if maxTicks pass first.
    for (int tick = 1; tick <= maxTicks; ++tick)
    {
        if (c.isFadeArmed())
            c.advanceFade (1102, keepModulation);
        if (c.getStoredValue() == target)
            return tick;
    }
    return -1;
}
} // namespace

TEST_F (UniverseTest, CrossfadeWithoutTimeIsNotArmed)
{
    DmxChannelParam& c = channel (0);
    // No crossfade time is set here, so arming does not take effect and setValue writes the value
    // at once.
    c.armFade (false);
    EXPECT_FALSE (c.isFadeArmed());
    c.setValue (1.0f);
    EXPECT_FLOAT_EQ (c.getStoredValue(), 1.0f);
}

TEST_F (UniverseTest, ArmedCrossfadeGlidesToTargetOnFortyFirstTick)
{
    crossfadeSeconds.set (1.0f);
    DmxChannelParam& c = channel (0);
    c.armFade (false);
    // One second at 44100 samples a second gives a length of 44100 samples.
    EXPECT_FLOAT_EQ (c.getFadeLength(), 44100.0f);

    c.setValue (1.0f);
    EXPECT_FLOAT_EQ (c.getStoredValue(), 0.0f);  // only the target is recorded
    EXPECT_FLOAT_EQ (c.getFadeFrom(), 0.0f);
    EXPECT_FLOAT_EQ (c.getFadeTo(), 1.0f);

    c.advanceFade (1102, false);
    // The glide is linear: after one tick the value has gone 1102/44100 ≈ 0.025 of the way.
    EXPECT_FLOAT_EQ (c.getStoredValue(), 1102.0f / 44100.0f);
    // A 1 s fade needs 41 ticks of 1102 samples, since 40 × 1102 = 44080 falls short of 44100; one
    // tick was taken above, so ticksUntil reports 40.
    EXPECT_EQ (ticksUntil (c, 1.0f, 100), 40);  // 41 ticks in all
    EXPECT_FALSE (c.isFadeArmed());
    // Elapsed counts whole ticks and can pass the length: 41 × 1102 = 45182.
    EXPECT_EQ (c.getFadeElapsed(), 41u * 1102u);
}

TEST_F (UniverseTest, SteppedCrossfadeJumpsAtHalfTime)
{
    crossfadeSeconds.set (1.0f);
    DmxChannelParam& c = channel (0);
    c.armFade (true);
    c.setValue (1.0f);
    for (int tick = 1; tick <= 20; ++tick)
        c.advanceFade (1102, false);
    // After 20 ticks the position is 22040/44100 ≈ 0.4998, just under half, so the stepped value
    // still holds the start. Tick 21 gives 23142/44100 ≈ 0.5248 and the value jumps to the target.
    EXPECT_NEAR (c.getFadePosition(), 0.4998f, 1e-4);
    EXPECT_FLOAT_EQ (c.getStoredValue(), 0.0f);
    c.advanceFade (1102, false);
    EXPECT_NEAR (c.getFadePosition(), 0.5248f, 1e-4);
    EXPECT_FLOAT_EQ (c.getStoredValue(), 1.0f);
    EXPECT_TRUE (c.isFadeArmed());  // armed until the full length
}

TEST_F (UniverseTest, PresentValueDisarmsAndSecondValueRetargets)
{
    crossfadeSeconds.set (1.0f);
    DmxChannelParam& a = channel (0);
    a.setValue (0.5f);
    a.armFade (false);
    // Setting the value the channel already holds disarms the fade instead of fading to itself.
    a.setValue (0.5f);
    EXPECT_FALSE (a.isFadeArmed());

    DmxChannelParam& b = channel (1);
    b.armFade (false);
    b.setValue (1.0f);
    for (int tick = 0; tick < 10; ++tick)
        b.advanceFade (1102, false);
    const float between = b.getStoredValue();
    b.setValue (0.0f);  // restarts from where it stands, at the same position
    EXPECT_FLOAT_EQ (b.getFadeFrom(), between);
    EXPECT_FLOAT_EQ (b.getFadeTo(), 0.0f);
    b.advanceFade (1102, false);
    // The new fade starts from `between` but keeps the elapsed position, so after tick 11 the
    // fraction is 11 × 1102/44100.
    EXPECT_FLOAT_EQ (b.getStoredValue(), between + (0.0f - between) * (11.0f * 1102.0f / 44100.0f));
    // Eleven ticks are already elapsed, so 30 more reach the 41 that a 1 s fade takes.
    EXPECT_EQ (ticksUntil (b, 0.0f, 100), 30);
}

TEST_F (UniverseTest, CrossfadeEndSetsModulationFromTheNewState)
{
    crossfadeSeconds.set (0.05f);
    for (bool keep : { false, true })
    {
        // Separate channels keep the second pass from starting with the first pass's finished
        // state.
        DmxChannelParam& c = channel (keep ? 3 : 2);
        c.setModulationActive (true);
        c.armFade (false);
        c.setValue (1.0f);
        // 0.05 s is 2205 samples, so three ticks finish the fade and 10 leaves room; keep decides
        // whether modulation stays on at the end.
        ticksUntil (c, 1.0f, 10, keep);
        EXPECT_FALSE (c.isFadeArmed());
        EXPECT_EQ (c.isModulated(), keep);
    }
}

TEST_F (UniverseTest, CrossfadeStepsReachTheOutputThroughTheQueue)
{
    crossfadeSeconds.set (1.0f);
    DmxChannelParam& c = channel (9);
    c.armFade (false);
    c.setIndex (255);
    // The fade has not advanced yet, so byte 10 (channel index 9; bytes are 1-based) still shows 0
    // though the target is 255.
    universe->timerCallback();
    EXPECT_EQ (outputByte (10), 0);
    for (int tick = 0; tick < 20; ++tick)
        c.advanceFade (1102, false);
    universe->timerCallback();
    // After 20 ticks the stored value is 20 × 1102/44100 ≈ 0.4998, and 0.4998 × 255 rounds to 127.
    EXPECT_EQ (outputByte (10), static_cast<int> (std::lround (20.0f * 1102.0f / 44100.0f * 255.0f)));
}

TEST_F (UniverseTest, CaptionAndStepsOfAChannel)
{
    DmxChannelParam& c = channel (0);
    EXPECT_EQ (c.getUniverse(), universe.get());
    EXPECT_FALSE (c.isStepped());
    c.setStepped (true);
    EXPECT_TRUE (c.isStepped());
    c.setCaption ("Spot 1");
    EXPECT_EQ (c.getCaption(), "Spot 1");
    EXPECT_EQ (c.getFixtureFile(), "");
    c.setFixtureFile ("/fixtures/spot.dmx");
    EXPECT_EQ (c.getFixtureFile(), "/fixtures/spot.dmx");
}

TEST_F (UniverseTest, MasterSpeedTextShowsTheResultingTempo)
{
    DmxSpeedParam& speed = *universe->getMasterSpeedParam();
    struct Case { float value; const char* text; };
    // Values inside the unity band (0.96 here, 1.05 already outside) show the base tempo in
    // brackets. Values outside it show value × tempo: 0.95 × 120 = 114 and 1.05 × 120 = 126.
    for (const auto& c : { Case { 1.0f, "[120 bpm]" }, Case { 0.96f, "[120 bpm]" }, Case { 0.95f, "114 bpm" },
                           Case { 2.0f, "240 bpm" }, Case { 1.05f, "126 bpm" } })
        EXPECT_EQ (speed.valueToText (c.value), c.text) << c.value;

    // textToValue divides by the tempo and accepts leading spaces and a "bpm" unit: 60/120 = 0.5,
    // 240/120 = 2. After setTempo(100), "50" gives 0.5.
    EXPECT_FLOAT_EQ (speed.textToValue ("60"), 0.5f);
    EXPECT_FLOAT_EQ (speed.textToValue (" 240 bpm"), 2.0f);
    speed.setTempo (100.0f);
    EXPECT_EQ (speed.valueToText (1.0f), "[100 bpm]");
    EXPECT_FLOAT_EQ (speed.textToValue ("50"), 0.5f);
}
