/*
 * Checks the three equaliser bands the factory builds from type ids 57 to 62: high shelf, low
 * shelf and peak, each mono at an odd id and stereo at an even one. The tests cover their
 * parameters, the biquad coefficients they compute, and the gains and samples they produce.
 * Expected peak coefficients come from cookbookPeak, a double-precision copy of the well-known
 * cookbook formula, compared within a small tolerance. OneBand wraps a one-module chain and feeds
 * one silent block when built. Output lags a host block, so tests end their input with a silent
 * block before reading samples at their input indices.
 */
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/EqFilter.h"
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
    constexpr double pi = 3.14159265358979323846;

    ParamSetting freqOf (float hz) { return { "Freq", hz, 20.0f, 20000.0f }; }
    ParamSetting gainOf (float db) { return { "Gain", db, -24.0f, 24.0f }; }
    ParamSetting qOf (float q) { return { "Q", q, 0.1f, 10.0f }; }

    struct EqFilters : ::testing::Test
    {
        // Registering here lets the factory resolve every band type id before a test builds its
        // engine.
        EqFilters() { registerSignalModules (DspModuleFactory::instance()); }
    };

    struct OneBand : DescribedEngine
    {
        // An even type id picks the stereo variant, so the engine and its chain are built stereo
        // to match, following the parity in the factory test's rows.
        OneBand (int typeId, const std::vector<ParamSetting>& params, int sampleRate = 44100)
            : DescribedEngine (typeId % 2 == 0, chain (typeId % 2 == 0, { moduleXml (typeId, "Band", params) }), sampleRate)
        {
            // Tests read coefficients right after construction, once this block has run. It also
            // places the first block a test feeds at sample 64, which the non-finite test counts
            // on.
            feedSilence (64);
        }

        EqFilter* band() const { return module<EqFilter> (2); }
    };

    // The cookbook peaking section, in double precision.
    EqFilter::Coefficients cookbookPeak (double hz, double db, double q, double rate)
    {
        const double w0 = 2.0 * pi * hz / rate;
        const double alpha = std::sin (w0) / (2.0 * q);
        // A is 10^(dB/40), the square root of the linear gain. For 1 kHz at 44100 Hz, Q 1 and +6
        // dB: w0 is about 0.1425, alpha about 0.0710 and A about 1.4125, so b0 = 1.1003 / 1.0503,
        // about 1.0476.
        const double a = std::pow (10.0, db / 40.0);
        const double a0 = 1.0 + alpha / a;
        EqFilter::Coefficients k;
        k.b0 = (float) ((1.0 + alpha * a) / a0);
        k.b1 = (float) (-2.0 * std::cos (w0) / a0);
        k.b2 = (float) ((1.0 - alpha * a) / a0);
        // In a peaking section the feedback a1 equals the feedforward b1, both being -2cos(w0)/a0.
        k.a1 = k.b1;
        k.a2 = (float) ((1.0 - alpha / a) / a0);
        return k;
    }

    void expectNear (const EqFilter::Coefficients& actual, const EqFilter::Coefficients& expected, float tolerance)
    {
        EXPECT_NEAR (actual.b0, expected.b0, tolerance);
        EXPECT_NEAR (actual.b1, expected.b1, tolerance);
        EXPECT_NEAR (actual.b2, expected.b2, tolerance);
        EXPECT_NEAR (actual.a1, expected.a1, tolerance);
        EXPECT_NEAR (actual.a2, expected.a2, tolerance);
    }

    // The steady gain of a constant (DC) or an alternating (Nyquist) input.
    float steadyGain (OneBand& engine, bool alternating)
    {
        std::vector<float> input (8192);
        // Alternating input is 0.25, -0.25, 0.25, ..., a tone at Nyquist; otherwise the input is a
        // constant DC level.
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = alternating && i % 2 == 1 ? -0.25f : 0.25f;
        const size_t start = engine.numFed();
        engine.feed (input, input);
        engine.feedSilence (64);
        // The sample read sits at the even offset size - 2, where the input is +0.25 in both
        // patterns, so dividing by 0.25 gives the gain with its sign.
        return engine.left (start + input.size() - 2) / 0.25f;
    }
} // namespace

