/*
 * Checks the 15-bit pseudo-random generator, the Dither processor and the module that wraps it.
 * The helpers build a Dither at 44100 Hz, choose its mode, update it and then seed it. They then
 * run samples through process one stereo frame at a time. The Dither tests measure the statistics
 * of the added noise: its step distribution, its flat spectrum, whole-step outputs, clamping at
 * full scale, and that mode 2 gives the same result as mode 1. The module test checks that a Type
 * change reaches the Dither only at the clock tick, and that both channels draw from one
 * generator.
 */
#include "engine/dsp/PseudoRandom.h"
#include "modules/control/Dither.h"
#include "modules/control/DitherModule.h"
#include "modules/control/FftTransform.h"
#include "engine/model/ParamKinds.h"

#include "ModuleTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

using namespace velta;
using namespace velta::test;

namespace
{
    // One 16-bit step: full scale 1.0 split into 32768 parts. Dividing an output by it gives its
    // size in whole steps, so 3 * lsb reads back as 3.
    constexpr double lsb = 1.0 / 32768.0;

    // Runs a Dither over one channel (the right one gets the same input) and returns the
    // left outputs.
    std::vector<float> dither (Dither& d, const std::vector<float>& input)
    {
        // Left and right draw in turn from one generator (see the module test at the end), so the
        // left samples returned here use every other draw.
        std::vector<float> output (input.size());
        for (size_t i = 0; i < input.size(); ++i)
        {
            // A scratch slot for the right output, which each call overwrites and which is then
            // dropped.
            float right = 0.0f;
            d.process (input[i], input[i], output[i], right);
        }
        return output;
    }

    // The mode is set and update called before seeding, so the noise starts from the given seed.
    // Equal mode and seed give equal outputs, which the comparison tests rely on.
    Dither makeDither (int mode, uint64_t seed = 1)
    {
        Dither d (44100.0f);
        d.setMode (mode);
        d.update();
        d.seed (seed);
        return d;
    }
} // namespace

TEST (PseudoRandom, FollowsThePublishedSequenceOfItsAlgorithm)
{
    // The reference demo of the algorithm (seed 42, stream 54) starts 0xa15c02b7,
    // 0x7b47f409, 0xba1d3330; we keep the top 15 bits.
    PseudoRandom reference (42, 54);
    EXPECT_EQ (reference.next(), 0xa15c02b7 >> 17);
    EXPECT_EQ (reference.next(), 0x7b47f409 >> 17);
    EXPECT_EQ (reference.next(), 0xba1d3330 >> 17);

    // A default-built generator; these eight values pin its default seed and stream.
    PseudoRandom plain;
    for (int expected : { 13540, 13130, 20925, 11158, 31332, 31412, 23838, 16182 })
        EXPECT_EQ (plain.next(), expected);
}

TEST (PseudoRandom, DrawsEvenlyOver15BitsAndStreamsDiffer)
{
    // Over 200000 draws, a uniform spread over 0..32767 has mean 16383.5, and each of the 15 bits
    // is set about half the time, within 1 percent.
    PseudoRandom random (7);
    constexpr int draws = 200000;
    std::array<int, 15> bitCounts {};
    double sum = 0.0;
    for (int i = 0; i < draws; ++i)
    {
        const int r = random.next();
        ASSERT_GE (r, 0);
        ASSERT_LE (r, PseudoRandom::maxValue);
        sum += r;
        for (int b = 0; b < 15; ++b)
            bitCounts[static_cast<size_t> (b)] += (r >> b) & 1;
    }
    EXPECT_NEAR (sum / draws, 16383.5, 100.0);
    for (int b = 0; b < 15; ++b)
        EXPECT_NEAR (bitCounts[static_cast<size_t> (b)] / static_cast<double> (draws), 0.5, 0.01) << b;

    // Streams 0 and 1 share seed 7 but must differ, while a second stream 0 repeats the first draw
    // for draw. A match by chance is 1 in 32768 per draw, so 5 of 100 would already be far too
    // many.
    PseudoRandom a (7, 0), b (7, 1), again (7, 0);
    int same = 0;
    for (int i = 0; i < 100; ++i)
    {
        const int x = a.next();
        same += x == b.next() ? 1 : 0;
        ASSERT_EQ (x, again.next());
    }
    EXPECT_LT (same, 5);
    // Each call hands out a new stream number.
    EXPECT_NE (PseudoRandom::takeStreamNumber(), PseudoRandom::takeStreamNumber());
}

