/*
 * Tests the filter design classes directly: PrototypeDesign, built from a Family, Kind, maximum
 * order and channel count, and RbjBiquad, built from a Kind and channel count. makeDesign fills
 * the parameter array in the order sample rate, order, frequency, then bandwidth for band kinds
 * and ripple for Chebyshev I, the same order as the ids the designs report. The tests compare
 * measured gains with analytic magnitudes and the cookbook formulas. They check that a smoothed
 * change crossfades from the old filter to a warmed-up new one over the transition length, and
 * that silence, out-of-range parameters and non-finite values give finite output. runMono cuts a
 * signal into blocks, so the block layout can vary.
 */
#include "engine/dsp/filterdesign/Designs.h"
#include "support/FilterResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

using namespace velta::Dsp;
using velta::test::designMagnitude;
using velta::test::measureGains;
using velta::test::toDb;
using velta::test::noise;

namespace
{
    constexpr double rate = 44100.0;

    // Maps a design family to the analytic prototype of the test support; chebyshevI leaves the
    // switch and uses the fallback return.
    velta::test::Prototype prototypeOf (Family family)
    {
        switch (family)
        {
            case Family::bessel:      return velta::test::Prototype::bessel;
            case Family::butterworth: return velta::test::Prototype::butterworth;
            case Family::chebyshevI:  break;
        }
        return velta::test::Prototype::chebyshevI;
    }

    // Every kind without a case, allPass included, maps to low-pass; only PrototypeDesign kinds
    // reach designMagnitude.
    velta::test::Shape shapeOf (Kind kind)
    {
        switch (kind)
        {
            case Kind::highPass: return velta::test::Shape::highPass;
            case Kind::bandPass: return velta::test::Shape::bandPass;
            case Kind::bandStop: return velta::test::Shape::bandStop;
            default:             return velta::test::Shape::lowPass;
        }
    }

    bool isBand (Kind kind) { return kind == Kind::bandPass || kind == Kind::bandStop; }

    const char* nameOf (Family f)
    {
        return f == Family::bessel ? "Bessel" : f == Family::butterworth ? "Butterworth" : "ChebyshevI";
    }

    // Indexes the table by the enum's integer value, so Kind's values must run 0 to 4 in this
    // order.
    const char* nameOf (Kind k)
    {
        const char* names[] = { "low-pass", "high-pass", "band-pass", "band-stop", "all-pass" };
        return names[(int) k];
    }

    struct DesignCase
    {
        Family family;
        Kind kind;
        int order;
        // Ignored by the other families because makeDesign sends no ripple parameter for them.
        double rippleDb;    // Chebyshev I only
    };

    // Every design gets a maximum order of 8. The first setParams applies without a transition
    // whatever the transition length, so the returned filter already runs the requested design.
    // Params is value-initialised, so unused slots are zero.
    std::unique_ptr<PrototypeDesign> makeDesign (const DesignCase& c, int channels, double frequency,
                                                 double bandwidth, int transition = 0)
    {
        auto filter = std::make_unique<PrototypeDesign> (c.family, c.kind, 8, channels);
        filter->setTransitionLength (transition);
        Params p {};
        int n = 0;
        p[(size_t) n++] = rate;
        p[(size_t) n++] = c.order;
        p[(size_t) n++] = frequency;
        if (isBand (c.kind))
            p[(size_t) n++] = bandwidth;
        if (c.family == Family::chebyshevI)
            p[(size_t) n++] = c.rippleDb;
        filter->setParams (p);
        return filter;
    }

    velta::test::BlockProcessor processorOf (Filter& filter)
    {
        // Filter::process takes the sample count first and the channels second, the reverse of
        // FiltBuilder::process.
        return [&filter] (float* const* channels, int n) { filter.process (n, channels); };
    }

    // Takes the samples by value and returns them processed in place, block by block. The last
    // block may be shorter: 3000 samples in blocks of 64 end with a 56-sample block.
    std::vector<float> runMono (Filter& filter, std::vector<float> samples, int blockSize = 64)
    {
        for (size_t start = 0; start < samples.size(); start += (size_t) blockSize)
        {
            float* channel[] = { samples.data() + start };
            filter.process ((int) std::min ((size_t) blockSize, samples.size() - start), channel);
        }
        return samples;
    }

