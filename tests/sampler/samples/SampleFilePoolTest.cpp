// The pool of opened sample files: shared wrappers and their references, the order of
// its paths, the release of a sample's own copy of a pooled path, the list form carried
// into another pool, and the end of the pool with its compound.

#include "SamplerTestSupport.h"
#include "engine/files/PlxFileWrapper.h"
#include "sampler/samples/Sample.h"
#include "sampler/samples/SampleFilePool.h"

#include <gtest/gtest.h>

namespace velta
{
namespace
{
    using namespace velta::test;

    // A wrapper that counts its deletion.
    class CountedWrapper : public PlxFileWrapper
    {
    public:
        // Keeps a reference to the caller's counter, so the counter must outlive the wrapper.
        CountedWrapper (const std::string& path, int& deletions) : PlxFileWrapper (path), deletions (deletions) {}
        // The destructor runs when the last reference is released, which lets tests see exactly
        // when the pool lets go.
        ~CountedWrapper() override { ++deletions; }

    private:
        int& deletions;
    };

    class SampleFilePoolTest : public SamplerTest
    {
    };

    TEST_F (SampleFilePoolTest, TwoSamplesOfOnePathShareThePooledWrapper)
    {
        const auto path = sineFile ("a.wav", 0.01, 441);
        SampleFilePool pool;
        {
            // Loading from disk puts the file in the pool; the second sample, loaded shared, takes
            // the pooled wrapper instead of opening the file again.
            Sample first (&pool, path, 0.0, 0, 127, Sample::loadFromDisk, -1, -1);
            ASSERT_TRUE (first.hasData());
            Sample second (&pool, path, 0.0, 0, 127, Sample::loadFromPoolShared, -1, -1);
            ASSERT_TRUE (second.hasData());

            EXPECT_EQ (first.file, second.file);
            EXPECT_EQ (first.file->getRefCount(), 3);   // pool, first, second
            EXPECT_EQ (pool.getNumEntries(), 1);
        }

        PlxFileWrapper* pooled = nullptr;
        // Once both samples are destroyed, the pool's own reference is the only one left.
        ASSERT_TRUE (pool.find (path, pooled));
        EXPECT_EQ (pooled->getRefCount(), 1);
    }

    TEST_F (SampleFilePoolTest, AddingAPooledPathAgainChangesNothing)
    {
        SampleFilePool pool;
        auto* a = new PlxFileWrapper ("/x/a.wav");
        auto* b = new PlxFileWrapper ("/x/a.wav");
        // The second add finds the path already pooled, so the pool takes a reference to a only
        // and leaves b untouched.
        pool.addIfAbsent (*a);
        pool.addIfAbsent (*b);

        PlxFileWrapper* found = nullptr;
        ASSERT_TRUE (pool.find ("/x/a.wav", found));
        EXPECT_EQ (found, a);
        EXPECT_EQ (a->getRefCount(), 2);
        EXPECT_EQ (b->getRefCount(), 1);
        a->release();
        b->release();
    }

    TEST_F (SampleFilePoolTest, ReleasingAnUnpooledPathIsRefusedAndTouchesNothing)
    {
        SampleFilePool pool;
        auto* wrapper = new PlxFileWrapper ("/x/none.wav");
        // A path the pool does not hold returns false and the wrapper keeps its single reference.
        EXPECT_FALSE (pool.releaseByName (*wrapper));
        EXPECT_EQ (wrapper->getRefCount(), 1);
        wrapper->release();
    }

    TEST_F (SampleFilePoolTest, PathsOrderByteWiseWithAPrefixFirst)
    {
        SampleFilePool pool;
        for (const char* path : { "/s/kick.wav.bak", "/s/kick.wav", "/s/Kick.wav", "/s/\xC3\xA9.wav" })
        {
            auto* wrapper = new PlxFileWrapper (path);
            pool.addIfAbsent (*wrapper);
            // Each wrapper stays alive only through the reference the pool took.
            wrapper->release();
        }
        // Byte order puts 'K' (0x4B) before 'k' (0x6B) and a prefix before its longer form, while
        // a first byte of 0xC3, above every ASCII byte, sorts last.
        EXPECT_EQ (pool.getPaths(), (std::vector<std::string> { "/s/Kick.wav", "/s/kick.wav", "/s/kick.wav.bak", "/s/\xC3\xA9.wav" }));
    }

