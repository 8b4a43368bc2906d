/*
 * Tests FiltBuilder, which picks a filter design from an integer family and kind pair, forwards
 * its setters to that design as parameters by id, and processes audio in mono, stereo,
 * pointer-array and split forms. The helpers read a design parameter by id, wrap a unit's process
 * call as a block processor for measureGains, and label traces. The tests cover which design each
 * pair gets and its starting parameters, the setters' memory of the last values sent, exact
 * agreement between the processing forms, recovery through the overflow flag after NaN, infinite
 * or huge input, and transitions on smoothed designs. Each test builds its own units, so no state
 * is shared between tests.
 */
#include "engine/dsp/FiltBuilder.h"
#include "support/FilterResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

using velta::FiltBuilder;
using namespace velta::Dsp;
using velta::test::measureGains;
using velta::test::toDb;
using velta::test::noise;

namespace
{
    // Finds the parameter's index by id, then reads the value at that index. It dereferences
    // getDesign(), so callers use it only on units whose hasDesign() is true and only for ids the
    // design has.
    double param (const FiltBuilder& unit, int id)
    {
        const auto* design = unit.getDesign();
        return design->getParam (design->findParamIndex (id));
    }

    // Captures the unit by reference, so the returned processor must not outlive it. measureGains
    // drives it with channel pointer arrays and block lengths.
    velta::test::BlockProcessor processorOf (FiltBuilder& unit)
    {
        return [&unit] (float* const* channels, int n) { unit.process (channels, n); };
    }

    // Family and kind exactly as passed to FiltBuilder's constructor and getMaxOrder.
    struct Pair
    {
        int family, kind;
    };

    // Every family and kind pair that has a design.
    const Pair designedPairs[] = {
        { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 },
        { 1, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 },
        { 2, 0 }, { 2, 1 }, { 2, 2 }, { 2, 3 },
        { 3, 0 }, { 3, 1 }, { 3, 4 },
    };

    // Builds the SCOPED_TRACE label. Order and channels are appended only when positive, so their
    // zero defaults leave them out: describe (3, 4) gives "family 3 kind 4".
    std::string describe (int family, int kind, int order = 0, int channels = 0)
    {
        std::ostringstream s;
        s << "family " << family << " kind " << kind;
        if (order > 0)
            s << " order " << order;
        if (channels > 0)
            s << " channels " << channels;
        return s.str();
    }
} // namespace

//==============================================================================
// Design selection