    std::vector<float> impulse (int n)
    {
        std::vector<float> samples ((size_t) n, 0.0f);
        samples[0] = 1.0f;
        return samples;
    }

    // Walks a's length, so b must be at least as long as a.
    double maxDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        double worst = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max (worst, (double) std::abs (a[i] - b[i]));
        return worst;
    }

    // Compares the stage count and the five coefficients of each stage. A tolerance of 0 demands
    // exact equality, which is how the tests check that a design matches a freshly built one.
    bool sameCoefficients (const Cascade& a, const Cascade& b, double tolerance)
    {
        if (a.numStages != b.numStages)
            return false;
        for (int s = 0; s < a.numStages; ++s)
        {
            const auto& x = a.stages[(size_t) s];
            const auto& y = b.stages[(size_t) s];
            for (auto [u, v] : { std::pair { x.b0, y.b0 }, { x.b1, y.b1 }, { x.b2, y.b2 }, { x.a1, y.a1 }, { x.a2, y.a2 } })
                if (std::abs (u - v) > tolerance)
                    return false;
        }
        return true;
    }
} // namespace

//==============================================================================
// Responses against the analytic magnitudes

TEST (FilterDesign, ResponsesMatchTheAnalyticDesigns)
{
    const DesignCase cases[] = {
        { Family::bessel, Kind::lowPass, 1, 0 },       { Family::bessel, Kind::lowPass, 2, 0 },
        { Family::bessel, Kind::highPass, 1, 0 },      { Family::bessel, Kind::highPass, 2, 0 },
        { Family::bessel, Kind::bandPass, 1, 0 },      { Family::bessel, Kind::bandPass, 2, 0 },
        { Family::bessel, Kind::bandStop, 1, 0 },      { Family::bessel, Kind::bandStop, 2, 0 },
        { Family::butterworth, Kind::lowPass, 1, 0 },  { Family::butterworth, Kind::lowPass, 2, 0 },
        { Family::butterworth, Kind::lowPass, 3, 0 },  { Family::butterworth, Kind::lowPass, 4, 0 },
        { Family::butterworth, Kind::highPass, 1, 0 }, { Family::butterworth, Kind::highPass, 4, 0 },
        { Family::butterworth, Kind::bandPass, 1, 0 }, { Family::butterworth, Kind::bandPass, 2, 0 },
        { Family::butterworth, Kind::bandStop, 1, 0 }, { Family::butterworth, Kind::bandStop, 2, 0 },
        { Family::chebyshevI, Kind::lowPass, 1, 1.0 }, { Family::chebyshevI, Kind::lowPass, 2, 1.0 },
        { Family::chebyshevI, Kind::lowPass, 3, 0.5 }, { Family::chebyshevI, Kind::lowPass, 2, 0.1 },
        { Family::chebyshevI, Kind::highPass, 1, 1.0 },{ Family::chebyshevI, Kind::highPass, 2, 1.0 },
        { Family::chebyshevI, Kind::bandPass, 1, 1.0 },{ Family::chebyshevI, Kind::bandPass, 2, 0.5 },
        { Family::chebyshevI, Kind::bandStop, 1, 1.0 },{ Family::chebyshevI, Kind::bandStop, 2, 0.5 },
    };

    const double cutoff = 2000.0;
    const double centre = 2000.0, width = 1500.0;
    // A 2000 Hz centre with a 1500 Hz width gives edges at 1250 and 2750 Hz.
    const double lowEdge = centre - width / 2, highEdge = centre + width / 2;

    for (const auto& c : cases)
    {
        for (int channels : { 1, 2 })
        {
            std::ostringstream label;
            label << nameOf (c.family) << " " << nameOf (c.kind) << " order " << c.order << ", " << channels << " channel(s)";
            SCOPED_TRACE (label.str());

            const bool cheby = c.family == Family::chebyshevI;
            const double edgeDb = cheby ? -c.rippleDb : -3.0103;
            // Gain at the normalisation point: 1, except the ripple bottom of an even Chebyshev I.
            const double normalGain = cheby && c.order % 2 == 0 ? std::pow (10.0, -c.rippleDb / 20.0) : 1.0;

            struct Point { double hz; const char* what; };
            struct Plan { double normalHz; std::vector<double> edges; std::vector<Point> points; };
            // The band-pass is normalised at the centre returned by the support's warpedCentre,
            // not at 2000 Hz itself.
            const double bandCentre = velta::test::warpedCentre (rate, centre, width);
            // Chooses, for each kind, where the gain is normalised (DC for low-pass and band-stop,
            // Nyquist for high-pass), which edges must sit at edgeDb, and further points compared
            // with designMagnitude.
            const Plan plan = [&]() -> Plan {
                switch (c.kind)
                {
                    case Kind::lowPass:
                        return { 0.0, { cutoff }, { { cutoff / 4, "pass band" }, { cutoff * 2, "octave out" }, { cutoff * 4, "two octaves out" } } };
                    case Kind::highPass:
                        return { rate / 2, { cutoff }, { { cutoff * 4, "pass band" }, { cutoff / 2, "octave out" }, { cutoff / 4, "two octaves out" } } };
                    case Kind::bandPass:
                        return { bandCentre, { lowEdge, highEdge }, { { lowEdge / 2, "octave below" }, { highEdge * 2, "octave above" } } };
                    default:
                        return { 0.0, { lowEdge, highEdge }, { { bandCentre, "centre" }, { lowEdge / 2, "octave below" }, { highEdge * 2, "octave above" } } };
                }
            }();

            // Band kinds take the centre and width; the others take the cutoff, and the width is
            // not sent.
            auto filter = makeDesign (c, channels, isBand (c.kind) ? centre : cutoff, width);
            auto measure = [&] (double hz) {
                const auto gains = measureGains (processorOf (*filter), channels, rate, hz);
                for (size_t ch = 1; ch < gains.size(); ++ch)
                    EXPECT_EQ (gains[ch], gains[0]) << "channels differ at " << hz << " Hz";
                filter->reset();
                return std::abs (gains[0]);
            };

            EXPECT_NEAR (measure (plan.normalHz), normalGain, 1.0e-4) << "normalisation at " << plan.normalHz << " Hz";

            for (double edge : plan.edges)
                EXPECT_NEAR (toDb (measure (edge)), edgeDb, 0.02) << "edge at " << edge << " Hz";

            for (const auto& p : plan.points)
            {
                const double expected = designMagnitude (prototypeOf (c.family), shapeOf (c.kind), c.order, c.rippleDb,
                                                         rate, isBand (c.kind) ? centre : cutoff, width, p.hz);
                const double measured = measure (p.hz);
                // Points the analytic design puts below -60 dB only have to stay below -60 dB, not
                // match the expected value.
                if (toDb (expected) > -60.0)
                    EXPECT_NEAR (toDb (measured), toDb (expected), 0.02) << p.what << " at " << p.hz << " Hz";
                else
                    EXPECT_LT (toDb (measured), -60.0) << p.what << " at " << p.hz << " Hz";
            }
        }
    }
}

