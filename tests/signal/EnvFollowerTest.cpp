/*
 * Checks the mono envelope follower that the module factory builds: its ports and three
 * parameters, the one-pole coefficients it derives from the attack and release times at the host
 * rate, how its output follows the input's magnitude scaled by gain, and how a non-finite sample
 * clears it. Each test registers the signal modules through the fixture. It then builds a
 * one-module chain through DescribedEngine and feeds it blocks, ending with a silent block so that
 * the output of the last fed samples can be read at their own indices.
 */
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/EnvFollower.h"
#include "modules/signal/SignalModules.h"

#include "support/DescribedEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace velta;
using namespace velta::test;

namespace
{
    ParamSetting attackOf (float ms) { return { "Attack", ms, 0.1f, 2000.0f }; }
    ParamSetting releaseOf (float ms) { return { "Release", ms, 0.1f, 2000.0f }; }
    ParamSetting gainOf (float g) { return { "Gain", g, 0.01f, 100.0f }; }

    struct EnvFollowers : ::testing::Test
    {
        // Registering in the constructor lets the factory resolve "Envelope Follower" before any
        // engine in a test body builds its chain.
        EnvFollowers() { registerSignalModules (DspModuleFactory::instance()); }
    };

    // Mono engine: Audio In -> "Envelope Follower" -> Audio Out.
    struct Follower : DescribedEngine
    {
        explicit Follower (const std::vector<ParamSetting>& params, int sampleRate = 44100)
            : DescribedEngine (false, chain (false, { moduleXml (10001, "Envelope Follower", params) }), sampleRate)
        {
        }

        EnvFollower* follower() const { return module<EnvFollower> (2); }
    };
} // namespace

TEST_F (EnvFollowers, FactoryBuildsTheMonoFollower)
{
    Follower engine ({});
    auto* f = engine.follower();
    EXPECT_EQ (f->getName(), "Envelope Follower");
    EXPECT_FALSE (f->isStereo());
    EXPECT_EQ (f->getHelpId(), "EnvFollower");
    ASSERT_EQ (f->getMonoInputs().size(), 1u);
    EXPECT_EQ (f->getMonoInputs()[0]->getName(), "In");
    EXPECT_EQ (f->getMonoOutputs()[0]->getName(), "Out");

    ASSERT_EQ (f->getParams().size(), 3u);
    EXPECT_EQ (f->getAttackParam()->getName(), "Attack");
    EXPECT_EQ (f->getAttackParam()->getHelpId(), "EnvFollowerA");
    EXPECT_EQ (f->getAttackParam()->getValue (0), 10.0f);
    EXPECT_EQ (f->getReleaseParam()->getName(), "Release");
    EXPECT_EQ (f->getReleaseParam()->getHelpId(), "EnvFollowerB");
    EXPECT_EQ (f->getReleaseParam()->getValue (0), 100.0f);
    EXPECT_EQ (f->getGainParam()->getName(), "Gain");
    EXPECT_EQ (f->getGainParam()->getHelpId(), "EnvFollowerC");
    EXPECT_EQ (f->getGainParam()->getMin(), 0.01f);
    EXPECT_EQ (f->getGainParam()->getMax(), 100.0f);
    EXPECT_EQ (f->getGainParam()->getConstructedMax(), std::numeric_limits<float>::max());
    for (auto* p : f->getParams())
        EXPECT_TRUE (p->isSmoothable()) << p->getName();
    EXPECT_TRUE (engine.root->getEngineParamClock()->isSlowObserver (f));
}

