/*
 * Checks the two table oscillators. WavetableLfo builds one table per shape, bent by symmetry,
 * placed by polarity and level and multiplied by an output scale, and steps a float phase through
 * it. CycleTableLfo's table length follows the period. Most tests build an oscillator, change one
 * setting, then read single entries or the phase and compare them with numbers worked out by hand.
 * The process-wide lfoSpeedFactor and lfoClockSync feed advance and syncToCount, so the fixture
 * restores them after every test. The last tests hold wrapPhase, syncToCount and advance to
 * fmod-based reference forms bit for bit.
 */
#include "engine/dsp/TableOscillators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace velta;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Puts the process-wide oscillator values back after each test.
class OscillatorTest : public ::testing::Test
{
protected:
    // Several tests change these two globals; left changed, a later test would run at another
    // speed or with clock sync off and fail for a reason of its own.
    void TearDown() override
    {
        lfoSpeedFactor.set (1.0f);
        lfoClockSync.set (true);
    }
};

// Builds a 2 Hz oscillator at 44.1 kHz that starts at level 0, then sets shape, symmetry and
// level, so the entries the tests read reflect all three settings.
WavetableLfo makeLfo (int shape, float symmetry, float level, int polarity = 0, int length = 500)
{
    WavetableLfo lfo (polarity, 1.0f, 44100.0f, 2.0f, 0.0f, length);
    lfo.setShape (shape);
    lfo.setSymmetry (symmetry);
    lfo.setLevel (level);
    return lfo;
}
} // namespace

