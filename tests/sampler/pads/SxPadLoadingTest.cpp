// Loading a pad's samples from disk: missing and hostile files, the layer records, the
// pad's name, reversing, the loops every loaded sample gets, and layers whose files went
// away before a rebuild.

#include "SamplerTestSupport.h"
#include "sampler/samples/LayeredSample.h"
#include "sampler/samples/SampleLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace velta
{
namespace
{
    using namespace velta::test;

    class SxPadLoadingTest : public SamplerTest
    {
    protected:
        // The rig is built before this body runs, so clearing here drops whatever it reported
        // while being set up, and every count below starts at zero.
        SxPadLoadingTest() { notices.clear(); }

        // The library's samples of a pad.
        LayeredSample* layeredOf (int pad) { return rig.sampler->getLibrary().findEntry (0)->find (pad); }

        SamplerRig rig;
    };

    TEST_F (SxPadLoadingTest, AFolderAnEmptyPathAndAMissingFileAreNotFound)
    {
        // These are three paths that name no loadable file: the test folder itself, an empty
        // string and a file that does not exist. Each call must add one notice titled "Sample not
        // found" whose text is the path exactly as given, which makes three notices and no layer
        // in all.
        for (const std::string& path : { home.path(), std::string(), home.path() + "/nothing.wav" })
        {
            rig.pad (0).addSampleFile (path);
            ASSERT_FALSE (notices.size() == 0);
            EXPECT_EQ (notices[notices.size() - 1].first, "Sample not found");
            EXPECT_EQ (notices[notices.size() - 1].second, path);
        }
        EXPECT_EQ (notices.size(), 3u);
        EXPECT_EQ (rig.pad (0).getNumLayers(), 0);
    }

    TEST_F (SxPadLoadingTest, FilesThatDoNotLoadOrPlayAreSkippedQuietly)
    {
        // The valid file only supplies the 40-byte prefix of the truncated copy below and is never
        // loaded itself.
        const auto good = sineFile ("good.wav", 0.05, 441);
        ::mkfifo ((home.path() + "/fifo.wav").c_str(), 0600);
        const std::vector<std::string> paths {
            home.writeFile ("bad/cut.wav", readFile (good).substr (0, 40)),
            home.writeFile ("bad/text.wav", "RIFF but not really a wave file"),
            home.writeFile ("bad/empty.wav", ""),
            sineFile ("slow.wav", 0.05, 441, 22050),
            soxFile ("four.wav", { "-r", "44100", "-c", "4", "-b", "16" }, { "synth", "0.05", "sine", "300" }),
            home.path() + "/fifo.wav",
        };

        // Unlike a missing file, a file that exists but is cut short, is not a wave, is empty, is
        // at 22050 Hz, has four channels or is a named pipe must leave the pad without a layer and
        // raise no notice.
        for (const auto& path : paths)
        {
            SCOPED_TRACE (path);
            rig.pad (0).addSampleFile (path);
            EXPECT_EQ (rig.pad (0).getNumLayers(), 0);
        }
        EXPECT_EQ (notices.size(), 0u);
    }

    TEST_F (SxPadLoadingTest, AFileBecomesALayerOverTheWholeFileAndEveryVelocity)
    {
        // In sox a length of "1000s" is 1000 samples, so the layer's frame and play ranges both
        // run from 0 to 999 inclusive.
        const auto first = soxFile ("thousand.wav", { "-r", "44100", "-c", "1", "-b", "16" }, { "synth", "1000s", "sine", "300" });
        const auto second = sineFile ("second.wav", 0.05, 441, 48000, 2);
        auto& pad = rig.pad (0);
        pad.addSampleFile (first);
        ASSERT_EQ (pad.getNumLayers(), 1);
        const auto* layer = pad.getLayer (0);
        EXPECT_EQ (layer->firstFrame, 0);
        EXPECT_EQ (layer->lastFrame, 999);
        EXPECT_EQ (layer->playStart, 0);
        EXPECT_EQ (layer->playEnd, 999);
        EXPECT_EQ (layer->velocityLow, 0);
        EXPECT_EQ (layer->velocityHigh, 127);
        EXPECT_EQ (pad.getName(), "thousand");

        // A second file, at 48000 Hz with two channels, is added beside the first rather than
        // replacing it. Both layers span velocities 0 to 127, and the library's entry for pad 0
        // holds both.
        pad.addSampleFile (second);
        ASSERT_EQ (pad.getNumLayers(), 2);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ (pad.getLayer (i)->velocityLow, 0);
            EXPECT_EQ (pad.getLayer (i)->velocityHigh, 127);
        }
        ASSERT_NE (layeredOf (0), nullptr);
        EXPECT_EQ (layeredOf (0)->getNumLayers(), 2);
        EXPECT_TRUE (pad.getMissingSamples().empty());
    }

    TEST_F (SxPadLoadingTest, APadIsNamedAfterItsFirstFile)
    {
        // The extension is dropped even in upper case, and displayName appends the bracketed note
        // name, here "[C-2]", the same text noteName gives for note 0.
        const auto path = soxFile ("Snare 1.WAV", { "-t", "wav", "-r", "44100", "-c", "1", "-b", "16" }, { "synth", "0.02", "sine", "300" });
        rig.pad (1).addSampleFile (path);
        EXPECT_EQ (rig.pad (1).getName(), "Snare 1");
        EXPECT_EQ (rig.pad (1).displayName(), "Snare 1 [C-2]");

        rig.pad (1).clear();
        EXPECT_EQ (rig.pad (1).getName(), "");

        // A layer's name has no length limit (its file need not exist to name the pad).
        const std::string longName (12000, 'k');
        // The file does not exist, yet addLayer keeps a record for frames 0 to 99, and the missing
        // list then names layer 0 with a count of 1.
        rig.pad (2).addLayer (home.path() + "/" + longName + ".wav", 0, 99);
        EXPECT_EQ (rig.pad (2).getName(), longName);
        ASSERT_EQ (rig.pad (2).getMissingSamples().size(), 1u);
        EXPECT_EQ (rig.pad (2).getMissingSamples()[0].layerIndex, 0);
        EXPECT_EQ (rig.pad (2).getMissingSamples()[0].missing, 1);
    }

    TEST_F (SxPadLoadingTest, ReversingFlipsThePlayRangeAndTheFrames)
    {
        // At 44100 Hz, one period of a 44.1 Hz sawtooth spans the 1000 samples.
        const auto path = soxFile ("ramp.wav", { "-r", "44100", "-c", "1", "-b", "16" }, { "synth", "1000s", "sawtooth", "44.1" });
        auto& pad = rig.pad (3);
        pad.addSampleFile (path);
        EXPECT_FALSE (pad.setReverse (false));

        const float firstFrame = layeredOf (3)->getLayer (0)->data->left.front();
        // The expected play bounds are 1000 minus the old ones, so 0..999 becomes 1000 - 999 = 1
        // up to 1000 - 0 = 1000. The data is reversed as well, so the old first value is now the
        // last one, and the decoded layer starts at 1.
        ASSERT_TRUE (pad.setReverse (true));
        EXPECT_EQ (pad.getLayer (0)->playStart, 1);
        EXPECT_EQ (pad.getLayer (0)->playEnd, 1000);
        EXPECT_EQ (layeredOf (3)->getLayer (0)->data->left.back(), firstFrame);
        EXPECT_EQ (layeredOf (3)->getLayer (0)->getStart(), 1);

        ASSERT_TRUE (pad.setReverse (false));
        EXPECT_EQ (pad.getLayer (0)->playStart, 0);
        EXPECT_EQ (pad.getLayer (0)->playEnd, 999);
        EXPECT_EQ (layeredOf (3)->getLayer (0)->data->left.front(), firstFrame);
    }

    TEST_F (SxPadLoadingTest, LoadedSamplesLoopTheirLastSecondsWhenTheyHaveSomeToLoop)
    {
        struct Case
        {
            double seconds;
            int loopStart, loopEnd;
            bool loops;
        };
        const int r = 44100;
        // In every case loopEnd lies one second (r frames) before the last frame. For 3 s it is 3
        // × 44100 - 1 - 44100 = 88199, and the sample loops. For 0.5 s it is 22049 - 44100 =
        // -22051, which is before the start, so the sample does not loop. The crossfade is always
        // one second, with a step of 1/44100.
        const Case cases[] = {
            { 20.0, 5 * r, 20 * r - 1 - r, true },  // more than ten seconds: from the fifth
            { 3.0, 0, 3 * r - 1 - r, true },
            { 2.0, 0, 2 * r - 1 - r, false },       // the crossfade would start at the loop start
            { 0.5, 0, r / 2 - 1 - r, false },       // the end lies before the start
        };

        // Each case uses its own pad, from 40 to 43, and its own file name, so no case sees
        // another case's layers.
        int pad = 40;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.seconds);
            rig.pad (pad).addSampleFile (sineFile ("loop" + std::to_string (pad) + ".wav", c.seconds, 100));
            auto* sample = layeredOf (pad)->getLayer (0);
            ASSERT_NE (sample, nullptr);
            EXPECT_EQ (sample->data->loopStart, c.loopStart);
            EXPECT_EQ (sample->data->loopEnd, c.loopEnd);
            EXPECT_EQ (sample->crossfadeLength, r);
            EXPECT_FLOAT_EQ (sample->crossfadeStep, 1.0f / float (r));
            EXPECT_EQ (sample->data->looped, c.loops);
            ++pad;
        }
    }

    TEST_F (SxPadLoadingTest, ALayerWhoseFileWentAwayIsListedAtTheNextRebuild)
    {
        const auto path = sineFile ("gone.wav", 0.05, 441);
        auto& pad = rig.pad (9);
        pad.addSampleFile (path);
        ASSERT_EQ (layeredOf (9)->getNumLayers(), 1);

        // The file is removed after loading, then reversing rebuilds the pad. This keeps the layer
        // record but leaves the library's entry empty. The missing entry carries the path, the
        // pad's note 9 and a first frame of -1.
        std::filesystem::remove (path);
        pad.setReverse (true);
        EXPECT_EQ (pad.getNumLayers(), 1);
        ASSERT_EQ (pad.getMissingSamples().size(), 1u);
        const auto& missing = pad.getMissingSamples()[0];
        EXPECT_EQ (missing.fileName, path);
        EXPECT_EQ (missing.padNote, 9);
        EXPECT_EQ (missing.firstFrame, -1);
        EXPECT_EQ (layeredOf (9)->getNumLayers(), 0);
    }
} // namespace
} // namespace velta
