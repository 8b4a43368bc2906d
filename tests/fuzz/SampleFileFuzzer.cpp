// Any bytes given to the sample-file reader, as a file from a kit or a preset would
// give them: the file is refused with a reason or opens with no more frames than its
// bytes hold, and every frame reads as a finite value, in ranges and wrapping around.
// No crash, hang, leak, large allocation or undefined behaviour.

#include "engine/files/PlxFileWrapper.h"
#include "sampler/audiofile/AudioFileHandle.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
    bool allFinite (const std::vector<float>& values)
    {
        return std::all_of (values.begin(), values.end(), [] (float v) { return std::isfinite (v); });
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace velta;

    auto* wrapper = new PlxFileWrapper ("fuzz.wav", data, int (size));
    {
        AudioFileHandle handle;
        if (! handle.open (*wrapper))
        {
            if (handle.getMessage().empty() || handle.getInformation().format != AudioFileInformation::formatNone)
                __builtin_trap();
        }
        else
        {
            const auto& info = handle.getInformation();
            if (info.frames < 0 || info.channels < 1 || info.frames * info.channels > int64_t (size))
                __builtin_trap();
            handle.checkFormat();

            std::vector<float> left, right;
            if (handle.readAll (left, right, -1, -1) != info.frames || int64_t (left.size()) != info.frames
                || ! allFinite (left) || ! allFinite (right))
                __builtin_trap();

            const int64_t first = info.frames / 3, last = info.frames / 2;
            if (handle.readAll (left, right, first, last) != (info.frames > 0 ? last - first + 1 : 0))
                __builtin_trap();

            // Wrapping around fills any request from a file that has frames.
            std::vector<float> l (512), r (512);
            const int64_t wanted = std::min<int64_t> (512, 2 * info.frames + 3);
            if (handle.readFrames (l.data(), r.data(), wanted) != (info.frames > 0 ? wanted : 0) || ! allFinite (l) || ! allFinite (r))
                __builtin_trap();
        }
    }
    if (wrapper->getRefCount() != 1)
        __builtin_trap();
    wrapper->release();
    return 0;
}
