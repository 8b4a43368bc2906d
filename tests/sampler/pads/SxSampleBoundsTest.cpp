// The bounds on what the pad sampler decodes: one file at most 32 MB decoded and the
// kit at most 256 MB, both known from the header before anything is decoded. The files
// are sparse (a header, then a length set without writing the data), so a test of a
// 2 GiB file costs nothing; a refusal must read no more than the header and allocate
// nothing large.

#include "AllocationProbe.h"
#include "SampleFileFixtures.h"
#include "SamplerTestSupport.h"
#include "sampler/samples/SampleLibrary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace velta
{
namespace
{
    using namespace velta::test;

    constexpr int64_t megabyte = int64_t (1) << 20;
    constexpr int64_t framesAtBound = 32 * megabyte / 8;     // two float channels a frame
    constexpr size_t smallAmount = 1 << 20;

    // Bytes this thread has read through read and pread so far.
    int64_t bytesReadByThisThread()
    {
        std::ifstream io ("/proc/thread-self/io");
        std::string key;
        int64_t value = -1;
        while (io >> key >> value)
            if (key == "rchar:")
                return value;
        return -1;
    }

    // Watches one call: what it read and the largest single allocation it asked for.
    class LoadProbe
    {
    public:
        LoadProbe() { allocations::resetLargest(); }
        int64_t bytesRead() const { return bytesReadByThisThread() - readBefore; }
        size_t largestAllocation() const { return allocations::largestRequest(); }

    private:
        int64_t readBefore = bytesReadByThisThread();
    };

    // A header that claims dataBytes of frames, and a file that long with none of them written.
    std::string sparseFile (const std::string& path, const std::string& header, int64_t dataBytes)
    {
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE (fd, 0) << path;
        EXPECT_EQ (::write (fd, header.data(), header.size()), ssize_t (header.size()));
        EXPECT_EQ (::ftruncate (fd, off_t (header.size()) + off_t (dataBytes)), 0);
        ::close (fd);
        return path;
    }

    std::string sparseWav (const std::string& path, int channels, int64_t frames)
    {
        const int64_t dataBytes = frames * channels * 2;
        const std::string fmt = chunks ({ fmtChunk (1, channels, 44100, 16) }, false);
        const std::string header = "RIFF" + le32 (uint32_t (4 + fmt.size() + 8 + dataBytes)) + "WAVE" + fmt + "data"
                                 + le32 (uint32_t (dataBytes));
        return sparseFile (path, header, dataBytes);
    }

    std::string sparseAiff (const std::string& path, int channels, int64_t frames)
    {
        const int64_t dataBytes = frames * channels * 2;
        const std::string comm = chunks ({ { "COMM", commBody (channels, uint32_t (frames), 16, extendedRate (44100)) } }, true);
        const std::string ssnd = "SSND" + be32 (uint32_t (8 + dataBytes)) + be32 (0) + be32 (0);
        const std::string header = "FORM" + be32 (uint32_t (4 + comm.size() + ssnd.size() + dataBytes)) + "AIFF" + comm + ssnd;
        return sparseFile (path, header, dataBytes);
    }

    class SxSampleBoundsTest : public SamplerTest
    {
    protected:
        SxSampleBoundsTest()
        {
            std::filesystem::create_directories (folder);
            notices.clear();    // the kit is not installed here
        }

        int64_t kitBytes() const { return rig.sampler->getLibrary().memoryBytes(); }

        const std::string folder = home.path() + "/sparse";
        SamplerRig rig;
    };

    TEST_F (SxSampleBoundsTest, AFileAboveTheBoundIsRefusedFromItsHeader)
    {
        ASSERT_GT (bytesReadByThisThread(), 0);

        struct Case
        {
            const char* what;
            std::string path;
            int64_t frames;
            const char* shownSize;      // empty: the file loads
        };
        const std::vector<Case> cases {
            { "16-bit stereo WAV at the bound", sparseWav (folder + "/at.wav", 2, framesAtBound), framesAtBound, "" },
            { "16-bit stereo AIFF at the bound", sparseAiff (folder + "/at.aif", 2, framesAtBound), framesAtBound, "" },
            { "WAV one frame over", sparseWav (folder + "/over.wav", 2, framesAtBound + 1), framesAtBound + 1, "32.1 MB" },
            { "AIFF one frame over", sparseAiff (folder + "/over.aif", 2, framesAtBound + 1), framesAtBound + 1, "32.1 MB" },
            { "mono WAV one frame over (a mono file decodes to both channels)",
              sparseWav (folder + "/mono.wav", 1, framesAtBound + 1), framesAtBound + 1, "32.1 MB" },
            { "2 GiB WAV", sparseWav (folder + "/huge.wav", 2, (int64_t (2) << 30) / 4), (int64_t (2) << 30) / 4, "4096.0 MB" },
        };

        auto& pad = rig.pad (0);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            notices.clear();
            const LoadProbe probe;
            pad.addSampleFile (c.path);

            if (*c.shownSize == '\0')
            {
                EXPECT_EQ (notices.size(), 0u);
                ASSERT_EQ (pad.getNumLayers(), 1);
                EXPECT_EQ (pad.getLayer (0)->lastFrame, c.frames - 1);
                EXPECT_EQ (kitBytes(), 32 * megabyte);
                pad.clear();
                continue;
            }

            ASSERT_EQ (notices.size(), 1u);
            EXPECT_EQ (notices[0].first, "Sample too large");
            EXPECT_EQ (notices[0].second, c.path + "\nThat file would take " + c.shownSize
                                              + " in memory. You can only load samples of up to 32 MB "
                                                "(about 95 seconds at 44.1kHz).");
            EXPECT_EQ (pad.getNumLayers(), 0);
            EXPECT_EQ (kitBytes(), 0);
            EXPECT_LT (probe.largestAllocation(), smallAmount);
            EXPECT_LT (probe.bytesRead(), int64_t (smallAmount));
        }

        // A layer added by its frame range (not through the file's check) is held to the
        // bound where it is decoded: it stays a record, listed as missing.
        const LoadProbe probe;
        pad.addLayer (cases[2].path, 0, int (framesAtBound));
        EXPECT_EQ (pad.getNumLayers(), 1);
        EXPECT_EQ (pad.getMissingSamples().size(), 1u);
        EXPECT_EQ (kitBytes(), 0);
        EXPECT_LT (probe.largestAllocation(), smallAmount);
        EXPECT_LT (probe.bytesRead(), int64_t (smallAmount));
    }

    TEST_F (SxSampleBoundsTest, TheKitHoldsFilesUpToItsTotalAndNoMore)
    {
        // Seven pads at the file bound and two small ones: 224 MB and a little.
        const auto full = sparseWav (folder + "/full.wav", 2, framesAtBound);
        const auto smallA = sineFile ("a.wav", 0.02, 441);
        const auto smallB = sineFile ("b.wav", 0.02, 441);
        for (int i = 0; i < 7; ++i)
            rig.pad (i).addSampleFile (full);
        rig.pad (7).addSampleFile (smallA);
        rig.pad (8).addSampleFile (smallB);
        ASSERT_EQ (kitBytes(), 224 * megabyte + 2 * 882 * 8);
        ASSERT_EQ (notices.size(), 0u);

        // An eighth file at the bound would take the kit past its total.
        {
            const LoadProbe probe;
            rig.pad (9).addSampleFile (full);
            ASSERT_EQ (notices.size(), 1u);
            EXPECT_EQ (notices[0].first, "Kit too large");
            EXPECT_EQ (notices[0].second, full + "\nThat file would take 32.0 MB in memory and the kit already takes "
                                                 "224.1 MB. A kit can only take up to 256 MB.");
            EXPECT_EQ (rig.pad (9).getNumLayers(), 0);
            EXPECT_LT (probe.largestAllocation(), smallAmount);
            EXPECT_LT (probe.bytesRead(), int64_t (smallAmount));
        }

        // A layer added by its frame range (not through the file's check) is held to the
        // same total where it is decoded: it stays a record, listed as missing.
        {
            const LoadProbe probe;
            rig.pad (9).addLayer (full, 0, int (framesAtBound) - 1);
            EXPECT_EQ (rig.pad (9).getNumLayers(), 1);
            EXPECT_EQ (rig.pad (9).getMissingSamples().size(), 1u);
            EXPECT_EQ (kitBytes(), 224 * megabyte + 2 * 882 * 8);
            EXPECT_LT (probe.largestAllocation(), smallAmount);
            EXPECT_LT (probe.bytesRead(), int64_t (smallAmount));
        }

        // With room made, the same file loads and the kit is at its total exactly.
        rig.pad (9).clear();
        rig.pad (8).clear();
        rig.pad (7).clear();
        notices.clear();
        rig.pad (9).addSampleFile (full);
        EXPECT_EQ (notices.size(), 0u);
        EXPECT_EQ (rig.pad (9).getMissingSamples().size(), 0u);
        EXPECT_EQ (kitBytes(), 256 * megabyte);
    }
} // namespace
} // namespace velta