TEST (FilterDesign, RbjSectionsFollowTheCookbook)
{
    // The cookbook formulas, evaluated directly: H(z) = (b0 + b1/z + b2/z^2) / (a0 + a1/z + a2/z^2).
    auto cookbook = [] (Kind kind, double f0, double q, double hz) {
        // w0 is the centre in radians per sample; alpha = sin (w0) / (2Q) sets the bandwidth in
        // every cookbook section.
        const double w0 = 2 * velta::test::pi * f0 / rate;
        const double alpha = std::sin (w0) / (2 * q), cw = std::cos (w0);
        double b0, b1, b2;
        if (kind == Kind::lowPass)       { b0 = (1 - cw) / 2; b1 = 1 - cw;    b2 = (1 - cw) / 2; }
        else if (kind == Kind::highPass) { b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = (1 + cw) / 2; }
        else                             { b0 = 1 - alpha;    b1 = -2 * cw;   b2 = 1 + alpha; }
        const double a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
        // z1 is z^-1 on the unit circle at the measured frequency.
        const std::complex<double> z1 = std::polar (1.0, -2 * velta::test::pi * hz / rate);
        return (b0 + b1 * z1 + b2 * z1 * z1) / (a0 + a1 * z1 + a2 * z1 * z1);
    };

    for (Kind kind : { Kind::lowPass, Kind::highPass, Kind::allPass })
        for (double f0 : { 1.0, 500.0, 4000.0 })
            for (double q : { 0.5, (double) 0.7071f, 2.0 })
                for (int channels : { 1, 2 })
                {
                    RbjBiquad filter (kind, channels);
                    filter.setParams ({ rate, f0, q });
                    // RBJ sections run in direct form II, while PrototypeDesign uses direct form
                    // I.
                    EXPECT_EQ (filter.getStateForm(), StateForm::directFormII);

                    // Measures at f0 itself, except for the 1 Hz design, which is measured at 100
                    // Hz.
                    for (double hz : { 50.0, std::max (f0, 100.0), 3000.0, 12000.0 })
                    {
                        const auto expected = cookbook (kind, f0, q, hz);
                        const auto gains = measureGains (processorOf (filter), channels, rate, hz, f0 < 10 ? 131072 : 16384);
                        for (const auto& g : gains)
                            EXPECT_LT (std::abs (g - expected), 2.0e-4)
                                << nameOf (kind) << " f0 " << f0 << " Q " << q << " at " << hz << " Hz: "
                                << g << " vs " << expected;
                        filter.reset();
                    }
                }
}

