#pragma once

// The one pass of a mix (see mixBlocks in SignalSupport.h) over lanes of a given width,
// for the kernel sources only: each includes it once and gets its own copy, built for its
// own instruction set. It calls no inline function from elsewhere, so no shared copy of
// one can carry wider instructions into code that runs without them.

#include "modules/signal/SignalSupport.h"

namespace velta::signal
{
namespace
{
    template <int width>
    struct MixLanes
    {
        typedef float Lanes __attribute__ ((vector_size (width * sizeof (float)), aligned (alignof (float))));

        static Lanes load (const float* p) noexcept { return *reinterpret_cast<const Lanes*> (p); }
        static void store (float* p, Lanes x) noexcept { *reinterpret_cast<Lanes*> (p) = x; }

        // out = ((start + b0 * g0) + b1 * g1) + ..., start the sum when there is one, else
        // the first term alone; every addition in that order, lane by lane.
        template <bool withSum, int fixedCount>
        static void mixChannel (const float* sum, const float* const* blocks, const float* gains, int count, float* out,
                                int numSamples) noexcept
        {
            // Local copies: the stores cannot change them, so they stay in registers.
            constexpr int room = fixedCount > 0 ? fixedCount : MixTerms::maxTerms;
            const int terms = fixedCount > 0 ? fixedCount : count;
            const float* b[room];
            float g[room];
            for (int k = 0; k < terms; ++k)
            {
                b[k] = blocks[k];
                g[k] = gains[k];
            }

            int i = 0;
            for (; i + width <= numSamples; i += width)
            {
                Lanes acc = withSum ? load (sum + i) + load (b[0] + i) * g[0] : load (b[0] + i) * g[0];
                for (int k = 1; k < terms; ++k)
                    acc = acc + load (b[k] + i) * g[k];
                store (out + i, acc);
            }

            for (; i < numSamples; ++i)
            {
                float acc = withSum ? sum[i] + b[0][i] * g[0] : b[0][i] * g[0];
                for (int k = 1; k < terms; ++k)
                    acc = acc + b[k][i] * g[k];
                out[i] = acc;
            }
        }

        template <bool withSum>
        static void mixChannel (const float* sum, const float* const* blocks, const float* gains, int count, float* out,
                                int numSamples) noexcept
        {
            // The mixers' usual counts as fixed loops.
            switch (count)
            {
                case 1: mixChannel<withSum, 1> (sum, blocks, gains, count, out, numSamples); break;
                case 2: mixChannel<withSum, 2> (sum, blocks, gains, count, out, numSamples); break;
                case 3: mixChannel<withSum, 3> (sum, blocks, gains, count, out, numSamples); break;
                case 4: mixChannel<withSum, 4> (sum, blocks, gains, count, out, numSamples); break;
                default: mixChannel<withSum, 0> (sum, blocks, gains, count, out, numSamples); break;
            }
        }

        static void mix (const MixTerms& terms, const float* const* sums, float* const* out, int numChannels,
                         int numSamples) noexcept
        {
            for (int c = 0; c < numChannels; ++c)
            {
                if (sums != nullptr)
                    mixChannel<true> (sums[c], terms.blocks[c], terms.gains, terms.count, out[c], numSamples);
                else
                    mixChannel<false> (nullptr, terms.blocks[c], terms.gains, terms.count, out[c], numSamples);
            }
        }
    };
} // namespace
} // namespace velta::signal
