/*
 * Tests the look-ahead limiter and its engine module: delay, limiting behaviour, exact agreement
 * with ReferenceLimiter, and how the module hands its blocks on. Helpers run a Limiter in 64-frame
 * blocks and collect the output and the gain of each frame. LimiterEngine wires a stereo module
 * between the engine's terminators. Exactness tests drive both limiters through the same blocks
 * and setting changes and compare every bit, at each SIMD width the processor runs. The last test
 * uses a sink that holds each received block to check that the module leaves it unchanged until
 * its next push returns.
 */
#include "modules/control/Limiter.h"
#include "modules/control/LimiterKernels.h"
#include "modules/control/LimiterModule.h"
#include "engine/model/ParamKinds.h"

#include "ControlTestSupport.h"
#include "ReferenceLimiter.h"
#include "support/MusicSignal.h"
#include "support/ReferenceFilters.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace velta;
using namespace velta::test;

namespace
{
    // One gain value is kept per frame, beside the limited channels.
    struct Output
    {
        std::vector<float> left, right, gain;
    };

    // Runs a Limiter in 64-frame blocks, as the module does.
    Output runStereo (Limiter& limiter, std::vector<float> left, std::vector<float> right)
    {
        Output out;
        out.gain.resize (left.size());
        for (size_t start = 0; start < left.size(); start += 64)
        {
            const int n = static_cast<int> (std::min<size_t> (64, left.size() - start));
            limiter.process (left.data() + start, right.data() + start, n, out.gain.data() + start);
        }
        out.left = std::move (left);
        out.right = std::move (right);
        return out;
    }

    // Same as runStereo for one channel; right stays empty.
    Output runMono (Limiter& limiter, std::vector<float> samples)
    {
        Output out;
        out.gain.resize (samples.size());
        for (size_t start = 0; start < samples.size(); start += 64)
        {
            const int n = static_cast<int> (std::min<size_t> (64, samples.size() - start));
            limiter.processMono (samples.data() + start, n, out.gain.data() + start);
        }
        out.left = std::move (samples);
        return out;
    }

    // Threshold 0 dB, ceiling 1, auto-gain off, the module's default times.
    std::unique_ptr<Limiter> makeLimiter (double rate = 44100.0, double lookaheadMs = 3.0, double releaseMs = 100.0)
    {
        // setAutoGain (false) is needed because a directly constructed Limiter starts with
        // auto-gain on, as AutoGainLiftsQuietMaterialAndHoldsPeaksAtTheCeiling asserts.
        auto limiter = std::make_unique<Limiter> (rate, 1.0, 1.0, 1.0, releaseMs, lookaheadMs);
        limiter->setAutoGain (false);
        return limiter;
    }

    // Silence with one sample at level; at must lie below length.
    std::vector<float> impulse (size_t length, size_t at, float level)
    {
        std::vector<float> samples (length, 0.0f);
        samples[at] = level;
        return samples;
    }

    // Returns the length when every sample is zero, so a lost impulse fails the equality checks
    // instead of reading past the end.
    size_t firstNonZero (const std::vector<float>& samples)
    {
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != 0.0f)
                return i;
        return samples.size();
    }

    // A stereo limiter module between the engine's terminators.
    struct LimiterEngine : StereoEngine
    {
        // The base is always built at 44100 Hz; another rate is applied after the wiring, and
        // start comes last, once the pins are connected.
        explicit LimiterEngine (int rate = 44100) : StereoEngine (44100)
        {
            limiter = addModule<LimiterModule> (*root, LimiterModule::typeIdStereo);
            in->getOutPin()->connect (limiter->getStereoInputs()[0]);
            limiter->getFirstOutputPinS()->connect (out->getInPin());
            if (rate != 44100)
                root->setSampleRate (rate);
            start();
        }

        LimiterModule* limiter = nullptr;
    };
} // namespace

//==============================================================================
struct LatencyCase
{
    // Look-ahead in milliseconds, sample rate in hertz, and the latency in frames that the limiter
    // must report.
    double lookaheadMs;
    int rate;
    int latency;
};

class LimiterLatency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P (LimiterLatency, ProbeReportsAndSignalTakesTheLookaheadDelay)
{
    const auto c = GetParam();

    auto limiter = makeLimiter (c.rate, c.lookaheadMs);
    EXPECT_EQ (limiter->getLatency(), c.latency);

    // A sample below the threshold comes out unchanged, exactly that many frames later.
    auto out = runMono (*limiter, impulse (4096, 10, 0.5f));
    // 0.5 lies below the 0 dB threshold, so the gain stays 1 and the sample comes out unchanged,
    // only delayed.
    EXPECT_EQ (firstNonZero (out.left), 10u + static_cast<size_t> (c.latency));
    EXPECT_EQ (out.left[10 + static_cast<size_t> (c.latency)], 0.5f);

    // Through the engine: the module's probe adds the same delay to the engine's 64.
    LimiterEngine engine (c.rate);
    engine.limiter->getLookaheadParam()->setValue (static_cast<float> (c.lookaheadMs));
    // The engine's own 64 frames come on top of the limiter's delay.
    EXPECT_EQ (engine.root->getLatency(), 64 + c.latency);

    const auto [left, right] = engine.run (impulse (4096, 10, 0.5f), impulse (4096, 10, -0.25f));
    EXPECT_EQ (firstNonZero (left), 10u + 64u + static_cast<size_t> (c.latency));
    EXPECT_EQ (right[10 + 64 + static_cast<size_t> (c.latency)], -0.25f);
}

