#pragma once

// The AIFF/AIFC side of the sample-file reader: the form header, the "COMM" chunk and
// the "SSND" chunk header, found by walking the chunks in any order (pad bytes after
// odd sizes, 64-bit positions). Numbers are big-endian; the chunk images are kept as
// stored and converted on access. Any thread, one at a time.

#include "sampler/audiofile/SampleFileBytes.h"
#include "sampler/audiofile/SampleLayout.h"

#include <array>
#include <cstdint>
#include <string>

namespace velta
{

class AIFFHeader
{
public:
    // Reads the header of a file that starts with "FORM"..."AIFF" or "AIFC". True when
    // it holds sample data this reader converts: uncompressed ("NONE", "twos"),
    // little-endian "sowt" or 32-bit float "fl32". Otherwise reason says why, in words
    // that follow the file's name. Call once per header.
    bool read (const SampleFileBytes& bytes, std::string& reason);

    // Both "COMM" and "SSND" were found.
    bool isValid() const noexcept { return valid; }

    // After a successful read: where the frames lie and how they are stored.
    const SampleLayout& getLayout() const noexcept { return layout; }

    bool isAifc() const noexcept { return readBigEndian32 (form.data() + 8) == fourCC ("AIFC"); }
    int64_t getFormLength() const noexcept { return int64_t (readBigEndian32 (form.data() + 4)) + 8; }
    int getChannels() const noexcept { return readBigEndian16 (comm.data() + 8); }
    uint32_t getFrameCount() const noexcept { return readBigEndian32 (comm.data() + 10); }
    // 32 for "fl32", whatever the chunk says.
    int getSampleSize() const noexcept { return readBigEndian16 (comm.data() + 14); }
    int getBytesPerSample() const noexcept { return getSampleSize() / 8; }
    uint32_t getCompressionType() const noexcept { return compressionType; }

    // The first sample byte: just after the SSND header, plus the offset it names.
    int64_t getSampleDataPosition() const noexcept { return dataPosition + readBigEndian32 (ssnd.data() + 8); }
    // The sample bytes the SSND chunk holds within the file.
    int64_t getSampleDataLength() const noexcept { return sampleDataLength; }

    // The 80-bit rate as a whole number of Hz: 0 for a negative rate, 1 below 2 Hz, and
    // 67108864 or 800000000 for rates of 2^30 Hz and more.
    int32_t decodeSampleRate() const noexcept;

private:
    bool walkChunks (SampleFileCursor& cursor, std::string& reason);
    bool describe (std::string& reason);

    std::array<unsigned char, 12> form {};
    std::array<unsigned char, 26> comm {};
    std::array<unsigned char, 16> ssnd {};
    uint32_t compressionType = fourCC ("NONE");
    bool valid = false;
    int64_t dataPosition = 0;   // just after the SSND header
    int64_t sampleDataLength = 0;
    int64_t fileLength = 0;

    SampleLayout layout;
};

} // namespace velta
