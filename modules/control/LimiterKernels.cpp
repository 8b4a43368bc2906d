/*
 * Holds the SSE2 form of the limiter's passes, with plain loops where SSE2 is absent or for frames
 * that do not fill a register, and picks which form a limiter uses. takeIn copies input into the
 * delay line while raising one peak shared by all channels. gridGains computes each frame's gain
 * straight from its index, so frames do not wait on each other. scaleAndClip widens samples to
 * double, multiplies in the same order as the scalar loop, narrows and clamps. kernelsFor caps the
 * request at what the processor runs and falls back to narrower forms.
 */
#include "modules/control/LimiterKernels.h"

#include "engine/dsp/SimdWidth.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velta::limiting
{

namespace
{
    void takeInPairs (const float* const* in, float* const* to, int numChannels, int count, float& peak) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const float* x = in[c];
            float* y = to[c];
            int i = 0;
#if defined(__SSE2__)
            // Fewer than four frames take only the scalar loop; the running peak enters the
            // register so channels accumulate into one value.
            if (count >= 4)
            {
                const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
                __m128 peaks = _mm_set1_ps (peak);
                for (; i + 4 <= count; i += 4)
                {
                    const __m128 v = _mm_loadu_ps (x + i);
                    _mm_storeu_ps (y + i, v);
                    // With the magnitude first, a NaN lane leaves the old peak, as the scalar
                    // comparison does.
                    peaks = _mm_max_ps (_mm_and_ps (v, magnitude), peaks);   // |v| > peaks ? |v| : peaks
                }
                // Folds the upper two lanes onto the lower two, then lane 1 onto lane 0, leaving
                // the maximum of all four.
                peaks = _mm_max_ps (peaks, _mm_movehl_ps (peaks, peaks));
                peaks = _mm_max_ss (peaks, _mm_shuffle_ps (peaks, peaks, 1));
                peak = _mm_cvtss_f32 (peaks);
            }
#endif
            for (; i < count; ++i)
            {
                y[i] = x[i];
                const float v = x[i] < 0.0f ? -x[i] : x[i];
                peak = v > peak ? v : peak;
            }
        }
    }

    void gridGainsInPairs (double gain, double gridStep, int count, double* gains, float* reported) noexcept
    {
        int k = 0;
#if defined(__SSE2__)
        const __m128d start = _mm_set1_pd (gain), stride = _mm_set1_pd (gridStep), two = _mm_set1_pd (2.0);
        // Lanes hold frame numbers 1 and 2 because gains[k] is gain + (k + 1) gridStep; with
        // gridStep 0.5 from gain 0.25 the first pair is 0.75 and 1.25.
        __m128d frames = _mm_set_pd (2.0, 1.0);
        for (; k + 2 <= count; k += 2)
        {
            const __m128d g = _mm_add_pd (start, _mm_mul_pd (frames, stride));
            _mm_storeu_pd (gains + k, g);
            // Stores only the two floats in the low half of the conversion.
            _mm_storel_pi (reinterpret_cast<__m64*> (reported + k), _mm_cvtpd_ps (g));
            frames = _mm_add_pd (frames, two);
        }
#endif
        for (; k < count; ++k)
        {
            const double g = gain + static_cast<double> (k + 1) * gridStep;
            gains[k] = g;
            reported[k] = static_cast<float> (g);
        }
    }

    void scaleAndClipInPairs (const ClipPiece& piece) noexcept
    {
        const int count = piece.count;
        const double* gains = piece.gains;
        const double outputGain = piece.outputGain;
        const float top = piece.ceiling, bottom = -piece.ceiling;
        for (int c = 0; c < piece.numChannels; ++c)
        {
            const float* delayed = piece.delayed[c];
            float* out = piece.out[c];
            int i = 0;
#if defined(__SSE2__)
            // min (top, v) is "v > top ? top : v" and keeps a NaN; a unity output gain
            // multiplies exactly.
            const __m128 tops = _mm_set1_ps (top), bottoms = _mm_set1_ps (bottom);
            const __m128d g = _mm_set1_pd (outputGain);
            const bool unity = outputGain == 1.0;
            for (; i + 4 <= count; i += 4)
            {
                const __m128 x = _mm_loadu_ps (delayed + i);
                __m128d low = _mm_cvtps_pd (x);
                __m128d high = _mm_cvtps_pd (_mm_movehl_ps (x, x));
                if (! unity)
                {
                    low = _mm_mul_pd (low, g);
                    high = _mm_mul_pd (high, g);
                }
                // Multiplying by outputGain before the frame gain keeps the rounding of the scalar
                // loop below.
                low = _mm_mul_pd (low, _mm_loadu_pd (gains + i));
                high = _mm_mul_pd (high, _mm_loadu_pd (gains + i + 2));
                __m128 v = _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high));
                v = _mm_min_ps (tops, v);
                v = _mm_max_ps (bottoms, v);
                _mm_storeu_ps (out + i, v);
            }
#endif
            for (; i < count; ++i)
            {
                float v = static_cast<float> (delayed[i] * outputGain * gains[i]);
                if (v > top)
                    v = top;
                if (v < bottom)
                    v = bottom;
                out[i] = v;
            }
        }
    }
} // namespace

const Kernels pairs { takeInPairs, gridGainsInPairs, scaleAndClipInPairs };

const Kernels& kernelsFor (int widest) noexcept
{
    // A request of 8 on a processor with widestLanes() of 4 gives 4, so quads.
    const int lanes = widest < widestLanes() ? widest : widestLanes();
    // A form built without its instruction set has null functions, so the test falls through to a
    // narrower one.
    if (lanes >= 8 && octets.takeIn != nullptr)
        return octets;
    if (lanes >= 4 && quads.takeIn != nullptr)
        return quads;
    return pairs;
}

int widestLanes() noexcept
{
    return widestDoubleLanes();
}

} // namespace velta::limiting