TEST_F (EnvFollowers, TenMillisecondsGiveTheirCoefficientAtEachHostRate)
{
    Follower engine ({ attackOf (10.0f), releaseOf (100.0f) });
    engine.feedSilence (64);
    // A time of T ms gives exp(-1000 / (T x rate)). For 10 ms at 44100 Hz that is exp(-1/441),
    // about 0.99773, so the envelope closes 1/e of its gap every 441 samples.
    EXPECT_FLOAT_EQ (engine.follower()->getAttackCoefficient(), (float) std::exp (-1000.0 / (10.0 * 44100.0)));
    EXPECT_NEAR (engine.follower()->getAttackCoefficient(), 0.99773, 1e-5);
    EXPECT_FLOAT_EQ (engine.follower()->getReleaseCoefficient(), (float) std::exp (-1000.0 / (100.0 * 44100.0)));

    // Changing the rate recomputes the coefficients, here exp(-1/960) for the attack, and the
    // envelope starts again from zero.
    engine.root->setSampleRate (96000);
    EXPECT_FLOAT_EQ (engine.follower()->getAttackCoefficient(), (float) std::exp (-1000.0 / (10.0 * 96000.0)));
    EXPECT_EQ (engine.follower()->getEnvelope(), 0.0f);
}

TEST_F (EnvFollowers, FollowsTheMagnitudeUpWithAttackAndDownWithRelease)
{
    Follower engine ({ attackOf (10.0f), releaseOf (100.0f), gainOf (2.0f) });
    engine.feedSilence (64);
    // The coefficient is read once a block has run, so it is the one for 10 ms at 44100 Hz.
    const float attack = engine.follower()->getAttackCoefficient();

    // A negative level counts by its magnitude.
    const size_t start = engine.numFed();
    // 4410 samples of -0.5 last 100 ms, which is ten attack constants. The envelope reaches 0.5 x
    // (1 - e^-10), and gain 2 brings it to about 1. The 4410 zeros after it are one 100 ms release
    // constant, which leaves about 0.368.
    engine.feed (std::vector<float> (4410, -0.5f));
    engine.feed (std::vector<float> (4410, 0.0f));
    engine.feedSilence (64);

    // The envelope before was only the denormal guard's trace.
    EXPECT_FLOAT_EQ (engine.left (start), 2.0f * ((1.0f - attack) * 0.5f + 1.0e-20f));

    // Ten attack time constants: there.
    EXPECT_NEAR (engine.left (start + 4409), 1.0f, 1e-4f);

    // One release time constant after the step down: e^-1 of the way.
    EXPECT_NEAR (engine.left (start + 4410 + 4410 - 1), 1.0f * std::exp (-1.0f), 2e-3f);
}

TEST_F (EnvFollowers, ProbeReturnsTheLatencyItWasGiven)
{
    Follower engine ({});
    // The root reports just the engine delay, so the follower adds no latency of its own.
    EXPECT_EQ (engine.root->getLatency(), DescribedEngine::engineDelay);
}

TEST_F (EnvFollowers, ANonFiniteBlockRestartsTheEnvelope)
{
    // NaN and infinity each get a fresh engine, so the two cases share no state.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Follower engine ({ attackOf (1.0f), releaseOf (50.0f) });
        std::vector<float> block (64, 0.3f);
        // One bad sample at index 40 turns the whole 64-sample block into zeros, including the
        // samples before it.
        block[40] = bad;
        engine.feed (block);
        // A 1 ms attack is 44.1 samples, so 2048 samples of 0.3 span over 46 time constants,
        // enough to reach 0.3.
        engine.feed (std::vector<float> (2048, 0.3f));
        engine.feedSilence (64);

        for (size_t t = 0; t < 64; ++t)
            ASSERT_EQ (engine.left (t), 0.0f);
        EXPECT_TRUE (std::isfinite (engine.follower()->getEnvelope()));
        EXPECT_NEAR (engine.left (64 + 2047), 0.3f, 1e-4f);
        // The first sample after the bad block lies strictly between 0 and 0.3, so the envelope
        // was cleared rather than held.
        EXPECT_GT (engine.left (64), 0.0f);
        EXPECT_LT (engine.left (64), 0.3f) << "the envelope rises from 0 again";
    }
}
