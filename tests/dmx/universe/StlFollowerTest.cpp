#include "dmx/universe/StlFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velta;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Runs the follower n ticks on one input and returns the last output.
float run (StlFollower& f, float x, int n)
{
    float out = 0.0f;
    for (int k = 0; k < n; ++k)
        out = f.process (x);
    return out;
}
} // namespace

TEST (StlFollower, DefaultsGiveTheDocumentedGateAndCoefficients)
{
    StlFollower f;
    EXPECT_FLOAT_EQ (f.getAttack(), 1.0f);
    EXPECT_FLOAT_EQ (f.getRelease(), 50.0f);
    EXPECT_FLOAT_EQ (f.getGain(), 0.0f);
    EXPECT_NEAR (f.getGate(), 4.7863e-5f, 1e-8f);  // -86.4 dB
    EXPECT_NEAR (f.getAttackCoefficient(), 0.10356f, 1e-5f);
    EXPECT_NEAR (f.getReleaseCoefficient(), 0.71161f, 1e-5f);
    EXPECT_NEAR (f.getReleaseTime(), 0.06665f, 1e-7f);
    EXPECT_FALSE (f.isActive());
}

TEST (StlFollower, GateTurnsQuietInputIntoSilence)
{
    StlFollower f;
    f.setGain (1.0f);
    f.setAttack (5.0f);  // gate at -48 dB
    EXPECT_NEAR (f.getGate(), std::pow (10.0f, -2.4f), 1e-7f);

    EXPECT_NEAR (run (f, 0.001f, 50), 0.0f, 1e-12f);  // below the gate
    EXPECT_GT (run (f, 0.01f, 50), 0.009f);           // above it

    f.setAttack (10.0f);  // gate at 0 dB: nothing but full scale passes
    EXPECT_FLOAT_EQ (f.getGate(), 1.0f);
    EXPECT_LT (run (f, 0.99f, 200), 1e-6f);

    // Negative peaks lie below any gate: the band level is a signed maximum.
    f.setAttack (0.0f);
    EXPECT_LT (run (f, -0.5f, 200), 1e-6f);
}

TEST (StlFollower, AttackRisesAndReleaseFallsByTheirCoefficients)
{
    StlFollower f;
    f.setGain (2.0f);

    const float a = f.getAttackCoefficient();
    const float r = f.getReleaseCoefficient();
    const float first = f.process (1.0f);
    EXPECT_NEAR (first, 2.0f * (1.0f - a), 1e-6f);
    const float second = f.process (1.0f);
    EXPECT_NEAR (second, 2.0f * ((1.0f - a) + a * (1.0f - a)), 1e-6f);

    const float envelope = f.getEnvelope();
    EXPECT_NEAR (f.process (0.0f), 2.0f * r * envelope, 1e-6f);
    EXPECT_NEAR (f.getEnvelope(), r * envelope, 1e-7f);

    // A slower release decays less per tick; 0 counts as 0.1 (the fastest).
    f.setRelease (200.0f);
    EXPECT_GT (f.getReleaseCoefficient(), r);
    f.setRelease (0.0f);
    EXPECT_FLOAT_EQ (f.getReleaseTime(), 0.1f * 0.001333f);
    f.setAttack (-3.0f);
    EXPECT_FLOAT_EQ (f.getAttackTime(), 0.1f * 0.01f);

    f.clearEnvelope();
    EXPECT_FLOAT_EQ (f.getEnvelope(), 0.0f);
}

TEST (StlFollower, NonFiniteSettingsAreIgnoredAndNegativeGainIsZero)
{
    StlFollower f;
    f.setGain (1.5f);
    for (float bad : { notANumber, infinity, -infinity })
    {
        f.setAttack (bad);
        f.setRelease (bad);
        f.setGain (bad);
        EXPECT_FLOAT_EQ (f.getAttack(), 1.0f) << bad;
        EXPECT_FLOAT_EQ (f.getRelease(), 50.0f) << bad;
        EXPECT_FLOAT_EQ (f.getGain(), 1.5f) << bad;
    }
    EXPECT_TRUE (std::isfinite (run (f, 0.5f, 10)));

    f.setGain (-2.0f);
    EXPECT_FLOAT_EQ (f.getGain(), 0.0f);
    EXPECT_FALSE (f.isActive());
}

TEST (StlFollower, BrokenInputCountsAsSilenceAndTheEnvelopeRecovers)
{
    StlFollower f;
    f.setGain (1.0f);
    run (f, 0.5f, 20);

    // A non-finite peak never reaches the envelope.
    for (float bad : { notANumber, infinity })
        EXPECT_TRUE (std::isfinite (f.process (bad))) << bad;

    // Even a huge finite peak that overflows the envelope is followed by a normal decay.
    f.process (std::numeric_limits<float>::max());
    f.process (std::numeric_limits<float>::max());
    run (f, 0.0f, 2);
    EXPECT_TRUE (std::isfinite (f.getEnvelope()));
    EXPECT_LT (run (f, 0.0f, 400), 1e-6f);
}