// Each latency is a whole number of segments. For example, 198 = 3 × 66 at 3 ms and 880 = 4 × 220
// at 10 ms, the segment lengths that TwoLimitersKeepTheirOwnSegmentLengths checks.
INSTANTIATE_TEST_SUITE_P (LookaheadAndRate, LimiterLatency,
                          ::testing::Values (LatencyCase { 3.0, 44100, 198 },
                                             LatencyCase { 3.0, 48000, 216 },
                                             LatencyCase { 10.0, 44100, 880 },
                                             LatencyCase { 0.1, 44100, 6 },
                                             LatencyCase { 3.0, 96000, 432 },
                                             LatencyCase { 10.0, 192000, 2880 }));

TEST (Limiter, LookaheadShorterThanTwoFramesStillLimitsInOneSegment)
{
    // 0.02 ms at 44.1 kHz is less than one frame: one segment of one frame.
    for (double ms : { 0.0, 0.02, 0.03 })
    {
        // 0.03 ms is 1.32 frames, still below two, so all three give the same plan.
        auto limiter = makeLimiter (44100.0, ms);
        limiter->setThreshold (-6.0);
        EXPECT_EQ (limiter->getSegmentLength(), 1);
        EXPECT_EQ (limiter->getNumSegments(), 1);
        EXPECT_EQ (limiter->getLatency(), 2);

        const auto burst = noise (20000, 4.0f, 3);
        const auto out = runStereo (*limiter, burst, burst);
        // getThreshold gives the linear level, about 0.501 for -6 dB.
        const float threshold = static_cast<float> (limiter->getThreshold());
        for (size_t i = 0; i < out.left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.left[i])) << i;
            ASSERT_LE (std::abs (out.left[i]), threshold * 1.01f) << "look-ahead " << ms << " ms, frame " << i;
        }
        // Noise at 4.0 against a 0.501 threshold needs a gain well under 0.2 at its loudest.
        EXPECT_LT (*std::min_element (out.gain.begin(), out.gain.end()), 0.2f);
    }
}

TEST (Limiter, FullScaleNoiseBurstNeverLeavesAboveTheCeiling)
{
    for (double thresholdDb : { 0.0, -6.0, -20.0 })
    {
        // Levels 1, 4 and 30 against thresholds of 0, -6 and -20 dB test the limiter from a light
        // touch to heavy reduction.
        for (float level : { 1.0f, 4.0f, 30.0f })
        {
            auto limiter = makeLimiter();
            limiter->setThreshold (thresholdDb);
            auto left = noise (44100, level, 7);
            auto right = noise (44100, level, 8);
            // Silence around the burst: the attack starts from unity gain.
            std::fill (left.begin(), left.begin() + 5000, 0.0f);
            std::fill (right.begin(), right.begin() + 5000, 0.0f);

            const auto out = runStereo (*limiter, left, right);
            const float ceiling = 1.0f;
            EXPECT_LE (peakOf (out.left), ceiling);
            EXPECT_LE (peakOf (out.right), ceiling);

            // The gain plan itself holds the peaks near the threshold; the clip only
            // catches the last fraction of a percent.
            const float threshold = static_cast<float> (std::pow (10.0, thresholdDb / 20.0));
            EXPECT_LE (peakOf (out.left), std::min (ceiling, threshold * 1.01f)) << thresholdDb << " dB, level " << level;
            EXPECT_LE (peakOf (out.right), std::min (ceiling, threshold * 1.01f)) << thresholdDb << " dB, level " << level;
        }
    }
}

TEST (Limiter, SinglePeakLeavesAtTheCeilingWithHalfGain)
{
    // 2.0 at 0 dB: the gain reaches 0.5 before the sample leaves and has just begun to
    // release, the further into its segment the sample falls; the clip holds the result
    // at 1.0.
    float previousExitGain = 0.0f;
    // 330 = 5 × 66 and 395 = 330 + 65, so the four positions run across one span of 66 frames, the
    // segment length at 3 ms.
    for (size_t at : { 330u, 333u, 365u, 395u })
    {
        auto limiter = makeLimiter();
        const auto out = runMono (*limiter, impulse (3000, at, 2.0f));
        const size_t leaves = at + static_cast<size_t> (limiter->getLatency());

        // A gain just above 0.5 puts 2.0 × gain a little above 1, so the exact 1.0 comes from the
        // clip.
        EXPECT_EQ (out.left[leaves], 1.0f) << at;
        EXPECT_GT (out.gain[leaves], 0.5f) << at;
        EXPECT_LT (out.gain[leaves], 0.504f) << at;
        // The exit gain must rise strictly as the sample sits later, since release has run longer
        // by then.
        EXPECT_GT (out.gain[leaves], previousExitGain) << at;
        previousExitGain = out.gain[leaves];

        EXPECT_FLOAT_EQ (*std::min_element (out.gain.begin(), out.gain.end()), 0.5f);
        // The gain only scales, so every other frame of the impulse stays exactly zero.
        for (size_t i = 0; i < out.left.size(); ++i)
        {
            if (i != leaves)
            {
                ASSERT_EQ (out.left[i], 0.0f) << i;
            }
        }
    }
}

TEST (Limiter, ReleaseReturnsToUnityOverTheReleaseTime)
{
    auto limiter = makeLimiter (44100.0, 3.0, 100.0);
    auto signal = impulse (44100 * 2, 1000, 2.0f);
    const auto out = runMono (*limiter, signal);

    const size_t lowest = static_cast<size_t> (std::min_element (out.gain.begin(), out.gain.end()) - out.gain.begin());
    EXPECT_FLOAT_EQ (out.gain[lowest], 0.5f);

    // Re-aimed every segment, the approach is exponential with the release time as time
    // constant: after one release time about 1/e of the drop is left.
    const size_t oneRelease = lowest + 4410;
    EXPECT_GT (out.gain[oneRelease], 0.78f);
    EXPECT_LT (out.gain[oneRelease], 0.85f);

    // From the lowest point on, the gain may only rise or hold.
    for (size_t i = lowest + 1; i < out.gain.size(); ++i)
        ASSERT_GE (out.gain[i], out.gain[i - 1]) << i;
    // About 20 release times later, 0.5 × e^-20 of the drop is left; the gain never overshoots 1.
    EXPECT_GT (out.gain.back(), 0.9999f);
    EXPECT_LE (out.gain.back(), 1.0f);
}