TEST (FiltBuilder, SelectsTheDesignOfEachFamilyAndKindPair)
{
    // maxOrder 0 marks a pair without a design; ids and start list the design's parameter ids in
    // index order with their construction values; transition is the design's transition length in
    // samples.
    struct Expected { int maxOrder; std::vector<int> ids; std::vector<double> start; int transition; StateForm form; };
    // Families 0 and 1 take kinds 0 to 3, with a bandwidth parameter for kinds 2 and 3. Family 2
    // adds a ripple parameter and smooths only its band kinds. Family 3 takes kinds 0, 1 and 4
    // with frequency and Q but no order, in direct form II. Every other pair falls through to the
    // no-design result.
    auto expected = [] (int family, int kind) -> Expected {
        const bool band = kind == 2 || kind == 3;
        switch (family)
        {
            case 0:
            case 1:
                if (kind < 0 || kind > 3) break;
                // Family 0 allows order 2; family 1 allows 4 for kind 0 and 1 for the others. So
                // family 1 kind 1 gives 1, the capped high-pass used in the next test.
                return { family == 0 ? 2 : kind == 0 ? 4 : 1,
                         band ? std::vector<int> { idSampleRate, idOrder, idFrequency, idBandwidthHz }
                              : std::vector<int> { idSampleRate, idOrder, idFrequency },
                         band ? std::vector<double> { 44100, 1, 4000, 1000 } : std::vector<double> { 44100, 1, 4000 },
                         512, StateForm::directFormI };
            case 2:
                if (kind < 0 || kind > 3) break;
                return { 2,
                         band ? std::vector<int> { idSampleRate, idOrder, idFrequency, idBandwidthHz, idRippleDb }
                              : std::vector<int> { idSampleRate, idOrder, idFrequency, idRippleDb },
                         band ? std::vector<double> { 44100, 1, 4000, 1000, 0.1 } : std::vector<double> { 44100, 1, 4000, 0.1 },
                         band ? 512 : 0, StateForm::directFormI };
            case 3:
                if (kind != 0 && kind != 1 && kind != 4) break;
                return { 2, { idSampleRate, idFrequency, idQ }, { 44100, 4000, 0.5 }, 512, StateForm::directFormII };
        }
        return { 0, {}, {}, 0, StateForm::directFormI };
    };

    // Both ranges go one past each end of the valid values, so family -1, family 4 and kinds -1
    // and 5 exercise the rejection path.
    for (int family = -1; family <= 4; ++family)
    {
        for (int kind = -1; kind <= 5; ++kind)
        {
            SCOPED_TRACE (describe (family, kind));
            const auto e = expected (family, kind);
            EXPECT_EQ (FiltBuilder::getMaxOrder (family, kind), e.maxOrder);

            for (int channels : { 1, 2 })
            {
                // Order 1 at 44100 Hz, which is where the expected start values of 44100 and 1
                // come from.
                FiltBuilder unit (44100.0f, 1, family, kind, channels);
                ASSERT_EQ (unit.hasDesign(), e.maxOrder > 0);
                if (! unit.hasDesign())
                {
                    // A unit without a design reports zero channels, whatever count was asked for.
                    EXPECT_EQ (unit.getNumChannels(), 0);
                    continue;
                }

                const auto* design = unit.getDesign();
                EXPECT_EQ (unit.getNumChannels(), channels);
                EXPECT_EQ (design->getNumChannels(), channels);
                EXPECT_EQ (design->getTransitionLength(), e.transition);
                EXPECT_EQ (design->getStateForm(), e.form);
                EXPECT_FALSE (design->isInTransition()) << "construction parameters apply at once";
                ASSERT_EQ (design->getNumParams(), (int) e.ids.size());
                for (int i = 0; i < design->getNumParams(); ++i)
                {
                    EXPECT_EQ (design->getParamId (i), e.ids[(size_t) i]);
                    // The float comparison allows for the 0.1 dB ripple start value, which is not
                    // exact in binary.
                    EXPECT_FLOAT_EQ (design->getParam (i), e.start[(size_t) i]);
                }
            }
        }
    }

    // Only 1 or 2 channels give a design; -1, 0 and 3 are rejected even for the valid pair family
    // 1, kind 0.
    for (int channels : { -1, 0, 3 })
        EXPECT_FALSE (FiltBuilder (44100.0f, 1, 1, 0, channels).hasDesign()) << channels << " channels";
}

TEST (FiltBuilder, CreateTakesFamilyKindOrderRateAndChannels)
{
    // create takes family, kind, order, rate, channels, while the constructor takes rate, order,
    // family, kind, channels.
    auto cheby = FiltBuilder::create (2, 0, 2, 44100.0f, 1);
    ASSERT_TRUE (cheby->hasDesign());
    EXPECT_EQ (cheby->getNumChannels(), 1);
    EXPECT_EQ (param (*cheby, idOrder), 2.0);
    EXPECT_EQ (param (*cheby, idFrequency), 4000.0);
    EXPECT_FLOAT_EQ (param (*cheby, idRippleDb), 0.1);
    EXPECT_EQ (param (*cheby, idSampleRate), 44100.0);

    std::unique_ptr<FiltBuilder> holder;
    // This overload fills the given holder and returns a reference to it, checked by address. The
    // order 7 has no effect because the family 3 design has no order parameter.
    auto& filled = FiltBuilder::create (holder, 3, 4, 7, 48000.0f, 2);
    EXPECT_EQ (&filled, &holder);
    ASSERT_TRUE (holder->hasDesign());
    EXPECT_EQ (holder->getNumChannels(), 2);
    EXPECT_EQ (param (*holder, idSampleRate), 48000.0);
    EXPECT_EQ (param (*holder, idFrequency), 4000.0);
    EXPECT_EQ (param (*holder, idQ), 0.5);
    EXPECT_EQ (holder->getDesign()->findParamIndex (idOrder), -1) << "the order does not count for RBJ";

    // An order above the maximum is capped: a Butterworth high-pass is first order only.
    auto capped = FiltBuilder::create (1, 1, 3, 44100.0f, 1);
    // Order 3 was asked but this design's maximum is 1; a later setOrder (4) is capped the same
    // way.
    EXPECT_EQ (param (*capped, idOrder), 1.0);
    capped->setOrder (4);
    EXPECT_EQ (param (*capped, idOrder), 1.0);
}