//==============================================================================
// Parameter changes

TEST (FilterDesign, SmoothedChangeCrossfadesToTheNewFilterOverTheTransition)
{
    const DesignCase c { Family::butterworth, Kind::lowPass, 2, 0 };
    const auto before = noise (1000, 5), after = noise (700, 6);

    // A 512-sample transition; the bandwidth argument is not used for a low-pass.
    auto f = makeDesign (c, 1, 1000.0, 0.0, 512);
    runMono (*f, before);
    f->setParamById (idFrequency, 3000.0);
    EXPECT_TRUE (f->isInTransition());
    // 511 samples in blocks of 37 leave one sample of fade. Since 37 does not divide 512, the fade
    // has to carry across block boundaries.
    const auto first = runMono (*f, std::vector<float> (after.begin(), after.begin() + 511), 37);
    EXPECT_TRUE (f->isInTransition());
    const auto rest = runMono (*f, std::vector<float> (after.begin() + 511, after.end()), 37);
    EXPECT_FALSE (f->isInTransition());

    // The old filter runs on; the new one joins after a warm-up from silence over the last
    // 512 inputs before the change.
    auto oldFilter = makeDesign (c, 1, 1000.0, 0.0);
    runMono (*oldFilter, before);
    const auto oldOut = runMono (*oldFilter, after);
    auto newFilter = makeDesign (c, 1, 3000.0, 0.0);
    // The reference new filter is warmed up from silence with the last 512 samples before the
    // change, as the smoothed design's is.
    runMono (*newFilter, std::vector<float> (before.end() - 512, before.end()));
    const auto newOut = runMono (*newFilter, after);

    for (size_t k = 0; k < after.size(); ++k)
    {
        const float out = k < 511 ? first[k] : rest[k - 511];
        // A linear fade: sample 0 weighs the new output 1/512, sample 511 reaches 1, and later
        // samples are the new filter alone.
        const double weight = std::min (1.0, (k + 1) / 512.0);
        ASSERT_NEAR (out, oldOut[k] + (newOut[k] - oldOut[k]) * weight, 1.0e-6) << "sample " << k;
    }
    // Once the fade ends, the cascade is exactly the new design's.
    EXPECT_TRUE (sameCoefficients (f->getCascade(), makeDesign (c, 1, 3000.0, 0.0)->getCascade(), 0.0));
}