TEST (Limiter, AutoGainLiftsQuietMaterialAndHoldsPeaksAtTheCeiling)
{
    auto limiter = std::make_unique<Limiter> (44100.0, 1.0, 1.0, 1.0, 100.0, 3.0);
    limiter->setThreshold (-6.0);
    ASSERT_TRUE (limiter->getAutoGain());
    // At -6 dB, auto-gain sets the output gain to 10^(6/20), about 1.995.
    EXPECT_NEAR (limiter->getOutputGain(), std::pow (10.0, 6.0 / 20.0), 1e-12);

    // A 0.25 sine lies below the -6 dB threshold of about 0.501, so before the click only the
    // output gain acts.
    auto signal = sine (44100, 440.0, 44100.0, 0.25f);
    signal[20000] = 2.0f;   // a click
    for (size_t i = 30000; i < 32000; ++i)
        signal[i] *= 8.0f;  // a loud stretch: 2.0 peaks
    const auto out = runMono (*limiter, signal);
    const size_t latency = static_cast<size_t> (limiter->getLatency());

    // Below the threshold: x 1.995, exactly, before the click.
    for (size_t i = 1000; i < 19000; ++i)
        ASSERT_NEAR (out.left[i + latency], signal[i] * 1.9952623f, 1e-5f) << i;

    // The 2.0 click, raised by auto-gain and then limited, leaves at exactly the ceiling.
    EXPECT_EQ (out.left[20000 + latency], 1.0f);
    EXPECT_LE (peakOf (out.left), 1.0f);
}

TEST (Limiter, SilenceGivesSilenceAndUnityGain)
{
    auto limiter = makeLimiter();
    const auto out = runStereo (*limiter, std::vector<float> (5000, 0.0f), std::vector<float> (5000, 0.0f));
    EXPECT_EQ (peakOf (out.left), 0.0f);
    EXPECT_EQ (peakOf (out.right), 0.0f);
    // The gain must be exactly 1.0, not just near it.
    for (float g : out.gain)
        ASSERT_EQ (g, 1.0f);
}

TEST (Limiter, TwoLimitersKeepTheirOwnSegmentLengths)
{
    auto shortOne = makeLimiter (44100.0, 3.0);
    auto longOne = makeLimiter (44100.0, 10.0);
    EXPECT_EQ (shortOne->getSegmentLength(), 66);
    EXPECT_EQ (longOne->getSegmentLength(), 220);
    EXPECT_EQ (longOne->getNumSegments(), 3);

    // Interleaved blocks: each delays by its own latency.
    std::vector<float> a = impulse (2048, 5, 0.5f), b = a, gain (2048);
    for (size_t start = 0; start < a.size(); start += 64)
    {
        shortOne->processMono (a.data() + start, 64, gain.data());
        longOne->processMono (b.data() + start, 64, gain.data());
    }
    // 198 and 880 are the 3 ms and 10 ms latencies at 44.1 kHz.
    EXPECT_EQ (firstNonZero (a), 5u + 198u);
    EXPECT_EQ (firstNonZero (b), 5u + 880u);
}

//==============================================================================
struct ExactCase
{
    double rate;
    double lookaheadMs;
    double thresholdDb;
    double releaseMs;
    bool autoGain;
    bool stereo;
};

// Lets gtest print each case readably in test names and failure messages.
void PrintTo (const ExactCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, look-ahead " << c.lookaheadMs << " ms, " << c.thresholdDb << " dB, release " << c.releaseMs
        << " ms" << (c.autoGain ? ", auto-gain" : "") << (c.stereo ? ", stereo" : ", mono");
}

class LimiterExactness : public ::testing::TestWithParam<ExactCase> {};