// With 500 entries and symmetry 0.5 the fall covers entries 0 to 249 and the rise 250 to 499.
// Entry 499 lands just below the top, which is left for entry 0 of the next cycle.
TEST_F (OscillatorTest, SineStartsAtTopAndReachesBottomAtSymmetryPoint)
{
    const auto lfo = makeLfo (lfoSine, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ (lfo.getTableEntry (0), 1.0f);
    EXPECT_NEAR (lfo.getTableEntry (250), 0.0f, 1e-7);
    EXPECT_LT (lfo.getTableEntry (499), 1.0f);
    EXPECT_GT (lfo.getTableEntry (499), 0.9999f);

    for (int i = 0; i < 500; ++i)
    {
        // First half: sin from pi/2 to 3pi/2 falls from 1 to 0. Second half: sin from 3pi/2
        // towards 5pi/2 rises back. (s + 1) / 2 maps both to 0..1.
        const double expected = i < 250 ? (std::sin (pi * i / 250.0 + pi / 2) + 1) / 2
                                        : (std::sin (pi * (i - 250) / 250.0 + 3 * pi / 2) + 1) / 2;
        ASSERT_NEAR (lfo.getTableEntry (i), expected, 1e-6) << i;
    }
}

// Symmetry 0.2 of 500 entries gives a 100-entry fall and a 400-entry rise, so entry 300 is 200
// entries into the rise, where the half sine is at 0.5.
TEST_F (OscillatorTest, SkewedSineFallsOverSymmetryShareOfTable)
{
    const auto lfo = makeLfo (lfoSine, 0.2f, 1.0f);
    EXPECT_FLOAT_EQ (lfo.getTableEntry (0), 1.0f);
    EXPECT_NEAR (lfo.getTableEntry (100), 0.0f, 1e-7);  // m = 500 x 0.2
    EXPECT_NEAR (lfo.getTableEntry (300), 0.5f, 1e-5);  // halfway up the 400-entry rise
}

// Symmetry 0.25 holds the level 0.8 for 500 x 0.25 = 125 entries, and polarity 0 puts the rest of
// the table on 0.
TEST_F (OscillatorTest, SquareHoldsTopForSymmetryShare)
{
    const auto lfo = makeLfo (lfoSquare, 0.25f, 0.8f, 0);
    for (int i = 0; i < 500; ++i)
        ASSERT_FLOAT_EQ (lfo.getTableEntry (i), i < 125 ? 0.8f : 0.0f) << i;
}

// At symmetry 0.5 entry i of the first half is i / 250. Entry 250 is 249/250, so the fall starts
// one step below the top and reaches exactly 0 at entry 499.
TEST_F (OscillatorTest, TriangleRisesThenFallsToBase)
{
    const auto lfo = makeLfo (lfoTriangle, 0.5f, 1.0f);
    for (int i = 0; i < 250; ++i)
        ASSERT_NEAR (lfo.getTableEntry (i), static_cast<float> (i) / 250.0f, 1e-6) << i;
    EXPECT_NEAR (lfo.getTableEntry (250), 249.0f / 250.0f, 1e-6);
    EXPECT_FLOAT_EQ (lfo.getTableEntry (499), 0.0f);
}

TEST_F (OscillatorTest, CurvedShapesFollowTheirExponent)
{
    struct Case { int shape; float symmetry; int index; float x; };
    // slow start below 0.5: x^p; fast start from 0.5: 1 - (1 - x)^p
    const Case cases[] = {
        { lfoSawUp, 0.25f, 100, 100.0f / 500.0f },
        { lfoSawUp, 0.75f, 100, 100.0f / 500.0f },
        { lfoSawDown, 0.5f, 0, 499.0f / 500.0f },
        { lfoSawDown, 0.5f, 499, 0.0f },
        { lfoTriangle, 0.1f, 125, 0.5f },
    };
    for (const auto& c : cases)
    {
        const auto lfo = makeLfo (c.shape, c.symmetry, 1.0f);
        // Symmetry 0.5 gives p = 1, a straight line, as in the saw down cases whose x runs from
        // 499/500 down to 0.
        const float p = c.symmetry < 0.5f ? 1.0f + 12.0f * (0.5f - c.symmetry) : 1.0f + 12.0f * (c.symmetry - 0.5f);
        const float expected = c.symmetry < 0.5f ? std::pow (c.x, p) : 1.0f - std::pow (1.0f - c.x, p);
        EXPECT_FLOAT_EQ (lfo.getTableEntry (c.index), expected) << c.shape << " " << c.symmetry;
    }
}

// Level 0.4 sets the height. Polarity 0 sits it on 0 (0..0.4), 1 centres it on 0.5 (0.3..0.7) and
// 2 hangs it from 1 (0.6..1.0). An unknown polarity 7 behaves like 0. The 0.01 tolerance on the
// span covers shapes such as the triangle, whose highest entry is 249/250 of full height.
TEST_F (OscillatorTest, PolarityPlacesTheLevelRange)
{
    struct Case { int polarity; float low; float high; };
    for (const auto& c : { Case { 1, 0.3f, 0.7f }, Case { 2, 0.6f, 1.0f }, Case { 0, 0.0f, 0.4f }, Case { 7, 0.0f, 0.4f } })
    {
        for (int shape = lfoSine; shape <= lfoSawDown; ++shape)
        {
            const auto lfo = makeLfo (shape, 0.5f, 0.4f, c.polarity);
            float lo = 10.0f, hi = -10.0f;
            for (int i = 0; i < 500; ++i)
            {
                lo = std::min (lo, lfo.getTableEntry (i));
                hi = std::max (hi, lfo.getTableEntry (i));
            }
            EXPECT_GE (lo, c.low - 1e-6f) << c.polarity << " " << shape;
            EXPECT_LE (hi, c.high + 1e-6f) << c.polarity << " " << shape;
            EXPECT_NEAR (hi - lo, 0.4f, 0.01f) << c.polarity << " " << shape;
        }
    }
}

// A shape id outside the known set leaves the square table as it was: entry 0 is still at the top,
// 1, and entry 400 is still at 0.
TEST_F (OscillatorTest, UnknownShapeKeepsPreviousEntries)
{
    auto lfo = makeLfo (lfoSquare, 0.5f, 1.0f);
    lfo.setShape (9);
    EXPECT_FLOAT_EQ (lfo.getTableEntry (0), 1.0f);
    EXPECT_FLOAT_EQ (lfo.getTableEntry (400), 0.0f);
}

// The band index rises with frequency: 20 Hz is band 0, 32.7032 Hz band 1, 100 Hz band 2 and 10
// kHz band 8. Samples per cycle is the rate over the frequency, and the phase increment grows in
// proportion to the frequency.
TEST_F (OscillatorTest, FrequencySelectsBandAndIncrement)
{
    struct Case { float hz; int band; };
    for (const auto& c : { Case { 100.0f, 2 }, Case { 20.0f, 0 }, Case { 10000.0f, 8 }, Case { 32.7032f, 1 } })
    {
        WavetableLfo lfo (0, 1.0f, 44100.0f, 2.0f, 1.0f);
        lfo.setFrequency (c.hz);
        EXPECT_EQ (lfo.getBand(), c.band) << c.hz;
        EXPECT_FLOAT_EQ (lfo.getSamplesPerCycle(), 44100.0f / c.hz);
        EXPECT_FLOAT_EQ (lfo.getPhaseIncrement(), 8000.0f / 44100.0f * c.hz);
    }
}

// At 2 Hz a 500-entry table moves 1000 entries a second, so 441 samples (10 ms) is 10 entries.
// With the speed factor doubled, the next 441 samples add 20, giving 30. 22050 samples at an
// effective 4 Hz is exactly two cycles, so the phase wraps back to 30 within float rounding.
TEST_F (OscillatorTest, AdvanceScalesWithSpeedFactorAndWraps)
{
    WavetableLfo lfo (0, 1.0f, 44100.0f, 2.0f, 1.0f, 500);  // 1000 entries a second
    lfo.advance (441);
    EXPECT_NEAR (lfo.getPhase(), 10.0f, 1e-3);

    lfoSpeedFactor.set (2.0f);
    lfo.advance (441);
    EXPECT_NEAR (lfo.getPhase(), 30.0f, 1e-3);

    lfo.advance (22050);  // two cycles at double speed
    EXPECT_NEAR (lfo.getPhase(), 30.0f, 1e-2);
}

// The offset is scaled by length - 1, so 0.25 x 499 = 124.75. Negative offsets use their magnitude
// and offsets above 1 wrap, so -0.25 and 1.25 land on the same point. resetPhase goes back to that
// point even after advancing.
TEST_F (OscillatorTest, PhaseOffsetUsesMagnitudeModuloOne)
{
    WavetableLfo a (0, 1.0f, 44100.0f, 2.0f, 1.0f, 500);
    WavetableLfo b (0, 1.0f, 44100.0f, 2.0f, 1.0f, 500);
    WavetableLfo c (0, 1.0f, 44100.0f, 2.0f, 1.0f, 500);
    a.setPhaseOffset (0.25f);
    b.setPhaseOffset (-0.25f);
    c.setPhaseOffset (1.25f);
    EXPECT_FLOAT_EQ (a.getPhase(), 0.25f * 499.0f);
    EXPECT_FLOAT_EQ (b.getPhase(), a.getPhase());
    EXPECT_FLOAT_EQ (c.getPhase(), a.getPhase());

    a.advance (1000);
    a.resetPhase();
    EXPECT_FLOAT_EQ (a.getPhase(), 0.25f * 499.0f);
}

// Sync sets the phase from the clock count alone, so b's earlier 12345-sample advance does not
// matter. At speed 1.5 one cycle is 22050 / 1.5 = 14700 samples, and 1000000 mod 14700 leaves 400
// whole samples. The phase is then 400 x 1.5 x increment plus the 249.5 offset, wrapped at 500,
// about 263.1.
TEST_F (OscillatorTest, ClockSyncDependsOnlyOnCountFrequencySpeedAndOffset)
{
    WavetableLfo a (0, 1.0f, 44100.0f, 2.0f, 1.0f, 500);
    WavetableLfo b (0, 1.0f, 44100.0f, 2.0f, 1.0f, 500);
    b.advance (12345);
    a.setPhaseOffset (0.5f);
    b.setPhaseOffset (0.5f);
    lfoSpeedFactor.set (1.5f);

    const uint32_t count = 1000000;
    a.syncToCount (count, false);
    b.syncToCount (count, false);
    EXPECT_FLOAT_EQ (a.getPhase(), b.getPhase());

    const double cycle = 22050.0 / 1.5;
    const double elapsed = std::trunc (std::fmod (static_cast<double> (count), cycle));
    const double expected = std::fmod (elapsed * (1.5f * a.getPhaseIncrement()) + 0.5f * 499.0f, 500.0);
    EXPECT_NEAR (a.getPhase(), expected, 1e-3);

    // Sync off: only a forced sync moves the phase.
    lfoClockSync.set (false);
    // With lfoClockSync false, an unforced sync keeps the phase b reached by advancing. A forced
    // sync still moves b to the same point as a.
    b.advance (100);
    const float held = b.getPhase();
    b.syncToCount (count, false);
    EXPECT_FLOAT_EQ (b.getPhase(), held);
    b.syncToCount (count, true);
    EXPECT_FLOAT_EQ (b.getPhase(), a.getPhase());
}

// Four saw-up entries at 44100/8 Hz move half an entry per sample. After 3 samples the phase is
// 1.5, halfway between 0.25 and 0.5. Four more samples reach 3.5, halfway between the last entry
// 0.75 and the wrapped first entry 0, which again gives 0.375.
TEST_F (OscillatorTest, InterpolationBlendsNeighboursAndWraps)
{
    auto lfo = makeLfo (lfoSawUp, 0.5f, 1.0f, 0, 4);  // entries 0, 0.25, 0.5, 0.75
    lfo.setInterpolate (true);
    lfo.setFrequency (44100.0f / 8.0f);                // half an entry per sample
    lfo.advance (3);
    EXPECT_FLOAT_EQ (lfo.getValue(), 0.375f);          // between entries 1 and 2
    lfo.advance (4);
    EXPECT_FLOAT_EQ (lfo.getValue(), 0.375f);          // between the last entry and the first
}

// Band-limited saw up reads a separate 1024-entry table per band, and the increment follows that
// length at 2 Hz. Each expected entry is a sum of sine harmonics whose count per band comes from
// the list, with the weights written out in the loop. Bands 0, 4 and 8 are checked at four
// positions.
TEST_F (OscillatorTest, BandLimitedRampSumsHarmonicsPerBand)
{
    WavetableLfo lfo (1, 1.0f, 44100.0f, 2.0f, 1.0f);
    lfo.setShape (lfoSawUp);
    lfo.setBandLimited (true);
    EXPECT_EQ (lfo.getTableLength(), 1024);
    EXPECT_FLOAT_EQ (lfo.getPhaseIncrement(), 1024.0f / 44100.0f * 2.0f);

    const int harmonics[] = { 378, 235, 174, 92, 61, 30, 15, 8, 3 };
    for (int band : { 0, 4, 8 })
    {
        for (int j : { 0, 100, 511, 900 })
        {
            double sum = 0.0;
            for (int k = 1; k <= harmonics[band]; ++k)
                sum += std::cos (2 * pi * k / 1024) * (0.571 / k) * std::sin (2 * pi * k * j / 1024);
            EXPECT_FLOAT_EQ (lfo.getBandTableEntry (band, j), static_cast<float> (sum * 0.571 + 0.0)) << band << " " << j;
        }
    }

    // The band of the frequency is read.
    lfo.setFrequency (100.0f);
    // An offset of 100.5/1023 puts the phase at 100.5, since the offset is scaled by length - 1.
    // The value read must equal band 2's entry at the truncated phase 100, band 2 being the band
    // that 100 Hz selects.
    lfo.setPhaseOffset (100.5f / 1023.0f);
    EXPECT_FLOAT_EQ (lfo.getValue(), lfo.getBandTableEntry (2, static_cast<int> (lfo.getPhase())));
    EXPECT_EQ (static_cast<int> (lfo.getPhase()), 100);

    // Other shapes play their own table.
    lfo.setShape (lfoSquare);
    // After switching to square, getValue reads the square's own table instead of a band table,
    // here its top value 1.
    EXPECT_FLOAT_EQ (lfo.getValue(), 1.0f);
}

// Zero, negative, NaN and infinite settings are ignored, so the frequency stays 2 Hz and the rate
// 44.1 kHz. Phase offsets are always brought into [0, 1), and any level still yields a finite
// value.
TEST_F (OscillatorTest, GuardsLeaveSettingsUnchanged)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    WavetableLfo lfo (1, 1.0f, 44100.0f, 2.0f, 0.5f, 500);
    for (float bad : { 0.0f, -3.0f, nan, inf, -inf })
    {
        lfo.setFrequency (bad);
        lfo.setPeriod (bad);
        lfo.setSampleRate (bad);
        EXPECT_FLOAT_EQ (lfo.getFrequency(), 2.0f) << bad;
        EXPECT_FLOAT_EQ (lfo.getSampleRate(), 44100.0f) << bad;
        lfo.setPhaseOffset (bad);
        EXPECT_GE (lfo.getPhaseOffset(), 0.0f);
        EXPECT_LT (lfo.getPhaseOffset(), 1.0f);
        lfo.setLevel (bad);
        EXPECT_TRUE (std::isfinite (lfo.getValue()));
    }

    // Huge rates and counts wrap at once instead of hanging.
    lfo.setFrequency (1e30f);
    lfo.advance (1 << 30);
    EXPECT_GE (lfo.getPhase(), 0.0f);
    EXPECT_LT (lfo.getPhase(), 500.0f);
    EXPECT_TRUE (std::isfinite (lfo.getValue()));
    lfo.syncToCount (0xFFFFFFFFu, true);
    EXPECT_LT (lfo.getPhase(), 500.0f);

    // A NaN speed factor reads back as 1. A zero factor is kept, and a forced sync with it must
    // still give a finite phase.
    lfoSpeedFactor.set (nan);
    EXPECT_FLOAT_EQ (lfoSpeedFactor.get(), 1.0f);
    lfoSpeedFactor.set (0.0f);
    lfo.syncToCount (123456, true);
    EXPECT_TRUE (std::isfinite (lfo.getPhase()));

    // Table lengths stay at least 1; 8000 and above are ignored.
    lfo.setTableLength (0);
    EXPECT_EQ (lfo.getTableLength(), 1);
    lfo.setTableLength (-5);
    EXPECT_EQ (lfo.getTableLength(), 1);
    lfo.setTableLength (8000);
    EXPECT_EQ (lfo.getTableLength(), 1);
    EXPECT_TRUE (std::isfinite (lfo.getValue()));

    // Out-of-range symmetry is clamped to 0..1 rather than rejected.
    lfo.setSymmetry (7.0);
    EXPECT_DOUBLE_EQ (lfo.getSymmetry(), 1.0);
    lfo.setSymmetry (-1.0);
    EXPECT_DOUBLE_EQ (lfo.getSymmetry(), 0.0);
}

