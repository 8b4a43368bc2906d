// Samples and their velocity layers: the curves and their crossfades, the pitch
// factor, render over a play range, with pan and with loops of every shape (reads stay
// inside the data), and loading what cannot be loaded.

#include "SampleFileFixtures.h"
#include "SamplerTestSupport.h"
#include "sampler/samples/LayeredSample.h"
#include "sampler/samples/Sample.h"
#include "sampler/samples/SampleFilePool.h"

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

namespace velta
{
namespace
{
    using namespace velta::test;

    // The tests compare rendered output with EXPECT_EQ against rampAt, so each frame must come
    // back as exactly (i + 1) / 32768. Every test writes its own ramp file under the fixture's
    // home directory.
    class SampleLayersTest : public SamplerTest
    {
    protected:
        // A 16-bit mono file whose frame i holds (i + 1) / 32768.
        std::string rampFile (const std::string& name, int frames)
        {
            // Each frame is one little-endian 16-bit word holding i + 1, so frame 0 holds 1 and
            // frame 15 holds 16. No frame is zero, so a silenced channel reads as a plain 0.
            std::string data;
            for (int i = 0; i < frames; ++i)
                data += le16 (uint32_t (i + 1));
            // A single data chunk follows the mono 16-bit 44100 Hz format chunk. The returned
            // string is the written path, which the loaders take.
            return home.writeFile ("samples/" + name, wavFile ({ fmtChunk (1, 1, 44100, 16), { "data", data } }));
        }

        // This is the expected value of a frame. For example, frame 3 holds the word 4, so rampAt
        // (3) is 4 / 32768, about 0.000122.
        static float rampAt (int frame) { return float (frame + 1) / 32768.0f; }
    };

    // With a single layer over 0..127 the curve is 0.9 * (v / 127)^3 + 0.1. Velocity 0 gives 0.1
    // and 127 gives 1.0. Velocity 64 gives 0.9 * 0.12798 + 0.1, about 0.2152.
    TEST_F (SampleLayersTest, OneLayerOverEveryVelocityRisesFromATenthToFull)
    {
        const auto path = rampFile ("one.wav", 16);
        LayeredSample layered (nullptr, 0);
        // The third argument is the pitch offset in semitones, as the pitch test shows. The sixth
        // and seventh are the low and high velocity of the layer.
        auto* sample = layered.addLayer (Sample::loadFromDisk, path, 0.0f, 0.0, 0, 127, 0, -1, -1);
        ASSERT_NE (sample, nullptr);

        EXPECT_FLOAT_EQ (sample->velocityCurve[0], 0.1f);
        EXPECT_FLOAT_EQ (sample->velocityCurve[127], 1.0f);
        const float f = 64.0f / 127.0f;
        EXPECT_FLOAT_EQ (sample->velocityCurve[64], 0.9f * f * f * f + 0.1f);
        EXPECT_FLOAT_EQ (sample->curveMin, 0.1f);
        EXPECT_FLOAT_EQ (sample->curveMax, 1.0f);
        EXPECT_FLOAT_EQ (layered.getPitchFactor(), 1.0f);
    }

