#pragma once

// The RIFF/WAVE side of the sample-file reader: the RIFF header, the "fmt " chunk and
// where the "data" chunk lies, with the cue list and metadata chunk headers met before
// it. The file is walked chunk by chunk (pad bytes after odd sizes, 64-bit positions);
// when the walk breaks on a damaged size, the older scan of two-byte pairs looks for
// the chunk ids instead, never past the end of the file. Any thread, one at a time.

#include "sampler/audiofile/Chunk.h"
#include "sampler/audiofile/SampleFileBytes.h"
#include "sampler/audiofile/SampleLayout.h"

#include <array>
#include <cstdint>
#include <string>

namespace velta
{

class WaveHeader
{
public:
    static constexpr int formatPcm = 1;
    static constexpr int formatFloat = 3;
    static constexpr int formatExtensible = 0xFFFE;

    // Reads the header of a file that starts with "RIFF"..."WAVE". True when it holds
    // sample data this reader converts; otherwise reason says why ("has no "data"
    // chunk"), in words that follow the file's name. Call once per header.
    bool read (const SampleFileBytes& bytes, std::string& reason);

    // The RIFF and WAVE ids, a "fmt " chunk and a "data" chunk were found.
    bool isValid() const noexcept;

    // After a successful read: where the frames lie and how they are stored.
    const SampleLayout& getLayout() const noexcept { return layout; }

    // The fields as stored (16-bit fields read unsigned).
    uint32_t getRiffSize() const noexcept { return readLittleEndian32 (riff.data() + 4); }
    int getFormatTag() const noexcept { return readLittleEndian16 (format.data() + 8); }
    int getChannels() const noexcept { return readLittleEndian16 (format.data() + 10); }
    uint32_t getSampleRate() const noexcept { return readLittleEndian32 (format.data() + 12); }
    int getBlockAlign() const noexcept { return readLittleEndian16 (format.data() + 20); }
    int getBitsPerSample() const noexcept { return readLittleEndian16 (format.data() + 22); }
    int getBytesPerSample() const noexcept { return getBitsPerSample() / 8; }
    int64_t getDataOffset() const noexcept { return dataOffset; }
    uint32_t getDataSize() const noexcept { return dataSize; }

    // The data size when it is not 0, else RIFF size - data offset + 8 (a writer that
    // never came back to fill it in), cut to what the file holds after the offset.
    int64_t getDataLength() const noexcept;
    int64_t getFrameCount() const noexcept;
    int64_t getFileLength() const noexcept { return fileLength; }

    const CueRecord& getCueList() const noexcept { return cueList; }
    const ListRecord& getListHeader() const noexcept { return listHeader; }
    const MinfChunk& getMinfChunk() const noexcept { return minfChunk; }
    const Elm1Chunk& getElm1Chunk() const noexcept { return elm1Chunk; }

private:
    bool walkChunks (SampleFileCursor& cursor);
    bool readFmt (SampleFileCursor& cursor);
    bool scanChunks (SampleFileCursor& cursor);
    bool readFormatAt (SampleFileCursor& cursor, int64_t position);
    bool describe (std::string& reason);

    std::array<unsigned char, 12> riff {};
    std::array<unsigned char, 24> format {};   // the first 24 bytes of "fmt ", from its id
    int subFormatTag = 0;                       // of the extensible format
    bool formatFound = false;
    int64_t formatPosition = 0;
    int64_t dataOffset = 0;
    uint32_t dataSize = 0;
    int64_t fileLength = 0;
    bool scanResult = false;
    int64_t pairsLeft = 0;

    CueRecord cueList;
    ListRecord listHeader;
    MinfChunk minfChunk;
    Elm1Chunk elm1Chunk;

    SampleLayout layout;
};

} // namespace velta