// The value picks one of five shapes by fifths: 0.2 gives 1 while 0.19999 gives 0. Values of 1 and
// above stay at 4, and negatives and NaN give 0.
TEST_F (OscillatorTest, ShapeFromValueMapsFifths)
{
    struct Case { double v; int shape; };
    for (const auto& c : { Case { 1.0, 4 }, Case { 0.99, 4 }, Case { 0.2, 1 }, Case { 0.19999, 0 }, Case { 0.0, 0 },
                           Case { -0.5, 0 }, Case { 7.0, 4 }, Case { std::numeric_limits<double>::quiet_NaN(), 0 } })
        EXPECT_EQ (shapeFromValue (c.v), c.shape) << c.v;
}

// At 2 Hz one cycle is 22050 samples, more than the 8000-entry cap, so each entry lasts 22050 /
// 8000 = 2.75625 samples. At 10 Hz the 4410-sample cycle fits, one entry per sample. A 3000-sample
// period sets 3000 entries. A later 5000-sample period keeps the 3000 entries and stretches each
// one to 5000 / 3000 samples.
TEST_F (OscillatorTest, CycleTableLengthFollowsFrequency)
{
    CycleTableLfo lfo (1.0, 44100.0, 2.0, 1.0);
    EXPECT_EQ (lfo.getTableLength(), 8000);
    EXPECT_DOUBLE_EQ (lfo.getStepLength(), 2.75625);

    lfo.setFrequency (10.0);
    EXPECT_EQ (lfo.getTableLength(), 4410);
    EXPECT_DOUBLE_EQ (lfo.getStepLength(), 1.0);

    CycleTableLfo p (1.0, 44100.0, 2.0, 1.0);
    p.setPeriod (3000.0);
    EXPECT_EQ (p.getTableLength(), 3000);
    EXPECT_DOUBLE_EQ (p.getStepLength(), 1.0);
    p.setPeriod (5000.0);
    EXPECT_EQ (p.getTableLength(), 3000);
    EXPECT_DOUBLE_EQ (p.getStepLength(), 5000.0 / 3000.0);
}

