// Hostile sample files as a table: cut short at every header byte, huge sizes claimed
// in tiny files, zero-size and non-advancing chunks, names that lie, and paths that
// are not files. Each is refused with a reason or read as what is there, within a
// second and a few megabytes.

#include "AllocationProbe.h"
#include "SampleFileFixtures.h"
#include "sampler/audiofile/AudioFileHandle.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace velta
{
namespace
{
    using namespace velta::test;

    // The memory budget of 4 × 1024 × 1024 = 4,194,304 bytes for one load and read. A reader that
    // trusted a claimed size such as 0xFFFFFFFF and allocated for it would go far past this.
    constexpr uint64_t fewMegabytes = 4 * 1024 * 1024;
    constexpr auto aSecond = std::chrono::seconds (1);

    // What one load leaves for the table checks: whether it opened, the frame count it reported,
    // and its message. The message is kept on success too.
    struct Outcome
    {
        bool opened = false;
        int64_t frames = 0;
        std::string message;
    };

    // The tables below go through loadBytes. The home fixture supplies the folder each hostile
    // file is written into.
    class SampleFileHostileTest : public TempHomeTest
    {
    protected:
        // Loads path, checks its format and reads every frame, within the limits. A file
        // that opens never claims more frames than its bytes hold.
        Outcome loadWithinLimits (const std::string& path)
        {
            // The probe's counter only grows, so taking it before the load and subtracting
            // afterwards counts only the bytes this load and its reads asked for.
            const uint64_t bytesBefore = allocations::requestedBytes();
            const auto start = std::chrono::steady_clock::now();

            Outcome outcome;
            AudioFileHandle handle;
            // The message is read whichever way the load goes. A refusal must carry a non-empty
            // reason.
            outcome.opened = handle.load (path);
            outcome.message = handle.getMessage();
            if (outcome.opened)
            {
                const auto& info = handle.getInformation();
                outcome.frames = info.frames;
                // Every frame needs at least one byte per channel. For example, 0xFFFFFFFF frames
                // claimed in a 60-byte file fails this check however the header got there.
                struct stat status {};
                EXPECT_EQ (::stat (path.c_str(), &status), 0);
                EXPECT_LE (info.frames * info.channels, int64_t (status.st_size));
                // The result is ignored here: the call only has to finish inside the time and
                // memory limits like the rest.
                handle.checkFormat();
                std::vector<float> left, right;
                EXPECT_EQ (handle.readAll (left, right, -1, -1), info.frames);
                float l[16], r[16];
                // The buffers hold exactly 16 frames. A file with frames must still fill all 16,
                // even with only 2 frames present, while a zero-frame file must give 0 rather than
                // spinning.
                EXPECT_EQ (handle.readFrames (l, r, 16), info.frames > 0 ? 16 : 0);  // wraps around
            }
            else
                EXPECT_FALSE (outcome.message.empty());

            // Both limits are checked after the reads, so the reads count against the second and
            // the megabytes as well as the opening.
            EXPECT_LT (std::chrono::steady_clock::now() - start, aSecond);
            EXPECT_LT (allocations::requestedBytes() - bytesBefore, fewMegabytes);
            return outcome;
        }

        // The name is passed on because its extension is varied on purpose; content, not the name,
        // is expected to decide the format.
        Outcome loadBytes (const std::string& bytes, const std::string& name = "hostile.wav")
        {
            return loadWithinLimits (home.writeFile (name, bytes));
        }
    };

    // Each file is cut to every length from 0 to its full size while its headers still claim the
    // full sizes. A cut before the first sample byte is refused. From there on, only whole frames
    // count: the WAV has data at 44 and 4-byte frames, so 50 bytes give (50 - 44) / 4 = 1 frame,
    // and exactly 44 gives 0.
    TEST_F (SampleFileHostileTest, FilesCutShortAtEveryHeaderByte)
    {
        struct Cut
        {
            const char* what;
            std::string file;
            int64_t dataOffset;
            int64_t frameBytes;
        };
        const std::string rate = extendedRate (44100);
        // The offsets follow from the fixtures. For the extensible WAV: 12 for RIFF/size/WAVE + 8
        // + 40 for fmt + 8 for the data header = 68. For the AIFC: 12 + 8 + 4 for FVER + 8 + 24
        // for COMM + 16 for the SSND header, offset and block size = 72.
        const std::vector<Cut> files = {
            { "WAV", pcm16File (2, 44100, { 1, 2, 3, 4, 5, 6 }), 44, 4 },
            { "extensible WAV", wavFile ({ extensibleFmtChunk (1, 1, 44100, 24, 20), { "data", std::string (9, '\x11') } }), 68, 3 },
            { "AIFF", aiffFile ({ { "COMM", commBody (1, 3, 16, rate) }, ssndChunk (std::string (6, '\x22')) }), 54, 2 },
            { "AIFC", aiffFile ({ { "FVER", be32 (0) }, { "COMM", commBody (2, 2, 32, rate, "fl32" + std::string (2, '\0')) },
                                  ssndChunk (std::string (16, '\x33')) }, "AIFC"), 72, 8 },
        };
        for (const auto& f : files)
            for (size_t length = 0; length <= f.file.size(); ++length)
            {
                SCOPED_TRACE (std::string (f.what) + " cut to " + std::to_string (length));
                const Outcome outcome = loadBytes (f.file.substr (0, length));
                EXPECT_EQ (outcome.opened, int64_t (length) >= f.dataOffset) << outcome.message;
                if (outcome.opened)
                {
                    EXPECT_EQ (outcome.frames, (int64_t (length) - f.dataOffset) / f.frameBytes);
                }
            }
    }

    // Each case is a size, count or chunk layout that lies or is empty, paired with the frames
    // expected. Where a claimed size runs past the end, the two frames actually stored are what is
    // read. In "65535 channels", one frame needs 65535 bytes and only 4 are present, so 0 frames.
    TEST_F (SampleFileHostileTest, HugeZeroAndNonAdvancingSizesAreRefusedOrReadAsTheyAre)
    {
        const std::string rate = extendedRate (44100);
        const ChunkSpec fmt = fmtChunk (1, 1, 44100, 16);
        const ChunkSpec data { "data", le16 (1) + le16 (2) };
        const ChunkSpec comm { "COMM", commBody (1, 2, 16, rate) };
        const ChunkSpec ssnd = ssndChunk (be16 (1) + be16 (2));

        // 1000 empty JUNK chunks are 8 header bytes each, with no pad, so 8000 bytes to walk
        // before fmt or COMM. The time limit catches a walk that does not move on.
        std::vector<ChunkSpec> zeroChunks (1000, ChunkSpec { "JUNK", "" });
        std::vector<ChunkSpec> zeroThenWav = zeroChunks;
        zeroThenWav.insert (zeroThenWav.end(), { fmt, data });
        std::vector<ChunkSpec> zeroThenAiff = zeroChunks;
        zeroThenAiff.insert (zeroThenAiff.end(), { comm, ssnd });

        struct Case
        {
            const char* what;
            std::string file;
            std::optional<int64_t> frames;  // none: refused
        };
        const std::vector<Case> cases = {
            { "data size 0xFFFFFFFF", wavFile ({ fmt, { "data", le16 (1) + le16 (2), 0xFFFFFFFFu } }), 2 },
            { "RIFF size 0xFFFFFFFF and data size 0", wavFile ({ fmt, { "data", le16 (1) + le16 (2), 0u } }, 0xFFFFFFFFu), 2 },
            { "chunk size 0xFFFFFFF8 before fmt", wavFile ({ { "JUNK", "abcd", 0xFFFFFFF8u }, fmt, data }), 2 },
            { "fmt size 0xFFFFFFF8", wavFile ({ { "fmt ", fmt.body, 0xFFFFFFF8u }, data }), 2 },
            { "LIST size 0xFFFFFFF8", wavFile ({ fmt, { "LIST", "INFO", 0xFFFFFFF8u }, data }), std::nullopt },
            { "bext size 0xFFFFFFF8", wavFile ({ fmt, { "bext", "abcd", 0xFFFFFFF8u }, data }), std::nullopt },
            { "cue count 0x7FFFFFFF", wavFile ({ fmt, { "cue ", le32 (0x7FFFFFFF) + std::string (24, 'c'), 0xFFFFFFF0u }, data }), 2 },
            { "65535 channels", wavFile ({ { "fmt ", fmtBody (1, 65535, 44100, 65535, 8) }, data }), 0 },
            { "1000 zero-size chunks", wavFile (zeroThenWav), 2 },
            { "zero-size fmt", wavFile ({ { "fmt ", "" }, data }), std::nullopt },
            { "zero-size data", wavFile ({ fmt, { "data", "" } }), 0 },
            { "block align 0", wavFile ({ { "fmt ", fmtBody (1, 1, 44100, 0, 16) }, data }), std::nullopt },
            { "no fmt", wavFile ({ data }), std::nullopt },
            { "no data", wavFile ({ fmt }), std::nullopt },
            { "RIFF without WAVE", "RIFF" + le32 (4) + "AVI ", std::nullopt },
            { "SSND size 0xFFFFFFFF", aiffFile ({ comm, { "SSND", be32 (0) + be32 (0) + be16 (1) + be16 (2), 0xFFFFFFFFu } }), 2 },
            { "COMM frames 0xFFFFFFFF", aiffFile ({ { "COMM", commBody (1, 0xFFFFFFFFu, 16, rate) }, ssnd }), 2 },
            { "SSND offset past the end", aiffFile ({ comm, { "SSND", be32 (0xFFFFFFF0u) + be32 (0) + be16 (1) } }), 0 },
            { "chunk size 0xFFFFFFF8 before COMM", aiffFile ({ { "APPL", "abcd", 0xFFFFFFF8u }, comm, ssnd }), std::nullopt },
            { "1000 zero-size AIFF chunks", aiffFile (zeroThenAiff), 2 },
            { "COMM of 2 bytes", aiffFile ({ { "COMM", be16 (1) }, ssnd }), std::nullopt },
            { "AIFF without COMM", aiffFile ({ ssnd }), std::nullopt },
            { "AIFF without SSND", aiffFile ({ comm }), std::nullopt },
            { "AIFC ulaw", aiffFile ({ { "COMM", commBody (1, 2, 16, rate, "ulaw" + std::string (2, '\0')) }, ssnd }, "AIFC"), std::nullopt },
            { "FORM of another type", "FORM" + be32 (4) + "8SVX", std::nullopt },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const Outcome outcome = loadBytes (c.file);
            // A case opens exactly when it lists a frame count, so a wrong refusal and a wrong
            // acceptance both fail here, with the reader's message attached.
            EXPECT_EQ (outcome.opened, c.frames.has_value()) << outcome.message;
            if (outcome.opened)
            {
                EXPECT_EQ (outcome.frames, *c.frames);
            }
        }
    }

    // The WAV named ".aif" must still give its 3 frames and the AIFF named ".wav" its 1 frame.
    // Text named ".wav" is refused with a message naming the problem.
    TEST_F (SampleFileHostileTest, NamesThatLieDoNotDecide)
    {
        const std::string wav = pcm16File (1, 44100, { 1, 2, 3 });
        const std::string aiff = aiffFile ({ { "COMM", commBody (1, 1, 16, extendedRate (44100)) }, ssndChunk (be16 (1)) });
        EXPECT_EQ (loadBytes (wav, "really.aif").frames, 3);
        EXPECT_EQ (loadBytes (aiff, "really.wav").frames, 1);

        const Outcome text = loadBytes ("Not a sound at all, just text.\n", "notes.wav");
        EXPECT_FALSE (text.opened);
        EXPECT_NE (text.message.find ("is not a WAV or AIFF file"), std::string::npos);
    }

    // A FIFO and a folder with sound-file names, an endless device, and a missing path must all be
    // refused. Opening a FIFO for reading blocks until a writer appears, so each load runs on its
    // own thread with a 5-second wait.
    TEST_F (SampleFileHostileTest, PathsThatAreNotFilesAreRefusedWithoutBlocking)
    {
        const std::string fifo = home.path() + "/kick.wav";
        ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
        const std::string folder = home.path() + "/Kit.wav";
        ASSERT_EQ (::mkdir (folder.c_str(), 0700), 0);

        for (const std::string& path : { fifo, folder, std::string ("/dev/zero"), home.path() + "/missing.wav" })
        {
            SCOPED_TRACE (path);
            // The lambda takes path by reference. This holds because each iteration waits for the
            // task before moving on.
            auto loading = std::async (std::launch::async, [&] {
                AudioFileHandle handle;
                return std::make_pair (handle.load (path), handle.getMessage());
            });
            if (loading.wait_for (std::chrono::seconds (5)) != std::future_status::ready)
            {
                // Let a reader blocked on the FIFO go before failing.
                const int fd = ::open (fifo.c_str(), O_WRONLY | O_NONBLOCK);
                ADD_FAILURE() << "loading blocked";
                loading.wait();
                if (fd >= 0)
                    ::close (fd);
                continue;
            }
            const auto [opened, message] = loading.get();
            EXPECT_FALSE (opened);
            // The refusal message must contain the path, so a user can tell which entry failed.
            EXPECT_NE (message.find (path), std::string::npos) << message;
        }
    }
} // namespace
} // namespace velta
