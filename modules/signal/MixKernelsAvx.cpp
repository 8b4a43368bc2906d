// Built for AVX, never with FMA (a fused multiply-add would change the sums); called only
// where the processor has AVX.

#include "modules/signal/MixLanes.h"

namespace velta::signal
{

void mixBlocksAvx (const MixTerms& terms, const float* const* sums, float* const* out, int numChannels, int numSamples) noexcept
{
#if defined(__AVX__)
    MixLanes<8>::mix (terms, sums, out, numChannels, numSamples);
#else
    MixLanes<4>::mix (terms, sums, out, numChannels, numSamples);
#endif
}

} // namespace velta::signal