TEST_F (OscillatorTest, CycleTableRetunesForANewSampleRate)
{
    CycleTableLfo lfo (1.0, 44100.0, 10.0, 1.0);
    lfo.setSampleRate (96000.0);
    EXPECT_DOUBLE_EQ (lfo.getSampleRate(), 96000.0);
    EXPECT_EQ (lfo.getTableLength(), 8000);
    EXPECT_DOUBLE_EQ (lfo.getStepLength(), 1.2);
    EXPECT_FLOAT_EQ (lfo.getFrequency(), 10.0f);

    lfo.setSampleRate (22050.0);
    EXPECT_EQ (lfo.getTableLength(), 2205);
    EXPECT_DOUBLE_EQ (lfo.getStepLength(), 1.0);

    for (double broken : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        lfo.setSampleRate (broken);
        EXPECT_DOUBLE_EQ (lfo.getSampleRate(), 22050.0);
    }
}

// Band tables prepared ahead must match the ones the plain oscillator gets when band limiting is
// turned on, checked at every 31st entry of every band.
TEST_F (OscillatorTest, PreparedBandTablesServeTheBandLimitedRamp)
{
    WavetableLfo prepared (2, 1.0f, 44100.0f, 100.0f, 1.0f);
    prepared.prepareBandLimiting();
    prepared.setShape (lfoSawUp);
    prepared.setBandLimited (true);

    WavetableLfo plain (2, 1.0f, 44100.0f, 100.0f, 1.0f);
    plain.setShape (lfoSawUp);
    plain.setBandLimited (true);

    for (int band = 0; band < WavetableLfo::numBands; ++band)
        for (int i = 0; i < WavetableLfo::bandTableLength; i += 31)
            ASSERT_EQ (prepared.getBandTableEntry (band, i), plain.getBandTableEntry (band, i));
}

