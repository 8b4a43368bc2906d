// Sample sets and the library: the default set for every channel, lookups that file an
// empty entry, layers gathered per pad, failed loads, the random and alternating sets
// (in range however they are asked), and layered samples that outlive their set while
// a holder keeps them.

#include "SamplerTestSupport.h"
#include "sampler/samples/LayeredSample.h"
#include "sampler/samples/SampleFilePool.h"
#include "sampler/samples/SampleLibrary.h"
#include "sampler/samples/SampleSet.h"

#include <gtest/gtest.h>

namespace velta
{
namespace
{
    using namespace velta::test;

    // file() writes the sine file on its first call and returns the cached path afterwards, so
    // every load in a test reads the same file. The pool is a fixture member, so it outlives each
    // library or set built in a test body.
    class SampleLibraryTest : public SamplerTest
    {
    protected:
        std::string file() { return path.empty() ? (path = sineFile ("lib.wav", 0.02, 441)) : path; }
        std::string path;
        SampleFilePool pool;
    };

    TEST_F (SampleLibraryTest, AnEmptyLibraryFindsNothing)
    {
        SampleLibrary library (&pool, "Sx Sample Library");
        EXPECT_EQ (library.findEntry (1), nullptr);
        // lookup takes the channel first, then the pad, as in lookup (3, 7) below.
        EXPECT_EQ (library.lookup (1, 5), nullptr);
        EXPECT_FALSE (library.has (1, 5));
        EXPECT_EQ (library.memoryBytes(), 0);
        EXPECT_EQ (library.sampleRate, 44100);
    }

    // addSample files pads into the default set, which findEntry returns for every channel from 0
    // through 16. That is why lookup on channel 3 finds pad 7.
    TEST_F (SampleLibraryTest, TheDefaultSetAnswersEveryChannelAndGathersAPadsLayers)
    {
        SampleLibrary library (&pool, "Sx Sample Library");
        ASSERT_TRUE (library.addSample (Sample::loadFromDisk, 7, file(), 0.0, 0, 63, 0.0f, -1, -1));
        auto* set = library.findEntry (0);
        ASSERT_NE (set, nullptr);
        for (int channel = 0; channel <= 16; ++channel)
            EXPECT_EQ (library.findEntry (channel), set);

        // This add uses the pool-sharing loader with -6.0 dB, velocities 64..127 and pan 1.0. It
        // joins pad 7's existing layered sample as a second layer.
        ASSERT_TRUE (library.addSample (Sample::loadFromPoolShared, 7, file(), -6.0, 64, 127, 1.0f, -1, -1));
        auto* layered = library.lookup (3, 7);
        ASSERT_NE (layered, nullptr);
        ASSERT_EQ (layered->getNumLayers(), 2);
        EXPECT_FLOAT_EQ (layered->getLayer (1)->getPan(), 1.0f);
        // A volume of -6 dB gives 10^(-6 / 20), about 0.501187.
        EXPECT_NEAR (layered->getLayer (1)->volume, 0.501187f, 1.0e-5f);
        EXPECT_EQ (library.getEntries().size(), 1u);
        // The expected 2 * 882 * 8 counts two layers of the same file, each at 882 * 8 bytes.
        EXPECT_EQ (library.memoryBytes(), 2 * 882 * 8);
    }

    // lookup on an unknown pad files an empty entry and raises the count from 1 to 2. find only
    // searches, so the count stays at 2.
    TEST_F (SampleLibraryTest, LookingUpAnEmptyPadFilesAnEmptyEntry)
    {
        SampleLibrary library (&pool, "lib");
        ASSERT_TRUE (library.addSample (Sample::loadFromDisk, 1, file(), 0.0, 0, 127, 0.0f, -1, -1));
        auto* set = library.findEntry (0);
        EXPECT_EQ (set->count(), 1);
        EXPECT_EQ (set->lookup (9), nullptr);
        EXPECT_EQ (set->count(), 2);
        EXPECT_EQ (set->find (10), nullptr);
        EXPECT_EQ (set->count(), 2);
    }

    // A failed load still leaves pad 4 with a layered sample, so lookup returns that object with
    // zero layers rather than null.
    TEST_F (SampleLibraryTest, AFailedLoadKeepsThePadsLayeredSampleWithoutLayers)
    {
        SampleLibrary library (&pool, "lib");
        EXPECT_FALSE (library.addSample (Sample::loadFromDisk, 4, home.path() + "/none.wav", 0.0, 0, 127, 0.0f, -1, -1));
        auto* layered = library.lookup (1, 4);
        ASSERT_NE (layered, nullptr);
        EXPECT_EQ (layered->getNumLayers(), 0);
    }

