/*
 * Checks TapeStop, a stereo module that passes audio unchanged while Power is off and, once
 * switched on, replays what it records from that moment at a speed multiplied by StopFactor every
 * 46 samples until the speed drops to zero. A ramp input makes each output value show the playback
 * position it came from, and the positions helper predicts those positions. TapeRig feeds the
 * right channel as the negated left channel, so every run also checks that both channels play
 * alike. Further tests cover the speed-change count, the extreme factors, turning Power off and on
 * again, and switching Power from another thread.
 */
#include "modules/control/TapeStop.h"
#include "engine/model/ParamKinds.h"

#include "ModuleTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace velta;
using namespace velta::test;

namespace
{
    // A ramp: the output's value tells the playback position.
    constexpr float rampStep = 1.0e-4f;

    // Sample i holds (from + i) * rampStep, so a read position p inside the recording comes out as
    // p * rampStep.
    std::vector<float> ramp (size_t n, size_t from = 0)
    {
        std::vector<float> samples (n);
        for (size_t i = 0; i < n; ++i)
            samples[i] = static_cast<float> (from + i) * rampStep;
        return samples;
    }

    // The playback position of each output sample after switching on: speed 1, times the
    // factor after every 46 samples, 0 once below 1e-10.
    std::vector<double> positions (size_t n, double factor)
    {
        std::vector<double> result;
        double p = 0.0, speed = 1.0;
        for (size_t k = 0; k < n; ++k)
        {
            result.push_back (p);
            p += speed;
            if ((k + 1) % 46 == 0)
            {
                // The speed is rounded through float at each step, so the model takes the same
                // float steps as the speed values the tests compare exactly.
                speed = static_cast<double> (static_cast<float> (speed) * static_cast<float> (factor));
                if (speed < 1.0e-10)
                    speed = 0.0;
            }
        }
        return result;
    }

    struct TapeRig
    {
        TapeRig()
        {
            tape = rig.add<TapeStop> (TapeStop::typeId);
            sink = rig.addSink (3);
            tape->getFirstOutputPinS()->connect (sink->stereo);
        }

        // The right channel is fed as the negated input, and the loop below checks that the output
        // keeps it as the exact negation of the left.
        std::vector<float> run (const std::vector<float>& input, int blockSize = 64)
        {
            sink->blocks.clear();
            std::vector<float> negated (input);
            for (auto& x : negated)
                x = -x;
            feed (in(), input, negated, blockSize);

            // Both channels play alike.
            const auto left = sink->leftSamples();
            const auto right = sink->rightSamples();
            for (size_t i = 0; i < right.size(); ++i)
                EXPECT_EQ (right[i], -left[i]) << i;
            return left;
        }

        void power (bool on) { tape->getPowerParam()->setValue (on ? 1.0f : 0.0f); }
        InputPinS& in() { return *tape->getStereoInputs()[0]; }

        ModuleRig rig;
        TapeStop* tape = nullptr;
        RecordingSink* sink = nullptr;
    };
} // namespace

TEST (TapeStop, PinsAndParameters)
{
    TapeRig t;
    EXPECT_EQ (t.tape->getName(), "Tape Stop");
    EXPECT_EQ (t.tape->getStereoInputs()[0]->getName(), "In");
    EXPECT_EQ (t.tape->getStereoOutputs()[0]->getName(), "Out");
    EXPECT_EQ (t.tape->getPowerParam()->getName(), "Power");
    EXPECT_EQ (t.tape->getPowerParam()->getValue(), 0.0f);
    EXPECT_EQ (t.tape->getStopFactorParam()->getName(), "StopFactor");
    EXPECT_EQ (t.tape->getStopFactorParam()->getValue(), 0.5f);
    EXPECT_EQ (t.tape->getHelpId(), "nohelp");
}

TEST (TapeStop, PowerOffPassesBlocksAsTheyCame)
{
    TapeRig t;
    // With Power off the probe passes through: 5 plus the 3 the sink was made with gives 8.
    EXPECT_EQ (probe (t.in(), 5), 8);

    const auto input = noise (500, 1.0f, 1);
    // An odd-sized block keeps its latency of 9 and its silent flag on the way through.
    t.in().getHandler() (input.data(), input.data(), 37, 9, true);
    ASSERT_EQ (t.sink->blocks.size(), 1u);
    EXPECT_EQ (t.sink->blocks[0].latency, 9);
    EXPECT_TRUE (t.sink->blocks[0].silent);
    EXPECT_EQ (t.run (input, 50), input);
}

TEST (TapeStop, SlowsDownByTheFactorEvery46SamplesUntilItStands)
{
    TapeRig t;
    // This playback runs with Power off; recording starts only once Power is on, so these samples
    // never show in the output.
    t.run (noise (300, 1.0f, 2));   // what came before plays no part
    t.power (true);

    const auto output = t.run (ramp (3000));
    const auto expected = positions (3000, 0.5);

    // The first 46 samples pass; then half speed for 46, a quarter for 46, and so on.
    for (size_t k = 0; k < 46; ++k)
        ASSERT_EQ (output[k], static_cast<float> (k) * rampStep) << k;
    // After the first 46 samples the speed is 0.5, so sample 56 reads position 46 + 10 * 0.5 = 51.
    EXPECT_DOUBLE_EQ (expected[46 + 10], 51.0);
    EXPECT_DOUBLE_EQ (expected[92 + 4], 46.0 + 23.0 + 4 * 0.25);
    for (size_t k = 0; k < output.size(); ++k)
        ASSERT_NEAR (output[k], expected[k] * rampStep, 1.0e-6) << k;

    // 46 + 23 + 11.5 + ... approaches 92.
    EXPECT_NEAR (t.tape->getReadPosition(), 92.0f, 1.0e-3f);
    EXPECT_EQ (t.tape->getSpeed(), 0.0f);
    // The speed is zero well before sample 2000, so the output holds one value from then to the
    // end.
    EXPECT_EQ (output.back(), output[2000]);
}

