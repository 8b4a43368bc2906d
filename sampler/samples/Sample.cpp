/*
 * Loads one sample file into SampleData and plays it back for voices. The constructor takes its
 * file wrapper from the disk image store, from the pool, or as a new wrapper opened from disk, and
 * keeps one reference to it. render copies frames from the play range. Near the loop end it jumps
 * to the loop start and blends in the frames past the loop point with a log-shaped crossfade,
 * whose state carries over across calls. It then pans the output. findZeroCrossing moves an index
 * to the nearest sign change of the left channel. The destructor gives the file reference back
 * through the pool.
 */
#include "sampler/samples/Sample.h"

#include "engine/files/DiskImage.h"
#include "engine/files/PlxFileWrapper.h"
#include "sampler/samples/SampleFilePool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velta
{

namespace
{
    constexpr float curveStep = 0.0078125f;     // 1 / 128: the default curve's rise per step

    // Copies count frames of channel from index into destination; frames outside the
    // channel read as silence.
    void copyFrames (const std::vector<float>& channel, int frames, int64_t index, float* destination, int count)
    {
        if (count <= 0)
            return;

        // The fast path is a single memcpy when the whole run lies inside the channel; otherwise
        // the copy goes frame by frame.
        if (index >= 0 && index + count <= frames)
        {
            std::memcpy (destination, channel.data() + index, sizeof (float) * static_cast<size_t> (count));
            return;
        }

        for (int i = 0; i < count; ++i)
        {
            const int64_t at = index + i;
            destination[i] = at >= 0 && at < frames ? channel[static_cast<size_t> (at)] : 0.0f;
        }
    }

    float frameAt (const std::vector<float>& channel, int frames, int64_t index)
    {
        return index >= 0 && index < frames ? channel[static_cast<size_t> (index)] : 0.0f;
    }
} // namespace

Sample::Sample (SampleFilePool* filePool, const std::string& sampleName, double gainDb, int low, int high,
                int loadKind, int first, int last, int64_t maxBytes)
    : velocityLow (static_cast<int16_t> (low)),
      velocityHigh (static_cast<int16_t> (high)),
      pool (filePool),
      name (sampleName)
{
    // Decibels become a linear gain; for example −6 dB gives about 0.501.
    volume = static_cast<float> (std::pow (10.0, gainDb / 20.0));
    currentVolume = volume;

    for (int i = 0; i < numVelocitySteps; ++i)
        velocityCurve[static_cast<size_t> (i)] = static_cast<float> (i) * curveStep;

    std::string error;
    auto& store = DiskImageStore::instance (error);
    // When the store reports an error, the sample keeps its default curve and volume but no data,
    // so hasData is false.
    if (! error.empty())
        return;

    PlxFileWrapper* wrapper = nullptr;
    if (loadKind == loadFromDiskImage)
    {
        wrapper = store.openFile (name);
    }
    else if ((loadKind == loadFromPool || loadKind == loadFromPoolShared) && pool != nullptr && pool->find (name, wrapper))
    {
        // The sample takes its own reference on the pooled wrapper; the pool keeps its own
        // separately.
        wrapper->addRef();
    }
    else
    {
        // Kind 0, and a pooled kind whose name is not pooled: the file itself.
        wrapper = new PlxFileWrapper (name);
    }

    // The disk image store can return no wrapper, and then nothing loads.
    if (wrapper == nullptr)
        return;

    wrapper->setName (name);
    auto loadedData = std::make_unique<SampleData> (wrapper, first, last, maxBytes);
    if (! loadedData->loaded)
    {
        // This drops the reference taken above, since no Sample will own it.
        wrapper->release();
        return;
    }

    data = std::move (loadedData);
    file = wrapper;
    // The pool takes a reference of its own only when it has no entry for this path yet.
    if (pool != nullptr)
        pool->addIfAbsent (*file);

    // By default play runs through the last frame index.
    playEnd = data->frames - 1;
}

Sample::~Sample()
{
    if (file != nullptr)
    {
        // releaseByName has already released this reference when the path is pooled. When it
        // returns false, the reference is released directly.
        if (pool == nullptr || ! pool->releaseByName (*file))
            file->release();
    }
}

int Sample::setStart (int value)
{
    // With -1 the stored value is kept, but -1 is still returned.
    if (value != -1)
        playStart = value;
    return value;
}

int Sample::setEnd (int value)
{
    if (value != -1)
        playEnd = value;
    return value;
}

//==============================================================================
int Sample::render (int position, float* left, float* right, int count)
{
    if (data == nullptr || count <= 0)
        return 0;

    const auto& d = *data;
    // Using the smallest of the header count and both channel sizes keeps every read inside both
    // vectors.
    const int frames = std::min ({ d.frames, static_cast<int> (d.left.size()), static_cast<int> (d.right.size()) });
    if (frames <= 0)
        return 0;

    // Play range inside the data; in 64 bits, so no sum below can overflow.
    const int64_t start = std::clamp (playStart, 0, frames);
    const int64_t end = std::min (playEnd, frames);
    int64_t p = position;
    const int64_t c = count;
    const bool looped = d.hasLoop (crossfadeLength);
    const int64_t loopPoint = static_cast<int64_t> (d.loopEnd) - crossfadeLength;

    // n is the number of frames to copy this call. Example: 1000 frames, playEnd 999, start 0,
    // position 990, count 64. The run passes end, so n = 999 − 990 − 1 = 8. Unlooped, n < 1
    // returns 0, which marks the end.
    int64_t n = start + p + c < end ? c : end - start - p - 1;
    if (! looped && n < 1)
        return 0;

    // Reaching the loop point restarts the crossfade and cuts n to the frames before it. Example:
    // loopEnd 5000 and crossfade 200 give loopPoint 4800. At position 4790 and start 0, n = 9, and
    // the rest of the block comes from loopStart.
    if (looped && start + p + n >= loopPoint)
    {
        crossfadeRemaining = crossfadeLength;
        crossfadePosition = 0.0f;
        fadeInGain = 0.0f;
        fadeOutGain = 1.0f;
        n = loopPoint - start - p - 1;
    }

    // A position already past the loop point makes n negative; the clamp then copies nothing
    // before the loop-start frames.
    n = std::clamp (n, int64_t (0), c);
    copyFrames (d.left, frames, start + p, left, static_cast<int> (n));
    copyFrames (d.right, frames, start + p, right, static_cast<int> (n));

    if (looped && n < c)
    {
        copyFrames (d.left, frames, d.loopStart, left + n, static_cast<int> (c - n));
        copyFrames (d.right, frames, d.loopStart, right + n, static_cast<int> (c - n));
        n = c;
        // Shifting p here makes q below come back to start plus the position passed in.
        p += static_cast<int64_t> (d.loopStart) - loopPoint;
    }

    if (crossfadeRemaining > 0)
    {
        // q is where the fade-out side reads: loopPoint plus how far the play position lies past
        // loopStart. In the block that jumped, this is exactly the frames that would have played
        // without the jump.
        const int64_t q = loopPoint - d.loopStart + start + p;
        for (int64_t i = 0; i < n; ++i)
        {
            left[i] = left[i] * fadeInGain + frameAt (d.left, frames, q + i) * fadeOutGain;
            right[i] = right[i] * fadeInGain + frameAt (d.right, frames, q + i) * fadeOutGain;
        }

        // The gains change only after a block, so each block uses the previous gains. The first
        // block uses in 0 and out 1. At position 0.5 both gains are log10(0.55) + 1 ≈ 0.74, and at
        // 1 they are in 1 and out 0.
        crossfadeRemaining = static_cast<int> (std::max (int64_t (0), crossfadeRemaining - n));
        crossfadePosition = std::min (1.0f, crossfadePosition + static_cast<float> (n) * crossfadeStep);
        fadeOutGain = std::log10 (1.0f - 0.9f * crossfadePosition) + 1.0f;
        fadeInGain = std::log10 (0.9f * crossfadePosition + 0.1f) + 1.0f;
    }

    // The centre (the usual case) scales nothing.
    const float panValue = pan;
    // Panning only attenuates the opposite channel, linearly. For example, pan −0.5 halves the
    // right channel.
    if (panValue < 0.0f)
    {
        const float scale = 1.0f + panValue;
        for (int64_t i = 0; i < n; ++i)
            right[i] *= scale;
    }
    else if (panValue > 0.0f)
    {
        const float scale = 1.0f - panValue;
        for (int64_t i = 0; i < n; ++i)
            left[i] *= scale;
    }

    return static_cast<int> (n);
}

//==============================================================================
void Sample::findZeroCrossing (int& index) const
{
    // Index 0 stays where it is.
    if (data == nullptr || index == 0)
        return;

    const auto& channel = data->left;
    const int last = std::min (data->frames, static_cast<int> (channel.size())) - 1;
    if (last < 0)
        return;

    // An index past the data is first moved to the last frame.
    index = std::min (index, last);

    const auto changes = [&channel] (int a, int b) {
        return (channel[static_cast<size_t> (a)] >= 0.0f) != (channel[static_cast<size_t> (b)] >= 0.0f);
    };

    int below = -1;
    // The downward search stops at 1. below is the first i under index whose sign differs from
    // frame i + 1.
    for (int i = index - 1; i >= 1; --i)
        if (changes (i, i + 1))
        {
            below = i;
            break;
        }

    int above = -1;
    for (int i = index + 1; i <= last; ++i)
        if (changes (i, i - 1))
        {
            above = i;
            break;
        }

    // The nearer crossing wins, and ties go upward. Example: index 10, below 7, above 13 gives 13.
    // If no crossing is found, only the clamp applies.
    if (above >= 0 && (below < 0 || above - index <= index - below))
        index = above;
    else if (below >= 0)
        index = below;
}

} // namespace velta