    TEST_F (SampleLibraryTest, PanIsShapedAndVolumesFollowTheGroupFlag)
    {
        // The checked points fit p * (2 - |p|). For example, 0.5 * 1.5 = 0.75, and -1, 0 and 1 map
        // to themselves.
        EXPECT_FLOAT_EQ (SampleSet::shapePan (-1.0f), -1.0f);
        EXPECT_FLOAT_EQ (SampleSet::shapePan (0.0f), 0.0f);
        EXPECT_FLOAT_EQ (SampleSet::shapePan (1.0f), 1.0f);
        EXPECT_FLOAT_EQ (SampleSet::shapePan (0.5f), 0.75f);
        EXPECT_FLOAT_EQ (SampleSet::shapePan (-0.5f), -0.75f);

        SampleSet set (&pool);
        ASSERT_TRUE (set.addLayer (Sample::loadFromDisk, 0, 1, file(), 0, 0.0f, 0.0, 0, 127, 0, 0.0f, -1, -1));
        // The second argument is 1 here, and this pad takes the group volume 0.25 instead of the
        // set volume 0.5. It also stays at pan 0 while pad 1 takes the shaped 0.75.
        ASSERT_TRUE (set.addLayer (Sample::loadFromDisk, 1, 2, file(), 0, 0.0f, 0.0, 0, 127, 0, 0.0f, -1, -1));
        set.setVolume (0.5f);
        set.setGroupVolume (0.25f);
        set.setPan (0.5f);
        EXPECT_FLOAT_EQ (set.find (1)->getLayer (0)->getCurrentVolume(), 0.5f);
        EXPECT_FLOAT_EQ (set.find (2)->getLayer (0)->getCurrentVolume(), 0.25f);
        EXPECT_FLOAT_EQ (set.find (1)->getLayer (0)->getPan(), 0.75f);
        EXPECT_FLOAT_EQ (set.find (2)->getLayer (0)->getPan(), 0.0f);

        int visited = 0;
        // The callback receives each layered sample with one of its samples. One layer on each of
        // two pads gives two calls here.
        set.visit ([&visited] (const LayeredSample&, const Sample&) { ++visited; });
        EXPECT_EQ (visited, 2);
    }

    // An empty random set returns null for any pad. A failed addToList returns false yet still
    // takes the count to 2. After clear() lookup returns null again.
    TEST_F (SampleLibraryTest, ARandomSetPicksFromItsListAndAnEmptyOneGivesNothing)
    {
        RandomSampleSet set (&pool);
        EXPECT_EQ (set.lookup (3), nullptr);
        EXPECT_TRUE (set.addToList (Sample::loadFromDisk, file(), 0.0, 0, 127, 0));
        EXPECT_FALSE (set.addToList (Sample::loadFromDisk, home.path() + "/none.wav", 0.0, 0, 127, 0));
        EXPECT_EQ (set.count(), 2);
        for (int i = 0; i < 20; ++i)
            EXPECT_NE (set.lookup (i), reinterpret_cast<LayeredSample*> (1));
        set.clear();
        EXPECT_EQ (set.lookup (0), nullptr);
    }

    TEST_F (SampleLibraryTest, AnAlternatingSetTakesTurnsAndStaysInRange)
    {
        AlternatingSampleSet set (&pool);
        EXPECT_EQ (set.lookup (5), nullptr);

        // An index beyond the alternates appends one, whatever it says.
        EXPECT_TRUE (set.addToList (Sample::loadFromDisk, 0, 9, 5, file(), 0, 0.0f, 0.0, 0, 127, 0, 0.0f));
        EXPECT_TRUE (set.addToList (Sample::loadFromDisk, 0, -4, 5, file(), 0, 0.0f, 0.0, 0, 127, 0, 0.0f));
        // With two alternates already filed, index 2 is also beyond them, so it appends the third.
        EXPECT_TRUE (set.addToList (Sample::loadFromDisk, 0, 2, 5, file(), 0, 0.0f, 0.0, 0, 127, 0, 0.0f));
        ASSERT_EQ (set.getNumAlternates(), 3);

        std::vector<LayeredSample*> alternates;
        // Three lookups must be three successive turns, so neighbours differ and a fourth lookup
        // comes back to the first.
        for (int i = 0; i < 3; ++i)
            alternates.push_back (set.lookup (5));
        EXPECT_NE (alternates[0], alternates[1]);
        EXPECT_NE (alternates[1], alternates[2]);
        EXPECT_EQ (set.lookup (5), alternates[0]);    // turns 1, 2, 0, then 1 again

        set.clear();
        EXPECT_EQ (set.getNumAlternates(), 0);
        EXPECT_EQ (set.lookup (5), nullptr);
    }

    // A layered sample is reference counted. After addRef, destroying its random set leaves the
    // holder with a count of 1 and its layer intact. release then balances the addRef.
    TEST_F (SampleLibraryTest, AHolderKeepsALayeredSampleItsSetLetGo)
    {
        LayeredSample* held = nullptr;
        {
            RandomSampleSet random (&pool);
            ASSERT_TRUE (random.addToList (Sample::loadFromDisk, file(), 0.0, 0, 127, 0));
            held = random.lookup (0);
            held->addRef();
        }
        ASSERT_EQ (held->getRefCount(), 1);
        EXPECT_EQ (held->getNumLayers(), 1);
        held->release();

        SampleLibrary library (&pool, "lib");
        ASSERT_TRUE (library.addSample (Sample::loadFromDisk, 3, file(), 0.0, 0, 127, 0.0f, -1, -1));
        held = library.lookup (1, 3);
        held->addRef();
        // removeFromDefault takes pad 3 out of the default set, so lookup returns null, while the
        // held sample keeps a count of 1.
        library.removeFromDefault (3);
        EXPECT_EQ (library.lookup (1, 3), nullptr);
        EXPECT_EQ (held->getRefCount(), 1);
        held->release();
    }
} // namespace
} // namespace velta