// At 4410 Hz a cycle is 10 samples, so the table has 10 entries. The triangle starts at its top
// and falls in steps of 0.2 to 0 at entry 5. The two ramps step by 1/9, so entries 0 and 9 reach
// both ends.
TEST_F (OscillatorTest, CycleTableShapesWithEdges)
{
    CycleTableLfo lfo (1.0, 44100.0, 4410.0, 1.0);  // 10 entries, polarity 2, level 1: base 0
    lfo.setEdgeLength();
    struct Case { int shape; double entries[10]; };
    const Case cases[] = {
        { 1, { 1, 1, 1, 1, 1, 0, 0, 0, 0, 0 } },                       // pulse: 4 top, fall edge, 4 bottom, rise edge
        { 2, { 1, 0.8, 0.6, 0.4, 0.2, 0, 0.2, 0.4, 0.6, 0.8 } },       // triangle starts at its top
        { 3, { 0, 1.0 / 9, 2.0 / 9, 3.0 / 9, 4.0 / 9, 5.0 / 9, 6.0 / 9, 7.0 / 9, 8.0 / 9, 1 } },
        { 4, { 1, 8.0 / 9, 7.0 / 9, 6.0 / 9, 5.0 / 9, 4.0 / 9, 3.0 / 9, 2.0 / 9, 1.0 / 9, 0 } },
    };
    for (const auto& c : cases)
    {
        lfo.setShape (c.shape);
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR (lfo.getTableEntry (i), c.entries[i], 1e-12) << c.shape << " " << i;
    }
}

