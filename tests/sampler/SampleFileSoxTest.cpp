// Real sample files made by sox in a temporary folder, in every format the reader
// takes: each loads with the facts sox wrote, and its frames equal sox's own decode of
// the same file (to 32-bit float) within one step of the format.

#include "SoxSupport.h"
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

    // An AIFC file of sox's turned into "sowt": the compression type renamed and the
    // 16-bit samples stored lowest byte first.
    std::string toSowt (std::string bytes)
    {
        const auto type = bytes.find ("NONE");
        const auto ssnd = bytes.find ("SSND");
        if (type == std::string::npos || ssnd == std::string::npos)
            return {};
        bytes.replace (type, 4, "sowt");
        const auto be32 = [&] (size_t at) {
            return uint32_t (uint8_t (bytes[at])) << 24 | uint32_t (uint8_t (bytes[at + 1])) << 16
                 | uint32_t (uint8_t (bytes[at + 2])) << 8 | uint32_t (uint8_t (bytes[at + 3]));
        };
        const size_t start = ssnd + 16 + be32 (ssnd + 8);
        const size_t end = std::min (bytes.size(), ssnd + 8 + be32 (ssnd + 4));
        for (size_t i = start; i + 1 < end; i += 2)
            std::swap (bytes[i], bytes[i + 1]);
        return bytes;
    }

    struct SoxCase
    {
        const char* name;                   // the file's name, whose extension tells sox the type
        std::vector<std::string> encoding;  // sox's output options
        int channels;
        int rate;
        int bits;
        int format;
        bool sowt = false;
    };

    class SampleFileSoxTest : public TempHomeTest
    {
    };

    TEST_F (SampleFileSoxTest, FramesEqualSoxsOwnDecode)
    {
        const int wav = AudioFileInformation::formatWav, aiff = AudioFileInformation::formatAiff;
        const std::vector<std::string> uint8 { "-b", "8", "-e", "unsigned-integer" };
        const std::vector<std::string> int16 { "-b", "16", "-e", "signed-integer" };
        const std::vector<std::string> int24 { "-b", "24", "-e", "signed-integer" };
        const std::vector<std::string> int32 { "-b", "32", "-e", "signed-integer" };
        const std::vector<std::string> float32 { "-b", "32", "-e", "floating-point" };
        const std::vector<SoxCase> cases = {
            { "u8-mono-44k.wav", uint8, 1, 44100, 8, wav },
            { "s16-stereo-44k.wav", int16, 2, 44100, 16, wav },
            { "s16-mono-48k.wav", int16, 1, 48000, 16, wav },
            { "s24-3ch-48k.wav", int24, 3, 48000, 24, wav },
            { "s24-stereo-44k.wav", int24, 2, 44100, 24, wav },
            { "s32-stereo-48k.wav", int32, 2, 48000, 32, wav },
            { "f32-mono-48k.wav", float32, 1, 48000, 32, wav },
            { "f32-stereo-44k.wav", float32, 2, 44100, 32, wav },
            { "s16-stereo-44k.aiff", int16, 2, 44100, 16, aiff },
            { "s24-mono-44k.aiff", int24, 1, 44100, 24, aiff },
            { "f32-stereo-44k.aifc", float32, 2, 44100, 32, aiff },
            { "s16-stereo-44k-sowt.aifc", int16, 2, 44100, 16, aiff, true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            std::string path = home.path() + "/" + c.name;
            std::vector<std::string> args { "-n", "-r", std::to_string (c.rate), "-c", std::to_string (c.channels) };
            args.insert (args.end(), c.encoding.begin(), c.encoding.end());
            // Half a second (more than one conversion buffer), a different wave per
            // channel, loud enough to use the top bits.
            args.insert (args.end(), { path, "synth", "0.5", "sine", "441", "sawtooth", "600", "whitenoise", "gain", "-0.5" });
            ASSERT_TRUE (runSox (args));

            if (c.sowt)
            {
                const std::string sowt = toSowt (readFile (path));
                ASSERT_FALSE (sowt.empty());
                path = home.writeFile (std::string (c.name) + ".bin", sowt);
            }

            const std::vector<float> expected = soxDecode (path);
            const size_t frames = expected.size() / size_t (c.channels);
            ASSERT_EQ (frames, size_t (c.rate / 2));

            AudioFileHandle handle;
            ASSERT_TRUE (handle.load (path)) << handle.getMessage();
            const auto& info = handle.getInformation();
            EXPECT_EQ (info.format, c.format);
            EXPECT_EQ (info.channels, c.channels);
            EXPECT_EQ (info.sampleRate, c.rate);
            EXPECT_EQ (info.bitsPerSample, c.bits);
            EXPECT_EQ (info.frames, int64_t (frames));
            EXPECT_EQ (handle.checkFormat(), c.channels <= 2 && (c.format == wav || c.rate == 44100)) << handle.getMessage();

            std::vector<float> left, right;
            ASSERT_EQ (handle.readAll (left, right, -1, -1), int64_t (frames));

            // One step of the format, and no finer than a float near full scale (2^-24).
            const float step = c.encoding == float32 ? 1.0e-6f : std::max (std::ldexp (1.0f, 1 - c.bits), std::ldexp (1.0f, -24));
            float worst = 0.0f;
            for (size_t i = 0; i < frames; ++i)
            {
                const float* frame = expected.data() + i * size_t (c.channels);
                const float wantRight = c.channels == 1 ? frame[0] : (c.channels == 2 ? frame[1] : 0.0f);
                worst = std::max ({ worst, std::abs (left[i] - frame[0]), std::abs (right[i] - wantRight) });
            }
            EXPECT_LE (worst, step);
        }
    }
} // namespace
} // namespace velta