TEST_F (EqFilters, FactoryBuildsTheSixVariants)
{
    struct Row
    {
        int typeId;
        const char* name;
        int kind;
        bool stereo;
        const char* helpId;
    };
    // Kinds 4, 5 and 6 are low shelf, high shelf and peak. Each pair of rows shares name, kind and
    // help id and differs only in being stereo.
    const Row rows[] = {
        { 57, "High shelf", 5, false, "EqFilter2" }, { 58, "High shelf", 5, true, "EqFilter2" },
        { 59, "Low shelf", 4, false, "EqFilter1" },  { 60, "Low shelf", 4, true, "EqFilter1" },
        { 61, "Peak filter", 6, false, "EqFilter3" }, { 62, "Peak filter", 6, true, "EqFilter3" },
    };

    // An empty description gives an engine with no chain, and each type id is then added to it
    // directly.
    DescribedEngine engine (true, "");
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.typeId);
        auto* eq = dynamic_cast<EqFilter*> (engine.root->addModule (row.typeId));
        ASSERT_NE (eq, nullptr);
        EXPECT_EQ (eq->getName(), row.name);
        EXPECT_EQ (eq->getKind(), row.kind);
        EXPECT_EQ (eq->isStereo(), row.stereo);
        EXPECT_EQ (eq->getHelpId(), row.helpId);
        EXPECT_TRUE (engine.root->getEngineParamClock()->isSlowObserver (eq));

        // Only the peak has a Q parameter, so shelves must report two parameters and no "Q".
        const bool peak = row.kind == EqFilter::kindPeak;
        ASSERT_EQ (eq->getParams().size(), peak ? 3u : 2u);
        EXPECT_EQ (eq->getFreqParam()->getName(), "Freq");
        EXPECT_EQ (eq->getFreqParam()->getHelpId(), "EqFilterA");
        EXPECT_EQ (eq->getFreqParam()->getValue (0), 1000.0f);
        EXPECT_TRUE (eq->getFreqParam()->isSmoothable());
        EXPECT_EQ (eq->getGainParam()->getName(), "Gain");
        EXPECT_EQ (eq->getGainParam()->getHelpId(), "EqFilterB");
        EXPECT_EQ (eq->getGainParam()->getMin(), -24.0f);
        EXPECT_EQ (eq->getGainParam()->getMax(), 24.0f);
        EXPECT_EQ (eq->findParam ("Q") != nullptr, peak);
        if (peak)
        {
            EXPECT_EQ (eq->getQParam()->getHelpId(), "EqFilterC");
            EXPECT_EQ (eq->getQParam()->getMin(), 0.1f);
            EXPECT_EQ (eq->getQParam()->getMax(), 10.0f);
            // Q's range is 0.1 to 10 while its constructed maximum is 50, so the two are checked
            // separately.
            EXPECT_EQ (eq->getQParam()->getConstructedMax(), 50.0f);
            EXPECT_EQ (eq->getQParam()->getValue (0), 1.0f);
        }
    }
}

TEST_F (EqFilters, PeakAt1kHzPlus6dBQ1HasTheCookbookCoefficientsAndGain)
{
    OneBand engine (62, { freqOf (1000.0f), gainOf (6.0f), qOf (1.0f) });
    const auto& k = engine.band()->getCoefficients();
    expectNear (k, cookbookPeak (1000.0, 6.0, 1.0, 44100.0), 2e-6f);

    const double w0 = 2.0 * pi * 1000.0 / 44100.0;
    const double alpha = std::sin (w0) / 2.0;
    const double a = std::pow (10.0, 6.0 / 40.0);
    // Recomputes b0 by hand as a direct check: with Q 1, alpha is sin(w0)/2, which gives about
    // 1.0476.
    EXPECT_NEAR (k.b0, (1.0 + alpha * a) / (1.0 + alpha / a), 1e-6);

    // At its centre the peak lifts a sine by 6 dB.
    const size_t start = engine.numFed();
    const auto tone = sineWave (20000, 1000.0, 44100.0, 0.25f);
    engine.feed (tone, tone);
    engine.feedSilence (64);
    // At the centre frequency, +6 dB is 10^(6/20), about 1.995 in amplitude.
    EXPECT_NEAR (amplitudeAt (engine.leftFrom (start, tone.size()), 1000.0, 44100.0, 4000) / 0.25, std::pow (10.0, 6.0 / 20.0), 0.005);
}

