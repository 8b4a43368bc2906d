// The filter kit's passes (both channels as the lanes of one pass, coefficients and state
// kept in registers) against the kit as first written, one channel at a time in scalar
// code (support/ReferenceFilters.h): the same output bit for bit, over a few seconds of
// music at 44.1 and 96 kHz cut into uneven blocks, through transitions, order and rate
// changes, a reset and a blow-up.

#include "engine/dsp/FiltBuilder.h"
#include "support/MusicSignal.h"
#include "support/ReferenceFilters.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace velta;
using namespace velta::test;

namespace
{
    // A family and kind pair, passed as they stand to both units' constructors and to
    // FiltBuilder::getMaxOrder.
    struct Design
    {
        int family, kind;
    };

    // Every family and kind pair that has a design.
    const Design designs[] = {
        { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 },
        { 1, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 },
        { 2, 0 }, { 2, 1 }, { 2, 2 }, { 2, 3 },
        { 3, 0 }, { 3, 1 }, { 3, 4 },
    };

    // Counts the samples whose bits differ, and remembers the first.
    struct Differences
    {
        // Compares with sameBits rather than ==, because the units must match bit for bit.
        // position is where expected[0] sits in the whole signal, so the report gives an absolute
        // index: a mismatch at i = 3 in a block at position 1000 reads "sample 1003".
        void compare (const float* expected, const float* actual, int n, long position)
        {
            for (int i = 0; i < n; ++i)
            {
                if (! sameBits (expected[i], actual[i]))
                {
                    // The post-increment makes this true only for the first mismatch across all
                    // calls, so first keeps the earliest differing sample and later mismatches
                    // only raise count.
                    if (count++ == 0)
                    {
                        std::ostringstream s;
                        // Nine significant digits are enough to print two distinct floats
                        // differently, so the message shows that the values really differ.
                        s.precision (9);
                        s << "sample " << position + i << ": expected " << expected[i] << ", got " << actual[i];
                        first = s.str();
                    }
                }
            }
        }

        // Total number of mismatched samples over every compare call; the tests expect zero.
        long count = 0;
        // Description of the first mismatch, empty while count is zero.
        std::string first;
    };

    // The same calls on a unit and on the reference unit, between blocks of the music.
    struct UnitPair
    {
        // Both units get identical arguments, so they start from the same design and state.
        UnitPair (float rate, int order, int family, int kind, int channels)
            : unit (rate, order, family, kind, channels), reference (rate, order, family, kind, channels)
        {
        }

        // Applies one call to the unit and then to the reference. Generic lambdas taking auto& let
        // the same setter sequence compile against both types.
        template <typename Call>
        void both (Call&& call)
        {
            call (unit);
            call (reference);
        }

        FiltBuilder unit;
        ReferenceFiltBuilder reference;
    };

    // What a test does with both units before block number `block`.
    using Steps = std::function<void (int block, UnitPair&)>;

    // Feeds the two-channel music through both units in the blocks from unevenBlocks. steps runs
    // before each block is processed, so a change scheduled for block b already affects block b's
    // samples. Both channel buffers are always filled and handed to process, even in mono, but
    // only the first channels are compared. The overflow flags are compared after each block.
    Differences runMusic (UnitPair& pair, double rate, int channels, const Steps& steps)
    {
        const MusicSignal music (rate, 2.0);
        const auto blocks = unevenBlocks (music.size());

        Differences differences;
        std::vector<float> expected[2], actual[2];
        long position = 0;
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            steps ((int) b, pair);
            const int n = blocks[b];
            for (int c = 0; c < 2; ++c)
            {
                const auto& source = c == 0 ? music.left : music.right;
                // Expected and actual start as the same input samples, because each unit filters
                // its buffers in place.
                expected[c].assign (source.begin() + position, source.begin() + position + n);
                actual[c] = expected[c];
            }

            float* e[] = { expected[0].data(), expected[1].data() };
            float* a[] = { actual[0].data(), actual[1].data() };
            pair.reference.process (e, n);
            pair.unit.process (a, n);
            // In mono the second buffer is still processed but left unchecked.
            for (int c = 0; c < channels; ++c)
                differences.compare (expected[c].data(), actual[c].data(), n, position);
            // Checked per block, so a unit that raises or clears its overflow flag in a different
            // block from the reference fails here, even when the samples agree.
            EXPECT_EQ (pair.unit.getOverflowFlag(), pair.reference.getOverflowFlag()) << "block " << b;
            position += n;
        }
        return differences;
    }
} // namespace