TEST (TapeStop, SpeedReachesZeroAfter34Changes)
{
    TapeRig t;
    t.power (true);
    // With one-sample blocks, 1563 samples give 33 speed changes (33 * 46 = 1518), so the speed is
    // 0.5^33.
    t.run (ramp (1563), 1);
    EXPECT_FLOAT_EQ (t.tape->getSpeed(), std::pow (0.5f, 33.0f));
    // Sample 1564 completes the 34th period of 46; 0.5^34 is below 1e-10, so the speed drops to 0.
    t.run (ramp (1, 1563), 1);
    EXPECT_EQ (t.tape->getSpeed(), 0.0f);
}

TEST (TapeStop, FactorZeroStopsAtPosition46)
{
    TapeRig t;
    t.tape->getStopFactorParam()->setValue (0.0f);
    t.power (true);
    const auto output = t.run (ramp (640));
    for (size_t k = 0; k < output.size(); ++k)
        ASSERT_EQ (output[k], static_cast<float> (std::min<size_t> (k, 46)) * rampStep) << k;
    EXPECT_EQ (t.tape->getReadPosition(), 46.0f);
}

TEST (TapeStop, FactorOnePlaysTheRecordingThenSilence)
{
    TapeRig t;
    t.tape->getStopFactorParam()->setValue (1.0f);
    t.power (true);
    // Input longer than the buffer shows what happens once playback at full speed reaches the end
    // of the recording.
    const auto input = noise (TapeStop::bufferLength + 300, 1.0f, 4);
    const auto output = t.run (input);
    for (size_t k = 0; k < output.size(); ++k)
        ASSERT_EQ (output[k], k < TapeStop::bufferLength ? input[k] : 0.0f) << k;
    EXPECT_EQ (t.tape->getWriteIndex(), TapeStop::bufferLength);
}

TEST (TapeStop, OffPassesAtOnceAndOnRecordsAfresh)
{
    TapeRig t;
    t.power (true);
    t.run (ramp (1000));   // stops mid-way between speed changes (1000 = 21 * 46 + 34)
    t.power (false);
    EXPECT_FALSE (t.tape->isRunning());

    const auto passed = noise (200, 1.0f, 5);
    // Power off passes the next block straight through, without finishing the stopped playback.
    EXPECT_EQ (t.run (passed), passed);

    t.power (true);
    // The ramp starts at 5000 and recording starts afresh, so positions are measured from the
    // first sample after switching on again.
    const auto output = t.run (ramp (200, 5000));
    const auto expected = positions (200, 0.5);
    for (size_t k = 0; k < output.size(); ++k)
        ASSERT_NEAR (output[k], static_cast<float> (5000.0 + expected[k]) * rampStep, 1.0e-6) << k;

    // Power set again while running restarts from the first sample.
    t.power (false);
    // Turning Power off and on with no block between them still starts again from the first
    // sample, so the next 46 samples match the input.
    t.power (true);
    const auto again = t.run (ramp (46, 9000));
    EXPECT_EQ (again, ramp (46, 9000));
}

TEST (TapeStop, AChangedFactorAppliesAtTheNextSpeedChange)
{
    TapeRig t;
    t.power (true);
    // 60 one-sample blocks pass one speed change at sample 46, so the speed is 0.5.
    t.run (ramp (60), 1);
    EXPECT_EQ (t.tape->getSpeed(), 0.5f);
    t.tape->getStopFactorParam()->setValue (0.25f);
    EXPECT_EQ (t.tape->getSpeed(), 0.5f);
    // The next change falls at sample 92, within these 32 samples, and applies the new factor: 0.5
    // * 0.25 = 0.125.
    t.run (ramp (32, 60), 1);
    EXPECT_EQ (t.tape->getSpeed(), 0.125f);
}

TEST (TapeStop, PowerSwitchedFromAnotherThreadWhileBlocksRun)
{
    TapeRig t;
    std::atomic<bool> done { false };
    // The thread flips Power 2000 times while the main loop keeps receiving blocks, then leaves it
    // off and sets done.
    std::thread switcher ([&]
    {
        for (int i = 0; i < 2000; ++i)
            t.power (i % 2 == 0);
        t.power (false);
        done = true;
    });

    const auto input = noise (64, 1.0f, 6);
    while (! done)
        t.in().receive (input.data(), input.data(), 64);
    switcher.join();

    t.sink->blocks.clear();
    // With Power left off, one more block must come out exactly as it went in.
    t.in().receive (input.data(), input.data(), 64);
    EXPECT_EQ (t.sink->leftSamples(), input);
}