// With 10 entries of one sample each, offset 0.5 starts at index 4. Each of ten single-sample
// advances reports a move, and together they come back to 4.
TEST_F (OscillatorTest, CycleTableStepsAndWraps)
{
    CycleTableLfo lfo (1.0, 44100.0, 4410.0, 1.0);  // 10 entries, one per sample
    lfo.setPhaseOffset (0.5);
    EXPECT_EQ (lfo.getIndex(), 4);
    int moves = 0;
    for (int i = 0; i < 10; ++i)
        moves += lfo.advance() ? 1 : 0;
    EXPECT_EQ (moves, 10);
    EXPECT_EQ (lfo.getIndex(), 4);

    // A shorter table after a phase near the end never reads past it.
    lfo.setPhaseOffset (1.0);
    EXPECT_EQ (lfo.getIndex(), 9);
    // Shrinking the table to 5 entries while the index is 9 must still give a finite value, and
    // the next advance wraps the index to 0.
    lfo.setFrequency (8820.0);  // 5 entries
    EXPECT_TRUE (std::isfinite (lfo.getValue()));
    lfo.advance();
    EXPECT_EQ (lfo.getIndex(), 0);

    // Bad frequencies and periods keep the 5 entries, and any offset keeps the index inside them.
    for (double bad : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        lfo.setFrequency (bad);
        lfo.setPeriod (bad);
        EXPECT_EQ (lfo.getTableLength(), 5) << bad;
        lfo.setPhaseOffset (bad);
        EXPECT_GE (lfo.getIndex(), 0);
        EXPECT_LT (lfo.getIndex(), 5);
    }
    lfo.setFrequency (1e12);  // faster than the sample rate: one entry
    EXPECT_EQ (lfo.getTableLength(), 1);
    EXPECT_TRUE (lfo.advance());
    EXPECT_EQ (lfo.getIndex(), 0);
}

