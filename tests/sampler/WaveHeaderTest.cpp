// The WAV header on its own: where the walk puts the data, the metadata records it
// keeps on the way, and the pair scan that takes over when a damaged size breaks the
// walk.

#include "SampleFileFixtures.h"
#include "sampler/audiofile/WaveHeader.h"

#include <gtest/gtest.h>

namespace velta
{
namespace
{
    using namespace velta::test;

    // Parses one file from memory. bytes reads over this struct's own copy of the file, which is
    // declared before it so the copy exists when openMemory runs; accepted is what read returns,
    // and reason holds the refusal text the tests compare.
    struct ReadHeader
    {
        explicit ReadHeader (const std::string& file) : file (file)
        {
            bytes.openMemory (this->file.data(), int64_t (this->file.size()));
            accepted = header.read (bytes, reason);
        }

        std::string file;
        SampleFileBytes bytes;
        WaveHeader header;
        std::string reason;
        bool accepted = false;
    };

    TEST (WaveHeader, CanonicalFileHasItsDataAt44)
    {
        // Four 16-bit samples make 8 data bytes, and two frames means two samples per frame. The
        // data starts at 12 (RIFF header) + 24 (fmt chunk) + 8 (data header) = 44, and the file is
        // 52 bytes, 8 more than the 44 the RIFF size reports.
        ReadHeader r (pcm16File (2, 44100, { 1, 2, 3, 4 }));
        ASSERT_TRUE (r.accepted) << r.reason;
        EXPECT_TRUE (r.header.isValid());
        EXPECT_EQ (r.header.getDataOffset(), 44);
        EXPECT_EQ (r.header.getDataSize(), 8u);
        EXPECT_EQ (r.header.getFrameCount(), 2);
        EXPECT_EQ (r.header.getRiffSize(), 44u);
        EXPECT_EQ (r.header.getBytesPerSample(), 2);
    }

    TEST (WaveHeader, LongerFormatChunksAreSteppedOverWhole)
    {
        // Both extras are even, so no pad byte follows the fmt body. The data offset is 12 + 8 +
        // (16 + extra) + 8, which is 46 for 2 and 68 for 24.
        for (const uint32_t extra : { 2u, 24u })
        {
            ChunkSpec fmt = fmtChunk (1, 1, 48000, 16);
            fmt.body += std::string (extra, '\x55');
            ReadHeader r (wavFile ({ fmt, { "data", le16 (7) } }));
            ASSERT_TRUE (r.accepted) << r.reason;
            EXPECT_EQ (r.header.getDataOffset(), 12 + 8 + 16 + extra + 8);
            EXPECT_EQ (r.header.getSampleRate(), 48000u);
        }
    }

    TEST (WaveHeader, KeepsTheCueListListHeaderAndMinfChunk)
    {
        // A count of 3, then three 24-byte points. The last field of each point, i * 10, is what
        // the test reads back as sampleOffset.
        std::string cue = le32 (3);
        for (uint32_t i = 0; i < 3; ++i)
            cue += le32 (i + 1) + le32 (i * 10) + "data" + le32 (0) + le32 (0) + le32 (i * 10);
        // The LIST body is "INFO", then an INAM sub-chunk of 4 bytes: 4 + 4 + 4 + 4 = 16 bytes,
        // the size the test expects to see.
        const std::string list = "INFOINAM" + le32 (4) + "Kick";
        ReadHeader r (wavFile ({ fmtChunk (1, 1, 44100, 16), { "LIST", list }, { "cue ", cue }, { "minf", "abcdef" }, { "data", le16 (1) } }));
        ASSERT_TRUE (r.accepted) << r.reason;

        const auto& points = r.header.getCueList().points;
        ASSERT_EQ (points.size(), 3u);
        for (uint32_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ (points[i].identifier, i + 1);
            EXPECT_EQ (points[i].sampleOffset, i * 10);
            EXPECT_EQ (points[i].dataChunkId, fourCC ("data"));
        }
        EXPECT_EQ (r.header.getListHeader().type, fourCC ("INFO"));
        EXPECT_EQ (r.header.getListHeader().size, list.size());
        // LIST comes straight after the 12-byte RIFF header and the 24-byte fmt chunk, so 36 is
        // where the LIST chunk's own header starts, not its body.
        EXPECT_EQ (r.header.getListHeader().position, 36);
        EXPECT_EQ (r.header.getMinfChunk().size, 6u);
    }

    TEST (WaveHeader, CueCountIsCutToThePointsTheChunkHolds)
    {
        // The count field claims 0x7FFFFFFF points, but the body holds one 24-byte point. The
        // header keeps the raw count and only the points that fit.
        const std::string cue = le32 (0x7FFFFFFF) + le32 (1) + le32 (0) + "data" + le32 (0) + le32 (0) + le32 (0);
        ReadHeader r (wavFile ({ fmtChunk (1, 1, 44100, 16), { "cue ", cue }, { "data", le16 (1) } }));
        ASSERT_TRUE (r.accepted) << r.reason;
        EXPECT_EQ (r.header.getCueList().pointCount, 0x7FFFFFFF);
        EXPECT_EQ (r.header.getCueList().points.size(), 1u);
    }