TEST (FiltBuilder, EveryDesignRunsWithItsStartingResponse)
{
    // At the construction parameters (4000 Hz, 1000 Hz wide bands, 0.1 dB ripple) the
    // low- and high-pass are at their -3.01 dB (or ripple-edge) point at 4000 Hz, the bands at
    // their edges 3500 and 4500 Hz, and the all-pass has unit gain and half a turn of phase
    // at its frequency.
    const double rate = 44100.0;
    for (const auto& pair : designedPairs)
    {
        // Every order from 1 up to the pair's maximum is checked, so each order of each design
        // must meet the same edge points.
        for (int order = 1; order <= FiltBuilder::getMaxOrder (pair.family, pair.kind); ++order)
        {
            for (int channels : { 1, 2 })
            {
                SCOPED_TRACE (describe (pair.family, pair.kind, order, channels));
                FiltBuilder unit ((float) rate, order, pair.family, pair.kind, channels);

                // Measures the complex gain at one frequency on every channel and requires all
                // channels to agree. It resets the unit so the next measurement starts from
                // silence, then returns the first channel's gain.
                auto gainAt = [&] (double hz) {
                    const auto gains = measureGains (processorOf (unit), channels, rate, hz);
                    EXPECT_EQ (gains.front(), gains.back());
                    unit.reset();
                    return gains.front();
                };

                if (pair.family == 3)
                {
                    // RBJ, Q 0.5 at 4000 Hz: the low- and high-pass are -6.02 dB there.
                    const auto g = gainAt (4000.0);
                    if (pair.kind == 4)
                    {
                        // At its frequency the all-pass has a phase of plus or minus pi, so the
                        // absolute value of arg is compared.
                        EXPECT_NEAR (std::abs (std::arg (g)), velta::test::pi, 1.0e-3) << g;
                    }
                    // -6.0206 dB is 20 log10 (0.5): a cookbook low- or high-pass has magnitude Q
                    // at f0, and Q is 0.5 here.
                    EXPECT_NEAR (toDb (std::abs (g)), pair.kind == 4 ? 0.0 : -6.0206, 0.01);
                    continue;
                }

                // Family 2 edges lie at minus the 0.1 dB construction ripple, and other families
                // at the -3.01 dB half-power point. Band kinds are checked at both edges, 4000 ±
                // 500 Hz.
                const double edgeDb = pair.family == 2 ? -0.1 : -3.0103;
                if (pair.kind < 2)
                    EXPECT_NEAR (toDb (std::abs (gainAt (4000.0))), edgeDb, 0.02);
                else
                    for (double edge : { 3500.0, 4500.0 })
                        EXPECT_NEAR (toDb (std::abs (gainAt (edge))), edgeDb, 0.02) << edge << " Hz";
            }
        }
    }
}

//==============================================================================
// Setters and their memory