TEST (FilterDesign, ChangeDuringATransitionFollowsWhenItEnds)
{
    const DesignCase c { Family::bessel, Kind::bandStop, 2, 0 };
    auto f = makeDesign (c, 1, 1000.0, 300.0, 512);
    // The first change starts a fade toward 2000 Hz.
    f->setParamById (idFrequency, 2000.0);
    runMono (*f, noise (100, 7));
    // These changes come during the fade and wait. 100 + 412 samples end the first fade, the
    // waiting change starts at once, and the cascade at that point is the 2000 Hz design.
    f->setParamById (idFrequency, 3000.0);
    f->setParamById (idBandwidthHz, 600.0);

    runMono (*f, noise (412, 8));
    EXPECT_TRUE (f->isInTransition()) << "the second change fades in next";
    EXPECT_TRUE (sameCoefficients (f->getCascade(), makeDesign (c, 1, 2000.0, 300.0)->getCascade(), 0.0));

    // The second fade also lasts 512 samples: after 511 it is still running, and one more sample
    // ends it.
    runMono (*f, noise (511, 9));
    EXPECT_TRUE (f->isInTransition());
    runMono (*f, noise (1, 10));
    EXPECT_FALSE (f->isInTransition());
    EXPECT_TRUE (sameCoefficients (f->getCascade(), makeDesign (c, 1, 3000.0, 600.0)->getCascade(), 0.0));
}

TEST (FilterDesign, ShorterTransitionDuringACrossfadeEndsItWithinTheBlock)
{
    const DesignCase c { Family::butterworth, Kind::lowPass, 2, 0 };
    auto f = makeDesign (c, 1, 1000.0, 0.0, 512);
    runMono (*f, noise (600, 11));
    f->setParamById (idFrequency, 3000.0);
    runMono (*f, noise (300, 12));
    ASSERT_TRUE (f->isInTransition());

    // 300 samples into the fade, a length of 100 means it is over; the block around the
    // samples stays untouched.
    f->setTransitionLength (100);
    EXPECT_FALSE (f->isInTransition());
    // The 256-sample block starts 64 samples into a buffer filled with 7.0, so a write outside the
    // block would change a guard sample.
    std::vector<float> guarded (64 + 256 + 64, 7.0f);
    float* channel[] = { guarded.data() + 64 };
    f->process (256, channel);
    for (size_t k = 0; k < 64; ++k)
    {
        ASSERT_EQ (guarded[k], 7.0f) << "before the block, sample " << k;
        ASSERT_EQ (guarded[guarded.size() - 1 - k], 7.0f) << "after the block, sample " << k;
    }
    EXPECT_TRUE (sameCoefficients (f->getCascade(), makeDesign (c, 1, 3000.0, 0.0)->getCascade(), 0.0));

    // A fade that has not reached the new length keeps running to it.
    f->setParamById (idFrequency, 2000.0);
    runMono (*f, noise (40, 13));
    // 40 samples into a new fade, a length of 50 keeps it running, and 10 more samples finish it.
    f->setTransitionLength (50);
    EXPECT_TRUE (f->isInTransition());
    runMono (*f, noise (10, 14));
    EXPECT_FALSE (f->isInTransition());
}

TEST (FilterDesign, MovingABandWhileAudioRunsStaysNearTheInputLevel)
{
    // Low edges pushed to DC by the clamp give poles right next to z = 1. Swapping the
    // coefficients under a running state there rings at hundreds of times the input level
    // for seconds; the crossfade must not.
    struct Case { Family family; Kind kind; double fromCentre, fromWidth, toCentre, toWidth; };
    // Each case moves a settled band from one centre and width to another. For example, band-stop
    // 50 Hz wide 1100 Hz puts its low edge at 50 - 550 = -500 Hz.
    const Case cases[] = {
        { Family::chebyshevI, Kind::bandStop, 150.0, 100.0, 50.0, 1100.0 },
        { Family::chebyshevI, Kind::bandPass, 100.0, 1000.0, 30.0, 20.0 },
        { Family::chebyshevI, Kind::bandStop, 1050.0, 100.0, 60.0, 80.0 },
        { Family::butterworth, Kind::bandPass, 100.0, 100.0, -75.0, 50.0 },
    };

    for (const auto& c : cases)
    {
        auto f = makeDesign ({ c.family, c.kind, 2, 1.0 }, 1, c.fromCentre, c.fromWidth, 512);
        runMono (*f, noise (20000, 11));
        f->setParamById (idFrequency, c.toCentre);
        f->setParamById (idBandwidthHz, c.toWidth);

        float loudest = 0.0f;
        // The peak over the 200000 samples after the change must stay below 3.
        for (float x : runMono (*f, noise (200000, 12)))
            loudest = std::max (loudest, std::abs (x));
        EXPECT_LT (loudest, 3.0f) << nameOf (c.family) << " " << nameOf (c.kind) << " to " << c.toCentre;
    }
}

