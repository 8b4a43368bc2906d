/*
 * Tests LfoPair in three ways: resizing its table keeps the cycle length, a morph crossfades from
 * the old settings to the new ones, and a crossfade time that is not positive ends the morph at
 * once. The crossfade time is process-wide, so TearDown sets it back to zero.
 */
#include "dmx/universe/CrossfadeTime.h"
#include "dmx/universe/Oscillators.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velta;

namespace
{
// Puts the process-wide crossfade time back after each test.
class LfoPairTest : public ::testing::Test
{
protected:
    void TearDown() override { crossfadeSeconds.set (0.0f); }
};
} // namespace

TEST_F (LfoPairTest, ShorterTableKeepsTheCycleDuration)
{
    LfoPair pair (1.0f, 44100.0f, 2.0f, 0.0f);
    pair.setTableLength (500);
    const auto& lfo = pair.getCurrent();
    EXPECT_EQ (lfo.getTableLength(), 500);
    // At 44100 Hz, one cycle of this pair lasts 22050 samples, and in that time it steps through
    // all 500 table entries.
    EXPECT_FLOAT_EQ (lfo.getPhaseIncrement() * 22050.0f, 500.0f);

    // Built at 500 directly: the same oscillator.
    LfoPair direct (1.0f, 44100.0f, 2.0f, 0.0f, 500);
    EXPECT_FLOAT_EQ (direct.getCurrent().getPhaseIncrement(), lfo.getPhaseIncrement());
    EXPECT_FLOAT_EQ (direct.getValue(), pair.getValue());
}

TEST_F (LfoPairTest, MorphCrossesFromOldToNewSettings)
{
    crossfadeSeconds.set (1.0f);
    LfoPair pair (1.0f, 44100.0f, 2.0f, 0.0f, 500);
    pair.setShape (lfoSquare);
    pair.setLevel (1.0f);
    const float old = pair.getValue();  // top of the square at phase 0: 1.0
    EXPECT_FLOAT_EQ (old, 1.0f);

    pair.startMorph();
    pair.setLevel (0.0f);  // new settings: flat 0.5
    EXPECT_TRUE (pair.isMorphing());
    EXPECT_FLOAT_EQ (pair.getValue(), old);

    pair.advance (13230);  // 0.6 of a cycle: the old square is at its bottom (0)
    // A crossfade of 1 s lasts 44100 samples, so 13230 of them put the morph at 0.3.
    const double position = 13230.0 / 44100.0;
    EXPECT_FLOAT_EQ (pair.getMorphPosition(), static_cast<float> (position));
    // 0 × 0.7 + 0.5 × 0.3 = 0.15.
    EXPECT_FLOAT_EQ (pair.getValue(), static_cast<float> (0.0 * (1.0 - position) + 0.5 * position));

    // 13230 + 30870 = 44100, the whole crossfade.
    pair.advance (30870);
    EXPECT_FALSE (pair.isMorphing());
    EXPECT_FLOAT_EQ (pair.getValue(), 0.5f);
}

TEST_F (LfoPairTest, MorphWithoutCrossfadeTimeEndsAtFirstAdvance)
{
    // Zero, negative and NaN times each have to end the morph.
    for (float seconds : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        crossfadeSeconds.set (seconds);
        LfoPair pair (1.0f, 44100.0f, 2.0f, 0.8f, 500);
        const float old = pair.getValue();
        pair.startMorph();
        pair.setLevel (0.2f);
        EXPECT_FLOAT_EQ (pair.getValue(), old);
        pair.advance (1);
        EXPECT_FALSE (pair.isMorphing()) << seconds;
    }
}
