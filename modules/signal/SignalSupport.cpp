/*
 * Out-of-line helpers for the signal modules: the scale and scaled-add kernels, which run through
 * forEachSample, joining and leaving the root ParamClock's observer list, and the push of a
 * constant block.
 */
#include "modules/signal/SignalSupport.h"

#include "engine/graph/ADspModule.h"
#include "engine/model/ParamClock.h"

namespace velta::signal
{

void scaleBlock (const float* __restrict in, float* __restrict out, int numSamples, float gain) noexcept
{
    forEachSample (numSamples, [=] (int i) { out[i] = in[i] * gain; });
}

void addScaledBlock (const float* __restrict in, float* __restrict sum, int numSamples, float gain) noexcept
{
    forEachSample (numSamples, [=] (int i) { sum[i] += in[i] * gain; });
}

void joinParamClock (ADspModule& module)
{
    if (auto* clock = module.getParamClock())
        clock->addObserver (&module);
}

void leaveParamClock (ADspModule& module)
{
    if (auto* clock = module.getParamClock())
        clock->removeObserver (&module);
}

void pushConstant (OutputPinM& out, float value, int numSamples)
{
    const int n = usableLength (numSamples);
    if (n == 0)
        return;

    // A stack buffer of one sub-block; usableLength caps n at 64, so a 100-sample request fills
    // and sends 64 samples.
    float block[maxBlockSize];
    std::fill (block, block + n, value);
    out.push (block, n, 0, false);
}

} // namespace velta::signal