TEST (FiltBuilder, SetBandSendsCentreAndWidthOnlyWhenAnEdgeChanged)
{
    FiltBuilder band (44100.0f, 2, 0, 2, 2);
    // setBand turns edges into a centre and width: (100 + 350) / 2 = 225 and 350 - 100 = 250.
    band.setBand (100.0f, 350.0f);
    EXPECT_EQ (param (band, idFrequency), 225.0);
    EXPECT_EQ (param (band, idBandwidthHz), 250.0);

    // Move the design behind the unit's back: a repeated setBand must not send anything.
    band.setParam (idFrequency, 1000.0);
    // The edges match the ones remembered, so nothing is sent and the 1000 written straight into
    // the design survives.
    band.setBand (100.0f, 350.0f);
    EXPECT_EQ (param (band, idFrequency), 1000.0);

    // Only the high edge moved, and both values are sent: centre (100 + 400) / 2 = 250, width 300.
    band.setBand (100.0f, 400.0f);
    EXPECT_EQ (param (band, idFrequency), 250.0);
    EXPECT_EQ (param (band, idBandwidthHz), 300.0);

    // On a low-pass only the frequency moves, to the centre.
    FiltBuilder lowPass (44100.0f, 2, 2, 0, 1);
    // Family 2 kind 0 has no bandwidth parameter, so only the centre, 225, arrives as its
    // frequency.
    lowPass.setBand (100.0f, 350.0f);
    EXPECT_EQ (param (lowPass, idFrequency), 225.0);

    // setFrequency records both edges.
    FiltBuilder sub (44100.0f, 2, 2, 0, 2);
    // setFrequency (75) remembers 75 as both edges. setBand (75, 75) then matches and sends
    // nothing, and so does a repeated setFrequency (75), so the directly set 500 stays.
    sub.setFrequency (75.0f);
    EXPECT_EQ (param (sub, idFrequency), 75.0);
    sub.setParam (idFrequency, 500.0);
    sub.setBand (75.0f, 75.0f);
    EXPECT_EQ (param (sub, idFrequency), 500.0);
    sub.setFrequency (75.0f);
    EXPECT_EQ (param (sub, idFrequency), 500.0);
}

TEST (FiltBuilder, SettersPassOnlyChangedValues)
{
    // A family 2 band design, so ripple and order parameters both exist.
    FiltBuilder unit (44100.0f, 2, 2, 2, 1);

    // The first sample rate always reaches the design, also the construction rate.
    unit.setParam (idSampleRate, 48000.0);
    // The first call sends even though 44100 equals the construction rate, replacing the 48000
    // written directly; the identical second call does not.
    unit.setSampleRate (44100.0f);
    EXPECT_EQ (param (unit, idSampleRate), 44100.0);
    unit.setParam (idSampleRate, 48000.0);
    unit.setSampleRate (44100.0f);
    EXPECT_EQ (param (unit, idSampleRate), 48000.0);

    // Ripple: negative dB sets the magnitude; zero and positive values are ignored.
    unit.setRipple (-1.0f);
    // A negative dB value is sent as its magnitude, so -1 becomes 1.
    EXPECT_EQ (param (unit, idRippleDb), 1.0);
    unit.setRipple (0.5f);
    unit.setRipple (0.0f);
    EXPECT_EQ (param (unit, idRippleDb), 1.0);
    unit.setParam (idRippleDb, 3.0);
    // -1 matches the remembered ripple of 1, so the directly set 3 stays. -2 differs and is sent
    // as 2.
    unit.setRipple (-1.0f);
    EXPECT_EQ (param (unit, idRippleDb), 3.0) << "the same ripple again sends nothing";
    unit.setRipple (-2.0f);
    EXPECT_EQ (param (unit, idRippleDb), 2.0);

    // The order is always passed on.
    unit.setParam (idOrder, 1.0);
    // setOrder keeps no memory, so the second identical call still overwrites the directly set 1.
    unit.setOrder (2);
    EXPECT_EQ (param (unit, idOrder), 2.0);
    unit.setParam (idOrder, 1.0);
    unit.setOrder (2);
    EXPECT_EQ (param (unit, idOrder), 2.0);

    // Q starts remembered as 0.
    FiltBuilder rbj (44100.0f, 1, 3, 0, 1);
    // 0 matches the remembered starting Q, so nothing is sent and the design keeps its
    // construction Q of 0.5.
    rbj.setQ (0.0f);
    EXPECT_EQ (param (rbj, idQ), 0.5);
    rbj.setQ (0.7071f);
    // setQ takes a float, so the expected value is the float 0.7071 widened to double.
    EXPECT_EQ (param (rbj, idQ), (double) 0.7071f);
    rbj.setParam (idQ, 2.0);
    rbj.setQ (0.7071f);
    EXPECT_EQ (param (rbj, idQ), 2.0);

    // Values that are not finite change nothing and are not remembered.
    rbj.setFrequency (1000.0f);
    for (float bad : { NAN, INFINITY })
    {
        rbj.setFrequency (bad);
        rbj.setSampleRate (bad);
        rbj.setQ (bad);
        // A NaN or infinite low edge makes setBand ignore the call as a whole, so the frequency
        // stays 1000.
        rbj.setBand (bad, 2000.0f);
    }
    EXPECT_EQ (param (rbj, idFrequency), 1000.0);
    EXPECT_EQ (param (rbj, idSampleRate), 44100.0);
    // Q stays at the directly set 2.0, so no bad Q reached the design and none was remembered.
    EXPECT_EQ (param (rbj, idQ), 2.0);
}