// Music pushed over the threshold, in uneven blocks (every other one in place), with the
// threshold, release and auto-gain moved and a reset on the way: the segment runs give
// the ring's results at every SIMD width the processor runs.
TEST_P (LimiterExactness, SegmentRunsGiveTheRingLimitersResultsBitForBit)
{
    const auto c = GetParam();
    const MusicSignal music (c.rate, 2.5, 2.5f);
    std::vector<int> blocks = unevenBlocks (music.size());
    // Some long blocks too: the limiter takes any length.
    for (size_t k = 50; k < blocks.size(); k += 97)
    {
        blocks[k] += blocks[k + 1] + blocks[k + 2];
        blocks.erase (blocks.begin() + (long) k + 1, blocks.begin() + (long) k + 3);
    }

    for (int lanes : { 2, 4, 8 })
    {
        // Widths the processor does not run are skipped.
        if (lanes > limiting::widestLanes())
            continue;
        SCOPED_TRACE (std::to_string (lanes) + " lanes");

        Limiter limiter (c.rate, 1.0, 1.0, 1.0, c.releaseMs, c.lookaheadMs);
        ReferenceLimiter reference (c.rate, 1.0, 1.0, 1.0, c.releaseMs, c.lookaheadMs);
        // Forces the limiter to this SIMD width instead of the widest one.
        limiter.useLanes (lanes);
        limiter.setThreshold (c.thresholdDb);
        limiter.setAutoGain (c.autoGain);
        reference.setThreshold (c.thresholdDb);
        reference.setAutoGain (c.autoGain);

        // Both start as copies of the music; the reference always works in place on expected.
        std::vector<float> expected[2] = { music.left, music.right };
        std::vector<float> actual[2] = { music.left, music.right };
        std::vector<float> expectedGain ((size_t) music.size()), actualGain ((size_t) music.size());
        int position = 0;
        for (size_t k = 0; k < blocks.size(); ++k)
        {
            // Both limiters take each change before the same block, so their states stay
            // comparable.
            if (k == 600)
            {
                limiter.setThreshold (c.thresholdDb - 6.0);
                reference.setThreshold (c.thresholdDb - 6.0);
                limiter.setRelease (c.releaseMs * 0.25);
                reference.setRelease (c.releaseMs * 0.25);
            }
            if (k == 900)
            {
                limiter.setAutoGain (! c.autoGain);
                reference.setAutoGain (! c.autoGain);
            }
            if (k == 1500)
            {
                limiter.reset();
                reference.reset();
            }

            const int n = blocks[k];
            const size_t at = (size_t) position;
            // The reference in place, the limiter in place or from the music into its own
            // buffers.
            const bool inPlace = k % 2 == 1;
            const float* fromLeft = inPlace ? actual[0].data() + at : music.left.data() + at;
            const float* fromRight = inPlace ? actual[1].data() + at : music.right.data() + at;
            if (c.stereo)
            {
                reference.process (expected[0].data() + at, expected[1].data() + at, n, expectedGain.data() + at);
                // The overload with separate input and output pointers writes the limited frames
                // into actual.
                limiter.process (fromLeft, fromRight, actual[0].data() + at, actual[1].data() + at, n, actualGain.data() + at);
            }
            else
            {
                reference.processMono (expected[0].data() + at, n, expectedGain.data() + at);
                limiter.processMono (fromLeft, actual[0].data() + at, n, actualGain.data() + at);
            }
            position += n;
        }

        // Compares bits, so NaN against NaN with the same bits agrees while -0 against 0 differs.
        // first is set only on the first mismatch, when count goes from 0 to 1.
        const auto countDifferences = [] (const std::vector<float>& e, const std::vector<float>& a, size_t& first) {
            long count = 0;
            for (size_t i = 0; i < e.size(); ++i)
                if (! sameBits (e[i], a[i]) && count++ == 0)
                    first = i;
            return count;
        };
        // first keeps its earlier value when no difference is found; it is printed only on
        // failure.
        size_t first = 0;
        EXPECT_EQ (countDifferences (expected[0], actual[0], first), 0) << "left, first at " << first;
        if (c.stereo)
        {
            EXPECT_EQ (countDifferences (expected[1], actual[1], first), 0) << "right, first at " << first;
        }
        EXPECT_EQ (countDifferences (expectedGain, actualGain, first), 0) << "gain, first at " << first;

        // The music was limited.
        EXPECT_LT (*std::min_element (actualGain.begin(), actualGain.end()), 0.7f);
    }
}

// The cases include a sub-frame look-ahead of 0.02 ms and a release of 0.5 ms, alongside both
// rates and auto-gain.
INSTANTIATE_TEST_SUITE_P (RatesLookaheadsAndSettings, LimiterExactness,
                          ::testing::Values (ExactCase { 44100.0, 3.0, 0.0, 150.0, false, true },
                                             ExactCase { 44100.0, 3.0, -6.0, 100.0, true, false },
                                             ExactCase { 44100.0, 10.0, -3.0, 200.0, false, true },
                                             ExactCase { 44100.0, 0.1, -1.0, 0.5, false, true },
                                             ExactCase { 44100.0, 0.02, 0.0, 50.0, false, false },
                                             ExactCase { 96000.0, 3.0, 0.0, 150.0, false, true },
                                             ExactCase { 96000.0, 10.0, -12.0, 500.0, true, true },
                                             ExactCase { 96000.0, 0.5, -2.0, 20.0, false, false }));

