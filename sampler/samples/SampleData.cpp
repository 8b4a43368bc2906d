#include "sampler/samples/SampleData.h"

#include "engine/files/PlxFileWrapper.h"
#include "sampler/audiofile/AudioFileHandle.h"

#include <algorithm>
#include <climits>
#include <new>

namespace velta
{

SampleData::SampleData (PlxFileWrapper* wrapper, int first, int last) : file (wrapper)
{
    if (file == nullptr || ! file->isReadable())
    {
        loaded = false;
        return;
    }

    file->open();
    read (first, last);
    file->close();
}

bool SampleData::reload (PlxFileWrapper* wrapper, int first, int last)
{
    file = wrapper;
    loaded = file != nullptr && file->isReadable() && read (first, last);
    return loaded;
}

bool SampleData::read (int first, int last)
{
    AudioFileHandle handle;
    handle.clearWrapAround();
    if (! handle.open (*file))
    {
        loaded = false;
        return false;
    }

    const auto& information = handle.getInformation();

    // Frame indexes are ints throughout the sampler.
    if (information.frames >= INT_MAX)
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
        const int64_t count = handle.readAll (left, right, first, std::min<int64_t> (last, information.frames - 1));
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