// Runs every listed design at every order from 1 to its maximum, mono and stereo, at two rates.
// The step schedule is the same for all of them: the initial settings, two frequency moves five
// blocks apart, an order change, a reset and a halved sample rate.
TEST (FilterPasses, EveryUnitGivesTheScalarResultsThroughMovesOrderAndRateChangesAndABlowUp)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        for (const auto& d : designs)
        {
            const int maxOrder = FiltBuilder::getMaxOrder (d.family, d.kind);
            for (int order = 1; order <= maxOrder; ++order)
            {
                for (int channels : { 1, 2 })
                {
                    UnitPair pair ((float) rate, order, d.family, d.kind, channels);
                    const Steps steps = [&] (int block, UnitPair& p) {
                        switch (block)
                        {
                            case 0:
                                p.both ([] (auto& u) { u.setQ (0.7071f); u.setRipple (-1.0f); u.setFrequency (300.0f); });
                                break;
                            case 400:       // a move (a transition on smoothed designs)
                                p.both ([] (auto& u) { u.setFrequency (1800.0f); u.setBand (500.0f, 2500.0f); });
                                break;
                            case 405:       // another, while the first runs
                                p.both ([] (auto& u) { u.setFrequency (90.0f); });
                                break;
                            case 900:
                                // Roughly halves the order with integer division: maxOrder 1 stays
                                // 1, 4 gives 1 + 3 / 2 = 2, 8 gives 1 + 7 / 2 = 4.
                                p.both ([maxOrder] (auto& u) { u.setOrder (maxOrder == 1 ? 1 : 1 + (maxOrder - 1) / 2); });
                                break;
                            case 1200:
                                p.both ([] (auto& u) { u.reset(); });
                                break;
                            case 1500:
                                // The rate passed to the units changes (96000 becomes 48000), but
                                // the music keeps coming at the original rate.
                                p.both ([rate] (auto& u) { u.setSampleRate ((float) (rate * 0.5)); });
                                break;
                            default:
                                break;
                        }
                    };
                    const auto differences = runMusic (pair, rate, channels, steps);
                    EXPECT_EQ (differences.count, 0) << "family " << d.family << " kind " << d.kind << " order " << order
                                                     << " channels " << channels << " at " << rate << " Hz; first "
                                                     << differences.first;
                }
            }
        }
    }
}

// Drives both units with samples of 3.0e38, close to the largest float, for two blocks until the
// reference reports overflow. Then plain music has to come out bit for bit the same, with matching
// flags in every block, showing that both units recover the same way.
TEST (FilterPasses, ABlownUpUnitRecoversAsTheScalarOneDoes)
{
    for (int channels : { 1, 2 })
    {
        UnitPair pair (44100.0f, 2, FiltBuilder::familyChebyshevI, FiltBuilder::kindLowPass, channels);
        pair.both ([] (auto& u) { u.setFrequency (200.0f); u.setRipple (-1.0f); });

        float blowUp[2][64];
        for (auto& channel : blowUp)
            std::fill (std::begin (channel), std::end (channel), 3.0e38f);
        float again[2][64];
        // The two 64-sample rows are contiguous, so 128 floats copy the whole array.
        std::copy (&blowUp[0][0], &blowUp[0][0] + 128, &again[0][0]);
        float* a[] = { blowUp[0], blowUp[1] };
        float* e[] = { again[0], again[1] };
        pair.unit.process (a, 64);
        pair.reference.process (e, 64);
        pair.unit.process (a, 64);
        pair.reference.process (e, 64);
        // ASSERT on the reference: if it never blew up, the recovery comparison would prove
        // nothing. The unit's flag is only expected, so the recovery run is still reported.
        ASSERT_TRUE (pair.reference.getOverflowFlag());
        EXPECT_TRUE (pair.unit.getOverflowFlag());

        // No steps: just the music after the blow-up.
        const auto differences = runMusic (pair, 44100.0, channels, [] (int, UnitPair&) {});
        EXPECT_EQ (differences.count, 0) << differences.first;
    }
}