    TEST_F (SampleFilePoolTest, ASamplesOwnCopyOfAPooledPathGoesWithItsEntryAndTheEntrysFile)
    {
        int deletions = 0;
        auto* pooled = new CountedWrapper ("/x/a.wav", deletions);
        auto* copy = new CountedWrapper ("/x/a.wav", deletions);
        {
            SampleFilePool pool;
            pool.addIfAbsent (*pooled);
            pooled->release();                      // only the pool holds it now

            // A different wrapper with the same path is enough: both the copy and the pool's entry
            // are released, each reaching zero.
            EXPECT_TRUE (pool.releaseByName (*copy));
            EXPECT_EQ (deletions, 2);               // the copy, and the entry's own file with its entry
            EXPECT_EQ (pool.getNumEntries(), 0);
        }
        // The destroyed pool no longer held the entry, so nothing more is deleted.
        EXPECT_EQ (deletions, 2);
    }

    TEST_F (SampleFilePoolTest, ASampleWithoutAPoolReleasesItsFile)
    {
        const auto path = sineFile ("b.wav", 0.01, 441);
        PlxFileWrapper* file = nullptr;
        {
            Sample sample (nullptr, path, 0.0, 0, 127, Sample::loadFromDisk, -1, -1);
            ASSERT_TRUE (sample.hasData());
            file = sample.file;
            // The extra reference keeps the wrapper alive so the release made by the sample's
            // destructor can be observed.
            file->addRef();
            EXPECT_EQ (file->getRefCount(), 2);
        }
        EXPECT_EQ (file->getRefCount(), 1);
        file->release();
    }

    TEST_F (SampleFilePoolTest, TheListFormCarriesEveryPooledFileIntoAnotherPool)
    {
        int deletions = 0;
        auto pool = std::make_unique<SampleFilePool>();
        for (const char* path : { "/k/c.wav", "/k/a.wav", "/k/b.wav" })
        {
            auto* wrapper = new CountedWrapper (path, deletions);
            pool->addIfAbsent (*wrapper);
            wrapper->release();
        }

        // The list form takes its own reference to each of the three pooled files.
        auto* binary = new FilePoolBinary (*pool);
        EXPECT_EQ (binary->getNumReferences(), 3);
        EXPECT_EQ (binary->getClassName(), "FilePoolBinary");

        SampleFilePool copy;
        binary->restoreInto (copy);
        EXPECT_EQ (copy.getPaths(), pool->getPaths());
        for (const auto& path : pool->getPaths())
        {
            PlxFileWrapper* original = nullptr;
            PlxFileWrapper* carried = nullptr;
            ASSERT_TRUE (pool->find (path, original));
            ASSERT_TRUE (copy.find (path, carried));
            // The restored pool holds the same wrapper objects, not new ones opened from the
            // paths.
            EXPECT_EQ (original, carried);
            EXPECT_EQ (original->getRefCount(), 3);     // both pools and the list
        }

        binary->release();
        pool.reset();
        // With the list and the original pool gone, the restored pool holds the last reference to
        // each file.
        EXPECT_EQ (deletions, 0);                       // the copy still holds them
        for (const auto& path : copy.getPaths())
        {
            PlxFileWrapper* carried = nullptr;
            ASSERT_TRUE (copy.find (path, carried));
            EXPECT_EQ (carried->getRefCount(), 1);
        }
    }

    TEST_F (SampleFilePoolTest, EveryCompoundHasAPoolThatEndsWithIt)
    {
        SamplerRig rig;
        ASSERT_NE (rig.sampler, nullptr);
        // The pool belongs to the compound root, and the sampler uses the same one.
        auto* pool = SampleFilePool::of (*rig.root);
        ASSERT_NE (pool, nullptr);
        EXPECT_EQ (rig.sampler->getPool(), pool);

        int deletions = 0;
        auto* wrapper = new CountedWrapper ("/x/only-pooled.wav", deletions);
        pool->addIfAbsent (*wrapper);
        wrapper->release();
        // Ending the compound ends its pool, which releases the only reference to the wrapper.
        rig.root.reset();
        EXPECT_EQ (deletions, 1);
    }
} // namespace
} // namespace velta