    // The new layer 32..127 overlaps the old 0..63 on velocities 32..62. Across that overlap the
    // old layer is scaled linearly from 1 down and the new one from 0 up, in steps of 1/31.
    TEST_F (SampleLayersTest, OverlappingLayersCrossfadeAndAnEqualRangeCopiesTheCurve)
    {
        const auto path = rampFile ("two.wav", 16);
        LayeredSample layered (nullptr, 0);
        auto* low = layered.addLayer (Sample::loadFromDisk, path, 0.0f, 0.0, 0, 63, 0, -1, -1);
        ASSERT_NE (low, nullptr);
        // The low curve is copied now, because adding the overlapping layer rescales low's curve
        // in place.
        const auto lowCurve = low->velocityCurve;

        // A standalone Sample shaped by makeCurve over 32..127 has the curve the high layer would
        // have alone. Its crossfaded values are checked against this baseline.
        Sample reference (nullptr, path, 0.0, 32, 127, Sample::loadFromDisk, -1, -1);
        LayeredSample::makeCurve (reference, 32, 127);

        auto* high = layered.addLayer (Sample::loadFromDisk, path, 0.0f, 0.0, 32, 127, 0, -1, -1);
        ASSERT_NE (high, nullptr);

        // w is the low layer's weight. It is 1 at velocity 32 and 1 - 30/31 = 1/31 at velocity 62,
        // where the high layer's weight has reached 30/31.
        float w = 1.0f;
        for (int i = 32; i < 63; ++i, w -= 1.0f / 31.0f)
        {
            EXPECT_FLOAT_EQ (low->velocityCurve[size_t (i)], lowCurve[size_t (i)] * w) << i;
            EXPECT_FLOAT_EQ (high->velocityCurve[size_t (i)], reference.velocityCurve[size_t (i)] * (1.0f - w)) << i;
        }
        // From velocity 63 on, the high layer keeps its own curve unscaled.
        for (int i = 63; i < 128; ++i)
            EXPECT_FLOAT_EQ (high->velocityCurve[size_t (i)], reference.velocityCurve[size_t (i)]) << i;

        // Two layers of 16 frames each at 8 bytes per frame give 256 bytes.
        EXPECT_EQ (layered.memoryBytes(), 2 * 16 * 8);

        // Layers over an identical range copy a curve instead of crossfading. first was changed at
        // velocity 50, yet third still equals second, so the copy comes from the layer added most
        // recently.
        LayeredSample twice (nullptr, 0);
        auto* first = twice.addLayer (Sample::loadFromDisk, path, 0.0f, 0.0, 10, 90, 0, -1, -1);
        auto* second = twice.addLayer (Sample::loadFromDisk, path, 0.0f, 0.0, 10, 90, 0, -1, -1);
        ASSERT_NE (second, nullptr);
        first->velocityCurve[50] = 0.5f;     // a shaped curve is what a new layer of the same range copies
        auto* third = twice.addLayer (Sample::loadFromDisk, path, 0.0f, 0.0, 10, 90, 0, -1, -1);
        ASSERT_NE (third, nullptr);
        EXPECT_EQ (second->velocityCurve, third->velocityCurve);   // the last of the same range wins
    }

    // A range of width zero is where a curve could divide by zero, so every step is first checked
    // to be finite. Only velocity 40 is set, to 40 / 127 + 0.1, about 0.415.
    TEST_F (SampleLayersTest, ALayerOfOneVelocityHoldsItsStartValue)
    {
        const auto path = rampFile ("single.wav", 8);
        LayeredSample layered (nullptr, 0);
        auto* sample = layered.addLayer (Sample::loadFromDisk, path, 0.0f, 0.0, 40, 40, 0, -1, -1);
        ASSERT_NE (sample, nullptr);
        for (int i = 0; i < 128; ++i)
        {
            ASSERT_TRUE (std::isfinite (sample->velocityCurve[size_t (i)])) << i;
            EXPECT_FLOAT_EQ (sample->velocityCurve[size_t (i)], i == 40 ? 40.0f / 127.0f + 0.1f : 0.0f) << i;
        }

        // Ranges beyond the curve shape only the steps it has.
        EXPECT_NE (layered.addLayer (Sample::loadFromDisk, path, 0.0f, 0.0, -300, 300, 0, -1, -1), nullptr);
        EXPECT_NE (layered.addLayer (Sample::loadFromDisk, path, 0.0f, 0.0, 100, 9000, 0, -1, -1), nullptr);
    }

    // The factor is 2^(semitones / 12): +12 gives 2 and -12 gives 0.5. Here getPitchFactor follows
    // the layer added last.
    TEST_F (SampleLayersTest, TwelveSemitonesDoubleOrHalveThePitch)
    {
        const auto path = rampFile ("pitch.wav", 8);
        LayeredSample layered (nullptr, 0);
        ASSERT_NE (layered.addLayer (Sample::loadFromDisk, path, 12.0f, 0.0, 0, 127, 0, -1, -1), nullptr);
        EXPECT_NEAR (layered.getPitchFactor(), 2.0f, 1.0e-6f);
        ASSERT_NE (layered.addLayer (Sample::loadFromDisk, path, -12.0f, 0.0, 0, 127, 0, -1, -1), nullptr);
        EXPECT_NEAR (layered.getPitchFactor(), 0.5f, 1.0e-7f);
    }