TEST (FilterDesign, UnsmoothedChangeAppliesFromTheNextSample)
{
    const DesignCase c { Family::chebyshevI, Kind::lowPass, 2, 0.1 };
    // Transition length 0, so a change swaps the coefficients as soon as it is set.
    auto f = makeDesign (c, 1, 1000.0, 0.0, 0);
    runMono (*f, noise (300, 1));
    f->setParamById (idFrequency, 3000.0);
    EXPECT_FALSE (f->isInTransition());
    EXPECT_TRUE (sameCoefficients (f->getCascade(), makeDesign (c, 1, 3000.0, 0.0)->getCascade(), 0.0));
}

TEST (FilterDesign, OrderChangeAppliesAtOnceAndKeepsTheState)
{
    const DesignCase c { Family::butterworth, Kind::lowPass, 2, 0 };
    auto f = makeDesign (c, 1, 1000.0, 0.0, 512);
    const auto settled = runMono (*f, std::vector<float> (4096, 1.0f));
    ASSERT_NEAR (settled.back(), 1.0f, 1.0e-6);

    // An order change starts no fade even with a 512-sample transition length, and the cascade
    // becomes the first-order design at once.
    f->setParamById (idOrder, 1.0);
    EXPECT_FALSE (f->isInTransition());
    EXPECT_TRUE (sameCoefficients (f->getCascade(), makeDesign ({ Family::butterworth, Kind::lowPass, 1, 0 }, 1, 1000.0, 0.0)->getCascade(), 0.0));

    // The remaining section keeps its settled state: DC goes on at 1 instead of restarting
    // from silence.
    const auto next = runMono (*f, std::vector<float> (4, 1.0f));
    EXPECT_NEAR (next[0], 1.0f, 1.0e-5);
}

TEST (FilterDesign, FirstParametersApplyWithoutTransitionAndLaterSetsAreSmoothed)
{
    auto f = makeDesign ({ Family::bessel, Kind::bandPass, 2, 0 }, 2, 1000.0, 500.0, 512);
    EXPECT_FALSE (f->isInTransition());

    // The same values that makeDesign already sent: nothing changes, so no fade starts.
    f->setParams ({ rate, 2, 1000.0, 500.0 });
    EXPECT_FALSE (f->isInTransition()) << "an unchanged set starts nothing";

    f->setParams ({ rate, 2, 1200.0, 500.0 });
    EXPECT_TRUE (f->isInTransition());
}

TEST (FilterDesign, ResultDoesNotDependOnHowBlocksAreCut)
{
    const auto input = noise (3000, 2);
    std::vector<std::vector<float>> outputs;
    // The same input and the same change at sample 1000, cut into blocks of 1, 7, 64 and 3000; all
    // four outputs must be identical bit for bit.
    for (int blockSize : { 1, 7, 64, 3000 })
    {
        auto f = makeDesign ({ Family::chebyshevI, Kind::bandPass, 2, 0.5 }, 1, 1000.0, 400.0, 512);
        auto first = runMono (*f, std::vector<float> (input.begin(), input.begin() + 1000), blockSize);
        f->setParamById (idFrequency, 1500.0);
        auto second = runMono (*f, std::vector<float> (input.begin() + 1000, input.end()), blockSize);
        first.insert (first.end(), second.begin(), second.end());
        outputs.push_back (first);
    }
    for (size_t i = 1; i < outputs.size(); ++i)
        EXPECT_EQ (outputs[i], outputs[0]) << "block layout " << i;
}