TEST (Limiter, GainStepsGiveTheFrameByFrameSumsBitForBit)
{
    // The steps taken many frames at once where the sums stay on one grid of doubles must
    // equal the frame-by-frame sums: across binade edges, at ties, near the offset's
    // limit, down to 0, and with values that are not numbers.
    const auto frameByFrame = [] (double g, double step, int count, double* gains, float* reported) {
        // This is the float nearest 1e-20, widened to double, a different value from the double
        // literal 1e-20. It is added after the gain is reported, so the reported value does not
        // include it.
        const double antiDenormal = static_cast<double> (1.0e-20f);
        for (int k = 0; k < count; ++k)
        {
            g += step;
            // A step of -infinity clamps to 0 here, while NaN fails the comparison and carries on.
            if (g < 0.0)
                g = 0.0;
            reported[k] = static_cast<float> (g);
            g += antiDenormal;
            gains[k] = g;
        }
        return g;
    };

    // The 14 fixed starts cover binade edges at 0.5, 1 and 2, values just above or below them,
    // tiny and zero values, NaN and infinity.
    std::vector<double> starts = { 1.0, 0.5, 0.75, 0.5 + 0x1.0p-40, 1.0 - 0x1.0p-50, 0x1.0p-13, 0x1.0p-13 * 1.5, 0x1.0p-14,
                                   1.0e-30, 0.0, 2.0, 3.9, std::nan (""), INFINITY };
    // In [0.5, 1) one ulp is 2^-53, so a step of 2^-54 lands each sum on a tie and 3 × 2^-54 on
    // one and a half ulps.
    std::vector<double> steps = { 0.0, 1.0e-7, -1.0e-7, 0x1.0p-54, 3.0 * 0x1.0p-54, -3.0 * 0x1.0p-54, 0x1.0p-53, 1.0e-3,
                                  -0.004, -0.2, 0.3, 1.0e-25, std::nan (""), -INFINITY };
    std::mt19937 random (3);
    for (int i = 0; i < 2000; ++i)
    {
        // Random starts in [0.5, 1) are scaled down by up to 2^-15; random steps in ±1 are scaled
        // down by up to 2^-59.
        starts.push_back (std::ldexp (0.5 + std::uniform_real_distribution<double> (0.0, 0.5) (random), -(int) (random() % 16)));
        steps.push_back (std::uniform_real_distribution<double> (-1.0, 1.0) (random) * std::ldexp (1.0, -(int) (random() % 60)));
    }

    for (size_t i = 0; i < starts.size(); ++i)
    {
        // The 14 fixed starts meet every step; the random ones take every 97th step to keep the
        // run short.
        for (size_t j = 0; j < steps.size(); j += (i < 14 ? 1 : 97))
        {
            // Counts such as 9 = 8 + 1 and 17 = 2 × 8 + 1 leave remainders after whole runs of 2,
            // 4 and 8 lanes.
            for (int count : { 1, 3, 7, 9, 17, 64 })
            {
                double expected[64], actual[64];
                float expectedReported[64], actualReported[64];
                const double e = frameByFrame (starts[i], steps[j], count, expected, expectedReported);
                for (int lanes : { 2, 4, 8 })
                {
                    const double a = Limiter::advanceGain (starts[i], steps[j], count, actual, actualReported, lanes);
                    // memcmp compares bits, so NaN payloads and the sign of zero must match too.
                    ASSERT_EQ (std::memcmp (&e, &a, sizeof (double)), 0)
                        << starts[i] << " + " << steps[j] << " x " << count << ", " << lanes << " lanes";
                    ASSERT_EQ (std::memcmp (expected, actual, sizeof (double) * (size_t) count), 0)
                        << starts[i] << " + " << steps[j] << ", " << lanes << " lanes";
                    ASSERT_EQ (std::memcmp (expectedReported, actualReported, sizeof (float) * (size_t) count), 0)
                        << starts[i] << ", " << lanes << " lanes";
                }
            }
        }
    }
}

TEST (Limiter, LookaheadChangeTakesEffectAtOnceWithTheNewDelay)
{
    // Below the threshold the gain stays at exactly 1: the output is the delayed input.
    for (double to : { 10.0, 1.0 })
    {
        auto limiter = makeLimiter (44100.0, 3.0);
        std::vector<float> ramp (8000), out (8000), gain (8000);
        // The ramp peaks at 0.5, below the threshold, so each output frame is an exact copy of
        // some input frame.
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = 0.5f * (float) (i + 1) / (float) ramp.size();

        int position = 0;
        for (; position < 3000; position += 50)
            limiter->processMono (ramp.data() + position, out.data() + position, 50, gain.data() + position);
        limiter->setLookahead (to);
        const int latency = limiter->getLatency();
        for (; position < 8000; position += 50)
            limiter->processMono (ramp.data() + position, out.data() + position, 50, gain.data() + position);

        // Before the change the 3 ms latency of 198 frames holds.
        for (int i = 198; i < 3000; ++i)
            ASSERT_EQ (out[(size_t) i], ramp[(size_t) (i - 198)]) << i;
        // From the change on, each frame is the input of latency frames before: a longer
        // look-ahead repeats the last frames, a shorter one skips some, and nothing older
        // comes back.
        for (int i = 3000; i < 8000; ++i)
            ASSERT_EQ (out[(size_t) i], ramp[(size_t) (i - latency)]) << to << " ms, frame " << i;
    }
}

TEST (Limiter, LookaheadChangeWhileRunningTakesEffectAtOnceInTheSameRing)
{
    auto limiter = makeLimiter (44100.0, 3.0);
    const int size = limiter->getRingSize();
    auto first = runMono (*limiter, noise (3000, 0.5f, 1));

    limiter->setLookahead (10.0);
    EXPECT_EQ (limiter->getLatency(), 880);
    // The ring built at 44.1 kHz already holds the longest look-ahead, so the change reuses it.
    EXPECT_EQ (limiter->getRingSize(), size);

    // Limiting still holds with the new plan.
    const auto out = runStereo (*limiter, noise (20000, 4.0f, 2), noise (20000, 4.0f, 3));
    EXPECT_LE (peakOf (out.left), 1.0f);

    // Beyond the longest look-ahead the request is cut to it.
    limiter->setLookahead (1000.0);
    // 880 frames is the 10 ms latency, so 10 ms is the longest look-ahead here.
    EXPECT_EQ (limiter->getLatency(), 880);
}

TEST (Limiter, HigherRateGrowsTheRingsBeforeProcessing)
{
    auto limiter = makeLimiter (44100.0, 3.0);
    const int size = limiter->getRingSize();

    // At 768 kHz the longest look-ahead needs more than the 44.1 kHz ring holds.
    limiter->setSampleRate (768000.0);
    limiter->setLookahead (10.0);
    EXPECT_GT (limiter->getRingSize(), size);
    // 10 ms at 768 kHz is 7680 frames with a 3840-frame segment: one segment plus the look-ahead.
    EXPECT_EQ (limiter->getLatency(), 3840 + 7680);

    const auto out = runStereo (*limiter, noise (60000, 3.0f, 5), noise (60000, 3.0f, 6));
    EXPECT_LE (peakOf (out.left), 1.0f);

    // A lower rate keeps the larger rings.
    const int grown = limiter->getRingSize();
    limiter->setSampleRate (44100.0);
    // A lower rate keeps the grown rings, and the kept 10 ms look-ahead gives 880 frames again.
    EXPECT_EQ (limiter->getRingSize(), grown);
    EXPECT_EQ (limiter->getLatency(), 880);
}