    // For 101 frames the play end is the last index, 100. Rendering from 90 gives 9 frames,
    // 90..98, so the end frame itself is never rendered. A start at 99 or past the data renders
    // nothing.
    TEST_F (SampleLayersTest, RenderStopsOneFrameBeforeThePlayEnd)
    {
        Sample sample (nullptr, rampFile ("hundred.wav", 101), 0.0, 0, 127, Sample::loadFromDisk, -1, -1);
        ASSERT_TRUE (sample.hasData());
        ASSERT_EQ (sample.getEnd(), 100);

        // The buffers hold 64 frames, more than the 9 available, so only the return value says how
        // much was written.
        float left[64] {}, right[64] {};
        ASSERT_EQ (sample.render (90, left, right, 64), 9);
        for (int i = 0; i < 9; ++i)
        {
            // With the default pan, mono data reaches both channels at full level.
            EXPECT_EQ (left[i], rampAt (90 + i));
            EXPECT_EQ (right[i], rampAt (90 + i));
        }
        EXPECT_EQ (sample.render (99, left, right, 64), 0);
        EXPECT_EQ (sample.render (500, left, right, 64), 0);
    }

    // The side opposite the pan is scaled by 1 - |pan|: by 0.5 at -0.5 and by 0 at 1. The panned
    // side stays at full level.
    TEST_F (SampleLayersTest, PanScalesTheOtherSide)
    {
        Sample sample (nullptr, rampFile ("pan.wav", 100), 0.0, 0, 127, Sample::loadFromDisk, -1, -1);
        float left[8] {}, right[8] {};

        sample.setPan (-0.5f);
        ASSERT_EQ (sample.render (0, left, right, 8), 8);
        EXPECT_EQ (left[3], rampAt (3));
        EXPECT_EQ (right[3], rampAt (3) * 0.5f);

        sample.setPan (1.0f);
        ASSERT_EQ (sample.render (0, left, right, 8), 8);
        EXPECT_EQ (left[3], 0.0f);
        EXPECT_EQ (right[3], rampAt (3));
    }

    // Each row sets a loop and a play range straight into the sample's fields. Renders then start
    // before, inside and far past the 1000 frames. Every written value must be finite,
    // non-negative and at most twice the largest ramp value.
    TEST_F (SampleLayersTest, LoopsOfEveryShapeReadOnlyInsideTheData)
    {
        constexpr int frames = 1000;
        Sample sample (nullptr, rampFile ("loop.wav", frames), 0.0, 0, 127, Sample::loadFromDisk, -1, -1);
        ASSERT_TRUE (sample.hasData());

        struct Loop
        {
            // start, end and crossfade describe the loop, and playStart and playEnd the play
            // range. plays is whether hasLoop must accept the loop.
            int start, end, crossfade, playStart, playEnd;
            bool plays;
        };
        const Loop loops[] = {
            { 100, 600, 200, 0, 999, true },        // a loop with a crossfade
            { 0, 999, 0, 0, 999, true },            // no crossfade
            { 500, 400, 10, 0, 999, false },        // end before start: no loop
            { 300, 300, 0, 0, 999, false },         // end at start: no loop
            { 100, 250, 200, 0, 999, false },       // nothing before the crossfade: no loop
            { 100, 5000, 10, 0, 999, false },       // end past the data: no loop
            { -50, 600, 10, 0, 999, false },        // start before the data: no loop
            { 100, 600, 200, 900, 400, true },      // play range backwards
            { 100, 600, 200, -20, 5000, true },     // play range outside the data
        };

        for (const auto& loop : loops)
        {
            SCOPED_TRACE (testing::Message() << loop.start << ".." << loop.end << " / " << loop.crossfade);
            // crossfadeRemaining is cleared so that no row inherits a crossfade left running by
            // the previous row's renders.
            sample.data->looped = true;
            sample.data->loopStart = loop.start;
            sample.data->loopEnd = loop.end;
            sample.crossfadeLength = loop.crossfade;
            // The step is the per-frame change of the crossfade weight, 1 / 200 = 0.005 in the
            // first row. A zero length takes a step of 0 rather than dividing by zero.
            sample.crossfadeStep = loop.crossfade > 0 ? 1.0f / float (loop.crossfade) : 0.0f;
            sample.crossfadeRemaining = 0;
            sample.setStart (loop.playStart);
            sample.setEnd (loop.playEnd);
            // hasLoop judges the loop against the crossfade length. Rows three to seven must be
            // refused even though looped is set.
            EXPECT_EQ (sample.data->hasLoop (sample.crossfadeLength), loop.plays);

            // The positions include negatives and 1 << 20 = 1048576, far past the data. A count of
            // 516 is longer than the 500-frame loop 100..600, so a render can wrap around it.
            for (int position : { -100, -1, 0, 37, 399, 598, 999, 1200, 1 << 20 })
                for (int count : { 1, 63, 64, 516 })
                {
                    // Both buffers are prefilled with -9, so a frame inside [0, n) that render
                    // left unwritten fails the check for >= 0.
                    std::vector<float> left (size_t (count), -9.0f), right (size_t (count), -9.0f);
                    const int n = sample.render (position, left.data(), right.data(), count);
                    ASSERT_GE (n, 0);
                    ASSERT_LE (n, count);
                    for (int i = 0; i < n; ++i)
                    {
                        ASSERT_TRUE (std::isfinite (left[size_t (i)]));
                        ASSERT_GE (left[size_t (i)], 0.0f);
                        // rampAt (999) = 1000 / 32768, about 0.0305, is the largest value in the
                        // data.
                        ASSERT_LE (left[size_t (i)], 2.0f * rampAt (frames - 1));   // a crossfade adds two
                    }
                }
        }
    }

