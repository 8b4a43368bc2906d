// The sample-file reader on files built byte by byte: the values each format's
// samples convert to, the facts of the information, the pad sampler's format check and
// its texts, frame ranges, wrap-around and the chunk layouts the header walk meets.

#include "SampleFileFixtures.h"
#include "engine/files/PlxFileWrapper.h"
#include "sampler/audiofile/AudioFileHandle.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velta
{
namespace
{
    using namespace velta::test;

    class AudioFileHandleTest : public TempHomeTest
    {
    protected:
        // Writes bytes as a file named name and loads it.
        bool load (AudioFileHandle& handle, const std::string& bytes, const std::string& name = "sample.wav")
        {
            return handle.load (home.writeFile (name, bytes));
        }

        std::vector<float> left, right;
    };

    TEST_F (AudioFileHandleTest, ReadsCanonicalStereo16BitFile)
    {
        AudioFileHandle handle;
        // The samples interleave as three stereo frames: (0x7FFF, -0x8000), (0, 1), (-1, 0x4000).
        ASSERT_TRUE (load (handle, pcm16File (2, 44100, { 0x7FFF, -0x8000, 0, 1, -1, 0x4000 })));

        const auto& info = handle.getInformation();
        EXPECT_TRUE (handle.isWav());
        EXPECT_EQ (info.bitsPerSample, 16);
        EXPECT_EQ (info.sampleRate, 44100);
        EXPECT_EQ (info.format, AudioFileInformation::formatWav);
        EXPECT_EQ (info.channels, 2);
        EXPECT_EQ (info.frames, 3);
        // 12 bytes of data: 3 frames × 2 channels × 2 bytes.
        EXPECT_EQ (info.dataLength, 12);
        EXPECT_TRUE (handle.checkFormat());

        // -1, -1 asks for the whole file, not a range.
        ASSERT_EQ (handle.readAll (left, right, -1, -1), 3);
        // Each 16-bit value is divided by 32768: 0x7FFF gives 32767/32768 = 0.999969..., and -1
        // gives -1/32768. On the right, -0x8000 gives -1 and 0x4000 gives 0.5.
        EXPECT_EQ (left, (std::vector<float> { 0.999969482421875f, 0.0f, -0.000030517578125f }));
        EXPECT_EQ (right, (std::vector<float> { -1.0f, 0.000030517578125f, 0.5f }));
    }

    TEST_F (AudioFileHandleTest, MonoFileGivesBothSidesTheSameValues)
    {
        AudioFileHandle handle;
        ASSERT_TRUE (load (handle, pcm16File (1, 48000, { 100, -200, 300 })));
        // A mono file's single channel is copied into both outputs.
        ASSERT_EQ (handle.readAll (left, right, -1, -1), 3);
        EXPECT_EQ (left, right);
        EXPECT_FLOAT_EQ (left[1], -200.0f / 32768.0f);
        EXPECT_TRUE (handle.checkFormat());
    }

    struct ValueCase
    {
        const char* what;
        std::string file;
        std::vector<float> expected;    // the first channel
    };

    std::vector<ValueCase> valueCases()
    {
        const std::string rate = extendedRate (44100);
        return {
            { "8-bit WAV is offset by 128", wavFile ({ fmtChunk (1, 1, 44100, 8), { "data", std::string ("\x80\x00\xFF", 3) } }),
              { 0.0f, -1.0f, 0.9921875f } },
            { "24-bit WAV, lowest byte first",
              wavFile ({ fmtChunk (1, 1, 44100, 24), { "data", std::string ("\x00\x00\x80\xFF\xFF\x7F\x01\x00\x00", 9) } }),
              { -1.0f, 0.99999988079071f, 1.0f / 8388608.0f } },
            { "32-bit integer WAV",
              wavFile ({ fmtChunk (1, 1, 44100, 32), { "data", le32 (0x80000000u) + le32 (0x40000000u) + le32 (0xFFFFFFFFu) } }),
              { -1.0f, 0.5f, -4.656612873077393e-10f } },
            { "32-bit float WAV", wavFile ({ fmtChunk (3, 1, 44100, 32), { "data", le32 (0x3F000000u) + le32 (0xC0000000u) } }),
              { 0.5f, -2.0f } },
            { "float NaN and infinity read as silence",
              wavFile ({ fmtChunk (3, 1, 44100, 32), { "data", le32 (0x7FC00000u) + le32 (0x7F800000u) + le32 (0x3F800000u) } }),
              { 0.0f, 0.0f, 1.0f } },
            { "extensible 24-bit WAV", wavFile ({ extensibleFmtChunk (1, 1, 44100, 24, 24), { "data", std::string ("\x00\x00\x40", 3) } }),
              { 0.5f } },
            { "extensible float WAV", wavFile ({ extensibleFmtChunk (3, 1, 44100, 32, 32), { "data", le32 (0xBF000000u) } }),
              { -0.5f } },
            { "20-bit samples in 24-bit containers read as what is there",
              wavFile ({ fmtChunk (1, 1, 44100, 20), { "data", std::string ("\x10\x00\x80\xF0\xFF\x7F", 6) } }),
              { -1.0f + 16.0f / 8388608.0f, 0.99999988079071f - 15.0f / 8388608.0f + 0.0f } },
            { "8-bit AIFF is signed", aiffFile ({ { "COMM", commBody (1, 3, 8, rate) }, ssndChunk (std::string ("\x00\x80\x7F", 3)) }),
              { 0.0f, -1.0f, 0.9921875f } },
            { "16-bit AIFF, highest byte first", aiffFile ({ { "COMM", commBody (1, 2, 16, rate) }, ssndChunk (be16 (0x8000) + be16 (0x4000)) }),
              { -1.0f, 0.5f } },
            { "24-bit AIFF", aiffFile ({ { "COMM", commBody (1, 2, 24, rate) }, ssndChunk (std::string ("\x80\x00\x00\x7F\xFF\xFF", 6)) }),
              { -1.0f, 0.99999988079071f } },
            { "32-bit integer AIFF", aiffFile ({ { "COMM", commBody (1, 1, 32, rate) }, ssndChunk (be32 (0xC0000000u)) }), { -0.5f } },
            { "AIFC fl32", aiffFile ({ { "COMM", commBody (1, 1, 32, rate, "fl32" + std::string ("\x00\x00", 2)) }, ssndChunk (be32 (0x3E800000u)) }, "AIFC"),
              { 0.25f } },
            { "AIFC sowt, lowest byte first",
              aiffFile ({ { "COMM", commBody (1, 2, 16, rate, "sowt" + std::string ("\x00\x00", 2)) }, ssndChunk (le16 (0x8000) + le16 (0x2000)) }, "AIFC"),
              { -1.0f, 0.25f } },
            { "SSND data after an offset", aiffFile ({ { "COMM", commBody (1, 1, 16, rate) }, ssndChunk (be16 (0x4000), 6) }), { 0.5f } },
        };
    }

    // SCOPED_TRACE labels each failure with its case. EXPECT_FLOAT_EQ allows a few units of
    // rounding, which the float sums in the 20-bit case need.
    TEST_F (AudioFileHandleTest, ConvertsEachSampleFormat)
    {
        for (const auto& c : valueCases())
        {
            SCOPED_TRACE (c.what);
            AudioFileHandle handle;
            ASSERT_TRUE (load (handle, c.file)) << handle.getMessage();
            // The whole file must come back, so the frame count must equal the number of expected
            // values.
            ASSERT_EQ (handle.readAll (left, right, -1, -1), int64_t (c.expected.size()));
            for (size_t i = 0; i < c.expected.size(); ++i)
                EXPECT_FLOAT_EQ (left[i], c.expected[i]) << "frame " << i;
            EXPECT_EQ (left, right);
        }
    }

    // Each name, whether it has a wrong, odd or missing extension, goes with both a WAV and an
    // AIFF body. Every load must pass and tell the two formats apart by content alone.
    TEST_F (AudioFileHandleTest, FilesAreKnownByContentWhateverTheirNames)
    {
        const std::string wav = pcm16File (1, 44100, { 1, 2 });
        const std::string aiff = aiffFile ({ { "COMM", commBody (1, 1, 16, extendedRate (44100)) }, ssndChunk (be16 (1)) });
        for (const char* name : { "sample.WAV.bak", "sample.Wav", "sample.aiff", "no-extension", "sample.txt" })
        {
            SCOPED_TRACE (name);
            AudioFileHandle wavHandle, aiffHandle;
            EXPECT_TRUE (load (wavHandle, wav, std::string ("w-") + name));
            EXPECT_TRUE (wavHandle.isWav());
            EXPECT_TRUE (load (aiffHandle, aiff, std::string ("a-") + name));
            EXPECT_TRUE (aiffHandle.isAiff());
        }

        AudioFileHandle handle;
        // Text long enough to hold a header is still refused, with the not-WAV-or-AIFF message.
        EXPECT_FALSE (load (handle, "Just some text that is long enough.", "text.wav"));
        EXPECT_NE (handle.getMessage().find ("is not a WAV or AIFF file"), std::string::npos) << handle.getMessage();
    }

    TEST_F (AudioFileHandleTest, OpensMemoryWrappers)
    {
        const std::string bytes = pcm16File (1, 44100, { 0x4000 });
        auto* wrapper = new PlxFileWrapper ("kick.wav", bytes.data(), int (bytes.size()));
        {
            AudioFileHandle handle;
            ASSERT_TRUE (handle.open (*wrapper));
            EXPECT_EQ (wrapper->getRefCount(), 2);
            // The handle takes its name from the wrapper, not from a path.
            EXPECT_EQ (handle.getInformation().name, "kick.wav");
            ASSERT_EQ (handle.readAll (left, right, -1, -1), 1);
            EXPECT_EQ (left[0], 0.5f);
        }
        EXPECT_EQ (wrapper->getRefCount(), 1);
        wrapper->release();
    }

    // Loading succeeds even for a refused file; checkFormat is the separate check, and it leaves
    // the message empty when it accepts.
    TEST_F (AudioFileHandleTest, CheckFormatRefusesWithTheUsersTexts)
    {
        const std::string rate44 = extendedRate (44100);
        struct Case
        {
            std::string file;
            bool accepted;
            std::string message;
        };
        const std::vector<Case> cases = {
            { wavFile ({ fmtChunk (1, 2, 48000, 24), { "data", std::string (6, '\0') } }), true, "" },
            { wavFile ({ fmtChunk (1, 1, 44100, 20), { "data", std::string (3, '\0') } }), true, "" },
            { wavFile ({ fmtChunk (1, 1, 44100, 12), { "data", std::string (2, '\0') } }), false,
              "That wave file has a bit depth of 12. You can only load 16/24/32 bit files" },
            { wavFile ({ fmtChunk (1, 6, 44100, 16), { "data", std::string (12, '\0') } }), false,
              "Sorry, you can only load mono or stereo wave files." },
            { wavFile ({ fmtChunk (1, 1, 22050, 16), { "data", std::string (2, '\0') } }), false,
              "That wave file has a sample rate of 22050 Hz. You can only load 44.1kHz files." },
            { aiffFile ({ { "COMM", commBody (2, 1, 16, rate44) }, ssndChunk (std::string (4, '\0')) }), true, "" },
            { aiffFile ({ { "COMM", commBody (1, 1, 16, extendedRate (48000)) }, ssndChunk (std::string (2, '\0')) }), false,
              "That AIFF audio file has a sample rate of 48000 Hz. You can only load 44.1kHz files." },
            { aiffFile ({ { "COMM", commBody (1, 1, 12, rate44) }, ssndChunk (std::string (2, '\0')) }), false,
              "That AIFF file has a bit depth of 12. You can only load 16/24/32 bit files" },
            { aiffFile ({ { "COMM", commBody (3, 1, 16, rate44) }, ssndChunk (std::string (6, '\0')) }), false,
              "Sorry, you can only load mono or stereo AIFF files." },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.message);
            AudioFileHandle handle;
            ASSERT_TRUE (load (handle, c.file)) << handle.getMessage();
            EXPECT_EQ (handle.checkFormat(), c.accepted);
            EXPECT_EQ (handle.getMessage(), c.message);
        }
    }

    TEST_F (AudioFileHandleTest, MoreThanTwoChannelsGiveTheFirstAndLeaveRightSilent)
    {
        AudioFileHandle handle;
        // 12 samples over 6 channels make 2 frames. Only each frame's first sample reaches the
        // left (0x4000 and -0x4000 give ±0.5), and the right stays zero.
        ASSERT_TRUE (load (handle, pcm16File (6, 44100, { 0x4000, 1, 2, 3, 4, 5, -0x4000, 1, 2, 3, 4, 5 })));
        EXPECT_EQ (handle.getInformation().frames, 2);
        ASSERT_EQ (handle.readAll (left, right, -1, -1), 2);
        EXPECT_EQ (left, (std::vector<float> { 0.5f, -0.5f }));
        EXPECT_EQ (right, (std::vector<float> { 0.0f, 0.0f }));
        // Reading works, but checkFormat still refuses more than two channels.
        EXPECT_FALSE (handle.checkFormat());
    }

    TEST_F (AudioFileHandleTest, ReadAllCutsAFrameRangeClampedToTheFile)
    {
        AudioFileHandle handle;
        std::string data;
        // Frame i holds i × 100, so each value read shows which frame it came from.
        for (int i = 0; i < 30; ++i)
            data += le16 (uint32_t (i * 100));
        ASSERT_TRUE (load (handle, wavFile ({ fmtChunk (1, 1, 44100, 16), { "data", data } })));

        // Both ends are inclusive: frames 10 through 19 make 10 frames.
        ASSERT_EQ (handle.readAll (left, right, 10, 19), 10);
        ASSERT_EQ (left.size(), 10u);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (left[size_t (i)], float ((10 + i) * 100) / 32768.0f);

        // An end past the file is clamped: 25 to 1000 gives frames 25 to 29, 5 frames, the last
        // holding 2900.
        EXPECT_EQ (handle.readAll (left, right, 25, 1000), 5);
        EXPECT_EQ (left.back(), 2900.0f / 32768.0f);
        EXPECT_EQ (handle.readAll (left, right, 30, 40), 0);
        EXPECT_EQ (handle.readAll (left, right, 12, 11), 0);
        EXPECT_TRUE (left.empty());
    }

    TEST_F (AudioFileHandleTest, ReadFramesWrapsAroundUnlessCleared)
    {
        const std::string file = pcm16File (1, 44100, { 0x1000, 0x2000, 0x3000 });
        float l[7] {}, r[7] {};

        AudioFileHandle looping;
        ASSERT_TRUE (load (looping, file));
        EXPECT_EQ (looping.readFrames (l, r, 7), 7);
        EXPECT_EQ (l[3], l[0]);
        EXPECT_EQ (l[6], l[0]);
        EXPECT_EQ (looping.getInformation().position, 2);

        AudioFileHandle once;
        // Called before load, and the setting still holds after it.
        once.clearWrapAround();
        ASSERT_TRUE (load (once, file));
        EXPECT_EQ (once.readFrames (l, r, 2), 2);
        // After two frames only frame 2 (0x3000) is left. Without wrap-around the read stops
        // short, then returns 0 at the end.
        EXPECT_EQ (once.readFrames (l, r, 5), 1);
        EXPECT_EQ (l[0], 0x3000 / 32768.0f);
        EXPECT_EQ (once.readFrames (l, r, 5), 0);
        // Seeking back to frame 1 lets the read go on from there, returning frames 1 and 2.
        ASSERT_TRUE (once.seekToFrame (1));
        EXPECT_EQ (once.readFrames (l, r, 5), 2);
    }

    TEST_F (AudioFileHandleTest, WalksPastMetadataChunksWithTheirPadBytes)
    {
        const std::string cuePoints = le32 (3) + le32 (1) + le32 (0) + "data" + le32 (0) + le32 (0) + le32 (0) + le32 (2)
                                    + le32 (5) + "data" + le32 (0) + le32 (0) + le32 (5) + le32 (7) + le32 (9) + "data"
                                    + le32 (0) + le32 (0) + le32 (9);
        // JUNK and regn carry odd-length bodies, so the header walk must skip their pad bytes to
        // find the fmt and data chunks.
        const std::string file = wavFile ({ { "JUNK", "odd" },
                                            fmtChunk (1, 1, 44100, 16),
                                            { "LIST", "INFOISFT" + le32 (3) + std::string ("ab\0", 3) },
                                            { "cue ", cuePoints },
                                            { "regn", "x" },
                                            { "minf", std::string (4, 'm') },
                                            { "data", le16 (0x4000) } });
        // The same bytes are walked from disk and from a memory wrapper.
        for (const bool fromMemory : { false, true })
        {
            AudioFileHandle handle;
            auto* wrapper = new PlxFileWrapper ("metadata.wav", file.data(), int (file.size()));
            ASSERT_TRUE (fromMemory ? handle.open (*wrapper) : load (handle, file));
            wrapper->release();
            ASSERT_EQ (handle.readAll (left, right, -1, -1), 1);
            EXPECT_EQ (left[0], 0.5f);
        }
    }

    TEST_F (AudioFileHandleTest, DataSizeZeroFallsBackToTheRiffSize)
    {
        // A writer that never came back to fill in the data size.
        AudioFileHandle handle;
        // The third field, 0u, is the data chunk's stated size. Three frames come back anyway,
        // taken from the RIFF size.
        ASSERT_TRUE (load (handle, wavFile ({ fmtChunk (1, 1, 44100, 16), { "data", le16 (1) + le16 (2) + le16 (3), 0u } })));
        EXPECT_EQ (handle.getInformation().frames, 3);
    }

    TEST_F (AudioFileHandleTest, AiffChunksComeInAnyOrderAfterOthersAndVersionChunks)
    {
        const std::string rate = extendedRate (44100);
        // The three files put MARK before COMM; use an AIFC form with FVER and an odd-length ANNO;
        // and put SSND before COMM.
        const std::vector<std::string> files = {
            aiffFile ({ { "MARK", std::string (2, '\0') }, { "COMM", commBody (1, 1, 16, rate) }, ssndChunk (be16 (0x4000)) }),
            aiffFile ({ { "FVER", be32 (0xA2805140u) }, { "COMM", commBody (1, 1, 16, rate, "NONE" + std::string (2, '\0')) },
                        { "ANNO", "odd" }, ssndChunk (be16 (0x4000)) }, "AIFC"),
            aiffFile ({ ssndChunk (be16 (0x4000)), { "COMM", commBody (1, 1, 16, rate) } }),
        };
        for (const auto& file : files)
        {
            AudioFileHandle handle;
            ASSERT_TRUE (load (handle, file, "sample.aif")) << handle.getMessage();
            EXPECT_EQ (handle.getInformation().format, AudioFileInformation::formatAiff);
            EXPECT_EQ (handle.getInformation().frames, 1);
            ASSERT_EQ (handle.readAll (left, right, -1, -1), 1);
            EXPECT_EQ (left[0], 0.5f);
        }
    }

    TEST_F (AudioFileHandleTest, AiffFramesStopAtTheSoundData)
    {
        // COMM claims more frames than SSND holds, and a chunk follows the sound data.
        AudioFileHandle handle;
        // COMM claims 100 frames, but SSND holds 4 bytes, which make 2 mono 16-bit frames, so
        // frames and dataLength follow SSND and a later chunk is not read as sound.
        ASSERT_TRUE (load (handle, aiffFile ({ { "COMM", commBody (1, 100, 16, extendedRate (44100)) }, ssndChunk (be16 (1) + be16 (2)),
                                               { "COMT", std::string (40, '\x7F') } })));
        EXPECT_EQ (handle.getInformation().frames, 2);
        EXPECT_EQ (handle.getInformation().dataLength, 4);
        ASSERT_EQ (handle.readAll (left, right, -1, -1), 2);
        EXPECT_EQ (left[1], 2.0f / 32768.0f);
    }

    TEST_F (AudioFileHandleTest, DecodesAiffSampleRates)
    {
        struct Case
        {
            std::string bytes;
            int32_t rate;
        };
        // Each ten-byte extended value is paired with the integer rate the reader must report.
        const std::vector<Case> cases = {
            { std::string ("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10), 44100 },
            { std::string ("\x40\x0E\xBB\x80\0\0\0\0\0\0", 10), 48000 },
            { std::string ("\x40\x0D\xAC\x44\0\0\0\0\0\0", 10), 22050 },
            { std::string ("\x40\x0F\xBB\x80\0\0\0\0\0\0", 10), 96000 },
            { std::string ("\x3F\xFF\x80\0\0\0\0\0\0\0", 10), 1 },
            { std::string ("\x40\x1D\x80\0\0\0\0\0\0\0", 10), 800000000 },
        };
        for (const auto& c : cases)
        {
            AudioFileHandle handle;
            ASSERT_TRUE (load (handle, aiffFile ({ { "COMM", commBody (1, 1, 16, c.bytes) }, ssndChunk (be16 (0)) })));
            EXPECT_EQ (handle.getInformation().sampleRate, c.rate);
        }

        AudioFileHandle negative;
        EXPECT_FALSE (load (negative, aiffFile ({ { "COMM", commBody (1, 1, 16, std::string ("\xC0\x0E\xAC\x44\0\0\0\0\0\0", 10)) },
                                                  ssndChunk (be16 (0)) })));
        EXPECT_EQ (negative.getInformation().sampleRate, 44100);
    }

    TEST_F (AudioFileHandleTest, LoadReadsFilesOnDiskWhenNoDiskImageHoldsThem)
    {
        AudioFileHandle handle;
        // A missing path fails with a does-not-exist message rather than a format message.
        EXPECT_FALSE (handle.load (home.path() + "/missing.wav"));
        EXPECT_NE (handle.getMessage().find ("does not exist"), std::string::npos) << handle.getMessage();
        EXPECT_TRUE (load (handle, pcm16File (1, 44100, { 1 }), "Kits/kick.wav"));
        // A relative name is written under the temporary home, and the information reports the
        // full path.
        EXPECT_EQ (handle.getInformation().name, home.path() + "/Kits/kick.wav");
    }

    TEST_F (AudioFileHandleTest, ARefusedFileLeavesAnOpenedHandleAsItWas)
    {
        AudioFileHandle handle;
        ASSERT_TRUE (load (handle, pcm16File (2, 44100, { 1, 2, 3, 4 })));
        // A file with fmt but no data chunk is refused, with the quoted full path in the message.
        EXPECT_FALSE (load (handle, wavFile ({ fmtChunk (1, 1, 44100, 16) }), "broken.wav"));
        EXPECT_EQ (handle.getMessage(), "\"" + home.path() + "/broken.wav\" has no \"data\" chunk");
        // The earlier stereo file's information and samples survive the refused load, so 4/32768
        // is still readable on the right.
        EXPECT_EQ (handle.getInformation().channels, 2);
        EXPECT_EQ (handle.readAll (left, right, -1, -1), 2);
        EXPECT_EQ (right[1], 4.0f / 32768.0f);
    }
} // namespace
} // namespace velta