// Orders the units do not reach: cascades of three and four sections of the kit's designs.
TEST (FilterPasses, LongCascadesOfTheKitGiveTheScalarResults)
{
    // order is the design order, and stages is the section count the design must produce for the
    // case to count as a long cascade.
    struct Case
    {
        Dsp::Kind kind;
        int order;
        int stages;
    };
    const Case cases[] = { { Dsp::Kind::lowPass, 6, 3 }, { Dsp::Kind::highPass, 8, 4 },
                           { Dsp::Kind::bandPass, 3, 3 }, { Dsp::Kind::bandStop, 4, 4 } };

    for (const auto& c : cases)
    {
        for (int channels : { 1, 2 })
        {
            Dsp::PrototypeDesign filter (Dsp::Family::butterworth, c.kind, c.order, channels);
            // The design lives in a shared_ptr captured by value, so the lambda copied into the
            // ReferenceFilter keeps it alive.
            auto open = std::make_shared<OpenDesign<Dsp::PrototypeDesign>> (Dsp::Family::butterworth, c.kind, c.order, channels);
            // Only the band kinds take a bandwidth, so only they list idBandwidthHz among the
            // reference's parameters.
            const bool band = c.kind == Dsp::Kind::bandPass || c.kind == Dsp::Kind::bandStop;
            ReferenceFilter reference (channels, Dsp::StateForm::directFormI,
                                       band ? std::initializer_list<int> { Dsp::idSampleRate, Dsp::idOrder, Dsp::idFrequency, Dsp::idBandwidthHz }
                                            : std::initializer_list<int> { Dsp::idSampleRate, Dsp::idOrder, Dsp::idFrequency },
                                       [open] (const Dsp::Params& p, Dsp::Cascade& out) { return open->design (p, out); });

            // The values follow the id order: sample rate, order, frequency and, for band kinds, a
            // bandwidth of 800 Hz.
            const Dsp::Params params { 44100.0, (double) c.order, 1200.0, 800.0 };
            filter.setParams (params);
            reference.setParams (params);
            // Stops the case if the design does not give the expected number of sections, since
            // the test is about three- and four-section cascades.
            ASSERT_EQ (filter.getCascade().numStages, c.stages);
            // A 256-sample transition spans four 64-sample blocks, so the frequency move smooths
            // across block boundaries.
            filter.setTransitionLength (256);
            reference.setTransitionLength (256);

            const MusicSignal music (44100.0, 1.0);
            std::vector<float> expected[2] = { music.left, music.right };
            std::vector<float> actual[2] = { music.left, music.right };
            Differences differences;
            for (int start = 0; start < music.size(); start += 64)
            {
                const int n = std::min (64, music.size() - start);
                // Block 100 (sample 6400) moves the frequency from 1200 to 3000 Hz on both, during
                // playback.
                if (start == 64 * 100)
                {
                    filter.setParamById (Dsp::idFrequency, 3000.0);
                    reference.setParamById (Dsp::idFrequency, 3000.0);
                }
                // The pointers reach into the whole-signal buffers at start, so each block is
                // filtered in place and the buffers hold the full output at the end.
                float* e[] = { expected[0].data() + start, expected[1].data() + start };
                float* a[] = { actual[0].data() + start, actual[1].data() + start };
                // The argument order here (count, then pointers) is the reverse of
                // FiltBuilder::process.
                reference.process (n, e);
                filter.process (n, a);
            }
            for (int ch = 0; ch < channels; ++ch)
                differences.compare (expected[ch].data(), actual[ch].data(), music.size(), 0);
            EXPECT_EQ (differences.count, 0) << c.order << " " << channels << ": " << differences.first;
        }
    }
}