    // Every path must fail for both loaders: a missing file, a directory, a FIFO, a WAV cut short,
    // a text file and an empty path.
    TEST_F (SampleLayersTest, WhatCannotBeLoadedLeavesNoLayer)
    {
        ::mkfifo ((home.path() + "/fifo.wav").c_str(), 0600);
        // Only the first 30 bytes of a complete 100-frame ramp file are kept, well short of its
        // data.
        const std::string truncated = home.writeFile ("samples/cut.wav", readFile (rampFile ("whole.wav", 100)).substr (0, 30));
        const std::string paths[] = { home.path() + "/missing.wav", home.path(), home.path() + "/fifo.wav", truncated,
                                      home.writeFile ("samples/text.wav", "not a sample at all"), "" };

        SampleFilePool pool;
        LayeredSample layered (&pool, 0);
        for (const auto& path : paths)
        {
            SCOPED_TRACE (path);
            EXPECT_EQ (layered.addLayer (Sample::loadFromDisk, path, 0.0f, 0.0, 0, 127, 0, -1, -1), nullptr);
            EXPECT_EQ (layered.addLayer (Sample::loadFromPoolShared, path, 0.0f, 0.0, 0, 127, 0, -1, -1), nullptr);
        }
        // Both counts at zero confirm that no failed load kept a layer or left an entry in the
        // shared pool.
        EXPECT_EQ (layered.getNumLayers(), 0);
        EXPECT_EQ (pool.getNumEntries(), 0);
    }

    // After reverse() frame 0 holds what was frame 9. Rendering from 0 therefore yields 10/32768
    // first and 7/32768 at index 3.
    TEST_F (SampleLayersTest, ReversedDataPlaysBackwards)
    {
        Sample sample (nullptr, rampFile ("rev.wav", 10), 0.0, 0, 127, Sample::loadFromDisk, -1, -1);
        sample.data->reverse();
        float left[4] {}, right[4] {};
        ASSERT_EQ (sample.render (0, left, right, 4), 4);
        EXPECT_EQ (left[0], rampAt (9));
        EXPECT_EQ (left[3], rampAt (6));
    }

    TEST_F (SampleLayersTest, ZeroCrossingMovesToTheNearerSignChange)
    {
        std::string data;
        // Values pass through int16_t, so negatives are written as their two's-complement 16-bit
        // words. Frames 2..6 are negative, and frames 0, 1 and 7..9 are positive.
        for (int v : { 100, 50, -20, -30, -40, -50, -60, 70, 80, 90 })
            data += le16 (uint32_t (int16_t (v)));
        const auto path = home.writeFile ("samples/zero.wav", wavFile ({ fmtChunk (1, 1, 44100, 16), { "data", data } }));
        Sample sample (nullptr, path, 0.0, 0, 127, Sample::loadFromDisk, -1, -1);

        // The walk stops at the first frame whose sign differs from the one visited before.
        const std::pair<int, int> cases[] = { { 3, 1 }, { 4, 7 }, { 5, 7 }, { 0, 0 }, { 500, 6 } };
        // From 3, the change backwards is two steps away at 1 and forwards four steps away at 7,
        // so the result is 1. From 4 both are three steps away and the result is 7. From 500, past
        // the last frame, the result is 6, the last negative before the positive run.
        for (const auto& [from, to] : cases)
        {
            int index = from;
            sample.findZeroCrossing (index);
            EXPECT_EQ (index, to) << from;
        }
    }
} // namespace
} // namespace velta
