#pragma once

// Where the sample frames of a WAV or AIFF file lie and how their samples are stored:
// what a header hands the reader once it has checked the file. Also the byte-order
// helpers the headers share. Any thread.

#include <cstdint>

namespace velta
{

enum class SampleEncoding
{
    unsigned8,      // WAV's 8-bit samples, 128 is silence
    signedLittle,   // two's complement, lowest byte first (WAV, AIFC "sowt")
    signedBig,      // two's complement, highest byte first (AIFF, AIFC "NONE" and "twos")
    floatLittle,    // 32-bit IEEE (WAV)
    floatBig        // 32-bit IEEE (AIFC "fl32")
};

struct SampleLayout
{
    SampleEncoding encoding = SampleEncoding::signedLittle;
    int bytesPerSample = 0;     // the container: 1 to 4, so 20-bit samples take 3
    int channels = 0;
    int64_t dataOffset = 0;     // of the first frame, from the start of the file
    int64_t frames = 0;         // whole frames in the file, never more than it holds

    int64_t getFrameBytes() const noexcept { return int64_t (bytesPerSample) * channels; }
};

// Four-character chunk ids, packed in the order their bytes are stored.
constexpr uint32_t fourCC (const char (&id)[5]) noexcept
{
    return uint32_t (uint8_t (id[0])) << 24 | uint32_t (uint8_t (id[1])) << 16
         | uint32_t (uint8_t (id[2])) << 8 | uint32_t (uint8_t (id[3]));
}

inline uint32_t readBigEndian32 (const unsigned char* p) noexcept
{
    return uint32_t (p[0]) << 24 | uint32_t (p[1]) << 16 | uint32_t (p[2]) << 8 | uint32_t (p[3]);
}

inline uint16_t readBigEndian16 (const unsigned char* p) noexcept
{
    return uint16_t (p[0] << 8 | p[1]);
}

inline uint32_t readLittleEndian32 (const unsigned char* p) noexcept
{
    return uint32_t (p[3]) << 24 | uint32_t (p[2]) << 16 | uint32_t (p[1]) << 8 | uint32_t (p[0]);
}

inline uint16_t readLittleEndian16 (const unsigned char* p) noexcept
{
    return uint16_t (p[1] << 8 | p[0]);
}

} // namespace velta