// The output scale multiplies each table once as it is built. Polarity 2 at level 0 has base 1,
// which gives 0.5. The square at level 0.4 spans 1.0 to 0.6, which gives 0.5 and 0.3. The cycle
// triangle spans 0.5..1.0 and is doubled, to 2.0 at entry 0 and 1.0 at entry 5.
TEST_F (OscillatorTest, OutputScaleMultipliesEveryBuild)
{
    WavetableLfo lfo (2, 0.5f, 44100.0f, 2.0f, 0.0f, 100);  // silent: base 1, scaled to 0.5
    EXPECT_FLOAT_EQ (lfo.getTableEntry (0), 0.5f);
    lfo.setShape (lfoSquare);
    lfo.setLevel (0.4f);  // top 1.0, bottom 0.6, each halved once
    EXPECT_FLOAT_EQ (lfo.getTableEntry (0), 0.5f);
    EXPECT_FLOAT_EQ (lfo.getTableEntry (99), 0.3f);

    CycleTableLfo cycle (2.0, 44100.0, 4410.0, 0.5);  // polarity 2: 0.5..1.0, doubled
    cycle.setShape (2);
    EXPECT_DOUBLE_EQ (cycle.getTableEntry (0), 2.0);
    EXPECT_DOUBLE_EQ (cycle.getTableEntry (5), 1.0);
}

namespace
{
// The phase arithmetic as it was written first, with fmod throughout: the reference for
// the quicker forms.
float referenceWrap (float value, int tableLength)
{
    // Non-finite input gives 0. A negative remainder is shifted up by the length, and if that sum
    // rounds up to the length itself, as -1e-30 + 500 does in float, it becomes 0, so the result
    // stays in [0, length).
    if (! std::isfinite (value))
        return 0.0f;
    const auto length = static_cast<float> (tableLength);
    float wrapped = std::fmod (value, length);
    if (wrapped < 0.0f)
        wrapped += length;
    if (wrapped >= length)
        wrapped = 0.0f;
    return wrapped;
}

float referenceSync (const WavetableLfo& lfo, uint32_t clockCount, float speed)
{
    // The same formula as the clock sync test, in double: whole samples into the current cycle
    // times speed times increment, plus the offset scaled by length - 1, then wrapped in float.
    const double cycle = static_cast<double> (lfo.getSamplesPerCycle()) / static_cast<double> (speed);
    const double elapsed = std::trunc (std::fmod (static_cast<double> (clockCount), cycle));
    const double newPhase = elapsed * static_cast<double> (speed * lfo.getPhaseIncrement())
                          + static_cast<double> (static_cast<float> (lfo.getTableLength() - 1) * lfo.getPhaseOffset());
    return referenceWrap (static_cast<float> (newPhase), lfo.getTableLength());
}

uint32_t bitsOf (float x)
{
    // Comparing raw bits makes a -0.0 result match a -0.0 reference exactly, rather than merely
    // comparing equal to 0.
    uint32_t bits = 0;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}
} // namespace