TEST (FilterDesign, ResetClearsTheState)
{
    auto f = makeDesign ({ Family::butterworth, Kind::highPass, 3, 0 }, 1, 500.0, 0.0);
    auto fresh = makeDesign ({ Family::butterworth, Kind::highPass, 3, 0 }, 1, 500.0, 0.0);
    runMono (*f, noise (500, 3));
    f->reset();
    // After reset, the impulse response matches that of a filter that never ran, to within 1e-12.
    EXPECT_LT (maxDifference (runMono (*f, impulse (100)), runMono (*fresh, impulse (100))), 1.0e-12);
}

//==============================================================================
// Robustness

TEST (FilterDesign, SilenceNeverLeavesDenormalNumbers)
{
    std::vector<std::unique_ptr<Filter>> filters;
    // Designs that ring long or decay slowly toward silence: a 30 Hz fourth-order low-pass, a
    // band-pass and a 1 Hz all-pass.
    filters.push_back (makeDesign ({ Family::butterworth, Kind::lowPass, 4, 0 }, 1, 30.0, 0.0));
    filters.push_back (makeDesign ({ Family::butterworth, Kind::highPass, 1, 0 }, 1, 5000.0, 0.0));
    filters.push_back (makeDesign ({ Family::bessel, Kind::bandPass, 2, 0 }, 1, 1000.0, 100.0));
    auto rbj = std::make_unique<RbjBiquad> (Kind::allPass, 1);
    rbj->setParams ({ rate, 1.0, 0.5 });
    filters.push_back (std::move (rbj));

    for (auto& f : filters)
    {
        // A 400000-sample impulse in 4096-sample blocks. The tail must never produce a subnormal
        // float and must end below 1e-9.
        auto out = runMono (*f, impulse (400000), 4096);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NE (std::fpclassify (out[i]), FP_SUBNORMAL) << "sample " << i;
        EXPECT_LT (std::abs (out.back()), 1.0e-9f);
    }
}

TEST (FilterDesign, OutOfRangeParametersStillGiveFiniteStableFilters)
{
    struct Case { Family family; Kind kind; double frequency; double bandwidth; double ripple; const char* what; };
    const Case cases[] = {
        { Family::butterworth, Kind::lowPass, -100.0, 0, 0, "negative cutoff" },
        { Family::butterworth, Kind::lowPass, 0.0, 0, 0, "zero cutoff" },
        { Family::butterworth, Kind::highPass, 30000.0, 0, 0, "cutoff above Nyquist" },
        { Family::chebyshevI, Kind::lowPass, 1.0e30, 0, 1.0, "huge cutoff" },
        { Family::chebyshevI, Kind::lowPass, 1000.0, 0, 0.0, "zero ripple" },
        { Family::chebyshevI, Kind::highPass, 1000.0, 0, 1000.0, "huge ripple" },
        { Family::bessel, Kind::bandPass, 100.0, 1000.0, 0, "negative low edge" },
        { Family::bessel, Kind::bandPass, 22000.0, 5000.0, 0, "high edge above Nyquist" },
        { Family::bessel, Kind::bandStop, 30000.0, 100.0, 0, "band above Nyquist" },
        { Family::butterworth, Kind::bandPass, 1000.0, 0.0, 0, "zero width" },
        { Family::butterworth, Kind::bandStop, 1000.0, -300.0, 0, "negative width" },
        { Family::chebyshevI, Kind::bandPass, -500.0, 100.0, 1.0, "band below DC" },
    };

    const auto input = noise (8192, 4);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case runs at order 2. It must give at least one stage and finite coefficients, and
        // all output must be finite with magnitude below 1e4.
        auto f = makeDesign ({ c.family, c.kind, 2, c.ripple }, 1, c.frequency, c.bandwidth);
        ASSERT_GT (f->getCascade().numStages, 0);
        EXPECT_TRUE (f->getCascade().isFinite());

        const auto out = runMono (*f, input);
        for (float x : out)
            ASSERT_TRUE (std::isfinite (x) && std::abs (x) < 1.0e4f) << x;
    }

    // A Q of zero or below must still leave an RBJ low-pass with finite coefficients and finite
    // output.
    for (double q : { 0.0, -1.0 })
    {
        RbjBiquad f (Kind::lowPass, 1);
        f.setParams ({ rate, 1000.0, q });
        EXPECT_TRUE (f.getCascade().isFinite()) << "Q " << q;
        for (float x : runMono (f, input))
            ASSERT_TRUE (std::isfinite (x)) << "Q " << q;
    }
}