TEST_F (EqFilters, ShelvesLiftTheirEndOfTheSpectrum)
{
    // A low shelf at 500 Hz and +6 dB should give DC the full 1.995 while Nyquist stays at 1.
    OneBand low (60, { freqOf (500.0f), gainOf (6.0f) });
    EXPECT_NEAR (steadyGain (low, false), std::pow (10.0, 6.0 / 20.0), 1e-3);
    EXPECT_NEAR (steadyGain (low, true), 1.0, 1e-3);

    // A high shelf at 5 kHz and -6 dB should bring Nyquist down to about 0.501 while DC stays at
    // 1.
    OneBand high (58, { freqOf (5000.0f), gainOf (-6.0f) });
    EXPECT_NEAR (steadyGain (high, true), std::pow (10.0, -6.0 / 20.0), 1e-3);
    EXPECT_NEAR (steadyGain (high, false), 1.0, 1e-3);
}

TEST_F (EqFilters, ZeroDecibelsIsAnIdentityForEveryKind)
{
    // The stereo id of each of the three kinds.
    for (int typeId : { 58, 60, 62 })
    {
        SCOPED_TRACE (typeId);
        OneBand engine (typeId, { freqOf (3000.0f), gainOf (0.0f) });
        const auto& k = engine.band()->getCoefficients();
        // With A = 1 the numerator equals the denominator, so the section passes its input
        // unchanged. b0 comes out exactly 1, and the other terms match in pairs.
        EXPECT_EQ (k.b0, 1.0f);
        EXPECT_EQ (k.b1, k.a1);
        EXPECT_EQ (k.b2, k.a2);

        const auto tone = sineWave (2048, 440.0, 44100.0, 0.5f);
        const size_t start = engine.numFed();
        engine.feed (tone, tone);
        engine.feedSilence (64);
        for (size_t i = 0; i < tone.size(); ++i)
            ASSERT_NEAR (engine.left (start + i), tone[i], 1e-6f) << i;
    }
}

TEST_F (EqFilters, AfterResetTheFirstSampleIsB0TimesTheInput)
{
    OneBand engine (62, { freqOf (2000.0f), gainOf (-9.0f), qOf (3.0f) });
    engine.feed (sineWave (1024, 300.0, 44100.0), sineWave (1024, 300.0, 44100.0));

    // Each host block runs the sub-block fed before it: the sine is through once a
    // further block has been fed.
    engine.feedSilence (64);
    // Setting the rate, even to the one already in use, resets the section's memory, so the
    // impulse below meets a section at rest.
    engine.root->setSampleRate (44100);
    const auto k = engine.band()->getCoefficients();
    std::vector<float> impulse (64, 0.0f);
    impulse[0] = 0.5f;
    const size_t start = engine.numFed();
    engine.feed (impulse, impulse);
    engine.feedSilence (64);

    const float y0 = engine.left (start);
    // From rest, the first output is b0 x 0.5 plus the 1e-20 guard the section adds to each
    // output.
    EXPECT_NEAR (y0, k.b0 * 0.5f + 1.0e-20f, 1e-12f);
    // The second output adds b1 times the first input and subtracts a1 times the first output,
    // again with the guard. The impulse's zero second sample adds nothing.
    EXPECT_NEAR (engine.left (start + 1), k.b1 * 0.5f - k.a1 * y0 + 1.0e-20f, 1e-9f);
}

TEST_F (EqFilters, QOnAShelfChangesNothing)
{
    // A Q of 9 given to a shelf must leave b0, a1 and a2 equal to those of the same shelf built
    // without Q.
    OneBand withQ (60, { freqOf (500.0f), gainOf (6.0f), qOf (9.0f) });
    OneBand without (60, { freqOf (500.0f), gainOf (6.0f) });
    const auto& a = withQ.band()->getCoefficients();
    const auto& b = without.band()->getCoefficients();
    EXPECT_EQ (a.b0, b.b0);
    EXPECT_EQ (a.a1, b.a1);
    EXPECT_EQ (a.a2, b.a2);
}

