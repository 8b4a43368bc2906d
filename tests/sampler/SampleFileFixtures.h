#pragma once

// Builds WAV and AIFF files byte by byte for the reader's tests: chunks with their sizes
// as given (or true), pad bytes after odd bodies unless left out, and the numbers each
// format stores.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace velta::test
{

inline std::string le16 (uint32_t v) { return { char (v & 0xFF), char ((v >> 8) & 0xFF) }; }
inline std::string le32 (uint32_t v) { return le16 (v & 0xFFFF) + le16 (v >> 16); }
inline std::string be16 (uint32_t v) { return { char ((v >> 8) & 0xFF), char (v & 0xFF) }; }
inline std::string be32 (uint32_t v) { return be16 (v >> 16) + be16 (v & 0xFFFF); }

struct ChunkSpec
{
    std::string id;
    std::string body;
    std::optional<uint32_t> size {};    // the true size when not given
    bool pad = true;                    // a pad byte after an odd body
};

inline std::string chunks (const std::vector<ChunkSpec>& list, bool bigEndian)
{
    std::string bytes;
    for (const auto& c : list)
    {
        const uint32_t size = c.size.value_or (uint32_t (c.body.size()));
        bytes += c.id + (bigEndian ? be32 (size) : le32 (size)) + c.body;
        if (c.pad && c.body.size() % 2 != 0)
            bytes += '\0';
    }
    return bytes;
}

// "RIFF", its size (true unless given), "WAVE", then the chunks.
inline std::string wavFile (const std::vector<ChunkSpec>& list, std::optional<uint32_t> riffSize = {})
{
    const std::string body = "WAVE" + chunks (list, false);
    return "RIFF" + le32 (riffSize.value_or (uint32_t (body.size()))) + body;
}

inline std::string fmtBody (int tag, int channels, uint32_t rate, int blockAlign, int bits)
{
    return le16 (uint32_t (tag)) + le16 (uint32_t (channels)) + le32 (rate) + le32 (rate * uint32_t (blockAlign))
         + le16 (uint32_t (blockAlign)) + le16 (uint32_t (bits));
}

inline ChunkSpec fmtChunk (int tag, int channels, uint32_t rate, int bits)
{
    return { "fmt ", fmtBody (tag, channels, rate, channels * ((bits + 7) / 8), bits) };
}

// The extensible format: 40 bytes, the sub-format's tag at the head of its GUID.
inline ChunkSpec extensibleFmtChunk (int subTag, int channels, uint32_t rate, int containerBits, int validBits)
{
    const std::string guidTail ("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    return { "fmt ", fmtBody (0xFFFE, channels, rate, channels * containerBits / 8, containerBits) + le16 (22)
                         + le16 (uint32_t (validBits)) + le32 (0) + le16 (uint32_t (subTag)) + guidTail };
}

// A canonical 16-bit PCM file: "fmt " at 12, "data" at 36, the samples at 44.
inline std::string pcm16File (int channels, uint32_t rate, std::initializer_list<int16_t> samples)
{
    std::string data;
    for (auto s : samples)
        data += le16 (uint16_t (s));
    return wavFile ({ fmtChunk (1, channels, rate, 16), { "data", data } });
}

// An 80-bit extended rate: 44100, 48000 and others that fit 16 bits of mantissa.
inline std::string extendedRate (uint32_t rate)
{
    int exponent = 31;
    while (exponent > 0 && ! (rate & (1u << exponent)))
        --exponent;
    const uint32_t mantissa = exponent >= 0 ? rate << (31 - exponent) : 0;
    return be16 (uint32_t (16383 + exponent)) + be32 (mantissa) + be32 (0);
}

inline std::string commBody (int channels, uint32_t frames, int bits, const std::string& rate, const std::string& compression = {})
{
    return be16 (uint32_t (channels)) + be32 (frames) + be16 (uint32_t (bits)) + rate + compression;
}

inline ChunkSpec ssndChunk (const std::string& data, uint32_t offset = 0)
{
    return { "SSND", be32 (offset) + be32 (0) + std::string (offset, '\0') + data };
}

// "FORM", its size, the type ("AIFF" or "AIFC"), then the chunks.
inline std::string aiffFile (const std::vector<ChunkSpec>& list, const std::string& type = "AIFF")
{
    const std::string body = type + chunks (list, true);
    return "FORM" + be32 (uint32_t (body.size())) + body;
}

} // namespace velta::test
