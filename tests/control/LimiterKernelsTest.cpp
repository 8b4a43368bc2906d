/*
 * Checks the limiter's SIMD kernel tables against plain frame-by-frame arithmetic, bit for bit.
 * Each test takes the forms this processor runs from formsThisMachineRuns, feeds them samples
 * seeded with awkward values, and compares every run length from 0 to maxRun with a scalar loop.
 * Output buffers are prefilled with a sentinel, so any write past count or into an unused channel
 * shows. The last test checks that kernelsFor never picks a form wider than widestLanes reports.
 */
#include "modules/control/LimiterKernels.h"

#include "support/ReferenceFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace velta;
using namespace velta::test;

namespace
{
    // Every count from 0 to 64 is tried, so each width meets every tail length and several
    // whole-lane runs.
    constexpr int maxRun = 64;
    constexpr int guard = 20;      // frames past the end that must stay untouched
    // No input sample or kernel result here takes this value, so a sample still equal to it was
    // never written.
    constexpr float untouched = 12345.0f;

    // Samples with the values a pass must treat like the frame-by-frame form: not numbers,
    // infinities, both zeros, tiny values and peaks far above the ceiling.
    std::vector<float> awkwardSamples (unsigned seed)
    {
        // A fixed seed makes the same seed give the same samples on each run, so failures repeat.
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> level (-3.0f, 3.0f);
        std::vector<float> x (maxRun + guard);
        for (auto& v : x)
            v = level (random);
        const float specials[] = { std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY, 0.0f, -0.0f, 1.0e-40f,
                                   -1.0f, 1.0f, 40.0f, -40.0f };
        // Twelve random positions, which may repeat or fall in the guard region, are overwritten
        // with specials.
        for (int k = 0; k < 12; ++k)
            x[random() % x.size()] = specials[random() % std::size (specials)];
        return x;
    }

    // Pairs a lane count with a reference to that width's kernel table.
    struct Form
    {
        int lanes;
        const limiting::Kernels& kernels;
    };

    // The two-lane form always runs; the four- and eight-lane forms are added only when
    // widestLanes reports them.
    std::vector<Form> formsThisMachineRuns()
    {
        std::vector<Form> forms { { 2, limiting::pairs } };
        if (limiting::widestLanes() >= 4)
            forms.push_back ({ 4, limiting::quads });
        if (limiting::widestLanes() >= 8)
            forms.push_back ({ 8, limiting::octets });
        return forms;
    }
} // namespace

TEST (LimiterKernels, EveryFormCopiesTheFramesAndFindsTheirPeakAtEveryLength)
{
    // The peak is what the segment's extremes gave: the larger of their magnitudes.
    const auto left = awkwardSamples (1), right = awkwardSamples (2);
    const float* in[] = { left.data(), right.data() };
    for (const auto& form : formsThisMachineRuns())
    {
        for (int channels : { 1, 2 })
        {
            for (int count = 0; count <= maxRun; ++count)
            {
                for (float start : { 0.0f, 0.5f, 50.0f })
                {
                    // The bounds start at plus and minus the incoming peak, so it takes part in
                    // the result. std::min and std::max return their first argument when the
                    // sample is NaN, so NaN never enters the expected peak and the kernels must
                    // skip it the same way.
                    float low = -start, high = start;
                    for (int c = 0; c < channels; ++c)
                    {
                        for (int i = 0; i < count; ++i)
                        {
                            low = std::min (low, in[c][i]);
                            high = std::max (high, in[c][i]);
                        }
                    }
                    // For example, extremes of -40 and 3 with start 0.5 give 40; with start 50
                    // only an infinity can raise it.
                    const auto expected = static_cast<float> (std::max (std::abs ((double) low), std::abs ((double) high)));

                    // Channel 1's buffer is prefilled even in one-channel runs, so a write to it
                    // there shows.
                    std::vector<float> line[2] = { std::vector<float> (maxRun + guard, untouched),
                                                   std::vector<float> (maxRun + guard, untouched) };
                    float* to[] = { line[0].data(), line[1].data() };
                    float peak = start;
                    // The peak is passed in and out: it starts at start and must leave as
                    // expected.
                    form.kernels.takeIn (in, to, channels, count, peak);

                    const std::string where = std::to_string (form.lanes) + " lanes, " + std::to_string (channels)
                                              + " channels, " + std::to_string (count) + " frames";
                    ASSERT_TRUE (sameBits (peak, expected)) << where;
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < maxRun + guard; ++i)
                            ASSERT_TRUE (sameBits (line[c][(size_t) i], c < channels && i < count ? in[c][i] : untouched))
                                << where << ": channel " << c << ", frame " << i;
                }
            }
        }
    }
}