TEST (Limiter, SettersIgnoreValuesThatAreNotNumbers)
{
    auto limiter = makeLimiter();
    limiter->setThreshold (std::nan (""));
    limiter->setRelease (INFINITY);
    limiter->setLookahead (std::nan (""));
    // Each value stays at makeLimiter's setting: 0 dB, 100 ms and the 3 ms latency.
    EXPECT_EQ (limiter->getThresholdDb(), 0.0);
    EXPECT_EQ (limiter->getReleaseSeconds(), 0.1);
    EXPECT_EQ (limiter->getLatency(), 198);
}

//==============================================================================
TEST (LimiterModule, HasItsParametersPinsAndHelpIds)
{
    auto root = makeRoot();
    // addModule is given type ids 10 and 46; isStereo below tells the stereo one from the mono
    // one.
    auto* stereo = addModule<LimiterModule> (*root, 10);
    auto* mono = addModule<LimiterModule> (*root, 46);
    ASSERT_NE (stereo, nullptr);
    ASSERT_NE (mono, nullptr);

    EXPECT_EQ (stereo->getName(), "Limiter");
    EXPECT_TRUE (stereo->isStereo());
    EXPECT_FALSE (mono->isStereo());
    EXPECT_EQ (stereo->getHelpId(), "LimiterModule");

    std::vector<std::string> names;
    for (auto* p : stereo->getParams())
        names.push_back (p->getName() + " " + p->getHelpId());
    EXPECT_EQ (names, (std::vector<std::string> { "Thresh LimiterModuleE", "Release LimiterModuleF",
                                                   "Lookahead LimiterModuleG", "AutoGain LimiterModuleH" }));

    auto* release = stereo->getReleaseParam();
    EXPECT_EQ (release->getMin(), 0.5f);
    EXPECT_EQ (release->getMax(), 500.0f);
    EXPECT_EQ (release->getValue(), 100.0f);
    EXPECT_TRUE (release->isSmoothable());
    EXPECT_TRUE (stereo->getThreshParam()->isSmoothable());
    EXPECT_FALSE (stereo->getLookaheadParam()->isSmoothable());
    EXPECT_EQ (stereo->getAutoGainParam()->getItemText (stereo->getAutoGainParam()->getIndex()), "OFF");
    // The module starts with auto-gain off, unlike a Limiter constructed directly.
    EXPECT_FALSE (stereo->getLimiter().getAutoGain());

    ASSERT_EQ (stereo->getStereoOutputs().size(), 1u);
    ASSERT_EQ (stereo->getMonoOutputs().size(), 1u);
    EXPECT_EQ (stereo->getStereoOutputs()[0]->getHelpId(), "LimiterModuleA");
    EXPECT_EQ (stereo->getMonoOutputs()[0]->getName(), "Gain");
    EXPECT_EQ (stereo->getMonoOutputs()[0]->getHelpId(), "LimiterModuleB");

    ASSERT_EQ (mono->getMonoOutputs().size(), 2u);
    EXPECT_EQ (mono->getMonoOutputs()[0]->getName(), "Out");
    EXPECT_EQ (mono->getMonoOutputs()[0]->getHelpId(), "LimiterModuleC");
    EXPECT_EQ (mono->getMonoOutputs()[1]->getHelpId(), "LimiterModuleD");
    EXPECT_EQ (mono->getMonoInputs()[0]->getName(), "In");

    auto* clock = root->getEngineParamClock();
    EXPECT_TRUE (clock->isSlowObserver (stereo));
    // The observer pointer is taken before removal so it can be looked up afterwards.
    const ParamClockObserver* removed = stereo;
    root->removeModule (stereo);
    EXPECT_FALSE (clock->isRegistered (const_cast<ParamClockObserver*> (removed)));
    EXPECT_TRUE (clock->isSlowObserver (mono));
}

TEST (LimiterModule, ParametersReachTheLimiterOnTheSlowClockTick)
{
    LimiterEngine engine;
    auto* module = engine.limiter;

    module->getThreshParam()->setValue (-12.0f);
    module->getAutoGainParam()->setIndex (1);
    module->getReleaseParam()->setValue (250.0f);

    // The first block ticks the slow observers; smoothing of "Thresh" then needs its ramp.
    const std::vector<float> quiet (44100, 0.0f);
    // A second of audio gives the smoothed threshold time to finish its ramp, which is why the
    // checks use tolerances.
    engine.run (quiet, quiet);

    EXPECT_NEAR (module->getLimiter().getThresholdDb(), -12.0, 1e-4);
    EXPECT_TRUE (module->getLimiter().getAutoGain());
    EXPECT_NEAR (module->getLimiter().getReleaseSeconds(), 0.25, 1e-6);
}

TEST (LimiterModule, GainOutputCarriesTheGainAndNeverTheProbe)
{
    LimiterEngine engine;
    auto* gains = addRecorder<MonoRecorder> (*engine.root);
    engine.limiter->getGainOutput()->connect (gains->in);

    // Connecting the gain output adds nothing to the engine latency.
    EXPECT_EQ (engine.root->getLatency(), 64 + 198);
    // No probe reaches the gain recorder, either at connection or while running.
    EXPECT_TRUE (gains->probeLatencies.empty());

    auto left = impulse (4096, 1000, 2.0f);
    const auto [outL, outR] = engine.run (left, std::vector<float> (4096, 0.0f));
    EXPECT_TRUE (gains->probeLatencies.empty());
    ASSERT_EQ (gains->samples.size(), 4096u);
    EXPECT_FLOAT_EQ (*std::min_element (gains->samples.begin(), gains->samples.end()), 0.5f);
    // The 2.0 impulse leaves clipped to 1.0 after the engine's 64 frames and the 198-frame
    // look-ahead.
    EXPECT_EQ (outL[1000 + 64 + 198], 1.0f);
    EXPECT_EQ (peakOf (outR), 0.0f);
}

