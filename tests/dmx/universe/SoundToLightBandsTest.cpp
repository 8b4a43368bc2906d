// The sound-to-light bands in one pass (pairs, and quads and octets where the processor
// has AVX and AVX-512) against the bands as first written: each band's two filter units
// run in turn over copies of the block in scalar code (support/ReferenceFilters.h), then
// the band's peak, the filters of every band running while any band is wanted. The same
// levels bit for bit, read the way the tick reads them; a band nobody wants is not
// filtered and resumes where it stopped.

#include "dmx/universe/SoundToLightBands.h"
#include "support/MusicSignal.h"
#include "support/ReferenceFilters.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace velta;
using namespace velta::test;

namespace
{
    class ReferenceBands
    {
    public:
        explicit ReferenceBands (float sampleRate)
        {
            for (int k = 0; k < 8; ++k)
            {
                const int band = k / 2;
                if (band == 0 || band == 3)
                {
                    filters[(size_t) k] = std::make_unique<ReferenceFiltBuilder> (
                        sampleRate, 2, FiltBuilder::familyChebyshevI, band == 0 ? FiltBuilder::kindLowPass : FiltBuilder::kindHighPass, 2);
                    filters[(size_t) k]->setFrequency (band == 0 ? 75.0f : 5000.0f);
                    filters[(size_t) k]->setRipple (-1.0f);
                }
                else
                {
                    filters[(size_t) k] = std::make_unique<ReferenceFiltBuilder> (sampleRate, 2, FiltBuilder::familyBessel,
                                                                                  FiltBuilder::kindBandPass, 2);
                    if (band == 1)
                        filters[(size_t) k]->setBand (100.0f, 350.0f);
                    else
                        filters[(size_t) k]->setBand (500.0f, 2500.0f);
                }
            }
            reset();
        }

        void reset()
        {
            for (auto& filter : filters)
                filter->reset();
        }

        void process (const float* left, const float* right, int numSamples)
        {
            if (wanted == 0)
                return;
            for (int start = 0; start < numSamples; start += 64)
            {
                const int count = std::min (64, numSamples - start);
                for (int b = 0; b < 4; ++b)
                {
                    if ((wanted & (1u << b)) == 0)
                        continue;
                    float bandLeft[64], bandRight[64];
                    std::copy (left + start, left + start + count, bandLeft);
                    std::copy (right + start, right + start + count, bandRight);
                    bool blownUp = false;
                    for (int k = 0; k < 2; ++k)
                    {
                        auto& filter = *filters[(size_t) (2 * b + k)];
                        filter.processStereo (bandLeft, bandRight, count);
                        if (filter.getOverflowFlag())
                        {
                            filter.clearOverflowFlag();
                            blownUp = true;
                        }
                    }
                    if (blownUp)
                        continue;
                    for (int i = 0; i < count; ++i)
                    {
                        if (bandLeft[i] > levels[(size_t) b])
                            levels[(size_t) b] = bandLeft[i];
                        if (bandRight[i] > levels[(size_t) b])
                            levels[(size_t) b] = bandRight[i];
                    }
                }
            }
        }

        std::array<std::unique_ptr<ReferenceFiltBuilder>, 8> filters;
        std::array<float, 4> levels {};
        unsigned wanted = 0;
    };

    struct BandRun
    {
        long differences = 0;
        std::string first;
        int blownUpPieces = 0;
    };

    // Which bands are wanted at a point of the music: all, then none for a stretch, all
    // again, then a few sets of them.
    unsigned wantedAt (long position, double rate)
    {
        const double t = (double) position / rate;
        if (t < 0.8)
            return 0xF;
        if (t < 1.0)
            return 0x0;
        if (t < 1.9)
            return 0xF;
        const unsigned sets[] = { 0x1, 0x6, 0x9, 0xE, 0x4, 0xF };
        return sets[(int) ((t - 1.9) * 20.0) % 6];
    }

    // Feeds the music in uneven blocks, reading and clearing the levels every 1102 samples
    // as the tick does; the bands are wanted and not, reset once, and get a piece that
    // blows their filters up.
    BandRun runBoth (double rate, int lanes)
    {
        SoundToLightBands bands ((float) rate);
        bands.useLanes (lanes);
        ReferenceBands reference ((float) rate);

        MusicSignal music (rate, 2.6);
        const int blowUpAt = (int) (rate * 1.7);
        for (int i = blowUpAt; i < blowUpAt + 40; ++i)
            music.left[(size_t) i] = music.right[(size_t) i] = (i % 2 == 0 ? 1.0e30f : -1.0e30f);

        BandRun run;
        int sinceTick = 0;
        long position = 0;
        for (int n : unevenBlocks (music.size()))
        {
            const unsigned wanted = wantedAt (position, rate);
            bands.setWantedBands (wanted);
            reference.wanted = wanted;
            if (position >= (long) (rate * 1.3) && position - n < (long) (rate * 1.3))
            {
                bands.reset();
                reference.reset();
            }

            bands.process (music.left.data() + position, music.right.data() + position, n);
            reference.process (music.left.data() + position, music.right.data() + position, n);
            position += n;

            sinceTick += n;
            if (sinceTick < 1102)
                continue;
            sinceTick -= 1102;
            for (int b = 0; b < 4; ++b)
            {
                if (! sameBits (bands.getLevel (b), reference.levels[(size_t) b]) && run.differences++ == 0)
                    run.first = "band " + std::to_string (b) + " at sample " + std::to_string (position) + ": expected "
                              + std::to_string (reference.levels[(size_t) b]) + ", got " + std::to_string (bands.getLevel (b));
            }
            bands.clearLevels();
            reference.levels.fill (0.0f);
        }
        return run;
    }
} // namespace

TEST (SoundToLightBands, OnePassGivesTheLevelsOfTheBandByBandFiltersOverMusic)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        for (int lanes : { 2, 4, 8 })
        {
            const auto run = runBoth (rate, lanes);
            EXPECT_EQ (run.differences, 0) << rate << " Hz, " << lanes << " lanes: " << run.first;
        }
    }
}

TEST (SoundToLightBands, BandsOfMusicHaveLevelsAndSilenceHasNone)
{
    SoundToLightBands bands (44100.0f);
    bands.setWantedBands (0xF);
    const MusicSignal music (44100.0, 1.0);
    bands.process (music.left.data(), music.right.data(), music.size());
    for (int b = 0; b < 4; ++b)
        EXPECT_GT (bands.getLevel (b), 0.001f) << b;

    bands.clearLevels();
    bands.reset();
    const std::vector<float> silence (4096, 0.0f);
    bands.process (silence.data(), silence.data(), 4096);
    for (int b = 0; b < 4; ++b)
        EXPECT_LT (bands.getLevel (b), 1.0e-15f) << b;
}

TEST (SoundToLightBands, OnlyWantedBandsAreFiltered)
{
    SoundToLightBands bands (44100.0f);
    const MusicSignal music (44100.0, 0.5);
    bands.setWantedBands (0x5);
    bands.process (music.left.data(), music.right.data(), music.size());
    EXPECT_GT (bands.getLevel (0), 0.001f);
    EXPECT_EQ (bands.getLevel (1), 0.0f);
    EXPECT_GT (bands.getLevel (2), 0.001f);
    EXPECT_EQ (bands.getLevel (3), 0.0f);
}