TEST (Dither, OffPassesSamplesBitForBit)
{
    // Mode 0 leaves even samples of amplitude 1.5, beyond full scale, unchanged, so OFF does no
    // clamping either.
    auto d = makeDither (0);
    const auto input = noise (1000, 1.5f, 3);
    EXPECT_EQ (dither (d, input), input);
}

TEST (Dither, SilenceBecomesZeroOneOrTwoStepsAtTheSixteenBitLevel)
{
    // Zero input shows the dither noise alone: 0, 1 or 2 steps with shares 1/4, 1/2, 1/4.
    auto d = makeDither (1);
    constexpr int n = 200000;
    const auto output = dither (d, std::vector<float> (n, 0.0f));

    std::map<double, int> counts;
    double sum = 0.0, sumSquares = 0.0;
    for (float y : output)
    {
        // Outputs are whole steps, so y / lsb is an exact whole number and works as a map key.
        ++counts[y / lsb];
        sum += y;
        sumSquares += static_cast<double> (y) * y;
    }

    ASSERT_EQ (counts.size(), 3u);
    EXPECT_NEAR (counts[0.0] / static_cast<double> (n), 0.25, 0.01);
    EXPECT_NEAR (counts[1.0] / static_cast<double> (n), 0.5, 0.01);
    EXPECT_NEAR (counts[2.0] / static_cast<double> (n), 0.25, 0.01);

    // Mean one step; the noise around it has half a step squared of power.
    const double mean = sum / n;
    EXPECT_NEAR (mean / lsb, 1.0, 0.01);
    // Variance worked out: 0.25 * (0 - 1)^2 + 0.5 * 0 + 0.25 * (2 - 1)^2 = 0.5 steps squared.
    EXPECT_NEAR ((sumSquares / n - mean * mean) / (lsb * lsb), 0.5, 0.01);
}

TEST (Dither, NoiseSpectrumIsFlat)
{
    auto d = makeDither (1, 11);
    constexpr int length = 256;
    constexpr int segments = 1000;
    // 1000 segments of 256 samples: 256000 silent samples, all dithered.
    const auto output = dither (d, std::vector<float> (static_cast<size_t> (length * segments), 0.0f));

    // Averaged periodograms of the noise around its mean, in 8 bands of 16 bins.
    std::vector<double> power (length / 2, 0.0);
    for (int s = 0; s < segments; ++s)
    {
        std::vector<double> re (length), im (length, 0.0);
        for (int i = 0; i < length; ++i)
            re[static_cast<size_t> (i)] = output[static_cast<size_t> (s * length + i)] / lsb - 1.0;
        fft::forwardTransform (re.data(), im.data(), length);
        // Bin 0 (DC) is skipped; bins 1 to 127 cover up to half the rate.
        for (int k = 1; k < length / 2; ++k)
            power[static_cast<size_t> (k)] += re[static_cast<size_t> (k)] * re[static_cast<size_t> (k)]
                                             + im[static_cast<size_t> (k)] * im[static_cast<size_t> (k)];
    }

    // White noise of variance 0.5 steps squared: 0.5 * length per bin.
    for (int band = 0; band < 8; ++band)
    {
        double sum = 0.0;
        int bins = 0;
        // Band 0 starts at bin 1, so it holds 15 bins and the others 16; bins counts them for the
        // average.
        for (int k = std::max (1, band * 16); k < (band + 1) * 16; ++k, ++bins)
            sum += power[static_cast<size_t> (k)];
        // For a transform with no scaling, white noise of variance 0.5 gives an expected power of
        // 0.5 * 256 = 128 per bin. Each band average is held within 8 percent of that.
        EXPECT_NEAR (sum / bins / segments / (0.5 * length), 1.0, 0.08) << "band " << band;
    }
}

TEST (Dither, OutputsAreWholeStepsWithinFullScale)
{
    auto d = makeDither (1, 5);
    // Amplitude 1.2 drives part of the input past full scale, so clamping is exercised too.
    const auto input = noise (20000, 1.2f, 8);
    const auto output = dither (d, input);
    for (size_t i = 0; i < output.size(); ++i)
    {
        const double steps = output[i] / lsb;
        ASSERT_EQ (steps, std::round (steps)) << i;
        ASSERT_LE (std::abs (output[i]), 1.0f) << i;
        // The output is compared with the clamped input: the 0 to 2 steps of noise plus rounding
        // stay under 2.5 steps.
        ASSERT_LT (std::abs (output[i] - std::clamp (input[i], -1.0f, 1.0f)), 2.5 * lsb) << i;
    }
}