TEST (FiltBuilder, UnitWithoutDesignIgnoresEverything)
{
    // Kind 2 is not one of family 3's kinds, so there is no design. Every setter, reset and
    // processing call must then change nothing.
    FiltBuilder none (44100.0f, 2, 3, 2, 2);
    ASSERT_FALSE (none.hasDesign());
    none.setFrequency (100.0f);
    none.setBand (1.0f, 2.0f);
    none.setRipple (-1.0f);
    none.setOrder (2);
    none.reset();

    auto left = noise (64, 1), right = noise (64, 2);
    const auto leftIn = left, rightIn = right;
    none.processStereo (left.data(), right.data(), 64);
    float* channels[] = { left.data(), right.data() };
    none.process (channels, 64);
    EXPECT_EQ (left, leftIn);
    EXPECT_EQ (right, rightIn);
}

//==============================================================================
// Processing forms

TEST (FiltBuilder, StereoProcessingMatchesTwoMonoRuns)
{
    // Seeds 10 and 11 give two different channels. Each unit gets its own copy of the same input.
    const auto leftIn = noise (2048, 10), rightIn = noise (2048, 11);

    for (const auto& pair : designedPairs)
    {
        SCOPED_TRACE (describe (pair.family, pair.kind));
        // Four units per pair: stereo through processStereo, stereo through a pointer array, and
        // two mono units, one for each side.
        FiltBuilder stereo (44100.0f, 2, pair.family, pair.kind, 2);
        FiltBuilder stereoByPointers (44100.0f, 2, pair.family, pair.kind, 2);
        FiltBuilder left (44100.0f, 2, pair.family, pair.kind, 1);
        FiltBuilder right (44100.0f, 2, pair.family, pair.kind, 1);

        auto l = leftIn, r = rightIn, l2 = leftIn, r2 = rightIn, ml = leftIn, mr = rightIn;
        for (int start = 0; start < 2048; start += 64)
        {
            // The change comes at sample 512, between 64-sample blocks. Each unit gets all three
            // setters, and designs without Q or ripple leave those parameters alone.
            if (start == 512)
            {
                // A change in the middle runs a transition on the smoothed designs.
                for (auto* unit : { &stereo, &stereoByPointers, &left, &right })
                {
                    unit->setBand (300.0f, 900.0f);
                    unit->setQ (2.0f);
                    unit->setRipple (-1.0f);
                }
            }
            stereo.processStereo (l.data() + start, r.data() + start, 64);
            float* channels[] = { l2.data() + start, r2.data() + start };
            stereoByPointers.process (channels, 64);
            left.processMono (ml.data() + start, 64);
            right.processMono (mr.data() + start, 64);
        }

        // Exact equality shows that the channels of a stereo unit are filtered independently and
        // match separate mono units, transition included.
        EXPECT_EQ (l, ml);
        EXPECT_EQ (r, mr);
        EXPECT_EQ (l2, ml);
        EXPECT_EQ (r2, mr);
        // Checks that filtering changed the signal, so the equalities are not met by a pass that
        // does nothing.
        EXPECT_NE (l, leftIn);
    }
}