TEST_F (EqFilters, ProbeReturnsTheLatencyItWasGiven)
{
    for (int typeId : { 57, 58, 61 })
    {
        OneBand engine (typeId, {});
        // The root reports just the engine delay for mono shelf, stereo shelf and mono peak alike.
        EXPECT_EQ (engine.root->getLatency(), DescribedEngine::engineDelay) << typeId;
    }
}

// The centre stays below Nyquist at the host's rate: at 32 kHz "Freq" 20000 works as
// 0.49 x 32000 = 15680 Hz; at 44.1 and 96 kHz it stands.
TEST_F (EqFilters, CentreStaysBelowNyquistAtEveryHostRate)
{
    // Each call builds a new band and then moves it to the host rate, so the coefficients returned
    // are for that rate.
    auto coefficientsAt = [] (float hz, int hostRate) {
        OneBand engine (62, { freqOf (hz), gainOf (12.0f), qOf (2.0f) });
        engine.root->setSampleRate (hostRate);
        return engine.band()->getCoefficients();
    };

    // At 32 kHz, 20000 Hz is clamped to 0.49 x 32000 = 15680 Hz, so both settings must give
    // identical coefficients.
    const auto clamped = coefficientsAt (20000.0f, 32000);
    const auto limit = coefficientsAt (15680.0f, 32000);
    EXPECT_EQ (clamped.b0, limit.b0);
    EXPECT_EQ (clamped.a1, limit.a1);
    EXPECT_EQ (clamped.a2, limit.a2);

    // At 44.1 and 96 kHz, 20000 Hz lies below 0.49 of the rate (21609 and 47040 Hz), so the
    // cookbook values hold unclamped.
    expectNear (coefficientsAt (20000.0f, 44100), cookbookPeak (20000.0, 12.0, 2.0, 44100.0), 2e-6f);
    expectNear (coefficientsAt (20000.0f, 96000), cookbookPeak (20000.0, 12.0, 2.0, 96000.0), 2e-6f);

    // And the section stays stable there: noise in, bounded sound out.
    OneBand engine (62, { freqOf (20000.0f), gainOf (24.0f), qOf (10.0f) });
    // +24 dB with Q 10 are the top of both ranges. At the clamped centre, output under 100 in
    // magnitude from full-scale noise shows the section stays bounded.
    engine.root->setSampleRate (32000);
    std::vector<float> noise (32000);
    uint32_t seed = 1;
    for (auto& s : noise)
    {
        // A linear congruential step with a fixed seed gives the same noise on every run. Dividing
        // by 2^32 and rescaling maps it into [-1, 1).
        seed = seed * 1664525u + 1013904223u;
        s = (float) ((double) seed / 4294967296.0 * 2.0 - 1.0);
    }
    const size_t start = engine.numFed();
    engine.feed (noise, noise);
    engine.feedSilence (64);
    for (float s : engine.leftFrom (start, noise.size()))
        ASSERT_LT (std::abs (s), 100.0f);
}

TEST_F (EqFilters, ANonFiniteBlockNeverSilencesTheBandForGood)
{
    for (int typeId : { 57, 60, 62 })
    {
        SCOPED_TRACE (typeId);
        const std::vector<ParamSetting> params { freqOf (800.0f), gainOf (9.0f) };
        // hit gets a block with a NaN at sample 10 and quiet gets silence in its place, so both
        // receive the same tone at the same offset afterwards.
        OneBand hit (typeId, params), quiet (typeId, params);

        std::vector<float> block (64, 0.0f);
        block[10] = std::numeric_limits<float>::quiet_NaN();
        hit.feed (block, block);
        quiet.feedSilence (64);

        const auto tone = sineWave (2048, 440.0, 44100.0, 0.5f);
        for (auto* e : { &hit, &quiet })
        {
            e->feed (tone, tone);
            e->feedSilence (64);
        }

        const size_t start = 64;    // the bad block followed the first silent sub-block
        // The bad block's output must be all zeros.
        for (size_t t = start; t < start + 64; ++t)
            ASSERT_EQ (hit.left (t), 0.0f);
        // After the bad block, the tone must match the quiet band's output within 1e-6, so the NaN
        // leaves no trace in the section's memory.
        for (size_t t = start + 64; t < start + 64 + tone.size(); ++t)
            ASSERT_NEAR (hit.left (t), quiet.left (t), 1e-6f) << t;
    }
}