TEST (LimiterModule, BlocksGiveTheRingLimitersOutputAndGainBitForBit)
{
    // The module reads its input in place and writes its own blocks.
    for (int typeId : { LimiterModule::typeIdStereo, LimiterModule::typeIdMono })
    {
        auto root = makeRoot();
        auto* module = addModule<LimiterModule> (*root, typeId);
        auto* stereoOut = addRecorder<StereoRecorder> (*root);
        auto* monoOut = addRecorder<MonoRecorder> (*root);
        auto* gains = addRecorder<MonoRecorder> (*root);
        if (module->isStereo())
            module->getStereoOutputs()[0]->connect (stereoOut->in);
        else
            module->getMonoOutputs()[0]->connect (monoOut->in);
        module->getGainOutput()->connect (gains->in);

        ReferenceLimiter reference (44100.0, 1.0, 1.0, 1.0, 100.0, 3.0);
        reference.setThreshold (0.0);
        reference.setAutoGain (false);

        const MusicSignal music (44100.0, 1.5, 2.0f);
        std::vector<float> left = music.left, right = music.right, gain (left.size());
        for (size_t start = 0; start < left.size(); start += 64)
        {
            const int n = (int) std::min<size_t> (64, left.size() - start);
            if (module->isStereo())
            {
                // The module is handed the music itself; it must not write into it, since the
                // reference's input comes from copies.
                module->getStereoInputs()[0]->receive (music.left.data() + start, music.right.data() + start, n);
                reference.process (left.data() + start, right.data() + start, n, gain.data() + start);
            }
            else
            {
                module->getMonoInputs()[0]->receive (music.left.data() + start, n);
                reference.processMono (left.data() + start, n, gain.data() + start);
            }
        }

        const auto& outLeft = module->isStereo() ? stereoOut->left : monoOut->samples;
        ASSERT_EQ (outLeft.size(), left.size());
        ASSERT_EQ (gains->samples.size(), gain.size());
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_TRUE (sameBits (outLeft[i], left[i])) << i;
            ASSERT_TRUE (sameBits (gains->samples[i], gain[i])) << i;
            if (module->isStereo())
            {
                ASSERT_TRUE (sameBits (stereoOut->right[i], right[i])) << i;
            }
        }
    }
}

TEST (LimiterModule, MonoVariantLimitsItsOneChannel)
{
    auto root = makeRoot();
    // Type ids 25 and 26 are cast to Terminator and used as the mono input and output ends.
    auto* in = static_cast<Terminator*> (root->addModule (25));
    auto* out = static_cast<Terminator*> (root->addModule (26));
    auto* module = addModule<LimiterModule> (*root, 46);
    in->getOutPin()->connect (module->getMonoInputs()[0]);
    module->getMonoOutputs()[0]->connect (out->getInPin());
    root->setActive (true);

    EXPECT_EQ (root->getLatency(), 64 + 198);

    const auto burst = noise (20000, 5.0f, 11);
    std::vector<float> output (burst.size());
    for (size_t start = 0; start < burst.size(); start += 100)
        root->processMono (burst.data() + start, output.data() + start, 100);
    EXPECT_LE (peakOf (output), 1.0f);
    // The peak above 0.9 shows the noise was limited, not silenced.
    EXPECT_GT (peakOf (output), 0.9f);
}

TEST (LimiterModule, SampleRateChangeRetimesTheLimiter)
{
    LimiterEngine engine;
    engine.root->setSampleRate (96000);
    EXPECT_EQ (engine.limiter->getLimiter().getSampleRate(), 96000.0);
    // 432 frames is the 3 ms latency at 96 kHz.
    EXPECT_EQ (engine.root->getLatency(), 64 + 432);
}

//==============================================================================
namespace
{
    // Holds on to the last block each of its inputs received, pointer and copy, as a mixer
    // reading in place would, and counts a held block whose memory changed while it is
    // held: checked whenever a block arrives (the block it replaces included) and
    // whenever the test asks. Records what it receives; probes are neither held nor kept.
    class HoldingSink : public ADspModule
    {
    public:
        explicit HoldingSink (ADspModule* parentModule) : ADspModule (9992, "Holding sink", 44100.0, parentModule, 0, 1)
        {
            stereo = new InputPinS (this, "In", StereoInputHandler::bind<&HoldingSink::handleStereo> (this));
            mono = new InputPinM (this, "Mono In", MonoInputHandler::bind<&HoldingSink::handleMono> (this));
            gain = new InputPinM (this, "Gain In", MonoInputHandler::bind<&HoldingSink::handleGain> (this));
            addInputPinS (stereo);
            addInputPinM (mono);
            addInputPinM (gain);
        }

        // Counts one change per held channel whose memory no longer matches its copy.
        void checkHeld()
        {
            for (const auto& block : held)
                for (size_t c = 0; c < block.at.size(); ++c)
                    if (block.at[c] != nullptr && std::memcmp (block.at[c], block.copy[c].data(), block.copy[c].size() * sizeof (float)) != 0)
                        ++changed;
        }

        InputPinS* stereo = nullptr;
        InputPinM* mono = nullptr;
        InputPinM* gain = nullptr;
        int changed = 0;
        int blocks = 0;
        std::vector<float> left, right, gains;

    private:
        // Holds the pointers a block arrived with and copies of their frames; a null pointer marks
        // an unused channel.
        struct Held
        {
            std::array<const float*, 2> at {};
            std::array<std::vector<float>, 2> copy;
        };