TEST (FiltBuilder, SplitKeepsTheFilteredSignalAndReturnsTheRest)
{
    const auto leftIn = noise (256, 20), rightIn = noise (256, 21);

    // Family 3 kind 0 in stereo; the split unit and the plain unit start from the same state.
    FiltBuilder split (44100.0f, 1, 3, 0, 2);
    FiltBuilder plain (44100.0f, 1, 3, 0, 2);
    auto sl = leftIn, sr = rightIn, pl = leftIn, pr = rightIn;
    std::vector<float> restL (256), restR (256);
    split.splitStereo (sl.data(), sr.data(), restL.data(), restR.data(), 256);
    plain.processStereo (pl.data(), pr.data(), 256);
    EXPECT_EQ (sl, pl);
    EXPECT_EQ (sr, pr);
    for (size_t i = 0; i < 256; ++i)
    {
        // The rest output is exactly the input minus the kept filtered signal, compared bit for
        // bit.
        EXPECT_EQ (restL[i], leftIn[i] - sl[i]);
        EXPECT_EQ (restR[i], rightIn[i] - sr[i]);
    }

    FiltBuilder splitMono (44100.0f, 1, 3, 1, 1);
    FiltBuilder plainMono (44100.0f, 1, 3, 1, 1);
    auto m = leftIn, p = leftIn;
    std::vector<float> rest (256);
    splitMono.splitMono (m.data(), rest.data(), 256);
    plainMono.processMono (p.data(), 256);
    EXPECT_EQ (m, p);
    for (size_t i = 0; i < 256; ++i)
        EXPECT_EQ (rest[i], leftIn[i] - m[i]);
}

TEST (FiltBuilder, WrongChannelCountLeavesTheSamplesAlone)
{
    // Mismatched forms: processStereo on a mono unit and processMono or splitMono on a stereo unit
    // leave the samples unchanged. Only a and b are checked, not rest.
    FiltBuilder mono (44100.0f, 2, 1, 0, 1);
    FiltBuilder stereo (44100.0f, 2, 1, 0, 2);
    auto a = noise (64, 30), b = noise (64, 31);
    const auto aIn = a, bIn = b;
    mono.processStereo (a.data(), b.data(), 64);
    stereo.processMono (a.data(), 64);
    std::vector<float> rest (64);
    stereo.splitMono (a.data(), rest.data(), 64);
    EXPECT_EQ (a, aIn);
    EXPECT_EQ (b, bIn);
}

//==============================================================================
// Blown-up filters

TEST (FiltBuilder, RecoversFromBadInputWithinTwoBlocks)
{
    // channel 0 is left and 1 is right, index is the bad sample's position in a 64-sample block,
    // and value is what is written there.
    struct Case { const char* what; int channel; int index; float value; };
    const Case cases[] = {
        { "NaN at the start of a block", 0, 0, NAN },
        { "NaN inside a block", 0, 40, NAN },
        { "infinity", 0, 10, INFINITY },
        { "far beyond full scale", 0, 0, 1.0e9f },
        { "NaN in the right channel only", 1, 20, NAN },
    };

    for (const auto& pair : designedPairs)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (describe (pair.family, pair.kind) + ": " + c.what);
            FiltBuilder unit (44100.0f, 2, pair.family, pair.kind, 2);
            FiltBuilder fresh (44100.0f, 2, pair.family, pair.kind, 2);

            auto l = noise (64, 40), r = noise (64, 41);
            (c.channel == 0 ? l : r)[(size_t) c.index] = c.value;
            unit.processStereo (l.data(), r.data(), 64);
            // The test accepts either case: the flag may be set at the end of the first block or
            // only during the second.
            const bool clearedAfterFirst = unit.getOverflowFlag();

            // By the end of the second block the state is clean again: from then on the unit
            // runs like a fresh one that saw the same blocks since the clearing.
            auto l2 = noise (64, 42), r2 = noise (64, 43), fl2 = l2, fr2 = r2;
            unit.processStereo (l2.data(), r2.data(), 64);
            EXPECT_TRUE (unit.getOverflowFlag());
            // If the state was cleared at the end of block one, the fresh unit replays block two
            // to stay in step; otherwise both are compared from block three on.
            if (clearedAfterFirst)
                fresh.processStereo (fl2.data(), fr2.data(), 64);

            auto l3 = noise (64, 44), r3 = noise (64, 45), fl = l3, fr = r3;
            unit.processStereo (l3.data(), r3.data(), 64);
            fresh.processStereo (fl.data(), fr.data(), 64);
            // Exact equality: after clearing, nothing of the bad sample remains in the state.
            EXPECT_EQ (l3, fl);
            EXPECT_EQ (r3, fr);

            // Processing clean blocks never clears the flag (it is still set after block two);
            // only clearOverflowFlag does.
            unit.clearOverflowFlag();
            EXPECT_FALSE (unit.getOverflowFlag());
        }
    }
}