TEST (LimiterKernels, EveryFormScalesAndClipsAsFrameByFrameAndWritesNothingPastTheEnd)
{
    const auto left = awkwardSamples (3), right = awkwardSamples (4);
    std::vector<double> gains (maxRun + guard);
    std::mt19937 random (5);
    for (auto& g : gains)
        g = std::uniform_real_distribution<double> (0.0, 1.0) (random);
    // A zero gain gives zeros, or NaN for an infinite sample; a gain of 1 passes the scaled sample
    // through.
    gains[7] = 0.0;
    gains[20] = 1.0;

    for (const auto& form : formsThisMachineRuns())
    {
        for (int channels : { 1, 2 })
        {
            // 1.7 / 0.9 has no exact double, so the order of the products decides the rounding the
            // kernels must match.
            for (double outputGain : { 1.0, 1.7 / 0.9 })
            {
                for (float ceiling : { 1.0f, 0.75f })
                {
                    for (int count = 0; count <= maxRun; ++count)
                    {
                        std::vector<float> actual[2] = { std::vector<float> (maxRun + guard, untouched),
                                                         std::vector<float> (maxRun + guard, untouched) };
                        limiting::ClipPiece piece;
                        piece.delayed[0] = left.data();
                        piece.delayed[1] = right.data();
                        piece.out[0] = actual[0].data();
                        piece.out[1] = actual[1].data();
                        piece.numChannels = channels;
                        piece.gains = gains.data();
                        piece.count = count;
                        piece.outputGain = outputGain;
                        piece.ceiling = ceiling;
                        form.kernels.scaleAndClip (piece);

                        const std::string where = std::to_string (form.lanes) + " lanes, " + std::to_string (channels)
                                                  + " channels, gain " + std::to_string (outputGain) + ", ceiling "
                                                  + std::to_string (ceiling) + ", " + std::to_string (count) + " frames";
                        for (int c = 0; c < 2; ++c)
                        {
                            for (int i = 0; i < maxRun + guard; ++i)
                            {
                                float expected = untouched;
                                if (c < channels && i < count)
                                {
                                    // The float sample widens to double and is multiplied left to
                                    // right, by the output gain first, then narrowed once.
                                    expected = static_cast<float> (piece.delayed[c][i] * outputGain * gains[(size_t) i]);
                                    // The clip comes after narrowing; NaN fails both comparisons
                                    // and passes through unclipped.
                                    if (expected > ceiling)
                                        expected = ceiling;
                                    if (expected < -ceiling)
                                        expected = -ceiling;
                                }
                                ASSERT_TRUE (sameBits (actual[c][(size_t) i], expected)) << where << ": channel " << c << ", frame " << i;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST (LimiterKernels, EveryFormStepsTheGainOnItsGridAndWritesNothingPastTheEnd)
{
    for (const auto& form : formsThisMachineRuns())
    {
        // Steps that are small multiples of powers of two keep every sum exact in double. For
        // example, 0.75 + 3 × 2^-30 is the gain at k = 2.
        for (double step : { 0.0, 0x1.0p-30, -3.0 * 0x1.0p-40 })
        {
            for (int count = 0; count <= maxRun; ++count)
            {
                std::vector<double> gains (maxRun + guard, (double) untouched);
                std::vector<float> reported (maxRun + guard, untouched);
                form.kernels.gridGains (0.75, step, count, gains.data(), reported.data());
                for (int k = 0; k < maxRun + guard; ++k)
                {
                    const double expected = k < count ? 0.75 + static_cast<double> (k + 1) * step : (double) untouched;
                    ASSERT_EQ (gains[(size_t) k], expected) << form.lanes << " lanes, " << count << " frames, " << k;
                    ASSERT_TRUE (sameBits (reported[(size_t) k], static_cast<float> (expected))) << form.lanes << " lanes, " << k;
                }
            }
        }
    }
}

// The 4-lane request falls back to pairs, and the 8-lane one to whatever the 4-lane request gives.
TEST (LimiterKernels, NoWiderFormIsChosenThanTheProcessorRuns)
{
    EXPECT_EQ (&limiting::kernelsFor (2), &limiting::pairs);
    EXPECT_EQ (&limiting::kernelsFor (4), limiting::widestLanes() >= 4 ? &limiting::quads : &limiting::pairs);
    EXPECT_EQ (&limiting::kernelsFor (8), limiting::widestLanes() >= 8 ? &limiting::octets : &limiting::kernelsFor (4));
}