TEST (FilterDesign, IgnoresValuesThatAreNotFiniteAndUnknownIds)
{
    auto f = makeDesign ({ Family::butterworth, Kind::lowPass, 2, 0 }, 1, 1000.0, 0.0, 512);
    // Copied by value, so later comparisons test against the cascade from before the bad calls.
    const Cascade before = f->getCascade();

    for (double bad : { NAN, INFINITY, -INFINITY })
        f->setParamById (idFrequency, bad);
    f->setParamById (idQ, 3.0);          // the design has no Q
    f->setParamById (99, 3.0);
    // Indexes -1 and getNumParams () are each one past an end of the valid range.
    f->setParam (-1, 3.0);
    f->setParam (f->getNumParams(), 3.0);

    EXPECT_EQ (f->getParam (f->findParamIndex (idFrequency)), 1000.0);
    EXPECT_FALSE (f->isInTransition());
    EXPECT_TRUE (sameCoefficients (f->getCascade(), before, 0.0));

    // A sample rate of zero cannot be designed: the filter keeps what it had.
    f->setTransitionLength (0);
    f->setParamById (idSampleRate, 0.0);
    EXPECT_TRUE (sameCoefficients (f->getCascade(), before, 0.0));
}

TEST (FilterDesign, ParameterListsAndOrderLimitsFollowTheDesign)
{
    struct Case { Family family; Kind kind; int maxOrderAsked; std::vector<int> ids; int maxOrder; };
    // maxOrderAsked is capped for each design: Butterworth low-pass 20 becomes 8, Butterworth
    // band-pass 20 becomes 4, Bessel high-pass 4 becomes 2, while 2 and 1 stay as asked.
    const Case cases[] = {
        { Family::butterworth, Kind::lowPass, 20, { idSampleRate, idOrder, idFrequency }, 8 },
        { Family::butterworth, Kind::bandPass, 20, { idSampleRate, idOrder, idFrequency, idBandwidthHz }, 4 },
        { Family::bessel, Kind::highPass, 4, { idSampleRate, idOrder, idFrequency }, 2 },
        { Family::chebyshevI, Kind::lowPass, 2, { idSampleRate, idOrder, idFrequency, idRippleDb }, 2 },
        { Family::chebyshevI, Kind::bandStop, 1, { idSampleRate, idOrder, idFrequency, idBandwidthHz, idRippleDb }, 1 },
    };

    for (const auto& c : cases)
    {
        PrototypeDesign f (c.family, c.kind, c.maxOrderAsked, 2);
        EXPECT_EQ (f.getMaxOrder(), c.maxOrder);
        EXPECT_EQ (f.getStateForm(), StateForm::directFormI);
        ASSERT_EQ (f.getNumParams(), (int) c.ids.size());
        for (int i = 0; i < f.getNumParams(); ++i)
            EXPECT_EQ (f.getParamId (i), c.ids[(size_t) i]);
    }

    // An order above the maximum designs the maximum.
    auto capped = std::make_unique<PrototypeDesign> (Family::butterworth, Kind::highPass, 1, 1);
    // Order 3 on a design capped at 1 builds a single first-order stage, so b2 is exactly 0.
    capped->setParams ({ rate, 3, 1000.0 });
    EXPECT_EQ (capped->getCascade().numStages, 1);
    EXPECT_EQ (capped->getCascade().stages[0].b2, 0.0) << "a first-order section";
}