        int handleStereo (const float* l, const float* r, int n, int latency, bool) { return hold (0, l, r, n, latency); }
        int handleMono (const float* s, int n, int latency, bool) { return hold (1, s, nullptr, n, latency); }
        int handleGain (const float* s, int n, int latency, bool) { return hold (2, s, nullptr, n, latency); }

        // One hold serves all three inputs: index 0 is stereo, 1 mono and 2 gain.
        int hold (size_t input, const float* l, const float* r, int n, int latency)
        {
            // n == 0 is the latency probe: nothing is held or recorded, and its latency passes
            // through.
            if (n == 0)
                return latency;

            // Checks before replacing, so the block being replaced is checked one last time after
            // the push that followed it.
            checkHeld();
            auto& block = held[input];
            block.at = { l, r };
            block.copy[0].assign (l, l + n);
            // A mono block clears the second copy, and its null pointer keeps checkHeld off it.
            block.copy[1].clear();
            if (r != nullptr)
            {
                block.copy[1].assign (r, r + n);
                right.insert (right.end(), r, r + n);
            }
            // Gain blocks go to gains; stereo left and mono samples both go to left.
            auto& record = input == 2 ? gains : left;
            record.insert (record.end(), l, l + n);
            ++blocks;
            return latency;
        }

        std::array<Held, 3> held;
    };
} // namespace

TEST (LimiterModule, EachPushedBlockStaysUnchangedUntilTheNextPushHasReturned)
{
    // Blocks of many lengths (longer ones go out in several pushes), silent blocks, probes
    // with null pointers and resets in a shuffled script; the outputs stay bit for bit the
    // ring limiter's.
    const int lengths[] = { 1, 17, 63, 64, 65, 100, 128, 333, 512 };
    for (double rate : { 44100.0, 96000.0 })
    {
        for (int typeId : { LimiterModule::typeIdStereo, LimiterModule::typeIdMono })
        {
            auto root = makeRoot ((int) rate);
            auto* module = addModule<LimiterModule> (*root, typeId);
            auto* sink = addRecorder<HoldingSink> (*root);
            const bool stereo = module->isStereo();
            if (stereo)
            {
                EXPECT_TRUE (module->getStereoOutputs()[0]->getKeepsBlocks());
                module->getStereoOutputs()[0]->connect (sink->stereo);
            }
            else
            {
                EXPECT_TRUE (module->getMonoOutputs()[0]->getKeepsBlocks());
                module->getMonoOutputs()[0]->connect (sink->mono);
            }
            EXPECT_TRUE (module->getGainOutput()->getKeepsBlocks());
            module->getGainOutput()->connect (sink->gain);

            ReferenceLimiter reference (rate, 1.0, 1.0, 1.0, 100.0, 3.0);
            reference.setThreshold (0.0);
            reference.setAutoGain (false);

            const MusicSignal music (rate, 1.0, 2.0f);
            std::vector<float> left = music.left, right = music.right, gain (left.size());
            // The seed depends on the type and rate, so each of the four runs gets its own
            // repeatable script.
            std::mt19937 random ((unsigned) (typeId * 31 + (int) rate));
            const auto chance = [&random] (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (random) < p; };

            size_t start = 0;
            while (start < left.size())
            {
                // About 10% of steps send a probe, about 4.5% reset both limiters, and the rest
                // push the next stretch of music.
                if (chance (0.1))
                {
                    // The latency probe.
                    if (stereo)
                        module->getStereoInputs()[0]->receive (nullptr, nullptr, 0);
                    else
                        module->getMonoInputs()[0]->receive (nullptr, 0);
                }
                else if (chance (0.05))
                {
                    module->reset();
                    reference.reset();
                }
                else
                {
                    const int wanted = lengths[std::uniform_int_distribution<size_t> (0, std::size (lengths) - 1) (random)];
                    const int n = (int) std::min<size_t> ((size_t) wanted, left.size() - start);
                    // The reference processes the same frames whatever the silent flag says, so
                    // the flag must not change the module's output.
                    const bool silent = chance (0.1);
                    if (stereo)
                    {
                        auto* pin = module->getStereoInputs()[0];
                        // Delivered with latency 0 and the silent flag straight to the pin's
                        // handler.
                        pin->deliver (pin->getHandler(), music.left.data() + start, music.right.data() + start, n, 0, silent);
                        reference.process (left.data() + start, right.data() + start, n, gain.data() + start);
                    }
                    else
                    {
                        auto* pin = module->getMonoInputs()[0];
                        pin->deliver (pin->getHandler(), music.left.data() + start, n, 0, silent);
                        reference.processMono (left.data() + start, n, gain.data() + start);
                    }
                    start += (size_t) n;
                }
                // The held blocks are checked after every step, including probes and resets.
                sink->checkHeld();
            }

            const std::string where = (stereo ? "stereo at " : "mono at ") + std::to_string ((int) rate);
            EXPECT_EQ (sink->changed, 0) << where;
            // Over 1000 blocks shows the sink really saw most of the run, not just a few pushes.
            EXPECT_GT (sink->blocks, 1000) << where;
            ASSERT_EQ (sink->left.size(), left.size()) << where;
            ASSERT_EQ (sink->gains.size(), gain.size()) << where;
            ASSERT_EQ (sink->right.size(), stereo ? right.size() : 0u) << where;
            for (size_t i = 0; i < left.size(); ++i)
            {
                ASSERT_TRUE (sameBits (sink->left[i], left[i])) << where << ", sample " << i;
                ASSERT_TRUE (sameBits (sink->gains[i], gain[i])) << where << ", sample " << i;
                if (stereo)
                {
                    ASSERT_TRUE (sameBits (sink->right[i], right[i])) << where << ", sample " << i;
                }
            }
        }
    }
}
