#include "sampler/samples/SampleData.h"

#include "engine/files/PlxFileWrapper.h"
#include "sampler/audiofile/AudioFileHandle.h"

#include <algorithm>
#include <climits>
#include <new>

namespace velta
{

SampleData::SampleData (PlxFileWrapper* wrapper, int first, int last, int64_t maxBytes) : file (wrapper)
{
    if (file == nullptr || ! file->isReadable())
    {
        loaded = false;
        return;
    }

    file->open();
    read (first, last, maxBytes);
    file->close();
}

bool SampleData::reload (PlxFileWrapper* wrapper, int first, int last, int64_t maxBytes)
{
    file = wrapper;
    loaded = file != nullptr && file->isReadable() && read (first, last, maxBytes);
    return loaded;
}

bool SampleData::read (int first, int last, int64_t maxBytes)
{
    AudioFileHandle handle;
    handle.clearWrapAround();
    if (! handle.open (*file))
    {
        loaded = false;
        return false;
    }

    const auto& information = handle.getInformation();

    // Frame indexes are ints throughout the sampler. The decoded size is checked here,
    // from the header, whatever was checked before: the file may have changed since.
    const int64_t lastFrame = std::min<int64_t> (last, information.frames - 1);
    if (information.frames >= INT_MAX || bytesOf (handle.countFrames (first, lastFrame)) > maxBytes)
    {
        loaded = false;
        return false;
    }

    frameCount = static_cast<int> (information.frames);
    channels = information.channels;
    sampleRate = information.sampleRate;
    loaded = true;

    try
    {
        const int64_t count = handle.readAll (left, right, first, lastFrame);
        frameCount = frames = static_cast<int> (count);
    }
    catch (const std::bad_alloc&)
    {
        // A file too large for memory is one that cannot be read.
        left = {};
        right = {};
        frameCount = frames = 0;
        loaded = false;
    }

    return loaded;
}

bool SampleData::hasLoop (int crossfadeLength) const noexcept
{
    return looped && loopStart >= 0 && crossfadeLength >= 0 && loopEnd <= frames
        && loopEnd - crossfadeLength > loopStart;
}

void SampleData::reverse()
{
    std::reverse (left.begin(), left.end());
    std::reverse (right.begin(), right.end());
}

} // namespace velta