// Seed 33 keeps the random values the same on every run. For lengths from 1 to 7999 the inputs
// cover zero and -0, exact multiples of the length and the floats just below and above them, tiny
// and huge negatives, infinities, NaN and the smallest denormal. 2000 random values within three
// lengths either way follow.
TEST_F (OscillatorTest, WrapGivesTheFmodFormsResultBitForBit)
{
    std::mt19937 random (33);
    for (const int length : { 1, 2, 3, 500, 1024, 7999 })
    {
        WavetableLfo lfo (1, 1.0f, 44100.0f, 2.0f, 1.0f, length);
        const auto l = static_cast<float> (length);
        std::vector<float> values { 0.0f, -0.0f, l, 2.0f * l, std::nextafter (l, 0.0f), std::nextafter (2.0f * l, 0.0f),
                                    std::nextafter (2.0f * l, 3.0f * l), -std::numeric_limits<float>::min(), -1e-30f,
                                    -l, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::denorm_min() };
        std::uniform_real_distribution<float> spread (-3.0f * l, 3.0f * l);
        for (int i = 0; i < 2000; ++i)
            values.push_back (spread (random));

        for (const float v : values)
            ASSERT_EQ (bitsOf (lfo.wrapPhase (v)), bitsOf (referenceWrap (v, length))) << length << " " << v;
    }
}

// Every combination of rate, length, frequency, offset and speed factor, including 0 and 1e30, is
// synced to each count from 0 to the 32-bit maximum. After each sync the oscillator is advanced by
// 1, 64, 1102 and 1103 samples, and every step is checked bit for bit against the fmod forms.
TEST_F (OscillatorTest, ClockSyncAndAdvanceGiveTheFmodFormsPhasesBitForBit)
{
    std::mt19937 random (34);
    std::vector<uint32_t> counts { 0u, 1u, 63u, 64u, 1102u, 44100u, 96000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu };
    for (int i = 0; i < 150; ++i)
        counts.push_back (static_cast<uint32_t> (random()));
    // Counts that are whole numbers of samples into a 44.1 kHz run of 64-sample blocks.
    for (uint32_t c = 0; c < 50u * 64u * 1000u; c += 64u * 997u)
        counts.push_back (c);

    const float speeds[] = { 1.0f, 1.5f, 0.25f, 7.0f, 0.0f, 1e-7f, 3e4f, 1e30f };
    const float frequencies[] = { 0.01f, 0.37f, 2.0f, 17.3f, 440.0f, 20000.0f };

    for (const float rate : { 44100.0f, 96000.0f })
        for (const int length : { 1, 500, 1024, 7999 })
            for (const float hz : frequencies)
                for (const float offset : { 0.0f, 0.3f, 0.999f })
                    for (const float speed : speeds)
                    {
                        WavetableLfo lfo (1, 1.0f, rate, hz, 1.0f, length);
                        lfo.setPhaseOffset (offset);
                        lfoSpeedFactor.set (speed);

                        for (const uint32_t count : counts)
                        {
                            lfo.syncToCount (count, true);
                            const float synced = referenceSync (lfo, count, speed);
                            ASSERT_EQ (bitsOf (lfo.getPhase()), bitsOf (synced))
                                << rate << " " << length << " " << hz << " " << offset << " " << speed << " " << count;

                            // Each advance is compared from the phase it actually starts at, so
                            // each step's wrap is judged on its own.
                            for (const int n : { 1, 64, 1102, 1103 })
                            {
                                const float before = lfo.getPhase();
                                lfo.advance (n);
                                const float expected = referenceWrap (before + speed * lfo.getPhaseIncrement() * static_cast<float> (n), length);
                                ASSERT_EQ (bitsOf (lfo.getPhase()), bitsOf (expected))
                                    << rate << " " << length << " " << hz << " " << speed << " " << n;
                            }
                        }
                    }
}