TEST (Dither, FullScaleEdges)
{
    auto d = makeDither (1, 6);
    // At or above 1.0, every output is exactly 1.0, whatever noise is added.
    for (float x : { 1.0f, 1.0001f, 3.0f })
        for (float y : dither (d, std::vector<float> (500, x)))
            ASSERT_EQ (y, 1.0f) << x;

    // Below -1 - 2 * lsb, even the largest offset of 2 steps ends at or below -1, so the output is
    // exactly -1.
    for (float x : { static_cast<float> (-1.0 - 2.0 * lsb), -1.5f, -7.0f })
        for (float y : dither (d, std::vector<float> (500, x)))
            ASSERT_EQ (y, -1.0f) << x;

    std::map<float, int> seen;
    for (float y : dither (d, std::vector<float> (2000, -1.0f)))
        ++seen[y];
    // At exactly -1.0 the three offsets survive: 0, 1 or 2 steps above -1, which is -32768, -32767
    // or -32766 steps.
    for (const auto& [value, count] : seen)
        EXPECT_TRUE (value == -1.0f || value == static_cast<float> (-32767 * lsb) || value == static_cast<float> (-32766 * lsb)) << value;

    // A NaN input becomes a whole step too.
    for (float y : dither (d, std::vector<float> (100, std::nanf (""))))
        ASSERT_TRUE (y >= 0.0f && y <= static_cast<float> (2.0 * lsb)) << y;
}

TEST (Dither, ShapedDithersExactlyAsNormal)
{
    auto normal = makeDither (1, 9);
    auto shaped = makeDither (2, 9);
    const auto input = noise (5000, 0.9f, 2);
    // The same seed and input give outputs identical to mode 1, sample for sample.
    EXPECT_EQ (dither (normal, input), dither (shaped, input));
}

TEST (DitherModule, TypeSwitchesTheDitherAtTheClockTick)
{
    ModuleRig rig;
    auto* module = rig.add<DitherModule> (DitherModule::typeId);
    // Latency 4 on the sink; the probe below comes back as the 6 sent in plus these 4, so the
    // module adds none of its own.
    auto* sink = rig.addSink (4);
    module->getFirstOutputPinS()->connect (sink->stereo);

    EXPECT_EQ (module->getName(), "Dither");
    EXPECT_EQ (module->getHelpId(), "DitherModule");
    EXPECT_EQ (module->getTypeParam()->getName(), "Type");
    EXPECT_EQ (module->getTypeParam()->getHelpId(), "DitherModuleA");
    EXPECT_EQ (module->getTypeParam()->getItems(), (std::vector<std::string> { "OFF", "NORMAL", "SHAPED" }));
    EXPECT_EQ (module->getTypeParam()->getIndex(), 0);
    EXPECT_EQ (probe (*module->getStereoInputs()[0], 6), 10);

    auto& in = *module->getStereoInputs()[0];
    const auto left = noise (640, 0.5f, 1), right = noise (640, 0.5f, 2);
    feed (in, left, right);
    // Type starts at index 0, OFF, so both channels pass through bit for bit.
    EXPECT_EQ (sink->leftSamples(), left);
    EXPECT_EQ (sink->rightSamples(), right);

    // Only the parameter moves here; the Dither still runs in mode 0 during the next feed.
    module->getTypeParam()->setIndex (1);
    feed (in, left, right);
    EXPECT_EQ (module->getDither().getMode(), 0) << "not before the clock tick";

    module->clockTick (0);
    EXPECT_EQ (module->getDither().getMode(), 1);
    // The seed is set after the tick so that the module's generator and the reference below start
    // level.
    module->getDither().seed (3);
    // Only the blocks from the dithered feed are kept for comparison.
    sink->blocks.clear();
    feed (in, left, right);

    // Left and right draw in turn from one generator, left first.
    auto reference = makeDither (1, 3);
    std::vector<float> expectedLeft, expectedRight;
    for (size_t i = 0; i < left.size(); ++i)
    {
        float l = 0.0f, r = 0.0f;
        reference.process (left[i], right[i], l, r);
        expectedLeft.push_back (l);
        expectedRight.push_back (r);
    }
    EXPECT_EQ (sink->leftSamples(), expectedLeft);
    EXPECT_EQ (sink->rightSamples(), expectedRight);
}