TEST (FiltBuilder, SplitAndBlockFormsRecoverToo)
{
    FiltBuilder crossoverUnit (44100.0f, 1, 3, 0, 2);
    auto l = noise (64, 50), r = noise (64, 51);
    std::vector<float> restL (64), restR (64);
    l[0] = NAN;
    // A NaN at the very first sample of a split call must set the flag just like processStereo.
    crossoverUnit.splitStereo (l.data(), r.data(), restL.data(), restR.data(), 64);
    EXPECT_TRUE (crossoverUnit.getOverflowFlag());

    l = noise (64, 52);
    r = noise (64, 53);
    float* channels[] = { l.data(), r.data() };
    // The next block, run through the pointer-array form, must already come out finite.
    crossoverUnit.process (channels, 64);
    for (size_t i = 0; i < 64; ++i)
        ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i]));
}

TEST (FiltBuilder, RecoversWhenABadSampleMeetsATransition)
{
    // The bad sample is among the inputs a new band's filter is warmed up with.
    for (const auto& pair : designedPairs)
    {
        SCOPED_TRACE (describe (pair.family, pair.kind));
        FiltBuilder unit (44100.0f, 2, pair.family, pair.kind, 2);
        auto l = noise (64, 70), r = noise (64, 71);
        // The NaN is the last right-channel sample, so it is among the inputs the new band's
        // filter is warmed up with.
        r[63] = NAN;
        unit.processStereo (l.data(), r.data(), 64);
        unit.setBand (300.0f, 900.0f);

        // Four 64-sample blocks stop halfway through a 512-sample transition, so the last block
        // checked still mixes the old and new filters.
        for (int block = 0; block < 4; ++block)
        {
            l = noise (64, 72 + (unsigned) block);
            r = noise (64, 80 + (unsigned) block);
            unit.processStereo (l.data(), r.data(), 64);
        }
        EXPECT_TRUE (unit.getOverflowFlag());
        for (size_t i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << i;
    }
}

TEST (FiltBuilder, ClearingForgetsTheBadInput)
{
    // A new band's filter is warmed up with the last inputs; those from before the clearing
    // must not bring the bad sample back.
    for (const auto& pair : designedPairs)
    {
        SCOPED_TRACE (describe (pair.family, pair.kind));
        FiltBuilder unit (44100.0f, 2, pair.family, pair.kind, 2);
        auto l = noise (64, 90), r = noise (64, 91);
        // NaN at the last left sample, followed by one clean block, so that the flag is surely set
        // before it is cleared.
        l[63] = NAN;
        unit.processStereo (l.data(), r.data(), 64);
        l = noise (64, 92);
        r = noise (64, 93);
        unit.processStereo (l.data(), r.data(), 64);
        ASSERT_TRUE (unit.getOverflowFlag());

        unit.clearOverflowFlag();
        // The new band's filter is warmed from recent inputs. The flag stays clear over the next
        // two blocks only if the NaN, fed before the clearing, is left out of that warm-up.
        unit.setBand (400.0f, 1000.0f);
        for (int block = 0; block < 2; ++block)
        {
            l = noise (64, 94 + (unsigned) block);
            r = noise (64, 96 + (unsigned) block);
            unit.processStereo (l.data(), r.data(), 64);
        }
        EXPECT_FALSE (unit.getOverflowFlag());
    }
}

TEST (FiltBuilder, ResetClearsStateButKeepsTheOverflowFlag)
{
    FiltBuilder unit (44100.0f, 2, 0, 2, 1);
    FiltBuilder fresh (44100.0f, 2, 0, 2, 1);
    auto a = noise (64, 60);
    // A sample of 1e9 trips the overflow flag just as NaN does.
    a[0] = 1.0e9f;
    unit.processMono (a.data(), 64);
    ASSERT_TRUE (unit.getOverflowFlag());

    auto b = noise (64, 61);
    unit.processMono (b.data(), 64);
    // Reset clears the filter state but not the flag. Afterwards the unit matches a fresh one
    // exactly, while the flag stays set.
    unit.reset();
    EXPECT_TRUE (unit.getOverflowFlag());

    auto c = noise (64, 62), d = c;
    unit.processMono (c.data(), 64);
    fresh.processMono (d.data(), 64);
    EXPECT_EQ (c, d);
}

TEST (FiltBuilder, EdgesBeyondNyquistGiveFiniteOutput)
{
    // What the modules can ask for at a low host rate: a negative low edge, edges above
    // Nyquist, a cutoff above Nyquist.
    struct Case { int family, kind; float low, high; };
    // Each case is the low and high edge passed to setBand at a 22050 Hz rate, so the Nyquist
    // frequency is 11025 Hz.
    const Case cases[] = {
        { 0, 2, 15000.0f, 30000.0f }, { 0, 3, -500.0f, 600.0f }, { 2, 2, 20000.0f, 21000.0f },
        { 2, 3, 11000.0f, 12000.0f }, { 1, 2, -100.0f, -50.0f }, { 2, 0, 40000.0f, 40000.0f },
        { 2, 1, 0.0f, 0.0f }, { 3, 0, 30000.0f, 30000.0f }, { 3, 4, -5.0f, -5.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c.family, c.kind) + " band " + std::to_string (c.low) + ".." + std::to_string (c.high));
        FiltBuilder unit (22050.0f, 2, c.family, c.kind, 2);
        unit.setBand (c.low, c.high);
        unit.setRipple (-1.0f);

        // Runs 32 blocks (2048 samples), well past any 512-sample transition. Every output sample
        // must be finite and below 100, and the flag must stay clear.
        for (int block = 0; block < 32; ++block)
        {
            auto l = noise (64, (unsigned) block), r = noise (64, (unsigned) block + 100);
            unit.processStereo (l.data(), r.data(), 64);
            for (size_t i = 0; i < 64; ++i)
                ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i]) && std::abs (l[i]) < 100.0f)
                    << "block " << block << " sample " << i;
        }
        EXPECT_FALSE (unit.getOverflowFlag());
    }
}

TEST (FiltBuilder, SmoothedUnitsTakeTheTransitionAndChebyshevLowPassDoesNot)
{
    for (const auto& pair : designedPairs)
    {
        SCOPED_TRACE (describe (pair.family, pair.kind));
        FiltBuilder unit (44100.0f, 2, pair.family, pair.kind, 1);

        // A band's centre and width move together, in one transition.
        unit.setBand (300.0f, 900.0f);

        // Only family 2 kinds 0 and 1 have a transition length of 0, so only they skip the
        // transition.
        const bool immediate = pair.family == 2 && pair.kind < 2;
        EXPECT_EQ (unit.getDesign()->isInTransition(), ! immediate);

        // 511 zero samples leave a smoothed design one sample short of its 512-sample transition,
        // and the next single sample ends it.
        std::vector<float> block (511, 0.0f);
        unit.processMono (block.data(), 511);
        EXPECT_EQ (unit.getDesign()->isInTransition(), ! immediate);
        unit.processMono (block.data(), 1);
        EXPECT_FALSE (unit.getDesign()->isInTransition());
    }
}