    TEST (WaveHeader, RegionChunksDoNotHideTheChunksAfterThem)
    {
        // A 10-byte "regn" chunk sits before LIST and data; reaching one data frame shows the walk
        // went on past it.
        ReadHeader r (wavFile ({ fmtChunk (1, 1, 44100, 16), { "regn", std::string (10, 'r') }, { "LIST", "INFO" }, { "data", le16 (1) } }));
        ASSERT_TRUE (r.accepted) << r.reason;
        EXPECT_EQ (r.header.getFrameCount(), 1);
    }

    TEST (WaveHeader, PairScanFindsTheDataBehindAChunkWithoutItsPadByte)
    {
        // An odd "bext" chunk without its pad byte puts "data" at an odd position: the
        // walk breaks there, and the pair scan steps over the bext chunk by its size.
        ReadHeader r (wavFile ({ fmtChunk (1, 1, 44100, 16), { "bext", "odd", {}, false }, { "data", le16 (0x4000) } }));
        ASSERT_TRUE (r.accepted) << r.reason;
        // fmt ends at 36; bext is 8 + 3 bytes with no pad, so "data" starts at 47 and its samples
        // at 55, an odd offset.
        EXPECT_EQ (r.header.getDataOffset(), 12 + 24 + 11 + 8);
        EXPECT_EQ (r.header.getFrameCount(), 1);

        // An unknown chunk gives the pair scan nothing to step by.
        ReadHeader unknown (wavFile ({ fmtChunk (1, 1, 44100, 16), { "JUNK", "odd", {}, false }, { "data", le16 (0x4000) } }));
        EXPECT_FALSE (unknown.accepted);
        EXPECT_EQ (unknown.reason, "has no \"data\" chunk");
    }

    TEST (WaveHeader, PairScanReadsThroughAChunkWhoseSizeRunsPastTheEnd)
    {
        // JUNK holds four bytes but declares 0xFFFFFFF8, far past the end. The data chunk behind
        // it, with two 16-bit mono samples, must still be found.
        ReadHeader r (wavFile ({ fmtChunk (1, 1, 44100, 16), { "JUNK", "abcd", 0xFFFFFFF8u }, { "data", le16 (1) + le16 (2) } }));
        ASSERT_TRUE (r.accepted) << r.reason;
        EXPECT_EQ (r.header.getFrameCount(), 2);
    }

    TEST (WaveHeader, DataLengthIsCutToTheFile)
    {
        // The data chunk declares 0xFFFFFFFF bytes but holds 10. At 2 channels of 16 bits, a frame
        // is 4 bytes, so 10 bytes give 2 whole frames and 2 leftover bytes.
        ReadHeader r (wavFile ({ fmtChunk (1, 2, 44100, 16), { "data", std::string (10, '\0'), 0xFFFFFFFFu } }));
        ASSERT_TRUE (r.accepted) << r.reason;
        EXPECT_EQ (r.header.getDataLength(), 10);
        EXPECT_EQ (r.header.getFrameCount(), 2);
    }

    TEST (WaveHeader, RefusesFormatsItCannotConvert)
    {
        struct Case
        {
            ChunkSpec fmt;
            const char* reason;
        };
        // In fmtBody, the fourth argument is the block align and the fifth the bits. For example,
        // 2 channels of 16 bits need a block align of 4, not 2. The last case has the extensible
        // tag 0xFFFE but only a plain 16-byte body.
        const std::vector<Case> cases = {
            { { "fmt ", fmtBody (1, 1, 44100, 0, 16) }, "has a block align of 0" },
            { { "fmt ", fmtBody (1, 0, 44100, 2, 16) }, "has no channels" },
            { { "fmt ", fmtBody (1, 2, 44100, 2, 16) }, "has a block align of 2, which does not fit 2 channels of 16 bits" },
            { { "fmt ", fmtBody (1, 1, 0, 2, 16) }, "has a sample rate of 0 Hz" },
            { fmtChunk (1, 1, 44100, 40), "has 40 bits per sample, which cannot be read" },
            { fmtChunk (3, 1, 44100, 64), "has 64-bit floating-point samples, which cannot be read" },
            { fmtChunk (2, 1, 44100, 4), "holds compressed samples (format 2), which cannot be read" },
            { extensibleFmtChunk (2, 1, 44100, 16, 16), "holds compressed samples (format 2), which cannot be read" },
            { { "fmt ", fmtBody (0xFFFE, 1, 44100, 2, 16) }, "has an extensible format without its sub-format" },
        };
        for (const auto& c : cases)
        {
            ReadHeader r (wavFile ({ c.fmt, { "data", std::string (16, '\0') } }));
            EXPECT_FALSE (r.accepted);
            EXPECT_EQ (r.reason, c.reason);
        }

        // The file holds data but no fmt chunk at all, so the refusal names the missing chunk.
        ReadHeader noFormat (wavFile ({ { "data", std::string (16, '\0') } }));
        EXPECT_FALSE (noFormat.accepted);
        EXPECT_EQ (noFormat.reason, "has no \"fmt \" chunk");
    }
} // namespace
} // namespace velta
